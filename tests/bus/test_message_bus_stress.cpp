// Many threads at the bus at once, and the bus shut down in the middle of a burst; also run
// under ThreadSanitizer.

#include "base/ui_thread.h"
#include "bus/message_bus.h"
#include "bus/playback_session.h"
#include "bus_test_support.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QObject>

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>
#include <vector>

using namespace velorina;
using namespace bus_testing;

namespace {

QCoreApplication& App()
{
    static int argc = 1;
    static char name[] = "test_message_bus_stress";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
    return app;
}

// A listener that must never be called once its removal has returned.
class ChurnListener : public IListener
{
public:
    explicit ChurnListener(std::atomic<int>& lateCalls) : lateCalls_(lateCalls) {}
    void OnMessage(unsigned, const MessagePayload*) override
    {
        if (removed.load()) {
            lateCalls_.fetch_add(1);
        }
    }
    std::atomic<bool> removed{false};

private:
    std::atomic<int>& lateCalls_;
};

// The first listener: reads the play list and hops to the UI thread for every message, as
// the panes do; now and then flushes the queue or posts again.
class PaneLike : public IListener
{
public:
    PaneLike(MessageBus& bus, QObject& window, std::atomic<int>& created)
        : bus_(bus), window_(window), created_(created)
    {}
    void OnMessage(unsigned code, const MessagePayload* payload) override
    {
        {
            const auto lock = bus_.LockPlayList();
            if (const RecordingPtr r = bus_.CurrentRecording()) {
                sink_ += r->type();
            }
            int out = 0;
            bus_.NextIndex(out);
        }
        if (payload != nullptr) {
            sink_ += payload->index;
        }
        const int seen = ++delivered_;
        if (seen % 7 == 0) {
            bus_.FlushQueue();
        } else if (seen % 5 == 0) {
            created_.fetch_add(1);
            bus_.Post(code, std::make_unique<ObservedPayload>(destroyed));
        }
        PostToUiThread(&window_, [this] {
            ++hops;
            if (hops == hopsBeforeClose && loop != nullptr) {
                loop->quit();
            }
        });
    }

    std::atomic<int> destroyed{0};
    int hops = 0; // UI thread only
    int hopsBeforeClose = 0;
    QEventLoop* loop = nullptr;

private:
    MessageBus& bus_;
    QObject& window_;
    std::atomic<int>& created_;
    int delivered_ = 0;
    long sink_ = 0;
};

RecordingList SomeRecords(int n)
{
    RecordingList list;
    for (int i = 0; i < n; ++i) {
        list.push_back(std::make_unique<VideoFileInfo>(
            AutomationDate::FromParts(2014, 3, 21, 18, 5, i % 60),
            static_cast<RecordingType>(1 + i % 5), QStringLiteral("/card/x"), QStringLiteral("x")));
    }
    return list;
}

} // namespace

TEST(MessageBusStress, ShutdownInTheMiddleOfABurstNeitherDeadlocksNorLeaks)
{
    App();
    constexpr int kRounds = 25;
    constexpr int kPosters = 3;
    constexpr int kChurners = 2;
    for (int round = 0; round < kRounds; ++round) {
        QObject window;
        QEventLoop loop;
        std::atomic<int> created{0};
        std::atomic<int> lateCalls{0};
        std::atomic<bool> stop{false};
        auto bus = std::make_unique<MessageBus>();
        auto session = std::make_unique<PlaybackSession>(*bus);
        PaneLike pane(*bus, window, created);
        pane.loop = &loop;
        pane.hopsBeforeClose = 5 + round % 20;
        bus->AddListener(&pane);
        session->Open(SomeRecords(6));

        std::vector<std::thread> threads;
        for (int p = 0; p < kPosters; ++p) {
            threads.emplace_back([&, p] {
                for (int i = 0; !stop.load(); ++i) {
                    created.fetch_add(1);
                    auto payload = std::make_unique<ObservedPayload>(pane.destroyed);
                    payload->index = i;
                    bus->Post(static_cast<unsigned>(i % 24), std::move(payload));
                    if (p == 0 && i % 50 == 0) {
                        session->Open(SomeRecords(1 + i % 7));
                    } else if (p == 1 && i % 40 == 0) {
                        session->Sort(PlaybackSession::SortKey::Type);
                        session->SetTypeFilter(i % 6);
                    }
                    std::this_thread::yield();
                }
            });
        }
        for (int c = 0; c < kChurners; ++c) {
            threads.emplace_back([&] {
                while (!stop.load()) {
                    ChurnListener listener(lateCalls);
                    bus->AddListener(&listener);
                    std::this_thread::yield();
                    bus->RemoveListener(&listener);
                    listener.removed.store(true);
                    std::this_thread::yield();
                }
            });
        }

        loop.exec();     // the user-interface thread, serving the pane's hops
        bus->Shutdown(); // the window closes in the middle of the burst
        EXPECT_FALSE(bus->IsRunning());
        stop.store(true);
        for (std::thread& t : threads) {
            t.join();
        }
        session.reset();
        bus.reset();
        EXPECT_EQ(pane.destroyed.load(), created.load()) << "round " << round;
        EXPECT_EQ(lateCalls.load(), 0) << "round " << round;
        EXPECT_GE(pane.hops, pane.hopsBeforeClose);
    }
}
