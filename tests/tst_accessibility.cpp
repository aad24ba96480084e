// The real executable on a desktop of its own as a screen reader and voice
// control meet it: through the accessibility bus (AT-SPI), read and driven by
// support/atspi-probe.
#include "support/AtspiPlayer.h"
#include "support/TestFiles.h"

#include <QRegularExpression>

namespace {

const QString Site = QStringLiteral(QUILLFEN_SITE_ADDRESS);
// Each look at the bus starts a probe, which a loaded machine makes slow.
constexpr int Patience = 15000;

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
    void trackButton_action_playsTheTrack_asAClick_data();
    void trackButton_action_playsTheTrack_asAClick();
    void trackButtons_areOneGroupOfEleven();
    void positionSlider_tellsTheTime();

private:
    AtspiPlayer m_player;
};

void AccessibilityTest::initTestCase()
{
    if (const QString reason = m_player.startDesktop(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    QVERIFY2(m_player.ready(), qPrintable(m_player.error()));
}

void AccessibilityTest::init()
{
    QVERIFY2(m_player.start(), qPrintable(m_player.error()));
}

void AccessibilityTest::cleanup()
{
    m_player.stop();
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

    QVERIFY(m_player.waitForWindows(false));
    const AtspiNode found = m_player.node(role, name);
    QVERIFY2(!found.isNull(), qPrintable(role + " \"" + name + "\" is not on the bus"));
    QCOMPARE(found.description(), description);
}

void AccessibilityTest::window_isAFrame_withoutTheHiddenControls_andQuiet()
{
    QVERIFY(m_player.waitForWindows(false));
    const QJsonArray windows = m_player.tree().children();
    QVERIFY(!windows.isEmpty());
    const AtspiNode main { windows.first().toObject(), {} };
    QCOMPARE(main.role(), QStringLiteral("frame"));
    // None of the hidden buttons, read-outs or picture boxes: the one text box is
    // the elapsed time, the one picture the cover.
    for (const char *hidden :
         { "Play Album", "Play Single Track", "Repeat Single Track", "Repeat Album" })
        QVERIFY2(main.find(QStringLiteral("push button"), QLatin1String(hidden)).isNull(), hidden);
    QCOMPARE(main.count(QStringLiteral("text")), 1);
    QCOMPARE(main.count(QStringLiteral("filler")), 1); // the player controls
    QCOMPARE(main.count(QStringLiteral("label")), 3); // mode, notice, version

    // While a track plays, only the elapsed time tells of a change: once a second.
    const QJsonObject events = m_player.textChanges(5);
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

    QVERIFY(m_player.waitForWindows(false));
    QVERIFY(m_player.act(
        m_player.node(QStringLiteral("radio button"), QStringLiteral("Copper Weather")),
        QStringLiteral("Press")));
    QTRY_VERIFY_WITH_TIMEOUT(readFile(m_player.scratch()) == executableTrackBytes(3), 10000);

    const AtspiNode mode = m_player.node(QStringLiteral("radio button"), label);
    QCOMPARE(mode.actionKeys(QStringLiteral("Press")), keys);
    QVERIFY(m_player.act(mode, QStringLiteral("Press")));
    // The mode display says it, and the label it came from is the one checked.
    QTRY_VERIFY_WITH_TIMEOUT(!m_player.node(QStringLiteral("label"), modeText).isNull(), Patience);
    const AtspiNode all = m_player.tree();
    for (const char *other : { "1", "1+", "A", "A+" }) {
        const AtspiNode shown = all.find(QStringLiteral("radio button"), QLatin1String(other));
        QCOMPARE(shown.has("checked"), label == QLatin1String(other));
    }
    QTRY_VERIFY_WITH_TIMEOUT(readFile(m_player.scratch()) == executableTrackBytes(track), 10000);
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

    QVERIFY(m_player.waitForWindows(false));
    QVERIFY(m_player.act(
        m_player.node(QStringLiteral("radio button"), QStringLiteral("Quiet Engine")), action));
    // Staged and playing, and shown as the chosen track.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(m_player.scratch()) == executableTrackBytes(4), 10000);
    QVERIFY(m_player.node(QStringLiteral("radio button"), QStringLiteral("Quiet Engine"))
                .has("checked"));
    QVERIFY(!m_player.node(QStringLiteral("radio button"), QStringLiteral("Paper Lanterns"))
                 .has("checked"));
    // It plays: the position runs on from near the start.
    const double from = m_player.node(QStringLiteral("slider"), QStringLiteral("Position")).value();
    QVERIFY2(from < 10, qPrintable(QString::number(from)));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_player.node(QStringLiteral("slider"), QStringLiteral("Position")).value() > from, 10000);
}

void AccessibilityTest::trackButtons_areOneGroupOfEleven()
{
    QVERIFY(m_player.waitForWindows(false));
    const AtspiNode group = m_player.node(QStringLiteral("panel"), QStringLiteral("Tracklist"));
    QVERIFY(!group.isNull());
    const QJsonArray members = group.children();
    QCOMPARE(members.size(), 11);
    for (qsizetype i = 0; i < members.size(); ++i) {
        const AtspiNode member { members[i].toObject(), {} };
        QCOMPARE(member.role(), QStringLiteral("radio button"));
        QCOMPARE(member.description(), QStringLiteral("Track %1 of 11").arg(i + 1));
    }
    QCOMPARE(members[2][QLatin1String("name")].toString(), QStringLiteral("Copper Weather"));
    // No track button outside the group.
    QCOMPARE(m_player.tree().count(QStringLiteral("radio button")), 11 + 4);
}

void AccessibilityTest::positionSlider_tellsTheTime()
{
    QVERIFY(m_player.waitForWindows(false));
    static const QRegularExpression time(QStringLiteral("^(\\d+):(\\d\\d) of 3:06$"));
    AtspiNode slider;
    QRegularExpressionMatch told;
    // Track 1 runs 3:06; the slider tells where it stands as the elapsed time does,
    // and its value in seconds.
    QTRY_VERIFY_WITH_TIMEOUT((told = time.match((slider = m_player.node(QStringLiteral("slider"),
                                                                        QStringLiteral("Position")))
                                                    .description()))
                                     .hasMatch()
                                 && told.captured(2).toInt() >= 2,
                             15000);
    const int seconds = told.captured(1).toInt() * 60 + told.captured(2).toInt();
    QVERIFY2(qAbs(slider.value() - seconds) <= 1.0, qPrintable(told.captured()));
    const QString shown
        = m_player.node(QStringLiteral("text"), QStringLiteral("Elapsed time")).text();
    const int elapsed = shown.section(u':', 0, 0).toInt() * 60 + shown.section(u':', 1).toInt();
    QVERIFY2(qAbs(elapsed - seconds) <= 2, qPrintable(told.captured() + " against " + shown));

    // Its Increase action seeks as the keys do, five seconds on.
    QVERIFY(m_player.act(slider, QStringLiteral("Increase")));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_player.node(QStringLiteral("slider"), QStringLiteral("Position")).value() >= seconds + 4,
        Patience);
}

QTEST_GUILESS_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
