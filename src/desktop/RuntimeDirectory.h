#pragma once

#include <QString>

namespace RuntimeDirectory {

// Run before the QApplication exists. Without a private XDG_RUNTIME_DIR Qt
// makes a runtime directory in the temporary one, and a TMPDIR that names no
// directory would put that at the filesystem root. Such a TMPDIR is replaced
// by a private directory (mode 0700) in the user's cache, or, when there is no
// such place either, by one in which nothing can be made.
void SettleTemporaryDirectory();

// The user's private runtime directory (XDG_RUNTIME_DIR, or the fallback Qt
// creates for the user); empty when there is none that only the user can write.
QString Path();

} // namespace RuntimeDirectory
