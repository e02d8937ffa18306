/*
 * Checks the MP4 reader that fills in a recording's metadata: length, picture size, video chunk
 * count, GPS fixes, G-sensor samples and the rear file. The pure decoders come first: RMC
 * sentences, coordinate and acceleration encodings, and the lookups from a playback time or
 * position to a sample or fix. LoaderFixture then builds movies byte by byte as ftyp, then mdat
 * holding the payload, then moov. Each test loads them through a new MP4FileLoader, covering the
 * udta box layout, marker chunks, signature chunks, damaged values and the caps on table sizes.
 */
#include "catalogue/file_loader.h"
#include "catalogue/mp4_file_loader.h"
#include "support/box_builder.h"
#include "support/qt_printers.h"
#include "support/temp_card.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <limits>

using namespace velorina;
using namespace testing_support;

namespace {

const QString kFrontName = QStringLiteral("2014-03-21-18-05-09event_F_01.mp4");
const QString kRearName = QStringLiteral("2014-03-21-18-05-09event_R_01.mp4");

// Builds one 88-byte fram record: latitude at byte 0, longitude at 8 and knots at 24, all
// little-endian doubles, then 'A' at byte 46 and zeros after it.
QByteArray FramRecord(double lat, double lon, double knots = 0)
{
    QByteArray r = Le64(lat) + Le64(lon) + QByteArray(8, '\0') + Le64(knots) + QByteArray(14, '\0');
    r += 'A';
    return r + QByteArray(88 - r.size(), '\0');
}

// Builds one 48-byte gxyz record: x, y and z as little-endian doubles followed by 24 zero bytes.
QByteArray GxyzRecord(double x, double y, double z)
{
    return Le64(x) + Le64(y) + Le64(z) + QByteArray(24, '\0');
}

// A video track that says it is one (vmhd) and has a chunk table of `chunks` entries.
QByteArray VideoTrak(std::uint16_t width, std::uint16_t height, int chunks)
{
    // Version and flags, then the entry count, then one 64-bit entry per chunk holding 40, 41 and
    // so on.
    QByteArray co64 = Be32(0) + Be32(static_cast<std::uint32_t>(chunks));
    for (int i = 0; i < chunks; ++i) {
        co64 += Be64(static_cast<std::uint64_t>(40 + i));
    }
    return Box("trak", {Tkhd(width, height),
                        Box("mdia", {Box("minf", {Box("vmhd", QByteArray(12, '\0')),
                                                  Box("stbl", {Box("co64", co64)})})})});
}

QByteArray SoundTrak()
{
    // A track header of 0 by 0 and an smhd box, with no chunk table.
    return Box("trak",
               {Tkhd(0, 0), Box("mdia", {Box("minf", {Box("smhd", QByteArray(8, '\0'))})})});
}

// A metadata track whose chunk table holds the given 32-bit words.
QByteArray MetadataTrak(const QList<std::uint32_t>& words)
{
    // A co64 box whose entries are 32-bit words; the count is the number of words.
    QByteArray table = Be32(0) + Be32(static_cast<std::uint32_t>(words.size()));
    for (std::uint32_t w : words) {
        table += Be32(w);
    }
    return Box("trak", {Box("mdia", {Box("minf", {Box("nmhd", QByteArray(4, '\0')),
                                                  Box("stbl", {Box("stsd", QByteArray(8, '\0')),
                                                               Box("co64", table)})})})});
}

class LoaderFixture : public ::testing::Test
{
protected:
    // ftyp + mdat(payload) + moov(children); chunk offsets in the payload start at
    // PayloadOffset().
    static constexpr int PayloadOffset() { return 20 + 8; }
    QString WriteMovie(const QByteArray& payload, const QByteArray& moovChildren,
                       const QString& relative = kFrontName)
    {
        // ftyp is an 8-byte header plus 12 bytes, 20 in all, and the mdat header adds 8, so the
        // payload starts at byte 28, the value PayloadOffset returns.
        const QByteArray bytes =
            Box("ftyp", QByteArray(12, 'a')) + Box("mdat", payload) + Box("moov", moovChildren);
        return WriteFile(tmp.Path(relative), bytes);
    }
    static VideoFileInfo Record(const QString& path)
    {
        // The date and type always come from kFrontName, whatever file the path names.
        return VideoFileInfo(CFileLoader::ParseNameDate(kFrontName), TYPE_EVENT, path, kFrontName);
    }
    static bool Load(VideoFileInfo& record)
    {
        // A new loader for each call, closed afterwards, so a later Load of the same record sees
        // only what the record itself kept.
        MP4FileLoader loader;
        const bool ok = loader.GetMetadataFromMP4File(record);
        loader.CloseFile();
        return ok;
    }
    TempFolder tmp;
};

} // namespace

