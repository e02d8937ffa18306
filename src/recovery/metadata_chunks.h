#pragma once

#include "recovery/nal_walk.h"

#include <QByteArray>

#include <cstdint>
#include <utility>
#include <vector>

namespace velorina::recovery {

// The camera's metadata chunks found in stretches of a cut file, in file order, with the
// time each covers: layout B's 'M' (G-sensor, 16 bytes) and 'G' (an RMC sentence) chunks,
// half a second each, or layout C's 132-byte chunks signed "TALMEVISTA", a second each.
// Layout A keeps its tables in the movie header, which a cut file does not have.
struct MetadataChunks
{
    std::vector<QByteArray> chunks;
    std::vector<std::pair<std::int64_t, std::int64_t>> places; // each chunk's offset and length
    int millisecondsEach = 0; // 500 (layout B) or 1000 (layout C); 0 when none were found
};

// Looks for metadata chunks in the ranges (offset, length), at most kMaxMetadataChunks.
MetadataChunks FindMetadataChunks(ByteSource& source,
                                  const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges);

// The same search one range at a time, as the ranges come: the layout the first chunk shows
// holds for the ranges after it.
class MetadataFinder
{
public:
    void Find(ByteSource& source, std::int64_t offset, std::int64_t length);
    const MetadataChunks& Found() const { return found_; }

private:
    MetadataChunks found_;
    bool signedLayout_ = false;
    bool sentenceLayout_ = false;
};

inline constexpr std::size_t kMaxMetadataChunks = std::size_t{1} << 16;

} // namespace velorina::recovery
