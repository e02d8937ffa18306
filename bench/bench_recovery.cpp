// Times the recovery of recordings cut by a power loss and prints each figure next to its
// floors, measured in the same run: reading the cut file once, front to back, and copying it
// (read once and write once, which a recovery cannot go below).
//
//   velorina-recovery-bench [--card-rate MB_PER_S] CUT_FILE...
//
// Each file is recovered into a scratch folder (removed afterwards); the original is only read.
// The figures are the best of five runs with the file in the page cache, then the best of
// three with the file dropped from the page cache before each run (as a card just put in):
// the recovery beside a cold read of the file.
//
// With --card-rate, the device holding the files stands for a card (bench/run.sh puts them on
// a loop device of their own): the process moves itself into a cgroup that lets it read that
// device at MB_PER_S (cgroup v2 io.max, else v1 blkio), and times, cold each time, reading the
// file once, the recovery into a folder on another disk (a user's --out) and the recovery
// beside the original on the card. Without root or an io controller this part says why it
// was skipped.

#include "recovery/recovery.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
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

// Writes text into a cgroup control file; the errno text when it cannot.
QString WriteControl(const QString& path, const QByteArray& text)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Unbuffered) || f.write(text) != text.size()) {
        return QStringLiteral("%1: %2").arg(path, f.errorString());
    }
    return {};
}

// A cgroup that reads one device at a limited rate, with this process moved into it while
// Enter()..Leave() runs. cgroup v2's io controller when the unified hierarchy offers it, else
// v1's blkio controller.
class ReadLimit
{
public:
    // Empty when ready; else why it cannot limit.
    QString Set(dev_t device, std::int64_t bytesPerSecond)
    {
        if (::geteuid() != 0) {
            return QStringLiteral("needs root");
        }
        const QByteArray node =
            QByteArray::number(major(device)) + ':' + QByteArray::number(minor(device));
        const QByteArray rate = QByteArray::number(static_cast<qint64>(bytesPerSecond));
        const QString name = QStringLiteral("velorina-recovery-bench-%1").arg(::getpid());
        QFile v2(QStringLiteral("/sys/fs/cgroup/cgroup.controllers"));
        if (v2.open(QIODevice::ReadOnly) && v2.readAll().split(' ').contains("io")) {
            root_ = QStringLiteral("/sys/fs/cgroup");
            if (QString why = WriteControl(root_ + "/cgroup.subtree_control", "+io");
                !why.isEmpty()) {
                return why;
            }
            own_ = root_ + '/' + name;
            if (!QDir().mkpath(own_)) {
                return QStringLiteral("cannot make %1").arg(own_);
            }
            return WriteControl(own_ + "/io.max", node + " rbps=" + rate);
        }
        if (QFile::exists(QStringLiteral("/sys/fs/cgroup/blkio/blkio.throttle.read_bps_device"))) {
            root_ = QStringLiteral("/sys/fs/cgroup/blkio");
            own_ = root_ + '/' + name;
            if (!QDir().mkpath(own_)) {
                return QStringLiteral("cannot make %1").arg(own_);
            }
            return WriteControl(own_ + "/blkio.throttle.read_bps_device", node + ' ' + rate);
        }
        return QStringLiteral("no io controller (cgroup v2 io or v1 blkio)");
    }
    QString Enter() { return WriteControl(own_ + "/cgroup.procs", QByteArray::number(::getpid())); }
    void Leave() { WriteControl(root_ + "/cgroup.procs", QByteArray::number(::getpid())); }
    ~ReadLimit()
    {
        if (!own_.isEmpty()) {
            Leave();
            QDir().rmdir(own_);
        }
    }

private:
    QString root_;
    QString own_;
};

double ElapsedMs(const QElapsedTimer& timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e6;
}

