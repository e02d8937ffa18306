#pragma once

// The numbers of the player control pane that need no widget: the speed table, the rewind and
// forward steps, the brightness of a slider position and the time labels.

#include "catalogue/automation_date.h"

#include <QString>

#include <array>
#include <optional>

namespace velorina {

// Rate of each speed slider position 1..7 (index 0 is unused).
inline constexpr std::array<float, 8> SPEED_TABLE = {1.0F,  0.10F, 0.25F, 0.50F,
                                                     1.00F, 1.25F, 1.50F, 2.00F};
inline constexpr int kSpeedSliderMin = 1;
inline constexpr int kSpeedSliderMax = 7;
inline constexpr int kSpeedSliderDefault = 4;
inline constexpr int kBrightnessSliderDefault = 50;
inline constexpr int kPositionSliderMax = 10000;
inline constexpr int kPositionSliderPage = 100;
inline constexpr int kDefaultStepSeconds = 5;
inline constexpr int kDefaultVolume = 30;

// The rate of a speed slider position; positions outside 1..7 are clamped.
float SpeedForSliderPosition(int position);
// "1.00 x".
QString RateLabel(float rate);
// Brightness of a brightness slider position: position / 50 (1.0 at 50).
float BrightnessForSliderPosition(int position);

// What the rewind and forward buttons need to know.
struct StepInput
{
    int sliderPosition = 0;  // 0..10000
    int durationSeconds = 0; // of the current recording
    int videoChunkCount = 0; // -1 when the recording has no video track
    int stepSeconds = kDefaultStepSeconds;
    bool paused = false;
};

// The step in slider units: one chunk's share while paused (unsigned division, so a chunk
// count of -1 gives 0), otherwise the share of a second times the step seconds. Nothing when
// paused on a recording without chunks.
std::optional<unsigned> StepSize(const StepInput& in);
// The position (0..1) rewind or forward asks for, or nothing when the button is inert: no
// duration (not positive for rewind), the last 1 % of the bar, or no step.
std::optional<float> RewindPosition(const StepInput& in);
std::optional<float> ForwardPosition(const StepInput& in);

// Whole seconds at a play position of a recording.
int SecondsAtPosition(int durationSeconds, float position);
// "mm:ss" for recordings under an hour; "h:mm:ss" once the recording is an hour or longer
// (a 75-minute recording reads "1:15:00", not "15:00"). Both labels of one recording use the
// same form, chosen by its duration.
QString SpanLabel(int seconds, int durationSeconds);
// Time of day at a number of seconds after the start of the recording: "hh:mm:ss", each part
// that cannot be read printed as -1 ("-01").
QString TimeOfDayLabel(const AutomationDate& recordedAt, int seconds);
// The position slider value of a play position, truncated.
int SliderValueForPosition(float position);

// Pictures of a recording of pictureCount pictures (its video chunks, one picture each),
// numbered from 0, against positions 0..1 of the recording.
// The picture that starts at or before position: the one a still of that place shows.
int PictureOfPlace(float position, int pictureCount);
// Where picture index starts.
float PicturePlace(int index, int pictureCount);

} // namespace velorina