// An RMC sentence's own UTC time, date and course: across midnight and the new year, and
// fields that are missing or are no time.
TEST(Encodings, RmcTimeDateAndCourse)
{
    struct Case
    {
        const char16_t* sentence;
        const char* utc; // ISO time, or nullptr when none
        double course;   // NaN when none
    };
    // NaN marks a case where no course should be read.
    const double none = std::nan("");
    // Two-digit years 99 and 00 give 1999 and 2000. An empty course or time gives no value for
    // that field. Hour 25 gives no time, and a course of 400 with a five-digit date gives neither
    // time nor course.
    const Case cases[] = {
        {u"G$GPRMC,235959.50,A,3733.50,N,12701.20,E,012.3,359.9,311299,,,A*",
         "1999-12-31T23:59:59.500Z", 359.9},
        {u"G$GPRMC,000000.50,A,3733.50,N,12701.20,E,012.3,000.0,010100,,,A*",
         "2000-01-01T00:00:00.500Z", 0.0},
        {u"G$GPRMC,180509.00,A,3733.50,N,12701.20,E,012.3,045.0,210314,,,A*",
         "2014-03-21T18:05:09.000Z", 45.0},
        {u"G$GPRMC,180509.00,A,3733.50,N,12701.20,E,012.3,,210314,,,A*", "2014-03-21T18:05:09.000Z",
         none},
        {u"G$GPRMC,,A,3733.50,N,12701.20,E,012.3,045.0,210314,,,A*", nullptr, 45.0},
        {u"G$GPRMC,256109.00,A,3733.50,N,12701.20,E,012.3,045.0,310214,,,A*", nullptr, 45.0},
        {u"G$GPRMC,180509.00,A,3733.50,N,12701.20,E,012.3,400.0,21031,,,A*", nullptr, none},
    };
    for (const Case& c : cases) {
        const GPSInfo fix = ParseRmcSentence(c.sentence);
        const QString text = QString::fromUtf16(c.sentence);
        if (c.utc == nullptr) {
            EXPECT_FALSE(fix.HasUtc()) << text.toStdString();
        } else {
            EXPECT_EQ(
                QDateTime::fromMSecsSinceEpoch(fix.utcMs, Qt::UTC).toString(Qt::ISODateWithMs),
                QString::fromLatin1(c.utc))
                << text.toStdString();
        }
        if (std::isnan(c.course)) {
            EXPECT_FALSE(fix.HasCourse()) << text.toStdString();
        } else {
            EXPECT_DOUBLE_EQ(fix.courseDeg, c.course) << text.toStdString();
        }
    }
}

TEST(Encodings, CoordinatesAndAccelerations)
{
    // 3733.5 reads as 37 degrees 33.5 minutes, 37.558333; less 0.0001 it is the 37.558233 the fram
    // records are expected to give.
    EXPECT_NEAR(FramDegrees(3733.5) - 0.0001, 37.558233, 1e-6);
    EXPECT_NEAR(FramDegrees(12701.2), 127.02, 1e-9);

    const GPSInfo fix =
        ParseRmcSentence(u"G$GPRMC,180509.00,A,3733.50000,N,12701.20000,E,012.3,045.0,210314,,,A*");
    EXPECT_NEAR(fix.latitude, 37.558333, 1e-6);
    EXPECT_NEAR(fix.longitude, 127.02, 1e-9);
    // 12.3 knots at 1.852 km/h per knot is 22.7796 km/h.
    EXPECT_NEAR(fix.speedKmh, 12.3 * 1.852, 1e-9);
    // South and west of the prime meridian and the equator; north and east as before.
    struct Hemisphere
    {
        const char16_t* ns;
        const char16_t* ew;
        double lat, lon;
    };
    for (const Hemisphere h : {Hemisphere{u"N", u"E", 1, 1}, Hemisphere{u"S", u"E", -1, 1},
                               Hemisphere{u"N", u"W", 1, -1}, Hemisphere{u"S", u"W", -1, -1}}) {
        // 3352.00 is 33 degrees 52 minutes and 15112.6 is 151 degrees 12.6 minutes; S and W make
        // them negative.
        const QString text = QStringLiteral("G$GPRMC,180509.00,A,3352.00000,%1,15112.60000,%2,"
                                            "000.0,045.0,210314,,,A*")
                                 .arg(QStringView(h.ns), QStringView(h.ew));
        const GPSInfo f = ParseRmcSentence(text);
        EXPECT_NEAR(f.latitude, h.lat * (33 + 52.0 / 60), 1e-9) << text.toStdString();
        EXPECT_NEAR(f.longitude, h.lon * (151 + 12.6 / 60), 1e-9) << text.toStdString();
        EXPECT_EQ(f.speedKmh, 0.0);
    }
    // No position yet: empty fields are dropped, too few remain.
    const GPSInfo none = ParseRmcSentence(u"G$GPRMC,180509.00,V,,,,,,,210314,,,N*");
    EXPECT_EQ(none.latitude, 0.0);
    EXPECT_EQ(none.longitude, 0.0);
    EXPECT_FALSE(none.HasSpeed());

    EXPECT_NEAR(DmsCodeDegrees(375512340), 37.920083, 1e-6);
    EXPECT_NEAR(DmsCodeDegrees(1265842100), 126.0 + 58.0 / 60 + 42.1 / 3600, 1e-9);

    struct Case
    {
        std::uint8_t sign, value;
        double g;
    };
    // 0x10 and 0xF0 give the same size, so the sign comes from the sign byte, not the value byte,
    // and 0x7E counts as negative just as 0xFF does; 0x90 gives 0.875.
    for (const Case c :
         {Case{0xFF, 0x10, -0.125}, Case{0x00, 0x10, 0.125}, Case{0xFF, 0xF0, -0.125},
          Case{0x00, 0x90, 0.875}, Case{0x7E, 0x90, -0.875}}) {
        EXPECT_DOUBLE_EQ(SignedByteG(c.sign, c.value), c.g) << int(c.sign) << " " << int(c.value);
    }
}

