#pragma once

#include <QPoint>
#include <QSize>

class QWidget;
struct WindowControls;

// The main window's fixed layout. Nothing in it changes at run time.
namespace WindowLayout {

inline constexpr QSize ClientSize { 696, 492 };
// Where the client area's top-left corner goes on the screen.
inline constexpr QPoint InitialPosition { 337, 147 };

// Sizes, places and dresses `window` and its controls.
void Apply(QWidget &window, const WindowControls &controls);

} // namespace WindowLayout
