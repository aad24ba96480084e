#pragma once

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// What a process holds open, as /proc shows it: the player and its engine read
// and write through plain descriptors, so a test sees from outside which files
// they hold, and how far they have read. A `pid` of 0 is this process.

inline QString descriptorDirectory(qint64 pid = 0)
{
    return pid ? QStringLiteral("/proc/%1/fd").arg(pid) : QStringLiteral("/proc/self/fd");
}

// The descriptor numbers `pid` has open.
inline QStringList openDescriptorList(qint64 pid = 0)
{
    return QDir(descriptorDirectory(pid))
        .entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
}

inline int openDescriptors(qint64 pid = 0)
{
    return int(openDescriptorList(pid).size());
}

// The first descriptor through which `pid` holds the file whose canonical path
// is `path`; empty when it does not hold it.
inline QString descriptorOf(const QString &path, qint64 pid = 0)
{
    const QString dir = descriptorDirectory(pid);
    for (const QString &fd : openDescriptorList(pid)) {
        if (QFile::symLinkTarget(dir + u'/' + fd) == path)
            return fd;
    }
    return {};
}

inline bool holdsOpen(const QString &path, qint64 pid = 0)
{
    return !descriptorOf(path, pid).isEmpty();
}

// The first file `pid` holds open whose path ends with `suffix`; empty when none.
inline QString heldFileEndingWith(const QString &suffix, qint64 pid = 0)
{
    const QString dir = descriptorDirectory(pid);
    for (const QString &fd : openDescriptorList(pid)) {
        const QString target = QFile::symLinkTarget(dir + u'/' + fd);
        if (target.endsWith(suffix))
            return target;
    }
    return {};
}

// The read offset of the descriptor through which `pid` holds `path` open; -1
// when it does not hold it.
inline qint64 readOffset(const QString &path, qint64 pid = 0)
{
    const QString fd = descriptorOf(path, pid);
    if (fd.isEmpty())
        return -1;
    QFile info(pid ? QStringLiteral("/proc/%1/fdinfo/%2").arg(pid).arg(fd)
                   : QStringLiteral("/proc/self/fdinfo/") + fd);
    if (!info.open(QIODevice::ReadOnly))
        return -1;
    static const QRegularExpression offset(QStringLiteral("^pos:\\s*(\\d+)"),
                                           QRegularExpression::MultilineOption);
    const QRegularExpressionMatch match = offset.match(QString::fromLatin1(info.readAll()));
    return match.hasMatch() ? match.captured(1).toLongLong() : -1;
}
