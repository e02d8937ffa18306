// Times cataloguing and metadata loading on a real card and prints the figures next to the
// floor that any reader of the same files pays.
//
//   velorina-bench catalogue CARD      list a card as the open command does
//   velorina-bench metadata FRONT...   load the metadata of each front file
//
// Run bench/run.sh to write the cards and run both.

#include "catalogue/block_file_reader.h"
#include "catalogue/file_loader.h"
#include "catalogue/mp4_file_loader.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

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
    std::fprintf(stderr, "usage: velorina-bench catalogue CARD | metadata FRONT...\n");
    return 2;
}
