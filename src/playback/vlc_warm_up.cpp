#include "playback/vlc_warm_up.h"

#include "base/log.h"
#include "playback/vlc_arguments.h"

#include <QCoreApplication>

#include <vector>

namespace velorina {

VlcWarmUp::VlcWarmUp()
{
    // The environment is changed here, before the thread exists, and the program's folder
    // (which Qt caches on its first use) is read here too: the thread only reads both.
    PrepareVlcPluginPath();
    // A channel's own arguments: --no-xlib above all, since without it libvlc would call
    // XInitThreads from the thread while the window is already talking to the X server.
    const QStringList arguments =
        ChannelInstanceArguments(FLIP_NONE, QCoreApplication::applicationDirPath());
    for (const QString& a : arguments) {
        arguments_.push_back(a.toLocal8Bit());
    }
    thread_ = std::thread([this] { Run(); });
}

VlcWarmUp::~VlcWarmUp()
{
    thread_.join();
    if (instance_ != nullptr) {
        vlc_->release(instance_);
    }
}

void VlcWarmUp::Run()
{
    vlc_ = SharedVlcFunctions();
    if (!vlc_) {
        return; // the first pane loads it again and tells the user why it failed
    }
    std::vector<const char*> argv;
    for (const QByteArray& a : arguments_) {
        argv.push_back(a.constData());
    }
    instance_ = vlc_->newInstance(static_cast<int>(argv.size()), argv.data());
    if (instance_ == nullptr) {
        LogEvent(QStringLiteral("libvlc instance not created"), "VlcWarmUp", "Run");
        return;
    }
    ready_.store(true);
}

} // namespace velorina
