#include "ui/WidgetStyle.h"

#include <QApplication>
#include <QStyle>

// Windows' own style frames a push button so deeply that the 17-pixel buttons
// of the layout keep 9 pixels for their text: Fusion, which the layout is drawn
// in elsewhere, keeps the text whole and takes Windows' colours all the same.
void WidgetStyle::Apply()
{
    if (QApplication::style()->name() != QLatin1String("fusion"))
        QApplication::setStyle(QStringLiteral("Fusion"));
}
