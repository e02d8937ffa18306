#include "catalogue/mp4_file_loader.h"

#include "base/log.h"
#include "catalogue/dir_listing.h"
#include "catalogue/name_rules.h"

#include <QDate>
#include <QDateTime>
#include <QFile>
#include <QTime>

#include <algorithm>
#include <bit>
#include <charconv>
#include <climits>
#include <cmath>
#include <cstring>
#include <utility>

namespace velorina {

namespace {

constexpr std::int64_t kFramRecord = 88;
constexpr std::int64_t kGxyzRecord = 48;
// An RMC sentence is at most 82 characters; a chunk without its '*' is not read further.
constexpr int kMaxSentence = 256;
constexpr char kSignature[] = "TALMEVISTA";
// Bytes of a signature chunk that are read: up to the end of the signature.
constexpr std::int64_t kSignatureChunk = 131;

double LittleEndianDouble(const unsigned char* p)
{
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) {
        bits = (bits << 8U) | p[i];
    }
    return std::bit_cast<double>(bits);
}

double FiniteOrZero(double v)
{
    return std::isfinite(v) ? v : 0.0;
}

// A fix whose coordinates are not numbers, or lie off the globe (a latitude beyond 90 or a
// longitude beyond 180 degrees: a damaged record), is no position: the empty fix keeps its
// place in time, and no map, route, trip or distance ever sees the value. A speed that is no
// number, or negative, is unknown.
GPSInfo Checked(GPSInfo fix)
{
    if (!std::isfinite(fix.latitude) || !std::isfinite(fix.longitude) ||
        std::abs(fix.latitude) > 90.0 || std::abs(fix.longitude) > 180.0) {
        fix.latitude = 0.0;
        fix.longitude = 0.0;
    }
    if (!std::isfinite(fix.speedKmh) || fix.speedKmh < 0) {
        fix.speedKmh = std::numeric_limits<double>::quiet_NaN();
    }
    return fix;
}

GSensorInfo Checked(GSensorInfo s)
{
    return {FiniteOrZero(s.x), FiniteOrZero(s.y), FiniteOrZero(s.z)};
}

// The leading decimal number of text, as strtod reads it in the C locale; 0 when none.
double LeadingDouble(QStringView text)
{
    const QByteArray latin = text.toLatin1();
    const char* begin = latin.constData();
    const char* end = begin + latin.size();
    while (begin != end && (*begin == ' ' || *begin == '+')) {
        ++begin;
    }
    double value = 0.0;
    const auto result = std::from_chars(begin, end, value);
    return result.ec == std::errc() ? value : 0.0;
}

// Hands the first `Bytes` bytes of every whole record of the first box of that type to take,
// at most kMaxEntries of them. The records counted are those the file holds, whatever the
// box's size field claims.
template <std::size_t Bytes, typename Take>
void ForEachRecord(MP4FileParser& parser, QStringView type, std::int64_t recordSize, Take take)
{
    const MP4BoxRefs boxes = parser.FindBoxes(type);
    if (boxes.empty()) {
        return;
    }
    const MP4Box& box = *boxes[0];
    const std::int64_t start = box.offset + box.header;
    const std::int64_t end = std::min(box.offset + box.size, parser.FileSize());
    const std::int64_t count = std::min<std::int64_t>(
        std::max<std::int64_t>(0, end - start) / recordSize, MP4FileLoader::kMaxEntries);
    unsigned char record[Bytes];
    for (std::int64_t i = 0; i < count; ++i) {
        if (!parser.ReadBytes(start + i * recordSize, Bytes, record)) {
            break;
        }
        take(record);
    }
}

std::uint32_t BigEndian32(const unsigned char* p)
{
    return (std::uint32_t{p[0]} << 24U) | (std::uint32_t{p[1]} << 16U) |
           (std::uint32_t{p[2]} << 8U) | p[3];
}

} // namespace

// ---- Encodings --------------------------------------------------------------------------

double FramDegrees(double nmea)
{
    const double degrees = std::trunc(nmea / 100.0);
    return (nmea - 100.0 * degrees) / 60.0 + degrees;
}