TEST(PositionLookups, NearestSampleAndProportionalFix)
{
    VideoFileInfo r(AutomationDate{}, TYPE_EVENT, "f", "f");
    // With no samples or fixes, both lookups return null instead of reading an empty list.
    EXPECT_EQ(GSensorAt(r, 1.0), nullptr);
    EXPECT_EQ(GPSFixForPosition(r, 0.5f), nullptr);
    r.durationSeconds = 60;
    // Sample i is taken at i seconds and holds x = i - 1, so the x read back shows which sample
    // was chosen.
    for (int i = 1; i <= 60; ++i) {
        r.sampleTimes.push_back(i);
        r.gsensorSamples.push_back({static_cast<double>(i - 1), 0, 0});
        r.gpsFixes.push_back({static_cast<double>(i - 1), 0});
    }
    struct Case
    {
        double t;
        double sample;
    };
    // Nearest sample by time: 30 s gives the sample at 30 (x 29). 2.5 lies midway and takes the
    // earlier one (x 1), while 2.6 takes the later (x 2). Times before the first sample or after
    // the last clamp to the ends.
    for (const Case c :
         {Case{30, 29}, Case{0, 0}, Case{100, 59}, Case{2.5, 1}, Case{2.6, 2}, Case{-5, 0}}) {
        ASSERT_NE(GSensorAt(r, c.t), nullptr);
        EXPECT_EQ(GSensorAt(r, c.t)->x, c.sample) << c.t;
    }
    // Position 0.5 of 60 seconds is 30 s, the sample with x 29.
    EXPECT_EQ(GSensorForPosition(r, 0.5f)->x, 29);

    struct FixCase
    {
        float p;
        int fixes, duration, index;
    };
    // Half of 60 fixes is index 30 and half of 30 is 15. Positions at or near the end give the
    // last index; negative positions and a zero duration give 0.
    for (const FixCase c :
         {FixCase{0.9999f, 60, 60, 59}, FixCase{1.0f, 60, 60, 59}, FixCase{0.5f, 60, 60, 30},
          FixCase{0.5f, 30, 60, 15}, FixCase{0.5f, 60, 0, 0}, FixCase{-0.2f, 60, 60, 0}}) {
        EXPECT_EQ(FixIndexForPosition(c.p, c.fixes, c.duration), c.index) << c.p;
    }
    // Position 1.0 clamps to the last fix, whose latitude is 59.
    EXPECT_EQ(GPSFixForPosition(r, 1.0f)->latitude, 59);
}

TEST_F(LoaderFixture, BoxLayoutReadsFixesSamplesAndTheMovieHeader)
{
    QByteArray fram;
    fram += FramRecord(3733.5, 12701.2, 10.0) + FramRecord(3733.6, 12701.3) +
            FramRecord(3733.7, 12701.4);
    fram += QByteArray(40, '\0'); // a partial record is ignored
    const QByteArray gxyz = GxyzRecord(0.1, -0.2, 1.0) + GxyzRecord(0.3, 0.4, 0.9);
    // Mvhd(1000, 59999) is a time scale of 1000 and a duration of 59999, 59.999 s, kept as 59
    // whole seconds. The sound track's header comes first, so the picture size must come from the
    // video track.
    const QString path =
        WriteMovie(QByteArray(64, 'v'), Mvhd(1000, 59999) + SoundTrak() + VideoTrak(640, 360, 7) +
                                            Box("udta", {Box("fram", fram), Box("gxyz", gxyz)}));

    VideoFileInfo r = Record(path);
    ASSERT_TRUE(Load(r));
    EXPECT_TRUE(r.metadataLoaded);
    EXPECT_EQ(r.durationSeconds, 59);
    EXPECT_EQ(r.pictureWidth, 640); // the second track header
    EXPECT_EQ(r.pictureHeight, 360);
    EXPECT_EQ(r.videoChunkCount, 7);
    // No rear file exists, so there is one channel.
    EXPECT_EQ(r.ChannelCount(), 1);
    ASSERT_EQ(r.gpsFixes.size(), 3u);
    EXPECT_NEAR(r.gpsFixes[0].latitude, 37.558233, 1e-6);
    EXPECT_NEAR(r.gpsFixes[0].longitude, 127.02, 1e-9);
    // The first record's 10 knots are 18.52 km/h.
    EXPECT_NEAR(r.gpsFixes[0].speedKmh, 18.52, 1e-9);
    EXPECT_EQ(r.gpsFixes[1].speedKmh, 0.0);
    ASSERT_EQ(r.gsensorSamples.size(), 2u);
    EXPECT_DOUBLE_EQ(r.gsensorSamples[1].y, 0.4);
    // Two samples over 59 seconds each fall at the end of their share: 29.5 and 59.
    EXPECT_EQ(r.sampleTimes, (std::vector<double>{29.5, 59.0}));
}

