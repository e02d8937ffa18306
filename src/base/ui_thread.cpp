#include "base/ui_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QPointer>
#include <QThread>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <utility>

namespace velorina {

namespace {

// Wakes the threads in WaitServingUiCalls: the generation grows with every call posted.
struct Waiters
{
    std::mutex mutex;
    std::condition_variable changed;
    std::uint64_t generation = 0;
};

Waiters& TheWaiters()
{
    static Waiters waiters;
    return waiters;
}

// Taken by the poster around posting and by the served call before it reads its captures:
// the hand-over through Qt's event queue is then also visible to ThreadSanitizer, which does
// not see Qt's own locks.
std::mutex& HandOverMutex()
{
    static std::mutex mutex;
    return mutex;
}

// How deep the calling thread is in calls it serves for others; per thread by design.
thread_local int t_servingDepth = 0; // NOLINT(cppcoreguidelines-avoid-non-const-global-variables)

// What the blocked caller waits for.
struct CallState
{
    std::mutex mutex;
    std::condition_variable finished;
    bool done = false;
    bool ran = false;
};

// Owned by the posted call; its destruction, after the call ran or when Qt discards the call
// (context destroyed), releases the caller. The caller's references stay valid until then.
class Completion
{
public:
    explicit Completion(std::shared_ptr<CallState> state) : state_(std::move(state)) {}
    Completion(const Completion&) = delete;
    Completion& operator=(const Completion&) = delete;
    Completion(Completion&&) = delete;
    Completion& operator=(Completion&&) = delete;
    ~Completion()
    {
        const std::lock_guard lock(state_->mutex);
        state_->done = true;
        state_->finished.notify_all();
    }
    void MarkRan()
    {
        const std::lock_guard lock(state_->mutex);
        state_->ran = true;
    }

private:
    std::shared_ptr<CallState> state_;
};

// The event that carries one call. Its own type, so that a thread waiting in
// WaitServingUiCalls serves these calls and nothing else of its queue (no unrelated slot runs
// re-entrantly inside a constructor, a destructor or StopDelivery).
QEvent::Type UiCallEventType()
{
    static const auto type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

// Receives the calls on the context's thread, one carrier per call; it goes with its event.
class UiCallCarrier : public QObject
{
public:
    bool event(QEvent* e) override;
};

class UiCallEvent : public QEvent
{
public:
    // state: the blocked caller to release when the event goes; null for a posted call.
    UiCallEvent(QObject* context, std::function<void()> fn, std::shared_ptr<CallState> state)
        : QEvent(UiCallEventType()), context_(context), fn_(std::move(fn))
    {
        if (state) {
            completion_ = std::make_unique<Completion>(std::move(state));
        }
    }

    // On the context's thread: runs the call unless the context is gone meanwhile.
    void Run()
    {
        if (context_.isNull()) {
            return;
        }
        ++t_servingDepth;
        fn_();
        --t_servingDepth;
        if (completion_) {
            completion_->MarkRan();
        }
    }

private:
    QPointer<QObject> context_;
    std::function<void()> fn_;
    std::unique_ptr<Completion> completion_; // releases the caller when the event is destroyed
};

bool UiCallCarrier::event(QEvent* e)
{
    {
        // Pairs with the poster's lock before anything of the event is read.
        const std::lock_guard handOver(HandOverMutex());
    }
    if (e->type() != UiCallEventType()) {
        return QObject::event(e);
    }
    // The type was checked above; only UiCallEvent carries it.
    static_cast<UiCallEvent*>(e)->Run(); // NOLINT(cppcoreguidelines-pro-type-static-cast-downcast)
    deleteLater();
    return true;
}

// Posts one call event to context's thread.
void PostCall(QObject* context, std::function<void()> fn, std::shared_ptr<CallState> state)
{
    auto* carrier = new UiCallCarrier;
    carrier->moveToThread(context->thread());
    {
        const std::lock_guard handOver(HandOverMutex());
        QCoreApplication::postEvent(carrier,
                                    new UiCallEvent(context, std::move(fn), std::move(state)));
    }
    Waiters& waiters = TheWaiters();
    const std::lock_guard lock(waiters.mutex);
    ++waiters.generation;
    waiters.changed.notify_all();
}

} // namespace

bool runOnUiThread(QObject* context, std::function<void()> fn)
{
    if (context == nullptr) {
        return false;
    }
    if (context->thread() == QThread::currentThread()) {
        fn();
        return true;
    }
    auto state = std::make_shared<CallState>();
    PostCall(context, std::move(fn), state); // from here only the event holds the completion
    std::unique_lock lock(state->mutex);
    state->finished.wait(lock, [&] { return state->done; });
    return state->ran;
}

void PostToUiThread(QObject* context, std::function<void()> fn)
{
    if (context != nullptr) {
        PostCall(context, std::move(fn), nullptr);
    }
}

bool IsServingUiCall()
{
    return t_servingDepth > 0;
}

void WaitServingUiCalls(const std::function<bool()>& done)
{
    Waiters& waiters = TheWaiters();
    for (;;) {
        std::uint64_t seen = 0;
        {
            const std::lock_guard lock(waiters.mutex);
            seen = waiters.generation;
        }
        // Every call posted before the generation was read is served here; a later one
        // changes the generation and wakes the wait below.
        QCoreApplication::sendPostedEvents(nullptr, UiCallEventType());
        std::unique_lock lock(waiters.mutex);
        waiters.changed.wait(lock, [&] { return done() || waiters.generation != seen; });
        if (done()) {
            return;
        }
    }
}

void WakeUiCallWaiters()
{
    Waiters& waiters = TheWaiters();
    const std::lock_guard lock(waiters.mutex);
    waiters.changed.notify_all();
}

} // namespace velorina
