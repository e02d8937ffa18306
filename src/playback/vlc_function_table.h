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
inline constexpr const char* kLibVlcMissingText =
    "libvlc.so.5 or libvlccore.so.9 file is not exist.";
inline constexpr const char* kLibVlcEntryPointMissingText = "Vlc Function is not imported.";

// Every libvlc entry point the viewer requires, named once: X(member, libvlc name). The list
// gives both the names the loader must resolve and the typed members (typed from libvlc's own
// declarations), so a name can be neither misspelt nor left without its member. The set fixes
// the libvlc interface generation (1.1 to 3.0): a library lacking any of them is refused,
// also of those the viewer never calls.
#define VELORINA_LIBVLC_ENTRY_POINTS(X)                                                            \
    X(newInstance, libvlc_new)                                                                     \
    X(mediaNewPath, libvlc_media_new_path)                                                         \
    X(mediaNewLocation, libvlc_media_new_location)                                                 \
    X(mediaNewFd, libvlc_media_new_fd)                                                             \
    X(mediaPlayerNew, libvlc_media_player_new)                                                     \
    X(mediaPlayerNewFromMedia, libvlc_media_player_new_from_media)                                 \
    X(mediaRelease, libvlc_media_release)                                                          \
    X(mediaPlayerPlay, libvlc_media_player_play)                                                   \
    X(mediaPlayerStop, libvlc_media_player_stop)                                                   \
    X(mediaPlayerRelease, libvlc_media_player_release)                                             \
    X(release, libvlc_release)                                                                     \
    X(mediaPlayerSetHwnd, libvlc_media_player_set_hwnd)                                            \
    X(mediaPlayerSetMedia, libvlc_media_player_set_media)                                          \
    X(mediaPlayerGetMedia, libvlc_media_player_get_media)                                          \
    X(mediaPlayerSetPause, libvlc_media_player_set_pause)                                          \
    X(mediaEventManager, libvlc_media_event_manager)                                               \
    X(mediaPlayerIsPlaying, libvlc_media_player_is_playing)                                        \
    X(mediaPlayerEventManager, libvlc_media_player_event_manager)                                  \
    X(eventAttach, libvlc_event_attach)                                                            \
    X(eventDetach, libvlc_event_detach)                                                            \
    X(mediaParse, libvlc_media_parse)                                                              \
    X(mediaParseAsync, libvlc_media_parse_async)                                                   \
    X(videoGetAdjustFloat, libvlc_video_get_adjust_float)                                          \
    X(videoSetAdjustFloat, libvlc_video_set_adjust_float)                                          \
    X(videoGetAdjustInt, libvlc_video_get_adjust_int)                                              \
    X(videoSetAdjustInt, libvlc_video_set_adjust_int)                                              \
    X(audioGetVolume, libvlc_audio_get_volume)                                                     \
    X(audioSetVolume, libvlc_audio_set_volume)                                                     \
    X(mediaPlayerGetRate, libvlc_media_player_get_rate)                                            \
    X(mediaPlayerSetRate, libvlc_media_player_set_rate)                                            \
    X(mediaPlayerGetPosition, libvlc_media_player_get_position)                                    \
    X(mediaPlayerSetPosition, libvlc_media_player_set_position)                                    \
    X(videoGetTrackCount, libvlc_video_get_track_count)                                            \
    X(videoGetTrack, libvlc_video_get_track)                                                       \
    X(videoSetTrack, libvlc_video_set_track)                                                       \
    X(videoTakeSnapshot, libvlc_video_take_snapshot)                                               \
    X(videoGetAspectRatio, libvlc_video_get_aspect_ratio)                                          \
    X(videoSetAspectRatio, libvlc_video_set_aspect_ratio)                                          \
    X(mediaAddOption, libvlc_media_add_option)                                                     \
    X(mediaPlayerGetState, libvlc_media_player_get_state)                                          \
    X(videoSetCropGeometry, libvlc_video_set_crop_geometry)                                        \
    X(videoGetCropGeometry, libvlc_video_get_crop_geometry)

