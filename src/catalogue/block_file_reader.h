#pragma once

#include <QString>

#include <array>
#include <cstdint>
#include <vector>

namespace velorina {

// Positioned reads of one file, served from a few large aligned blocks.
//
// Walking an MP4 box tree asks for many small reads (8-byte headers, 4-byte words) that
// cluster at the start of the file and around the movie box; each block is read once, so
// cataloguing a recording costs a handful of system calls instead of one per value.
class BlockFileReader
{
public:
    static constexpr std::int64_t kBlockSize = std::int64_t{64} * 1024;

    BlockFileReader() = default;
    ~BlockFileReader();
    BlockFileReader(const BlockFileReader&) = delete;
    BlockFileReader& operator=(const BlockFileReader&) = delete;
    BlockFileReader(BlockFileReader&&) = delete;
    BlockFileReader& operator=(BlockFileReader&&) = delete;

    // Opens a regular file for reading; false for a missing file, a folder, a FIFO or a
    // device. Never waits for a writer: the file is opened non-blocking and checked first.
    bool Open(const QString& path);
    bool Open(const QByteArray& nativePath);
    void Close();
    // True when the last Open found something that is not a regular file (a FIFO, a device,
    // a folder) and refused it.
    bool RefusedKind() const { return refusedKind_; }
    bool IsOpen() const { return fd_ >= 0; }
    std::int64_t Size() const { return size_; }

    // Copies count bytes at offset into buffer. False, leaving the buffer untouched, when
    // count is not positive, the range is not wholly inside the file or the read fails.
    bool Read(std::int64_t offset, void* buffer, std::int64_t count);

    // As Read, for small reads spread over the file (metadata chunks between video): served
    // from a block that holds the range, else read on their own without filling a block.
    bool ReadScattered(std::int64_t offset, void* buffer, std::int64_t count);

    // System read calls made by this reader, and by every reader of the process.
    std::int64_t SystemReads() const { return systemReads_; }
    static std::int64_t TotalSystemReads();

private:
    struct Block
    {
        std::int64_t start = -1;
        std::int64_t length = 0;
        std::uint64_t lastUse = 0;
        std::vector<char> data;
    };

    const Block* BlockAt(std::int64_t offset);
    bool ReadFromFile(std::int64_t offset, char* buffer, std::int64_t count);

    int fd_ = -1;
    bool refusedKind_ = false;
    std::int64_t size_ = 0;
    std::uint64_t useCounter_ = 0;
    std::int64_t systemReads_ = 0;
    std::array<Block, 4> blocks_;
};

} // namespace velorina