// Cold through the card's rate: the file read once, the recovery into out (a folder on
// another disk) and beside the original, best of kColdRuns each. The files the recovery
// reads (the cut file and its reference recording) are dropped from the page cache before
// each run, and what a run wrote is on the disk before the next.
void CardFigures(const QByteArray& path, const QByteArray& out, double rate)
{
    struct stat file
    {};
    ReadLimit limit;
    QString why = ::stat(path.constData(), &file) != 0
                      ? QStringLiteral("cannot stat the file")
                      : limit.Set(file.st_dev, static_cast<std::int64_t>(rate * 1e6));
    if (why.isEmpty()) {
        why = limit.Enter();
    }
    if (!why.isEmpty()) {
        std::printf("  card at %.0f MB/s: skipped: needs root/io controller (%s)\n", rate,
                    qPrintable(why));
        return;
    }
    double read = 1e300;
    double toOut = 1e300;
    double beside = 1e300;
    std::int64_t bytes = 0;
    QByteArray reference;
    const auto cold = [&] {
        ::sync();
        DropFromCache(path);
        if (!reference.isEmpty()) {
            DropFromCache(reference);
        }
    };
    for (int run = 0; run < kColdRuns; ++run) {
        cold();
        read = std::min(read, ReadOnceMs(path, bytes));
        for (const QByteArray& folder : {out, QByteArray()}) {
            cold();
            QElapsedTimer timer;
            timer.start();
            const velorina::recovery::RecoveryResult result =
                velorina::recovery::RecoverRecording(path, folder);
            if (!result.ok) {
                std::printf("  card at %.0f MB/s: %s\n", rate, qPrintable(result.reason));
                limit.Leave();
                return;
            }
            double& best = folder.isEmpty() ? beside : toOut;
            best = std::min(best, ElapsedMs(timer));
            reference = result.referencePath;
            ::unlink(result.outputPath.constData());
        }
    }
    limit.Leave();
    std::printf("  card at %.0f MB/s (device %u:%u), cold: read the file once %8.1f ms\n"
                "    recover to a folder on another disk %8.1f ms (%.2fx), "
                "beside the original on the card %8.1f ms (%.2fx)\n",
                rate, major(file.st_dev), minor(file.st_dev), read, toOut, toOut / read, beside,
                beside / read);
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    double cardRate = 0; // MB/s; 0: no card figures
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--card-rate") == 0) {
        cardRate = std::atof(argv[2]);
        first = 3;
    }
    if (argc <= first || (first == 3 && cardRate <= 0)) {
        std::fprintf(stderr, "usage: velorina-recovery-bench [--card-rate MB_PER_S] CUT_FILE...\n");
        return 2;
    }
    int status = 0;
    for (int i = first; i < argc; ++i) {
        const QByteArray path = argv[i];
        QTemporaryDir out;
        double best = 1e300;
        double bestCpu = 1e300;
        double floor = 1e300;
        double copy = 1e300;
        std::int64_t bytes = 0;
        std::int64_t writtenBytes = 0;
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
            // A user recovers a file once: the next run does not replace this one.
            struct stat written
            {};
            ::stat(result.outputPath.constData(), &written);
            writtenBytes = written.st_size;
            ::unlink(result.outputPath.constData());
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
            const velorina::recovery::RecoveryResult cold =
                velorina::recovery::RecoverRecording(path, QFile::encodeName(out.path()));
            coldBest = std::min(coldBest, static_cast<double>(timer.nsecsElapsed()) / 1e6);
            ::unlink(cold.outputPath.constData());
        }
        std::printf("%s: %.1f MB, %d pictures (%.1f s), %d metadata chunks, %.1f MB written\n",
                    argv[i], static_cast<double>(bytes) / 1e6, result.pictures, result.seconds,
                    result.metadataChunks, static_cast<double>(writtenBytes) / 1e6);
        std::printf("  recover %8.1f ms   floors: read the file once %7.1f ms (%.2fx), "
                    "copy it %7.1f ms (%.2fx)\n",
                    best, floor, best / floor, copy, best / copy);
        std::printf("  processor time of the recovery %8.1f ms\n", bestCpu);
        std::printf("  cold cache: recover %8.1f ms   floor: read the file once %7.1f ms (%.2fx)\n",
                    coldBest, coldFloor, coldBest / coldFloor);
        std::printf("  sound: %d frames%s%s\n", result.soundFrames,
                    result.soundMissing.isEmpty() ? "" : "; ", qPrintable(result.soundMissing));
        if (cardRate > 0) {
            CardFigures(path, QFile::encodeName(out.path()), cardRate);
        }
    }
    return status;
}
