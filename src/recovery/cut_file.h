#pragma once

#include "av/ffmpeg.h"
#include "catalogue/mp4_file_parser.h"
#include "recovery/nal_walk.h"

#include <cstdint>
#include <vector>

namespace velorina::recovery {

// The stretches between the pictures (a few hundred bytes each) read on their own, without
// the blocks or the window: moving those over the whole file again would read it again.
class ScatteredSource : public ByteSource
{
public:
    explicit ScatteredSource(MP4FileParser& parser) : parser_(parser) {}
    bool Read(std::int64_t offset, void* buffer, std::int64_t count) override
    {
        return parser_.ReadScattered(offset, count, buffer);
    }

private:
    MP4FileParser& parser_;
};

// The cut file, read front to back through one window of it (8 MiB, reused): the walk and
// the writing see its bytes in place, and each packet points into the window instead of
// holding a copy. The file is read with pread, not
// mapped: a card pulled out, or the file cut shorter, while a mapping of it is read would end
// the program with SIGBUS, where a read just fails. A fresh buffer of the whole file would
// cost more than the file's reads: its pages are cleared by the system before they are
// filled. The window moves on as the bytes asked for do, keeping the 512 KiB before them
// (the walk looks a little behind where it looked ahead); a look further ahead than 1 MiB
// past the window is served by a read of its own.
class FileWindow : public ByteSource
{
public:
    explicit FileWindow(MP4FileParser& parser) : parser_(parser) {}

    bool Read(std::int64_t offset, void* buffer, std::int64_t count) override;

    // Valid until the next View or Read.
    const unsigned char* View(std::int64_t offset, std::int64_t count) override;

    // The count bytes at offset as the packet's data, in place (the packet holds no
    // reference: it is good until the next View or Read); else a copy of its own. The
    // window only moves on: bytes before it (a picture the walk has left behind) are copied.
    bool Fill(AVPacket* packet, std::int64_t offset, std::int64_t count);

    // Back to the start of the file: the next View reads a new window wherever it is asked.
    void Rewind()
    {
        at_ = 0;
        length_ = 0;
    }

private:
    static constexpr std::int64_t kWindow = std::int64_t{8} << 20;
    static constexpr std::int64_t kBehind = std::int64_t{512} << 10;
    static constexpr std::int64_t kNear = std::int64_t{1} << 20;
    static constexpr std::int64_t kSpot = std::int64_t{64} << 10;

    MP4FileParser& parser_;
    // Both with the room after them that a packet's data has.
    std::vector<unsigned char> window_ =
        std::vector<unsigned char>(kWindow + AV_INPUT_BUFFER_PADDING_SIZE);
    std::int64_t at_ = 0;
    std::int64_t length_ = 0;
    std::vector<unsigned char> spot_ =
        std::vector<unsigned char>(kSpot + AV_INPUT_BUFFER_PADDING_SIZE);
    std::int64_t spotAt_ = 0;
    std::int64_t spotLength_ = 0;
};

} // namespace velorina::recovery
