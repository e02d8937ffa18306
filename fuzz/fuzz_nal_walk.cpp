// libFuzzer target: any bytes as the media data of a recording cut by a power loss, through
// the NAL unit walk (with the stream's own parameter sets and with a camera's), the search for
// metadata chunks and the parameter set reader. Build with the "fuzz" preset and run, e.g.:
//   build/fuzz/fuzz/fuzz_nal_walk -max_total_time=60 -dict=fuzz/fuzz_nal_walk.dict

#include "recovery/nal_walk.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

class MemorySource : public velorina::recovery::ByteSource
{
public:
    MemorySource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
    bool Read(std::int64_t offset, void* buffer, std::int64_t count) override
    {
        if (offset < 0 || count <= 0 || static_cast<std::uint64_t>(offset) > size_ ||
            static_cast<std::uint64_t>(count) > size_ - static_cast<std::uint64_t>(offset)) {
            return false;
        }
        std::memcpy(buffer, data_ + offset, static_cast<std::size_t>(count));
        return true;
    }

private:
    const std::uint8_t* data_;
    std::size_t size_;
};

// The sequence parameter set of the sample cards' 64x64 front files (Baseline, 2 fps).
const QByteArray kCameraSps = QByteArray::fromHex("6742c00ada109b011000000300100000030040f1226a");

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    using namespace velorina::recovery;
    if (size < 1) {
        return 0;
    }
    // The first byte chooses how the data ends and which parameter set reads it.
    const bool cut = (data[0] & 1U) != 0;
    const bool camera = (data[0] & 2U) != 0;
    MemorySource source(data, size);
    const auto end = static_cast<std::int64_t>(size);
    const NalWalk walk = WalkNalUnits(source, 1, end, cut, camera ? kCameraSps : QByteArray());
    for (const AccessUnit& unit : walk.units) {
        if (unit.offset < 1 || unit.size <= 0 || unit.offset + unit.size > end) {
            __builtin_trap(); // a sample outside the data would be read past the file
        }
    }
    std::vector<std::pair<std::int64_t, std::int64_t>> ranges = walk.gaps;
    ranges.emplace_back(1, end - 1);
    FindMetadataChunks(source, ranges);
    const QByteArray bytes(reinterpret_cast<const char*>(data) + 1,
                           static_cast<qsizetype>(size - 1));
    ParseSps(bytes);
    MakeAvcConfig(bytes.left(40), bytes.mid(40, 8));
    return 0;
}
