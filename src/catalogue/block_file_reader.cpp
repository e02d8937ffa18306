/*
 * Reads byte ranges of one regular file through four cached blocks of kBlockSize bytes, each
 * starting at a multiple of kBlockSize. Open fixes the descriptor and size; Read fills blocks
 * through BlockAt, which replaces the least recently used one, while ReadScattered only uses a
 * block already holding the range. Every system read goes through ReadFromFile, which counts it.
 * Close, called by Open and the destructor, empties every block, so data of an earlier file is
 * never served.
 */
#include "catalogue/block_file_reader.h"

#include <QFile>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace velorina {

namespace {

// The process's count of system reads, for the benchmark.
// NOLINTNEXTLINE(cppcoreguidelines-avoid-non-const-global-variables)
std::atomic<std::int64_t> gTotalSystemReads{0};

} // namespace

BlockFileReader::~BlockFileReader()
{
    Close();
}

bool BlockFileReader::Open(const QString& path)
{
    return Open(QFile::encodeName(path));
}

bool BlockFileReader::Open(const QByteArray& native)
{
    Close();
    // A path with a NUL byte would be cut short by the C call, so it is refused.
    if (native.isEmpty() || native.contains('\0')) {
        return false;
    }
    // O_NONBLOCK: opening a FIFO for reading would otherwise wait for a writer forever.
    const int fd = ::open(native.constData(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) {
        return false;
    }
    struct stat st
    {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        // Set only here, so RefusedKind stays false for a missing file, whose open fails before
        // this point.
        refusedKind_ = !S_ISREG(st.st_mode);
        ::close(fd);
        return false;
    }
    fd_ = fd;
    size_ = static_cast<std::int64_t>(st.st_size);
    return true;
}

void BlockFileReader::Close()
{
    if (fd_ >= 0) {
        ::close(fd_);
    }
    fd_ = -1;
    size_ = 0;
    refusedKind_ = false;
    for (Block& b : blocks_) {
        b.start = -1;
        b.length = 0;
    }
}

std::int64_t BlockFileReader::TotalSystemReads()
{
    return gTotalSystemReads.load(std::memory_order_relaxed);
}

bool BlockFileReader::ReadFromFile(std::int64_t offset, char* buffer, std::int64_t count)
{
    while (count > 0) {
        ++systemReads_;
        gTotalSystemReads.fetch_add(1, std::memory_order_relaxed);
        // pread may return fewer bytes than asked, so the loop goes on from where it stopped; a
        // return of 0 means the file ended early.
        const ssize_t got = ::pread(fd_, buffer, static_cast<size_t>(count), offset);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            return false; // an error, or the file shrank under us
        }
        buffer += got;
        offset += got;
        count -= got;
    }
    return true;
}

const BlockFileReader::Block* BlockFileReader::BlockAt(std::int64_t offset)
{
    const std::int64_t start = offset - offset % kBlockSize;
    for (Block& b : blocks_) {
        if (b.start == start) {
            b.lastUse = ++useCounter_;
            return &b;
        }
    }
    Block& victim =
        *std::min_element(blocks_.begin(), blocks_.end(),
                          [](const Block& a, const Block& b) { return a.lastUse < b.lastUse; });
    // The file's last block may be short: in a 100000-byte file, the block at 65536 holds 34464
    // bytes.
    const std::int64_t length = std::min(kBlockSize, size_ - start);
    victim.data.resize(static_cast<size_t>(kBlockSize));
    // Marked empty before the read, so that a failed read leaves no block claiming a start it does
    // not hold.
    victim.start = -1;
    if (!ReadFromFile(start, victim.data.data(), length)) {
        return nullptr;
    }
    victim.start = start;
    victim.length = length;
    victim.lastUse = ++useCounter_;
    return &victim;
}

bool BlockFileReader::ReadScattered(std::int64_t offset, void* buffer, std::int64_t count)
{
    // count > size_ - offset checks the end of the range without computing offset + count, which
    // could overflow.
    if (fd_ < 0 || count <= 0 || offset < 0 || offset > size_ || count > size_ - offset) {
        return false;
    }
    const std::int64_t start = offset - offset % kBlockSize;
    for (Block& b : blocks_) {
        // Only the block at the offset's own boundary is checked: a range crossing into the next
        // block is read from the file even when both blocks are cached.
        if (b.start == start && offset + count <= b.start + b.length) {
            b.lastUse = ++useCounter_;
            std::memcpy(buffer, b.data.data() + (offset - start), static_cast<size_t>(count));
            return true;
        }
    }
    return ReadFromFile(offset, static_cast<char*>(buffer), count);
}

bool BlockFileReader::Read(std::int64_t offset, void* buffer, std::int64_t count)
{
    if (fd_ < 0 || count <= 0 || offset < 0 || offset > size_ || count > size_ - offset) {
        return false;
    }
    auto* out = static_cast<char*>(buffer);
    // A large read gains nothing from the blocks: read it straight into the caller's buffer.
    if (count > kBlockSize) {
        return ReadFromFile(offset, out, count);
    }
    while (count > 0) {
        const Block* b = BlockAt(offset);
        if (b == nullptr) {
            return false;
        }
        const std::int64_t inBlock = offset - b->start;
        // A range crossing a block boundary takes two passes: 10 bytes at 65530 copy 6 from one
        // block and 4 from the next.
        const std::int64_t n = std::min(count, b->length - inBlock);
        if (n <= 0) {
            return false;
        }
        std::memcpy(out, b->data.data() + inBlock, static_cast<size_t>(n));
        out += n;
        offset += n;
        count -= n;
    }
    return true;
}

} // namespace velorina
