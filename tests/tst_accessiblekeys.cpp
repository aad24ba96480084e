// The real executable on a desktop of its own from the keyboard alone, as a
// listener without a mouse meets it, seen through the accessibility bus: which
// control has the keys, and what the keys did.
#include "support/AtspiPlayer.h"
#include "support/TestFiles.h"

#include <QImage>

namespace {

// Drives the player from outside: one desktop serves the whole run, while a player process is
// started before each case and stopped after it. A case sends keys or calls an accessible action,
// then looks a control up by role and accessible name and reads its states. The player reacts in
// its own time, so the first look after a step is polled, and the next step waits for it. Keys go
// to whatever window is active, which is why cases activate the main window before typing into it.
const QString Site = QStringLiteral(QUILLFEN_SITE_ADDRESS);
// Each look at the bus starts a probe, which a loaded machine makes slow.
constexpr int Patience = 15000;

} // namespace

class AccessibleKeysTest : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void modeKeys_chooseTheMode_data();
    void modeKeys_chooseTheMode();
    void cover_takesTheFocus_showsIt_andTurnsFromKeysAndPress();
    void addressLink_opensTheHomePage_byPressAndByKeys_data();
    void addressLink_opensTheHomePage_byPressAndByKeys();
    void keyboard_closesThePlea_andReachesTheTracksAndPlayer();

private:
    // Shared by the cases: it holds the desktop for the whole run and the player process for one
    // case.
    AtspiPlayer m_player;
};

void AccessibleKeysTest::initTestCase()
{
    // A reason from here means the desktop can't be had on this machine, and a skip in
    // initTestCase skips every case. Failing the next check counts as a failure instead.
    if (const QString reason = m_player.startDesktop(); !reason.isEmpty())
        QSKIP(qPrintable(reason));
    QVERIFY2(m_player.ready(), qPrintable(m_player.error()));
}

void AccessibleKeysTest::init()
{
    QVERIFY2(m_player.start(), qPrintable(m_player.error()));
}

void AccessibleKeysTest::cleanup()
{
    // Runs after a failed case too, so a mode or cover side left by one data row does not reach
    // the next.
    m_player.stop();
}

// The label is the radio button's accessible name, the mode text that of the display. No row
// expects "A", which the test uses as the button that must stay unchecked.
void AccessibleKeysTest::modeKeys_chooseTheMode_data()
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

void AccessibleKeysTest::modeKeys_chooseTheMode()
{
    QFETCH(QString, keys);
    QFETCH(QString, label);
    QFETCH(QString, modeText);

    QVERIFY(m_player.waitForWindows(true));
    QVERIFY(m_player.activateMain());
    m_player.key(keys);
    // Only this look is polled; the radio buttons are read once afterwards, so the mode text has
    // to come first. For Ctrl+4 that means "A+" checked and "A" not.
    QTRY_VERIFY_WITH_TIMEOUT(!m_player.node(QStringLiteral("label"), modeText).isNull(), Patience);
    QVERIFY(m_player.node(QStringLiteral("radio button"), label).has("checked"));
    QVERIFY(!m_player.node(QStringLiteral("radio button"), QStringLiteral("A")).has("checked"));
}

void AccessibleKeysTest::cover_takesTheFocus_showsIt_andTurnsFromKeysAndPress()
{
    QVERIFY(m_player.waitForWindows(true));
    QVERIFY(m_player.activateMain());
    // The area ends left of the track buttons, so the focus leaving one of them can't pass for a
    // mark on the cover.
    const QRect cover
        = QRect(m_player.desktop().clientArea(m_player.mainWindow()).topLeft(), QSize(489, 480));

    // The design's tab stop after the track buttons.
    QVERIFY(m_player.act(
        m_player.node(QStringLiteral("radio button"), QStringLiteral("Paper Lanterns")),
        QStringLiteral("SetFocus")));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_player.node(QStringLiteral("radio button"), QStringLiteral("Paper Lanterns"))
            .has("focused"),
        Patience);
    // Taken while a track button has the focus, as the picture to compare with; after the Tab it
    // would already show the mark.
    const QImage unfocused = QImage::fromData(m_player.desktop().screenshot(cover));
    QVERIFY(m_player.node(QStringLiteral("push button"), QStringLiteral("Album cover, front"))
                .has("focusable"));
    m_player.key(QStringLiteral("Tab"));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_player.node(QStringLiteral("push button"), QStringLiteral("Album cover, front"))
            .has("focused"),
        Patience);
    // A focus mark where there was none.
    QTRY_VERIFY_WITH_TIMEOUT(QImage::fromData(m_player.desktop().screenshot(cover)) != unfocused,
                             Patience);

    // The accessible name tells which side shows. Space, Return and the Press action turn it front
    // to back, to front, to back, so each wait needs a name that the step before did not leave.
    m_player.key(QStringLiteral("space"));
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_player.node(QStringLiteral("push button"), QStringLiteral("Album cover, back")).isNull(),
        Patience);
    m_player.key(QStringLiteral("Return"));
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_player.node(QStringLiteral("push button"), QStringLiteral("Album cover, front"))
             .isNull(),
        Patience);
    QVERIFY(m_player.act(
        m_player.node(QStringLiteral("push button"), QStringLiteral("Album cover, front")),
        QStringLiteral("Press")));
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_player.node(QStringLiteral("push button"), QStringLiteral("Album cover, back")).isNull(),
        Patience);

    // Tab goes on as the design sets it: to the elapsed time, and back.
    m_player.key(QStringLiteral("Tab"));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_player.node(QStringLiteral("text"), QStringLiteral("Elapsed time")).has("focused"),
        Patience);
    m_player.key(QStringLiteral("shift+Tab"));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_player.node(QStringLiteral("push button"), QStringLiteral("Album cover, back"))
            .has("focused"),
        Patience);
    // The address link's case finds the opened address in this file; turning the cover must open
    // none.
    QVERIFY(!QFile::exists(m_player.recordPath()));
}

