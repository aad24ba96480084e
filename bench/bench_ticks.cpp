// The cost of one elapsed-time display tick and of one position read, while a
// track plays on the null output. The synchronous engine read that an observed
// position replaces is measured beside them, on an engine of its own.
#include "app/TheQuillfen.h"
#include "tracks/TrackStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>

#include <clocale>
#include <memory>
#include <mpv/client.h>

class BenchTicks : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void displayTick();
    void positionRead();
    void engineSynchronousPositionRead();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<TheQuillfen> m_window;
    mpv_handle *m_mpv = nullptr;
};

void BenchTicks::initTestCase()
{
    std::setlocale(LC_NUMERIC, "C");
    QVERIFY(m_dir.isValid());
    TheQuillfen::Options options;
    options.player.audioOutputs = QStringLiteral("null");
    options.scratchDirectory = m_dir.path();
    options.fallbackDirectory = m_dir.path();
    m_window = std::make_unique<TheQuillfen>(options);
    QString error;
    QVERIFY2(m_window->Load(&error), qPrintable(error));
    m_window->show();
    QTRY_VERIFY_WITH_TIMEOUT(m_window->MediaPlayer1->GetCurrentPosition() > 0.5, 20000);

    // A second engine playing a copy of track 1, read the way a poll would read it.
    m_mpv = mpv_create();
    QVERIFY(m_mpv);
    mpv_set_option_string(m_mpv, "config", "no");
    mpv_set_option_string(m_mpv, "vid", "no");
    mpv_set_option_string(m_mpv, "ao", "null");
    QCOMPARE(mpv_initialize(m_mpv), 0);
    const QString copy = m_dir.filePath(QStringLiteral("copy.mp3"));
    QFile file(copy);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(TrackStore::resourceBytes(101).toByteArray());
    file.close();
    const QByteArray path = QFile::encodeName(copy);
    const char *args[] = {"loadfile", path.constData(), nullptr};
    QCOMPARE(mpv_command(m_mpv, args), 0);
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            double position = -1;
            return mpv_get_property(m_mpv, "time-pos", MPV_FORMAT_DOUBLE, &position) >= 0
                && position > 0.5;
        }(),
        20000);
}

void BenchTicks::cleanupTestCase()
{
    if (m_mpv)
        mpv_terminate_destroy(m_mpv);
    m_window.reset();
}

void BenchTicks::displayTick()
{
    // What the event loop delivers at each 10 ms tick, minus the wait.
    QTimer *timer = m_window->Timer2;
    QTimerEvent event(timer->timerId());
    QBENCHMARK {
        QCoreApplication::sendEvent(timer, &event);
    }
}

void BenchTicks::positionRead()
{
    const MediaPlayer &player = *m_window->MediaPlayer1;
    volatile double sink = 0;
    QBENCHMARK {
        sink = player.GetCurrentPosition();
    }
    Q_UNUSED(sink);
}

void BenchTicks::engineSynchronousPositionRead()
{
    double position = -1;
    QBENCHMARK {
        mpv_get_property(m_mpv, "time-pos", MPV_FORMAT_DOUBLE, &position);
    }
    QVERIFY(position > 0);
}

QTEST_MAIN(BenchTicks)
#include "bench_ticks.moc"
