// libFuzzer target: any bytes as a front-channel recording, through the box walk and every
// metadata layout. Build with the "fuzz" preset and run, for example:
//   build/fuzz/fuzz/fuzz_mp4_metadata -max_total_time=60 -max_len=65536

#include "catalogue/file_loader.h"
#include "catalogue/mp4_file_loader.h"

#include <QDir>
#include <QFile>

#include <cstddef>
#include <cstdint>
#include <unistd.h>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static const QString path =
        QDir::tempPath() +
        QStringLiteral("/velorina-fuzz-%1/2014-03-21-18-05-09event_F_01.mp4").arg(::getpid());
    static const bool folder = QDir().mkpath(QFileInfo(path).absolutePath());
    (void)folder;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        return 0;
    }
    f.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
    f.close();

    auto record = velorina::CFileLoader::MakeRecord(path);
    velorina::MP4FileLoader loader;
    loader.GetMetadataFromMP4File(*record);
    loader.CloseFile();
    for (float p : {0.0f, 0.37f, 1.0f}) {
        velorina::GSensorForPosition(*record, p);
        velorina::GPSFixForPosition(*record, p);
    }
    return 0;
}
