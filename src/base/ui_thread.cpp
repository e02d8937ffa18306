#include "base/ui_thread.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>
#include <QPointer>

#include <mutex>
#include <utility>

namespace velorina {

namespace {

// Taken by the poster around posting and by the served call before it reads its captures:
// the hand-over through Qt's event queue is then also visible to ThreadSanitizer, which does
// not see Qt's own locks.
std::mutex& HandOverMutex()
{
    static std::mutex mutex;
    return mutex;
}

// The event that carries one call.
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
    UiCallEvent(QObject* context, std::function<void()> fn)
        : QEvent(UiCallEventType()), context_(context), fn_(std::move(fn))
    {}

    // On the context's thread: runs the call unless the context is gone meanwhile.
    void Run()
    {
        if (context_.isNull()) {
            return;
        }
        fn_();
    }

private:
    QPointer<QObject> context_;
    std::function<void()> fn_;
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
void PostCall(QObject* context, std::function<void()> fn)
{
    auto* carrier = new UiCallCarrier;
    carrier->moveToThread(context->thread());
    {
        const std::lock_guard handOver(HandOverMutex());
        QCoreApplication::postEvent(carrier, new UiCallEvent(context, std::move(fn)));
    }
}

} // namespace

void PostToUiThread(QObject* context, std::function<void()> fn)
{
    if (context != nullptr) {
        PostCall(context, std::move(fn));
    }
}

} // namespace velorina
