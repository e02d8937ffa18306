// The libvlc instance the program keeps from its start, with the real libvlc: a quit while it
// still loads the plug-ins ends without hanging, and a channel's instance made while it lives
// works.

#include "playback/vlc_arguments.h"
#include "playback/vlc_function_table.h"
#include "playback/vlc_warm_up.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <vector>

using namespace velorina;

namespace {

libvlc_instance_t* ChannelInstance(const VlcFunctionTable& vlc)
{
    std::vector<QByteArray> bytes;
    for (const QString& a : ChannelInstanceArguments(FLIP_NONE, QString())) {
        bytes.push_back(a.toLocal8Bit());
    }
    std::vector<const char*> argv;
    for (const QByteArray& b : bytes) {
        argv.push_back(b.constData());
    }
    return vlc.newInstance(static_cast<int>(argv.size()), argv.data());
}

} // namespace

TEST(VlcWarmUp, EndsCleanlyWhetherLeftWhileLoadingOrAfter)
{
    int argc = 1;
    char name[] = "test_vlc_warm_up";
    char* argv[] = {name, nullptr};
    const QCoreApplication app(argc, argv);

    // Left at once, as by a quit during start-up: the destructor waits for the load to end.
    // The first time the library itself is loaded by both threads at once, as by the first
    // pane while the warm-up loads.
    for (int i = 0; i < 5; ++i) {
        const VlcWarmUp leftAtOnce;
        if (i == 0) {
            ASSERT_TRUE(SharedVlcFunctions());
        }
    }

    {
        const VlcWarmUp warmUp;
        const QDeadlineTimer deadline(20000);
        while (!warmUp.Ready() && !deadline.hasExpired()) {
            QThread::msleep(5);
        }
        ASSERT_TRUE(warmUp.Ready()) << "libvlc's instance was not made";
        const VlcFunctions vlc = SharedVlcFunctions();
        ASSERT_TRUE(vlc);
        libvlc_instance_t* channel = ChannelInstance(*vlc);
        ASSERT_NE(channel, nullptr);
        vlc->release(channel);
    }
    UnloadSharedVlcFunctions();
}
