#pragma once

#include "tracks/Album.h"

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>

// What the packaging tests share: the files an installation carries, a way to
// run the packaging tools, and the one description check that the metainfo and
// the Debian package both pass.

// The installed files carry the name the program gives the desktop.
inline const QString AppId = QLatin1String(Album::AppId);

struct Run
{
    int exitCode = -1;
    QString output;
};

inline Run run(const QString &program, const QStringList &arguments,
               const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
               const QString &workingDirectory = QString())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return { -1, program + QStringLiteral(": ") + process.errorString() };
    return { process.exitCode(), QString::fromUtf8(process.readAll()) };
}

inline const int IconSizes[] = { 16, 24, 32, 48, 64, 128, 256 };

inline QString iconPath(int size)
{
    return QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(AppId);
}

inline const QString ScalableIcon
    = QStringLiteral("usr/share/icons/hicolor/scalable/apps/%1.svg").arg(AppId);
inline const QString ManualPage = QStringLiteral("usr/share/man/man1/TheQuillfen.1.gz");
inline const QString CopyrightFile = QStringLiteral("usr/share/doc/thequillfen/copyright");
inline const QString ChangelogFile = QStringLiteral("usr/share/doc/thequillfen/changelog.gz");

// The files every installation carries, relative to the root: the executable,
// the desktop entry and the metainfo first.
inline QStringList installedFiles()
{
    QStringList files {
        QStringLiteral("usr/bin/TheQuillfen"),
        QStringLiteral("usr/share/applications/%1.desktop").arg(AppId),
        QStringLiteral("usr/share/metainfo/%1.metainfo.xml").arg(AppId),
    };
    for (int size : IconSizes)
        files << iconPath(size);
    files << ScalableIcon << ManualPage << CopyrightFile << ChangelogFile;
    return files;
}

// Two pictures: a description says "front and back cover", and never "the
// cover" as if there were one. Empty when it does; else what is wrong.
inline QString describesBothCovers(const QByteArray &description)
{
    const QString text = QString::fromUtf8(description).simplified();
    if (!text.contains(QLatin1String("front and back cover")))
        return QStringLiteral("no \"front and back cover\" in: ") + text;
    static const QRegularExpression oneCover(QStringLiteral("\\bthe cover\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (text.contains(oneCover))
        return QStringLiteral("\"the cover\" in: ") + text;
    return QString();
}
