// libFuzzer target: any bytes as the media data of a recording cut by a power loss, through
// the NAL unit walk (with the stream's own parameter sets and with a camera's), the search for
// metadata chunks and the parameter set reader. Build with the "fuzz" preset and run, e.g.:
//   build/fuzz/fuzz/fuzz_nal_walk -max_total_time=60 -dict=fuzz/fuzz_nal_walk.dict

#include "recovery/metadata_chunks.h"
#include "recovery/nal_walk.h"

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace {

// The bytes copied out on each read, or (held) also shown in place, as a recovery does with
// the media data it read into memory.
class MemorySource : public velorina::recovery::ByteSource
{
public:
    MemorySource(const std::uint8_t* data, std::size_t size, bool held)
        : data_(data), size_(size), held_(held)
    {}
    bool Read(std::int64_t offset, void* buffer, std::int64_t count) override
    {
        if (count <= 0 || !Inside(offset, count)) {
            return false;
        }
        std::memcpy(buffer, data_ + offset, static_cast<std::size_t>(count));
        return true;
    }
    const unsigned char* View(std::int64_t offset, std::int64_t count) override
    {
        return held_ && count >= 0 && Inside(offset, count) ? data_ + offset : nullptr;
    }

private:
    bool Inside(std::int64_t offset, std::int64_t count) const
    {
        return offset >= 0 && static_cast<std::uint64_t>(offset) <= size_ &&
               static_cast<std::uint64_t>(count) <= size_ - static_cast<std::uint64_t>(offset);
    }

    const std::uint8_t* data_;
    std::size_t size_;
    bool held_;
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
    // The first byte chooses how the data ends, which parameter set reads it and whether the
    // bytes are held in memory.
    const bool cut = (data[0] & 1U) != 0;
    const bool camera = (data[0] & 2U) != 0;
    MemorySource source(data, size, (data[0] & 4U) != 0);
    const auto end = static_cast<std::int64_t>(size);
    // Each unit kept is told as soon as it is known, in order, and only those.
    std::size_t told = 0;
    const NalWalk walk = WalkNalUnits(source, 1, end, cut, camera ? kCameraSps : QByteArray(),
                                      [&](const AccessUnit& unit, const NalWalk& sofar) {
                                          if (++told != sofar.units.size() ||
                                              sofar.units.back().offset != unit.offset) {
                                              __builtin_trap();
                                          }
                                          return true;
                                      });
    if (told != walk.units.size()) {
        __builtin_trap();
    }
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
    if (HasStartCodePattern(data + 1, size - 1) !=
        (bytes.contains(QByteArray("\0\0\0", 3)) || bytes.contains(QByteArray("\0\0\1", 3)) ||
         bytes.contains(QByteArray("\0\0\2", 3)))) {
        __builtin_trap(); // the quick test must find what a plain search finds
    }
    MakeAvcConfig(bytes.left(40), bytes.mid(40, 8));
    return 0;
}