// The loaded libvlc entry points. Shared by every player made through it
// (std::shared_ptr), so no player outlives the library it calls into; the library is
// unloaded with the last holder.
struct VlcFunctionTable
{
#define VELORINA_COUNT_ENTRY(member, name) +1
    static constexpr std::size_t kEntryPointCount =
        0 VELORINA_LIBVLC_ENTRY_POINTS(VELORINA_COUNT_ENTRY);
#undef VELORINA_COUNT_ENTRY
#define VELORINA_ENTRY_NAME(member, name) #name,
    static constexpr std::array<const char*, kEntryPointCount> kEntryPointNames = {
        VELORINA_LIBVLC_ENTRY_POINTS(VELORINA_ENTRY_NAME)};
#undef VELORINA_ENTRY_NAME
    // The platform's call that gives the player its native window (an X11 window id).
    static constexpr const char* kWindowEntryPointName = "libvlc_media_player_set_xwindow";
    // Optional: when present, libvlc's own mouse and key handling is switched off.
    static constexpr const char* kMouseInputEntryPointName = "libvlc_video_set_mouse_input";
    static constexpr const char* kKeyInputEntryPointName = "libvlc_video_set_key_input";
    // Optional: a paused player's step to its next picture (without it a step is a seek).
    static constexpr const char* kNextFrameEntryPointName = "libvlc_media_player_next_frame";
    // Optional (libvlc 2.1 on): libvlc's messages to a handler of the program's instead of
    // standard error, and the kind of object that said one.
    static constexpr const char* kLogSetEntryPointName = "libvlc_log_set";
    static constexpr const char* kLogGetObjectEntryPointName = "libvlc_log_get_object";

    VlcFunctionTable() = default;
    ~VlcFunctionTable();
    VlcFunctionTable(const VlcFunctionTable&) = delete;
    VlcFunctionTable& operator=(const VlcFunctionTable&) = delete;
    VlcFunctionTable(VlcFunctionTable&&) = delete;
    VlcFunctionTable& operator=(VlcFunctionTable&&) = delete;

    std::unique_ptr<QLibrary> library; // loaded; unloaded by the destructor
    // The resolved entries in the order of kEntryPointNames.
    std::array<QFunctionPointer, kEntryPointCount> entries{};

// libvlc marks a few of the required names deprecated; naming their type is not a use.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
#define VELORINA_ENTRY_MEMBER(member, name) decltype(&::name) member = nullptr;
    VELORINA_LIBVLC_ENTRY_POINTS(VELORINA_ENTRY_MEMBER)
#undef VELORINA_ENTRY_MEMBER
#pragma GCC diagnostic pop

    decltype(&::libvlc_media_player_set_xwindow) mediaPlayerSetXwindow = nullptr;
    decltype(&::libvlc_video_set_mouse_input) videoSetMouseInput = nullptr;     // may be null
    decltype(&::libvlc_video_set_key_input) videoSetKeyInput = nullptr;         // may be null
    decltype(&::libvlc_media_player_next_frame) mediaPlayerNextFrame = nullptr; // may be null
    decltype(&::libvlc_log_set) logSet = nullptr;                               // may be null
    decltype(&::libvlc_log_get_object) logGetObject = nullptr;                  // may be null
};

using VlcFunctions = std::shared_ptr<const VlcFunctionTable>;

// A loaded table, or the failure text (kLibVlcMissingText or kLibVlcEntryPointMissingText).
struct VlcLoadResult
{
    VlcFunctions table;
    QString error;
};

// Where libvlc is looked for, in order: the program's folder, then the system's library.
QStringList LibVlcCandidates(const QString& programFolder);

// Loads the first candidate that the dynamic loader accepts and resolves the entry points.
// A library that lacks one is unloaded again and refused; later candidates are not tried.
VlcLoadResult LoadLibVlcFrom(const QStringList& candidates);

// When the program's folder holds a "plugins" folder and VLC_PLUGIN_PATH is not set, sets it,
// since libvlc 3 reads its plug-in folder from there (the --plugin-path argument is only kept
// for older versions). Changes the environment: call it before other threads read it.
void PrepareVlcPluginPath();

// PrepareVlcPluginPath, then LoadLibVlcFrom(LibVlcCandidates(the program's folder)).
VlcLoadResult LoadLibVlc();

// The process's table: loaded by the first call, then kept. Any thread may call it (the
// warm-up thread and the first pane may ask at once: the second waits for the first's load).
// Null when loading failed; *error then receives the failure text.
VlcFunctions SharedVlcFunctions(QString* error = nullptr);

// Lets go of the process's table; the library is unloaded once the last player holding it
// is gone.
void UnloadSharedVlcFunctions();

} // namespace velorina
