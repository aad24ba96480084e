// The packages built from the install rules: the Debian package, its fields,
// files and lintian's verdict; and the Windows version resource through the
// MinGW resource compiler. What the install rules put on a machine is
// tst_installtree.
#include "support/PackageFiles.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

// Two of the three tests look at one Debian package, which buildDeb makes on first demand by
// running cpack into a temporary directory; m_deb then keeps its path, so the tests can run in
// either order or alone. One reads the control fields and unpacks the files, the other hands the
// package to lintian. The third test needs no package: it compiles the resource script with
// windres, turns the result back into text and searches that text. A test whose outside tool is
// not found is skipped, while a tool that runs and fails makes the test fail with its output.
class PackagesTest : public QObject
{
    Q_OBJECT

private slots:
    void debPackage_carriesVersionDependenciesAndFiles();
    void lintian_findsNoErrorAndNoWarning();
    void windowsResource_compilesWithVersionStringsAndIcon();

private:
    // Builds the Debian package once, for every test that looks at it.
    bool buildDeb(QString *failure);

    // Owns the package on disk: the directory is removed with the test object, so m_deb must not
    // be used beyond that.
    QTemporaryDir m_debDir;
    // Empty until a build has succeeded, which is how buildDeb knows whether to run cpack.
    QString m_deb;
};

// Writes to failure only when it returns false. A failed build is not remembered: m_deb stays
// empty, and the next caller runs cpack again in the same directory.
bool PackagesTest::buildDeb(QString *failure)
{
    if (!m_deb.isEmpty())
        return true;
    if (!m_debDir.isValid()) {
        *failure = QStringLiteral("no temporary directory for the package");
        return false;
    }
    // The configuration comes from the build directory, but -B sends the package to the temporary
    // one, which keeps packages of earlier builds out of the search below.
    const Run pack = run(QStringLiteral(QUILLFEN_CPACK),
                         { QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                           QStringLiteral(QUILLFEN_BUILD_DIR "/CPackConfig.cmake"),
                           QStringLiteral("-B"), m_debDir.path() },
                         QProcessEnvironment::systemEnvironment(), m_debDir.path());
    const QStringList debs
        = QDir(m_debDir.path()).entryList({ QStringLiteral("*.deb") }, QDir::Files);
    // Exactly one package is accepted. If the rules ever split off a second one, this fails with
    // "cpack made 2 packages" rather than picking one by name.
    if (pack.exitCode != 0 || debs.size() != 1) {
        *failure = QStringLiteral("cpack made %1 packages:\n%2").arg(debs.size()).arg(pack.output);
        return false;
    }
    m_deb = m_debDir.filePath(debs.first());
    return true;
}

void PackagesTest::debPackage_carriesVersionDependenciesAndFiles()
{
    // Asked before buildDeb, so that a machine without the tool gives a skip and not a failed
    // build.
    if (QStandardPaths::findExecutable(QStringLiteral("dpkg-shlibdeps")).isEmpty())
        QSKIP("dpkg-shlibdeps is not installed (package dpkg-dev).");
    QString failure;
    QVERIFY2(buildDeb(&failure), qPrintable(failure));
    const QString &deb = m_deb;

    // Asked for several fields, dpkg-deb prints each with its name in front, and the searches
    // below rely on that form.
    const Run fields = run(QStringLiteral("dpkg-deb"),
                           { QStringLiteral("-f"), deb, QStringLiteral("Package"),
                             QStringLiteral("Version"), QStringLiteral("Depends"),
                             QStringLiteral("Recommends"), QStringLiteral("Description") });
    QVERIFY2(fields.exitCode == 0, qPrintable(fields.output));
    QVERIFY2(fields.output.contains(QLatin1String("Version: 1.0.0.0\n")),
             qPrintable(fields.output));
    // The search covers the whole output, so a package counts whether it stands under Depends or
    // Recommends.
    for (const char *library :
         { "libgstreamer1.0-0", "gstreamer1.0-plugins-base", "gstreamer1.0-plugins-good",
           "libqt6widgets6", "libqt6dbus6", "libqt6network6", "qt6-qpa-plugins",
           // the fonts the layout is drawn for, and the native Wayland platform
           "fonts-liberation", "fonts-dejavu-core", "qt6-wayland" }) {
        QVERIFY2(
            fields.output.contains(QLatin1String(library)),
            qPrintable(
                QStringLiteral("%1 missing from: %2").arg(QLatin1String(library), fields.output)));
    }
    // The Wayland title bar holds for one Qt release only: the package takes no other.
    static const QRegularExpression pinned(
        QStringLiteral("libqt6waylandclient6 \\(>= (\\d+\\.\\d+\\.\\d+)[^)]*\\).*"
                       "libqt6waylandclient6 \\(<< (\\d+)\\.(\\d+)\\.(\\d+)~\\)"));
    // The dot does not match a line break, so both bounds must stand in one field line, the lower
    // one first. Anything after the three numbers of the lower bound, such as a distribution
    // suffix, is skipped.
    const QRegularExpressionMatch release = pinned.match(fields.output);
    QVERIFY2(release.hasMatch(), qPrintable(fields.output));
    // The upper bound must be the very next patch release: with ">= 6.4.2" and "<< 6.4.3~" the
    // captures 6, 4 and 3 give "6.4.2", equal to the first capture. A bound of 6.5.0 would give
    // "6.5.-1" and fail.
    QCOMPARE(QStringLiteral("%1.%2.%3")
                 .arg(release.captured(2))
                 .arg(release.captured(3))
                 .arg(release.captured(4).toInt() - 1),
             release.captured(1));

    // An empty answer means the wording is right; otherwise it is the message to show.
    const QString description = describesBothCovers(fields.output.toUtf8());
    QVERIFY2(description.isEmpty(), qPrintable(description));

    QTemporaryDir root;
    QVERIFY(root.isValid());
    // Option -x only unpacks the files: nothing is installed and no package script runs.
    const Run extract = run(QStringLiteral("dpkg-deb"), { QStringLiteral("-x"), deb, root.path() });
    QVERIFY2(extract.exitCode == 0, qPrintable(extract.output));
    for (const QString &file : installedFiles())
        QVERIFY2(QFileInfo(root.filePath(file)).isFile(), qPrintable(file));
    // The library directory can have an architecture level, such as usr/lib/x86_64-linux-gnu, so
    // the plugin is found by the end of its path and not by a fixed one.
    QDirIterator plugins(root.filePath(QStringLiteral("usr/lib")), QDirIterator::Subdirectories);
    QStringList titleBar;
    while (plugins.hasNext()) {
        const QString file = plugins.next();
        if (file.endsWith(QLatin1String("/thequillfen/plugins/wayland-decoration-client/"
                                        "libquillfen-titlebar.so")))
            titleBar << file;
    }
    // Neither a missing plugin nor a second copy under another library directory passes.
    QCOMPARE(titleBar.size(), 1);
}

