// The job helper with Qt's real event loop and threads: where the result and the progress
// arrive, what a cancel does, and what happens when the context goes first or the owner
// shuts down.

#include "base/job.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QSemaphore>
#include <QThread>

#include <gtest/gtest.h>

#include <memory>
#include <vector>

using namespace velorina;

namespace {

// Serves events until done() holds; false after 10 s.
bool ServeUntil(const std::function<bool()>& done)
{
    // A 10000 ms deadline, so a job that never delivers fails the test instead of hanging it.
    const QDeadlineTimer deadline(10000);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Serves events for at most 20 ms; the 1 ms sleep keeps the loop from spinning when
        // nothing is pending.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        QThread::msleep(1);
    }
    return true;
}

// Serves the events already queued (the queued calls of finished work among them).
void ServeQueued()
{
    // Several rounds, so events posted while earlier ones are served are served too.
    for (int i = 0; i < 5; ++i) {
        QCoreApplication::processEvents();
        QCoreApplication::sendPostedEvents();
    }
}

TEST(Job, ResultAndProgressArriveInOrderOnTheContextsThread)
{
    // A context on a thread of its own, with its own event loop.
    QThread contextThread;
    // QThread's default run() starts an event loop, so queued calls to objects living on it get
    // served.
    contextThread.start();
    auto context = std::make_unique<QObject>();
    // After the move, anything delivered to the context runs on contextThread rather than on the
    // test's thread.
    context->moveToThread(&contextThread);

    JobRunner runner;
    QThread* workThread = nullptr;
    std::atomic<QThread*> doneThread{nullptr};
    std::atomic<int> result{0};
    // A plain vector works here because the test reads it only after the context thread has been
    // quit and joined.
    std::vector<int> progress; // written on the context's thread only, read after
    std::atomic<bool> progressElsewhere{false};
    const Job job = runner.Start(
        context.get(),
        [&](const JobControl& control) {
            workThread = QThread::currentThread();
            for (int i = 1; i <= 3; ++i) {
                control.Progress(i, 3);
            }
            return 42;
        },
        [&](int value) {
            doneThread = QThread::currentThread();
            result = value;
        },
        [&](int done, int total) {
            progressElsewhere = progressElsewhere || QThread::currentThread() != &contextThread;
            // Encodes each pair as done*10+total, so (1,3), (2,3) and (3,3) become 13, 23 and 33.
            progress.push_back(done * 10 + total);
        });
    // A non-zero result means the done callback ran, since the work returns 42.
    EXPECT_TRUE(ServeUntil([&] { return result.load() != 0; }));
    EXPECT_EQ(result.load(), 42);
    EXPECT_EQ(doneThread.load(), &contextThread);
    EXPECT_NE(workThread, &contextThread);
    EXPECT_NE(workThread, QThread::currentThread());
    EXPECT_FALSE(job.Running());
    // The context thread is quit and joined before the vector is read, so no write to it can still
    // be in flight.
    contextThread.quit();
    contextThread.wait();
    EXPECT_EQ(progress, (std::vector<int>{13, 23, 33}));
    EXPECT_FALSE(progressElsewhere.load());
}

TEST(Job, TheWorkSeesTheCancelAndTheResultStillComes)
{
    QObject context;
    JobRunner runner;
    QSemaphore started;
    bool sawCancel = false;
    bool delivered = false;
    const Job job = runner.Start(
        &context,
        [&](const JobControl& control) {
            started.release();
            // The loop ends only once Cancel is seen, so the test controls when the work finishes.
            while (!control.Cancelled()) {
                QThread::msleep(1);
            }
            // Returns the flag's value, which reaches the done callback as its bool argument.
            return control.CancelFlag().load();
        },
        [&](bool cancelled) {
            delivered = true;
            sawCancel = cancelled;
        });
    // Waiting for the work to start means Running must be true at the check.
    started.acquire();
    EXPECT_TRUE(job.Running());
    job.Cancel();
    EXPECT_TRUE(job.Cancelled());
    // A cancelled job still delivers its result.
    EXPECT_TRUE(ServeUntil([&] { return delivered; }));
    EXPECT_TRUE(sawCancel);
    EXPECT_FALSE(job.Running());
}

