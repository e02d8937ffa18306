#pragma once

namespace velorina {

// Caps glibc's malloc arenas at two for a process that plays video. libvlc decodes and frees
// each recording's pictures and buffers on many short-lived threads; glibc gives such threads
// arenas of their own (up to eight a core) and keeps what they freed in each, so the process
// kept growing over the first tens of changes of recording to about half as much again as the
// first recording took. Call it first thing in main(), before any thread starts.
// MALLOC_ARENA_MAX in the environment still wins. Nothing off glibc.
void LimitMallocArenas();

} // namespace velorina
