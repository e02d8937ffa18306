/*
 * Converts calendar dates and times to and from the automation-date double. FromParts and
 * FromDateTime build a value; Continuous maps it onto a scale that always increases, and WallClock
 * turns that scale back into a date and a time of day, which ToDateTime and ToClockUtc then tag as
 * local or UTC.
 */
#include "catalogue/automation_date.h"

#include <cmath>

namespace velorina {

namespace {

const QDate kEpoch(1899, 12, 30);
constexpr double kSecondsPerDay = 86400.0;

} // namespace

AutomationDate AutomationDate::FromParts(int year, int month, int day, int hour, int minute,
                                         int second)
{
    if (year < 100 || year > 9999 || hour < 0 || hour > 23 || minute < 0 || minute > 59 ||
        second < 0 || second > 59) {
        return {};
    }
    const QDate date(year, month, day);
    if (!date.isValid()) {
        return {};
    }
    // Days before the epoch come out negative: 1899-12-29 gives -1.
    const auto days = static_cast<double>(kEpoch.daysTo(date));
    const double fraction = (hour * 3600.0 + minute * 60.0 + second) / kSecondsPerDay;
    // The automation form keeps the time-of-day fraction positive on both sides of the epoch.
    return {days < 0 ? days - fraction : days + fraction, true};
}

AutomationDate AutomationDate::FromDateTime(const QDateTime& localTime)
{
    if (!localTime.isValid()) {
        return {};
    }
    // Converted first so that the parts read are the local clock's, whatever time zone the
    // argument carries.
    const QDateTime local = localTime.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    return FromParts(d.year(), d.month(), d.day(), t.hour(), t.minute(), t.second());
}

double AutomationDate::Continuous() const
{
    if (value >= 0) {
        return value;
    }
    // -1.25 (1899-12-29 06:00) becomes -0.75: the whole part counts days back, the
    // fraction still counts forward within that day.
    const double whole = std::ceil(value);
    return whole - (value - whole);
}

std::optional<AutomationDate::Clock> AutomationDate::WallClock() const
{
    if (!valid) {
        return std::nullopt;
    }
    // Whole seconds first, so that 23:59:59.9999 does not become a 24th hour.
    const auto total = static_cast<qint64>(std::llround(Continuous() * kSecondsPerDay));
    const auto spd = static_cast<qint64>(kSecondsPerDay);
    // Traced for -0.75: total is -64800, integer division truncates towards zero to 0 days and
    // -64800 seconds, and the correction below gives 21600 seconds on day -1, which is 1899-12-29
    // 06:00.
    qint64 days = total / spd;
    qint64 seconds = total % spd;
    if (seconds < 0) {
        seconds += spd;
        --days;
    }
    return Clock{kEpoch.addDays(days),
                 QTime::fromMSecsSinceStartOfDay(static_cast<int>(seconds * 1000))};
}

QDateTime AutomationDate::ToDateTime() const
{
    const auto wall = WallClock();
    return wall ? QDateTime(wall->date, wall->time) : QDateTime();
}

QDateTime AutomationDate::ToClockUtc() const
{
    const auto wall = WallClock();
    // Built in UTC so that no time-zone or daylight-saving rule can move or reject the clock
    // reading.
    return wall ? QDateTime(wall->date, wall->time, Qt::UTC) : QDateTime();
}

bool AutomationDate::IsEarlierThan(const AutomationDate& other) const
{
    return valid && other.valid && Continuous() < other.Continuous();
}

} // namespace velorina
