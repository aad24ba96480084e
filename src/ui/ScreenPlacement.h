#pragma once

#include <QRect>

// Where a top-level window's frame goes so that a listener can see and reach it.
// Rectangles are frames (decorations included) in screen coordinates.
namespace ScreenPlacement {

// `frame` moved, never resized, so that it lies within `area`. A frame larger
// than the area keeps its top-left corner in the area: the caption bar, by which
// it is moved, stays within reach.
QRect Within(const QRect &frame, const QRect &area);

// `frame` moved off `keepClear` and within `area`: below, above, right of or
// left of it, whichever is nearest to where `frame` was asked for. When nothing
// fits, the frame stays where it was asked for, moved within the area.
QRect Beside(const QRect &frame, const QRect &keepClear, const QRect &area);

} // namespace ScreenPlacement
