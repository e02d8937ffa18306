#include "playback/vlc_warm_up.h"

#include "base/log.h"
#include "playback/vlc_arguments.h"

#include <QCoreApplication>

namespace velorina {

VlcWarmUp::VlcWarmUp()
{
    // The environment is changed here, before the thread exists, and the program's folder
    // (which Qt caches on its first use) is read here too: the thread only reads both.
    PrepareVlcPluginPath();
    // A channel's own arguments: --no-xlib above all, since without it libvlc would call
    // XInitThreads from the thread while the window is already talking to the X server.
    arguments_ = ChannelInstanceArguments(FLIP_NONE, QCoreApplication::applicationDirPath());
    thread_ = std::thread([this] { Run(); });
}

VlcWarmUp::~VlcWarmUp()
{
    thread_.join(); // then the instance goes, through the table it was made with
}

void VlcWarmUp::Run()
{
    const VlcFunctions vlc = SharedVlcFunctions();
    if (!vlc) {
        return; // the first pane loads it again and tells the user why it failed
    }
    instance_ = NewVlcInstance(vlc, arguments_);
    if (!instance_) {
        LogEvent(QStringLiteral("libvlc instance not created"), "VlcWarmUp", "Run");
        return;
    }
    ready_.store(true);
}

} // namespace velorina
