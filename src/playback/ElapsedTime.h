#pragma once

#include <QString>
#include <QtGlobal>

namespace ElapsedTime {

// m:ss of a position in seconds, rounded half to even; minutes without bound;
// -1 (nothing to report) shows 0:00.
QString Text(double position);

// The whole seconds that Text shows of a position: rounded half to even, 0 for -1.
// Equal values give equal texts, so a display can skip a tick that changes nothing.
qint32 WholeSeconds(double position);
// m:ss of a number of whole seconds.
QString WholeSecondsText(qint32 whole);

// A position as plain decimal text with at most `decimals` places, without
// exponent or trailing zeros.
QString DecimalText(double value, int decimals = 6);

// A position in tenths of a second, rounded half to even.
qint64 Tenths(double position);
// Tenths of a second as plain decimal text with one place at most: 123 is
// "12.3", 120 is "12", -10 is "-1".
QString TenthsText(qint64 tenths);

} // namespace ElapsedTime
