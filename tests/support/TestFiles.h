#pragma once

#include "tracks/TrackCatalogue.h"
#include "tracks/TrackStore.h"

#include <QByteArray>
#include <QFile>
#include <QString>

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

// The packaged bytes of track n.
inline QByteArray trackBytes(int track)
{
    return TrackStore::resourceBytes(TrackCatalogue::ResourceId(track)).toByteArray();
}
