#pragma once

#include <functional>

class QObject;

namespace velorina {

// Queues fn to run on the thread of context (the user-interface thread for a widget) and
// returns at once: the one way the bus dispatcher and libvlc's threads reach a window. Calls
// run in the order they were posted. Dropped when context is destroyed first (or is null).
//
// Nothing waits for the user-interface thread: a handler that needs the user's answer before
// anything else is delivered holds the bus (MessageBus::HoldDelivery) and lets the window
// release it.
void PostToUiThread(QObject* context, std::function<void()> fn);

} // namespace velorina