TEST_F(LoaderFixture, UserDataBoxChoosesTheBoxLayoutEvenWhenEmpty)
{
    // The chunks of the metadata track are not looked at when a udta box exists.
    const QByteArray chunk = QByteArray("M\x10\x20\x30", 4) + QByteArray(12, '\0');
    // The 'M' chunk would give a G-sensor reading if the metadata track were read, so the empty
    // lists show it was not.
    const QString path = WriteMovie(chunk, Mvhd(1000, 3000) + VideoTrak(320, 180, 3) +
                                               MetadataTrak({PayloadOffset()}) + Box("udta"));
    VideoFileInfo r = Record(path);
    ASSERT_TRUE(Load(r));
    EXPECT_TRUE(r.gpsFixes.empty());
    EXPECT_TRUE(r.gsensorSamples.empty());
    EXPECT_TRUE(r.sampleTimes.empty());
    EXPECT_EQ(r.pictureWidth, 320); // a single track header is the video's
}

TEST_F(LoaderFixture, MarkerChunksWithSixtyFourBitOffsets)
{
    // Standard 64-bit entries read as 32-bit words put a zero before each offset: the byte
    // at file offset 0 is no marker, so the zeros are skipped.
    const QByteArray sentence =
        "G$GPRMC,180509.00,A,3733.50000,N,12701.20000,E,012.3,045.0,210314,,,A*6C\r\n";
    // Two readings each, half a second apart.
    const QByteArray m1 = QByteArray("M\x20\xF0\x08\x10\x01\xE0", 7) + QByteArray(9, '\0');
    const QByteArray m2 = QByteArray("M\x00\x00\x20\xFF\x00\x21", 7) + QByteArray(9, '\0');
    const QByteArray junk = QByteArray("X", 1) + QByteArray(15, '\0');
    const QByteArray payload = m1 + sentence + m2 + junk;
    const std::uint32_t base = PayloadOffset();
    const auto s = static_cast<std::uint32_t>(m1.size());
    const auto m = static_cast<std::uint32_t>(sentence.size());
    // The words run 0, offset, 0, offset: a 64-bit table read as 32-bit words. The last offset
    // points at the 'X' chunk, which gives nothing.
    const QString path = WriteMovie(
        payload, Mvhd(600, 1200) + VideoTrak(320, 180, 2) +
                     MetadataTrak({0, base, 0, base + s, 0, base + s + m, 0, base + s + m + 16}));
    VideoFileInfo r = Record(path);
    ASSERT_TRUE(Load(r));
    // Two markers with two readings each give four samples, and the sentence gives the only fix.
    ASSERT_EQ(r.gsensorSamples.size(), 4u);
    const auto xyz = [](const GSensorInfo& g) {
        return std::vector<double>{g.x, g.y, g.z};
    };
    EXPECT_EQ(xyz(r.gsensorSamples[0]), (std::vector<double>{1.0, -0.5, 0.25}));
    EXPECT_EQ(xyz(r.gsensorSamples[1]), (std::vector<double>{0.5, 1.0 / 32, -1.0}));
    EXPECT_EQ(xyz(r.gsensorSamples[2]), (std::vector<double>{0.0, 0.0, 1.0}));
    EXPECT_EQ(xyz(r.gsensorSamples[3]), (std::vector<double>{-1.0 / 32, 0.0, 33.0 / 32}));
    ASSERT_EQ(r.gpsFixes.size(), 1u);
    EXPECT_NEAR(r.gpsFixes[0].latitude, 37.558333, 1e-6);
    EXPECT_NEAR(r.gpsFixes[0].speedKmh, 12.3 * 1.852, 1e-9);
    // Mvhd(600, 1200) is 2 seconds, so the four samples end at each half second.
    EXPECT_EQ(r.sampleTimes, (std::vector<double>{0.5, 1.0, 1.5, 2.0}));
    // Taken at the start of each half second, as the fix of its second is.
    EXPECT_EQ(SampleInstants(r), (std::vector<double>{0.0, 0.5, 1.0, 1.5}));
}

