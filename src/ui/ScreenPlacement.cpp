#include "ui/ScreenPlacement.h"

#include <limits>

namespace ScreenPlacement {

QRect Within(const QRect &frame, const QRect &area)
{
    QRect placed = frame;
    // Right and bottom first, so that an oversized frame ends at the left and top.
    if (placed.right() > area.right())
        placed.moveRight(area.right());
    if (placed.bottom() > area.bottom())
        placed.moveBottom(area.bottom());
    if (placed.left() < area.left())
        placed.moveLeft(area.left());
    if (placed.top() < area.top())
        placed.moveTop(area.top());
    return placed;
}

QRect Beside(const QRect &frame, const QRect &keepClear, const QRect &area)
{
    const QRect wanted = Within(frame, area);
    if (!wanted.intersects(keepClear))
        return wanted;

    QRect below = wanted, above = wanted, right = wanted, left = wanted;
    below.moveTop(keepClear.bottom() + 1);
    above.moveBottom(keepClear.top() - 1);
    right.moveLeft(keepClear.right() + 1);
    left.moveRight(keepClear.left() - 1);

    QRect best = wanted;
    int bestDistance = std::numeric_limits<int>::max();
    for (const QRect &candidate : { below, above, right, left }) {
        // Sliding along the side keeps it clear; it must not slide back onto the rectangle.
        const QRect placed = Within(candidate, area);
        if (placed.intersects(keepClear) || !area.contains(placed))
            continue;
        const int distance = (placed.topLeft() - frame.topLeft()).manhattanLength();
        if (distance < bestDistance) {
            best = placed;
            bestDistance = distance;
        }
    }
    return best;
}

} // namespace ScreenPlacement
