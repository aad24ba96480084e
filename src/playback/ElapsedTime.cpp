#include "playback/ElapsedTime.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>

namespace ElapsedTime {

namespace {

// nearbyint rounds half to even in the default rounding mode; the clamp keeps a
// value no track can reach from overflowing the conversion.
template<typename Integer> Integer rounded(double value)
{
    constexpr double Lowest = double(std::numeric_limits<Integer>::min());
    // A maximum that a double cannot hold would round up, out of range: the
    // largest double below it instead.
    constexpr double Maximum = double(std::numeric_limits<Integer>::max());
    const double highest
        = std::numeric_limits<Integer>::digits <= std::numeric_limits<double>::digits
        ? Maximum
        : std::nextafter(Maximum, 0.0);
    const double near = std::nearbyint(value);
    return std::isnan(near) ? 0 : static_cast<Integer>(std::clamp(near, Lowest, highest));
}

} // namespace

qint32 WholeSeconds(double position)
{
    return position == -1 ? 0 : rounded<qint32>(position);
}

QString WholeSecondsText(qint32 whole)
{
    const qint32 minutes = whole / 60;
    const qint32 seconds = whole % 60;
    return QString::number(minutes) + (seconds < 10 ? QLatin1String(":0") : QLatin1String(":"))
        + QString::number(seconds);
}

QString Text(double position)
{
    return WholeSecondsText(WholeSeconds(position));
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

qint64 Tenths(double position)
{
    return rounded<qint64>(position * 10);
}

QString TenthsText(qint64 tenths)
{
    const qint64 whole = tenths / 10;
    const qint64 tenth = std::llabs(tenths % 10);
    // -0.3 has no whole part to carry its sign.
    QString text = tenths < 0 && whole == 0 ? QStringLiteral("-0") : QString::number(whole);
    if (tenth != 0)
        text += QLatin1Char('.') + QString::number(tenth);
    return text;
}

} // namespace ElapsedTime
