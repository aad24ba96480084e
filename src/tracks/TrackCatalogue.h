#pragma once

#include <QString>

// The album's fixed track table: track number, packaged resource and the radio
// button that stands for it. The button numbers skip 5 (Option5 never existed).
namespace TrackCatalogue {

inline constexpr int TrackCount = 11;

// Resource identifier of track n: 100 + n.
int ResourceId(int track);
// Qt resource path of a packaged item, e.g. ":/CUSTOM/101".
QString ResourcePath(int resourceId);
// Design name of track n's radio button ("Option1".."Option4", "Option6".."Option12").
QString ButtonName(int track);
// Caption of track n's radio button.
QString Title(int track);

} // namespace TrackCatalogue
