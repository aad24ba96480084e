// The main window with the real engine on the null audio output, in a temporary
// current directory: start-up, the mode labels, the track buttons and closing.
#include "app/Application.h"
#include "app/TheQuillfen.h"
#include "support/FilesystemFaults.h"
#include "support/TestFiles.h"
#include "support/WindowFixture.h"
#include "ui/ClickableLabel.h"
#include "ui/PictureBox.h"
#include "ui/Plea.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QWindow>

class WindowTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void Load_runsStartUpSequence_andPlaysTrackOne();
    void Load_removesStaleScratchFile();
    void Load_slowStart_leavesTrackOneAFullMonitorInterval();
    void modeLabel_runsItsCommand_data();
    void modeLabel_runsItsCommand();
    void trackButton_stagesAndPlaysItsTrack_data();
    void trackButton_stagesAndPlaysItsTrack();
    void close_removesScratchFile_andPlea();
    void stagingProblem_isShownOnce_andPlayerStaysIdle();
    void stagingProblem_isShown_whenThePleaClosesBeforeItIsOnTheScreen();

private:
    void load(const Application::Options &options = silentOptions());
    QString scratchPath() const { return m_dir->filePath(scratchName()); }

    std::unique_ptr<TemporaryCurrentDir> m_dir;
    std::unique_ptr<Application> m_app;
    FilesystemFaults m_filesystem;
};

void WindowTest::init()
{
    m_dir = std::make_unique<TemporaryCurrentDir>();
    QVERIFY(m_dir->isValid());
}

void WindowTest::cleanup()
{
    m_app.reset();
    m_filesystem.restore();
    m_dir.reset();
}

void WindowTest::load(const Application::Options &options)
{
    const QString error = loadApplication(m_app, options);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY(QTest::qWaitForWindowExposed(&m_app->window()));
}

void WindowTest::Load_runsStartUpSequence_andPlaysTrackOne()
{
    load();
    QCOMPARE(m_app->window().windowTitle(),
             QStringLiteral("The Quillfen - Amberlight - " QUILLFEN_SITE_ADDRESS));
    QCOMPARE(control<ClickableLabel>(*m_app, "Label5")->text(),
             QStringLiteral("Mode: Single Album Play"));
    QCOMPARE(m_app->rules().state().PlayMode, ModeAlbum);
    QCOMPARE(m_app->rules().state().TrackNumber, 1);
    QCOMPARE(m_app->rules().state().LastPosition, -1.0);
    QVERIFY(control<QRadioButton>(*m_app, "Option1")->isChecked());
    QVERIFY(readFile(scratchPath()) == trackBytes(1));
    // Picture1 now shares Picture2's picture object.
    QCOMPARE(control<PictureBox>(*m_app, "Picture1")->picture().cacheKey(),
             control<PictureBox>(*m_app, "Picture2")->picture().cacheKey());
    // Only what the window draws is decoded: the front it shows, not the back.
    QTRY_VERIFY(control<PictureBox>(*m_app, "Picture1")->picture().isLoaded());
    QVERIFY(!control<PictureBox>(*m_app, "Picture3")->picture().isLoaded());

    QVERIFY(m_app->window().plea());
    QVERIFY(m_app->window().plea()->isVisible());
    QCOMPARE(m_app->window().plea()->windowTitle(), QStringLiteral("Please consider buying..."));

    QTRY_VERIFY_WITH_TIMEOUT(m_app->player().GetCurrentPosition() > 0.2, 15000);
}

void WindowTest::Load_removesStaleScratchFile()
{
    // Left by a run that was killed, once while playing and once while staging.
    QVERIFY(writeFile(scratchPath(), QByteArray(8 * 1024 * 1024, 'x')));
    const QString interrupted = scratchPath() + QStringLiteral(".Qx7pZ2");
    QVERIFY(writeFile(interrupted, QByteArray(1024, 'x')));

    load();

    QVERIFY(readFile(scratchPath()) == trackBytes(1));
    QVERIFY(!QFile::exists(interrupted));
}

void WindowTest::Load_slowStart_leavesTrackOneAFullMonitorInterval()
{
    m_app = std::make_unique<Application>(silentOptions());
    // A machine busy for longer than a monitor interval between creation and start-up.
    QThread::msleep(1700);
    QString error;
    QVERIFY2(m_app->Load(&error), qPrintable(error));

    // No tick is overdue: track 1 gets a whole interval to begin before the first
    // tick compares its position.
    QVERIFY2(control<QTimer>(*m_app, "Timer1")->remainingTime() > 1000,
             qPrintable(QString::number(control<QTimer>(*m_app, "Timer1")->remainingTime())));
    QCOMPARE(control<QTimer>(*m_app, "Timer1")->interval(), 1500);
    QCOMPARE(control<QTimer>(*m_app, "Timer2")->interval(), 10);
}

void WindowTest::modeLabel_runsItsCommand_data()
{
    QTest::addColumn<QString>("label");
    QTest::addColumn<QString>("modeText");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("restarts");

    QTest::addRow("1") << "Label6"
                       << "Mode: Play Track" << int(ModeSingleTrack) << true;
    QTest::addRow("1+") << "Label7"
                        << "Mode: Repeat Track" << int(ModeRepeatTrack) << false;
    QTest::addRow("A") << "Label8"
                       << "Mode: Single Album Play" << int(ModeAlbum) << true;
    QTest::addRow("A+") << "Label9"
                        << "Mode: Repeat Album Play" << int(ModeRepeatAlbum) << true;
}

