// The real executable on a desktop of its own, as a screen reader and voice
// control meet it: through the accessibility bus (AT-SPI), read and driven by
// support/atspi-probe, and from the keyboard alone.
#include "support/DesktopSession.h"
#include "support/TestFiles.h"

#include <QDBusConnection>
#include <QDBusInterface>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

namespace {

const QString Site = QStringLiteral(QUILLFEN_SITE_ADDRESS);
const QString Probe = QStringLiteral(QUILLFEN_TEST_SUPPORT "/atspi-probe");

// One object of the tree, with its path of child indexes from the application.
struct Node
{
    QJsonObject object;
    QString path;

    bool isNull() const { return object.isEmpty(); }
    QString name() const { return object[QLatin1String("name")].toString(); }
    QString role() const { return object[QLatin1String("role")].toString(); }
    QString description() const { return object[QLatin1String("description")].toString(); }
    bool has(const char *state) const
    {
        return object[QLatin1String("states")].toArray().contains(QLatin1String(state));
    }
    QJsonArray children() const { return object[QLatin1String("children")].toArray(); }
    // The keys of an action; null when there is no such action.
    QString actionKeys(const QString &action) const
    {
        for (const QJsonValue &entry : object[QLatin1String("actions")].toArray()) {
            if (entry[QLatin1String("name")].toString() == action)
                return entry[QLatin1String("keys")].toString(QLatin1String(""));
        }
        return QString();
    }
};

Node find(const QJsonObject &object, const QString &path, const QString &role, const QString &name)
{
    if (object[QLatin1String("role")].toString() == role
        && object[QLatin1String("name")].toString() == name)
        return { object, path };
    const QJsonArray children = object[QLatin1String("children")].toArray();
    for (qsizetype i = 0; i < children.size(); ++i) {
        const QString childPath
            = path.isEmpty() ? QString::number(i) : path + u'/' + QString::number(i);
        if (Node found = find(children[i].toObject(), childPath, role, name); !found.isNull())
            return found;
    }
    return {};
}

int countNodes(const QJsonObject &object, const QString &role)
{
    int count = object[QLatin1String("role")].toString() == role ? 1 : 0;
    for (const QJsonValue &child : object[QLatin1String("children")].toArray())
        count += countNodes(child.toObject(), role);
    return count;
}

} // namespace

class AccessibilityTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void controls_areNamedByWhatTheyShow_withTheirPurposeAsDescription_data();
    void controls_areNamedByWhatTheyShow_withTheirPurposeAsDescription();
    void window_isAFrame_withoutTheHiddenControls_andQuiet();
    void modeLabel_press_choosesTheMode_andTellsWhichIsOn_data();
    void modeLabel_press_choosesTheMode_andTellsWhichIsOn();
    void modeKeys_chooseTheMode_data();
    void modeKeys_chooseTheMode();
    void trackButton_action_playsTheTrack_asAClick_data();
    void trackButton_action_playsTheTrack_asAClick();
    void trackButtons_areOneGroupOfEleven();
    void positionSlider_tellsTheTime();
    void cover_takesTheFocus_showsIt_andTurnsFromKeysAndPress();
    void addressLink_opensTheHomePage_byPressAndByKeys_data();
    void addressLink_opensTheHomePage_byPressAndByKeys();
    void keyboard_closesThePlea_andReachesTheTracksAndPlayer();

private:
    QJsonObject probe(const QStringList &arguments);
    QJsonObject tree() { return probe({ QStringLiteral("tree") }); }
    Node node(const QString &role, const QString &name) { return find(tree(), {}, role, name); }
    bool act(const Node &node, const QString &action);
    // The main window and its plea once both are on the bus; the plea closed
    // when `closePlea`.
    bool waitForPlayer(bool closePlea);
    QString scratch() const { return m_player->filePath(QStringLiteral("xxxx.mp3")); }
    QString recordPath() const { return m_dir->filePath(QStringLiteral("opened.txt")); }
    // Gives the main window the keys.
    void activateMain();

    DesktopSession m_desktop;
    QString m_python;
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<DesktopPlayer> m_player;
};

