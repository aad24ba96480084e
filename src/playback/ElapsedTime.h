#pragma once

#include <QString>

namespace ElapsedTime {

// m:ss of a position in seconds, rounded half to even; minutes without bound;
// -1 (nothing to report) shows 0:00.
QString Text(double position);

// A position as plain decimal text with at most `decimals` places, without
// exponent or trailing zeros.
QString DecimalText(double value, int decimals = 6);

} // namespace ElapsedTime