void PackagesTest::lintian_findsNoErrorAndNoWarning()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dpkg-shlibdeps")).isEmpty())
        QSKIP("dpkg-shlibdeps is not installed (package dpkg-dev).");
    const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
    if (lintian.isEmpty())
        QSKIP("lintian is not installed (package lintian; tools/dev installs it).");
    QString failure;
    QVERIFY2(buildDeb(&failure), qPrintable(failure));

    // Lintian leaves a file of its own in its temporary directory: one of ours.
    QTemporaryDir temporary;
    QVERIFY(temporary.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("TMPDIR"), temporary.path());
    // Without the caller's lintian settings; every tag of the two
    // levels counts, however often it would be repeated.
    const Run check = run(lintian,
                          { QStringLiteral("--no-cfg"), QStringLiteral("--fail-on"),
                            QStringLiteral("error,warning"), QStringLiteral("--tag-display-limit"),
                            QStringLiteral("0"), m_deb },
                          environment);
    // With --fail-on, lintian's exit code already reports tags of both levels; the search below
    // looks for the printed tags themselves, at the start of any line.
    QVERIFY2(check.exitCode == 0, qPrintable(check.output));
    QVERIFY2(!check.output.contains(QRegularExpression(QStringLiteral("^[EW]: "),
                                                       QRegularExpression::MultilineOption)),
             qPrintable(check.output));
}

void PackagesTest::windowsResource_compilesWithVersionStringsAndIcon()
{
    const QString windres
        = QStandardPaths::findExecutable(QStringLiteral("x86_64-w64-mingw32-windres"));
    if (windres.isEmpty())
        QSKIP("x86_64-w64-mingw32-windres is not installed (package binutils-mingw-w64-x86-64).");
    QTemporaryDir work;
    QVERIFY(work.isValid());
    const QString compiled = work.filePath(QStringLiteral("TheQuillfen.res"));
    // The host's C preprocessor stands in for the MinGW one, which needs a whole cross compiler.
    const Run compile
        = run(windres,
              { QStringLiteral("--preprocessor=cpp"), QStringLiteral("--preprocessor-arg=-E"),
                QStringLiteral("--preprocessor-arg=-xc"),
                QStringLiteral("--preprocessor-arg=-DRC_INVOKED"), QStringLiteral("-i"),
                QStringLiteral(QUILLFEN_BUILD_DIR "/packaging/TheQuillfen.rc"),
                QStringLiteral("-O"), QStringLiteral("res"), QStringLiteral("-o"), compiled });
    QVERIFY2(compile.exitCode == 0, qPrintable(compile.output));

    // Without -o windres writes the text to standard output, where run collects it. Reading back
    // the compiled file checks what was compiled, not what the script says.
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
        // Letter case is ignored, so the spelling of keywords and hexadecimal digits in windres'
        // output does not matter. Only the last 1500 characters go into the message.
        QVERIFY2(rc.contains(QLatin1String(expected), Qt::CaseInsensitive),
                 qPrintable(
                     QStringLiteral("no %1 in:\n%2").arg(QLatin1String(expected), rc.right(1500))));
    }
    // The 32 x 32, 16-colour image: width, height, colour count in the group entry.
    QFile icon(QStringLiteral(QUILLFEN_SOURCE_DIR "/resources/icon.ico"));
    QVERIFY(icon.open(QIODevice::ReadOnly));
    // An icon file starts with six bytes of its own, then the entry of its first image. Ten bytes
    // therefore reach the width at 6, the height at 7 and the colour count at 8, and only the
    // first image is checked.
    const QByteArray header = icon.read(10);
    QCOMPARE(header.size(), 10);
    QCOMPARE(quint8(header[6]), quint8(32));
    QCOMPARE(quint8(header[7]), quint8(32));
    QCOMPARE(quint8(header[8]), quint8(16));
}

// No GUI application is created, so the tests need no display.
QTEST_GUILESS_MAIN(PackagesTest)
#include "tst_packages.moc"
