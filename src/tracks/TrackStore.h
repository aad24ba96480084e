#pragma once

#include <QByteArrayView>
#include <QString>
#include <QStringList>

// Name of the one scratch file that holds the staged track.
inline constexpr char ScratchFile[] = "xxxx.mp3";
// Name handed to the player to make it let go of the scratch file; never created.
inline constexpr char PlaceholderFile[] = "blank.mp3";

// Reads the packaged tracks in place and stages one of them into the scratch file.
//
// The scratch file lives in the preferred directory (the current directory)
// unless that directory cannot be written, in which case it lives in the fallback
// directory under the same name, for staging, stale-file removal and clean-up alike.
// A write or delete refused there later (EACCES, EPERM, EROFS) moves it to the
// fallback for the rest of the run.
class TrackStore
{
public:
    // preferredDir defaults to the current directory, fallbackDir to the user's
    // runtime directory (or the temporary directory when there is none).
    explicit TrackStore(QString preferredDir = QString(), QString fallbackDir = QString());

    // Directory that holds the scratch file now.
    QString directory() const;
    // Absolute paths of the scratch file and of the placeholder name.
    QString scratchPath() const;
    QString placeholderPath() const;

    // The bytes of packaged resource `resourceId` (101..112), pointing into the
    // executable; empty when the package lacks it.
    static QByteArrayView resourceBytes(int resourceId);
    // Names of the packaged items that are missing; empty when the package is whole.
    static QStringList missingResources();

    // Deletes the scratch file if one exists; a link at its name is removed, never
    // its target. False, with a message naming the file and the system's reason,
    // when it exists and cannot be deleted (a directory, for instance).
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
    QString m_preferredDir;
    QString m_fallbackDir;
    QString m_dir;
};
