/*
 * Reads an H.264 sequence parameter set with BitReader, stepping over each field in order up to
 * the timing information, so that the profile, the cropped picture size, the frame-number width
 * and the frame rate can be taken out. It also scans bytes for a start-code pattern and builds an
 * avcC record from one SPS and one PPS. ParseSps is ParseSpsFields without the fields only the
 * walk uses.
 */
#include "recovery/h264_syntax.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace velorina::recovery {

namespace {

// Reads a scaling list only to move past it. Once a delta brings next to 0, the rest of the list
// repeats last and no more bits are read. It stops early when the reader has run out.
void SkipScalingList(BitReader& bits, int size)
{
    int last = 8;
    int next = 8;
    for (int j = 0; j < size && !bits.over; ++j) {
        if (next != 0) {
            // Adding 256 before the modulo keeps the result in 0..255 for deltas from -256 up; for
            // example, last 8 and delta -10 give 254.
            next = (last + bits.Se() + 256) % 256;
        }
        last = next == 0 ? last : next;
    }
}

} // namespace

SpsFields ParseSpsFields(const QByteArray& nal)
{
    SpsFields f;
    // The header byte and the three bytes of profile, flags and level are needed, and the header's
    // type must be 7.
    if (nal.size() < 4 || (nal[0] & 0x1F) != 7) {
        return f;
    }
    BitReader bits(reinterpret_cast<const unsigned char*>(nal.constData()) + 1,
                   static_cast<std::size_t>(nal.size() - 1));
    const std::uint32_t profile = bits.Bits(8);
    bits.Bits(16); // constraint flags, level
    // The seq_parameter_set_id; a value above 31 means this is no SPS.
    if (bits.Ue() > 31) {
        return f;
    }
    std::uint32_t chroma = 1;
    // Only these profiles carry the chroma format, bit depths and scaling matrices; for the others
    // chroma stays 1 (4:2:0).
    static const std::uint32_t kHigh[] = {100, 110, 122, 244, 44,  83, 86,
                                          118, 128, 138, 139, 134, 135};
    if (std::find(std::begin(kHigh), std::end(kHigh), profile) != std::end(kHigh)) {
        chroma = bits.Ue();
        if (chroma > 3) {
            return f;
        }
        if (chroma == 3) {
            f.separateColourPlane = bits.Bit() != 0;
        }
        bits.Ue(); // bit depths
        bits.Ue();
        bits.Bit();
        if (bits.Bit() != 0) {
            // There are 12 lists when chroma is 3, else 8. The first six are 4x4 lists (16
            // entries), the rest 8x8 lists (64).
            for (int i = 0; i < (chroma == 3 ? 12 : 8); ++i) {
                if (bits.Bit() != 0) {
                    SkipScalingList(bits, i < 6 ? 16 : 64);
                }
            }
        }
    }
    // The bits of frame_num, less 4; the walk reads slice frame numbers with this width, at most
    // 16.
    const std::uint32_t log2MaxFrameNumMinus4 = bits.Ue();
    if (log2MaxFrameNumMinus4 > 12) {
        return f;
    }
    f.log2MaxFrameNum = static_cast<int>(log2MaxFrameNumMinus4) + 4;
    // Type 0 has one more field and type 1 a cycle of offsets, bounded to 255 here. Type 2 has
    // none, and any other type rejects the set.
    const std::uint32_t pocType = bits.Ue();
    if (pocType == 0) {
        bits.Ue();
    } else if (pocType == 1) {
        bits.Bit();
        bits.Se();
        bits.Se();
        const std::uint32_t n = bits.Ue();
        if (n > 255) {
            return f;
        }
        for (std::uint32_t i = 0; i < n; ++i) {
            bits.Se();
        }
    } else if (pocType != 2) {
        return f;
    }
    bits.Ue(); // reference frames
    bits.Bit();
    // The width is in macroblocks; the height is in map units, which are macroblock pairs when
    // fields may occur.
    const std::uint32_t widthMbs = bits.Ue() + 1;
    const std::uint32_t heightUnits = bits.Ue() + 1;
    const std::uint32_t frameMbsOnly = bits.Bit();
    if (frameMbsOnly == 0) {
        bits.Bit();
    }
    bits.Bit();
    // Cropping offsets in the order left, right, top, bottom.
    std::uint32_t crop[4] = {};
    if (bits.Bit() != 0) {
        for (std::uint32_t& c : crop) {
            c = bits.Ue();
        }
    }
    // The VUI fields are skipped in order up to the timing flag. Aspect ratio 255 (extended SAR)
    // adds two 16-bit numbers.
    if (bits.Bit() != 0) { // VUI
        if (bits.Bit() != 0 && bits.Bits(8) == 255) {
            bits.Bits(32);
        }
        if (bits.Bit() != 0) {
            bits.Bit();
        }
        if (bits.Bit() != 0) {
            bits.Bits(4);
            if (bits.Bit() != 0) {
                bits.Bits(24);
            }
        }
        if (bits.Bit() != 0) {
            bits.Ue();
            bits.Ue();
        }
        if (bits.Bit() != 0) {
            f.info.unitsInTick = bits.Bits(32);
            f.info.timeScale = bits.Bits(32);
        }
    }
    // This returns an empty SpsFields rather than f, so a frame-number width that was already set
    // is dropped as well.
    if (bits.over || widthMbs > 1024 || heightUnits > 1024) {
        return {};
    }
    // Crop units follow the chroma format and field coding. Example: 120 macroblocks by 68 units,
    // frames only, 4:2:0, bottom crop 4 give 1920 by 68*16 - 2*4 = 1080.
    const std::uint32_t cropX = chroma == 0 || chroma == 3 ? 1 : 2;
    const std::uint32_t cropY = (chroma == 1 ? 2 : 1) * (2 - frameMbsOnly);
    const auto width = static_cast<std::int64_t>(widthMbs * 16) - cropX * (crop[0] + crop[1]);
    const auto height = static_cast<std::int64_t>((2 - frameMbsOnly) * heightUnits * 16) -
                        static_cast<std::int64_t>(cropY) * (crop[2] + crop[3]);
    if (width <= 0 || height <= 0) {
        return {};
    }
    f.info.valid = true;
    f.info.profile = static_cast<int>(profile);
    f.info.width = static_cast<int>(width);
    f.info.height = static_cast<int>(height);
    return f;
}

