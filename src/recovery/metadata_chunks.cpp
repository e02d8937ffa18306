/*
 * Scans byte ranges one position at a time for a camera's metadata chunks and keeps each chunk's
 * bytes and its place in file order. MetadataFinder carries the layout from one call to the next.
 * After a signed 132-byte chunk, sentence and G-sensor chunks are no longer looked for; after a
 * sentence or G-sensor chunk, signed chunks are no longer looked for. FindMetadataChunks runs one
 * finder over all the ranges.
 */
#include "recovery/metadata_chunks.h"

#include <algorithm>
#include <cstring>

namespace velorina::recovery {

MetadataChunks FindMetadataChunks(ByteSource& source,
                                  const std::vector<std::pair<std::int64_t, std::int64_t>>& ranges)
{
    MetadataFinder finder;
    for (const auto& [offset, length] : ranges) {
        finder.Find(source, offset, length);
    }
    return finder.Found();
}

void MetadataFinder::Find(ByteSource& source, std::int64_t offset, std::int64_t length)
{
    constexpr std::int64_t kSignedChunk = 132;
    constexpr std::int64_t kSignatureAt = 121;
    constexpr std::int64_t kGSensorChunk = 16;
    constexpr std::int64_t kMaxSentence = 256;
    static const QByteArray kSignature("TALMEVISTA");
    static const QByteArray kRmc("G$GPRMC");

    const std::int64_t end = offset + length;
    // A window of the range at a time; chunks are looked for inside it.
    constexpr std::int64_t kWindow = 64 * 1024;
    QByteArray window;
    std::int64_t windowAt = -1;
    // Gives count bytes at `at`, or null when they lie outside the range or exceed kWindow. It
    // uses the source's own view when there is one. Otherwise it reloads its buffer only when the
    // bytes asked for are not all in it, so the byte-by-byte scan reads in large pieces. A pointer
    // may not outlive the next call.
    const auto bytesAt = [&](std::int64_t at, std::int64_t count) -> const char* {
        if (at < offset || count > end - at || count > kWindow) {
            return nullptr;
        }
        if (const unsigned char* held = source.View(at, count)) {
            return reinterpret_cast<const char*>(held);
        }
        if (windowAt < 0 || at < windowAt || at + count > windowAt + window.size()) {
            // The buffer is twice the largest request, so after a reload at least kWindow more
            // start positions are served from it.
            const std::int64_t n = std::min(kWindow * 2, end - at);
            window.resize(static_cast<qsizetype>(n));
            if (!source.Read(at, window.data(), n)) {
                windowAt = -1;
                return nullptr;
            }
            windowAt = at;
        }
        return window.constData() + (at - windowAt);
    };
    // The scan moves past each chunk it finds, else on by one byte, and stops at
    // kMaxMetadataChunks.
    for (std::int64_t q = offset; q < end && found_.chunks.size() < kMaxMetadataChunks;) {
        const char* c = bytesAt(q, kSignedChunk);
        // The signature sits at byte 121, so all 132 bytes must lie in the range; near the range's
        // end c is null and the signed test is skipped.
        if (c != nullptr && !sentenceLayout_ &&
            std::memcmp(c + kSignatureAt, kSignature.constData(),
                        static_cast<std::size_t>(kSignature.size())) == 0) {
            signedLayout_ = true;
            found_.chunks.emplace_back(c, kSignedChunk);
            found_.places.emplace_back(q, kSignedChunk);
            q += kSignedChunk;
            continue;
        }
        const std::int64_t sentenceRoom = std::min(kMaxSentence, end - q);
        const char* g = signedLayout_ ? nullptr : bytesAt(q, sentenceRoom);
        // Only a 'G' or an 'M' can start a chunk of the sentence layout.
        if (g != nullptr && sentenceRoom > kRmc.size() && (g[0] == 'G' || g[0] == 'M')) {
            const QByteArray text = QByteArray::fromRawData(g, sentenceRoom);
            if (text.startsWith(kRmc)) {
                const qsizetype newline = text.indexOf('\n');
                // The chunk ends just after the newline; with no newline within 256 bytes it takes
                // all of sentenceRoom. A newline at index 70 gives 71 bytes.
                const std::int64_t n = newline < 0 ? sentenceRoom : newline + 1;
                sentenceLayout_ = true;
                found_.chunks.emplace_back(g, n);
                found_.places.emplace_back(q, n);
                q += n;
                continue;
            }
            // A G-sensor chunk is told by the sentence chunk after it.
            if (g[0] == 'M' && sentenceRoom > kGSensorChunk + kRmc.size() &&
                text.mid(kGSensorChunk).startsWith(kRmc)) {
                sentenceLayout_ = true;
                found_.chunks.emplace_back(g, kGSensorChunk);
                found_.places.emplace_back(q, kGSensorChunk);
                q += kGSensorChunk;
                continue;
            }
        }
        ++q;
    }
    // This is set after every range from the layout seen so far; a range with no chunks keeps the
    // earlier value.
    found_.millisecondsEach = signedLayout_ ? 1000 : sentenceLayout_ ? 500 : 0;
}

} // namespace velorina::recovery
