#pragma once

#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

typedef struct _GstElement GstElement;

// The element at the end of the pipeline that plays the sound: the first of the
// listener's outputs that opens its device, or else a fake one that only keeps
// time. The pipeline owns the element; this keeps track of which one it is.
//
// Opening an output asks its sound server, which may not answer at all (a
// stopped server): that is done on a thread of its own, waited for a bounded
// time, and an output that does not answer in time counts as one that failed.
class AudioOutput
{
public:
    // How an output is called to the listener ("PulseAudio" for "pulsesink").
    static QString Title(const QString &factory);

    // Adds to `bin` the first of `candidates` that opens its device; false when
    // none does. *tried gets the title of every candidate whose plugin is installed.
    bool open(GstElement *bin, const QStringList &candidates, QStringList *tried);
    // Adds the fake output to `bin`; false when its element is missing.
    bool useFake(GstElement *bin, bool untimed);
    // Opens the first of `candidates` that opens its device and keeps it for
    // replaceFake(), so that a pipeline is taken apart only for a working one.
    bool prepareReal(const QStringList &candidates);
    // Puts the prepared output, or else the first of `candidates` that opens its
    // device, in place of the fake output, linked after `upstream`, in `bin`
    // (which must not be past READY); false, with the fake output left as it
    // was, when none opens.
    bool replaceFake(GstElement *bin, GstElement *upstream, const QStringList &candidates);

    GstElement *element() const { return m_element; }
    // The element's factory name; empty until an output is in place.
    QString name() const { return m_name; }
    // True for the fake output, whether it was asked for or fallen back to.
    bool isFake() const;
    // For an output that does not say when its server is gone (PipeWire's own
    // drops the sound without a word): a check, cheap and safe on any thread,
    // that its server still runs. Empty for the others.
    std::function<bool()> serverCheck() const;

private:
    struct Opened
    {
        // At READY, in no bin yet; closed and freed with the last holder.
        std::shared_ptr<GstElement> sink;
        QString factory;
    };
    static Opened Find(const QStringList &candidates, QStringList *tried);
    void adopt(GstElement *bin, const Opened &opened);

    GstElement *m_element = nullptr;
    QString m_name;
    Opened m_prepared;
};
