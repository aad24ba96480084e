// What the install rules and the Debian package put on a machine, checked in
// temporary roots; lintian's verdict on the package; the icon set and the
// AppStream metainfo; and the Windows version resource through the MinGW
// resource compiler.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

// Before the first test the built tree is installed once into a temporary root, and most tests
// then only read from it: they compare files with their sources, or parse the desktop entry,
// icons, metainfo, changelog and manual page. The helpers ahead of the class carry this: one list
// of relative paths, a runner for outside programs, and small readers for gzip, XML and wording.
// They report trouble as an exit code of -1, an empty result or a message, and the tests turn that
// into a failure. The Debian package is built separately, on first demand, and shared by the two
// tests that need it.
const QString AppId = QStringLiteral("example.thequillfen.TheQuillfen");

// What is left of a finished program: callers check exitCode against 0 and show output as the
// reason when it differs.
struct Run
{
    // Stays -1 for a program that did not start, crashed or ran out of time, so a test for 0
    // covers these cases too.
    int exitCode = -1;
    QString output;
};

// Blocks until the program ends. Environment and working directory are optional; an empty
// directory leaves the program in that of the test itself.
Run run(const QString &program, const QStringList &arguments,
        const QProcessEnvironment &environment = QProcessEnvironment::systemEnvironment(),
        const QString &workingDirectory = QString())
{
    QProcess process;
    process.setProcessEnvironment(environment);
    // Error messages land in the same text as normal output, so a failing test can show both.
    process.setProcessChannelMode(QProcess::MergedChannels);
    if (!workingDirectory.isEmpty())
        process.setWorkingDirectory(workingDirectory);
    process.start(program, arguments);
    // Waiting also returns false when the program could not start, so start needs no check of its
    // own. The limit is two minutes; a program still running then is killed as process goes out of
    // scope, and its output so far is dropped in favour of Qt's error text.
    if (!process.waitForFinished(120000) || process.exitStatus() != QProcess::NormalExit)
        return { -1, program + QStringLiteral(": ") + process.errorString() };
    return { process.exitCode(), QString::fromUtf8(process.readAll()) };
}

// A file that cannot be read gives the same empty result as an empty file. A test comparing two
// files must therefore make sure that one exists, or two missing files would count as equal.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Drives the list of installed files, the rows that compare icons with their sources and the rows
// that read the PNG headers. A new size needs its icon-N.png in resources/icons and its install
// rule.
const int IconSizes[] = { 16, 24, 32, 48, 64, 128, 256 };

// One arg call fills both places of %1: size 48 gives usr/share/icons/hicolor/48x48/apps/ and then
// the name built from AppId.
QString iconPath(int size)
{
    return QStringLiteral("usr/share/icons/hicolor/%1x%1/apps/%2.png").arg(size).arg(AppId);
}

// Built from AppId when the program starts. Constants of one source file are initialised from top
// to bottom, so this must stay below AppId.
const QString ScalableIcon
    = QStringLiteral("usr/share/icons/hicolor/scalable/apps/%1.svg").arg(AppId);
const QString ManualPage = QStringLiteral("usr/share/man/man1/TheQuillfen.1.gz");
const QString CopyrightFile = QStringLiteral("usr/share/doc/thequillfen/copyright");
const QString ChangelogFile = QStringLiteral("usr/share/doc/thequillfen/changelog.gz");

// The files every installation carries, relative to the root: the executable,
// the desktop entry and the metainfo first.
QStringList installedFiles()
{
    // Tests pick these three by position: 0 is the executable, 1 the desktop entry, 2 the
    // metainfo. New files belong after them; with seven icon sizes and the four files at the end
    // the list has 14 entries.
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

// The text inside a gzip file, through gzip itself.
QByteArray gunzipped(const QString &path)
{
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), { QStringLiteral("-dc"), path });
    // A missing file, a damaged one or a missing gzip all end in an empty result, which callers
    // have to treat as a failure.
    if (!gzip.waitForFinished(30000) || gzip.exitStatus() != QProcess::NormalExit
        || gzip.exitCode() != 0)
        return QByteArray();
    // Only standard output is taken, so a warning from gzip cannot mix with the text.
    return gzip.readAllStandardOutput();
}

