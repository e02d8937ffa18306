#pragma once

#include "catalogue/file_loader.h"
#include "catalogue/mp4_file_parser.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <optional>
#include <vector>

namespace velorina {

// Reads what the camera recorded with a recording: duration, picture size, rear partner,
// GPS fixes and G-sensor samples, in any of the camera's three layouts:
//  A  "fram" (GPS) and "gxyz" (G-sensor) boxes, when the file has a "udta" box;
//  B  a metadata track whose chunks start with 'M' (G-sensor) or 'G' + an RMC sentence;
//  C  the same track with fixed-layout chunks signed "TALMEVISTA".
class MP4FileLoader : public CFileLoader
{
public:
    // Fills the record's metadata once; false when the file is missing or not a movie (the
    // record is left untouched so that the next play tries again) and when the video track
    // has an empty chunk table.
    bool GetMetadataFromMP4File(VideoFileInfo& record) override;
    void CloseFile() override;

    std::int64_t SystemReads() const { return parser_.SystemReads(); }

private:
    void ReadMetadata(VideoFileInfo& record);
    void ReadBoxLayout(VideoFileInfo& record);
    void ReadChunkLayout(VideoFileInfo& record);
    std::vector<std::uint32_t> MetadataChunkOffsets();
    GPSInfo ReadNmeaFix(std::int64_t offset);
    int VideoChunkCount();

    MP4FileParser parser_;
};

// ---- The camera's encodings, exposed for tests and tools --------------------------------

// A "fram" coordinate (NMEA ddmm.mmmm in a double) in decimal degrees.
double FramDegrees(double nmea);
// An RMC sentence "G$GPRMC,..." (up to its '*'); a sentence with fewer than eight fields is
// an empty fix (0, 0), so that fixes stay evenly spaced in time.
GPSInfo ParseRmcSentence(QStringView text);
// The degrees-minutes-seconds code of the signature chunks.
double DmsCodeDegrees(std::int32_t code);
// A sign byte and a value byte of the signature chunks, in g.
double SignedByteG(std::uint8_t signByte, std::uint8_t valueByte);

// ---- What a play position selects ------------------------------------------------------

// The index of the sample nearest to time t in ascending times (ties go to the earlier),
// or nothing when there are no times.
std::optional<std::size_t> NearestTimeIndex(const std::vector<double>& times, double t);
// The record's G-sensor sample nearest to time t (seconds), or nullptr.
const GSensorInfo* GSensorAt(const VideoFileInfo& record, double t);
// The sample for a play position p (0..1).
const GSensorInfo* GSensorForPosition(const VideoFileInfo& record, float position);
// The fix index for a play position: proportional to the time, clamped to the fixes.
int FixIndexForPosition(float position, int fixCount, int durationSeconds);
// The fix for a play position, or nullptr when the record has no fixes.
const GPSInfo* GPSFixForPosition(const VideoFileInfo& record, float position);

// ---- The rear partner ----------------------------------------------------------------------

// The name stamp "YYYY-MM-DD-hh-mm-ss..." as local seconds since the epoch.
std::optional<std::int64_t> Stamp(QStringView piece);
// The rear file recorded with the front file: same folder, "R" channel letter, a stamp of
// 0 to 10 seconds later. Empty when there is none.
QString FindSecondChannelFile(const QString& frontPath);

} // namespace velorina