void AccessibilityTest::initTestCase()
{
    if (const QString missing = DesktopSession::missingTools(true); !missing.isEmpty())
        QSKIP(qPrintable(missing));
    // The bindings live with the system's own Python, which a Python of a
    // developer's own, first on PATH, may not see.
    for (const QString &candidate :
         { QStringLiteral("/usr/bin/python3"), QStandardPaths::findExecutable("python3") }) {
        if (!candidate.isEmpty()
            && QProcess::execute(candidate,
                                 { QStringLiteral("-c"), QStringLiteral("import pyatspi") })
                == 0) {
            m_python = candidate;
            break;
        }
    }
    if (m_python.isEmpty())
        QSKIP("Needs python3 with pyatspi (package python3-pyatspi; tools/dev installs it)");
    if (!QDBusConnection::sessionBus().isConnected())
        QSKIP("Needs a session bus of its own (dbus-run-session, package dbus)");
    // Starts the accessibility bus (at-spi2-core) on this session's bus.
    QDBusInterface bus(QStringLiteral("org.a11y.Bus"), QStringLiteral("/org/a11y/bus"),
                       QStringLiteral("org.a11y.Bus"));
    const QDBusReply<QString> address = bus.call(QStringLiteral("GetAddress"));
    if (!address.isValid() || address.value().isEmpty())
        QSKIP(qPrintable(QStringLiteral("The accessibility bus cannot start (package "
                                        "at-spi2-core; tools/dev installs it): ")
                         + address.error().message()));
    QVERIFY2(m_desktop.start({ 1280, 800 }, true), qPrintable(m_desktop.error()));
}

void AccessibilityTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
    QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("bin")));
    // The desktop's opener, standing in: it writes down what it was asked to open.
    QFile opener(m_dir->filePath(QStringLiteral("bin/xdg-open")));
    QVERIFY(opener.open(QIODevice::WriteOnly));
    opener.write("#!/bin/sh\nprintf '%s\\n' \"$*\" >> \"$QUILLFEN_TEST_OPENED\"\n");
    opener.close();
    QVERIFY(opener.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));

    QProcessEnvironment environment;
    environment.insert(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // This test's own session bus, where the accessibility bus is found.
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"),
                       qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"));
    environment.insert(QStringLiteral("PATH"),
                       m_dir->filePath(QStringLiteral("bin")) + u':'
                           + qEnvironmentVariable("PATH"));
    environment.insert(QStringLiteral("QUILLFEN_TEST_OPENED"), recordPath());
    m_player = std::make_unique<DesktopPlayer>(m_desktop, environment);
    QVERIFY2(m_player->isRunning(), qPrintable(m_player->state()));
}

void AccessibilityTest::cleanup()
{
    m_player.reset();
    m_dir.reset();
}

QJsonObject AccessibilityTest::probe(const QStringList &arguments)
{
    QProcess process;
    process.start(m_python, QStringList { Probe } + arguments);
    if (!process.waitForFinished(60000)) {
        killProcess(process);
        qWarning("atspi-probe %s did not finish", qPrintable(arguments.join(u' ')));
        return {};
    }
    const QByteArray error = process.readAllStandardError();
    if (process.exitCode() != 0)
        qWarning("atspi-probe %s: %s", qPrintable(arguments.join(u' ')), error.constData());
    return QJsonDocument::fromJson(process.readAllStandardOutput()).object();
}

bool AccessibilityTest::act(const Node &node, const QString &action)
{
    return !node.isNull()
        && probe({ QStringLiteral("act"), node.path, action })[QLatin1String("done")].toBool();
}

