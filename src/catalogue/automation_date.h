#pragma once

#include <QDateTime>

namespace velorina {

// A date and time as the camera software keeps it: days since 1899-12-30 in a double
// (the OLE automation date) plus a valid flag. Values before 1899-12-30 have a negative
// whole part and a positive time-of-day fraction, so they are mapped onto a continuous
// scale before they are compared.
struct AutomationDate
{
    double value = 0.0;
    bool valid = false;

    // Builds a local date and time from its parts; an impossible date (year outside
    // 100..9999, a day the month does not have, hour > 23, minute or second > 59) is invalid.
    static AutomationDate FromParts(int year, int month, int day, int hour, int minute, int second);
    static AutomationDate FromDateTime(const QDateTime& localTime);

    // The value on a scale where later is always larger.
    double Continuous() const;
    // Local date and time; an invalid QDateTime for an invalid value.
    QDateTime ToDateTime() const;

    // Strictly earlier, comparing continuous values; false whenever either side is invalid.
    bool IsEarlierThan(const AutomationDate& other) const;
};

} // namespace velorina
