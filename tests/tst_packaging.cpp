// What the install rules and the Debian package put on a machine, checked in
// temporary roots, and the Windows version resource through the MinGW
// resource compiler.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString AppId = QStringLiteral("example.thequillfen.TheQuillfen");

struct Run
{
    int exitCode = -1;
    QString output;
};

Run run(const QString &program, const QStringList &arguments,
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

QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The files every installation carries, relative to the root.
QStringList installedFiles()
{
    return {
        QStringLiteral("usr/bin/TheQuillfen"),
        QStringLiteral("usr/share/applications/%1.desktop").arg(AppId),
        QStringLiteral("usr/share/metainfo/%1.metainfo.xml").arg(AppId),
        QStringLiteral("usr/share/icons/hicolor/32x32/apps/%1.png").arg(AppId),
    };
}

} // namespace

class PackagingTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void install_putsEachFileInPlace_data();
    void install_putsEachFileInPlace();
    void desktopEntry_namesTheAlbumAndItsCategories_data();
    void desktopEntry_namesTheAlbumAndItsCategories();
    void validators_acceptTheDesktopFiles_data();
    void validators_acceptTheDesktopFiles();
    void debPackage_carriesVersionDependenciesAndFiles();
    void windowsResource_compilesWithVersionStringsAndIcon();

private:
    QString installed(const QString &relative) const { return m_root.filePath(relative); }

    QTemporaryDir m_root;
};

void PackagingTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("DESTDIR"), m_root.path());
    const Run install = run(QStringLiteral(QUILLFEN_CMAKE),
                            { QStringLiteral("--install"), QStringLiteral(QUILLFEN_BUILD_DIR),
                              QStringLiteral("--prefix"), QStringLiteral("/usr") },
                            environment);
    QVERIFY2(install.exitCode == 0, qPrintable(install.output));
}

void PackagingTest::install_putsEachFileInPlace_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("source"); // the file it must equal

    const QStringList files = installedFiles();
    QTest::addRow("executable") << files[0] << QStringLiteral(QUILLFEN_EXECUTABLE);
    QTest::addRow("desktop entry")
        << files[1] << QStringLiteral(QUILLFEN_SOURCE_DIR "/packaging/%1.desktop").arg(AppId);
    QTest::addRow("metainfo") << files[2]
                              << QStringLiteral(QUILLFEN_BUILD_DIR "/%1.metainfo.xml").arg(AppId);
    QTest::addRow("icon") << files[3] << QStringLiteral(QUILLFEN_SOURCE_DIR "/resources/icon.png");
}

void PackagingTest::install_putsEachFileInPlace()
{
    QFETCH(QString, path);
    QFETCH(QString, source);

    const QFileInfo info(installed(path));
    QVERIFY2(info.isFile(), qPrintable(info.filePath()));
    QVERIFY(info.permissions().testFlag(QFile::ReadOther));
    if (path.startsWith(QLatin1String("usr/bin/")))
        QVERIFY(info.permissions().testFlag(QFile::ExeOther));
    QVERIFY(contents(info.filePath()) == contents(source));
}

void PackagingTest::desktopEntry_namesTheAlbumAndItsCategories_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");

    QTest::addRow("Type") << "Type"
                          << "Application";
    QTest::addRow("Name") << "Name"
                          << "The Quillfen - Amberlight";
    QTest::addRow("Exec") << "Exec"
                          << "TheQuillfen";
    QTest::addRow("Icon") << "Icon" << AppId;
    QTest::addRow("Categories") << "Categories"
                                << "Audio;AudioVideo;Player;";
}

void PackagingTest::desktopEntry_namesTheAlbumAndItsCategories()
{
    QFETCH(QString, key);
    QFETCH(QString, value);

    const QStringList lines
        = QString::fromUtf8(contents(installed(installedFiles()[1]))).split(u'\n');
    QVERIFY(lines.contains(QStringLiteral("[Desktop Entry]")));
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^%1=").arg(key))),
             QStringList { key + u'=' + value });
}

void PackagingTest::validators_acceptTheDesktopFiles_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");

    const QStringList files = installedFiles();
    QTest::addRow("desktop-file-validate") << "desktop-file-validate" << QStringList() << files[1];
    QTest::addRow("appstreamcli validate")
        << "appstreamcli" << QStringList { QStringLiteral("validate"), QStringLiteral("--no-net") }
        << files[2];
}

void PackagingTest::validators_acceptTheDesktopFiles()
{
    QFETCH(QString, tool);
    QFETCH(QStringList, arguments);
    QFETCH(QString, file);

    const QString program = QStandardPaths::findExecutable(tool);
    if (program.isEmpty())
        QSKIP(qPrintable(
            tool + QStringLiteral(" is not installed (packages desktop-file-utils, appstream).")));
    const Run check = run(program, arguments << installed(file));
    QVERIFY2(check.exitCode == 0, qPrintable(check.output));
}

