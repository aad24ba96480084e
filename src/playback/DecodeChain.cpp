#include "playback/DecodeChain.h"

#include <gst/gst.h>

namespace {

// The elements in their order, with the package that brings each.
struct Stage
{
    const char *factory;
    const char *package;
};
constexpr Stage Stages[] = {
    // Reads a file the player opened itself, so the player can let go of it at any
    // time, also while the output holds the rest of the pipeline up.
    { "fdsrc", "gstreamer1.0-plugins-base" }, // core elements, always there with GStreamer
    { "mpegaudioparse", "gstreamer1.0-plugins-good" },
    { "mpg123audiodec", "gstreamer1.0-plugins-good" },
    { "audioconvert", "gstreamer1.0-plugins-base" },
    { "audioresample", "gstreamer1.0-plugins-base" },
    { "volume", "gstreamer1.0-plugins-base" },
};

} // namespace

bool DecodeChain::make(GstElement *bin, QString *error)
{
    for (const Stage &stage : Stages) {
        GstElement *element = gst_element_factory_make(stage.factory, nullptr);
        if (!element) {
            if (error)
                *error = QStringLiteral("the GStreamer element \"%1\" is missing (Debian "
                                        "package %2)")
                             .arg(QLatin1String(stage.factory), QLatin1String(stage.package));
            return false;
        }
        gst_bin_add(GST_BIN(bin), element);
        m_elements.push_back(element);
    }
    return true;
}

bool DecodeChain::link(GstElement *output) const
{
    for (std::size_t i = 1; i < m_elements.size(); ++i) {
        if (!gst_element_link(m_elements[i - 1], m_elements[i]))
            return false;
    }
    return gst_element_link(m_elements.back(), output);
}
