// What the install rules put on a machine, checked in a temporary root: every
// file in place, the desktop entry, the validators' verdict, the icon set, the
// AppStream metainfo, the changelog and the manual page. The packages built
// from them are tst_packages.
#include "support/PackageFiles.h"
#include "support/TestFiles.h"

#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QXmlStreamReader>

namespace {

// The text inside a gzip file, through gzip itself.
QByteArray gunzipped(const QString &path)
{
    // The -dc flags send the unpacked text to standard output and leave the .gz file as it is. A
    // gzip that can't start, runs past 30 seconds, crashes or exits non-zero yields an empty
    // array, so callers see a failure as empty text.
    QProcess gzip;
    gzip.start(QStringLiteral("gzip"), { QStringLiteral("-dc"), path });
    if (!gzip.waitForFinished(30000) || gzip.exitStatus() != QProcess::NormalExit
        || gzip.exitCode() != 0)
        return QByteArray();
    return gzip.readAllStandardOutput();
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
    // Each run of text is trimmed, then appended without a separator, so text split by a child
    // element closes up: "a <b>c</b> d" leaves "ad" for the outer element.
    QString text;

    // A missing attribute comes back as an empty string, the same as one that is present but
    // empty.
    QString attribute(const char *name) const
    {
        return attributes.value(QLatin1String(name)).toString();
    }
};

// Flattens the document into a list in document order, the root first. Malformed input sets the
// error and returns the elements read up to that point; otherwise the error is left untouched, so
// callers pass in an empty string and test it before they use the list.
QList<XmlElement> xmlElements(const QByteArray &xml, QString *error)
{
    QList<XmlElement> elements;
    QStringList open;
    // Positions in the list of the elements still open, kept in step with their names. Indexes
    // stay valid when appending makes the list reallocate, which pointers to its entries would
    // not.
    QList<qsizetype> indexes;
    QXmlStreamReader reader(xml);
    while (!reader.atEnd()) {
        switch (reader.readNext()) {
        case QXmlStreamReader::StartElement:
            open << reader.name().toString();
            // Taken before the append, so it is the position the new element is about to get.
            indexes << elements.size();
            // With component and releases open, a release start tag gives
            // "component/releases/release". Names come without their namespace prefix.
            elements.append({ open.join(u'/'), reader.attributes(), QString() });
            break;
        case QXmlStreamReader::Characters:
            // Text belongs to the innermost open element; outside the root there is none to take
            // it. Simplifying turns the indentation between child elements into nothing, so an
            // element with only children keeps an empty text.
            if (!indexes.isEmpty())
                elements[indexes.last()].text += reader.text().toString().simplified();
            break;
        case QXmlStreamReader::EndElement:
            // Both stacks are popped together. If only one were, later paths or later text would
            // land on the wrong element.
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

// The install runs once, in initTestCase, into a temporary root that the cases share and read
// through installed(). Where a case needs a file's content it compares bytes, unpacks it with
// gzip, parses it as XML or hands it to an outside tool. A missing optional tool skips its case
// instead of failing it.
class InstallTreeTest : public QObject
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
    void iconSet_hasEverySizeAsRgbaAndTheDrawingAsSvg_data();
    void iconSet_hasEverySizeAsRgbaAndTheDrawingAsSvg();
    void iconSet_isWhatTheGeneratorDraws();
    void metainfo_hasScreenshotReleaseRatingDeveloperAndBranding();
    void metainfo_describesBothCovers();
    void changelog_namesThePackageVersion();
    void manualPage_hasEverySection_data();
    void manualPage_hasEverySection();

private:
    // Takes a path relative to the root, such as one starting with "usr/bin/". A leading slash
    // would make it absolute, which QTemporaryDir refuses.
    QString installed(const QString &relative) const { return m_root.filePath(relative); }

    // Created with the test object and removed with it, so the installed tree lasts for the whole
    // run.
    QTemporaryDir m_root;
};

void InstallTreeTest::initTestCase()
{
    QVERIFY(m_root.isValid());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // CMake puts DESTDIR in front of the prefix, so what would go to /usr lands in usr below the
    // temporary root and the machine itself stays untouched. The rest of the environment is passed
    // on unchanged.
    environment.insert(QStringLiteral("DESTDIR"), m_root.path());
    const Run install = run(QStringLiteral(QUILLFEN_CMAKE),
                            { QStringLiteral("--install"), QStringLiteral(QUILLFEN_BUILD_DIR),
                              QStringLiteral("--prefix"), QStringLiteral("/usr") },
                            environment);
    // A failure here ends the run before any case, since none has a tree to look at.
    QVERIFY2(install.exitCode == 0, qPrintable(install.output));
}

void InstallTreeTest::install_putsEachFileInPlace_data()
{
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("source"); // the file it must equal

    // The order of this list matters: 0 is the executable, 1 the desktop entry and 2 the metainfo.
    // Other cases pick files by the same indexes.
    const QStringList files = installedFiles();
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

void InstallTreeTest::install_putsEachFileInPlace()
{
    QFETCH(QString, path);
    QFETCH(QString, source);

    const QFileInfo info(installed(path));
    QVERIFY2(info.isFile(), qPrintable(info.filePath()));
    // An install that keeps the builder's private permissions would leave files other users can't
    // read, or below a program they can't start.
    QVERIFY(info.permissions().testFlag(QFile::ReadOther));
    if (path.startsWith(QLatin1String("usr/bin/")))
        QVERIFY(info.permissions().testFlag(QFile::ExeOther));
    QVERIFY(readFile(info.filePath()) == readFile(source));
    // Debian's compression: the most, with neither a name nor a time stamp (gzip -9n).
    if (path.endsWith(QLatin1String(".gz"))) {
        const QByteArray header = readFile(info.filePath()).left(10);
        // The fixed part of a gzip header is 10 bytes. The size is checked first because the lines
        // below index into it.
        QCOMPARE(header.size(), 10);
        QCOMPARE(quint8(header[3]) & 0x08, 0); // FNAME
        QCOMPARE(header.mid(4, 4), QByteArray(4, '\0')); // MTIME
        QCOMPARE(quint8(header[8]), quint8(2)); // XFL: maximum compression
    }
}

void InstallTreeTest::desktopEntry_namesTheAlbumAndItsCategories_data()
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

void InstallTreeTest::desktopEntry_namesTheAlbumAndItsCategories()
{
    QFETCH(QString, key);
    QFETCH(QString, value);

    const QStringList lines
        = QString::fromUtf8(readFile(installed(installedFiles()[1]))).split(u'\n');
    QVERIFY(lines.contains(QStringLiteral("[Desktop Entry]")));
    // The filter collects every line that starts with the key and an equals sign, so a missing
    // key, a wrong value and a repeated key all fail against the one-entry list. For "Name",
    // neither "GenericName=" nor "Name[de]=" counts. Groups are not told apart.
    QCOMPARE(lines.filter(QRegularExpression(QStringLiteral("^%1=").arg(key))),
             QStringList { key + u'=' + value });
}

void InstallTreeTest::validators_acceptTheDesktopFiles_data()
{
    QTest::addColumn<QString>("tool");
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QString>("file");

    const QStringList files = installedFiles();
    QTest::addRow("desktop-file-validate") << "desktop-file-validate" << QStringList() << files[1];
    // With --no-net the tool doesn't try the addresses in the metainfo, so the verdict doesn't
    // depend on a connection.
    QTest::addRow("appstreamcli validate")
        << "appstreamcli" << QStringList { QStringLiteral("validate"), QStringLiteral("--no-net") }
        << files[2];
}

void InstallTreeTest::validators_acceptTheDesktopFiles()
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
    // appstreamcli passes a file with warnings too: none is allowed here.
    QVERIFY2(!check.output.contains(QRegularExpression(QStringLiteral("^[EW]: "),
                                                       QRegularExpression::MultilineOption)),
             qPrintable(check.output));
}

void InstallTreeTest::iconSet_hasEverySizeAsRgbaAndTheDrawingAsSvg_data()
{
    QTest::addColumn<int>("size");
    for (int size : IconSizes)
        QTest::addRow("%d px", size) << size;
}

void InstallTreeTest::iconSet_hasEverySizeAsRgbaAndTheDrawingAsSvg()
{
    QFETCH(int, size);

    // The PNG header: width and height as the theme's directory says, 8-bit RGBA.
    const QByteArray png = readFile(installed(iconPath(size)));
    // The 8-byte signature is followed by the first chunk: its length at 8, its type at 12, then
    // the width at 16, the height at 20, the bit depth at 24 and the colour type at 25.
    QVERIFY(png.startsWith("\x89PNG\r\n\x1a\n"));
    QCOMPARE(png.mid(12, 4), QByteArray("IHDR"));
    // PNG stores numbers with the high byte first: 0, 0, 1, 0 reads as 256. Each byte goes through
    // quint8 because a plain char may be signed, and a value above 127 would then spread its sign
    // over the higher bits.
    const auto be32 = [&png](int at) {
        return (quint32(quint8(png[at])) << 24) | (quint32(quint8(png[at + 1])) << 16)
            | (quint32(quint8(png[at + 2])) << 8) | quint32(quint8(png[at + 3]));
    };
    QCOMPARE(be32(16), quint32(size));
    QCOMPARE(be32(20), quint32(size));
    QCOMPARE(quint8(png[24]), quint8(8)); // bit depth
    QCOMPARE(quint8(png[25]), quint8(6)); // colour type: RGB with alpha

    QString error;
    const QList<XmlElement> svg = xmlElements(readFile(installed(ScalableIcon)), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(!svg.isEmpty());
    // The list is in document order, so its first entry is the root element.
    QCOMPARE(svg.first().path, QStringLiteral("svg"));
    QCOMPARE(svg.first().attribute("viewBox"), QStringLiteral("0 0 32 32"));
}

void InstallTreeTest::iconSet_isWhatTheGeneratorDraws()
{
    const QString python = QStandardPaths::findExecutable(QStringLiteral("python3"));
    if (python.isEmpty())
        QSKIP("python3 is not installed.");
    // The committed set, drawn again from the one drawing, byte for byte.
    const Run verify
        = run(python,
              { QStringLiteral(QUILLFEN_SOURCE_DIR "/tools/album.py"),
                QStringLiteral("verify-icons"), QStringLiteral(QUILLFEN_SOURCE_DIR "/resources") });
    QVERIFY2(verify.exitCode == 0, qPrintable(verify.output));
}

void InstallTreeTest::metainfo_hasScreenshotReleaseRatingDeveloperAndBranding()
{
    QString error;
    const QList<XmlElement> elements
        = xmlElements(readFile(installed(installedFiles()[2])), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // Matches the whole path, so "component/developer/name" never picks up a name directly under
    // component. Below, each count is compared before an element is indexed, and a failed
    // comparison leaves the case at once.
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
    QCOMPARE(screenshots.size(), 1);
    QCOMPARE(screenshots[0].attribute("type"), QStringLiteral("default"));
    const QList<XmlElement> images = all(QStringLiteral("component/screenshots/screenshot/image"));
    QCOMPARE(images.size(), 1);
    // The slash after the address matters: without it, a longer host name that merely begins the
    // same way would pass.
    QVERIFY2(images[0].text.startsWith(QStringLiteral(QUILLFEN_SITE_ADDRESS "/")),
             qPrintable(images[0].text));
    QVERIFY(images[0].text.endsWith(QLatin1String(".png")));
    QCOMPARE(images[0].attribute("width"), QStringLiteral("696"));
    QCOMPARE(images[0].attribute("height"), QStringLiteral("492"));
    QCOMPARE(all(QStringLiteral("component/screenshots/screenshot/caption")).size(), 1);

    const QList<XmlElement> releases = all(QStringLiteral("component/releases/release"));
    QCOMPARE(releases.size(), 1);
    // The changelog case expects the same number, so a new release changes both places.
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
        // Only six lower-case hex digits pass: "#1a2b3c" does, "#1A2B3C" and "#abc" don't.
        QVERIFY2(QRegularExpression(QStringLiteral("^#[0-9a-f]{6}$")).match(colour.text).hasMatch(),
                 qPrintable(colour.text));
        schemes << colour.attribute("scheme_preference");
    }
    // Sorted so that the order in the metainfo doesn't matter. The exact list then also rules out
    // a repeated scheme, or a colour without one, which would add an empty string.
    schemes.sort();
    QCOMPARE(schemes, QStringList({ QStringLiteral("dark"), QStringLiteral("light") }));
}

void InstallTreeTest::metainfo_describesBothCovers()
{
    // The helper answers with the reason for a failure; an empty string means the text passed.
    const QString failure = describesBothCovers(readFile(installed(installedFiles()[2])));
    QVERIFY2(failure.isEmpty(), qPrintable(failure));
}

void InstallTreeTest::changelog_namesThePackageVersion()
{
    // The latest entry is this release, as the package and the metainfo number it.
    const QByteArray changelog = gunzipped(installed(ChangelogFile));
    // Tells a file that couldn't be unpacked from one that names the wrong version.
    QVERIFY(!changelog.isEmpty());
    QCOMPARE(changelogVersion(changelog), QStringLiteral("1.0.0.0"));
    // A search of the raw bytes, so version has to be the first attribute, one space after the
    // element's name.
    QVERIFY(readFile(installed(installedFiles()[2])).contains(R"(<release version="1.0.0.0")"));
}

void InstallTreeTest::manualPage_hasEverySection_data()
{
    QTest::addColumn<QString>("heading");

    for (const char *heading :
         { "NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "THE SCRATCH FILE", "KEYS",
           "DESKTOP INTERFACE", "EXIT STATUS", "ENVIRONMENT", "FILES" })
        QTest::addRow("%s", heading) << QString::fromLatin1(heading);
}

void InstallTreeTest::manualPage_hasEverySection()
{
    QFETCH(QString, heading);

    const QStringList lines = QString::fromUtf8(gunzipped(installed(ManualPage))).split(u'\n');
    // A heading may be written bare or in quotes, as in .SH NAME or .SH "EXIT STATUS". The whole
    // line has to match. If unpacking failed there is only one empty line, and every row fails.
    QVERIFY(lines.contains(QStringLiteral(".SH ") + heading)
            || lines.contains(QStringLiteral(".SH \"%1\"").arg(heading)));
}

// Needs no display: the cases run on a core application without a GUI.
QTEST_GUILESS_MAIN(InstallTreeTest)
#include "tst_installtree.moc"
