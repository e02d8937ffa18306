#pragma once

#include "catalogue/block_file_reader.h"

#include <QString>
#include <QStringView>

#include <cstdint>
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

// Base of the file readers: finds nothing and reads nothing.
class CFileParser
{
public:
    CFileParser() = default;
    virtual ~CFileParser() = default;
    CFileParser(const CFileParser&) = delete; // owns an open file
    CFileParser& operator=(const CFileParser&) = delete;
    CFileParser(CFileParser&&) = delete;
    CFileParser& operator=(CFileParser&&) = delete;

    virtual MP4BoxRefs FindBoxes(const MP4BoxList& list, QStringView type) const;
    MP4BoxRefs FindBoxes(QStringView type) const { return FindBoxes(root_, type); }
    virtual bool Open(const QString& path);
    virtual bool ReadBytes(std::int64_t offset, std::int64_t count, void* buffer);
    virtual bool IsValidMovie(const MP4BoxList& list) const;
    virtual std::uint32_t ReadUInt32(std::int64_t offset);
    virtual std::uint16_t ReadUInt16(std::int64_t offset);

    // The direct children of box whose type matches, in order.
    static MP4BoxRefs ChildBoxes(const MP4Box& box, QStringView type);

    std::int64_t FileSize() const { return fileSize_; }
    const MP4BoxList& Root() const { return root_; }
    void CloseFile();

protected:
    BlockFileReader file_;
    std::int64_t fileSize_ = 0;
    MP4BoxList root_;
};

// Opens one front-channel recording, walks its boxes into a tree and reads bytes of it.
//
// Every payload is walked as if it held boxes, so the tree holds every genuine container at
// any depth plus some spurious boxes decoded from payload bytes; searches by type rely on the
// genuine ones coming first in document order. The walk never reads past a box's parent or
// the end of the file, is bounded in depth and in the number of boxes, and understands the
// 64-bit size form and a last box of size 0 that runs to the end of its parent.
class MP4FileParser : public CFileParser
{
public:
    static constexpr int kMaxDepth = 24;
    static constexpr std::size_t kMaxBoxes = 200'000;

    MP4BoxRefs FindBoxes(const MP4BoxList& list, QStringView type) const override;
    using CFileParser::FindBoxes;
    // True when path names a front-channel ".mp4" file that opens and holds a movie.
    bool Open(const QString& path) override;
    bool ReadBytes(std::int64_t offset, std::int64_t count, void* buffer) override;
    bool IsValidMovie(const MP4BoxList& list) const override;
    std::uint32_t ReadUInt32(std::int64_t offset) override;
    std::uint16_t ReadUInt16(std::int64_t offset) override;

    // The box type at offset as text (see MP4Box::Type); empty when it cannot be read.
    QString ReadType(std::int64_t offset);
    std::int64_t SystemReads() const { return file_.SystemReads(); }

protected:
    bool ParseBoxes(std::int64_t start, MP4BoxList& list, std::int64_t end, int depth);

private:
    std::size_t boxCount_ = 0;
};

} // namespace velorina
