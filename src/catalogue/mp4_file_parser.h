#pragma once

#include "catalogue/block_file_reader.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace velorina {

// One node of the box tree of an ISO base media ("MP4") file.
struct MP4Box
{
    char type[4] = {};       // the four bytes of the type field
    std::int64_t offset = 0; // file offset of the box's first byte
    std::int64_t size = 0;   // whole box, header included (64-bit sizes resolved)
    std::int64_t header = 8; // 8, or 16 for a box with a 64-bit size
    std::vector<MP4Box> children;

    bool Is(QStringView fourcc) const;
    // The type as text, one character per byte (bytes above 127 sign-extended).
    QString Type() const;
};

using MP4BoxList = std::vector<MP4Box>;
using MP4BoxRefs = std::vector<const MP4Box*>;

// How far the camera got with a file.
enum class MovieState
{
    NotMovie,   // no media data, or no movie and media data boxes at all
    Finished,   // a movie box wholly inside the file (the media data may still be cut short)
    Unfinished, // media data but no whole movie box: the camera lost power while recording
};

struct MovieCheck
{
    MovieState state = MovieState::NotMovie;
    std::int64_t headerCutAt = -1; // the movie box runs past the end of the file (its size)
    std::int64_t mediaCutAt = -1;  // the media data box runs past the end of the file (its size)
};

// Opens one file, walks its boxes into a tree and reads values of it. Knows boxes only:
// which files are recordings is the catalogue's business.
//
// Every payload is walked as if it held boxes, so the tree holds every genuine container at
// any depth plus some spurious boxes decoded from payload bytes; searches by type rely on the
// genuine ones coming first in document order. The walk never reads past a box's parent or
// the end of the file, is bounded in depth and in the number of boxes, and understands the
// 64-bit size form and a last box of size 0 that runs to the end of its parent.
//
// A box may claim more than the file holds (a cut recording); reads scoped to a box check
// both, so a field of a short box is "no value", never its neighbour's bytes. The last
// top-level box of a cut file is kept whatever size it claims: it is where the camera stopped.
class MP4FileParser
{
public:
    static constexpr int kMaxDepth = 24;
    static constexpr std::size_t kMaxBoxes = 200'000;

    // True when the file opens and holds a finished movie: IsValidMovie of its top level, with
    // a movie box wholly inside the file.
    bool Open(const QString& path);
    bool Open(const QByteArray& nativePath);
    // As Open, walking the top level only (Root() holds no children): enough to tell a movie,
    // with a few small reads instead of the blocks around every header.
    bool OpenTopLevel(const QByteArray& nativePath);
    void CloseFile();

    // Every box of that type in document order; a match is not searched further.
    static MP4BoxRefs FindBoxes(const MP4BoxList& list, QStringView type);
    MP4BoxRefs FindBoxes(QStringView type) const { return FindBoxes(root_, type); }
    // The direct children of box whose type matches, in order.
    static MP4BoxRefs ChildBoxes(const MP4Box& box, QStringView type);
    // At least two boxes of the list are "moov" or "mdat".
    static bool IsValidMovie(const MP4BoxList& list);
    // What the top level of the open file says about it: a finished movie, a recording the
    // camera never finished (media data without a whole movie box), or neither.
    MovieCheck CheckMovie() const;

    // count bytes at a file offset; false when they are not all inside the file.
    bool ReadBytes(std::int64_t offset, std::int64_t count, void* buffer);
    // As ReadBytes, for small reads spread over the file (see BlockFileReader).
    bool ReadScattered(std::int64_t offset, std::int64_t count, void* buffer);
    // count bytes at `at` bytes from the start of box; false unless they lie inside both the
    // box and the file.
    bool ReadInBox(const MP4Box& box, std::int64_t at, std::int64_t count, void* buffer);
    // Big-endian values at `at` bytes from the start of box; nothing when outside it.
    std::optional<std::uint8_t> ReadUInt8(const MP4Box& box, std::int64_t at);
    std::optional<std::uint16_t> ReadUInt16(const MP4Box& box, std::int64_t at);
    std::optional<std::uint32_t> ReadUInt32(const MP4Box& box, std::int64_t at);
    std::optional<std::uint64_t> ReadUInt64(const MP4Box& box, std::int64_t at);
    // A big-endian 32-bit value at a file offset; nothing when outside the file.
    std::optional<std::uint32_t> ReadUInt32(std::int64_t offset);

    // The box type at offset as text (see MP4Box::Type); empty when it cannot be read.
    QString ReadType(std::int64_t offset);

    // The last Open refused a FIFO, a device or a folder.
    bool RefusedKind() const { return file_.RefusedKind(); }
    std::int64_t FileSize() const { return fileSize_; }
    const MP4BoxList& Root() const { return root_; }
    std::int64_t SystemReads() const { return file_.SystemReads(); }

private:
    void ParseBoxes(std::int64_t start, MP4BoxList& list, std::int64_t end, int depth);

    BlockFileReader file_;
    std::int64_t fileSize_ = 0;
    MP4BoxList root_;
    std::size_t boxCount_ = 0;
    bool topLevelOnly_ = false;
};

} // namespace velorina