bool AccessibilityTest::waitForPlayer(bool closePlea)
{
    const bool up = QTest::qWaitFor(
        [this] {
            const QJsonObject all = tree();
            return !find(all, {}, QStringLiteral("frame"),
                         QStringLiteral("The Quillfen - Amberlight - ") + Site)
                        .isNull()
                && !find(all, {}, QStringLiteral("push button"),
                         QStringLiteral("Preview Amberlight"))
                        .isNull();
        },
        30000);
    if (!up || !closePlea)
        return up;
    if (!act(node(QStringLiteral("push button"), QStringLiteral("Preview Amberlight")),
             QStringLiteral("Press")))
        return false;
    return QTest::qWaitFor(
        [this] {
            return node(QStringLiteral("dialog"), QStringLiteral("Please consider buying..."))
                .isNull();
        },
        10000);
}

void AccessibilityTest::activateMain()
{
    const quint32 window = m_desktop.windows(QStringLiteral("^The Quillfen - Amberlight")).value(0);
    m_desktop.run(QStringLiteral("xdotool"),
                  { "windowactivate", "--sync", QString::number(window) });
    QTRY_COMPARE(m_desktop.activeWindow(), window);
}

void AccessibilityTest::controls_areNamedByWhatTheyShow_withTheirPurposeAsDescription_data()
{
    QTest::addColumn<QString>("role");
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("description");

    const auto row = [](const char *role, const QString &name, const char *description) {
        QTest::addRow("%s", qPrintable(name))
            << QString::fromLatin1(role) << name << QString::fromUtf8(description);
    };
    row("push button", "CLICK TO BUY NOW", "Buy the album: opens the order page");
    row("push button", "Lyrics", "Opens the lyrics page");
    row("push button", "Preview Amberlight", "Closes this window");
    row("radio button", "1", "Play Single Track (Ctrl+1)");
    row("radio button", "1+", "Repeat Single Track (Ctrl+2)");
    row("radio button", "A", "Play Album (Ctrl+3)");
    row("radio button", "A+", "Repeat Album (Ctrl+4)");
    row("label", "Mode: Single Album Play", "Play mode");
    row("link", Site, "Opens the band's home page (Ctrl+H)");
    row("label", "v0.9", "Version");
    row("label", "Amberlight by The Quillfen: thank you for listening, and for buying the album.",
        "Notice");
    row("push button", "Album cover, front", "Turns the album over");
    row("text", "Elapsed time", "Elapsed time of the current track");
    row("panel", "Tracklist", "Choosing a track plays it");
}

void AccessibilityTest::controls_areNamedByWhatTheyShow_withTheirPurposeAsDescription()
{
    QFETCH(QString, role);
    QFETCH(QString, name);
    QFETCH(QString, description);

    QVERIFY(waitForPlayer(false));
    const Node found = node(role, name);
    QVERIFY2(!found.isNull(), qPrintable(role + " \"" + name + "\" is not on the bus"));
    QCOMPARE(found.description(), description);
}

void AccessibilityTest::window_isAFrame_withoutTheHiddenControls_andQuiet()
{
    QVERIFY(waitForPlayer(false));
    const QJsonObject all = tree();
    const QJsonArray windows = all[QLatin1String("children")].toArray();
    QVERIFY(!windows.isEmpty());
    const QJsonObject main = windows.first().toObject();
    QCOMPARE(main[QLatin1String("role")].toString(), QStringLiteral("frame"));
    // None of the hidden buttons, read-outs or picture boxes: the one text box is
    // the elapsed time, the one picture the cover.
    for (const char *hidden :
         { "Play Album", "Play Single Track", "Repeat Single Track", "Repeat Album" })
        QVERIFY2(find(main, {}, QStringLiteral("push button"), QLatin1String(hidden)).isNull(),
                 hidden);
    QCOMPARE(countNodes(main, QStringLiteral("text")), 1);
    QCOMPARE(countNodes(main, QStringLiteral("filler")), 1); // the player controls
    QCOMPARE(countNodes(main, QStringLiteral("label")), 3); // mode, notice, version

    // While a track plays, only the elapsed time tells of a change: once a second.
    const QJsonObject events = probe({ QStringLiteral("events"), QStringLiteral("5") });
    for (auto source = events.begin(); source != events.end(); ++source)
        QVERIFY2(source.key() == QLatin1String("text|Elapsed time"),
                 qPrintable(QStringLiteral("%1 sent %2 text changes")
                                .arg(source.key())
                                .arg(source.value().toInt())));
    QVERIFY(events[QLatin1String("text|Elapsed time")].toInt() <= 2 * 7);
}