void AccessibleKeysTest::addressLink_opensTheHomePage_byPressAndByKeys_data()
{
    QTest::addColumn<bool>("byKeys");
    QTest::addRow("press action") << false;
    QTest::addRow("Ctrl+H") << true;
}

void AccessibleKeysTest::addressLink_opensTheHomePage_byPressAndByKeys()
{
    QFETCH(bool, byKeys);

    // The Press action reaches the link over the bus, without the main window being active; only
    // the row with keys needs that.
    QVERIFY(m_player.waitForWindows(byKeys));
    const AtspiNode link = m_player.node(QStringLiteral("link"), Site);
    QCOMPARE(link.actionKeys(QStringLiteral("Press")), QStringLiteral("Ctrl+H"));
    // Tab does not stop at the link, so its shortcut, announced with the action, is the way to it
    // by keys.
    QVERIFY(!link.has("focusable"));
    if (byKeys) {
        QVERIFY(m_player.activateMain());
        m_player.key(QStringLiteral("ctrl+h"));
    } else {
        QVERIFY(m_player.act(link, QStringLiteral("Press")));
    }
    // The whole record is compared, so it must hold this one address, with its closing slash and
    // newline, and nothing else.
    const QString expected = Site + QStringLiteral("/\n");
    QTRY_COMPARE_WITH_TIMEOUT(QString::fromUtf8(readFile(m_player.recordPath())), expected, 15000);
}

void AccessibleKeysTest::keyboard_closesThePlea_andReachesTheTracksAndPlayer()
{
    // False leaves the plea open, which this case closes itself.
    QVERIFY(m_player.waitForWindows(false));
    // The plea has the keys at start; Space presses its one button.
    QTRY_VERIFY_WITH_TIMEOUT(
        m_player.node(QStringLiteral("push button"), QStringLiteral("Preview Amberlight"))
            .has("focused"),
        Patience);
    m_player.key(QStringLiteral("space"));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_player.node(QStringLiteral("dialog"), QStringLiteral("Please consider buying..."))
            .isNull(),
        Patience);
    QVERIFY(m_player.activateMain());

    // Into the track buttons from the player's controls, and down to the next track.
    QVERIFY(m_player.act(m_player.node(QStringLiteral("push button"), QStringLiteral("Pause")),
                         QStringLiteral("SetFocus")));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_player.node(QStringLiteral("push button"), QStringLiteral("Pause")).has("focused"),
        Patience);
    m_player.key(QStringLiteral("space"));
    // The button is named for what it would do next, so "Play" shows that the track is paused.
    // Waiting for it keeps the second Space from being sent before the first has worked.
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_player.node(QStringLiteral("push button"), QStringLiteral("Play")).isNull(), Patience);
    m_player.key(QStringLiteral("space"));
    QTRY_VERIFY_WITH_TIMEOUT(
        !m_player.node(QStringLiteral("push button"), QStringLiteral("Pause")).isNull(), Patience);
    m_player.key(QStringLiteral("Tab"));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_player.node(QStringLiteral("push button"), QStringLiteral("Stop")).has("focused"),
        Patience);
    // From Stop, the third Tab has to land on the track buttons; the two stops between are not
    // checked.
    for (int i = 0; i < 3; ++i)
        m_player.key(QStringLiteral("Tab"));
    QTRY_VERIFY_WITH_TIMEOUT(
        m_player.node(QStringLiteral("radio button"), QStringLiteral("Paper Lanterns"))
            .has("focused"),
        Patience);
    m_player.key(QStringLiteral("Down"));
    // Down does more than move the focus: the scratch file must come to hold track 2, byte for
    // byte, before the button's state is read.
    QTRY_VERIFY_WITH_TIMEOUT(readFile(m_player.scratch()) == executableTrackBytes(2), 10000);
    QVERIFY(m_player.node(QStringLiteral("radio button"), QStringLiteral("Northbound Line"))
                .has("checked"));
}

// The test needs no display connection of its own, since the window belongs to the player's
// process and QImage works without a GUI application.
QTEST_GUILESS_MAIN(AccessibleKeysTest)
#include "tst_accessiblekeys.moc"