// A damaged record whose coordinate is a finite number off the globe (a latitude beyond 90 or
// a longitude beyond 180 degrees) is no fix: the map, the route and the trips never see it.
// Its neighbours and its speed are kept.
TEST_F(LoaderFixture, FixesOffTheGlobeAreNoFix)
{
    // Records 1 to 4 are off the globe: longitude 1e298, latitude 1e298, latitude 9130 (91.5
    // degrees) and longitude 18030 (180.5 degrees).
    const QByteArray fram = FramRecord(3733.5, 12701.2, 10.0) + FramRecord(3733.6, 1e298, 20.0) +
                            FramRecord(1e298, 12701.4) + FramRecord(9130.0, 12701.5) +
                            FramRecord(3733.8, 18030.0) + FramRecord(3733.9, 12701.6);
    const QString boxes =
        WriteMovie(QByteArray(64, 'v'),
                   Mvhd(1000, 6000) + VideoTrak(320, 180, 6) + Box("udta", {Box("fram", fram)}));
    VideoFileInfo a = Record(boxes);
    ASSERT_TRUE(Load(a));
    // All six records keep their place, so the later fixes keep their times.
    ASSERT_EQ(a.gpsFixes.size(), 6u);
    for (const std::size_t i : {1U, 2U, 3U, 4U}) {
        EXPECT_EQ(a.gpsFixes[i].latitude, 0.0) << i;
        EXPECT_EQ(a.gpsFixes[i].longitude, 0.0) << i;
        EXPECT_FALSE(a.gpsFixes[i].HasPosition()) << i;
    }
    // Record 1's 20 knots, 37.04 km/h, survive its bad longitude.
    EXPECT_NEAR(a.gpsFixes[1].speedKmh, 37.04, 1e-9);
    EXPECT_NEAR(a.gpsFixes[0].longitude, 127.02, 1e-9);
    // 3733.9 reads as 37.565 and, like the other fram latitudes here, comes out 0.0001 lower.
    EXPECT_NEAR(a.gpsFixes[5].latitude, 37.5649, 1e-9);

    // The same in the sentences and in the signature chunks.
    const QByteArray far =
        "G$GPRMC,180509.00,A,9130.00000,N,12701.20000,E,012.3,045.0,210314,,,A*00";
    // The first sentence puts 9130 N, 91.5 degrees, past the pole; this one is a valid position a
    // second later.
    const QByteArray near =
        "G$GPRMC,180510.00,A,3733.50000,N,12701.20000,E,012.3,045.0,210314,,,A*00";
    const std::uint32_t base = PayloadOffset();
    const QString sentences =
        WriteMovie(far + near,
                   Mvhd(1000, 2000) + VideoTrak(320, 180, 2) +
                       MetadataTrak({base, base + static_cast<std::uint32_t>(far.size())}),
                   QStringLiteral("b/") + kFrontName);
    VideoFileInfo b = Record(sentences);
    ASSERT_TRUE(Load(b));
    ASSERT_EQ(b.gpsFixes.size(), 2u);
    EXPECT_FALSE(b.gpsFixes[0].HasPosition());
    EXPECT_TRUE(b.gpsFixes[1].HasPosition());

    // A 140-byte chunk laid out as in SignatureChunks: latitude at 104 and longitude at 108 as
    // 32-bit big-endian words, marker text at 121.
    QByteArray chunk(140, '\0');
    chunk.replace(104, 4, Be32(375512340));
    chunk.replace(108, 4, Be32(2000000000)); // prints as 200.000000
    chunk.replace(121, 10, "TALMEVISTA");
    const QString signed_ = WriteMovie(
        chunk, Mvhd(1000, 1000) + VideoTrak(320, 180, 1) + MetadataTrak({PayloadOffset()}),
        QStringLiteral("c/") + kFrontName);
    VideoFileInfo c = Record(signed_);
    ASSERT_TRUE(Load(c));
    ASSERT_EQ(c.gpsFixes.size(), 1u);
    EXPECT_FALSE(c.gpsFixes[0].HasPosition());
}

TEST_F(LoaderFixture, SignatureChunks)
{
    // Builds one 140-byte chunk: km/h as one byte at 101, latitude and longitude at 104 and 108,
    // three sign and value byte pairs at 114, and the marker text at 121.
    auto chunk = [](std::int32_t lat, std::int32_t lon, QByteArray xyz, char kmh = 0) {
        QByteArray c(140, '\0');
        c[101] = kmh;
        c.replace(104, 4, Be32(static_cast<std::uint32_t>(lat)));
        c.replace(108, 4, Be32(static_cast<std::uint32_t>(lon)));
        c.replace(114, 6, xyz);
        c.replace(121, 10, "TALMEVISTA");
        return c;
    };
    // The table points at the two chunks, 140 bytes apart from the payload start.
    const QByteArray payload =
        chunk(375512340, 1265842100, QByteArray("\xFF\x10\x00\x10\x00\x90", 6), '\xC8') +
        chunk(375513000, 1265843000, QByteArray("\x00\x00\x00\x80\xFF\x7F", 6));
    const std::uint32_t base = PayloadOffset();
    const QString path = WriteMovie(payload, Mvhd(1000, 2000) + VideoTrak(320, 180, 2) +
                                                 MetadataTrak({base, base + 140}));
    VideoFileInfo r = Record(path);
    ASSERT_TRUE(Load(r));
    ASSERT_EQ(r.gpsFixes.size(), 2u);
    EXPECT_NEAR(r.gpsFixes[0].latitude, 37.920083, 1e-6);
    // 0xC8 read unsigned is 200 km/h, not -56.
    EXPECT_EQ(r.gpsFixes[0].speedKmh, 200.0); // an unsigned byte
    EXPECT_EQ(r.gpsFixes[1].speedKmh, 0.0);
    ASSERT_EQ(r.gsensorSamples.size(), 2u);
    // The pairs FF 10, 00 10 and 00 90 give -0.125, 0.125 and 0.875, as SignedByteG reads them.
    EXPECT_DOUBLE_EQ(r.gsensorSamples[0].x, -0.125);
    EXPECT_DOUBLE_EQ(r.gsensorSamples[0].y, 0.125);
    EXPECT_DOUBLE_EQ(r.gsensorSamples[0].z, 0.875);
    // 00 80 gives 1.0 and FF 7F gives -127/128.
    EXPECT_DOUBLE_EQ(r.gsensorSamples[1].y, 1.0);
    EXPECT_DOUBLE_EQ(r.gsensorSamples[1].z, -127.0 / 128);
}