// Two pictures: a description says "front and back cover", and never "the
// cover" as if there were one. Empty when it does; else what is wrong.
QString describesBothCovers(const QByteArray &description)
{
    // Line breaks and indentation become single spaces, so "front and" at the end of one line and
    // "back cover" on the next still match.
    const QString text = QString::fromUtf8(description).simplified();
    if (!text.contains(QLatin1String("front and back cover")))
        return QStringLiteral("no \"front and back cover\" in: ") + text;
    // The word boundaries let "the covers" pass, and "the front and back cover" passes because
    // other words follow "the". "The cover" at the start of a sentence is caught, as case is
    // ignored.
    static const QRegularExpression oneCover(QStringLiteral("\\bthe cover\\b"),
                                             QRegularExpression::CaseInsensitiveOption);
    if (text.contains(oneCover))
        return QStringLiteral("\"the cover\" in: ") + text;
    return QString();
}

// The latest version named by a Debian changelog.
QString changelogVersion(const QByteArray &changelog)
{
    static const QRegularExpression head(QStringLiteral("^thequillfen \\(([^)]+)\\) "));
    return head.match(QString::fromUtf8(changelog)).captured(1);
}

// One element of the metainfo: its path from the root ("component/releases/release"),
// its attributes and its own text.
struct XmlElement
{
    QString path;
    QXmlStreamAttributes attributes;
    QString text;

    // An absent attribute reads as an empty string, the same as one with an empty value.
    QString attribute(const char *name) const
    {
        return attributes.value(QLatin1String(name)).toString();
    }
};

// Lists the elements in document order, so the root comes first. On malformed XML the elements
// read so far are still returned; error is written only then, so callers pass in an empty string
// and check it before using the list.
QList<XmlElement> xmlElements(const QByteArray &xml, QString *error)
{
    QList<XmlElement> elements;
    // The names of the elements now open, from the root inwards. Together with indexes it forms a
    // stack: both grow at a start tag and shrink at an end tag.
    QStringList open;
    // For each open element, its position in elements. Positions stay right when the list grows,
    // where pointers into it might not.
    QList<qsizetype> indexes;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            open << reader.name().toString();
            indexes << elements.size();
            // The element's own name is already in open, so the path includes it: name inside
            // developer inside component becomes "component/developer/name".
            elements.append({ open.join(u'/'), reader.attributes(), QString() });
            break;
        case QXmlStreamReader::Characters:
            // Text goes to the innermost open element, and to its parent again once that element
            // has closed. Indentation between tags simplifies to nothing. The check keeps last()
            // from being called on an empty list outside the root.
            if (!indexes.isEmpty())
                elements[indexes.last()].text += reader.text().toString().simplified();
            break;
        case QXmlStreamReader::EndElement:
            open.removeLast();
            indexes.removeLast();
            break;
        default:
            break;
        }
    }
    if (reader.hasError())
        *error = reader.errorString();
    return elements;
}

} // namespace

// Qt Test runs the private slots in the order they are declared here, and a slot ending in _data
// supplies the rows for the test of the same name. After initTestCase the tests only read the
// installed tree.
class PackagingTest : public QObject
{
    Q_OBJECT

private slots:
    // Called by Qt Test ahead of the tests; if it fails, none of them runs.
    void initTestCase();

