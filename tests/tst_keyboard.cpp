// Keyboard reach of the real window: the play-mode shortcuts and Space on the
// player's play/pause button.
#include "app/Application.h"
#include "app/TheQuillfen.h"
#include "support/TestFiles.h"
#include "support/WindowFixture.h"
#include "ui/ClickableLabel.h"
#include "ui/PlayerControls.h"
#include "ui/Plea.h"

#include <QDir>
#include <QRadioButton>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>

// Each case gets a whole application in a fresh current directory, already playing, and drives it
// with key events. Results are read from the rules' state, the player and the scratch file, not
// only from the widgets.
class KeyboardTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void modeShortcut_actsLikeItsLabel_data();
    void modeShortcut_actsLikeItsLabel();
    void space_onFocusedPlayPause_togglesPlayback();

private:
    QString scratchPath() const { return m_dir->filePath(scratchName()); }

    // Declared before the application, so that it is also destroyed after it.
    std::unique_ptr<TemporaryCurrentDir> m_dir;
    std::unique_ptr<Application> m_app;
};

void KeyboardTest::init()
{
    // Comes before the application is loaded, because the cases look for its scratch file in this
    // directory.
    m_dir = std::make_unique<TemporaryCurrentDir>();
    QVERIFY(m_dir->isValid());
    const QString error = loadApplication(m_app);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(QTest::qWaitForWindowExposed(&m_app->window()));
    // The plea opens after the window and takes the focus; a case that needs it
    // elsewhere moves it from there.
    QTRY_VERIFY(m_app->window().plea()->isActiveWindow());
    // The position is -1 while nothing plays, so passing 0.1 shows that the track has really
    // started.
    QTRY_VERIFY_WITH_TIMEOUT(m_app->player().GetCurrentPosition() > 0.1, 15000);
}

void KeyboardTest::cleanup()
{
    // The application goes first, while the directory it ran in still exists.
    m_app.reset();
    m_dir.reset();
}

void KeyboardTest::modeShortcut_actsLikeItsLabel_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("fromPlea");
    QTest::addColumn<QString>("modeText");
    QTest::addColumn<int>("mode");
    // The track expected after the key, starting from track 3. Single album play goes back to
    // track 1; the other modes stay on 3.
    QTest::addColumn<int>("track");

    QTest::addRow("Ctrl+1: 1") << int(Qt::Key_1) << false << "Mode: Play Track"
                               << int(ModeSingleTrack) << 3;
    QTest::addRow("Ctrl+2: 1+") << int(Qt::Key_2) << false << "Mode: Repeat Track"
                                << int(ModeRepeatTrack) << 3;
    QTest::addRow("Ctrl+3: A") << int(Qt::Key_3) << false << "Mode: Single Album Play"
                               << int(ModeAlbum) << 1;
    QTest::addRow("Ctrl+4: A+") << int(Qt::Key_4) << false << "Mode: Repeat Album Play"
                                << int(ModeRepeatAlbum) << 3;
    QTest::addRow("Ctrl+4 while the plea is active")
        << int(Qt::Key_4) << true << "Mode: Repeat Album Play" << int(ModeRepeatAlbum) << 3;
}

void KeyboardTest::modeShortcut_actsLikeItsLabel()
{
    QFETCH(int, key);
    QFETCH(bool, fromPlea);
    QFETCH(QString, modeText);
    QFETCH(int, mode);
    QFETCH(int, track);

    // Starting away from track 1 makes the album mode's jump to it visible. The wait lets the
    // scratch file catch up, so the check at the end can't mistake an earlier track for the
    // result.
    trackButton(*m_app, 3)->click();
    QTRY_VERIFY(readFile(scratchPath()) == trackBytes(3));

    QWidget *target = fromPlea ? static_cast<QWidget *>(m_app->window().plea()) : &m_app->window();
    QVERIFY(target);
    target->activateWindow();
    // Not qWaitForWindowActive: a window counts as active there while its dialog is.
    QTRY_VERIFY(target->isActiveWindow());
    // Sent to the chosen window itself, so the plea row shows that the shortcut also works from
    // the dialog.
    QTest::keyClick(target, Qt::Key(key), Qt::ControlModifier);

    QCOMPARE(control<ClickableLabel>(*m_app, "Label5")->text(), modeText);
    QCOMPARE(m_app->rules().state().PlayMode, mode);
    QCOMPARE(m_app->rules().state().TrackNumber, track);
    QVERIFY(trackButton(*m_app, track)->isChecked());
    // Polled, since the file may follow the state later. In the rows that stay on track 3 it may
    // match at once.
    QTRY_VERIFY(readFile(scratchPath()) == trackBytes(track));
}

void KeyboardTest::space_onFocusedPlayPause_togglesPlayback()
{
    auto *playPause = control<PlayerControls>(*m_app, "MediaPlayer1")
                          ->findChild<QToolButton *>(QStringLiteral("PlayPause"));
    QVERIFY(playPause);
    // The plea took the focus at start-up, and the button can only hold it in the active window.
    m_app->window().activateWindow();
    QTRY_VERIFY(m_app->window().isActiveWindow());
    playPause->setFocus(Qt::TabFocusReason);
    QVERIFY(playPause->hasFocus());

    QTest::keyClick(playPause, Qt::Key_Space);
    QCOMPARE(m_app->player().playback(), GStreamerPlayer::Playback::Paused);
    QVERIFY(m_app->player().IsHeldByListener());

    QTest::keyClick(playPause, Qt::Key_Space);
    QCOMPARE(m_app->player().playback(), GStreamerPlayer::Playback::Playing);
    // A playing state alone could hide a stalled engine; the position has to move on from where it
    // resumed.
    const double from = m_app->player().GetCurrentPosition();
    QTRY_VERIFY(m_app->player().GetCurrentPosition() > from);
}

QTEST_MAIN(KeyboardTest)
#include "tst_keyboard.moc"
