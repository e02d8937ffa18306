#include "recovery/nal_walk.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <functional>
#include <optional>

namespace velorina::recovery {

namespace {

std::uint32_t Be32(const unsigned char* p)
{
    return (std::uint32_t{p[0]} << 24U) | (std::uint32_t{p[1]} << 16U) |
           (std::uint32_t{p[2]} << 8U) | p[3];
}

// A NAL unit header and the first bytes after it, read at a position of the walk.
struct Nal
{
    enum Status
    {
        Ok,
        Bad, // not a NAL unit
        Cut, // runs past the end of cut data
    } status = Bad;
    std::int64_t length = 0; // of the NAL unit, header byte included
    int type = 0;
    int refIdc = 0;
    unsigned char head[24] = {}; // the NAL unit's first bytes
    int headBytes = 0;
};

bool TypeAllowed(int type, int refIdc)
{
    switch (type) {
    case 5:
    case 7:
    case 8:
        return refIdc != 0;
    case 6:
    case 9:
    case 10:
    case 11:
    case 12:
        return refIdc == 0;
    case 1:
    case 2:
    case 3:
    case 4:
    case 13:
    case 14:
    case 15:
    case 19:
    case 20:
        return true;
    default:
        return false;
    }
}

// The first fields of a slice header.
struct SliceStart
{
    bool valid = false;
    std::uint32_t firstMb = 0;
    std::uint32_t frameNum = 0;
};

class Walker
{
public:
    Walker(ByteSource& source, std::int64_t end, bool cut) : source_(source), end_(end), cut_(cut)
    {}

    Nal At(std::int64_t pos)
    {
        Nal nal;
        const std::int64_t left = end_ - pos;
        if (left < 5) {
            nal.status = cut_ ? Nal::Cut : Nal::Bad;
            return nal;
        }
        unsigned char copy[4 + sizeof(nal.head)];
        const std::int64_t want = std::min<std::int64_t>(left, sizeof(copy));
        const unsigned char* bytes = source_.View(pos, want);
        if (bytes == nullptr) {
            if (!source_.Read(pos, copy, want)) {
                return nal;
            }
            bytes = copy;
        }
        nal.length = Be32(bytes);
        const unsigned char header = bytes[4];
        nal.type = header & 0x1F;
        nal.refIdc = (header >> 5U) & 3U;
        if (nal.length < 1 || nal.length > kMaxNalSize || (header & 0x80U) != 0 ||
            !TypeAllowed(nal.type, nal.refIdc)) {
            return nal;
        }
        nal.headBytes = static_cast<int>(std::min<std::int64_t>(nal.length, want - 4));
        std::memcpy(nal.head, bytes + 4, static_cast<std::size_t>(nal.headBytes));
        if (nal.length > left - 4) {
            nal.status = cut_ ? Nal::Cut : Nal::Bad;
            return nal;
        }
        nal.status = Nal::Ok;
        return nal;
    }

    // A quick look through a window of the data: could a NAL unit start at pos?
    bool MayStartNal(std::int64_t pos)
    {
        if (const unsigned char* p = source_.View(pos, 5)) {
            return p[0] == 0 && (p[4] & 0x80U) == 0;
        }
        if (pos < windowAt_ || pos + 5 > windowAt_ + windowLength_) {
            windowAt_ = pos;
            windowLength_ = std::min<std::int64_t>(kScanWindow, end_ - pos);
            if (windowLength_ < 5 || !source_.Read(pos, window_.data(), windowLength_)) {
                windowLength_ = 0;
                return true; // too near the end to tell: the full check decides
            }
        }
        const unsigned char* p = window_.data() + (pos - windowAt_);
        return p[0] == 0 && (p[4] & 0x80U) == 0;
    }

    SliceStart Slice(const Nal& nal) const
    {
        SliceStart s;
        if (nal.headBytes < 2 || log2MaxFrameNum_ == 0) {
            return s;
        }
        BitReader bits(nal.head + 1, static_cast<std::size_t>(nal.headBytes - 1));
        s.firstMb = bits.Ue();
        const std::uint32_t sliceType = bits.Ue();
        const std::uint32_t ppsId = bits.Ue();
        if (separateColourPlane_) {
            bits.Bits(2);
        }
        s.frameNum = bits.Bits(log2MaxFrameNum_);
        s.valid =
            !bits.over && sliceType <= 9 && ppsId <= 255 && (nal.type != 5 || s.frameNum == 0);
        return s;
    }