void WindowTest::modeLabel_runsItsCommand()
{
    QFETCH(QString, label);
    QFETCH(QString, modeText);
    QFETCH(int, mode);
    QFETCH(bool, restarts);

    load();
    // Play on from a later track, so that a restart is visible.
    QTest::mouseClick(control<QRadioButton>(*m_app, "Option3"), Qt::LeftButton);
    QTRY_VERIFY_WITH_TIMEOUT(m_app->player().GetCurrentPosition() > 1.0, 15000);

    auto *target = m_app->window().findChild<ClickableLabel *>(label);
    QVERIFY(target);
    QTest::mouseClick(target, Qt::LeftButton);

    QCOMPARE(control<ClickableLabel>(*m_app, "Label5")->text(), modeText);
    QCOMPARE(m_app->rules().state().PlayMode, mode);
    const int expectedTrack = (label == QLatin1String("Label8")) ? 1 : 3;
    QCOMPARE(m_app->rules().state().TrackNumber, expectedTrack);
    QVERIFY(readFile(scratchPath()) == trackBytes(expectedTrack));
    if (restarts) {
        // Restarted from its beginning: the position starts again below a second.
        QVERIFY(m_app->player().GetCurrentPosition() < 1.0);
        QTRY_VERIFY_WITH_TIMEOUT(m_app->player().GetCurrentPosition() >= 0, 15000);
        QVERIFY(m_app->player().GetCurrentPosition() < 1.0);
    } else {
        QVERIFY(m_app->player().GetCurrentPosition() > 1.0);
    }
}

void WindowTest::trackButton_stagesAndPlaysItsTrack_data()
{
    QTest::addColumn<QString>("button");
    QTest::addColumn<int>("track");
    QTest::addRow("Option4 is track 4") << "Option4" << 4;
    QTest::addRow("Option6 is track 5") << "Option6" << 5;
    QTest::addRow("Option12 is track 11") << "Option12" << 11;
}

void WindowTest::trackButton_stagesAndPlaysItsTrack()
{
    QFETCH(QString, button);
    QFETCH(int, track);

    load();
    auto *radio = m_app->window().findChild<QRadioButton *>(button);
    QVERIFY(radio);
    QTest::mouseClick(radio, Qt::LeftButton);

    QVERIFY(radio->isChecked());
    QVERIFY(!control<QRadioButton>(*m_app, "Option1")->isChecked());
    QCOMPARE(m_app->rules().state().TrackNumber, track);
    QCOMPARE(m_app->rules().state().PlayMode, ModeAlbum);
    QVERIFY(readFile(scratchPath()) == trackBytes(track));
    // The player starts a file that is set by itself.
    QTRY_VERIFY_WITH_TIMEOUT(m_app->player().GetCurrentPosition() > 0.2, 15000);
}

void WindowTest::close_removesScratchFile_andPlea()
{
    load();
    QPointer<Plea> plea = m_app->window().plea();
    QVERIFY(QFile::exists(scratchPath()));

    QVERIFY(m_app->window().close());

    QVERIFY(!QFile::exists(scratchPath()));
    QTRY_VERIFY(plea.isNull() || !plea->isVisible());
    // Destroying the window after closing finds nothing more to remove.
    m_app.reset();
    QVERIFY(!QFile::exists(scratchPath()));
}

void WindowTest::stagingProblem_isShownOnce_andPlayerStaysIdle()
{
    // Out of space: smaller than any track.
    QVERIFY(m_filesystem.limitFileSize(16 * 1024));
    // A quick monitor, so that its ticks are seen to start nothing either.
    Application::Options options = silentOptions();
    options.ticks.monitorMs = 100;
    load(options);

    const auto boxes = m_app->window().findChildren<QMessageBox *>(QStringLiteral("notice"));
    QCOMPARE(boxes.size(), 1);
    QMessageBox *box = boxes.first();
    QTRY_VERIFY(box->isVisible());
    QVERIFY2(box->text().contains(scratchPath()), qPrintable(box->text()));
    // Beside the plea, not over it (that it leaves the plea the focus takes a
    // window manager: tst_desktop).
    QVERIFY(!box->frameGeometry().intersects(m_app->window().plea()->frameGeometry()));

    // The next failure reuses the same box instead of piling up windows.
    QTest::mouseClick(control<QRadioButton>(*m_app, "Option2"), Qt::LeftButton);
    QCOMPARE(m_app->window().findChildren<QMessageBox *>(QStringLiteral("notice")).size(), 1);
    QSignalSpy ticks(control<QTimer>(*m_app, "Timer1"), &QTimer::timeout);
    QTRY_VERIFY(ticks.size() >= 3);
    QCOMPARE(m_app->player().GetCurrentPosition(), -1.0);
    QCOMPARE(m_app->window().findChildren<QMessageBox *>(QStringLiteral("notice")).size(), 1);
}

void WindowTest::stagingProblem_isShown_whenThePleaClosesBeforeItIsOnTheScreen()
{
    // Out of space: smaller than any track.
    QVERIFY(m_filesystem.limitFileSize(16 * 1024));
    m_app = std::make_unique<Application>(silentOptions());
    QString error;
    QVERIFY2(m_app->Load(&error), qPrintable(error));
    // No monitor tick stages the next track and fails again, bringing the notice up.
    control<QTimer>(*m_app, "Timer1")->stop();
    m_app->window().show();
    // The notice waits for the plea to be on the screen, which never happens.
    QVERIFY(!m_app->window().plea()->windowHandle()->isExposed());
    m_app->window().plea()->close();

    QMessageBox *box = m_app->window().findChild<QMessageBox *>(QStringLiteral("notice"));
    QVERIFY(box);
    QTRY_VERIFY(box->isVisible());
}

QTEST_MAIN(WindowTest)
#include "tst_window.moc"