TEST_F(LoaderFixture, ChunkCountDecidesTheResultAndLoadingHappensOnce)
{
    // A video track whose chunk table has no entries.
    const QString path = WriteMovie(QByteArray(8, 'v'), Mvhd(1000, 1000) + VideoTrak(1, 1, 0));
    VideoFileInfo r = Record(path);
    EXPECT_FALSE(Load(r)); // an empty video chunk table
    // The record counts as loaded even though the result was false.
    EXPECT_TRUE(r.metadataLoaded);
    ASSERT_TRUE(QFile::remove(path));
    EXPECT_TRUE(Load(r)); // never read again

    const QString noVideo = WriteMovie(QByteArray(8, 'v'), Mvhd(1000, 1000), "x/" + kFrontName);
    VideoFileInfo n = Record(noVideo);
    EXPECT_TRUE(Load(n));
    // Without a video track the load succeeds and the count stays -1.
    EXPECT_EQ(n.videoChunkCount, -1);
}

TEST_F(LoaderFixture, MissingOrBrokenFileLeavesTheRecordForTheNextTry)
{
    VideoFileInfo missing = Record(tmp.Path(kFrontName));
    EXPECT_FALSE(Load(missing));
    // A failed open leaves metadataLoaded false, so the next Load tries the file again.
    EXPECT_FALSE(missing.metadataLoaded);

    VideoFileInfo broken = Record(WriteFile(tmp.Path(kFrontName), "not a movie at all"));
    EXPECT_FALSE(Load(broken));
    EXPECT_FALSE(broken.metadataLoaded);
    // A file that cannot be read as a movie has no channels.
    EXPECT_EQ(broken.ChannelCount(), 0);
}

TEST_F(LoaderFixture, RearPartnerIsFoundBesideTheFrontFileOnly)
{
    const QByteArray movie = MinimalMovie();
    struct Case
    {
        const char* what;
        QStringList rears; // relative to the front file's folder
        QString expected;
    };
    // Each case gets its own folder, n/cam, holding the front file and its rears.
    const Case cases[] = {
        {"same stamp", {kRearName}, kRearName},
        {"a lower-case r", {"2014-03-21-18-05-09event_r_01.mp4"}, ""},
        // The rear's stamp piece must also be part of the front's name.
        {"a second later", {"2014-03-21-18-05-10event_R_01.mp4"}, ""},
        {"a shorter stamp piece", {"2014-03-21-18-05-09_R_01.mp4"}, "2014-03-21-18-05-09_R_01.mp4"},
        {"first of two", {"2014-03-21-18-05-09_R_01.mp4", kRearName}, "*"},
        {"in another folder", {"../other/" + kRearName}, ""},
        {"no channel piece", {"2014-03-21-18-05-09event_R.mp4"}, ""},
        {"a folder of that name", {}, ""},
        {"a recovered one after the camera's",
         {kRearName, "2014-03-21-18-05-09event_R_01_recovered.mp4"},
         "2014-03-21-18-05-09event_R_01_recovered.mp4"},
    };
    // A pass over many recordings finds the same partners through one index of the folders.
    SecondChannelIndex index;
    int n = 0;
    for (const Case& c : cases) {
        const QString folder = tmp.Path(QString::number(n++) + "/cam");
        const QString front = WriteFile(folder + "/" + kFrontName, movie);
        for (const QString& rear : c.rears) {
            WriteFile(folder + "/" + rear, movie);
        }
        if (c.rears.isEmpty()) {
            // With no rears, a folder carrying the rear's exact name is made; it must not be taken
            // for a file.
            QDir().mkpath(folder + "/" + kRearName);
        }
        const QString found = FindSecondChannelFile(front);
        // The one index shared by all cases must agree with the single lookup in every case.
        EXPECT_EQ(index.Find(QFile::encodeName(front)).path, found) << c.what;
        if (c.expected == "*") {
            EXPECT_TRUE(c.rears.contains(QFileInfo(found).fileName())) << c.what; // listing order
        } else {
            EXPECT_EQ(found, c.expected.isEmpty() ? QString() : folder + "/" + c.expected)
                << c.what;
        }
    }
    // 30 February gives no stamp at all.
    EXPECT_FALSE(Stamp(u"2014-02-30-18-05-09event").has_value());
    // Text after the stamp is ignored: 18:05:19 less 18:05:09 is 10 seconds.
    EXPECT_EQ(*Stamp(u"2014-03-21-18-05-19x") - *Stamp(u"2014-03-21-18-05-09"), 10);
}