    // The slice starts the next picture: first macroblock 0 and the frame number that follows
    // the last reference picture (any key picture after lost data).
    bool NextPicture(const Nal& nal) const
    {
        if (nal.type != 1 && nal.type != 5) {
            return false;
        }
        const SliceStart s = Slice(nal);
        if (!s.valid || s.firstMb != 0) {
            return false;
        }
        if (nal.type == 5) {
            return true;
        }
        if (prevRefFrameNum_ < 0) {
            return false;
        }
        const std::uint32_t max = 1U << static_cast<unsigned>(log2MaxFrameNum_);
        const auto prev = static_cast<std::uint32_t>(prevRefFrameNum_);
        return s.frameNum == (prev + 1) % max || s.frameNum == prev;
    }

    // The slice at pos starts the next picture (NextPicture), and what follows it is what
    // follows a picture (Followed, two slices ahead).
    bool PictureStart(const Nal& nal, std::int64_t pos)
    {
        return NextPicture(nal) &&
               Followed(pos + 4 + nal.length, Slice(nal).frameNum, nal.refIdc != 0, 2);
    }

    // Within the bytes a camera puts between two pictures (sound) comes another slice of the
    // same picture, or the first slice of the next one with the following frame number (a key
    // picture at any time; prefix NAL units before it are scanned through, not trusted to
    // skip); or the data ends. Checked `depth`
    // slices ahead. Sound bytes that pass for a slice header claim a length that ends inside
    // some later picture, where the next real picture's frame number rarely follows theirs.
    bool Followed(std::int64_t from, std::uint32_t frameNum, bool reference, int depth)
    {
        const std::uint32_t max = 1U << static_cast<unsigned>(log2MaxFrameNum_);
        const std::int64_t limit = std::min(end_, from + MaxGap());
        for (std::int64_t q = from; q < limit; ++q) {
            if (!MayStartNal(q)) {
                continue;
            }
            const Nal nal = At(q);
            if (nal.status == Nal::Cut && nal.headBytes == 0) {
                return true; // the data stops within a NAL unit's length field
            }
            if (nal.status == Nal::Bad || (nal.type != 1 && nal.type != 5)) {
                continue;
            }
            const SliceStart s = Slice(nal);
            const bool same = s.valid && s.firstMb > 0 && s.frameNum == frameNum;
            // After a reference picture the frame number goes up by one; after another one
            // it stays.
            const bool next =
                s.valid && s.firstMb == 0 &&
                (nal.type == 5 || s.frameNum == (reference ? (frameNum + 1) % max : frameNum));
            // A candidate that is not followed in turn was a false one: look further. A slice
            // the data stops in is the last thing there is.
            if ((same || next) &&
                (depth <= 1 || nal.status == Nal::Cut ||
                 Followed(q + 4 + nal.length, s.frameNum, nal.refIdc != 0, depth - 1))) {
                return true;
            }
        }
        return limit >= end_; // nothing but sound up to the end of the data
    }

    // How far the next picture may lie: four times the usual stretch of sound (the second
    // largest of the last 64, so that one stretch of lost data does not widen it), 256 KiB
    // until eight have been seen.
    std::int64_t MaxGap() const
    {
        if (gapsSeen_ < 8) {
            return 256 * 1024;
        }
        std::array<std::int64_t, kGapMemory> sorted = recentGaps_;
        std::nth_element(sorted.begin(), sorted.begin() + 1, sorted.end(), std::greater<>());
        return std::clamp<std::int64_t>(4 * sorted[1], 4 * 1024, 4 << 20);
    }

    void SawGap(std::int64_t length) { recentGaps_[gapsSeen_++ % kGapMemory] = length; }

    static constexpr std::size_t kGapMemory = 64;
    std::array<std::int64_t, kGapMemory> recentGaps_{};
    std::size_t gapsSeen_ = 0;

