#pragma once

#include "catalogue/dir_listing.h"
#include "catalogue/mp4_file_parser.h"
#include "catalogue/recording.h"

#include <QString>
#include <QStringView>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

namespace velorina {

class SecondChannelIndex;

// Reads what the camera recorded with a recording: duration, picture size, rear partner,
// GPS fixes and G-sensor samples, in any of the camera's three layouts:
//  A  "fram" (GPS) and "gxyz" (G-sensor) boxes, when the file has a "udta" box;
//  B  a metadata track whose chunks start with 'M' (two G-sensor readings, half a second
//     apart) or 'G' + an RMC sentence;
//  C  the same track with fixed-layout chunks signed "TALMEVISTA".
//
// What a file claims is never trusted for sizes: every table is bounded by what the file
// holds and by kMaxEntries, and nothing is reserved ahead for a count a field states.
class MP4FileLoader
{
public:
    // The most GPS fixes, and the most G-sensor samples, kept for one recording: 9 hours at
    // the camera's one fix per second (4.5 hours of its two samples a second), far above any
    // recording (a file holds one to a few minutes). The rest of a longer table is not read.
    static constexpr std::size_t kMaxEntries = std::size_t{1} << 15;
    // The most metadata chunk words looked at: one fix chunk and one sample chunk per entry,
    // each preceded by the zero word of a 64-bit table.
    static constexpr std::size_t kMaxChunkWords = 4 * kMaxEntries;

    MP4FileLoader() = default;
    ~MP4FileLoader();
    MP4FileLoader(const MP4FileLoader&) = delete;
    MP4FileLoader& operator=(const MP4FileLoader&) = delete;
    MP4FileLoader(MP4FileLoader&&) = delete;
    MP4FileLoader& operator=(MP4FileLoader&&) = delete;

    // Fills the record's metadata once; false when the file is missing, is no front-channel
    // recording or is not a movie (the record is left untouched so that the next play tries
    // again) and when the video track has an empty chunk table.
    bool GetMetadataFromMP4File(VideoFileInfo& record);
    void CloseFile();

    std::int64_t SystemReads() const { return parser_.SystemReads(); }
    // From now on the rear files are found through an index of the folders kept by this
    // loader (SecondChannelIndex): for a pass over many recordings.
    void KeepFolderListings();

private:
    void ReadMetadata(VideoFileInfo& record);
    void ReadBoxLayout(VideoFileInfo& record);
    void ReadChunkLayout(VideoFileInfo& record);
    std::vector<std::uint32_t> MetadataChunkOffsets();
    int VideoChunkCount();

    MP4FileParser parser_;
    std::unique_ptr<SecondChannelIndex> index_;
};

// ---- The camera's encodings, exposed for tests and tools --------------------------------

// Knots in km/h.
inline constexpr double kKmhPerKnot = 1.852;

// A "fram" coordinate (NMEA ddmm.mmmm in a double) in decimal degrees.
double FramDegrees(double nmea);
// An RMC sentence "G$GPRMC,..." (up to its '*'), with S and W applied and the speed (knots)
// in km/h; a sentence with fewer than eight fields is an empty fix (0, 0), so that fixes
// stay evenly spaced in time.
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
// The sample for a play position p (0..1): the one nearest in time, as the G-sensor pane
// shows it.
const GSensorInfo* GSensorForPosition(const VideoFileInfo& record, float position);
// The instant sample i was taken, in seconds from the start: i·D/n, the start of the stretch
// of the recording it stands for, as fix i of C sits at i·D/C; so a reading and a fix of the
// same second carry the same instant. (sampleTimes holds each stretch's end, which the pane's
// nearest-time lookup uses.) A record without a duration keeps its sample times.
double SampleInstant(const VideoFileInfo& record, std::size_t i);
// The instants of all the record's samples.
std::vector<double> SampleInstants(const VideoFileInfo& record);
// The sample taken during the stretch that holds a play position: the reading of the same
// moment as GPSFixForPosition's fix (what leaves the program: sidecars, reports,
// velorina-inspect at); nullptr when the record has no samples.
const GSensorInfo* GSensorRecordedAt(const VideoFileInfo& record, float position);
// The fix index for a play position: proportional to the time, clamped to the fixes.
int FixIndexForPosition(float position, int fixCount, int durationSeconds);
// The fix for a play position, or nullptr when the record has no fixes.
const GPSInfo* GPSFixForPosition(const VideoFileInfo& record, float position);

// ---- The rear partner ----------------------------------------------------------------------

// The name stamp "YYYY-MM-DD-hh-mm-ss..." as seconds on the camera's clock, which knows no
// time zone and no daylight saving (so every written time exists, and none repeats).
std::optional<std::int64_t> Stamp(QStringView piece);

struct PartnerFile
{
    QString path;      // readable form, empty when there is none
    QByteArray native; // the bytes to open it by
};
// The rear file recorded with the front file: same folder, "R" channel letter, a stamp of
// 0 to 10 seconds later.
PartnerFile FindSecondChannel(const QByteArray& frontNativePath);
// A recording's channel files: the front file, then its rear partner when there is one.
std::vector<ChannelFile> ChannelFilesOf(const QByteArray& frontNativePath, const PartnerFile& rear);
// The channel files of a front file, its partners looked up (FindSecondChannel).
std::vector<ChannelFile> FindChannelFiles(const QByteArray& frontNativePath);
// The readable path of FindSecondChannel; empty when there is none.
QString FindSecondChannelFile(const QString& frontPath);

// FindSecondChannel for many front files: each folder is listed once, on its first front
// file, and its possible rear files kept by stamp, so that a pass over thousands of
// recordings does not list their folder thousands of times. Files added to a folder after
// its listing are not seen: one index serves one pass.
class SecondChannelIndex
{
public:
    PartnerFile Find(const QByteArray& frontNativePath);

private:
    struct Entry
    {
        std::int64_t stamp = 0;
        std::size_t order = 0; // place in the folder's listing
        DirEntry entry;
    };
    std::map<QByteArray, std::vector<Entry>> folders_;
};

} // namespace velorina