TEST_F(LoaderFixture, MalformedMetadataNeverCrashes)
{
    // Chunk offsets past the end, a sentence without '*' that runs to the end of the file,
    // a signature at the very end.
    const QByteArray payload = QByteArray("G$GPRMC,1,A,3", 13);
    // The payload is 13 bytes: an RMC sentence cut off before its '*'.
    const std::uint32_t base = PayloadOffset();
    // The entries 0xFFFFFFF0 and 0x7FFFFFFF lie past the end of the file, and one starts 5 bytes
    // into the sentence. The load still succeeds with one fix and no latitude.
    const QString path =
        WriteMovie(payload, Mvhd(0, 1000) + VideoTrak(1, 1, 1) +
                                MetadataTrak({base, 0xFFFFFFF0u, base + 5, 0x7FFFFFFF}));
    VideoFileInfo r = Record(path);
    EXPECT_TRUE(Load(r));
    EXPECT_EQ(r.durationSeconds, 0); // time scale 0
    ASSERT_EQ(r.gpsFixes.size(), 1u);
    EXPECT_EQ(r.gpsFixes[0].latitude, 0.0);
}

TEST_F(LoaderFixture, MovieHeaderFieldsAreUnsignedAndScopedToTheBox)
{
    struct Case
    {
        const char* what;
        QByteArray mvhd;
        int seconds;
    };
    // A version-1 header: 64-bit times and duration, 32-bit time scale.
    const QByteArray v1 = Box("mvhd", Be32(0x01000000) + Be64(0) + Be64(0) + Be32(1000) +
                                          Be64(7'200'000) + QByteArray(80, '\0'));
    // Mvhd takes the time scale, then the duration. 2^31 over 2^32 - 1 is just over half a second,
    // giving 0, and 0xFFFFFFFF seconds at scale 1 clamp to 0x7FFFFFFF. The version-1 header's
    // 7,200,000 at 1000 is 7200 s. The short box holds only the time scale, and its 0 shows the
    // duration was not taken from the free box after it, whose 60000 would give 60.
    const Case cases[] = {
        // Signed division of these raised SIGFPE (INT_MIN / -1).
        {"duration 2^31, time scale 2^32-1", Mvhd(0xFFFFFFFFu, 0x80000000u), 0},
        {"large unsigned values", Mvhd(1, 0xFFFFFFFFu), 0x7FFFFFFF},
        {"time scale 0", Mvhd(0, 5000), 0},
        {"version 1", v1, 7200},
        // Cut after the time scale: the duration would be the next box's bytes.
        {"short box", Box("mvhd", QByteArray(16, '\0') + Be32(1000)) + Box("free", Be32(60000)), 0},
    };
    int n = 0;
    for (const Case& c : cases) {
        const QString path = WriteMovie(QByteArray(8, 'v'), c.mvhd + VideoTrak(2, 2, 1),
                                        QString::number(n++) + "/" + kFrontName);
        VideoFileInfo r = Record(path);
        ASSERT_TRUE(Load(r)) << c.what;
        EXPECT_EQ(r.durationSeconds, c.seconds) << c.what;
    }
}

TEST_F(LoaderFixture, TablesAreBoundedByTheFileAndTheCap)
{
    // Every word of a large chunk table points at the same G-sensor chunk.
    const QByteArray chunk = QByteArray("M\x10\x20\x30", 4) + QByteArray(12, '\0');
    const std::uint32_t base = PayloadOffset();
    // 1000 words more than kMaxChunkWords, under a claimed count of 0xFFFFFFFF.
    const int words = static_cast<int>(MP4FileLoader::kMaxChunkWords) + 1000;
    QByteArray table = Be32(0) + Be32(0xFFFFFFFFu);
    table.reserve(8 + words * 4);
    for (int i = 0; i < words; ++i) {
        table += Be32(base);
    }
    const QByteArray trak =
        Box("trak", {Box("mdia", {Box("minf", {Box("nmhd", QByteArray(4, '\0')),
                                               Box("stbl", {Box("co64", table)})})})});
    VideoFileInfo chunks = Record(WriteMovie(chunk, Mvhd(1000, 60000) + VideoTrak(2, 2, 1) + trak));
    ASSERT_TRUE(Load(chunks));
    // Samples and their times stop at kMaxEntries, whatever the count and the number of words
    // claim.
    EXPECT_EQ(chunks.gsensorSamples.size(), MP4FileLoader::kMaxEntries);
    EXPECT_EQ(chunks.sampleTimes.size(), MP4FileLoader::kMaxEntries);

    // A fram box that claims far more records than the file holds, and a gxyz box with more
    // records than the cap.
    const QByteArray gxyz =
        QByteArray(48 * (static_cast<int>(MP4FileLoader::kMaxEntries) + 10), '\0');
    // The box header claims 8 + 88 × 1000 bytes, a thousand records, but only two follow.
    const QByteArray claimed = Be32(8 + 88 * 1000) + QByteArray("fram") +
                               FramRecord(3733.5, 12701.2) + FramRecord(3733.5, 12701.2);
    VideoFileInfo boxes = Record(WriteMovie(QByteArray(8, 'v'),
                                            Mvhd(1000, 60000) + VideoTrak(2, 2, 1) +
                                                Box("udta", {Box("gxyz", gxyz)}) + claimed,
                                            "b/" + kFrontName));
    ASSERT_TRUE(Load(boxes));
    EXPECT_EQ(boxes.gsensorSamples.size(), MP4FileLoader::kMaxEntries);
    // Only the two records present are read.
    EXPECT_EQ(boxes.gpsFixes.size(), 2u);
}

