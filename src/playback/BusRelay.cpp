#include "playback/BusRelay.h"

#include <QMetaObject>
#include <QObject>

#include <gst/gst.h>

#include <memory>
#include <utility>

namespace {

struct MessageRef
{
    void operator()(GstMessage *message) const { gst_message_unref(message); }
};
using MessageHolder = std::shared_ptr<GstMessage>;

} // namespace

BusRelay::BusRelay(QObject *receiver, Handler handler)
    : m_receiver(receiver)
    , m_handler(std::move(handler))
{
}

void BusRelay::attach(GstElement *pipeline)
{
    m_pipeline = pipeline;
    GstBus *bus = gst_element_get_bus(pipeline);
    gst_bus_set_sync_handler(bus, reinterpret_cast<GstBusSyncHandler>(&BusRelay::sync), this,
                             nullptr);
    gst_object_unref(bus);
}

void BusRelay::detach()
{
    if (!m_pipeline)
        return;
    GstBus *bus = gst_element_get_bus(m_pipeline);
    gst_bus_set_sync_handler(bus, nullptr, nullptr, nullptr);
    gst_object_unref(bus);
    m_pipeline = nullptr;
}

bool BusRelay::wanted(GstMessage *message) const
{
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_EOS:
    case GST_MESSAGE_ERROR:
    case GST_MESSAGE_ASYNC_DONE:
    case GST_MESSAGE_DURATION_CHANGED:
        return true;
    case GST_MESSAGE_STATE_CHANGED:
        return GST_MESSAGE_SRC(message) == GST_OBJECT(m_pipeline);
    default:
        return false;
    }
}

int BusRelay::sync(GstBus *, GstMessage *message, void *context)
{
    // Runs on the engine's threads. A handler that drops a message owns it, so
    // every message ends here, either released or handed over.
    auto *self = static_cast<BusRelay *>(context);
    if (!self->wanted(message)) {
        gst_message_unref(message);
        return GST_BUS_DROP;
    }
    const std::uint64_t generation = self->m_generation.load();
    // Held by the call, so a call dropped with its receiver still lets go of it.
    const MessageHolder held(message, MessageRef());
    QMetaObject::invokeMethod(
        self->m_receiver,
        [self, held, generation] {
            if (generation == self->m_generation.load())
                self->m_handler(held.get());
        },
        Qt::QueuedConnection);
    return GST_BUS_DROP;
}