TEST(Job, NothingIsDeliveredOnceTheContextIsGone)
{
    auto context = std::make_unique<QObject>();
    JobRunner runner;
    QSemaphore started;
    QSemaphore goOn;
    bool delivered = false;
    bool progressed = false;
    std::atomic<bool> ended{false};
    runner.Start(
        context.get(),
        [&](const JobControl& control) {
            started.release();
            // Holds the work until the context has been deleted.
            goOn.acquire();
            control.Progress(1, 1);
            ended = true;
        },
        [&] { delivered = true; }, [&](int, int) { progressed = true; });
    started.acquire();
    context.reset(); // while the work runs
    goOn.release();
    ASSERT_TRUE(ServeUntil([&] { return ended.load(); }));
    // After Shutdown, the queued events are served, so the checks show that nothing arrives rather
    // than that nothing has arrived yet.
    runner.Shutdown();
    ServeQueued();
    EXPECT_FALSE(delivered);
    EXPECT_FALSE(progressed);
}

TEST(Job, ShutdownCancelsWaitsForTheWorkAndDropsTheResults)
{
    QObject context;
    bool delivered = false;
    std::atomic<int> ended{0};
    {
        // With a limit of one job at a time, only the first job starts; the second waits in the
        // queue.
        JobRunner runner(1); // one at a time: the second waits its turn
        QSemaphore started;
        for (int i = 0; i < 2; ++i) {
            runner.Start(
                &context,
                [&](const JobControl& control) {
                    started.release();
                    while (!control.Cancelled()) {
                        QThread::msleep(1);
                    }
                    ++ended;
                },
                [&] { delivered = true; });
        }
        started.acquire();
        runner.Shutdown();
        // A count of 2 means Shutdown also ran the queued job to its end before returning.
        EXPECT_EQ(ended.load(), 2) << "Shutdown returned before the work ended";

        // The runner takes jobs again after a shutdown.
        bool again = false;
        // The runner accepts new work after a shutdown.
        runner.Start(
            &context, [](const JobControl&) { return 1; }, [&](int) { again = true; });
        EXPECT_TRUE(ServeUntil([&] { return again; }));
    }
    // Events are served after the runner is destroyed; the jobs that ended during Shutdown must
    // still deliver nothing.
    ServeQueued();
    EXPECT_FALSE(delivered);
}

TEST(Job, TheDestructorWaitsForTheWork)
{
    QObject context;
    std::atomic<bool> ended{false};
    {
        JobRunner runner;
        QSemaphore started;
        runner.Start(
            &context,
            [&](const JobControl& control) {
                started.release();
                while (!control.Cancelled()) {
                    QThread::msleep(1);
                }
                ended = true;
            },
            [] {});
        // Leaving the scope destroys the runner while the work loops; ended is true only if the
        // destructor cancelled the work and waited for it.
        started.acquire();
    }
    EXPECT_TRUE(ended.load());
}

TEST(Job, ADroppedJobDeliversNothing)
{
    QObject context;
    JobRunner runner;
    QSemaphore started;
    QSemaphore goOn;
    bool delivered = false;
    const Job job = runner.Start(
        &context,
        [&](const JobControl&) {
            started.release();
            goOn.acquire();
            return 1;
        },
        [&](int) { delivered = true; });
    started.acquire();
    // Dropped while the work is still blocked, before it can return its result.
    job.Drop();
    goOn.release();
    // The test waits until the job has finished, then serves the queue, so any delivery would have
    // had its chance.
    ASSERT_TRUE(ServeUntil([&] { return !job.Running(); }));
    ServeQueued();
    EXPECT_FALSE(delivered);
}

} // namespace

int main(int argc, char** argv)
{
    // An application object must exist before the tests, because they rely on processEvents and on
    // event loops.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