GPSInfo ParseRmcSentence(QStringView text)
{
    const QList<QStringView> fields = names::SplitNonEmpty(text, u',');
    if (fields.size() < 8) {
        return {}; // no position in it: an empty fix keeps the others evenly spaced
    }
    const QStringView lat = fields[3];
    const QStringView lon = fields[5];
    GPSInfo fix{LeadingDouble(lat.left(2)) + LeadingDouble(lat.mid(2)) / 60.0,
                LeadingDouble(lon.left(3)) + LeadingDouble(lon.mid(3)) / 60.0};
    // The hemisphere letters: a drive south of the equator or west of Greenwich.
    if (fields[4].startsWith(u'S')) {
        fix.latitude = -fix.latitude;
    }
    if (fields[6].startsWith(u'W')) {
        fix.longitude = -fix.longitude;
    }
    const QStringView speed = fields[7];
    if (!speed.isEmpty() && (speed[0].isDigit() || speed[0] == u'.')) {
        fix.speedKmh = LeadingDouble(speed) * kKmhPerKnot;
    }
    fix = Checked(fix);
    // The fix's UTC time (field 1, hhmmss.ss) and date (field 9, ddmmyy), and its course
    // (field 8), read at their own places: an empty field keeps its place here.
    const QList<QStringView> exact = text.split(u',');
    if (exact.size() > 9) {
        const QStringView time = exact[1];
        const QStringView date = exact[9];
        const auto digits = [](QStringView t, qsizetype n) {
            if (t.size() < n) {
                return false;
            }
            for (qsizetype i = 0; i < n; ++i) {
                if (!t[i].isDigit()) {
                    return false;
                }
            }
            return true;
        };
        if (digits(time, 6) && digits(date, 6)) {
            const auto two = [](QStringView t, qsizetype at) {
                return static_cast<int>(names::LeadingNumber(t.mid(at, 2)));
            };
            // Two-digit years: a GPS receiver's date is this century's from 1980 on.
            const int yy = two(date, 4);
            const QDate day(yy < 80 ? 2000 + yy : 1900 + yy, two(date, 2), two(date, 0));
            const double seconds = LeadingDouble(time.mid(4));
            const QTime clock(two(time, 0), two(time, 2), 0);
            if (day.isValid() && clock.isValid() && seconds >= 0 && seconds < 61) {
                fix.utcMs = QDateTime(day, clock, Qt::UTC).toMSecsSinceEpoch() +
                            static_cast<qint64>(std::llround(seconds * 1000));
            }
        }
        const QStringView course = exact[8];
        if (!course.isEmpty() && (course[0].isDigit() || course[0] == u'.')) {
            const double degrees = LeadingDouble(course);
            if (std::isfinite(degrees) && degrees >= 0 && degrees <= 360) {
                fix.courseDeg = degrees;
            }
        }
    }
    return fix;
}

double DmsCodeDegrees(std::int32_t code)
{
    // The code prints as DDD.MMSSSx: degrees, two digits of minutes, three of tenths of
    // seconds.
    const QString printed = QString::asprintf("%f", code / 10000000.0);
    const qsizetype dot = printed.indexOf(u'.');
    const QStringView whole = QStringView(printed).left(dot);
    const QStringView fraction = QStringView(printed).mid(dot + 1);
    const double degrees = LeadingDouble(whole);
    const double minutes = LeadingDouble(fraction.left(2));
    const double tenths = LeadingDouble(fraction.mid(2, 3));
    return minutes / 60.0 + degrees + (tenths / 10.0) / 3600.0;
}

double SignedByteG(std::uint8_t signByte, std::uint8_t valueByte)
{
    double value = static_cast<std::int8_t>(valueByte) * 4 * 0.001953125;
    if ((signByte == 0xFF && value >= 0) || (signByte == 0x00 && value < 0)) {
        value = -value;
    }
    return value;
}

// ---- Loading ------------------------------------------------------------------------------

