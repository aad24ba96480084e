#pragma once

#include <QString>

// The user's own places, as the player may use them for private files. An
// empty or relative HOME, TMPDIR or XDG_CACHE_HOME, or one that is the
// filesystem root, names no place: it would turn into the current directory or
// the root.
namespace UserDirectories {

// `path` cleaned when it is absolute and not the root; empty otherwise.
QString Usable(const QString &path);
// A directory the user owns and nobody else may write to.
bool IsOwn(const QString &path);
// A directory the user owns and nobody else may even look into (mode 0700), as
// a runtime directory must be.
bool IsPrivate(const QString &path);
// HOME when it names a place, else the account's home; empty when neither does.
QString Home();
// XDG_CACHE_HOME when it names a place, else .cache in Home(); empty when none.
QString Cache();
// The temporary directory (TMPDIR, else /tmp) when it names an existing directory.
QString Temporary();

} // namespace UserDirectories
