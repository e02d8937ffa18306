#pragma once

// String table rows that code outside the panes' own tables asks for by name.

namespace velorina::rows {

inline constexpr int kEvent = 223;           // "Event": an event recording's type
inline constexpr int kAlways = 224;          // "Always": a continuous recording's type
inline constexpr int kMotion = 288;          // "Parking": a motion recording's type
inline constexpr int kParking = 301;         // "Parking": a parking recording's type
inline constexpr int kManual = 321;          // a manual recording's type
inline constexpr int kProductName = 1306;    // "Velorina Player"
inline constexpr int kUnfinished = 1400;     // "%1 (unfinished)": the type of a cut recording
inline constexpr int kRecoverCommand = 1401; // the list menu's "Recover Recording"
inline constexpr int kRecoverFailed = 1402;  // "The recording could not be recovered: %1"
inline constexpr int kCardFileIsLink = 1600; // "%1 on the card is a link to another place..."

} // namespace velorina::rows