bool MP4FileLoader::GetMetadataFromMP4File(VideoFileInfo& record)
{
    if (record.metadataLoaded) {
        return true;
    }
    // Only a front-channel file is a recording of its own; its rear partner is read with it.
    if (!names::IsFrontRecordingName(record.filePath())) {
        return false;
    }
    if (!parser_.Open(record.nativePath())) {
        return false; // missing, not a regular file, or no movie
    }

    // Duration: the movie header's time scale and duration, unsigned (32-bit in version 0,
    // 64-bit duration in version 1). A field the box does not hold counts as missing.
    const MP4BoxRefs mvhd = parser_.FindBoxes(u"mvhd");
    record.durationSeconds = 0;
    if (!mvhd.empty()) {
        const MP4Box& box = *mvhd[0];
        const std::int64_t fields = box.header + 4; // after version and flags
        const bool longForm = parser_.ReadUInt8(box, box.header) == std::uint8_t{1};
        const std::optional<std::uint32_t> timeScale =
            parser_.ReadUInt32(box, fields + (longForm ? 16 : 8));
        std::optional<std::uint64_t> duration;
        if (longForm) {
            duration = parser_.ReadUInt64(box, fields + 20);
        } else if (const auto d32 = parser_.ReadUInt32(box, fields + 12)) {
            duration = *d32;
        }
        if (timeScale && duration && *timeScale != 0) {
            record.durationSeconds =
                static_cast<int>(std::min<std::uint64_t>(*duration / *timeScale, INT_MAX));
        }
    }

    // The camera writes its video track second when there is more than one.
    const MP4BoxRefs tkhd = parser_.FindBoxes(u"tkhd");
    if (!tkhd.empty()) {
        const MP4Box& header = tkhd.size() >= 2 ? *tkhd[1] : *tkhd[0];
        // The integer parts of the 16.16 width and height of a version-0 track header.
        record.pictureWidth = parser_.ReadUInt16(header, 84).value_or(0);
        record.pictureHeight = parser_.ReadUInt16(header, 88).value_or(0);
    }

    LogEvent(QStringLiteral("Meta Data Parse Start!"), "MP4FileLoader", "GetMetadataFromMP4File");
    ReadMetadata(record);
    LogEvent(QStringLiteral("Meta Data Parse end!"), "MP4FileLoader", "GetMetadataFromMP4File");

    // From here on the record is never read again, whatever the file held.
    record.metadataLoaded = true;
    const PartnerFile partner =
        index_ ? index_->Find(record.nativePath()) : FindSecondChannel(record.nativePath());
    record.channels = ChannelFilesOf(record.nativePath(), partner);
    record.videoChunkCount = VideoChunkCount();
    return record.videoChunkCount != 0;
}

void MP4FileLoader::KeepFolderListings()
{
    index_ = std::make_unique<SecondChannelIndex>();
}

MP4FileLoader::~MP4FileLoader() = default;

void MP4FileLoader::CloseFile()
{
    parser_.CloseFile();
}

void MP4FileLoader::ReadMetadata(VideoFileInfo& record)
{
    record.gsensorSamples.clear();
    record.gpsFixes.clear();
    // A user data box chooses the box layout, even an empty one; but a recovered recording's
    // is libavformat's own (its metadata, if any, is a track).
    if (!parser_.FindBoxes(u"udta").empty() && !names::IsRecoveredName(record.filePath())) {
        ReadBoxLayout(record);
    } else if (!parser_.FindBoxes(u"stbl").empty()) {
        ReadChunkLayout(record);
    }

    // One time per sample, evenly spread over the recording; the last is its duration.
    record.sampleTimes.clear();
    const std::size_t n = record.gsensorSamples.size();
    if (n > 0) {
        const double step = static_cast<double>(record.durationSeconds) / static_cast<double>(n);
        double time = 0.0;
        record.sampleTimes.reserve(n);
        for (std::size_t i = 0; i < n; ++i) {
            time += step;
            record.sampleTimes.push_back(time);
        }
    }
}

void MP4FileLoader::ReadBoxLayout(VideoFileInfo& record)
{
    ForEachRecord<32>(parser_, u"fram", kFramRecord, [&](const unsigned char* rec) {
        // The camera's latitudes run 0.0001 degree north; the viewer has always taken that off.
        record.gpsFixes.push_back(Checked(GPSInfo{FramDegrees(LittleEndianDouble(rec)) - 0.0001,
                                                  FramDegrees(LittleEndianDouble(rec + 8)),
                                                  LittleEndianDouble(rec + 24) * kKmhPerKnot}));
    });
    ForEachRecord<24>(parser_, u"gxyz", kGxyzRecord, [&](const unsigned char* rec) {
        record.gsensorSamples.push_back(Checked(GSensorInfo{
            LittleEndianDouble(rec), LittleEndianDouble(rec + 8), LittleEndianDouble(rec + 16)}));
    });
}

