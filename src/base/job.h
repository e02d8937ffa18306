#pragma once

#include <QPointer>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <type_traits>
#include <utility>
#include <vector>

class QObject;
class QThread;

namespace velorina {

// How far a job has got, on the context's thread: done of total (percent: done of 100).
using JobProgress = std::function<void(int done, int total)>;

namespace job_detail {

// One job, shared by its owner's handle, the work and the queued calls.
struct State
{
    std::atomic<bool> cancelled{false};
    std::atomic<bool> dropped{false};  // nothing more is delivered
    std::atomic<bool> finished{false}; // the result was delivered, or it never will be
    QPointer<QObject> context;         // read on the context's thread only
    QThread* thread = nullptr;         // the context's thread
    JobProgress progress;              // called on the context's thread
};

// Queues fn to the context's thread; it runs there unless the context is gone or the job was
// dropped meanwhile. Marks the job finished there either way when last is set.
void Deliver(const std::shared_ptr<State>& state, std::function<void()> fn, bool last);

} // namespace job_detail

// What the work of a job sees: whether it should stop, and a way to say how far it got.
class JobControl
{
public:
    explicit JobControl(std::shared_ptr<job_detail::State> state) : state_(std::move(state)) {}

    bool Cancelled() const { return state_->cancelled.load(); }
    // For the loaders and writers that look at the flag themselves.
    const std::atomic<bool>& CancelFlag() const { return state_->cancelled; }
    // Handed to the job's progress callback on the context's thread (queued, in order).
    void Progress(int done, int total) const;

private:
    std::shared_ptr<job_detail::State> state_;
};

// A started job, as its owner keeps it; empty when default-made.
class Job
{
public:
    Job() = default;
    explicit Job(std::shared_ptr<job_detail::State> state) : state_(std::move(state)) {}

    // Asks the work to stop; its result still comes, so the owner hears how it ended.
    void Cancel() const;
    // Asks the work to stop and drops its result and progress not delivered yet.
    void Drop() const;
    bool Cancelled() const { return state_ != nullptr && state_->cancelled.load(); }
    // Started, and its result neither delivered nor given up yet.
    bool Running() const { return state_ != nullptr && !state_->finished.load(); }

private:
    std::shared_ptr<job_detail::State> state_;
};

// Runs work off the caller's thread on a pool of its own and hands the result to a context
// object's thread, queued: the one way this program does something slow behind its windows.
// The result is dropped when the context is destroyed first (a window closed meanwhile).
// The owner keeps the runner beside (or in) the context and shuts it down before the work's
// captures go: Shutdown, or the destructor, cancels every job and waits for their work.
class JobRunner
{
public:
    // maxThreads: how many jobs run at once; the others wait their turn.
    explicit JobRunner(int maxThreads = 0);
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;
    JobRunner(JobRunner&&) = delete;
    JobRunner& operator=(JobRunner&&) = delete;

    // Runs work(const JobControl&) on the pool; its return value goes to done on context's
    // thread (done() when work returns nothing). progress, if any, gets JobControl::Progress
    // there. May be called from any thread; context must be alive when it is.
    template <class Work, class Done>
    Job Start(QObject* context, Work work, Done done, JobProgress progress = {});

    // Cancels every job, drops whatever they have not delivered, and waits for their work to
    // end. Jobs may be started again afterwards.
    void Shutdown();

private:
    std::shared_ptr<job_detail::State> Begin(QObject* context, JobProgress progress);
    void Launch(std::function<void()> run);

    std::mutex mutex_; // jobs_: Start may come from another thread than Shutdown
    std::vector<std::weak_ptr<job_detail::State>> jobs_;
    QThreadPool pool_; // last: its destruction waits for the work
};

template <class Work, class Done>
Job JobRunner::Start(QObject* context, Work work, Done done, JobProgress progress)
{
    using Result = std::invoke_result_t<Work&, const JobControl&>;
    std::shared_ptr<job_detail::State> state = Begin(context, std::move(progress));
    Launch([state, work = std::move(work), done = std::move(done)]() mutable {
        const JobControl control(state);
        if constexpr (std::is_void_v<Result>) {
            work(control);
            job_detail::Deliver(
                state, [done] { done(); }, true);
        } else {
            // Shared, so that the queued call stays copyable whatever the result is.
            auto result = std::make_shared<Result>(work(control));
            job_detail::Deliver(
                state, [done, result]() mutable { done(std::move(*result)); }, true);
        }
    });
    return Job(state);
}

} // namespace velorina
