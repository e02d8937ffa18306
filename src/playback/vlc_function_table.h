#pragma once

#include <QLibrary>
#include <QString>
#include <QStringList>

#include <array>
#include <cstdint>
#include <memory>
#include <vlc/vlc.h>

namespace velorina {

// Failure texts of loading libvlc.
inline constexpr const char* LIBVLC_MISSING_TEXT =
    "libvlc.so.5 or libvlccore.so.9 file is not exist.";
inline constexpr const char* LIBVLC_ENTRY_POINT_MISSING_TEXT = "Vlc Function is not imported.";

// The libvlc entry points, resolved by name from the library loaded at run time. Every name of
// ENTRY_POINT_NAMES and the window call must resolve, also those the viewer never calls; the
// set fixes the libvlc interface generation (1.1 to 3.0). Only the entry points the viewer
// calls have a typed member; the others are kept in `entries` only.
struct VlcFunctionTable
{
    static constexpr std::size_t ENTRY_POINT_COUNT = 41;
    static constexpr std::array<const char*, ENTRY_POINT_COUNT> ENTRY_POINT_NAMES = {
        "libvlc_new",
        "libvlc_media_new_path",
        "libvlc_media_new_fd",
        "libvlc_media_player_new",
        "libvlc_media_player_new_from_media",
        "libvlc_media_release",
        "libvlc_media_player_play",
        "libvlc_media_player_stop",
        "libvlc_media_player_release",
        "libvlc_release",
        "libvlc_media_player_set_hwnd",
        "libvlc_media_player_set_media",
        "libvlc_media_player_get_media",
        "libvlc_media_player_set_pause",
        "libvlc_media_event_manager",
        "libvlc_media_player_is_playing",
        "libvlc_media_player_event_manager",
        "libvlc_event_attach",
        "libvlc_event_detach",
        "libvlc_media_parse",
        "libvlc_media_parse_async",
        "libvlc_video_get_adjust_float",
        "libvlc_video_set_adjust_float",
        "libvlc_video_get_adjust_int",
        "libvlc_video_set_adjust_int",
        "libvlc_audio_get_volume",
        "libvlc_audio_set_volume",
        "libvlc_media_player_get_rate",
        "libvlc_media_player_set_rate",
        "libvlc_media_player_get_position",
        "libvlc_media_player_set_position",
        "libvlc_video_get_track_count",
        "libvlc_video_get_track",
        "libvlc_video_set_track",
        "libvlc_video_take_snapshot",
        "libvlc_video_get_aspect_ratio",
        "libvlc_video_set_aspect_ratio",
        "libvlc_media_add_option",
        "libvlc_media_player_get_state",
        "libvlc_video_set_crop_geometry",
        "libvlc_video_get_crop_geometry",
    };
    // The platform's call that gives the player its native window (an X11 window id).
    static constexpr const char* WINDOW_ENTRY_POINT_NAME = "libvlc_media_player_set_xwindow";
    // Optional: when present, libvlc's own mouse and key handling is switched off.
    static constexpr const char* MOUSE_INPUT_ENTRY_POINT_NAME = "libvlc_video_set_mouse_input";
    static constexpr const char* KEY_INPUT_ENTRY_POINT_NAME = "libvlc_video_set_key_input";

    VlcFunctionTable() = default;
    VlcFunctionTable(const VlcFunctionTable&) = delete;
    VlcFunctionTable& operator=(const VlcFunctionTable&) = delete;

    std::unique_ptr<QLibrary> library; // loaded; never unloaded by the destructor
    std::array<QFunctionPointer, ENTRY_POINT_COUNT> entries{};

    libvlc_instance_t* (*newInstance)(int, const char* const*) = nullptr;
    libvlc_media_t* (*mediaNewPath)(libvlc_instance_t*, const char*) = nullptr;
    libvlc_media_player_t* (*mediaPlayerNew)(libvlc_instance_t*) = nullptr;
    void (*mediaRelease)(libvlc_media_t*) = nullptr;
    int (*mediaPlayerPlay)(libvlc_media_player_t*) = nullptr;
    void (*mediaPlayerStop)(libvlc_media_player_t*) = nullptr;
    void (*mediaPlayerRelease)(libvlc_media_player_t*) = nullptr;
    void (*release)(libvlc_instance_t*) = nullptr;
    void (*mediaPlayerSetMedia)(libvlc_media_player_t*, libvlc_media_t*) = nullptr;
    void (*mediaPlayerSetPause)(libvlc_media_player_t*, int) = nullptr;
    int (*mediaPlayerIsPlaying)(libvlc_media_player_t*) = nullptr;
    libvlc_event_manager_t* (*mediaPlayerEventManager)(libvlc_media_player_t*) = nullptr;
    int (*eventAttach)(libvlc_event_manager_t*, libvlc_event_type_t, libvlc_callback_t,
                       void*) = nullptr;
    void (*videoSetAdjustFloat)(libvlc_media_player_t*, unsigned, float) = nullptr;
    void (*videoSetAdjustInt)(libvlc_media_player_t*, unsigned, int) = nullptr;
    int (*audioSetVolume)(libvlc_media_player_t*, int) = nullptr;
    int (*mediaPlayerSetRate)(libvlc_media_player_t*, float) = nullptr;
    void (*mediaPlayerSetPosition)(libvlc_media_player_t*, float) = nullptr;
    void (*videoSetAspectRatio)(libvlc_media_player_t*, const char*) = nullptr;
    void (*mediaAddOption)(libvlc_media_t*, const char*) = nullptr;

    void (*mediaPlayerSetXwindow)(libvlc_media_player_t*, std::uint32_t) = nullptr;
    void (*videoSetMouseInput)(libvlc_media_player_t*, unsigned) = nullptr; // may be null
    void (*videoSetKeyInput)(libvlc_media_player_t*, unsigned) = nullptr;   // may be null
};

// A loaded table, or the failure text (LIBVLC_MISSING_TEXT or LIBVLC_ENTRY_POINT_MISSING_TEXT).
struct VlcLoadResult
{
    std::unique_ptr<VlcFunctionTable> table;
    QString error;
};

// Where libvlc is looked for, in order: the program's folder, then the system's library.
QStringList LibVlcCandidates(const QString& programFolder);

// Loads the first candidate that the dynamic loader accepts and resolves the entry points.
// A library that lacks one is unloaded again and refused; later candidates are not tried.
VlcLoadResult LoadLibVlcFrom(const QStringList& candidates);

// LoadLibVlcFrom(LibVlcCandidates(the program's folder)). When the program's folder holds a
// "plugins" folder and VLC_PLUGIN_PATH is not set, sets it, since libvlc 3 reads its plug-in
// folder from there (the --plugin-path argument is only kept for older versions).
VlcLoadResult LoadLibVlc();

// The process's table: loaded by the first call (on the user-interface thread), then kept.
// Null when loading failed; *error then receives the failure text.
const VlcFunctionTable* SharedVlcFunctions(QString* error = nullptr);

// Unloads the process's table; every player must have been released before.
void UnloadSharedVlcFunctions();

} // namespace velorina
