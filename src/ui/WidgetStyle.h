#pragma once

// The widget style the fixed layout is drawn in, one implementation per
// platform.
namespace WidgetStyle {

// Run before the windows are laid out; later calls change nothing.
void Apply();

} // namespace WidgetStyle
