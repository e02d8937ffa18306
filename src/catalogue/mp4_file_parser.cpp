/*
 * Builds the box tree of an MP4 file and reads big-endian values from it, refusing any range
 * outside a box or the file. Open clears the previous state, opens the file through
 * BlockFileReader, walks boxes from offset 0 to the file size, then judges the top level with
 * CheckMovie. boxCount_ is shared by the whole recursive walk. topLevelOnly_ is set only while
 * OpenTopLevel runs, so the walk then uses scattered header reads and does not descend. Value
 * reads pass through BigEndianIn, ReadInBox and ReadBytes, and each layer rejects out-of-range
 * requests.
 */
#include "catalogue/mp4_file_parser.h"

#include <QFile>

#include <cstring>
#include <limits>

namespace velorina {

namespace {

// Example: byte 0xA9 becomes signed -87, then int16 -87, then char16_t 0xFFA9, not U+00A9.
QChar ByteToChar(char byte)
{
    // Sign extension keeps the camera software's reading of bytes above 127.
    return {static_cast<char16_t>(static_cast<std::int16_t>(static_cast<signed char>(byte)))};
}

bool TypeEquals(const char (&type)[4], QStringView fourcc)
{
    // A type given with other than four characters never matches; it is not padded or truncated.
    if (fourcc.size() != 4) {
        return false;
    }
    for (int i = 0; i < 4; ++i) {
        if (ByteToChar(type[i]) != fourcc[i]) {
            return false;
        }
    }
    return true;
}

void FindInto(const MP4BoxList& list, QStringView type, MP4BoxRefs& out)
{
    for (const MP4Box& box : list) {
        if (box.Is(type)) {
            out.push_back(&box); // a match is not searched further
        } else {
            // Non-matching boxes are searched depth-first, so results come out in document order.
            FindInto(box.children, type, out);
        }
    }
}

std::uint64_t BigEndian(const unsigned char* p, int n)
{
    std::uint64_t v = 0;
    for (int i = 0; i < n; ++i) {
        // Example: bytes 00 00 01 02 with n = 4 give 258; n is at most 8, so the value fits.
        v = (v << 8U) | p[i];
    }
    return v;
}

} // namespace

bool MP4Box::Is(QStringView fourcc) const
{
    return TypeEquals(type, fourcc);
}

QString MP4Box::Type() const
{
    QString text(4, QChar());
    for (int i = 0; i < 4; ++i) {
        text[i] = ByteToChar(type[i]);
    }
    return text;
}

MP4BoxRefs MP4FileParser::ChildBoxes(const MP4Box& box, QStringView type)
{
    MP4BoxRefs out;
    for (const MP4Box& child : box.children) {
        if (child.Is(type)) {
            out.push_back(&child);
        }
    }
    return out;
}

MP4BoxRefs MP4FileParser::FindBoxes(const MP4BoxList& list, QStringView type)
{
    MP4BoxRefs out;
    FindInto(list, type, out);
    return out;
}

void MP4FileParser::CloseFile()
{
    file_.Close();
}

bool MP4FileParser::Open(const QString& path)
{
    return Open(QFile::encodeName(path));
}

bool MP4FileParser::OpenTopLevel(const QByteArray& nativePath)
{
    topLevelOnly_ = true;
    const bool movie = Open(nativePath);
    // Reset after the call, so later Open calls walk the whole tree again.
    topLevelOnly_ = false;
    return movie;
}

bool MP4FileParser::Open(const QByteArray& nativePath)
{
    // Cleared first, so a failed open leaves an empty tree and fileSize_ 0, and every later read
    // then fails.
    root_.clear();
    boxCount_ = 0;
    fileSize_ = 0;
    if (!file_.Open(nativePath)) {
        return false;
    }
    fileSize_ = file_.Size();
    ParseBoxes(0, root_, fileSize_, 0);
    return CheckMovie().state == MovieState::Finished;
}

MovieCheck MP4FileParser::CheckMovie() const
{
    MovieCheck check;
    bool wholeMovie = false;
    bool media = false;
    for (const MP4Box& box : root_) {
        // Compared by subtraction, so offset + size cannot overflow. Example: fileSize_ 1000,
        // offset 900, size 200 gives 200 > 100, so the box is cut.
        const bool cut = box.size > fileSize_ - box.offset;
        if (box.Is(u"moov")) {
            if (cut) {
                check.headerCutAt = fileSize_;
            } else {
                wholeMovie = true;
            }
        } else if (box.Is(u"mdat")) {
            // Media data is there when its payload holds at least one byte.
            media = media || box.offset + box.header < fileSize_;
            if (cut) {
                check.mediaCutAt = fileSize_;
            }
        }
    }
    // A cut movie box together with media data yields Unfinished. A whole movie box whose top
    // level fails IsValidMovie stays NotMovie.
    if (wholeMovie && IsValidMovie(root_)) {
        check.state = MovieState::Finished;
    } else if (media && !wholeMovie) {
        check.state = MovieState::Unfinished;
    }
    return check;
}

bool MP4FileParser::ReadBytes(std::int64_t offset, std::int64_t count, void* buffer)
{
    // offset > fileSize_ is tested before fileSize_ - offset is used, so that difference is never
    // negative.
    if (count <= 0 || offset < 0 || offset > fileSize_ || count > fileSize_ - offset) {
        return false;
    }
    return file_.Read(offset, buffer, count);
}

bool MP4FileParser::ReadScattered(std::int64_t offset, std::int64_t count, void* buffer)
{
    if (count <= 0 || offset < 0 || offset > fileSize_ || count > fileSize_ - offset) {
        return false;
    }
    return file_.ReadScattered(offset, buffer, count);
}

bool MP4FileParser::ReadInBox(const MP4Box& box, std::int64_t at, std::int64_t count, void* buffer)
{
    // Only the box bounds are checked here; ReadBytes then checks the file, so a box claiming more
    // than the file holds gives no value.
    if (at < 0 || count <= 0 || at > box.size || count > box.size - at) {
        return false;
    }
    return ReadBytes(box.offset + at, count, buffer);
}

namespace {

template <typename T>
std::optional<T> BigEndianIn(MP4FileParser& parser, const MP4Box& box, std::int64_t at)
{
    unsigned char b[sizeof(T)];
    if (!parser.ReadInBox(box, at, sizeof(T), b)) {
        return std::nullopt;
    }
    return static_cast<T>(BigEndian(b, sizeof(T)));
}

} // namespace

std::optional<std::uint8_t> MP4FileParser::ReadUInt8(const MP4Box& box, std::int64_t at)
{
    return BigEndianIn<std::uint8_t>(*this, box, at);
}

std::optional<std::uint16_t> MP4FileParser::ReadUInt16(const MP4Box& box, std::int64_t at)
{
    return BigEndianIn<std::uint16_t>(*this, box, at);
}

std::optional<std::uint32_t> MP4FileParser::ReadUInt32(const MP4Box& box, std::int64_t at)
{
    return BigEndianIn<std::uint32_t>(*this, box, at);
}

std::optional<std::uint64_t> MP4FileParser::ReadUInt64(const MP4Box& box, std::int64_t at)
{
    return BigEndianIn<std::uint64_t>(*this, box, at);
}

std::optional<std::uint32_t> MP4FileParser::ReadUInt32(std::int64_t offset)
{
    unsigned char b[4];
    if (!ReadBytes(offset, 4, b)) {
        return std::nullopt;
    }
    return static_cast<std::uint32_t>(BigEndian(b, 4));
}

QString MP4FileParser::ReadType(std::int64_t offset)
{
    MP4Box box;
    if (!ReadBytes(offset, 4, box.type)) {
        return {};
    }
    return box.Type();
}

bool MP4FileParser::IsValidMovie(const MP4BoxList& list)
{
    // Any two of these count, including two "moov" boxes and no "mdat".
    int count = 0;
    for (const MP4Box& box : list) {
        if (box.Is(u"moov") || box.Is(u"mdat")) {
            ++count;
        }
    }
    return count >= 2;
}

void MP4FileParser::ParseBoxes(std::int64_t start, MP4BoxList& list, std::int64_t end, int depth)
{
    if (start >= fileSize_ || end > fileSize_ || depth > kMaxDepth) {
        return; // deeper payload bytes are not boxes worth having
    }
    std::int64_t pos = start;
    // A header needs 8 bytes. boxCount_ caps the boxes of all levels together, not of this list.
    while (end - pos >= 8 && boxCount_ < kMaxBoxes) {
        unsigned char head[16];
        // The top level alone is read header by header: its boxes lie far apart.
        const bool headerRead =
            topLevelOnly_ ? ReadScattered(pos, std::min<std::int64_t>(16, end - pos), head)
                          : ReadBytes(pos, 8, head);
        if (!headerRead) {
            return;
        }
        const auto size32 = static_cast<std::uint32_t>(BigEndian(head, 4));
        std::int64_t size = size32;
        std::int64_t header = 8;
        if (size32 == 1) {
            // 64-bit size in the eight bytes after the type.
            if (end - pos < 16 || (!topLevelOnly_ && !ReadBytes(pos + 8, 8, head + 8))) {
                return;
            }
            const std::uint64_t large = BigEndian(head + 8, 8);
            // A 64-bit size below 16 cannot hold its own header. A size above the int64 maximum
            // would turn negative.
            if (large < 16 ||
                large > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
                return;
            }
            size = static_cast<std::int64_t>(large);
            header = 16;
        } else if (size32 == 0) {
            size = end - pos; // the last box: it runs to the end of its parent
        } else if (size32 < 8) {
            // Sizes 2 to 7 are smaller than the header and cannot advance the walk.
            return;
        }
        if (head[4] == 0) {
            return; // a type starting with a zero byte is padding, not a box
        }
        const bool fits = size <= end - pos;
        // At depth 0 an oversized box is still kept, since it marks where a cut file stops. Deeper
        // down, a box larger than the whole file ends the level.
        if (!fits && size >= fileSize_ && depth > 0) {
            return; // larger than the whole file: the rest of this level is garbage
        }
        MP4Box& box = list.emplace_back();
        ++boxCount_;
        std::memcpy(box.type, head + 4, 4);
        box.offset = pos;
        box.size = size;
        box.header = header;
        if (!fits) {
            // Points past its parent or a truncated file's end (at the top level: where the
            // camera stopped writing): keep the box, not its contents, and stop this level.
            return;
        }
        if (!topLevelOnly_) {
            // Children are bounded by this box's end, so the walk never reads past its parent.
            ParseBoxes(pos + header, box.children, pos + size, depth + 1);
        }
        // Every accepted size is at least 8, so pos always advances and the loop ends.
        pos += size;
    }
}

} // namespace velorina
