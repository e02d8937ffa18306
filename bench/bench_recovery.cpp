// Times the recovery of recordings cut by a power loss and prints each figure next to its
// floors, measured in the same run: reading the cut file once, front to back, and copying it
// (read once and write once, which a recovery cannot go below).
//
//   velorina-recovery-bench CUT_FILE...
//
// Each file is recovered into a scratch folder (removed afterwards); the original is only read.
// The figures are the best of five runs with the file in the page cache, then the best of
// three with the file dropped from the page cache before each run (as a card just put in):
// the recovery beside a cold read of the file.

#include "recovery/recovery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRuns = 5;

// The process's processor time (user and system) so far: on a machine shared with other
// work the elapsed time also counts the waits for a core.
double CpuMs()
{
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    const auto ms = [](const timeval& t) {
        return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_usec) / 1e3;
    };
    return ms(usage.ru_utime) + ms(usage.ru_stime);
}
constexpr int kColdRuns = 3;

// Drops the file from the page cache (its pages are clean: it is only read), so that the next
// read comes from the disk.
void DropFromCache(const QByteArray& path)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
        ::close(fd);
    }
}

// The floor: every byte of the file read once, in 1 MiB reads.
double ReadOnceMs(const QByteArray& path, std::int64_t& bytes)
{
    std::vector<char> buffer(std::size_t{1} << 20);
    QElapsedTimer timer;
    timer.start();
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    bytes = 0;
    if (fd < 0) {
        return -1;
    }
    ssize_t n = 0;
    while ((n = ::read(fd, buffer.data(), buffer.size())) > 0) {
        bytes += n;
    }
    ::close(fd);
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// The second floor: the file copied into folder with the same 1 MiB reads and writes.
double CopyOnceMs(const QByteArray& path, const QByteArray& folder)
{
    std::vector<char> buffer(std::size_t{1} << 20);
    const QByteArray target = folder + "/copy.mp4";
    QElapsedTimer timer;
    timer.start();
    const int in = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    const int out = ::open(target.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (in < 0 || out < 0) {
        return -1;
    }
    ssize_t n = 0;
    while ((n = ::read(in, buffer.data(), buffer.size())) > 0) {
        if (::write(out, buffer.data(), static_cast<std::size_t>(n)) != n) {
            break;
        }
    }
    ::close(in);
    ::close(out);
    const double ms = static_cast<double>(timer.nsecsElapsed()) / 1e6;
    ::unlink(target.constData());
    return ms;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc < 2) {
        std::fprintf(stderr, "usage: velorina-recovery-bench CUT_FILE...\n");
        return 2;
    }
    int status = 0;
    for (int i = 1; i < argc; ++i) {
        const QByteArray path = argv[i];
        QTemporaryDir out;
        double best = 1e300;
        double bestCpu = 1e300;
        double floor = 1e300;
        double copy = 1e300;
        std::int64_t bytes = 0;
        velorina::recovery::RecoveryResult result;
        for (int run = 0; run < kRuns; ++run) {
            floor = std::min(floor, ReadOnceMs(path, bytes));
            copy = std::min(copy, CopyOnceMs(path, QFile::encodeName(out.path())));
            QElapsedTimer timer;
            timer.start();
            const double cpu = CpuMs();
            result = velorina::recovery::RecoverRecording(path, QFile::encodeName(out.path()));
            best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e6);
            bestCpu = std::min(bestCpu, CpuMs() - cpu);
            if (!result.ok) {
                std::fprintf(stderr, "%s: %s\n", argv[i], qPrintable(result.reason));
                status = 1;
                break;
            }
        }
        if (!result.ok) {
            continue;
        }
        double coldBest = 1e300;
        double coldFloor = 1e300;
        for (int run = 0; run < kColdRuns; ++run) {
            ::sync(); // the last run's output is not written back during the next one
            DropFromCache(path);
            coldFloor = std::min(coldFloor, ReadOnceMs(path, bytes));
            DropFromCache(path);
            QElapsedTimer timer;
            timer.start();
            velorina::recovery::RecoverRecording(path, QFile::encodeName(out.path()));
            coldBest = std::min(coldBest, static_cast<double>(timer.nsecsElapsed()) / 1e6);
        }
        struct stat written
        {};
        ::stat(result.outputPath.constData(), &written);
        std::printf("%s: %.1f MB, %d pictures (%.1f s), %d metadata chunks, %.1f MB written\n",
                    argv[i], static_cast<double>(bytes) / 1e6, result.pictures, result.seconds,
                    result.metadataChunks, static_cast<double>(written.st_size) / 1e6);
        std::printf("  recover %8.1f ms   floors: read the file once %7.1f ms (%.2fx), "
                    "copy it %7.1f ms (%.2fx)\n",
                    best, floor, best / floor, copy, best / copy);
        std::printf("  processor time of the recovery %8.1f ms\n", bestCpu);
        std::printf("  cold cache: recover %8.1f ms   floor: read the file once %7.1f ms (%.2fx)\n",
                    coldBest, coldFloor, coldBest / coldFloor);
        std::printf("  sound: %d frames%s%s\n", result.soundFrames,
                    result.soundMissing.isEmpty() ? "" : "; ", qPrintable(result.soundMissing));
    }
    return status;
}
