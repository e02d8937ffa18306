/*
 * Serves reads of a file through two buffers, falling back to direct reads through parser_. The
 * main window follows the walk and keeps kBehind bytes before the requested offset. The spot
 * buffer takes single looks far ahead, so the window stays put. A pointer from View or Fill stays
 * valid only until the next call that refills that buffer.
 */
#include "recovery/cut_file.h"

#include <algorithm>
#include <cstring>

namespace velorina::recovery {

bool FileWindow::Read(std::int64_t offset, void* buffer, std::int64_t count)
{
    if (const unsigned char* held = View(offset, count)) {
        std::memcpy(buffer, held, static_cast<std::size_t>(count));
        return true;
    }
    return parser_.ReadBytes(offset, count, buffer);
}

const unsigned char* FileWindow::View(std::int64_t offset, std::int64_t count)
{
    // The window starts up to kBehind bytes before offset, so a longer count could never fit
    // inside it.
    if (offset < 0 || count < 0 || count > kWindow - kBehind) {
        return nullptr;
    }
    // Written as a subtraction so that offset plus count cannot overflow.
    if (offset >= at_ && count <= length_ - (offset - at_)) {
        return window_.data() + (offset - at_);
    }
    if (offset >= spotAt_ && count <= spotLength_ - (offset - spotAt_)) {
        return spot_.data() + (offset - spotAt_);
    }
    const std::int64_t size = parser_.FileSize();
    if (offset > size || count > size - offset) {
        return nullptr;
    }
    // A look far ahead (where a false NAL unit claims to end) is read on its own: the
    // window stays where the walk is.
    if (offset > at_ + length_ + kNear && count <= kSpot) {
        // This is at least count bytes, since count <= size - offset was checked above.
        const std::int64_t n = std::min(kSpot, size - offset);
        if (n <= 0 || !parser_.ReadBytes(offset, n, spot_.data())) {
            spotLength_ = 0;
            return nullptr;
        }
        spotAt_ = offset;
        spotLength_ = n;
        return spot_.data();
    }
    const std::int64_t from = std::max<std::int64_t>(0, offset - kBehind);
    const std::int64_t n = std::min(kWindow, size - from);
    if (n <= 0 || !parser_.ReadBytes(from, n, window_.data())) {
        // A failed read empties the window, so stale bytes are never served.
        length_ = 0;
        return nullptr;
    }
    at_ = from;
    length_ = n;
    return window_.data() + (offset - at_);
}

bool FileWindow::Fill(AVPacket* packet, std::int64_t offset, std::int64_t count)
{
    // An offset before the window's start is not fetched through View, so the window never moves
    // backward; it gets its own packet instead.
    if (const unsigned char* held = offset >= at_ ? View(offset, count) : nullptr) {
        packet->data = const_cast<std::uint8_t*>(held);
        packet->size = static_cast<int>(count);
        return true;
    }
    // Leaves room for the padding av_new_packet adds, so the size stays within int.
    if (count > INT32_MAX - AV_INPUT_BUFFER_PADDING_SIZE ||
        av_new_packet(packet, static_cast<int>(count)) < 0) {
        return false;
    }
    return parser_.ReadBytes(offset, count, packet->data);
}

} // namespace velorina::recovery
