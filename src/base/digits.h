#pragma once

#include <QStringView>

namespace velorina {

// True for a non-empty text of the digits 0 to 9 only (no sign, no blanks): how the option
// and settings files write their numbers.
bool AllDigits(QStringView text);

// The number of a text of digits only, saturated at INT_MAX.
int DigitsValue(QStringView digits);

} // namespace velorina
