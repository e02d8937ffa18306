#include "catalogue/mp4_file_loader.h"

#include "base/log.h"
#include "catalogue/dir_listing.h"
#include "catalogue/name_rules.h"

#include <QDateTime>
#include <QFileInfo>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

namespace velorina {

namespace {

constexpr std::int64_t kFramRecord = 88;
constexpr std::int64_t kGxyzRecord = 48;
// An RMC sentence is at most 82 characters; a chunk without its '*' is not read further.
constexpr int kMaxSentence = 256;
constexpr char kSignature[] = "TALMEVISTA";

double LittleEndianDouble(const unsigned char* p)
{
    std::uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) {
        bits = (bits << 8U) | p[i];
    }
    return std::bit_cast<double>(bits);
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

// Hands the first `Bytes` bytes of every whole record of the first box of that type to take.
template <std::size_t Bytes, typename Take>
void ForEachRecord(MP4FileParser& parser, QStringView type, std::int64_t recordSize, Take take)
{
    const MP4BoxRefs boxes = parser.FindBoxes(type);
    if (boxes.empty()) {
        return;
    }
    const MP4Box& box = *boxes[0];
    const std::int64_t count = (box.size - box.header) / recordSize;
    unsigned char record[Bytes];
    for (std::int64_t i = 0; i < count; ++i) {
        if (!parser.ReadBytes(box.offset + box.header + i * recordSize, Bytes, record)) {
            break; // a box that claims more than the file holds
        }
        take(record);
    }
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
    return {LeadingDouble(lat.left(2)) + LeadingDouble(lat.mid(2)) / 60.0,
            LeadingDouble(lon.left(3)) + LeadingDouble(lon.mid(3)) / 60.0};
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
    if (!QFileInfo::exists(record.filePath())) {
        return false;
    }
    if (!parser_.Open(record.filePath())) {
        return false;
    }

    // Duration and time scale of a version-0 movie header.
    const MP4BoxRefs mvhd = parser_.FindBoxes(u"mvhd");
    record.durationSeconds = 0;
    if (!mvhd.empty()) {
        const auto timeScale = static_cast<std::int32_t>(parser_.ReadUInt32(mvhd[0]->offset + 20));
        const auto duration = static_cast<std::int32_t>(parser_.ReadUInt32(mvhd[0]->offset + 24));
        if (timeScale != 0) {
            record.durationSeconds = duration / timeScale;
        }
    }

    // The camera writes its video track second when there is more than one.
    const MP4BoxRefs tkhd = parser_.FindBoxes(u"tkhd");
    if (!tkhd.empty()) {
        const MP4Box* header = tkhd.size() >= 2 ? tkhd[1] : tkhd[0];
        record.pictureWidth = parser_.ReadUInt16(header->offset + 84);
        record.pictureHeight = parser_.ReadUInt16(header->offset + 88);
    }

    Logger& log = Logger::Instance();
    const QString className = QStringLiteral("MP4FileLoader");
    const QString function = QStringLiteral("GetMetadataFromMP4File");
    log.Log(QStringLiteral("Meta Data Parse Start!"), className, function, LOG_TYPE_DEFAULT,
            LOG_LEVEL_EVENT);
    ReadMetadata(record);
    log.Log(QStringLiteral("Meta Data Parse end!"), className, function, LOG_TYPE_DEFAULT,
            LOG_LEVEL_EVENT);

    // From here on the record is never read again, whatever the file held.
    record.metadataLoaded = true;
    record.secondChannelPath = FindSecondChannelFile(record.filePath());
    record.channelCount = record.secondChannelPath.isEmpty() ? 1 : 2;
    record.videoChunkCount = VideoChunkCount();
    return record.videoChunkCount != 0;
}

void MP4FileLoader::CloseFile()
{
    parser_.CloseFile();
}

void MP4FileLoader::ReadMetadata(VideoFileInfo& record)
{
    record.gsensorSamples.clear();
    record.gpsFixes.clear();
    if (!parser_.FindBoxes(u"udta").empty()) {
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
    ForEachRecord<16>(parser_, u"fram", kFramRecord, [&](const unsigned char* rec) {
        // The camera's latitudes run 0.0001 degree north; the viewer has always taken that off.
        record.gpsFixes.push_back({FramDegrees(LittleEndianDouble(rec)) - 0.0001,
                                   FramDegrees(LittleEndianDouble(rec + 8))});
    });
    ForEachRecord<24>(parser_, u"gxyz", kGxyzRecord, [&](const unsigned char* rec) {
        record.gsensorSamples.push_back(
            {LittleEndianDouble(rec), LittleEndianDouble(rec + 8), LittleEndianDouble(rec + 16)});
    });
}

std::vector<std::uint32_t> MP4FileLoader::MetadataChunkOffsets()
{
    // The metadata track is the first media information box with a null media header.
    const MP4Box* minf = nullptr;
    for (const MP4Box* candidate : parser_.FindBoxes(u"minf")) {
        if (!CFileParser::ChildBoxes(*candidate, u"nmhd").empty()) {
            minf = candidate;
            break;
        }
    }
    if (minf == nullptr) {
        return {};
    }
    const MP4BoxRefs stbl = CFileParser::ChildBoxes(*minf, u"stbl");
    if (stbl.size() != 1) {
        return {};
    }
    const MP4BoxRefs co64 = CFileParser::ChildBoxes(*stbl[0], u"co64");
    if (co64.empty()) {
        return {};
    }
    // The camera fills this table with 32-bit words, one per chunk, whatever the entry
    // count says; read every word after the count up to the end of the box.
    const MP4Box& table = *co64[0];
    std::vector<std::uint32_t> offsets;
    for (std::int64_t at = table.offset + 16; at + 4 <= table.offset + table.size; at += 4) {
        unsigned char word[4];
        if (!parser_.ReadBytes(at, 4, word)) {
            break;
        }
        offsets.push_back((std::uint32_t{word[0]} << 24U) | (std::uint32_t{word[1]} << 16U) |
                          (std::uint32_t{word[2]} << 8U) | word[3]);
    }
    return offsets;
}

void MP4FileLoader::ReadChunkLayout(VideoFileInfo& record)
{
    const std::vector<std::uint32_t> chunks = MetadataChunkOffsets();
    if (chunks.empty()) {
        return;
    }
    char signature[10] = {};
    parser_.ReadBytes(std::int64_t{chunks[0]} + 121, 10, signature);
    const bool signedChunks = std::memcmp(signature, kSignature, 10) == 0;

    for (const std::uint32_t chunk : chunks) {
        const std::int64_t v = chunk;
        if (signedChunks) {
            record.gpsFixes.push_back(
                {DmsCodeDegrees(static_cast<std::int32_t>(parser_.ReadUInt32(v + 104))),
                 DmsCodeDegrees(static_cast<std::int32_t>(parser_.ReadUInt32(v + 108)))});
            unsigned char xyz[6] = {};
            parser_.ReadBytes(v + 114, 6, xyz);
            record.gsensorSamples.push_back({SignedByteG(xyz[0], xyz[1]),
                                             SignedByteG(xyz[2], xyz[3]),
                                             SignedByteG(xyz[4], xyz[5])});
            continue;
        }
        char head[7] = {};
        if (!parser_.ReadBytes(v, 1, head)) {
            continue;
        }
        if (head[0] == 'M') {
            unsigned char xyz[3];
            if (parser_.ReadBytes(v + 1, 3, xyz)) {
                record.gsensorSamples.push_back({static_cast<std::int8_t>(xyz[0]) * 0.03125,
                                                 static_cast<std::int8_t>(xyz[1]) * 0.03125,
                                                 static_cast<std::int8_t>(xyz[2]) * 0.03125});
            }
        } else if (head[0] == 'G' && parser_.ReadBytes(v + 1, 6, head + 1) &&
                   std::memcmp(head + 1, "$GPRMC", 6) == 0) {
            record.gpsFixes.push_back(ReadNmeaFix(v));
        }
    }
}

GPSInfo MP4FileLoader::ReadNmeaFix(std::int64_t offset)
{
    QString text;
    for (int i = 0; i < kMaxSentence; ++i) {
        char c = 0;
        if (!parser_.ReadBytes(offset + i, 1, &c)) {
            break; // the end of the file
        }
        text.append(QLatin1Char(c));
        if (c == '*') {
            break; // the checksum after it is not needed
        }
    }
    return ParseRmcSentence(text);
}

int MP4FileLoader::VideoChunkCount()
{
    int count = -1;
    for (const MP4Box* trak : parser_.FindBoxes(u"trak")) {
        if (parser_.FindBoxes(trak->children, u"vmhd").empty()) {
            continue;
        }
        const MP4BoxRefs co64 = parser_.FindBoxes(trak->children, u"co64");
        if (!co64.empty()) {
            count = static_cast<std::int32_t>(parser_.ReadUInt32(co64[0]->offset + 12));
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
    const auto t = static_cast<float>(static_cast<float>(record.durationSeconds) * position);
    return GSensorAt(record, t);
}

int FixIndexForPosition(float position, int fixCount, int durationSeconds)
{
    if (fixCount <= 0 || durationSeconds == 0) {
        return 0;
    }
    const auto t = static_cast<float>(static_cast<float>(durationSeconds) * position);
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
    const QDateTime local(date, time, Qt::LocalTime);
    if (!local.isValid()) {
        return std::nullopt;
    }
    return local.toSecsSinceEpoch();
}

QString FindSecondChannelFile(const QString& frontPath)
{
    const QStringView folder = names::FolderOf(frontPath);
    const QStringView frontName = names::FileNameOf(frontPath);
    const QList<QStringView> frontPieces = names::SplitNonEmpty(frontName, u'_');
    if (frontPieces.isEmpty()) {
        return {};
    }
    const std::optional<std::int64_t> frontStamp = Stamp(frontPieces[0]);
    if (!frontStamp) {
        return {};
    }
    const QString folderText = folder.isEmpty() ? QStringLiteral(".") : folder.toString();
    QString partner;
    ForEachDirEntry(folderText, [&](const QString& name, bool isFolder) {
        if (!partner.isEmpty() || isFolder) {
            return;
        }
        const QList<QStringView> pieces = names::SplitNonEmpty(name, u'_');
        if (pieces.size() < 3 || !pieces[1].contains(u'R') || !frontName.contains(pieces[0]) ||
            frontName.contains(name)) {
            return;
        }
        const std::optional<std::int64_t> stamp = Stamp(pieces[0]);
        if (stamp && *stamp >= *frontStamp && *stamp <= *frontStamp + 10) {
            partner = folderText + u'/' + name;
        }
    });
    return partner;
}

} // namespace velorina
