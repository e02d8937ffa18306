// Times the recovery of recordings cut by a power loss and prints each figure next to its
// floor, measured in the same run: reading the cut file once, front to back.
//
//   velorina-recovery-bench CUT_FILE...
//
// Each file is recovered into a scratch folder (removed afterwards); the original is only read.
// Both figures are the best of five runs with the file in the page cache.

#include "recovery/recovery.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kRuns = 5;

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
        double floor = 1e300;
        std::int64_t bytes = 0;
        velorina::recovery::RecoveryResult result;
        for (int run = 0; run < kRuns; ++run) {
            floor = std::min(floor, ReadOnceMs(path, bytes));
            QElapsedTimer timer;
            timer.start();
            result = velorina::recovery::RecoverRecording(path, QFile::encodeName(out.path()));
            best = std::min(best, static_cast<double>(timer.nsecsElapsed()) / 1e6);
            if (!result.ok) {
                std::fprintf(stderr, "%s: %s\n", argv[i], qPrintable(result.reason));
                status = 1;
                break;
            }
        }
        if (!result.ok) {
            continue;
        }
        struct stat written
        {};
        ::stat(result.outputPath.constData(), &written);
        std::printf("%s: %.1f MB, %d pictures (%.1f s), %d metadata chunks, %.1f MB written\n",
                    argv[i], static_cast<double>(bytes) / 1e6, result.pictures, result.seconds,
                    result.metadataChunks, static_cast<double>(written.st_size) / 1e6);
        std::printf("  recover      %8.1f ms   (floor: read the file once %7.1f ms, %.2fx)\n", best,
                    floor, best / floor);
    }
    return status;
}
