// libFuzzer target: RMC sentences and the other text and byte encodings of the metadata.

#include "catalogue/mp4_file_loader.h"

#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const QString text =
        QString::fromLatin1(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    velorina::ParseRmcSentence(text);
    if (size >= 4) {
        std::int32_t code = 0;
        std::memcpy(&code, data, 4);
        velorina::DmsCodeDegrees(code);
        velorina::SignedByteG(data[0], data[1]);
    }
    velorina::Stamp(text);
    return 0;
}
