/*
 * Runs job work on a thread pool and hands its results and progress back to the context object's
 * thread. Deliver queues each call through a short-lived carrier object that lives on that thread,
 * and checks there whether the job was dropped or its context destroyed. JobRunner keeps weak
 * references to every job's shared state. Begin prunes finished ones, and Shutdown drops the rest
 * and waits for the pool.
 */
#include "base/job.h"

#include "base/ui_thread.h"

#include <QObject>
#include <QThread>

#include <vector>

namespace velorina {

namespace job_detail {

void Deliver(const std::shared_ptr<State>& state, std::function<void()> fn, bool last)
{
    // Dropped before queuing: no carrier is made, but the last call still marks the job finished
    // so Running() turns false.
    if (state->dropped.load()) {
        if (last) {
            state->finished.store(true);
        }
        return;
    }
    // A carrier on the context's thread: the context itself may be destroyed there while this
    // runs, so nothing of it is touched on this thread.
    auto* carrier = new QObject;
    carrier->moveToThread(state->thread);
    PostToUiThread(carrier, [carrier, state, fn = std::move(fn), last] {
        carrier->deleteLater();
        // Checked on the context's thread, the only place the QPointer is read.
        const bool wanted = !state->dropped.load() && !state->context.isNull();
        if (last) {
            state->finished.store(true); // before done: it may start the next job
        }
        if (wanted) {
            fn();
        }
    });
}

} // namespace job_detail

void JobControl::Progress(int done, int total) const
{
    // Without a progress callback nothing is queued at all.
    if (!state_->progress) {
        return;
    }
    job_detail::Deliver(
        state_, [state = state_, done, total] { state->progress(done, total); }, false);
}

void Job::Cancel() const
{
    if (state_ != nullptr) {
        state_->cancelled.store(true);
    }
}

void Job::Drop() const
{
    if (state_ != nullptr) {
        state_->dropped.store(true);
        state_->cancelled.store(true);
    }
}

JobRunner::JobRunner(int maxThreads)
{
    // Zero or less keeps the pool's default thread count.
    if (maxThreads > 0) {
        pool_.setMaxThreadCount(maxThreads);
    }
}

JobRunner::~JobRunner()
{
    Shutdown();
}

std::shared_ptr<job_detail::State> JobRunner::Begin(QObject* context, JobProgress progress)
{
    auto state = std::make_shared<job_detail::State>();
    state->context = context;
    state->thread = context->thread();
    state->progress = std::move(progress);
    const std::lock_guard lock(mutex_);
    // Expired or finished states are pruned here, so jobs_ stays bounded by the jobs still in
    // flight.
    std::erase_if(jobs_, [](const std::weak_ptr<job_detail::State>& job) {
        const std::shared_ptr<job_detail::State> held = job.lock();
        return held == nullptr || held->finished.load();
    });
    jobs_.push_back(state);
    return state;
}

void JobRunner::Launch(std::function<void()> run)
{
    pool_.start(std::move(run));
}

void JobRunner::Shutdown()
{
    {
        const std::lock_guard lock(mutex_);
        for (const std::weak_ptr<job_detail::State>& job : jobs_) {
            if (const std::shared_ptr<job_detail::State> held = job.lock()) {
                Job(held).Drop();
            }
        }
        jobs_.clear();
    }
    // Waits outside the lock, so Start can still take the mutex from another thread meanwhile.
    pool_.waitForDone();
}

} // namespace velorina