// Each vector pass tests 16 start positions. It needs i + 18 bytes because lanes b and c read one
// and two bytes further. The scalar loop then tests the positions the passes left.
bool HasStartCodePattern(const unsigned char* bytes, std::size_t size)
{
    // Sixteen places at a time: a zero, a zero after it and a byte of at most 2 after that.
    using Lanes = unsigned char __attribute__((vector_size(16)));
    std::size_t i = 0;
    for (; i + 18 <= size; i += 16) {
        Lanes a;
        Lanes b;
        Lanes c;
        std::memcpy(&a, bytes + i, sizeof(a));
        std::memcpy(&b, bytes + i + 1, sizeof(b));
        std::memcpy(&c, bytes + i + 2, sizeof(c));
        // A lane is all ones where all three tests hold, so any set bit among the 16 lanes is a
        // hit.
        const auto hit = (a == 0) & (b == 0) & (c < 3);
        std::uint64_t words[2];
        std::memcpy(words, &hit, sizeof(words));
        if ((words[0] | words[1]) != 0) {
            return true;
        }
    }
    for (; i + 2 < size; ++i) {
        if (bytes[i] == 0 && bytes[i + 1] == 0 && bytes[i + 2] <= 2) {
            return true;
        }
    }
    return false;
}

SpsInfo ParseSps(const QByteArray& nal)
{
    return ParseSpsFields(nal).info;
}

QByteArray MakeAvcConfig(const QByteArray& sps, const QByteArray& pps)
{
    // The SPS must hold its header plus the profile, compatibility and level bytes. Both sizes
    // must fit the record's 16-bit length fields.
    if (sps.size() < 4 || pps.isEmpty() || sps.size() > 0xFFFF || pps.size() > 0xFFFF) {
        return {};
    }
    QByteArray c;
    c.append(char(1));
    c.append(sps.mid(1, 3)); // profile, compatibility, level
    c.append(char(0xFF));    // 4-byte lengths
    c.append(char(0xE1));    // one SPS
    // Each set follows its big-endian 16-bit length; the 1 written after the SPS is the PPS count.
    c.append(char(sps.size() >> 8)).append(char(sps.size() & 0xFF)).append(sps);
    c.append(char(1));
    c.append(char(pps.size() >> 8)).append(char(pps.size() & 0xFF)).append(pps);
    return c;
}

} // namespace velorina::recovery
