#pragma once

#include <QFont>
#include <QPalette>

// Fonts and colours shared by both windows. Sizes are in pixels, not points: the
// layout is fixed in pixels, so text must keep its size whatever DPI the display
// reports, and Qt scales both together with the device pixel ratio.
namespace Appearance {

// The small sans-serif dialog font every control uses unless it names another.
QFont DefaultFont();
// The same, bold, for the buy button.
QFont DefaultBoldFont();
// A tiny, crisp, unsmoothed font for the footer strip: 8 px for the notice,
// 7 px for the version text.
QFont FooterFont(int pixelSize);
// The large Arial-like font of the plea text.
QFont PleaFont();

// The desktop colours the layout names, as palette roles so that they follow the
// listener's colour scheme.
inline constexpr QPalette::ColorRole ButtonFace = QPalette::Button;
inline constexpr QPalette::ColorRole ButtonText = QPalette::ButtonText;
// Text on an active title bar: drawn on the highlight colour, so the highlighted-text role.
inline constexpr QPalette::ColorRole TitleBarText = QPalette::HighlightedText;
// A window's border: the light grey between the face and its shadow.
inline constexpr QPalette::ColorRole WindowBorder = QPalette::Midlight;

// Gives `widget` a filled background of `role` from its own palette, and text
// that stays readable on it: a colour scheme's text colour is meant for its own
// backgrounds, not for one the window fixes (a dark scheme's white text on the
// white mode labels), so where it falls below WCAG AA contrast (4.5:1) the text
// turns black or white, whichever reads better.
void FillBackground(QWidget &widget, QPalette::ColorRole role);
// Gives `widget` a filled background of one fixed colour, and text that stays
// readable on it.
void FillBackground(QWidget &widget, const QColor &colour);
// Gives a text box a field of `role` instead of its base colour, and text that
// stays readable on it.
void FillField(QWidget &box, QPalette::ColorRole role);

} // namespace Appearance
