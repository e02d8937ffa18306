#pragma once

// A tiny writer of MP4 boxes for test fixtures. It shares nothing with the reader under
// test, so a misunderstanding of the format cannot hide in both.

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <initializer_list>

namespace testing_support {

QByteArray Be16(std::uint16_t v);
QByteArray Be32(std::uint32_t v);
QByteArray Be64(std::uint64_t v);
QByteArray Le64(double v);

// A box with a 32-bit size: size, type, payload.
QByteArray Box(const char* type, const QByteArray& payload = {});
QByteArray Box(const char* type, std::initializer_list<QByteArray> children);
// A box with the 64-bit size form (size field 1, then the 64-bit size).
QByteArray LargeBox(const char* type, const QByteArray& payload);
// A box with size field 0: it runs to the end of the file.
QByteArray OpenEndedBox(const char* type, const QByteArray& payload);

// A version-0 movie header with the given time scale and duration.
QByteArray Mvhd(std::uint32_t timeScale, std::uint32_t duration);
// A version-0 track header with the given picture size (whole pixels).
QByteArray Tkhd(std::uint16_t width, std::uint16_t height);
// A chunk table with 64-bit entries.
QByteArray Co64(std::initializer_list<std::uint64_t> offsets);

// A minimal playable-looking movie: ftyp, moov (mvhd), mdat.
QByteArray MinimalMovie();

// Writes bytes to path, creating folders; returns path.
QString WriteFile(const QString& path, const QByteArray& bytes);

} // namespace testing_support
