#pragma once

#include <functional>

class QObject;

namespace velorina {

// Runs fn on the thread of context (the user-interface thread for a widget) and returns once
// it has run: the blocking queued call that handlers on the bus dispatcher use for anything
// that touches a window. Runs fn directly when already on that thread. Returns false when fn
// did not run because context was destroyed before the call was served (or is null).
//
// Never call it while holding a bus lock other than the listener lock, or a pane's lock: the
// user-interface thread may be waiting for that lock.
bool runOnUiThread(QObject* context, std::function<void()> fn);

// Queues fn to run on the thread of context and returns at once: for widget changes that
// need no answer (show or hide a picture, a label). Dropped when context is destroyed first.
// Runs in order with the calls of runOnUiThread, and is served by WaitServingUiCalls too.
void PostToUiThread(QObject* context, std::function<void()> fn);

// True while the calling thread is running a call that another thread made through
// runOnUiThread (the other thread is blocked until it returns).
bool IsServingUiCall();

// Waits until done() returns true, meanwhile running the calls that other threads make
// through runOnUiThread to this thread, so that a thread which waits for one that is blocked
// on it cannot deadlock. done() is tested again after every served batch and whenever
// WakeUiCallWaiters is called; it must be cheap and thread-safe.
void WaitServingUiCalls(const std::function<bool()>& done);

// Makes WaitServingUiCalls test its condition again; call it after making the condition true.
void WakeUiCallWaiters();

} // namespace velorina
