#pragma once

#include "recovery/h264_syntax.h"

#include <QByteArray>

#include <cstdint>
#include <functional>
#include <vector>

namespace velorina::recovery {

// Positioned reads of the bytes being walked (a file, or memory in tests and fuzzing).
class ByteSource
{
public:
    virtual ~ByteSource() = default;
    // count bytes at offset into buffer; false when they are not all there.
    virtual bool Read(std::int64_t offset, void* buffer, std::int64_t count) = 0;
    // The count bytes at offset where the source holds them in memory, else nullptr (then
    // Read copies them).
    virtual const unsigned char* View(std::int64_t /*offset*/, std::int64_t /*count*/)
    {
        return nullptr;
    }
};

// One H.264 access unit (a picture with the NAL units around it) as the file holds it:
// length-prefixed NAL units, ready to be a sample of an MP4 track.
struct AccessUnit
{
    std::int64_t offset = 0;
    std::int64_t size = 0;
    bool key = false; // holds an IDR slice
    int slices = 0;
};

// What walking a stretch of media data found.
struct NalWalk
{
    std::vector<AccessUnit> units;
    // The stream's own parameter sets (the first of each), without length prefix; empty when
    // the stream carries none.
    QByteArray sps;
    QByteArray pps;
    // Bytes skipped between video runs (sound, metadata), as offset and length pairs.
    std::vector<std::pair<std::int64_t, std::int64_t>> gaps;
    std::int64_t videoEnd = 0;    // just past the last NAL unit that was whole
    bool cutInsideNal = false;    // the data stops in the middle of a NAL unit
    bool lastUnitDropped = false; // the last picture could not be shown to be whole
};

// Walks the media data in [start, end): 4-byte big-endian lengths, each followed by a NAL
// unit, grouped into access units. Whatever does not read as a NAL unit (the sound frames or
// metadata the camera interleaves) is skipped up to the next place where a chain of NAL
// units starts a picture. `cut` says the data was cut by the end of the file: a NAL unit
// running past end is then the cut, and the last picture is kept only when it is shown to be
// whole (it has as many slices as the picture before it).
//
// Slices are told apart from other bytes by their headers, read with the sequence parameter
// set sps (from a finished recording), or else with the stream's first own one found in the
// first kParameterSetSearch bytes; with neither, nothing is found. A picture follows the
// frame number of the last reference picture; after lost data the walk waits for a key
// picture.
//
// Every length is checked against the bytes there are; nothing is allocated from what a
// field claims. At most kMaxUnits access units are kept.
//
// onUnit, when given, is told of each access unit as soon as it is known to be whole (with
// the walk so far: the stretches skipped before it are in its gaps), in order; when it
// returns false the walk stops there.
NalWalk
WalkNalUnits(ByteSource& source, std::int64_t start, std::int64_t end, bool cut,
             const QByteArray& sps = {},
             const std::function<bool(const AccessUnit& unit, const NalWalk& walk)>& onUnit = {});

// The stream's own parameter sets: the first SPS in the first kParameterSetSearch bytes of
// [start, end) that a PPS and the start of a key picture follow, and that PPS; empty when
// there is none. They are what WalkNalUnits reads the slices with when it is given no SPS.
struct ParameterSets
{
    QByteArray sps;
    QByteArray pps;
};
ParameterSets FindParameterSets(ByteSource& source, std::int64_t start, std::int64_t end);

inline constexpr std::size_t kMaxUnits = std::size_t{1} << 22; // 38 hours at 30 fps
inline constexpr std::int64_t kMaxNalSize = std::int64_t{32} << 20;
inline constexpr std::int64_t kParameterSetSearch = std::int64_t{1} << 20;

} // namespace velorina::recovery
