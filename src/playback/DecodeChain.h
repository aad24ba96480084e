#pragma once

#include <QString>

#include <vector>

typedef struct _GstElement GstElement;

// The pipeline's elements that turn the file into sound for the audio output:
// file reader, parser, decoder, conversion and volume, in that order.
class DecodeChain
{
public:
    // Makes the elements inside `bin`; false, with the reason in *error, when
    // one of them is missing.
    bool make(GstElement *bin, QString *error);
    // Links the elements in their order and `output` after them.
    bool link(GstElement *output) const;

    GstElement *source() const { return m_elements.front(); }
    GstElement *parser() const { return m_elements[1]; }
    GstElement *volume() const { return m_elements.back(); }

private:
    std::vector<GstElement *> m_elements;
};
