// Times cataloguing and metadata loading on a real card and prints the figures next to the
// floor that any reader of the same files pays.
//
//   velorina-bench catalogue CARD      list a card as the open command does
//   velorina-bench metadata FRONT...   load the metadata of each front file
//   velorina-bench events              find the events of an hour of samples at 10 Hz
//   velorina-bench partners FOLDER     find the rear file of every front file of a folder
//
// Run bench/run.sh to write the cards and run both.

#include "catalogue/block_file_reader.h"
#include "catalogue/dir_listing.h"
#include "catalogue/drive_events.h"
#include "catalogue/file_loader.h"
#include "catalogue/mp4_file_loader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

using namespace velorina;

namespace {

// The floor: a bare walk of the card plus one open and one 64 KiB read of every file.
struct Floor
{
    qint64 files = 0;
    qint64 reads = 0;
};

void WalkAndRead(const QByteArray& folder, Floor& floor, std::vector<char>& buffer)
{
    DIR* dir = ::opendir(folder.constData());
    if (dir == nullptr) {
        return;
    }
    while (const dirent* e = ::readdir(dir)) {
        if (e->d_name[0] == '.') {
            continue;
        }
        const QByteArray path = folder + '/' + e->d_name;
        if (e->d_type == DT_DIR) {
            WalkAndRead(path, floor, buffer);
            continue;
        }
        const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        if (::pread(fd, buffer.data(), buffer.size(), 0) >= 0) {
            ++floor.reads;
        }
        ::close(fd);
        ++floor.files;
    }
    ::closedir(dir);
}

template <typename Fn> double BestOf(int runs, Fn fn)
{
    double best = 1e300;
    for (int i = 0; i < runs; ++i) {
        QElapsedTimer t;
        t.start();
        fn();
        best = std::min(best, static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    return best;
}

int BenchCatalogue(const QString& card)
{
    const QStringList candidates = CFileLoader::ScanFolder(card);
    std::size_t listed = 0;
    qint64 reads = 0;
    const double ms = BestOf(5, [&] {
        const qint64 before = BlockFileReader::TotalSystemReads();
        CFileLoader loader;
        listed = loader.LoadFiles({card}, {}).recordings.size();
        reads = BlockFileReader::TotalSystemReads() - before;
    });
    // Rear files are rejected by name before they are opened; count what was opened.
    const auto files = static_cast<double>(candidates.size());

    Floor floor;
    std::vector<char> buffer(64 * 1024);
    const double floorMs = BestOf(5, [&] {
        floor = {};
        WalkAndRead(QFile::encodeName(card), floor, buffer);
    });

    std::printf("catalogue of %s\n", qPrintable(card));
    std::printf("  mp4 files %.0f, recordings listed %zu\n", files, listed);
    std::printf("  LoadFiles:        %8.1f ms  %9.0f files/s  %.2f reads/file (pread, all files)\n",
                ms, files / (ms / 1000), static_cast<double>(reads) / files);
    std::printf("  floor (walk + open + 64 KiB read of every file): %8.1f ms  %9.0f files/s  "
                "(%lld files)\n",
                floorMs, static_cast<double>(floor.files) / (floorMs / 1000),
                static_cast<long long>(floor.files));
    return listed > 0 ? 0 : 1;
}

int Metadata(const QStringList& fronts)
{
    std::vector<std::unique_ptr<VideoFileInfo>> records;
    qint64 reads = 0;
    int fixes = 0;
    const double ms = BestOf(5, [&] {
        records.clear();
        fixes = 0;
        const qint64 before = BlockFileReader::TotalSystemReads();
        for (const QString& front : fronts) {
            auto record = CFileLoader::MakeRecord(front);
            MP4FileLoader loader;
            loader.GetMetadataFromMP4File(*record);
            loader.CloseFile();
            fixes += static_cast<int>(record->gpsFixes.size());
            records.push_back(std::move(record));
        }
        reads = BlockFileReader::TotalSystemReads() - before;
    });
    const auto n = static_cast<double>(fronts.size());
    std::printf("  metadata of %lld recordings: %.3f ms/recording, %.2f reads/recording, "
                "%.1f fixes/recording\n",
                static_cast<long long>(fronts.size()), ms / n, static_cast<double>(reads) / n,
                fixes / n);
    return 0;
}

} // namespace

// An hour of samples at 10 Hz (a drive with a little vibration and a hard brake every five
// minutes): event detection timed beside its floor, a plain pass that reads every sample once
// and sums the length of its change. Medians of 21 runs.
int Events()
{
    constexpr std::size_t kSamples = 36000;
    std::vector<GSensorInfo> samples(kSamples);
    std::vector<double> times(kSamples);
    std::uint32_t state = 1;
    const auto noise = [&state] {
        state = state * 1664525U + 1013904223U;
        return (static_cast<double>(state >> 8) / static_cast<double>(1U << 24) - 0.5) * 0.04;
    };
    for (std::size_t i = 0; i < kSamples; ++i) {
        samples[i] = GSensorInfo{noise(), noise() - (i % 3000 == 1500 ? 0.7 : 0.0), 1 + noise()};
        times[i] = static_cast<double>(i + 1) / 10.0;
    }
    const auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v[v.size() / 2];
    };
    std::vector<double> plain;
    std::vector<double> detect;
    double sink = 0;
    std::size_t found = 0;
    for (int run = 0; run < 21; ++run) {
        QElapsedTimer t;
        t.start();
        double sum = 0;
        for (std::size_t i = 1; i < kSamples; ++i) {
            const double dx = samples[i].x - samples[i - 1].x;
            const double dy = samples[i].y - samples[i - 1].y;
            const double dz = samples[i].z - samples[i - 1].z;
            sum += std::sqrt(dx * dx + dy * dy + dz * dz);
        }
        plain.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
        sink += sum;
        t.restart();
        found = DetectEvents(samples, times, kDefaultEventThresholdG).size();
        detect.push_back(static_cast<double>(t.nsecsElapsed()) / 1e6);
    }
    std::printf("events in 1 h of samples at 10 Hz (%zu samples): %zu found\n", kSamples, found);
    std::printf("  detection  %8.3f ms   (floor, a plain pass over the samples: %.3f ms)\n",
                median(detect), median(plain));
    return sink > 0 && found == 12 ? 0 : 1;
}

// The rear partner of every front file of one folder, as the metadata pass behind playback
// finds them: one index of the folder, beside a look of its own for each front file (a listing
// each), and the floor, one listing of the folder.
int Partners(const QString& folder)
{
    const QByteArray native = QFile::encodeName(folder);
    std::vector<QByteArray> fronts;
    std::size_t entries = 0;
    ForEachDirEntry(native, [&](const DirEntry& e) {
        ++entries;
        if (e.name.contains(QStringLiteral("_F"))) {
            fronts.push_back(native + '/' + e.nativeName);
        }
    });
    const double floorMs = BestOf(3, [&] {
        std::size_t n = 0;
        ForEachDirEntry(native, [&](const DirEntry& /*e*/) { ++n; });
    });
    std::size_t found = 0;
    const double indexMs = BestOf(3, [&] {
        found = 0;
        SecondChannelIndex index;
        for (const QByteArray& front : fronts) {
            found += index.Find(front).path.isEmpty() ? 0 : 1;
        }
    });
    const double eachMs = BestOf(1, [&] {
        for (const QByteArray& front : fronts) {
            (void)FindSecondChannel(front);
        }
    });
    std::printf("rear partners of %zu front files in a folder of %zu entries (%zu found)\n",
                fronts.size(), entries, found);
    std::printf("  one index of the folder   %9.1f ms\n", indexMs);
    std::printf("  a listing per front file  %9.1f ms\n", eachMs);
    std::printf("  floor (one listing)       %9.1f ms\n", floorMs);
    return found == fronts.size() ? 0 : 1;
}

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QStringList args = QCoreApplication::arguments().mid(1);
    if (args.size() == 2 && args[0] == QLatin1String("catalogue")) {
        return BenchCatalogue(args[1]);
    }
    if (args.size() >= 2 && args[0] == QLatin1String("metadata")) {
        return Metadata(args.mid(1));
    }
    if (args.size() == 1 && args[0] == QLatin1String("events")) {
        return Events();
    }
    if (args.size() == 2 && args[0] == QLatin1String("partners")) {
        return Partners(args[1]);
    }
    std::fprintf(stderr,
                 "usage: velorina-bench catalogue CARD | metadata FRONT... | events | partners "
                 "FOLDER\n");
    return 2;
}