    void install_putsEachFileInPlace_data();
    void install_putsEachFileInPlace();
    void desktopEntry_namesTheAlbumAndItsCategories_data();
    void desktopEntry_namesTheAlbumAndItsCategories();
    void validators_acceptTheDesktopFiles_data();
    void validators_acceptTheDesktopFiles();
    void debPackage_carriesVersionDependenciesAndFiles();
    void lintian_findsNoErrorAndNoWarning();
    void iconSet_hasEverySizeAsRgbaAndTheDrawingAsSvg_data();
    void iconSet_hasEverySizeAsRgbaAndTheDrawingAsSvg();
    void iconSet_isWhatTheGeneratorDraws();
    void metainfo_hasScreenshotReleaseRatingDeveloperAndBranding();
    void metainfo_describesBothCovers();
    void changelog_namesThePackageVersion();
    void manualPage_hasEverySection_data();
    void manualPage_hasEverySection();
    void windowsResource_compilesWithVersionStringsAndIcon();

private:
    // Turns a path such as usr/bin/TheQuillfen into the full path below the temporary root.
    QString installed(const QString &relative) const { return m_root.filePath(relative); }
    // Builds the Debian package once, for every test that looks at it.
    bool buildDeb(QString *failure);

    QTemporaryDir m_root;
    // Kept apart from m_root, so that building the package cannot touch the installed tree. It
    // must live as long as m_deb is in use.
    QTemporaryDir m_debDir;
    // The full path of the package, set only after a successful build; empty means that buildDeb
    // still has work to do.
    QString m_deb;
};

void PackagingTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // DESTDIR is put in front of the absolute prefix, so the executable lands in usr/bin below the
    // temporary root. The rules see the real prefix /usr, yet the machine's own /usr is not
    // written to.
    environment.insert(QStringLiteral("DESTDIR"), m_root.path());
    const Run install = run(QStringLiteral(QUILLFEN_CMAKE),
                            { QStringLiteral("--install"), QStringLiteral(QUILLFEN_BUILD_DIR),
                              QStringLiteral("--prefix"), QStringLiteral("/usr") },
                            environment);
    QVERIFY2(install.exitCode == 0, qPrintable(install.output));
}

void PackagingTest::install_putsEachFileInPlace_data()
{
    // The installed path, relative to the root.
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("source"); // the file it must equal

    const QStringList files = installedFiles();
    // The comparison is byte for byte, so installing must not strip the executable or rewrite its
    // run path.
    QTest::addRow("executable") << files[0] << QStringLiteral(QUILLFEN_EXECUTABLE);
    QTest::addRow("desktop entry")
        << files[1] << QStringLiteral(QUILLFEN_SOURCE_DIR "/packaging/%1.desktop").arg(AppId);
    QTest::addRow("metainfo") << files[2]
                              << QStringLiteral(QUILLFEN_BUILD_DIR "/%1.metainfo.xml").arg(AppId);
    for (int size : IconSizes)
        QTest::addRow("icon %d px", size)
            << iconPath(size)
            << QStringLiteral(QUILLFEN_SOURCE_DIR "/resources/icons/icon-%1.png").arg(size);
    QTest::addRow("scalable icon")
        << ScalableIcon << QStringLiteral(QUILLFEN_SOURCE_DIR "/resources/icons/icon.svg");
    QTest::addRow("manual page") << ManualPage
                                 << QStringLiteral(QUILLFEN_BUILD_DIR
                                                   "/packaging/TheQuillfen.1.gz");
    QTest::addRow("copyright") << CopyrightFile
                               << QStringLiteral(QUILLFEN_BUILD_DIR "/packaging/copyright");
    QTest::addRow("changelog") << ChangelogFile
                               << QStringLiteral(QUILLFEN_BUILD_DIR "/packaging/changelog.gz");
}

