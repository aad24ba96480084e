#pragma once

#include "tracks/TrackCatalogue.h"
#include "tracks/TrackStore.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QString>
#include <QStringList>

#include <climits>
#include <cstring>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

// The store's scratch name, as a test looks for the file.
inline QString scratchName()
{
    return QLatin1String(ScratchFile);
}

// The whole content of a file; empty when it cannot be read.
inline QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// The packaged bytes of track n, as this test program carries them: the small
// album's unless the test links the real one.
inline QByteArray trackBytes(int track)
{
    return TrackStore::resourceBytes(TrackCatalogue::ResourceId(track)).toByteArray();
}

// The bytes of track n as the real executable carries them: the album's own
// files, which it packs unchanged.
inline QByteArray executableTrackBytes(int track)
{
    return readFile(
        QStringLiteral(QUILLFEN_ALBUM_SOURCE "/tracks/%1.mp3").arg(track, 2, 10, QLatin1Char('0')));
}

// Everything in `dir` by name, dot files and dangling links included.
inline QStringList leftovers(const QString &dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

#ifndef Q_OS_WIN
// The entry at `path` itself, links not followed; all zero when there is none.
inline struct stat entryOf(const QString &path)
{
    struct stat st
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        st = {};
    return st;
}

inline bool isRegularFile(const QString &path)
{
    return S_ISREG(entryOf(path).st_mode);
}
#endif

// The system's words for `err`, as the player puts them in its messages.
inline QString systemReason(int err)
{
    return QString::fromLocal8Bit(std::strerror(err));
}

// A directory below `base`, not yet made, whose path leaves room for itself but
// none for the scratch name and a temporary suffix within PATH_MAX.
inline QString directoryNearPathLimit(const QString &base)
{
    QString dir = base;
    const int room = PATH_MAX - 1 - int(QFile::encodeName(dir).size()) - 4;
    for (int left = room; left > 0; left -= 201)
        dir += u'/' + QString(qMin(200, left - 1), u'd');
    return dir;
}