void AccessibilityTest::modeLabel_press_choosesTheMode_andTellsWhichIsOn_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("modeText");
    QTest::addColumn<int>("track");

    QTest::addRow("1") << "1"
                       << "Ctrl+1"
                       << "Mode: Play Track" << 3;
    QTest::addRow("1+") << "1+"
                        << "Ctrl+2"
                        << "Mode: Repeat Track" << 3;
    QTest::addRow("A") << "A"
                       << "Ctrl+3"
                       << "Mode: Single Album Play" << 1;
    QTest::addRow("A+") << "A+"
                        << "Ctrl+4"
                        << "Mode: Repeat Album Play" << 3;
}

void AccessibilityTest::modeLabel_press_choosesTheMode_andTellsWhichIsOn()
{
    QFETCH(QString, label);
    QFETCH(QString, keys);
    QFETCH(QString, modeText);
    QFETCH(int, track);

    QVERIFY(waitForPlayer(false));
    QVERIFY(act(node(QStringLiteral("radio button"), QStringLiteral("Copper Weather")),
                QStringLiteral("Press")));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(scratch()) == trackBytes(3), 10000);

    const Node mode = node(QStringLiteral("radio button"), label);
    QCOMPARE(mode.actionKeys(QStringLiteral("Press")), keys);
    QVERIFY(act(mode, QStringLiteral("Press")));
    // The mode display says it, and the label it came from is the one checked.
    QTRY_VERIFY(!node(QStringLiteral("label"), modeText).isNull());
    const QJsonObject all = tree();
    for (const char *other : { "1", "1+", "A", "A+" }) {
        const Node shown = find(all, {}, QStringLiteral("radio button"), QLatin1String(other));
        QCOMPARE(shown.has("checked"), label == QLatin1String(other));
    }
    QTRY_VERIFY_WITH_TIMEOUT(readFile(scratch()) == trackBytes(track), 10000);
}

void AccessibilityTest::modeKeys_chooseTheMode_data()
{
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("modeText");

    QTest::addRow("Ctrl+1") << "ctrl+1"
                            << "1"
                            << "Mode: Play Track";
    QTest::addRow("Ctrl+2") << "ctrl+2"
                            << "1+"
                            << "Mode: Repeat Track";
    QTest::addRow("Ctrl+4") << "ctrl+4"
                            << "A+"
                            << "Mode: Repeat Album Play";
}

void AccessibilityTest::modeKeys_chooseTheMode()
{
    QFETCH(QString, keys);
    QFETCH(QString, label);
    QFETCH(QString, modeText);

    QVERIFY(waitForPlayer(true));
    activateMain();
    m_desktop.key(keys);
    QTRY_VERIFY(!node(QStringLiteral("label"), modeText).isNull());
    QVERIFY(node(QStringLiteral("radio button"), label).has("checked"));
    QVERIFY(!node(QStringLiteral("radio button"), QStringLiteral("A")).has("checked"));
}

void AccessibilityTest::trackButton_action_playsTheTrack_asAClick_data()
{
    QTest::addColumn<QString>("action");
    QTest::addRow("Press") << "Press";
    QTest::addRow("Toggle") << "Toggle";
}

void AccessibilityTest::trackButton_action_playsTheTrack_asAClick()
{
    QFETCH(QString, action);

    QVERIFY(waitForPlayer(false));
    QVERIFY(act(node(QStringLiteral("radio button"), QStringLiteral("Quiet Engine")), action));
    // Staged and playing, and shown as the chosen track.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(scratch()) == trackBytes(4), 10000);
    QVERIFY(node(QStringLiteral("radio button"), QStringLiteral("Quiet Engine")).has("checked"));
    QVERIFY(!node(QStringLiteral("radio button"), QStringLiteral("Paper Lanterns")).has("checked"));
    // The position runs from the start of that track.
    QTRY_VERIFY_WITH_TIMEOUT(
        node(QStringLiteral("slider"), QStringLiteral("Position")).description().startsWith("0:01"),
        10000);
}

