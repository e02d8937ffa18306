// A stand-in for libvlc that exports the entry point names the viewer resolves and does
// nothing. Compiled several times; OMIT_<name> leaves one name out.
#define STUB(name)                                                                                 \
    extern "C" __attribute__((visibility("default"))) void name() {}

// Each STUB line exports an unmangled C symbol of that name that takes no arguments and does
// nothing, so a lookup by name finds it. Only three names have guards: libvlc_media_parse_async,
// libvlc_video_get_crop_geometry and libvlc_media_player_set_xwindow. Defining one of those OMIT_
// macros builds a library that lacks just that symbol, for checking how resolution copes with a
// missing entry point. Every other name listed here is always exported.
STUB(libvlc_new)
STUB(libvlc_media_new_path)
STUB(libvlc_media_new_location)
STUB(libvlc_media_new_fd)
STUB(libvlc_media_player_new)
STUB(libvlc_media_player_new_from_media)
STUB(libvlc_media_release)
STUB(libvlc_media_player_play)
STUB(libvlc_media_player_stop)
STUB(libvlc_media_player_release)
STUB(libvlc_release)
STUB(libvlc_media_player_set_hwnd)
STUB(libvlc_media_player_set_media)
STUB(libvlc_media_player_get_media)
STUB(libvlc_media_player_set_pause)
STUB(libvlc_media_event_manager)
STUB(libvlc_media_player_is_playing)
STUB(libvlc_media_player_event_manager)
STUB(libvlc_event_attach)
STUB(libvlc_event_detach)
STUB(libvlc_media_parse)
#ifndef OMIT_libvlc_media_parse_async
STUB(libvlc_media_parse_async)
#endif
STUB(libvlc_video_get_adjust_float)
STUB(libvlc_video_set_adjust_float)
STUB(libvlc_video_get_adjust_int)
STUB(libvlc_video_set_adjust_int)
STUB(libvlc_audio_get_volume)
STUB(libvlc_audio_set_volume)
STUB(libvlc_media_player_get_rate)
STUB(libvlc_media_player_set_rate)
STUB(libvlc_media_player_get_position)
STUB(libvlc_media_player_set_position)
STUB(libvlc_video_get_track_count)
STUB(libvlc_video_get_track)
STUB(libvlc_video_set_track)
STUB(libvlc_video_take_snapshot)
STUB(libvlc_video_get_aspect_ratio)
STUB(libvlc_video_set_aspect_ratio)
STUB(libvlc_media_add_option)
STUB(libvlc_media_player_get_state)
STUB(libvlc_video_set_crop_geometry)
#ifndef OMIT_libvlc_video_get_crop_geometry
STUB(libvlc_video_get_crop_geometry)
#endif
#ifndef OMIT_libvlc_media_player_set_xwindow
STUB(libvlc_media_player_set_xwindow)
#endif
