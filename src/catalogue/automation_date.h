#pragma once

#include <QDateTime>

#include <optional>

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
    // A date and a time of day as a clock shows them, with no time zone.
    struct Clock
    {
        QDate date;
        QTime time;
    };
    // The value's date and time as written (no daylight-saving rule applies); nothing for an
    // invalid value.
    std::optional<Clock> WallClock() const;
    // Local date and time; an invalid QDateTime for an invalid value, and for a time in the
    // hour a clock change skips (use WallClock for texts).
    QDateTime ToDateTime() const;
    // The same clock reading as a UTC date-time, for arithmetic and comparisons free of time
    // zones; invalid for an invalid value.
    QDateTime ToClockUtc() const;

    // Strictly earlier, comparing continuous values; false whenever either side is invalid.
    bool IsEarlierThan(const AutomationDate& other) const;
};

} // namespace velorina
