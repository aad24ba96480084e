#include "ui/Appearance.h"

#include <QWidget>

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
    // Liberation Sans keeps Arial's narrow metrics, so the titles fit rows laid out for
    // an 8-point dialog font; DejaVu Sans is the wider fallback every desktop has.
    return sansSerif({ QStringLiteral("Liberation Sans"), QStringLiteral("DejaVu Sans") }, 11);
}

QFont DefaultBoldFont()
{
    QFont font = DefaultFont();
    font.setBold(true);
    return font;
}

QFont FooterFont(int pixelSize)
{
    QFont font = sansSerif({ QStringLiteral("DejaVu Sans"), QStringLiteral("Liberation Sans") },
                           pixelSize);
    // Whole pixels, no smoothing: the look of a small bitmap font.
    font.setStyleStrategy(QFont::NoAntialias);
    font.setHintingPreference(QFont::PreferFullHinting);
    return font;
}

QFont PleaFont()
{
    return sansSerif({ QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"),
                       QStringLiteral("DejaVu Sans") },
                     19);
}

void FillBackground(QWidget &widget, QPalette::ColorRole role)
{
    widget.setBackgroundRole(role);
    widget.setAutoFillBackground(true);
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
}

} // namespace Appearance
