#pragma once

#include <QString>
#include <QStringList>

typedef struct _GstElement GstElement;

// The element at the end of the pipeline that plays the sound: the first of the
// listener's outputs that opens its device, or else a fake one that only keeps
// time. The pipeline owns the element; this keeps track of which one it is.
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
    // Takes the output, linked after `upstream`, out of `bin` and links the fake
    // one in its place; false when that can't be done.
    bool replaceWithFake(GstElement *bin, GstElement *upstream, bool untimed);

    GstElement *element() const { return m_element; }
    // The element's factory name; empty until an output is in place.
    QString name() const { return m_name; }
    // True for the fake output, whether it was asked for or fallen back to.
    bool isFake() const;

private:
    GstElement *m_element = nullptr;
    QString m_name;
};
