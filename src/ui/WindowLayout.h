#pragma once

#include <QRect>

#include <span>

class QWidget;

// Where each visible control of the main window sits, in pixels at 96 dpi from the
// top-left corner of the client area. The layout is fixed: nothing moves at run time.
struct ControlPlacement
{
    const char *name;
    QRect rect;
};

namespace WindowLayout {

inline constexpr QSize ClientSize{696, 492};
inline constexpr QPoint InitialPosition{337, 147};

std::span<const ControlPlacement> VisibleControls();
// Controls that exist for their handlers or read-outs but are never shown.
std::span<const char *const> HiddenControls();

// Places every control of `window` (found by objectName) and hides the hidden ones.
void Apply(QWidget &window);

} // namespace WindowLayout