    // A NAL unit that may open an access unit ahead of its first slice.
    bool Prefix(const Nal& nal, std::int64_t pos)
    {
        bool plausible = false;
        switch (nal.type) {
        case 9: // access unit delimiter: primary_pic_type and the stop bit
            plausible = nal.length == 2 && (nal.head[1] & 0x1FU) == 0x10U;
            break;
        case 7:
            plausible = nal.length <= kMaxParameterSet &&
                        (spsBytes_.isEmpty() || SameBytes(pos, nal, spsBytes_));
            break;
        case 8:
        case 6:
            plausible = nal.length <= (nal.type == 8 ? kMaxParameterSet : 65536);
            break;
        default:
            return false;
        }
        if (!plausible) {
            return false;
        }
        // Something of the same picture must follow it.
        const Nal next = At(pos + 4 + nal.length);
        return next.status == Nal::Ok && (next.type == 6 || next.type == 7 || next.type == 8 ||
                                          PictureStart(next, pos + 4 + nal.length));
    }

    bool SameBytes(std::int64_t pos, const Nal& nal, const QByteArray& bytes)
    {
        if (nal.length != bytes.size()) {
            return false;
        }
        QByteArray here(static_cast<qsizetype>(nal.length), Qt::Uninitialized);
        return source_.Read(pos + 4, here.data(), nal.length) && here == bytes;
    }

    bool StartsPicture(const Nal& nal, std::int64_t pos)
    {
        return nal.status == Nal::Ok && (PictureStart(nal, pos) || Prefix(nal, pos)) &&
               Clean(pos, nal);
    }

    // A NAL unit never holds 00 00 00, 00 00 01 or 00 00 02: its encoder put an emulation
    // prevention byte in. Sound bytes that pass for a NAL unit header claim a length that runs
    // over whole pictures, whose own length fields break the rule: this finds them.
    bool Clean(std::int64_t pos, const Nal& nal)
    {
        if (pos == cleanAt_) {
            return cleanResult_;
        }
        cleanAt_ = pos;
        cleanResult_ = false;
        const std::int64_t from = pos + 5;
        const std::int64_t length = nal.length - 1; // after the header byte
        if (const unsigned char* p = source_.View(from, length)) {
            cleanResult_ = !HasStartCodePattern(p, static_cast<std::size_t>(length));
            return cleanResult_;
        }
        const std::int64_t end = from + length;
        const auto chunk = static_cast<std::int64_t>(clean_.size());
        // Chunks overlap by two bytes, so that a pattern across their border is seen whole.
        for (std::int64_t at = from; at + 2 < end;) {
            const std::int64_t n = std::min(chunk, end - at);
            if (!source_.Read(at, clean_.data(), n) ||
                HasStartCodePattern(clean_.data(), static_cast<std::size_t>(n))) {
                return false;
            }
            at += n - 2;
            if (n < chunk) {
                break;
            }
        }
        cleanResult_ = true;
        return true;
    }

    // A NAL unit at pos that runs past the end of cut data is the cut only when its bytes up
    // to the end (less the zeros a file system may leave after the last write) could be a NAL
    // unit's: sound bytes that pass for one claim a length past the end too, and would end
    // the walk there, with the pictures after them lost.
    bool CleanToEnd(std::int64_t pos)
    {
        if (dataEnd_ < 0) {
            // The end of the data less its zero tail, looked for back from the end.
            dataEnd_ = end_;
            const auto chunk = static_cast<std::int64_t>(clean_.size());
            for (bool zeros = true; zeros && dataEnd_ > 0;) {
                const std::int64_t n = std::min(chunk, dataEnd_);
                if (!source_.Read(dataEnd_ - n, clean_.data(), n)) {
                    break;
                }
                std::int64_t i = n;
                while (i > 0 && clean_[static_cast<std::size_t>(i - 1)] == 0) {
                    --i;
                }
                zeros = i == 0;
                dataEnd_ -= n - i;
            }
        }
        const std::int64_t chunk = static_cast<std::int64_t>(clean_.size());
        // Chunks overlap by two bytes, so that a pattern across their border is seen whole.
        for (std::int64_t at = pos + 5; at + 2 < dataEnd_;) {
            const std::int64_t n = std::min(chunk, dataEnd_ - at);
            if (!source_.Read(at, clean_.data(), n) ||
                HasStartCodePattern(clean_.data(), static_cast<std::size_t>(n))) {
                return false;
            }
            if (n < chunk) {
                break;
            }
            at += n - 2;
        }
        return true;
    }

