#pragma once

// The H.264 syntax the recovery reads: sequence parameter sets, Exp-Golomb fields, the
// decoder configuration record.

#include <QByteArray>

#include <array>
#include <cstddef>
#include <cstdint>

namespace velorina::recovery {

inline constexpr int kMaxParameterSet = 1024;

// What a sequence parameter set says about the pictures.
struct SpsInfo
{
    bool valid = false;
    int profile = 0;
    int width = 0;
    int height = 0;
    // Frames per second from the timing information, as a fraction; 0 when not given.
    std::uint32_t timeScale = 0;
    std::uint32_t unitsInTick = 0;
};

// True when bytes hold 00 00 00, 00 00 01 or 00 00 02 anywhere: the bytes of a NAL unit never
// do (its encoder put an emulation prevention byte in).
bool HasStartCodePattern(const unsigned char* bytes, std::size_t size);

// Reads a sequence parameter set NAL unit (header byte included, emulation prevention bytes
// still in).
SpsInfo ParseSps(const QByteArray& nal);

// The AVC decoder configuration record (avcC) for one SPS and one PPS, 4-byte lengths.
QByteArray MakeAvcConfig(const QByteArray& sps, const QByteArray& pps);

// Reads the bits of an RBSP: the emulation prevention bytes are taken out first. Reading
// past the end gives zeros and sets `over`.
class BitReader
{
public:
    // Reads at most kMaxParameterSet bytes: a slice header's first fields and a parameter
    // set fit; nothing is allocated.
    BitReader(const unsigned char* data, std::size_t size)
    {
        int zeros = 0;
        for (std::size_t i = 0; i < size && count_ < bytes_.size(); ++i) {
            if (zeros >= 2 && data[i] == 3) {
                zeros = 0;
                continue;
            }
            zeros = data[i] == 0 ? zeros + 1 : 0;
            bytes_[count_++] = data[i];
        }
    }

    bool over = false;

    std::uint32_t Bit()
    {
        if (bit_ >= count_ * 8) {
            over = true;
            return 0;
        }
        const std::uint32_t b = (bytes_[bit_ / 8] >> (7 - bit_ % 8)) & 1U;
        ++bit_;
        return b;
    }

    std::uint32_t Bits(int n)
    {
        std::uint32_t v = 0;
        for (int i = 0; i < n; ++i) {
            v = (v << 1U) | Bit();
        }
        return v;
    }

    // Exp-Golomb, unsigned; more than 31 leading zeros is no number (over).
    std::uint32_t Ue()
    {
        int zeros = 0;
        while (Bit() == 0) {
            if (over || ++zeros > 31) {
                over = true;
                return 0;
            }
        }
        return static_cast<std::uint32_t>((std::uint64_t{1} << zeros) - 1 + Bits(zeros));
    }

    std::int32_t Se()
    {
        const std::uint32_t k = Ue();
        return (k & 1U) != 0 ? static_cast<std::int32_t>((k + 1) / 2)
                             : -static_cast<std::int32_t>(k / 2);
    }

private:
    std::array<unsigned char, kMaxParameterSet> bytes_;
    std::size_t count_ = 0;
    std::size_t bit_ = 0;
};

// The SPS fields the walk needs; filled by ParseSpsFields.
struct SpsFields
{
    SpsInfo info;
    int log2MaxFrameNum = 0;
    bool separateColourPlane = false;
};
SpsFields ParseSpsFields(const QByteArray& nal);

} // namespace velorina::recovery
