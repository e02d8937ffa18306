/*
 * Pure conversions between control values and playback values, with no widget or player state: the
 * speed and brightness slider mappings, the rewind and forward targets, the time labels and the
 * mapping between pictures and places. RewindPosition and ForwardPosition both go through Step,
 * which takes its distance from StepSize and turns the moved slider value into a place from 0 to
 * 1.
 */
#include "playback/player_arithmetic.h"

#include <algorithm>
#include <cmath>

namespace velorina {

float SpeedForSliderPosition(int position)
{
    // Position 9 clamps to 7 and reads 2.0; index 0 of the table is never read.
    return SPEED_TABLE[static_cast<std::size_t>(
        std::clamp(position, kSpeedSliderMin, kSpeedSliderMax))];
}

QString RateLabel(float rate)
{
    return QString::asprintf("%.2f", static_cast<double>(rate)) + QStringLiteral(" x");
}

float BrightnessForSliderPosition(int position)
{
    // Not clamped: position 100 gives 2.0 and position 25 gives 0.5.
    return static_cast<float>(position) / 50.0F;
}

std::optional<unsigned> StepSize(const StepInput& in)
{
    if (in.paused) {
        if (in.videoChunkCount == 0) {
            return std::nullopt;
        }
        return static_cast<unsigned>(kPositionSliderMax) /
               static_cast<unsigned>(in.videoChunkCount);
    }
    if (in.durationSeconds == 0) {
        return std::nullopt;
    }
    // The division is done in integers first: a 300-second recording stepping 5 seconds gives
    // 10000 / 300 = 33, times 5 = 165 slider units.
    return static_cast<unsigned>((kPositionSliderMax / in.durationSeconds) * in.stepSeconds);
}

namespace {

std::optional<float> Step(const StepInput& in, int direction)
{
    // At a slider value of 9900 or more, both directions do nothing.
    if (in.sliderPosition + kPositionSliderPage >= kPositionSliderMax) {
        return std::nullopt;
    }
    const std::optional<unsigned> step = StepSize(in);
    if (!step) {
        return std::nullopt;
    }
    // Example: slider 5000 and a step of 250 give 5250 / 10000 = 0.525 forward. Backward past the
    // start is clamped to 0.
    const double p =
        (static_cast<double>(in.sliderPosition) + direction * static_cast<double>(*step)) /
        kPositionSliderMax;
    return static_cast<float>(std::clamp(p, 0.0, 1.0));
}

} // namespace

std::optional<float> RewindPosition(const StepInput& in)
{
    if (in.durationSeconds <= 0) {
        return std::nullopt;
    }
    return Step(in, -1);
}

std::optional<float> ForwardPosition(const StepInput& in)
{
    if (in.durationSeconds == 0) {
        return std::nullopt;
    }
    return Step(in, +1);
}

int SecondsAtPosition(int durationSeconds, float position)
{
    // Truncates: half of a 125-second recording is 62 seconds.
    return static_cast<int>(static_cast<double>(durationSeconds) * static_cast<double>(position));
}

QString SpanLabel(int seconds, int durationSeconds)
{
    const int s = std::max(seconds, 0);
    if (durationSeconds >= 3600) {
        return QString::asprintf("%d:%.2d:%.2d", s / 3600, (s / 60) % 60, s % 60);
    }
    // Minutes with whole hours taken off, then seconds with whole minutes taken off: 125 seconds
    // reads "02:05".
    return QString::asprintf("%.2d:%.2d", (s / 60) - (s / 3600) * 60, s - (s / 60) * 60);
}

QString TimeOfDayLabel(const AutomationDate& recordedAt, int seconds)
{
    int hour = -1, minute = -1, second = -1;
    // The clock reading as UTC: a local time in the hour a clock change skips is invalid.
    const QDateTime start = recordedAt.ToClockUtc();
    if (start.isValid()) {
        // The camera's clock knows no daylight saving: add the seconds to the clock reading.
        const QTime t = start.time().addSecs(seconds);
        hour = t.hour();
        minute = t.minute();
        second = t.second();
    }
    return QString::asprintf("%.2d:%.2d:%.2d", hour, minute, second);
}

int SliderValueForPosition(float position)
{
    // Truncates: 0.12345 gives 1234.
    return static_cast<int>(position * static_cast<float>(kPositionSliderMax));
}

int PictureOfPlace(float position, int pictureCount)
{
    // A thousandth of a picture of slack: a place written as a picture's own start (rounded
    // down in float) names that picture, not the one before.
    const double at = std::floor(static_cast<double>(position) * pictureCount + 1e-3);
    // Clamped to 0..pictureCount-1, so position 1.0 of 10 pictures gives 9, and a count of 0 gives
    // 0.
    return std::clamp(static_cast<int>(at), 0, std::max(pictureCount - 1, 0));
}

float PicturePlace(int index, int pictureCount)
{
    // Index 3 of 10 pictures gives 0.3; with no pictures every index gives 0.
    return pictureCount > 0 ? static_cast<float>(static_cast<double>(index) / pictureCount) : 0.0F;
}

} // namespace velorina