std::vector<std::uint32_t> MP4FileLoader::MetadataChunkOffsets()
{
    // The metadata track is the first media information box with a null media header (or,
    // in a recovered recording, the generic one libavformat gives a data track).
    const MP4Box* minf = nullptr;
    for (const MP4Box* candidate : parser_.FindBoxes(u"minf")) {
        if (!MP4FileParser::ChildBoxes(*candidate, u"nmhd").empty() ||
            !MP4FileParser::ChildBoxes(*candidate, u"gmhd").empty()) {
            minf = candidate;
            break;
        }
    }
    if (minf == nullptr) {
        return {};
    }
    const MP4BoxRefs stbl = MP4FileParser::ChildBoxes(*minf, u"stbl");
    if (stbl.size() != 1) {
        return {};
    }
    // A standard 32-bit table (a recovered recording's) holds the same words: one per chunk.
    MP4BoxRefs co64 = MP4FileParser::ChildBoxes(*stbl[0], u"co64");
    if (co64.empty()) {
        co64 = MP4FileParser::ChildBoxes(*stbl[0], u"stco");
    }
    if (co64.empty()) {
        return {};
    }
    // The camera fills this table with 32-bit words, one per chunk, whatever the entry
    // count says; read every word after the count up to the end of the box (or of the file),
    // at most kMaxChunkWords of them.
    const MP4Box& table = *co64[0];
    const std::int64_t end = std::min(table.offset + table.size, parser_.FileSize());
    const std::int64_t words = std::min<std::int64_t>(
        std::max<std::int64_t>(0, end - (table.offset + 16)) / 4, kMaxChunkWords);
    std::vector<std::uint32_t> offsets;
    if (words <= 0) {
        return offsets;
    }
    // The table lies inside the file (checked above), so its size is no mere claim.
    std::vector<unsigned char> bytes(static_cast<std::size_t>(words) * 4);
    if (!parser_.ReadBytes(table.offset + 16, words * 4, bytes.data())) {
        return offsets;
    }
    offsets.reserve(static_cast<std::size_t>(words));
    for (std::int64_t i = 0; i < words; ++i) {
        offsets.push_back(BigEndian32(bytes.data() + i * 4));
    }
    return offsets;
}

namespace {

// What one metadata chunk holds: a fix, a sample, and in a marker chunk the reading taken
// half a second after the sample.
struct ChunkValue
{
    bool hasFix = false;
    bool hasSample = false;
    bool hasHalfSample = false;
    GPSInfo fix;
    GSensorInfo sample;
    GSensorInfo halfSample;
};

GSensorInfo MarkerReading(const unsigned char* xyz)
{
    return {static_cast<std::int8_t>(xyz[0]) * 0.03125, static_cast<std::int8_t>(xyz[1]) * 0.03125,
            static_cast<std::int8_t>(xyz[2]) * 0.03125};
}

// A chunk's bytes (got of them, the rest of the file may be shorter) in either chunk layout.
ChunkValue DecodeChunk(const unsigned char* chunk, std::int64_t got, bool signedChunks)
{
    ChunkValue value;
    if (signedChunks) {
        // A chunk cut by the end of the file gives an empty fix and a zero sample.
        unsigned char full[kSignatureChunk] = {};
        if (got > 0) {
            std::memcpy(full, chunk,
                        static_cast<std::size_t>(std::min<std::int64_t>(got, kSignatureChunk)));
        }
        value.hasFix = true;
        value.hasSample = true;
        if (got >= 112) {
            value.fix =
                Checked(GPSInfo{DmsCodeDegrees(static_cast<std::int32_t>(BigEndian32(full + 104))),
                                DmsCodeDegrees(static_cast<std::int32_t>(BigEndian32(full + 108))),
                                static_cast<double>(full[101])});
        }
        value.sample = {SignedByteG(full[114], full[115]), SignedByteG(full[116], full[117]),
                        SignedByteG(full[118], full[119])};
        return value;
    }
    if (got >= 4 && chunk[0] == 'M') {
        // Two readings a second: the second triple is half a second after the first. A chunk
        // cut by the end of the file before it holds the first, so the samples stay evenly
        // spaced in time.
        value.hasSample = true;
        value.sample = MarkerReading(chunk + 1);
        value.hasHalfSample = true;
        value.halfSample = got >= 7 ? MarkerReading(chunk + 4) : value.sample;
    } else if (got >= 7 && chunk[0] == 'G' && std::memcmp(chunk + 1, "$GPRMC", 6) == 0) {
        // The sentence up to and including its '*' (the checksum after it is not needed).
        const std::int64_t limit = std::min<std::int64_t>(got, kMaxSentence);
        const auto* star = static_cast<const unsigned char*>(
            std::memchr(chunk, '*', static_cast<std::size_t>(limit)));
        const std::int64_t length = star != nullptr ? star - chunk + 1 : limit;
        value.hasFix = true;
        value.fix =
            ParseRmcSentence(QString::fromLatin1(reinterpret_cast<const char*>(chunk), length));
    }
    return value;
}

} // namespace

