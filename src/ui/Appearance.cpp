#include "ui/Appearance.h"

#include <QWidget>

#include <algorithm>
#include <cmath>
#include <initializer_list>

namespace Appearance {
namespace {

QFont sansSerif(const QStringList &families, int pixelSize)
{
    QFont font;
    font.setFamilies(families);
    font.setStyleHint(QFont::SansSerif);
    font.setPixelSize(pixelSize);
    return font;
}

} // namespace

QFont DefaultFont()
{
    // The layout's own dialog font where Windows has it; Liberation Sans keeps
    // Arial's narrow metrics, so the titles fit rows laid out for an 8-point dialog
    // font; DejaVu Sans is the wider fallback every desktop has.
    return sansSerif({ QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"),
                       QStringLiteral("DejaVu Sans") },
                     11);
}

QFont DefaultBoldFont()
{
    QFont font = DefaultFont();
    font.setBold(true);
    return font;
}

QFont FooterFont(int pixelSize)
{
    QFont font = sansSerif({ QStringLiteral("Small Fonts"), QStringLiteral("DejaVu Sans"),
                             QStringLiteral("Liberation Sans") },
                           pixelSize);
    // Whole pixels, no smoothing: the look of a small bitmap font.
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

QFont PleaFont()
{
    return sansSerif({ QStringLiteral("Arial"), QStringLiteral("Liberation Sans"),
                       QStringLiteral("Arimo"), QStringLiteral("DejaVu Sans") },
                     19);
}

namespace {

// The least contrast between text and its background that we accept: WCAG AA
// for normal text.
constexpr double ReadableContrast = 4.5;

// The WCAG contrast ratio of two colours, 1 to 21.
double contrast(const QColor &a, const QColor &b)
{
    // Relative luminance of an sRGB colour.
    const auto luminance = [](const QColor &colour) {
        const auto linear = [](float channel) {
            return channel <= 0.04045f ? channel / 12.92 : std::pow((channel + 0.055) / 1.055, 2.4);
        };
        const QColor rgb = colour.toRgb();
        return 0.2126 * linear(rgb.redF()) + 0.7152 * linear(rgb.greenF())
            + 0.0722 * linear(rgb.blueF());
    };
    const double la = luminance(a);
    const double lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// `text` when it is readable on `background`; otherwise black or white,
// whichever contrasts more.
QColor readableOn(const QColor &background, const QColor &text)
{
    if (contrast(background, text) >= ReadableContrast)
        return text;
    const QColor black(Qt::black);
    const QColor white(Qt::white);
    return contrast(background, black) >= contrast(background, white) ? black : white;
}

// Makes the text roles of `widget` readable on its background `role`, in the
// groups a listener reads (a disabled text need not be). A role that is
// readable already is left to follow the colour scheme.
void keepTextReadable(QWidget &widget, QPalette::ColorRole background,
                      std::initializer_list<QPalette::ColorRole> textRoles)
{
    QPalette palette = widget.palette();
    bool changed = false;
    for (const QPalette::ColorGroup group : { QPalette::Active, QPalette::Inactive }) {
        const QColor fill = palette.color(group, background);
        for (const QPalette::ColorRole role : textRoles) {
            const QColor readable = readableOn(fill, palette.color(group, role));
            if (readable != palette.color(group, role)) {
                palette.setColor(group, role, readable);
                changed = true;
            }
        }
    }
    if (changed)
        widget.setPalette(palette);
}

} // namespace

void FillBackground(QWidget &widget, QPalette::ColorRole role)
{
    widget.setBackgroundRole(role);
    widget.setAutoFillBackground(true);
    keepTextReadable(widget, role, { QPalette::WindowText, QPalette::ButtonText });
}

void FillBackground(QWidget &widget, const QColor &colour)
{
    // A widget without a role of its own borrows its parent's: name one, so the
    // colour goes where it is drawn from and nowhere else.
    widget.setBackgroundRole(QPalette::Window);
    QPalette palette = widget.palette();
    palette.setColor(QPalette::Window, colour);
    widget.setPalette(palette);
    widget.setAutoFillBackground(true);
    keepTextReadable(widget, QPalette::Window, { QPalette::WindowText, QPalette::ButtonText });
}

void FillField(QWidget &box, QPalette::ColorRole role)
{
    QPalette palette = box.palette();
    palette.setBrush(QPalette::Base, palette.brush(role));
    box.setPalette(palette);
    keepTextReadable(box, QPalette::Base, { QPalette::Text });
}

} // namespace Appearance