void AccessibilityTest::trackButtons_areOneGroupOfEleven()
{
    QVERIFY(waitForPlayer(false));
    const Node group = node(QStringLiteral("panel"), QStringLiteral("Tracklist"));
    QVERIFY(!group.isNull());
    const QJsonArray members = group.children();
    QCOMPARE(members.size(), 11);
    for (qsizetype i = 0; i < members.size(); ++i) {
        const Node member { members[i].toObject(), {} };
        QCOMPARE(member.role(), QStringLiteral("radio button"));
        QCOMPARE(member.description(), QStringLiteral("Track %1 of 11").arg(i + 1));
    }
    QCOMPARE(members[2][QLatin1String("name")].toString(), QStringLiteral("Copper Weather"));
    // No track button outside the group.
    QCOMPARE(countNodes(tree(), QStringLiteral("radio button")), 11 + 4);
}

void AccessibilityTest::positionSlider_tellsTheTime()
{
    QVERIFY(waitForPlayer(false));
    static const QRegularExpression time(QStringLiteral("^(\\d+):(\\d\\d) of 3:06$"));
    Node slider;
    QRegularExpressionMatch told;
    // Track 1 runs 3:06; the slider tells where it stands as the elapsed time does,
    // and its value in seconds.
    QTRY_VERIFY_WITH_TIMEOUT(
        (told = time.match(
             (slider = node(QStringLiteral("slider"), QStringLiteral("Position"))).description()))
                .hasMatch()
            && told.captured(2).toInt() >= 2,
        15000);
    const int seconds = told.captured(1).toInt() * 60 + told.captured(2).toInt();
    QVERIFY2(qAbs(slider.object[QLatin1String("value")].toDouble() - seconds) <= 1.0,
             qPrintable(told.captured()));
    const QString shown = node(QStringLiteral("text"), QStringLiteral("Elapsed time"))
                              .object[QLatin1String("text")]
                              .toString();
    const int elapsed = shown.section(u':', 0, 0).toInt() * 60 + shown.section(u':', 1).toInt();
    QVERIFY2(qAbs(elapsed - seconds) <= 2, qPrintable(told.captured() + " against " + shown));

    // Its Increase action seeks as the keys do, five seconds on.
    QVERIFY(act(slider, QStringLiteral("Increase")));
    QTRY_VERIFY(node(QStringLiteral("slider"), QStringLiteral("Position"))
                    .object[QLatin1String("value")]
                    .toDouble()
                >= seconds + 4);
}

void AccessibilityTest::cover_takesTheFocus_showsIt_andTurnsFromKeysAndPress()
{
    QVERIFY(waitForPlayer(true));
    activateMain();
    const quint32 window = m_desktop.windows(QStringLiteral("^The Quillfen - Amberlight")).value(0);
    const QRect cover = QRect(m_desktop.clientArea(window).topLeft(), QSize(489, 480));

    // The design's tab stop after the track buttons.
    QVERIFY(act(node(QStringLiteral("radio button"), QStringLiteral("Paper Lanterns")),
                QStringLiteral("SetFocus")));
    QTRY_VERIFY(
        node(QStringLiteral("radio button"), QStringLiteral("Paper Lanterns")).has("focused"));
    const QImage unfocused = QImage::fromData(m_desktop.screenshot(cover));
    QVERIFY(
        node(QStringLiteral("push button"), QStringLiteral("Album cover, front")).has("focusable"));
    m_desktop.key(QStringLiteral("Tab"));
    QTRY_VERIFY(
        node(QStringLiteral("push button"), QStringLiteral("Album cover, front")).has("focused"));
    // A focus mark where there was none.
    QTRY_VERIFY(QImage::fromData(m_desktop.screenshot(cover)) != unfocused);

    m_desktop.key(QStringLiteral("space"));
    QTRY_VERIFY(!node(QStringLiteral("push button"), QStringLiteral("Album cover, back")).isNull());
    m_desktop.key(QStringLiteral("Return"));
    QTRY_VERIFY(
        !node(QStringLiteral("push button"), QStringLiteral("Album cover, front")).isNull());
    QVERIFY(act(node(QStringLiteral("push button"), QStringLiteral("Album cover, front")),
                QStringLiteral("Press")));
    QTRY_VERIFY(!node(QStringLiteral("push button"), QStringLiteral("Album cover, back")).isNull());

    // Tab goes on as the design sets it: to the elapsed time, and back.
    m_desktop.key(QStringLiteral("Tab"));
    QTRY_VERIFY(node(QStringLiteral("text"), QStringLiteral("Elapsed time")).has("focused"));
    m_desktop.key(QStringLiteral("shift+Tab"));
    QTRY_VERIFY(
        node(QStringLiteral("push button"), QStringLiteral("Album cover, back")).has("focused"));
    QVERIFY(!QFile::exists(recordPath()));
}