    // The parameter set the slices are read with; false when it does not parse.
    bool UseSps(const QByteArray& sps)
    {
        const SpsFields f = ParseSpsFields(sps);
        if (!f.info.valid) {
            return false;
        }
        spsBytes_ = sps;
        log2MaxFrameNum_ = f.log2MaxFrameNum;
        separateColourPlane_ = f.separateColourPlane;
        return true;
    }

    int log2MaxFrameNum_ = 0;
    bool separateColourPlane_ = false;
    std::int64_t prevRefFrameNum_ = -1;

    ByteSource& source_;
    std::int64_t end_;
    bool cut_;
    QByteArray spsBytes_;
    static constexpr std::int64_t kScanWindow = 16 * 1024;
    std::array<unsigned char, kScanWindow> window_{};
    std::vector<unsigned char> clean_ = std::vector<unsigned char>(std::size_t{256} * 1024);
    std::int64_t cleanAt_ = -1;
    std::int64_t dataEnd_ = -1; // CleanToEnd's end of the data; -1: not looked for yet
    bool cleanResult_ = false;
    std::int64_t windowAt_ = 0;
    std::int64_t windowLength_ = 0;
};

} // namespace

ParameterSets FindParameterSets(ByteSource& source, std::int64_t start, std::int64_t end)
{
    ParameterSets found;
    Walker w(source, end, false);
    const auto readNal = [&](std::int64_t pos, const Nal& nal) {
        QByteArray bytes(static_cast<qsizetype>(nal.length), Qt::Uninitialized);
        return source.Read(pos + 4, bytes.data(), nal.length) ? bytes : QByteArray();
    };
    const std::int64_t limit = std::min(end, start + kParameterSetSearch);
    // A set counts when a PPS and the start of a key picture follow it, as a camera writes
    // them: slice data can hold bytes that pass for an SPS on their own.
    for (std::int64_t q = start; q < limit; ++q) {
        const Nal nal = w.At(q);
        if (nal.status != Nal::Ok || nal.type != 7 || nal.length > kMaxParameterSet) {
            continue;
        }
        const std::int64_t ppsAt = q + 4 + nal.length;
        const Nal pps = w.At(ppsAt);
        if (pps.status != Nal::Ok || pps.type != 8 || pps.length > kMaxParameterSet) {
            continue;
        }
        const Nal after = w.At(ppsAt + 4 + pps.length);
        if (after.status != Nal::Ok || (after.type != 5 && after.type != 6)) {
            continue;
        }
        const QByteArray sps = readNal(q, nal);
        if (ParseSpsFields(sps).info.valid) {
            found.sps = sps;
            found.pps = readNal(ppsAt, pps);
            return found;
        }
    }
    return found;
}

NalWalk WalkNalUnits(ByteSource& source, std::int64_t start, std::int64_t end, bool cut,
                     const QByteArray& sps,
                     const std::function<bool(const AccessUnit& unit, const NalWalk& walk)>& onUnit)
{
    NalWalk walk;
    walk.videoEnd = start;
    Walker w(source, end, cut);

    auto readNal = [&](std::int64_t pos, const Nal& nal) {
        QByteArray bytes(static_cast<qsizetype>(nal.length), Qt::Uninitialized);
        return source.Read(pos + 4, bytes.data(), nal.length) ? bytes : QByteArray();
    };
    // The stream's own parameter sets: the first SPS and the first PPS after it.
    auto takeParameterSet = [&](std::int64_t pos, const Nal& nal) {
        if (nal.length > kMaxParameterSet) {
            return;
        }
        if (nal.type == 7 && walk.sps.isEmpty()) {
            const QByteArray own = readNal(pos, nal);
            if (ParseSpsFields(own).info.valid) {
                walk.sps = own;
            }
        } else if (nal.type == 8 && walk.pps.isEmpty() && !walk.sps.isEmpty()) {
            walk.pps = readNal(pos, nal);
        }
    };
    // Slices are read with the given set, else with the stream's first one, looked for near
    // the start of the data.
    if (!w.UseSps(sps)) {
        const ParameterSets own = FindParameterSets(source, start, end);
        walk.sps = own.sps;
        walk.pps = own.pps;
        if (!w.UseSps(walk.sps)) {
            return walk; // no parameter sets: nothing can be told apart
        }
    }

    AccessUnit unit;
    bool open = false;
    int lastSlices = 0;
    std::int64_t pictureFrameNum = -1;
    bool stopped = false; // onUnit said so
    auto finish = [&](bool whole) {
        if (open && unit.slices > 0 && whole && walk.units.size() < kMaxUnits) {
            walk.units.push_back(unit);
            lastSlices = unit.slices;
            stopped = onUnit && !onUnit(unit, walk);
        }
        open = false;
        unit = {};
    };

    std::int64_t pos = start;
    while (pos < end && !stopped) {
        const Nal nal = w.At(pos);
        if (nal.status == Nal::Cut && w.CleanToEnd(pos)) {
            walk.cutInsideNal = end - pos > 0;
            break;
        }
        bool take = false;
        bool starts = false;
        if (nal.status == Nal::Ok) {
            if (!open || unit.slices > 0) {
                starts = w.StartsPicture(nal, pos);
                take = starts;
                if (!take && open && (nal.type == 1 || nal.type == 5)) {
                    const SliceStart s = w.Slice(nal);
                    take = s.valid && s.firstMb > 0 && s.frameNum == pictureFrameNum &&
                           w.Clean(pos, nal);
                }
            } else {
                // After a prefix, before the first slice.
                take = (nal.type == 6 || nal.type == 7 || nal.type == 8 || w.NextPicture(nal)) &&
                       w.Clean(pos, nal);
            }
        }
        if (!take) {
            finish(true);
            if (stopped) {
                break;
            }
            // Resync: the next place where a picture starts.
            std::int64_t q = pos + 1;
            // A picture cut by the end of the data also ends the search (the walk stops there).
            while (q < end) {
                // Most bytes fail the cheapest test: a NAL unit of less than 16 MiB starts
                // with a zero byte, and its header's forbidden bit is clear.
                if (!w.MayStartNal(q)) {
                    ++q;
                    continue;
                }
                const Nal next = w.At(q);
                if (w.StartsPicture(next, q) ||
                    (next.status == Nal::Cut && w.NextPicture(next) && w.CleanToEnd(q))) {
                    break;
                }
                ++q;
            }
            walk.gaps.emplace_back(pos, q - pos);
            w.SawGap(q - pos);
            pos = q;
            continue;
        }
        if (starts && open && unit.slices > 0) {
            finish(true);
        }
        if (!open) {
            open = true;
            unit.offset = pos;
        }
        if (nal.type == 7 || nal.type == 8) {
            takeParameterSet(pos, nal);
        }
        if (nal.type == 1 || nal.type == 5) {
            const SliceStart s = w.Slice(nal);
            if (unit.slices == 0) {
                pictureFrameNum = s.frameNum;
                if (nal.refIdc != 0) {
                    w.prevRefFrameNum_ = s.frameNum; // the next picture follows this one
                }
            }
            ++unit.slices;
            unit.key = unit.key || nal.type == 5;
        }
        pos += 4 + nal.length;
        unit.size = pos - unit.offset;
        walk.videoEnd = pos;
    }
    if (stopped) {
        return walk;
    }
    // The last picture: whole when it has as many slices as the one before it.
    const bool whole = !cut || (unit.slices > 0 && unit.slices >= lastSlices && lastSlices > 0);
    walk.lastUnitDropped = open && unit.slices > 0 && !whole;
    if (walk.lastUnitDropped) {
        walk.videoEnd = unit.offset;
    }
    finish(whole);
    return walk;
}

} // namespace velorina::recovery
