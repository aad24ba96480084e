#pragma once

#include "tracks/FileSystem.h"

#include <QByteArrayView>
#include <QList>
#include <QString>
#include <QStringList>

// Name of the one scratch file that holds the staged track.
inline constexpr char ScratchFile[] = "xxxx.mp3";
// Name handed to the player to make it let go of the scratch file; never created.
inline constexpr char PlaceholderFile[] = "blank.mp3";

// Reads the packaged tracks in place and stages one of them into the scratch file.
//
// The scratch file lives in the preferred directory (the current directory)
// unless that directory cannot be written or is not the user's own (another
// user owns it, or anyone may write to it); then it lives in the fallback
// directory under the same name, for staging, stale-file removal and clean-up
// alike. Any later failure of the location (refused, read-only, gone, full, a
// name too long, a directory at the scratch name), as opposed to a limit of the
// process, moves it on for the rest of the run: from the preferred directory to
// the fallback, and from there to a private directory of its own (mode 0700) in
// the temporary directory, then in the user's cache, then in their home. Never
// anywhere shared, and never at the filesystem root: with no private place at
// all there is no scratch file, and staging says so.
//
// The directory that holds the scratch file is locked for as long as it
// does: a second player, started where the one-player lock cannot work, finds
// it taken and keeps its scratch file elsewhere instead of deleting the file
// the first one plays.
class TrackStore
{
public:
    // preferredDir defaults to the current directory, fallbackDir to the user's
    // private runtime directory (none when Qt does not accept it: then the
    // private directory is made when needed).
    explicit TrackStore(QString preferredDir = QString(), QString fallbackDir = QString());
    ~TrackStore();
    TrackStore(const TrackStore &) = delete;
    TrackStore &operator=(const TrackStore &) = delete;

    // Directory that holds the scratch file now; empty when there is no private
    // place for it.
    QString directory() const;
    // Absolute paths of the scratch file and of the placeholder name; empty
    // when there is no directory for them.
    QString scratchPath() const;
    QString placeholderPath() const;

    // The bytes of packaged resource `resourceId` (101..112), pointing into the
    // executable; empty when the package lacks it.
    static QByteArrayView resourceBytes(int resourceId);
    // Names of the packaged items that are missing; empty when the package is whole.
    static QStringList missingResources();

    // Deletes the scratch file if one exists, and any this run staged in a
    // directory it has moved away from since; a link at its name is removed,
    // never its target. False, with a message naming the file and the system's
    // reason, when it exists and cannot be deleted anywhere the file may live.
    bool removeScratch(QString *error = nullptr);

    // Deletes temporaries that a staging cut short (the process killed mid-write)
    // left beside the scratch file. Run once at start-up.
    void removeInterruptedStaging();

    // Writes track n's bytes into the scratch file through a new temporary file and
    // a rename, replacing whatever is at the name (a stale file, a link) without
    // following it. Either the scratch file then holds exactly those bytes, or (on
    // failure, with a message naming the file and the system's reason) no scratch
    // file and no partial file exists.
    bool stage(int track, QString *error = nullptr);

private:
    // A scratch file this run wrote, known by its identity so that only that
    // very file is ever removed from a directory the store has left.
    struct Staged
    {
        QString path;
        FileSystem::FileId id;
    };

    // Moves the scratch file to the next place; false when there is none.
    bool moveOn();
    void enter(const QString &dir);
    bool enterNextPrivateDir();
    bool isPrivateDir(const QString &dir) const;
    void removeStrays();
    QString noPlaceMessage() const;

    QString m_preferredDir;
    QString m_fallbackDir;
    // Made by this store, in the order they were made; removed when it goes.
    QStringList m_privateDirs;
    // The places a private directory may be made in, and the next one to try.
    QStringList m_privateParents;
    qsizetype m_nextPrivateParent = 0;
    QString m_dir;
    FileSystem::DirectoryLock m_dirLock;
    QList<Staged> m_staged;
};