void MP4FileLoader::ReadChunkLayout(VideoFileInfo& record)
{
    const std::vector<std::uint32_t> chunks = MetadataChunkOffsets();
    if (chunks.empty()) {
        return;
    }
    char signature[10] = {};
    parser_.ReadBytes(std::int64_t{chunks[0]} + 121, 10, signature);
    const bool signedChunks = std::memcmp(signature, kSignature, 10) == 0;
    const std::int64_t want = signedChunks ? kSignatureChunk : 7 + kMaxSentence;
    const std::int64_t fileSize = parser_.FileSize();

    // Chunks are read in file order, those within one span of the file with one read: the
    // camera writes them in order between the video, but a table may point anywhere.
    std::vector<ChunkValue> values(chunks.size());
    std::vector<std::uint32_t> order;
    order.reserve(chunks.size());
    for (std::uint32_t i = 0; i < chunks.size(); ++i) {
        if (std::cmp_less(chunks[i], fileSize)) {
            order.push_back(i);
        } else {
            values[i] = DecodeChunk(nullptr, 0, signedChunks);
        }
    }
    std::stable_sort(order.begin(), order.end(),
                     [&](std::uint32_t a, std::uint32_t b) { return chunks[a] < chunks[b]; });
    constexpr std::int64_t kSpan = std::int64_t{64} * 1024;
    std::vector<unsigned char> buffer(static_cast<std::size_t>(kSpan + want));
    for (std::size_t first = 0; first < order.size();) {
        const std::int64_t start = chunks[order[first]];
        std::size_t last = first;
        while (last + 1 < order.size() && chunks[order[last + 1]] - start <= kSpan) {
            ++last;
        }
        const std::int64_t end = std::min(std::int64_t{chunks[order[last]]} + want, fileSize);
        const bool read = parser_.ReadScattered(start, end - start, buffer.data());
        for (std::size_t k = first; k <= last; ++k) {
            const std::int64_t at = chunks[order[k]] - start;
            values[order[k]] = DecodeChunk(
                buffer.data() + at, read ? std::min(want, end - start - at) : 0, signedChunks);
        }
        first = last + 1;
    }

    auto& fixes = record.gpsFixes;
    auto& samples = record.gsensorSamples;
    for (const ChunkValue& value : values) {
        if (value.hasFix && fixes.size() < kMaxEntries) {
            fixes.push_back(value.fix);
        }
        if (value.hasSample && samples.size() < kMaxEntries) {
            samples.push_back(value.sample);
        }
        if (value.hasHalfSample && samples.size() < kMaxEntries) {
            samples.push_back(value.halfSample);
        }
    }
}

int MP4FileLoader::VideoChunkCount()
{
    int count = -1;
    for (const MP4Box* trak : parser_.FindBoxes(u"trak")) {
        if (MP4FileParser::FindBoxes(trak->children, u"vmhd").empty()) {
            continue;
        }
        const MP4BoxRefs co64 = MP4FileParser::FindBoxes(trak->children, u"co64");
        if (!co64.empty()) {
            // The entry count; a table too short to hold one counts as empty.
            const auto entries = parser_.ReadUInt32(*co64[0], 12);
            count = static_cast<int>(std::min<std::uint32_t>(entries.value_or(0), INT_MAX));
        }
    }
    return count;
}

// ---- Position lookups ---------------------------------------------------------------------

std::optional<std::size_t> NearestTimeIndex(const std::vector<double>& times, double t)
{
    if (times.empty()) {
        return std::nullopt;
    }
    std::size_t lo = 0;
    std::size_t hi = times.size() - 1;
    while (lo <= hi) {
        const std::size_t mid = (lo + hi) / 2;
        if (times[mid] == t) {
            return mid;
        }
        if (times[mid] > t && mid != hi) {
            hi = mid;
        } else if (times[mid] < t && mid != lo) {
            lo = mid;
        } else {
            break;
        }
    }
    return std::abs(times[lo] - t) <= std::abs(times[hi] - t) ? lo : hi;
}