TEST_F(LoaderFixture, ValuesThatAreNoNumbersBecomeEmptyFixesAndZeroSamples)
{
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    // A NaN latitude, an infinite longitude with NaN knots, and minus infinite knots.
    const QByteArray fram = FramRecord(nan, 12701.2, 5) + FramRecord(3733.5, inf, nan) +
                            FramRecord(3733.5, 12701.2, -inf);
    const QByteArray gxyz = GxyzRecord(nan, inf, 1.0);
    VideoFileInfo r = Record(
        WriteMovie(QByteArray(8, 'v'), Mvhd(1000, 3000) + VideoTrak(2, 2, 1) +
                                           Box("udta", {Box("fram", fram), Box("gxyz", gxyz)})));
    ASSERT_TRUE(Load(r));
    ASSERT_EQ(r.gpsFixes.size(), 3u); // each keeps its moment
    for (const GPSInfo& f : r.gpsFixes) {
        EXPECT_TRUE(std::isfinite(f.latitude) && std::isfinite(f.longitude));
    }
    EXPECT_EQ(r.gpsFixes[0].latitude, 0.0);
    EXPECT_EQ(r.gpsFixes[1].longitude, 0.0);
    EXPECT_FALSE(r.gpsFixes[1].HasSpeed());
    EXPECT_FALSE(r.gpsFixes[2].HasSpeed());
    EXPECT_NEAR(r.gpsFixes[2].latitude, 37.558233, 1e-6);
    ASSERT_EQ(r.gsensorSamples.size(), 1u);
    // NaN and infinite readings become 0, while the finite z of 1.0 is kept.
    EXPECT_EQ(r.gsensorSamples[0].x, 0.0);
    EXPECT_EQ(r.gsensorSamples[0].y, 0.0);
    EXPECT_EQ(r.gsensorSamples[0].z, 1.0);
}

TEST_F(LoaderFixture, NameThatIsNotValidUtf8StillOpens)
{
    const QByteArray folder = QFile::encodeName(tmp.Path("card"));
    ASSERT_TRUE(QDir().mkpath(tmp.Path("card")));
    // \xC0\xFF is not valid UTF-8, so the files are written through fopen with the raw bytes as
    // their names.
    const QByteArray front = folder + "/2014-03-21-18-05-09event_F_\xC0\xFF.mp4";
    const QByteArray rear = folder + "/2014-03-21-18-05-09event_R_\xC0\xFF.mp4";
    for (const QByteArray& name : {front, rear}) {
        FILE* out = std::fopen(name.constData(), "wb");
        ASSERT_NE(out, nullptr);
        const QByteArray bytes = Box("ftyp", QByteArray(12, 'a')) +
                                 Box("mdat", QByteArray(8, 'v')) +
                                 Box("moov", Mvhd(1000, 3000) + VideoTrak(2, 2, 1));
        std::fwrite(bytes.constData(), 1, static_cast<std::size_t>(bytes.size()), out);
        std::fclose(out);
    }
    CFileLoader catalogue;
    LoadResult result = catalogue.LoadFiles({tmp.Path("card")}, {});
    // The rear with the same raw suffix pairs with the front, leaving one row.
    ASSERT_EQ(result.recordings.size(), 1u);
    VideoFileInfo& r = *result.recordings[0];
    // The native path keeps the raw bytes the file system holds, and fileName is only a readable
    // form.
    EXPECT_EQ(r.nativePath(), front);
    EXPECT_TRUE(r.fileName().startsWith(u"2014-03-21-18-05-09event_F_")); // readable form
    ASSERT_TRUE(Load(r));
    EXPECT_EQ(r.durationSeconds, 3);
    // The rear is found by the same raw bytes, giving two channels.
    EXPECT_EQ(r.ChannelNativePath(1), rear);
    EXPECT_EQ(r.ChannelCount(), 2);
}