void PackagingTest::install_putsEachFileInPlace()
{
    QFETCH(QString, path);
    QFETCH(QString, source);

    const QFileInfo info(installed(path));
    QVERIFY2(info.isFile(), qPrintable(info.filePath()));
    // The files are for every user of the machine, so they must be readable by others than the
    // owner and group, and what lies in usr/bin must be executable by them as well.
    QVERIFY(info.permissions().testFlag(QFile::ReadOther));
    if (path.startsWith(QLatin1String("usr/bin/")))
        QVERIFY(info.permissions().testFlag(QFile::ExeOther));
    // The isFile check above has to come first: contents gives empty bytes for a missing file.
    QVERIFY(contents(info.filePath()) == contents(source));
    // Debian's compression: the most, with neither a name nor a time stamp (gzip -9n).
    if (path.endsWith(QLatin1String(".gz"))) {
        // The fixed part of a gzip header is ten bytes long: the flags are at offset 3, the time
        // stamp at 4 to 7 and the compression hint at 8.
        const QByteArray header = contents(info.filePath()).left(10);
        QCOMPARE(header.size(), 10);
        // Only the bit for a stored file name is looked at; the other flags are left alone.
        QCOMPARE(quint8(header[3]) & 0x08, 0); // FNAME
        QCOMPARE(header.mid(4, 4), QByteArray(4, '\0')); // MTIME
        QCOMPARE(quint8(header[8]), quint8(2)); // XFL: maximum compression
    }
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
    // The key must be followed at once by "=", so neither "Name[de]=" nor "GenericName=" counts as
    // Name. Comparing the whole list with one line also demands that the key occurs exactly once
    // in the file, whatever its value or group.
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
    // Option --no-net keeps the check from following the links in the metainfo, so the result does
    // not depend on a connection.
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
    // The installed file is added as the last argument. For desktop-file-validate, whose list is
    // empty, it is the only one.
    const Run check = run(program, arguments << installed(file));
    QVERIFY2(check.exitCode == 0, qPrintable(check.output));
    // appstreamcli passes a file with warnings too: none is allowed here.
    QVERIFY2(!check.output.contains(QRegularExpression(QStringLiteral("^[EW]: "),
                                                       QRegularExpression::MultilineOption)),
             qPrintable(check.output));
}

// Call it before using m_deb and give up the test when it returns false; failure then holds the
// reason, cpack's output included. Later calls return at once after a success, but try again after
// a failure.
bool PackagingTest::buildDeb(QString *failure)
{
    if (!m_deb.isEmpty())
        return true;
    if (!m_debDir.isValid()) {
        *failure = QStringLiteral("no temporary directory for the package");
        return false;
    }
    // Packages through the configuration in the build directory, not from the tree that
    // initTestCase installed, so the package test checks the rules a second time by another way.
    const Run pack = run(QStringLiteral(QUILLFEN_CPACK),
                         { QStringLiteral("-G"), QStringLiteral("DEB"), QStringLiteral("--config"),
                           QStringLiteral(QUILLFEN_BUILD_DIR "/CPackConfig.cmake"),
                           QStringLiteral("-B"), m_debDir.path() },
                         QProcessEnvironment::systemEnvironment(), m_debDir.path());
    const QStringList debs
        = QDir(m_debDir.path()).entryList({ QStringLiteral("*.deb") }, QDir::Files);
    // An exit code of 0 is not enough: no package, or more than one, is a failure too, and the
    // message gives the number found.
    if (pack.exitCode != 0 || debs.size() != 1) {
        *failure = QStringLiteral("cpack made %1 packages:\n%2").arg(debs.size()).arg(pack.output);
        return false;
    }
    m_deb = m_debDir.filePath(debs.first());
    return true;
}

void PackagingTest::debPackage_carriesVersionDependenciesAndFiles()
{
    // Has to precede buildDeb: a missing tool should skip the test, not show up as a failed
    // package.
    if (QStandardPaths::findExecutable(QStringLiteral("dpkg-shlibdeps")).isEmpty())
        QSKIP("dpkg-shlibdeps is not installed (package dpkg-dev).");
    QString failure;
    QVERIFY2(buildDeb(&failure), qPrintable(failure));
    const QString &deb = m_deb;

    // The output has one "Name: value" entry for each field, and all the checks on the control
    // data below search this one text.
    const Run fields
        = run(QStringLiteral("dpkg-deb"),
              { QStringLiteral("-f"), deb, QStringLiteral("Package"), QStringLiteral("Version"),
                QStringLiteral("Depends"), QStringLiteral("Description") });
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
    // The whole output is handed over, not just the description, so "the cover" in any of the four
    // fields would be reported.
    const QString description = describesBothCovers(fields.output.toUtf8());
    QVERIFY2(description.isEmpty(), qPrintable(description));

    QTemporaryDir root;
    QVERIFY(root.isValid());
    const Run extract = run(QStringLiteral("dpkg-deb"), { QStringLiteral("-x"), deb, root.path() });
    QVERIFY2(extract.exitCode == 0, qPrintable(extract.output));
    // The same list that the install test compares with the sources; here it is only checked that
    // each file is in the package.
    for (const QString &file : installedFiles())
        QVERIFY2(QFileInfo(root.filePath(file)).isFile(), qPrintable(file));
}