const GSensorInfo* GSensorAt(const VideoFileInfo& record, double t)
{
    const auto index = NearestTimeIndex(record.sampleTimes, t);
    if (!index || *index >= record.gsensorSamples.size()) {
        return nullptr;
    }
    return &record.gsensorSamples[*index];
}

const GSensorInfo* GSensorForPosition(const VideoFileInfo& record, float position)
{
    const auto t = static_cast<float>(record.durationSeconds) * position;
    return GSensorAt(record, t);
}

double SampleInstant(const VideoFileInfo& record, std::size_t i)
{
    const std::size_t n = record.gsensorSamples.size();
    if (record.durationSeconds > 0 && n > 0) {
        return static_cast<double>(record.durationSeconds) * static_cast<double>(i) /
               static_cast<double>(n);
    }
    return i < record.sampleTimes.size() ? record.sampleTimes[i] : static_cast<double>(i);
}

std::vector<double> SampleInstants(const VideoFileInfo& record)
{
    std::vector<double> instants;
    instants.reserve(record.gsensorSamples.size());
    for (std::size_t i = 0; i < record.gsensorSamples.size(); ++i) {
        instants.push_back(SampleInstant(record, i));
    }
    return instants;
}

const GSensorInfo* GSensorRecordedAt(const VideoFileInfo& record, float position)
{
    if (record.gsensorSamples.empty()) {
        return nullptr;
    }
    // The samples share the recording evenly, as the fixes do: the same proportional index.
    const int index = FixIndexForPosition(position, static_cast<int>(record.gsensorSamples.size()),
                                          record.durationSeconds);
    return &record.gsensorSamples[static_cast<std::size_t>(index)];
}

int FixIndexForPosition(float position, int fixCount, int durationSeconds)
{
    if (fixCount <= 0 || durationSeconds == 0) {
        return 0;
    }
    const auto t = static_cast<float>(durationSeconds) * position;
    const double scaled = t * (static_cast<double>(fixCount) / durationSeconds);
    if (!(scaled >= 0)) {
        return 0; // negative, or not a number
    }
    if (scaled >= fixCount) {
        return fixCount - 1;
    }
    return static_cast<int>(scaled);
}

const GPSInfo* GPSFixForPosition(const VideoFileInfo& record, float position)
{
    if (record.gpsFixes.empty()) {
        return nullptr;
    }
    const int index = FixIndexForPosition(position, static_cast<int>(record.gpsFixes.size()),
                                          record.durationSeconds);
    return &record.gpsFixes[static_cast<std::size_t>(index)];
}

// ---- Rear partner -------------------------------------------------------------------------

std::optional<std::int64_t> Stamp(QStringView piece)
{
    const QList<QStringView> parts = names::SplitNonEmpty(piece, u'-');
    if (parts.size() < 6) {
        return std::nullopt;
    }
    auto number = [&](int i) {
        return static_cast<int>(std::min<qint64>(names::LeadingNumber(parts[i]), 1'000'000));
    };
    auto twoDigits = [&](int i) {
        return static_cast<int>(names::LeadingNumber(parts[i].left(2)));
    };
    const QDate date(number(0), number(1), number(2));
    const QTime time(twoDigits(3), twoDigits(4), twoDigits(5));
    if (!date.isValid() || !time.isValid()) {
        return std::nullopt;
    }
    // Seconds on the camera's own clock: days and seconds of the day, no time zone.
    return date.toJulianDay() * 86'400 + time.msecsSinceStartOfDay() / 1000;
}

