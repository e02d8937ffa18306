#pragma once

#include "playback/channel_player.h"

#include <QStringList>

#include <atomic>
#include <thread>

namespace velorina {

// Keeps one libvlc instance alive from the program's start to its end, made on a thread of
// its own. libvlc loads its plug-in bank once per process while any instance lives, and each
// channel makes its own instance when its first recording opens (and again when its flip or
// brightness changes): with this one made in parallel with the window, the catalogue scan and
// the web engine, the channels find the bank loaded.
//
// Made and destroyed on the user-interface thread, after the QApplication (the plug-in folder
// comes from the program's folder) and before UnloadSharedVlcFunctions. The destructor waits
// for the thread: libvlc cannot stop a load that has begun, so a quit while the bank loads
// waits for that load to end, then releases the instance.
class VlcWarmUp
{
public:
    VlcWarmUp();
    ~VlcWarmUp();
    VlcWarmUp(const VlcWarmUp&) = delete;
    VlcWarmUp& operator=(const VlcWarmUp&) = delete;
    VlcWarmUp(VlcWarmUp&&) = delete;
    VlcWarmUp& operator=(VlcWarmUp&&) = delete;

    // Whether the instance exists (the thread has finished and libvlc made it).
    bool Ready() const { return ready_.load(); }

private:
    void Run();

    QStringList arguments_; // made before the thread starts
    VlcInstance instance_;  // written by the thread, released after the join
    std::atomic<bool> ready_{false};
    std::thread thread_;
};

} // namespace velorina
