#pragma once

#include <QPalette>
#include <QRect>

#include <span>

class QWidget;

// The main window's fixed layout, one row per visible control (found by its
// objectName): rectangle in pixels at 96 dpi from the top-left corner of the client
// area, font, background, text alignment and the name a screen reader announces.
// Nothing in it changes at run time.
struct ControlPlacement
{
    enum class Font { Default, DefaultBold, Notice, Version, None };
    enum class Fill { Default, TitleBarText, WindowBorder, White };

    const char *name;
    QRect rect;
    Font font;
    Fill background;
    // Horizontal alignment of the control's text; zero for controls without text.
    Qt::Alignment alignment;
    // Null for the track buttons, which are named after their tracks.
    const char *accessibleName;
};

namespace WindowLayout {

inline constexpr QSize ClientSize { 696, 492 };
// Where the client area's top-left corner goes on the screen.
inline constexpr QPoint InitialPosition { 337, 147 };

std::span<const ControlPlacement> VisibleControls();
// Controls that exist for their handlers or read-outs but are never shown.
std::span<const char *const> HiddenControls();
// The visible controls that are not labels, from the bottom of the stack up; the
// labels lie beneath all of them.
std::span<const char *const> StackingOrder();
// The controls that take keyboard focus, in Tab order; the track buttons are one stop.
std::span<const char *const> TabOrder();

// Sizes, places and dresses `window` and its controls.
void Apply(QWidget &window);

} // namespace WindowLayout
