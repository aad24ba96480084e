// The one-player-per-user lock and the raise request, within one process: a
// second SingleInstance on the same directory stands for a second start.
#include "desktop/SingleInstance.h"

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void secondClaim_isSecond_andItsRequestRaisesTheFirst();
    void leftovers_ofADeadPlayer_areTakenOver_data();
    void leftovers_ofADeadPlayer_areTakenOver();
    void unusableDirectory_runsUnguarded_data();
    void unusableDirectory_runsUnguarded();
    void lockReleased_afterTheFirstEnds();

private:
    void verifyFirstIsRaisedBySecond();

    std::unique_ptr<QTemporaryDir> m_dir;
};

// The first claim wins; a second one finds it and its request raises the first.
void SingleInstanceTest::verifyFirstIsRaisedBySecond()
{
    SingleInstance first(m_dir->path());
    QString detail;
    QCOMPARE(first.claim(&detail), SingleInstance::Role::First);
    QSignalSpy raised(&first, &SingleInstance::raiseRequested);

    SingleInstance second(m_dir->path());
    QCOMPARE(second.claim(&detail), SingleInstance::Role::Second);
    QVERIFY2(second.askRunningToRaise(&detail), qPrintable(detail));
    QTRY_COMPARE(raised.size(), 1);
}

void SingleInstanceTest::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void SingleInstanceTest::secondClaim_isSecond_andItsRequestRaisesTheFirst()
{
    verifyFirstIsRaisedBySecond();
}

void SingleInstanceTest::leftovers_ofADeadPlayer_areTakenOver_data()
{
    QTest::addColumn<bool>("staleSocket");

    QTest::addRow("lock file of a dead process") << false;
    QTest::addRow("lock file and socket of a dead process") << true;
}

void SingleInstanceTest::leftovers_ofADeadPlayer_areTakenOver()
{
    QFETCH(bool, staleSocket);

    // A process id that surely belongs to nobody now: a child that has ended.
    QProcess child;
    child.start(QStringLiteral("true"), {});
    QVERIFY(child.waitForFinished());
    const qint64 deadPid = child.processId() ? child.processId() : 999999;
    {
        SingleInstance probe(m_dir->path());
        QFile lock(probe.lockPath());
        QVERIFY(lock.open(QIODevice::WriteOnly));
        lock.write(QByteArray::number(deadPid) + "\nTheQuillfen\n"
                   + QSysInfo::machineHostName().toUtf8() + "\n");
        if (staleSocket) {
            QFile socket(probe.socketPath());
            QVERIFY(socket.open(QIODevice::WriteOnly));
        }
    }

    verifyFirstIsRaisedBySecond();
}

void SingleInstanceTest::unusableDirectory_runsUnguarded_data()
{
    QTest::addColumn<QString>("directory");

    QTest::addRow("no runtime directory") << QString();
    QTest::addRow("missing directory") << QStringLiteral("missing/deeper");
}

void SingleInstanceTest::unusableDirectory_runsUnguarded()
{
    QFETCH(QString, directory);

    const QString path = directory.isEmpty() ? QString() : m_dir->filePath(directory);
    SingleInstance instance(path);
    QString detail;
    QCOMPARE(instance.claim(&detail), SingleInstance::Role::Unguarded);
    QVERIFY(!detail.isEmpty());
}

void SingleInstanceTest::lockReleased_afterTheFirstEnds()
{
    QString detail;
    {
        SingleInstance first(m_dir->path());
        QCOMPARE(first.claim(&detail), SingleInstance::Role::First);
    }
    SingleInstance next(m_dir->path());
    QCOMPARE(next.claim(&detail), SingleInstance::Role::First);
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