void AccessibilityTest::addressLink_opensTheHomePage_byPressAndByKeys_data()
{
    QTest::addColumn<bool>("byKeys");
    QTest::addRow("press action") << false;
    QTest::addRow("Ctrl+H") << true;
}

void AccessibilityTest::addressLink_opensTheHomePage_byPressAndByKeys()
{
    QFETCH(bool, byKeys);

    QVERIFY(waitForPlayer(byKeys));
    const Node link = node(QStringLiteral("link"), Site);
    QCOMPARE(link.actionKeys(QStringLiteral("Press")), QStringLiteral("Ctrl+H"));
    QVERIFY(!link.has("focusable"));
    if (byKeys) {
        activateMain();
        m_desktop.key(QStringLiteral("ctrl+h"));
    } else {
        QVERIFY(act(link, QStringLiteral("Press")));
    }
    const QString expected = Site + QStringLiteral("/\n");
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readFile(recordPath())), expected, 15000);
}

void AccessibilityTest::keyboard_closesThePlea_andReachesTheTracksAndPlayer()
{
    QVERIFY(waitForPlayer(false));
    // The plea has the keys at start; Space presses its one button.
    QTRY_VERIFY(
        node(QStringLiteral("push button"), QStringLiteral("Preview Amberlight")).has("focused"));
    m_desktop.key(QStringLiteral("space"));
    QTRY_VERIFY(
        node(QStringLiteral("dialog"), QStringLiteral("Please consider buying...")).isNull());
    activateMain();

    // Into the track buttons from the player's controls, and down to the next track.
    QVERIFY(act(node(QStringLiteral("push button"), QStringLiteral("Pause")),
                QStringLiteral("SetFocus")));
    QTRY_VERIFY(node(QStringLiteral("push button"), QStringLiteral("Pause")).has("focused"));
    m_desktop.key(QStringLiteral("space"));
    QTRY_VERIFY(!node(QStringLiteral("push button"), QStringLiteral("Play")).isNull());
    m_desktop.key(QStringLiteral("space"));
    QTRY_VERIFY(!node(QStringLiteral("push button"), QStringLiteral("Pause")).isNull());
    m_desktop.key(QStringLiteral("Tab"));
    QTRY_VERIFY(node(QStringLiteral("push button"), QStringLiteral("Stop")).has("focused"));
    for (int i = 0; i < 3; ++i)
        m_desktop.key(QStringLiteral("Tab"));
    QTRY_VERIFY(
        node(QStringLiteral("radio button"), QStringLiteral("Paper Lanterns")).has("focused"));
    m_desktop.key(QStringLiteral("Down"));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(scratch()) == trackBytes(2), 10000);
    QVERIFY(node(QStringLiteral("radio button"), QStringLiteral("Northbound Line")).has("checked"));
}

QTEST_GUILESS_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
