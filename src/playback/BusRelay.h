#pragma once

#include <atomic>
#include <cstdint>
#include <functional>

class QObject;
typedef struct _GstBus GstBus;
typedef struct _GstElement GstElement;
typedef struct _GstMessage GstMessage;

// Carries the pipeline's messages from the engine's threads to the thread of a
// receiving object as queued calls; only the messages the player acts on.
class BusRelay
{
public:
    using Handler = std::function<void(GstMessage *)>;

    // `handler` runs on `receiver`'s thread; a call still queued when the
    // receiver goes is dropped with it. The receiver must outlive the relay.
    BusRelay(QObject *receiver, Handler handler);

    void attach(GstElement *pipeline);
    // Call with the pipeline stopped: no message is carried after this. Harmless
    // when not attached.
    void detach();

    // Messages posted up to here are dropped on arrival.
    void nextGeneration() { ++m_generation; }

private:
    static int sync(GstBus *bus, GstMessage *message, void *self);
    bool wanted(GstMessage *message) const;

    QObject *m_receiver = nullptr;
    Handler m_handler;
    GstElement *m_pipeline = nullptr;
    // Read by the streaming threads as they post, and again on arrival.
    std::atomic<std::uint64_t> m_generation = 0;
};