void PackagingTest::debPackage_carriesVersionDependenciesAndFiles()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dpkg-shlibdeps")).isEmpty())
        QSKIP("dpkg-shlibdeps is not installed (package dpkg-dev).");
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const Run pack = run(QStringLiteral(QUILLFEN_CPACK),
                         { QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                           QStringLiteral(QUILLFEN_BUILD_DIR "/CPackConfig.cmake"),
                           QStringLiteral("-B"), work.path() },
                         QProcessEnvironment::systemEnvironment(), work.path());
    QVERIFY2(pack.exitCode == 0, qPrintable(pack.output));
    const QStringList debs = QDir(work.path()).entryList({ QStringLiteral("*.deb") }, QDir::Files);
    QCOMPARE(debs.size(), 1);
    const QString deb = work.filePath(debs.first());

    const Run fields = run(QStringLiteral("dpkg-deb"),
                           { QStringLiteral("-f"), deb, QStringLiteral("Package"),
                             QStringLiteral("Version"), QStringLiteral("Depends") });
    QVERIFY2(fields.exitCode == 0, qPrintable(fields.output));
    QVERIFY2(fields.output.contains(QLatin1String("Version: 1.0.0.0\n")),
             qPrintable(fields.output));
    for (const char *library :
         { "libgstreamer1.0-0", "gstreamer1.0-plugins-base", "gstreamer1.0-plugins-good",
           "libqt6widgets6", "libqt6dbus6", "libqt6network6", "qt6-qpa-plugins" }) {
        QVERIFY2(
            fields.output.contains(QLatin1String(library)),
            qPrintable(
                QStringLiteral("%1 missing from: %2").arg(QLatin1String(library), fields.output)));
    }

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const Run extract = run(QStringLiteral("dpkg-deb"), { QStringLiteral("-x"), deb, root.path() });
    QVERIFY2(extract.exitCode == 0, qPrintable(extract.output));
    for (const QString &file : installedFiles())
        QVERIFY2(QFileInfo(root.filePath(file)).isFile(), qPrintable(file));
}

void PackagingTest::windowsResource_compilesWithVersionStringsAndIcon()
{
    const QString windres
        = QStandardPaths::findExecutable(QStringLiteral("x86_64-w64-mingw32-windres"));
    if (windres.isEmpty())
        QSKIP("x86_64-w64-mingw32-windres is not installed (package binutils-mingw-w64-x86-64).");
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString compiled = work.filePath(QStringLiteral("TheQuillfen.res"));
    // The host's C preprocessor stands in for the MinGW one, which needs a whole cross compiler.
    const Run compile = run(
        windres,
        { QStringLiteral("--preprocessor=cpp"), QStringLiteral("--preprocessor-arg=-E"),
          QStringLiteral("--preprocessor-arg=-xc"),
          QStringLiteral("--preprocessor-arg=-DRC_INVOKED"), QStringLiteral("-i"),
          QStringLiteral("TheQuillfen.rc"), QStringLiteral("-O"), QStringLiteral("res"),
          QStringLiteral("-o"), compiled },
        QProcessEnvironment::systemEnvironment(), QStringLiteral(QUILLFEN_SOURCE_DIR "/packaging"));
    QVERIFY2(compile.exitCode == 0, qPrintable(compile.output));

    const Run decompiled = run(windres,
                               { QStringLiteral("-J"), QStringLiteral("res"), QStringLiteral("-i"),
                                 compiled, QStringLiteral("-O"), QStringLiteral("rc") });
    QVERIFY2(decompiled.exitCode == 0, qPrintable(decompiled.output));
    const QString &rc = decompiled.output;
    for (const char *expected :
         { "FILEVERSION 1, 0, 0, 0", "PRODUCTVERSION 1, 0, 0, 0", "LANGUAGE 9, 1",
           "VALUE \"CompanyName\", \".\"", "VALUE \"FileVersion\", \"1.00\"",
           "VALUE \"InternalName\", \"TheQuillfen\"",
           "VALUE \"OriginalFilename\", \"TheQuillfen.exe\"",
           "VALUE \"ProductName\", \"TheQuillfen\"", "VALUE \"ProductVersion\", \"1.00\"",
           "BLOCK \"040904b0\"", "RT_GROUP_ICON", "RT_ICON" }) {
        QVERIFY2(rc.contains(QLatin1String(expected), Qt::CaseInsensitive),
                 qPrintable(
                     QStringLiteral("no %1 in:\n%2").arg(QLatin1String(expected), rc.right(1500))));
    }
    // The 32 x 32, 16-colour image: width, height, colour count in the group entry.
    QFile icon(QStringLiteral(QUILLFEN_SOURCE_DIR "/resources/icon.ico"));
    QVERIFY(icon.open(QIODevice::ReadOnly));
    const QByteArray header = icon.read(10);
    QCOMPARE(header.size(), 10);
    QCOMPARE(quint8(header[6]), quint8(32));
    QCOMPARE(quint8(header[7]), quint8(32));
    QCOMPARE(quint8(header[8]), quint8(16));
}

QTEST_GUILESS_MAIN(PackagingTest)
#include "tst_packaging.moc"