void PackagingTest::lintian_findsNoErrorAndNoWarning()
{
    if (QStandardPaths::findExecutable(QStringLiteral("dpkg-shlibdeps")).isEmpty())
        QSKIP("dpkg-shlibdeps is not installed (package dpkg-dev).");
    const QString lintian = QStandardPaths::findExecutable(QStringLiteral("lintian"));
    if (lintian.isEmpty())
        QSKIP("lintian is not installed (package lintian; tools/dev installs it).");
    QString failure;
    QVERIFY2(buildDeb(&failure), qPrintable(failure));

    // Without the caller's lintian settings; every tag of the two
    // levels counts, however often it would be repeated.
    const Run check = run(lintian,
                          { QStringLiteral("--no-cfg"), QStringLiteral("--fail-on"),
                            QStringLiteral("error,warning"), QStringLiteral("--tag-display-limit"),
                            QStringLiteral("0"), m_deb });
    // The exit code covers errors and warnings because of --fail-on. The pattern after it needs
    // the multiline option, or ^ would match only at the start of the whole output.
    QVERIFY2(check.exitCode == 0, qPrintable(check.output));
    QVERIFY2(!check.output.contains(QRegularExpression(QStringLiteral("^[EW]: "),
                                                       QRegularExpression::MultilineOption)),
             qPrintable(check.output));
}

void PackagingTest::iconSet_hasEverySizeAsRgbaAndTheDrawingAsSvg_data()
{
    QTest::addColumn<int>("size");
    for (int size : IconSizes)
        QTest::addRow("%d px", size) << size;
}

void PackagingTest::iconSet_hasEverySizeAsRgbaAndTheDrawingAsSvg()
{
    QFETCH(int, size);

    // The PNG header: width and height as the theme's directory says, 8-bit RGBA.
    const QByteArray png = contents(installed(iconPath(size)));
    // A PNG file has eight signature bytes, then four for the length of the first chunk and four
    // for its name. That puts "IHDR" at 12, the width at 16, the height at 20, the bit depth at 24
    // and the colour type at 25.
    QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
    QCOMPARE(png.mid(12, 4), QByteArray("IHDR"));
    // Joins four bytes, highest first: 0, 0, 1, 0 gives 256. The casts to quint8 matter where char
    // is signed, since a byte of 0x80, as in size 128, would otherwise turn negative and fill the
    // higher bits.
    const auto be32 = [&png](int at) {
        return (quint32(quint8(png[at])) << 24) | (quint32(quint8(png[at + 1])) << 16)
            | (quint32(quint8(png[at + 2])) << 8) | quint32(quint8(png[at + 3]));
    };
    QCOMPARE(be32(16), quint32(size));
    QCOMPARE(be32(20), quint32(size));
    QCOMPARE(quint8(png[24]), quint8(8)); // bit depth
    QCOMPARE(quint8(png[25]), quint8(6)); // colour type: RGB with alpha

    QString error;
    // The drawing has no size of its own among the rows, so it is checked again with each one.
    const QList<XmlElement> svg = xmlElements(contents(installed(ScalableIcon)), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!svg.isEmpty());
    QCOMPARE(svg.first().path, QStringLiteral("svg"));
    QCOMPARE(svg.first().attribute("viewBox"), QStringLiteral("0 0 32 32"));
}

