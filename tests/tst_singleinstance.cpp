// The one-player-per-user lock and the raise request. The running player is a
// SingleInstance in a thread of its own, so that it answers while this thread
// waits for it, as a second start waits for a running player.
#include "desktop/SingleInstance.h"
#include "support/IdleClients.h"
#include "support/OpenFiles.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <unistd.h>

namespace {

class RunningPlayer : public QThread
{
public:
    explicit RunningPlayer(const QString &directory)
        : m_directory(directory)
    {
        start();
        m_ready.acquire();
    }
    ~RunningPlayer() override
    {
        quit();
        wait();
    }

    SingleInstance::Role role() const { return m_role; }
    int raises() const { return m_raises.loadAcquire(); }

protected:
    void run() override
    {
        SingleInstance instance(m_directory);
        QString detail;
        m_role = instance.claim(&detail);
        QObject::connect(&instance, &SingleInstance::raiseRequested, [this] { m_raises.ref(); });
        m_ready.release();
        exec();
    }

private:
    QString m_directory;
    SingleInstance::Role m_role = SingleInstance::Role::Unguarded;
    QAtomicInt m_raises;
    QSemaphore m_ready;
};

} // namespace

class SingleInstanceTest : public QObject
{
    Q_OBJECT

private slots:
    void init();

    void secondClaim_isSecond_andItsRequestRaisesTheFirst();
    void abandonedLock_isTakenOver_data();
    void abandonedLock_isTakenOver();
    void silentHolder_makesNoSecond();
    void unusableDirectory_runsUnguarded_data();
    void unusableDirectory_runsUnguarded();
    void lockReleased_afterTheFirstEnds();
    void idleClients_areBoundedAndDropped();

private:
    void verifyFirstIsRaisedBySecond();

    std::unique_ptr<QTemporaryDir> m_dir;
};

// The first claim wins; a second one finds it and its request raises the first.
void SingleInstanceTest::verifyFirstIsRaisedBySecond()
{
    RunningPlayer first(m_dir->path());
    QCOMPARE(first.role(), SingleInstance::Role::First);

    SingleInstance second(m_dir->path());
    QString detail;
    QCOMPARE(second.claim(&detail), SingleInstance::Role::Second);
    QTRY_COMPARE(first.raises(), 1);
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

enum class Leftover { DeadProcess, DeadProcessAndSocket, Empty, Garbage, Unreadable };

void SingleInstanceTest::abandonedLock_isTakenOver_data()
{
    QTest::addColumn<Leftover>("leftover");

    QTest::addRow("lock file of a dead process") << Leftover::DeadProcess;
    QTest::addRow("lock file and socket of a dead process") << Leftover::DeadProcessAndSocket;
    QTest::addRow("empty lock file") << Leftover::Empty;
    QTest::addRow("garbage in the lock file") << Leftover::Garbage;
    QTest::addRow("unreadable lock") << Leftover::Unreadable;
}

// Only a live player that answers makes a start the second one; a lock that
// no running process holds, whatever it says, is taken over.
void SingleInstanceTest::abandonedLock_isTakenOver()
{
    QFETCH(Leftover, leftover);

    // A process id that surely belongs to nobody now: a child that has ended.
    QProcess child;
    child.start(QStringLiteral("true"), {});
    QVERIFY(child.waitForFinished());
    const qint64 deadPid = child.processId() ? child.processId() : 999999;
    {
        SingleInstance probe(m_dir->path());
        const QByteArray lockPath = QFile::encodeName(probe.lockPath());
        QFile lock(probe.lockPath());
        switch (leftover) {
        case Leftover::DeadProcessAndSocket: {
            QFile socket(probe.socketPath());
            QVERIFY(socket.open(QIODevice::WriteOnly));
            [[fallthrough]];
        }
        case Leftover::DeadProcess:
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write(QByteArray::number(deadPid) + "\nTheQuillfen\n"
                       + QSysInfo::machineHostName().toUtf8() + "\n");
            break;
        case Leftover::Empty:
            QVERIFY(lock.open(QIODevice::WriteOnly));
            break;
        case Leftover::Garbage:
            QVERIFY(lock.open(QIODevice::WriteOnly));
            lock.write("\x7f\x01 not a lock \xff\n\n\n");
            break;
        case Leftover::Unreadable:
            // Modes do not stop root: a link that leads nowhere cannot be read by anyone.
            QVERIFY(::symlink("nowhere", lockPath.constData()) == 0);
            break;
        }
    }

    verifyFirstIsRaisedBySecond();
}

// A live process holds the lock but never answers (stopped, hung): it does not
// make this start a second one, and its lock is left alone.
void SingleInstanceTest::silentHolder_makesNoSecond()
{
    SingleInstance instance(m_dir->path());
    const int fd = ::open(QFile::encodeName(instance.lockPath()).constData(),
                          O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    QVERIFY(fd >= 0);
    QVERIFY(::flock(fd, LOCK_EX | LOCK_NB) == 0);
    QVERIFY(::write(fd, "1\nTheQuillfen\n\n", 15) == 15);

    QString detail;
    QCOMPARE(instance.claim(&detail), SingleInstance::Role::Unguarded);
    QVERIFY2(detail.contains(QLatin1String("does not answer")), qPrintable(detail));
    QVERIFY(QFile::exists(instance.lockPath()));
    ::close(fd);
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

// Clients that connect and say nothing must not use up the player's
// descriptors: only a few are held at a time, and silent ones are dropped.
void SingleInstanceTest::idleClients_areBoundedAndDropped()
{
    constexpr int Idle = 100;
    RunningPlayer first(m_dir->path());
    QCOMPARE(first.role(), SingleInstance::Role::First);
    const QString socketPath
        = QDir(m_dir->path()).filePath(QLatin1String(SingleInstance::SocketFile));
    const int before = openDescriptors();

    IdleClients clients;
    QVERIFY(clients.connect(socketPath, Idle));
    // Ours are Idle descriptors; the player's side holds only a handful more.
    QTRY_VERIFY2(openDescriptors() - before - Idle <= 16,
                 qPrintable(QString::number(openDescriptors() - before - Idle)));
    QTRY_VERIFY_WITH_TIMEOUT(clients.allDropped(), 10000);
    clients.clear();

    SingleInstance second(m_dir->path());
    QString detail;
    QCOMPARE(second.claim(&detail), SingleInstance::Role::Second);
    QTRY_COMPARE(first.raises(), 1);
}

QTEST_GUILESS_MAIN(SingleInstanceTest)
#include "tst_singleinstance.moc"
