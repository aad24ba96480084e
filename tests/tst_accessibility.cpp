// The real executable on a desktop of its own as a screen reader and voice
// control meet it: through the accessibility bus (AT-SPI), read and driven by
// support/atspi-probe; and what the position slider reports when a listener
// clicks a track and drags the slider with the pointer.
#include "support/AtspiPlayer.h"
#include "support/TestFiles.h"

#include <QElapsedTimer>
#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

#include <algorithm>

namespace {

const QString Site = QStringLiteral(QUILLFEN_SITE_ADDRESS);
// Each look at the bus starts a probe, which a loaded machine makes slow.
constexpr int Patience = 15000;

// The playing time of an MPEG-1 Layer III file, counted frame by frame; -1 when
// it is not one.
double mp3Length(const QByteArray &bytes)
{
    static constexpr int Bitrates[]
        = { 0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320 };
    static constexpr int Rates[] = { 44100, 48000, 32000 };
    qsizetype at = 0;
    if (bytes.startsWith("ID3")) {
        const auto byte = [&bytes](int i) { return int(quint8(bytes[i])); };
        at = 10 + (byte(6) << 21 | byte(7) << 14 | byte(8) << 7 | byte(9));
    }
    qint64 frames = 0;
    int rate = 0;
    while (at + 4 <= bytes.size()) {
        const auto b = [&](int i) { return int(quint8(bytes[at + i])); };
        if (b(0) != 0xff || (b(1) & 0xfe) != 0xfa) // sync, MPEG-1, Layer III
            break;
        const int bitrate = (b(2) >> 4) < 15 ? Bitrates[b(2) >> 4] : 0;
        const int rateIndex = (b(2) >> 2) & 3;
        if (bitrate == 0 || rateIndex == 3)
            return -1;
        rate = Rates[rateIndex];
        at += 144 * bitrate * 1000 / rate + ((b(2) >> 1) & 1);
        ++frames;
    }
    return frames > 0 ? double(frames) * 1152 / rate : -1;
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
    void trackButton_action_playsTheTrack_asAClick_data();
    void trackButton_action_playsTheTrack_asAClick();
    void trackButtons_areOneGroupOfEleven();
    void positionSlider_tellsTheTime();
    void trackClick_sliderHasTheLength_fromTheFirstPosition_andADragSeeks();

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

void AccessibilityTest::trackClick_sliderHasTheLength_fromTheFirstPosition_andADragSeeks()
{
    QVERIFY(m_player.waitForWindows(true));
    const double length = mp3Length(executableTrackBytes(3));
    QVERIFY(length > 60);
    // Track 1 some seconds in, so that its reports are told apart from the new track's.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_player.node(QStringLiteral("slider"), QStringLiteral("Position")).value() >= 3, Patience);
    const AtspiNode copperWeather
        = m_player.node(QStringLiteral("radio button"), QStringLiteral("Copper Weather"));
    const QRect button = copperWeather.extents();
    QVERIFY(button.isValid());

    QVERIFY(m_player.listenToValues(6));
    m_player.desktop().run(QStringLiteral("xdotool"),
                           { "mousemove", QString::number(button.left() + 8),
                             QString::number(button.center().y()), "click", "1" });
    QTRY_COMPARE_WITH_TIMEOUT(readFile(m_player.scratch()), executableTrackBytes(3), Patience);
    const QJsonArray reports = m_player.reportedValues();

    // The first report of the new track (its first quarter second in; up to a
    // second on a loaded machine, where the parser alone would need one and a
    // half) already has the track's length as the slider's range, as has every
    // one after it.
    qsizetype first = -1;
    for (qsizetype i = 0; i < reports.size(); ++i) {
        const double value = reports[i][QLatin1String("value")].toDouble();
        if (reports[i][QLatin1String("name")].toString() == QLatin1String("Position") && value > 0
            && value < 2) {
            first = i;
            break;
        }
    }
    QVERIFY2(first >= 0, "no position of the new track reported");
    const QString told = QString::fromUtf8(QJsonDocument(reports).toJson(QJsonDocument::Compact));
    QVERIFY2(reports[first][QLatin1String("value")].toDouble() <= 1.0, qPrintable(told));
    for (qsizetype i = first; i < reports.size(); ++i) {
        if (reports[i][QLatin1String("name")].toString() != QLatin1String("Position"))
            continue;
        QCOMPARE(reports[i][QLatin1String("minimum")].toDouble(), 0.0);
        // The slider counts quarter seconds.
        const double maximum = reports[i][QLatin1String("maximum")].toDouble();
        QVERIFY2(
            qAbs(maximum - length) <= 0.3,
            qPrintable(QStringLiteral("%1 s against %2 s: %3").arg(maximum).arg(length).arg(told)));
    }

    // Dragged with the pointer from the handle to four fifths along: the track
    // plays on from there.
    const QRect groove
        = m_player.node(QStringLiteral("slider"), QStringLiteral("Position")).extents();
    QVERIFY(groove.isValid());
    const int y = groove.center().y();
    const int to = groove.left() + groove.width() * 4 / 5;
    QStringList drag { "mousemove", QString::number(groove.left() + 3), QString::number(y),
                       "mousedown", "1" };
    for (int x = groove.left() + 13; x < to; x += 10)
        drag << "mousemove" << QString::number(x) << QString::number(y) << "sleep"
             << "0.02";
    drag << "mousemove" << QString::number(to) << QString::number(y) << "mouseup"
         << "1";
    m_player.desktop().run(QStringLiteral("xdotool"), drag);
    // The handle's centre follows the pointer along the groove less the handle's
    // own length, so four fifths of the way lands a little further into the track.
    const auto position = [this] {
        return m_player.node(QStringLiteral("slider"), QStringLiteral("Position")).value();
    };
    // Each reading through the bus takes its time, more so on a busy machine:
    // what played in between is measured, not assumed.
    QElapsedTimer sinceLanding;
    sinceLanding.start();
    const double landed = position();
    QVERIFY2(landed >= length * 0.75 && landed <= length * 0.92,
             qPrintable(QStringLiteral("%1 s of %2 s").arg(landed).arg(length)));
    // The engine took it: the position moves on from there at the pace of play,
    // as the elapsed time shows.
    QTRY_VERIFY_WITH_TIMEOUT(position() > landed + 1, Patience);
    const double now = position();
    const double played = sinceLanding.elapsed() / 1000.0;
    QVERIFY2(
        now <= landed + played + 1,
        qPrintable(QStringLiteral("%1 s, then %2 s, %3 s later").arg(landed).arg(now).arg(played)));
    QElapsedTimer sinceNow;
    sinceNow.start();
    const QString shown
        = m_player.node(QStringLiteral("text"), QStringLiteral("Elapsed time")).text();
    const double reading = sinceNow.elapsed() / 1000.0;
    const int elapsed = shown.section(u':', 0, 0).toInt() * 60 + shown.section(u':', 1).toInt();
    QVERIFY2(elapsed >= now - 1.5 && elapsed <= now + reading + 1.5,
             qPrintable(
                 QStringLiteral("%1 against %2 s, read in %3 s").arg(shown).arg(now).arg(reading)));
    QCOMPARE(readFile(m_player.scratch()), executableTrackBytes(3));
}

QTEST_GUILESS_MAIN(AccessibilityTest)
#include "tst_accessibility.moc"
