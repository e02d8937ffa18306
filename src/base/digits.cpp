/*
 * Checks digit-only texts and converts them to saturated int values.
 */
#include "base/digits.h"

#include <algorithm>
#include <climits>

namespace velorina {

bool AllDigits(QStringView text)
{
    return !text.isEmpty() &&
           std::all_of(text.begin(), text.end(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

int DigitsValue(QStringView digits)
{
    long long v = 0;
    for (QChar c : digits) {
        // Clamping at each step keeps v far below the long long limit, so a long run of nines
        // gives INT_MAX.
        v = std::min<long long>(v * 10 + (c.unicode() - u'0'), INT_MAX);
    }
    return static_cast<int>(v);
}

} // namespace velorina