void PackagingTest::iconSet_isWhatTheGeneratorDraws()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is not installed.");
    // The committed set, drawn again from the one drawing, byte for byte.
    const Run verify
        = run(python,
              { QStringLiteral(QUILLFEN_SOURCE_DIR "/tools/album.py"),
                QStringLiteral("verify-icons"), QStringLiteral(QUILLFEN_SOURCE_DIR "/resources") });
    // The script's exit code is the verdict, and its output says what differs. After a change to
    // the drawing the committed icons have to be made anew for this to pass.
    QVERIFY2(verify.exitCode == 0, qPrintable(verify.output));
}

void PackagingTest::metainfo_hasScreenshotReleaseRatingDeveloperAndBranding()
{
    QString error;
    const QList<XmlElement> elements
        = xmlElements(contents(installed(installedFiles()[2])), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Compares the full path, so an element with the same name elsewhere, such as component/name
    // beside component/developer/name, is not picked up.
    const auto all = [&elements](const QString &path) {
        QList<XmlElement> found;
        for (const XmlElement &element : elements) {
            if (element.path == path)
                found << element;
        }
        return found;
    };

    // The README's screenshot, at the band's site, as the default one.
    const QList<XmlElement> screenshots = all(QStringLiteral("component/screenshots/screenshot"));
    // QCOMPARE leaves the test when the numbers differ, so [0] below is reached only with an
    // element there. The later groups keep the same order of count first, then content.
    QCOMPARE(screenshots.size(), 1);
    QCOMPARE(screenshots[0].attribute("type"), QStringLiteral("default"));
    const QList<XmlElement> images = all(QStringLiteral("component/screenshots/screenshot/image"));
    QCOMPARE(images.size(), 1);
    // The slash completes the address: a longer host name that merely begins with the same letters
    // does not match.
    QVERIFY2(images[0].text.startsWith(QStringLiteral(QUILLFEN_SITE_ADDRESS "/")),
             qPrintable(images[0].text));
    QVERIFY(images[0].text.endsWith(QLatin1String(".png")));
    QCOMPARE(images[0].attribute("width"), QStringLiteral("696"));
    QCOMPARE(images[0].attribute("height"), QStringLiteral("492"));
    QCOMPARE(all(QStringLiteral("component/screenshots/screenshot/caption")).size(), 1);

    const QList<XmlElement> releases = all(QStringLiteral("component/releases/release"));
    // One release only: a second entry in the metainfo fails here, and a new version number has to
    // be changed in this test, the package test and the changelog test together.
    QCOMPARE(releases.size(), 1);
    QCOMPARE(releases[0].attribute("version"), QStringLiteral("1.0.0.0"));
    const QList<XmlElement> notes = all(QStringLiteral("component/releases/release/description/p"));
    QCOMPARE(notes.size(), 1);
    QVERIFY(!notes[0].text.isEmpty());

    const QList<XmlElement> rating = all(QStringLiteral("component/content_rating"));
    QCOMPARE(rating.size(), 1);
    QCOMPARE(rating[0].attribute("type"), QStringLiteral("oars-1.1"));

    const QList<XmlElement> developer = all(QStringLiteral("component/developer"));
    QCOMPARE(developer.size(), 1);
    QVERIFY(!developer[0].attribute("id").isEmpty());
    const QList<XmlElement> developerName = all(QStringLiteral("component/developer/name"));
    QCOMPARE(developerName.size(), 1);
    QCOMPARE(developerName[0].text, QStringLiteral("The Quillfen"));

    // One primary colour for each colour scheme.
    QStringList schemes;
    for (const XmlElement &colour : all(QStringLiteral("component/branding/color"))) {
        QCOMPARE(colour.attribute("type"), QStringLiteral("primary"));
        // Exactly six lower-case digits: "#ffcc00" passes, "#FFCC00" and "#fc0" do not.
        QVERIFY2(QRegularExpression(QStringLiteral("^#[0-9a-f]{6}$")).match(colour.text).hasMatch(),
                 qPrintable(colour.text));
        schemes << colour.attribute("scheme_preference");
    }
    // Sorting makes the order in the file irrelevant. Comparing the whole list rejects a missing
    // scheme, a repeated one and a colour without a scheme.
    schemes.sort();
    QCOMPARE(schemes, QStringList({ QStringLiteral("dark"), QStringLiteral("light") }));
}

void PackagingTest::metainfo_describesBothCovers()
{
    // The file goes in as raw text, so the wording rule also covers the release notes, the caption
    // and any XML comment. A file that could not be read fails too, as the wanted phrase is not in
    // an empty text.
    const QString failure = describesBothCovers(contents(installed(installedFiles()[2])));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void PackagingTest::changelog_namesThePackageVersion()
{
    // The latest entry is this release, as the package and the metainfo number it.
    const QByteArray changelog = gunzipped(installed(ChangelogFile));
    // Tells an unreadable or missing changelog apart from one with the wrong version.
    QVERIFY(!changelog.isEmpty());
    QCOMPARE(changelogVersion(changelog), QStringLiteral("1.0.0.0"));
    // The closing quote is part of the search, so a longer number does not match. It is a plain
    // text search, so version must be the first attribute of the release element.
    QVERIFY(contents(installed(installedFiles()[2])).contains(R"(<release version="1.0.0.0")"));
}

void PackagingTest::manualPage_hasEverySection_data()
{
    QTest::addColumn<QString>("heading");

    // Each heading becomes a row of its own, so one missing section does not hide the others.
    for (const char *heading :
         { "NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "THE SCRATCH FILE", "KEYS",
           "DESKTOP INTERFACE", "EXIT STATUS", "ENVIRONMENT", "FILES" })
        QTest::addRow("%s", heading) << QString::fromLatin1(heading);
}

void PackagingTest::manualPage_hasEverySection()
{
    QFETCH(QString, heading);

    const QStringList lines = QString::fromUtf8(gunzipped(installed(ManualPage))).split(u'\n');
    // A heading of several words may be written with or without quotes: both .SH KEYS and .SH "THE
    // SCRATCH FILE" are found. The whole line has to match, so a longer heading does not count.
    QVERIFY(lines.contains(QStringLiteral(".SH ") + heading)
            || lines.contains(QStringLiteral(".SH \"%1\"").arg(heading)));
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
    // The script was named without a directory: it is found through the working directory passed
    // to run, and so are files it names relative to that place. The output path is absolute and
    // stays out of the source tree.
    QVERIFY2(compile.exitCode == 0, qPrintable(compile.output));

    // No output file is named, so windres prints the script and run collects it. The strings are
    // thus looked for in what was compiled.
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
        // Case is ignored because windres may write keywords and hexadecimal digits in another
        // case than the list above. The message carries the end of the text only, to keep it
        // readable.
        QVERIFY2(rc.contains(QLatin1String(expected), Qt::CaseInsensitive),
                 qPrintable(
                     QStringLiteral("no %1 in:\n%2").arg(QLatin1String(expected), rc.right(1500))));
    }
    // The 32 x 32, 16-colour image: width, height, colour count in the group entry.
    QFile icon(QStringLiteral(QUILLFEN_SOURCE_DIR "/resources/icon.ico"));
    QVERIFY(icon.open(QIODevice::ReadOnly));
    // Read from the source tree, not from the compiled resource. Six bytes precede the first
    // image's entry, so offsets 6, 7 and 8 describe that image alone, and it has to stay first in
    // the file.
    const QByteArray header = icon.read(10);
    QCOMPARE(header.size(), 10);
    QCOMPARE(quint8(header[6]), quint8(32));
    QCOMPARE(quint8(header[7]), quint8(32));
    QCOMPARE(quint8(header[8]), quint8(16));
}

// Runs without a GUI application, so no display is needed. The include after it brings in the
// meta-object code, which must be compiled here because the class is declared in this source file.
QTEST_GUILESS_MAIN(PackagingTest)
#include "tst_packaging.moc"
