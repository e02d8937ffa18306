// velorina-bus-bench: delivery latency and throughput of the message bus, and the cost of
// one log line. Prints its figures; nothing is asserted.

#include "base/log.h"
#include "bus/message_bus.h"

#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <vector>

using namespace velorina;
using Clock = std::chrono::steady_clock;

namespace {

// Adds each payload's position to a private sum, so every delivery does a little real work;
// nothing reads the sum.
class Counter : public IListener
{
public:
    void OnMessage(unsigned, const MessagePayload* payload) override
    {
        if (payload != nullptr) {
            sink_ += payload->position;
        }
    }

private:
    float sink_ = 0.0F;
};

// Notes when a message arrives and wakes the poster.
class Stamp : public IListener
{
public:
    void OnMessage(unsigned, const MessagePayload*) override
    {
        // The time and the count change together under the mutex, so a waiter that sees the new
        // count also sees its arrival time.
        const std::lock_guard lock(mutex);
        arrived = Clock::now();
        ++count;
        changed.notify_all();
    }
    void WaitFor(long n)
    {
        std::unique_lock lock(mutex);
        // The predicate also covers a message that arrived before the wait began, and any spurious
        // wake-up.
        changed.wait(lock, [&] { return count >= n; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    Clock::time_point arrived;
    long count = 0;
};

double Micros(Clock::duration d)
{
    return std::chrono::duration<double, std::micro>(d).count();
}

void Latency()
{
    MessageBus bus;
    Stamp stamp;
    bus.AddListener(&stamp);
    constexpr int kRounds = 2000;
    std::vector<double> samples;
    samples.reserve(kRounds);
    for (int i = 0; i < kRounds; ++i) {
        const Clock::time_point posted = Clock::now();
        bus.Post(VIDEO_FRAME_POSITION_CHANGED, PositionPayload(0.5F));
        // The count is cumulative, so round i waits for its own message: only one message is ever
        // in flight, which makes each sample an idle delivery.
        stamp.WaitFor(i + 1);
        // The arrival time is written under this mutex by OnMessage, so it is read under it too.
        const std::lock_guard lock(stamp.mutex);
        samples.push_back(Micros(stamp.arrived - posted));
    }
    bus.Shutdown();
    std::sort(samples.begin(), samples.end());
    // With 2,000 sorted samples the median is index 1,000 and the p99 is index 1,980.
    std::printf("idle post to delivery: median %.1f us, p99 %.1f us (%d messages)\n",
                samples[samples.size() / 2], samples[samples.size() * 99 / 100], kRounds);
}

void Throughput()
{
    MessageBus bus;
    // The vector is never resized after this, so the addresses handed to the bus stay valid.
    std::vector<Counter> panes(7); // the seven listeners of the main window
    for (Counter& pane : panes) {
        bus.AddListener(&pane);
    }
    Stamp stamp;
    bus.AddListener(&stamp);
    constexpr long kMessages = 200000;
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < kMessages; ++i) {
        bus.Post(VIDEO_FRAME_POSITION_CHANGED, PositionPayload(0.5F));
    }
    // Stamp is the eighth listener; the burst's time ends when it has seen all 200,000 messages.
    stamp.WaitFor(kMessages);
    const double seconds = Micros(Clock::now() - start) / 1e6;
    bus.Shutdown();
    std::printf("burst of %ld messages to 8 listeners: %.0f messages/s\n", kMessages,
                kMessages / seconds);
}

void LogLines()
{
    QTemporaryDir dir;
    Logger logger;
    logger.SetFolder(dir.path()); // not the user's own log
    logger.SetEnabled(true);
    constexpr int kLines = 5000;
    const Clock::time_point start = Clock::now();
    for (int i = 0; i < kLines; ++i) {
        logger.Log(QStringLiteral("VIDEO_FRAME_POSITION_CHANGED msg"),
                   QStringLiteral("CVideoPlayerPane"), QStringLiteral("update"), 3, 3);
    }
    // The mean over all 5,000 lines, not a per-line best or median.
    const double perLine = Micros(Clock::now() - start) / kLines;
    std::printf("log line (open, append, close): %.1f us\n", perLine);
}

} // namespace

int main()
{
    Latency();
    Throughput();
    LogLines();
    return 0;
}
