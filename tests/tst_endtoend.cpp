// The real executable, started in an empty temporary directory as a listener
// would start it, and ended by the signals a desktop session sends.
#include "support/TestFiles.h"
#include "tracks/TrackStore.h"

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

class EndToEndTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void start_stagesTrackOne_andSignalClosesCleanly_data();
    void start_stagesTrackOne_andSignalClosesCleanly();

private:
    void startPlayer();
    QString scratchPath() const { return m_dir->filePath(QStringLiteral("xxxx.mp3")); }

    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<QProcess> m_player;
};

void EndToEndTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void EndToEndTest::cleanup()
{
    if (m_player && m_player->state() != QProcess::NotRunning) {
        m_player->kill();
        m_player->waitForFinished();
    }
    m_player.reset();
    m_dir.reset();
}

void EndToEndTest::startPlayer()
{
    m_player = std::make_unique<QProcess>();
    m_player->setWorkingDirectory(m_dir->path());
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_player->setProcessEnvironment(environment);
    m_player->setProcessChannelMode(QProcess::ForwardedErrorChannel);
    m_player->start(QStringLiteral(QUILLFEN_EXECUTABLE), {});
    QVERIFY2(m_player->waitForStarted(), qPrintable(m_player->errorString()));
}

void EndToEndTest::start_stagesTrackOne_andSignalClosesCleanly_data()
{
    QTest::addColumn<int>("signalNumber");
    QTest::addColumn<bool>("staleFile");

    QTest::addRow("SIGTERM") << int(SIGTERM) << false;
    QTest::addRow("SIGINT") << int(SIGINT) << false;
    QTest::addRow("SIGHUP") << int(SIGHUP) << false;
    QTest::addRow("stale scratch file, SIGTERM") << int(SIGTERM) << true;
}

void EndToEndTest::start_stagesTrackOne_andSignalClosesCleanly()
{
    QFETCH(int, signalNumber);
    QFETCH(bool, staleFile);

    const QByteArray track1 = TrackStore::resourceBytes(101).toByteArray();
    QVERIFY(!track1.isEmpty());
    if (staleFile) {
        QFile stale(scratchPath());
        QVERIFY(stale.open(QIODevice::WriteOnly));
        stale.write(QByteArray(track1.size() + 1024 * 1024, 'x'));
    }

    startPlayer();
    QTRY_VERIFY_WITH_TIMEOUT(readFile(scratchPath()) == track1, 20000);
    QCOMPARE(m_player->state(), QProcess::Running);

    QCOMPARE(::kill(static_cast<pid_t>(m_player->processId()), signalNumber), 0);
    QVERIFY(m_player->waitForFinished(20000));
    QCOMPARE(m_player->exitStatus(), QProcess::NormalExit);
    QCOMPARE(m_player->exitCode(), 0);
    QVERIFY(!QFile::exists(scratchPath()));
}

QTEST_GUILESS_MAIN(EndToEndTest)
#include "tst_endtoend.moc"
