/*
 * Builds MP4 box bytes out of big-endian integer pieces. Box prepends a size that counts its own
 * eight-byte header. LargeBox and OpenEndedBox give the two other size forms. Mvhd, Tkhd and Co64
 * lay out fixed version-0 payloads inside Box. MinimalMovie joins these pieces, and WriteFile puts
 * any result on disk.
 */
#include "support/box_builder.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cstring>

namespace testing_support {

QByteArray Be16(std::uint16_t v)
{
    QByteArray b(2, '\0');
    b[0] = static_cast<char>(v >> 8);
    b[1] = static_cast<char>(v);
    return b;
}

QByteArray Be32(std::uint32_t v)
{
    QByteArray b(4, '\0');
    for (int i = 0; i < 4; ++i) {
        // Takes the most significant byte first: 0x01020304 becomes 01 02 03 04.
        b[i] = static_cast<char>(v >> (24 - 8 * i));
    }
    return b;
}

QByteArray Be64(std::uint64_t v)
{
    // The high word goes first, which keeps the whole value big-endian.
    return Be32(static_cast<std::uint32_t>(v >> 32)) + Be32(static_cast<std::uint32_t>(v));
}

QByteArray Le64(double v)
{
    QByteArray b(8, '\0');
    std::memcpy(b.data(), &v, 8); // the test machines are little-endian
    return b;
}

QByteArray Box(const char* type, const QByteArray& payload)
{
    // The size includes the eight header bytes, so a 4-byte payload gives a size of 12. Only the
    // first four chars of type are copied.
    return Be32(static_cast<std::uint32_t>(8 + payload.size())) + QByteArray(type, 4) + payload;
}

QByteArray Box(const char* type, std::initializer_list<QByteArray> children)
{
    QByteArray payload;
    for (const QByteArray& c : children) {
        payload += c;
    }
    return Box(type, payload);
}

QByteArray LargeBox(const char* type, const QByteArray& payload)
{
    // 16 is four bytes of size marker, four of type and eight of 64-bit size.
    return Be32(1) + QByteArray(type, 4) + Be64(16 + static_cast<std::uint64_t>(payload.size())) +
           payload;
}

QByteArray OpenEndedBox(const char* type, const QByteArray& payload)
{
    return Be32(0) + QByteArray(type, 4) + payload;
}

QByteArray Mvhd(std::uint32_t timeScale, std::uint32_t duration)
{
    // version/flags, creation, modification, time scale (box offset 20), duration (24), ...
    QByteArray p = Be32(0) + Be32(0) + Be32(0) + Be32(timeScale) + Be32(duration);
    // Pads the version-0 header to its full length: 8 + 20 + 80 = 108 bytes.
    p += QByteArray(80, '\0');
    return Box("mvhd", p);
}

QByteArray Tkhd(std::uint16_t width, std::uint16_t height)
{
    // Width sits at box offset 84 and height at 88, as 16.16 fixed point.
    QByteArray p(76, '\0');
    // Each whole-pixel value is followed by a zero 16-bit fraction.
    p += Be16(width) + Be16(0) + Be16(height) + Be16(0);
    return Box("tkhd", p);
}

QByteArray Co64(std::initializer_list<std::uint64_t> offsets)
{
    // Version/flags of zero, then the entry count.
    QByteArray p = Be32(0) + Be32(static_cast<std::uint32_t>(offsets.size()));
    for (std::uint64_t o : offsets) {
        p += Be64(o);
    }
    return Box("co64", p);
}

QByteArray MinimalMovie()
{
    // A time scale of 1000 and a duration of 3000 give a three-second movie.
    return Box("ftyp", QByteArray("isom\0\0\2\0isom", 12)) + Box("moov", {Mvhd(1000, 3000)}) +
           Box("mdat", QByteArray(64, '\x11'));
}

QString WriteFile(const QString& path, const QByteArray& bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // When open fails, nothing is written but the path is still returned.
    if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        f.write(bytes);
    }
    return path;
}

} // namespace testing_support
