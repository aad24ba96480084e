// The cost of one elapsed-time display tick and of one position read, while a
// track plays on the fake output. The synchronous pipeline query that the carried
// position replaces is measured beside them, on a pipeline of its own that plays
// through a sound server when one answers (its query is dearer there), else
// through a clock-synced fake output.
#include "support/WindowFixture.h"
#include "tracks/TrackStore.h"

#include <QCoreApplication>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QTimerEvent>

#include <gst/gst.h>

#include <cstdio>
#include <memory>

class TicksBench : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();

    void displayTick();
    void positionRead();
    void pipelinePositionQuery();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Application> m_player;
    GstElement *m_pipeline = nullptr;
};

void TicksBench::initTestCase()
{
    QVERIFY(m_dir.isValid());
    Application::Options options = silentOptions();
    options.scratchDirectory = m_dir.path();
    options.fallbackDirectory = m_dir.path();
    const QString error = loadApplication(m_player, options);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QTRY_VERIFY_WITH_TIMEOUT(m_player->player().GetCurrentPosition() > 0.5, 20000);

    // A second pipeline playing a copy of track 1, read the way a poll would read it.
    const QString copy = m_dir.filePath(QStringLiteral("copy.mp3"));
    QFile file(copy);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(TrackStore::resourceBytes(101).toByteArray());
    file.close();
    QByteArray output = "fakesink sync=true";
    if (GstElement *probe = gst_element_factory_make("pulsesink", nullptr)) {
        if (gst_element_set_state(probe, GST_STATE_READY) != GST_STATE_CHANGE_FAILURE)
            output = "pulsesink";
        gst_element_set_state(probe, GST_STATE_NULL);
        gst_object_unref(probe);
    }
    std::printf("query through: %s\n", output.split(' ').first().constData());
    const QByteArray description = "filesrc location=\"" + QFile::encodeName(copy)
        + "\" ! mpegaudioparse ! mpg123audiodec ! audioconvert ! audioresample ! " + output;
    m_pipeline = gst_parse_launch(description.constData(), nullptr);
    QVERIFY(m_pipeline);
    gst_element_set_state(m_pipeline, GST_STATE_PLAYING);
    QTRY_VERIFY_WITH_TIMEOUT(
        [this] {
            gint64 position = -1;
            return gst_element_query_position(m_pipeline, GST_FORMAT_TIME, &position)
                && position > GST_SECOND / 2;
        }(),
        20000);
}

void TicksBench::cleanupTestCase()
{
    if (m_pipeline) {
        gst_element_set_state(m_pipeline, GST_STATE_NULL);
        gst_object_unref(m_pipeline);
    }
    m_player.reset();
}

void TicksBench::displayTick()
{
    // What the event loop delivers at each 10 ms tick, minus the wait.
    QTimer *timer = control<QTimer>(*m_player, QStringLiteral("Timer2"));
    QTimerEvent event(timer->timerId());
    QBENCHMARK
    {
        QCoreApplication::sendEvent(timer, &event);
    }
}

void TicksBench::positionRead()
{
    const MediaPlayer &player = m_player->player();
    volatile double sink = 0;
    QBENCHMARK
    {
        sink = player.GetCurrentPosition();
    }
    Q_UNUSED(sink);
}

void TicksBench::pipelinePositionQuery()
{
    gint64 position = -1;
    QBENCHMARK
    {
        gst_element_query_position(m_pipeline, GST_FORMAT_TIME, &position);
    }
    QVERIFY(position > 0);
}

QTEST_MAIN(TicksBench)
#include "bench_ticks.moc"