namespace {

// The name of a front file and its stamp, and the folder that holds it.
struct FrontFile
{
    QByteArray folder;
    QString name;
    std::int64_t stamp = 0;
};

std::optional<FrontFile> ParseFront(const QByteArray& frontNativePath)
{
    const qsizetype slash = frontNativePath.lastIndexOf('/');
    FrontFile front;
    front.folder =
        slash < 0 ? QByteArray(".") : frontNativePath.left(std::max<qsizetype>(slash, 1));
    front.name = QFile::decodeName(frontNativePath.mid(slash + 1));
    const QList<QStringView> pieces = names::SplitNonEmpty(front.name, u'_');
    const std::optional<std::int64_t> stamp = pieces.isEmpty() ? std::nullopt : Stamp(pieces[0]);
    if (!stamp) {
        return std::nullopt;
    }
    front.stamp = *stamp;
    return front;
}

// Whether a folder entry is the rear file recorded with the front file: "R" channel letter,
// a stamp of 0 to 10 seconds later.
bool IsRearOf(const FrontFile& front, const DirEntry& entry)
{
    if (entry.isFolder) {
        return false;
    }
    const QString& name = entry.name;
    const QList<QStringView> pieces = names::SplitNonEmpty(name, u'_');
    if (pieces.size() < 3 || !pieces[1].contains(u'R') || !front.name.contains(pieces[0]) ||
        front.name.contains(name)) {
        return false;
    }
    const std::optional<std::int64_t> stamp = Stamp(pieces[0]);
    return stamp && *stamp >= front.stamp && *stamp <= front.stamp + 10;
}

// Takes the entries in listing order: the first rear file, unless a recovered one follows (a
// recovered rear file wins over the camera's own: it exists because that one was cut).
void Consider(PartnerFile& partner, const FrontFile& front, const DirEntry& entry)
{
    if (!partner.path.isEmpty() && names::IsRecoveredName(partner.path)) {
        return;
    }
    if (IsRearOf(front, entry) && (partner.path.isEmpty() || names::IsRecoveredName(entry.name))) {
        partner.native = names::JoinPath(front.folder, entry.nativeName);
        partner.path = QFile::decodeName(partner.native);
    }
}

} // namespace

PartnerFile FindSecondChannel(const QByteArray& frontNativePath)
{
    const std::optional<FrontFile> front = ParseFront(frontNativePath);
    if (!front) {
        return {};
    }
    PartnerFile partner;
    ForEachDirEntry(front->folder,
                    [&](const DirEntry& entry) { Consider(partner, *front, entry); });
    return partner;
}

PartnerFile SecondChannelIndex::Find(const QByteArray& frontNativePath)
{
    const std::optional<FrontFile> front = ParseFront(frontNativePath);
    if (!front) {
        return {};
    }
    auto folder = folders_.find(front->folder);
    if (folder == folders_.end()) {
        // Only names that can be a rear file are kept, by stamp.
        std::vector<Entry> entries;
        std::size_t order = 0;
        ForEachDirEntry(front->folder, [&](const DirEntry& entry) {
            const QList<QStringView> pieces = names::SplitNonEmpty(entry.name, u'_');
            const std::optional<std::int64_t> stamp =
                !entry.isFolder && pieces.size() >= 3 && pieces[1].contains(u'R') ? Stamp(pieces[0])
                                                                                  : std::nullopt;
            if (stamp) {
                entries.push_back({*stamp, order, entry});
            }
            ++order;
        });
        std::sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return a.stamp != b.stamp ? a.stamp < b.stamp : a.order < b.order;
        });
        folder = folders_.emplace(front->folder, std::move(entries)).first;
    }
    // The entries stamped 0 to 10 seconds after the front file, in listing order.
    const std::vector<Entry>& entries = folder->second;
    const auto first =
        std::lower_bound(entries.begin(), entries.end(), front->stamp,
                         [](const Entry& e, std::int64_t stamp) { return e.stamp < stamp; });
    std::vector<const Entry*> near;
    for (auto e = first; e != entries.end() && e->stamp <= front->stamp + 10; ++e) {
        near.push_back(&*e);
    }
    std::sort(near.begin(), near.end(),
              [](const Entry* a, const Entry* b) { return a->order < b->order; });
    PartnerFile partner;
    for (const Entry* e : near) {
        Consider(partner, *front, e->entry);
    }
    return partner;
}

std::vector<ChannelFile> ChannelFilesOf(const QByteArray& frontNativePath, const PartnerFile& rear)
{
    std::vector<ChannelFile> files{{NativePath(frontNativePath)}};
    if (!rear.native.isEmpty()) {
        files.push_back({NativePath(rear.native)});
    }
    return files;
}

std::vector<ChannelFile> FindChannelFiles(const QByteArray& frontNativePath)
{
    return ChannelFilesOf(frontNativePath, FindSecondChannel(frontNativePath));
}

QString FindSecondChannelFile(const QString& frontPath)
{
    return FindSecondChannel(QFile::encodeName(frontPath)).path;
}

} // namespace velorina
