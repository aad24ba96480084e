#include "playback/ElapsedTime.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace ElapsedTime {

QString Text(double position)
{
    int minutes = 0;
    int seconds = 0;
    if (position != -1) {
        // nearbyint rounds half to even in the default rounding mode; the clamp keeps
        // a position no track can reach from overflowing the conversion.
        constexpr double Lowest = std::numeric_limits<qint32>::min();
        constexpr double Highest = std::numeric_limits<qint32>::max();
        const double rounded = std::nearbyint(position);
        const qint32 whole
            = std::isnan(rounded) ? 0 : static_cast<qint32>(std::clamp(rounded, Lowest, Highest));
        minutes = whole / 60;
        seconds = whole % 60;
    }
    return QString::number(minutes) + (seconds < 10 ? QLatin1String(":0") : QLatin1String(":"))
        + QString::number(seconds);
}

QString DecimalText(double value, int decimals)
{
    QString text = QString::number(value, 'f', decimals);
    while (text.endsWith(QLatin1Char('0')))
        text.chop(1);
    if (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text == QLatin1String("-0") ? QStringLiteral("0") : text;
}

} // namespace ElapsedTime
