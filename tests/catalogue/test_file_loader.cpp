/*
 * Checks the catalogue loader from a recording's name to the finished list. It covers dates and
 * types read from names, the localised type texts, and the ordering of dated and undated records.
 * It then runs whole loads of folders and explicit files built in a temporary folder, checking
 * which files become rows, their numbering, the single message a load may report, unfinished
 * recordings, rear partners, the file-time fallback, link loops, FIFOs, path joining and
 * daylight-saving changes. LoaderTest sets English before each test and gives every load a new
 * CFileLoader, so nothing carries over from one load to the next.
 */
#include "base/string_table.h"
#include "catalogue/file_loader.h"
#include "catalogue/mp4_file_loader.h"
#include "catalogue/name_rules.h"
#include "support/box_builder.h"
#include "support/qt_printers.h"
#include "support/temp_card.h"

#include <QDateTime>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <future>
#include <memory>
#include <sys/stat.h>
#include <thread>

using namespace velorina;
using namespace testing_support;

namespace {

// Collects each record's file name in list order, so a whole ordering can be checked in one
// expectation.
QStringList FileNames(const RecordingList& list)
{
    QStringList out;
    for (const auto& r : list) {
        out << r->fileName();
    }
    return out;
}

class LoaderTest : public ::testing::Test
{
protected:
    // Some tests switch to Korean and leave it set; resetting the language here makes English the
    // starting language of every test.
    void SetUp() override { StringTable::SetLanguage(Language::English); }
    // Writes the smallest movie the support code builds at a path under the temporary folder and
    // returns that full path.
    QString Movie(const QString& relative) { return WriteFile(tmp.Path(relative), MinimalMovie()); }
    // A new loader per call keeps one load's results out of the next, which the table-driven tests
    // rely on when they load several times in a row.
    LoadResult Load(const QStringList& folders, const QStringList& files = {})
    {
        CFileLoader loader;
        return loader.LoadFiles(folders, files);
    }
    // Every path these tests create lies inside this folder.
    TempFolder tmp;
};

} // namespace

TEST(NameRules, DateAndTypeComeFromTheFileName)
{
    struct Case
    {
        const char* name;
        const char* recordedAt; // empty: the name carries no usable date
        RecordingType type;
    };
    // Each row pairs a name with the ISO date it should give and its type. In these rows a date
    // appears only where a type word is also found. A bad month, day or hour (13, 30 February, 24)
    // drops the date but keeps the type. 'motion_event' gives TYPE_MOTION, and an extension of
    // '.normal' does not change the type read from the name.
    const Case cases[] = {
        {"2014-03-21-18-05-09event_F_01.mp4", "2014-03-21T18:05:09", TYPE_EVENT},
        {"2014-03-21-18-05-09_F_event.mp4", "2014-03-21T18:05:09", TYPE_EVENT},
        {"2014-03-21-18-05-09_F.mp4", "", TYPE_UNKNOWN},
        {"2014-13-21-18-05-09event_F_01.mp4", "", TYPE_EVENT},
        {"2014-02-30-18-05-09normal_F_01.mp4", "", TYPE_NORMAL},
        {"2014-03-21-24-05-09normal_F_01.mp4", "", TYPE_NORMAL},
        {"2014-03-21-18-05-09motion_event_F.mp4", "2014-03-21T18:05:09", TYPE_MOTION},
        {"2020--01--02-03-04-05manual_F_1.mp4", "2020-01-02T03:04:05", TYPE_MANUAL},
        {"2014-03-21-18-05-event09_F_01.mp4", "", TYPE_EVENT}, // the word starts the piece
        {"2014-03-21-18-05-9xnormal_F.mp4", "2014-03-21T18:05:09", TYPE_NORMAL},
        {"99-03-21-18-05-09event_F.mp4", "", TYPE_EVENT},     // year below 100
        {"2014-03-21-18-05-09Event_F.mp4", "", TYPE_UNKNOWN}, // words are case-sensitive
        {"2014-03-21-18-05-09event_F_01.normal", "2014-03-21T18:05:09", TYPE_EVENT},
        {"a.MP4", "", TYPE_UNKNOWN},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        const AutomationDate at = CFileLoader::ParseNameDate(name);
        // An invalid date compares as an empty string, matching the empty recordedAt entries.
        EXPECT_EQ(at.valid ? at.ToDateTime().toString(Qt::ISODate) : QString(),
                  QString::fromLatin1(c.recordedAt))
            << c.name;
        EXPECT_EQ(CFileLoader::ClassifyName(name), c.type) << c.name;
    }
}

TEST(NameRules, RecordTextsAndTypeTexts)
{
    const VideoFileInfo r(CFileLoader::ParseNameDate(u"2014-03-21-18-05-09event_F_01.mp4"),
                          TYPE_EVENT, "/c/2014-03-21-18-05-09event_F_01.mp4",
                          "2014-03-21-18-05-09event_F_01.mp4");
    EXPECT_EQ(r.dateText(), "2014-03-21");
    EXPECT_EQ(r.timeText(), "18:05:09");
    const VideoFileInfo invalid(AutomationDate{}, TYPE_UNKNOWN, "p", "p");
    // Unreadable parts print as -1 through the same two-digit formats.
    EXPECT_EQ(invalid.dateText(), "-1--01--01");
    EXPECT_EQ(invalid.timeText(), "-01:-01:-01");

    StringTable::SetLanguage(Language::English);
    // Indexes 0 and 7 are outside the known types and give empty text; 6 gives Unknown in both
    // languages, and 3 and 4 share one text.
    const QStringList english = {"",        "Event",  "Always",  "Parking",
                                 "Parking", "Manual", "Unknown", ""};
    StringTable::SetLanguage(Language::Korean);
    const QStringList korean = {"",          "이벤트", "상시",    "동작 감지",
                                "동작 감지", "긴급",   "Unknown", ""};
    // The language is switched inside the loop, so each type is checked in both languages in turn,
    // which shows TypeText reads the current language on every call.
    for (int type = 0; type <= 7; ++type) {
        StringTable::SetLanguage(Language::English);
        EXPECT_EQ(CFileLoader::TypeText(type), english[type]) << type;
        StringTable::SetLanguage(Language::Korean);
        EXPECT_EQ(CFileLoader::TypeText(type), korean[type]) << type;
    }
}

TEST(NameRules, DatesBeforeTheEpochSortOnAContinuousScale)
{
    const AutomationDate morning = AutomationDate::FromParts(1899, 12, 29, 6, 0, 0);
    const AutomationDate evening = AutomationDate::FromParts(1899, 12, 29, 18, 0, 0);
    const AutomationDate dayAfter = AutomationDate::FromParts(1899, 12, 30, 1, 0, 0);
    // 06:00 on 29 December 1899 is stored as -1.25, yet IsEarlierThan still puts it before 18:00
    // that day, so the comparison does more than compare stored values.
    EXPECT_DOUBLE_EQ(morning.value, -1.25);
    EXPECT_TRUE(morning.IsEarlierThan(evening));
    EXPECT_TRUE(evening.IsEarlierThan(dayAfter));
    EXPECT_EQ(morning.ToDateTime().toString(Qt::ISODate), "1899-12-29T06:00:00");
    // An invalid date is not earlier than a valid one, even one this early.
    EXPECT_FALSE(AutomationDate{}.IsEarlierThan(morning));
}

TEST(Sorting, OldestFirstStableAndRecordsWithoutADateStayPut)
{
    auto make = [](const char* name, AutomationDate at) {
        return std::make_unique<VideoFileInfo>(at, TYPE_EVENT, name, name);
    };
    const AutomationDate t1 = AutomationDate::FromParts(2020, 1, 1, 0, 0, 1);
    const AutomationDate t2 = AutomationDate::FromParts(2020, 1, 1, 0, 0, 2);
    const AutomationDate t3 = AutomationDate::FromParts(2020, 1, 1, 0, 0, 3);
    // The undated x splits the list: the four records before it sort among themselves to a1, a2,
    // b, c, and the two after it to d, e. d (t1) does not move ahead of x, and a1 stays before a2
    // because equal times keep their order.
    RecordingList list;
    list.push_back(make("c", t3));
    list.push_back(make("a1", t1));
    list.push_back(make("b", t2));
    list.push_back(make("a2", t1));
    list.push_back(make("x", AutomationDate{}));
    list.push_back(make("e", t2));
    list.push_back(make("d", t1));
    CFileLoader::SortByRecordedAt(list);
    EXPECT_EQ(FileNames(list), (QStringList{"a1", "a2", "b", "c", "x", "d", "e"}));
}

TEST_F(LoaderTest, FolderScanFindsFrontFilesSortedAndNumbered)
{
    // Only the three front (_F) recordings in CL_BLACKBOX subfolders should become rows. The rear
    // pairs with its front, the dotted folder is skipped, and a.MP4 and the broken file give no
    // row.
    Movie("CL_BLACKBOX/MP4_EVENT/2014-03-21-18-05-09event_F_01.mp4");
    Movie("CL_BLACKBOX/MP4_EVENT/2014-03-21-18-05-09event_R_01.mp4");
    Movie("CL_BLACKBOX/MP4_INFINITE/2014-03-21-17-00-00normal_F_01.mp4");
    Movie("CL_BLACKBOX/EVENT/2014-03-21-19-00-00manual_F_01.mp4");
    Movie("DCIM.BAK/2014-03-21-10-00-00event_F_01.mp4"); // a dotted folder is not entered
    Movie("CL_BLACKBOX/a.MP4");
    WriteFile(tmp.Path("CL_BLACKBOX/MP4_EVENT/broken_F_1.mp4"), "not a movie");

    // Listed oldest first by the time in the name, 17:00, 18:05, 19:00, whichever folder each came
    // from.
    const LoadResult result = Load({tmp.Path()});
    EXPECT_EQ(FileNames(result.recordings), (QStringList{"2014-03-21-17-00-00normal_F_01.mp4",
                                                         "2014-03-21-18-05-09event_F_01.mp4",
                                                         "2014-03-21-19-00-00manual_F_01.mp4"}));
    // List numbers count from 1 in sorted order, and a folder load leaves metadata unread until it
    // is asked for.
    for (std::size_t i = 0; i < result.recordings.size(); ++i) {
        EXPECT_EQ(result.recordings[i]->listNumber, static_cast<int>(i) + 1);
        EXPECT_FALSE(result.recordings[i]->metadataLoaded);
    }
    EXPECT_FALSE(result.messageRow.has_value());
    // The stored path is the full one under the scanned folder.
    EXPECT_TRUE(result.recordings[0]->filePath().startsWith(tmp.Path()));
}

TEST_F(LoaderTest, TheOneMessage)
{
    const QString front1 = Movie("a/2014-03-21-18-05-09event_F_01.mp4");
    const QString front2 = Movie("a/2014-03-21-18-06-09event_F_01.mp4");
    const QString rear = Movie("r/2014-03-21-18-05-09event_R_01.mp4");
    const QString upper = Movie("u/a.MP4");
    const QString picture = WriteFile(tmp.Path("p/picture.jpg"), "jpeg");
    struct Case
    {
        const char* what;
        QStringList folders, files;
        std::optional<int> message;
        int records;
    };
    // Each case is one load, and messageRow holds at most one message whatever the load meets. A
    // picture among two fronts gives MSG_NO_READ_MP4 while both fronts are still listed. Only rear
    // files give MSG_VIDEO_NOT_FOUND. An empty folder gives the same MSG_NOT_MP4_TYPE as a folder
    // holding only a.MP4.
    const Case cases[] = {
        {"folder with only a.MP4", {tmp.Path("u")}, {}, MSG_NOT_MP4_TYPE, 0},
        {"a.MP4 opened directly", {}, {upper}, MSG_NOT_MP4_TYPE, 0},
        {"two fronts and a picture", {}, {front1, picture, front2}, MSG_NO_READ_MP4, 2},
        {"only rear files", {tmp.Path("r")}, {}, MSG_VIDEO_NOT_FOUND, 0},
        {"an empty folder", {tmp.Path("p/empty")}, {}, MSG_NOT_MP4_TYPE, 0},
        {"good files", {tmp.Path("a")}, {}, std::nullopt, 2},
    };
    // Made after the table but before any load, so the empty-folder case finds the folder present.
    QDir().mkpath(tmp.Path("p/empty"));
    for (const Case& c : cases) {
        const LoadResult r = Load(c.folders, c.files);
        EXPECT_EQ(r.messageRow, c.message) << c.what;
        EXPECT_EQ(static_cast<int>(r.recordings.size()), c.records) << c.what;
    }
    // The message must also have a Korean text.
    EXPECT_EQ(StringTable::Text(MSG_NO_READ_MP4, Language::Korean), "파일을 읽을 수 없습니다.");
}

TEST_F(LoaderTest, UnfinishedRecordingsAreListedAndMarked)
{
    // Power lost while recording: media data, no movie header. A finished rear file is read
    // with its front; a cut one is listed on its own. A whole movie header with cut media
    // data is a recording like any other.
    const QByteArray ftyp = Box("ftyp", QByteArray(12, 'a'));
    // 20 bytes of ftyp, an 8-byte mdat header and 400 bytes of data, cut to 300 bytes: media data
    // with no moov box.
    const QByteArray cut = (ftyp + Box("mdat", QByteArray(400, 'v'))).left(300);
    // Here moov comes before mdat, so 200 bytes keep the whole movie header and cut only the media
    // data.
    const QByteArray playable =
        (ftyp + Box("moov", {Mvhd(1000, 5000)}) + Box("mdat", QByteArray(400, 'v'))).left(200);
    WriteFile(tmp.Path("c/2014-03-21-18-05-09event_F_01.mp4"), cut);
    // The cut pair's rear is cut sooner, at 250 bytes, so each reason names its own length.
    WriteFile(tmp.Path("c/2014-03-21-18-05-09event_R_01.mp4"), cut.left(250));
    // A finished pair: only its front should appear, with the rear read alongside it.
    Movie("c/2014-03-21-18-06-09normal_F_01.mp4");
    Movie("c/2014-03-21-18-06-09normal_R_01.mp4");
    WriteFile(tmp.Path("c/2014-03-21-18-07-09normal_F_01.mp4"), playable);

    LoadResult result = Load({tmp.Path("c")});
    EXPECT_FALSE(result.messageRow.has_value());
    // The cut pair has equal times: the folder's order decides between them.
    std::sort(result.recordings.begin(), result.recordings.end(),
              [](const auto& a, const auto& b) { return a->fileName() < b->fileName(); });
    // The indexes used below rely on the sort by file name just above, since the cut pair's equal
    // times leave their order to the folder.
    ASSERT_EQ(
        FileNames(result.recordings),
        (QStringList{"2014-03-21-18-05-09event_F_01.mp4", "2014-03-21-18-05-09event_R_01.mp4",
                     "2014-03-21-18-06-09normal_F_01.mp4", "2014-03-21-18-07-09normal_F_01.mp4"}));
    const VideoFileInfo& front = *result.recordings[0];
    EXPECT_TRUE(front.unfinished);
    // The byte count in the reason is the cut file's length.
    EXPECT_EQ(CFileLoader::UnfinishedReason(front), "no movie header; media data cut at byte 300");
    EXPECT_EQ(CFileLoader::UnfinishedReason(*result.recordings[1]),
              "no movie header; media data cut at byte 250");
    EXPECT_EQ(CFileLoader::RowTypeText(front), "Event (unfinished)");
    StringTable::SetLanguage(Language::Korean);
    // The unfinished suffix is translated along with the type word.
    EXPECT_EQ(CFileLoader::RowTypeText(front), "이벤트 (미완료)");
    StringTable::SetLanguage(Language::English);
    // Indexes 2 and 3 are the finished 18:06 front and the movie cut only in its media data; both
    // show the plain type text.
    for (std::size_t i = 2; i < 4; ++i) {
        EXPECT_FALSE(result.recordings[i]->unfinished);
        EXPECT_EQ(CFileLoader::RowTypeText(*result.recordings[i]), "Always");
    }

    // Opened alone, a cut file is listed too, without "Video File Not Found."
    const LoadResult alone = Load({}, {tmp.Path("c/2014-03-21-18-05-09event_F_01.mp4")});
    EXPECT_FALSE(alone.messageRow.has_value());
    EXPECT_EQ(alone.recordings.size(), 1u);
}

TEST_F(LoaderTest, FilesComeFirstAndEqualTimesKeepTheirOrder)
{
    // Same name date in two folders and an explicit file: the explicit file first, then
    // the folders in the order given.
    const QString name = "2014-03-21-18-05-09event_F_01.mp4";
    const QString inB = Movie("b/" + name);
    Movie("a/" + name);
    const QString explicitFile = Movie("c/" + name);
    // The folders are given as b then a, so the copy in b must come before the one in a even
    // though the names are equal.
    const LoadResult r = Load({tmp.Path("b"), tmp.Path("a")}, {explicitFile});
    ASSERT_EQ(r.recordings.size(), 3u);
    EXPECT_EQ(r.recordings[0]->filePath(), explicitFile);
    EXPECT_EQ(r.recordings[1]->filePath(), inB);
    EXPECT_EQ(r.recordings[2]->listNumber, 3);
}

TEST_F(LoaderTest, NameWithoutDateUsesTheFileTime)
{
    // Month 13 makes the name date invalid, so the loader must use the file's modification time
    // set below.
    const QString path = Movie("x/2014-13-21-18-05-09event_F_01.mp4");
    const QDateTime when(QDate(2021, 6, 7), QTime(8, 9, 10));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.setFileTime(when, QFileDevice::FileModificationTime));
    f.close();
    const LoadResult r = Load({}, {path});
    ASSERT_EQ(r.recordings.size(), 1u);
    EXPECT_EQ(r.recordings[0]->dateText(), "2021-06-07");
    EXPECT_EQ(r.recordings[0]->timeText(), "08:09:10");
    // The type still comes from the name.
    EXPECT_EQ(r.recordings[0]->type(), TYPE_EVENT);
}

TEST_F(LoaderTest, ScanFolderSurvivesLinkLoops)
{
    Movie("card/EVENT/2014-03-21-18-05-09event_F_01.mp4");
    // LOOP points back to card, so a scan that followed links without checking would enter EVENT
    // again and again.
    ASSERT_TRUE(QFile::link(tmp.Path("card"), tmp.Path("card/EVENT/LOOP")));
    const QStringList found = CFileLoader::ScanFolder(tmp.Path("card"));
    // The movie is found once, not again through the loop.
    EXPECT_EQ(found, QStringList{tmp.Path("card/EVENT/2014-03-21-18-05-09event_F_01.mp4")});
}

namespace {

// Runs the scope in another time zone and restores the previous one.
class TimeZoneScope
{
public:
    // Both the old value and whether TZ existed are kept, since an empty TZ and no TZ are
    // different settings.
    explicit TimeZoneScope(const char* zone)
        : previous_(qgetenv("TZ")), had_(qEnvironmentVariableIsSet("TZ"))
    {
        // tzset makes the C library reread TZ, so local-time conversions in the code under test
        // use the new zone.
        qputenv("TZ", zone);
        ::tzset();
    }
    // Puts TZ back as it was, unsetting it if it had been unset, then tells the C library again.
    ~TimeZoneScope()
    {
        if (had_) {
            qputenv("TZ", previous_);
        } else {
            qunsetenv("TZ");
        }
        ::tzset();
    }
    // Copying is forbidden so that only one destructor restores the saved zone.
    TimeZoneScope(const TimeZoneScope&) = delete;
    TimeZoneScope& operator=(const TimeZoneScope&) = delete;

private:
    QByteArray previous_;
    bool had_;
};

} // namespace

TEST_F(LoaderTest, RecordingsAtBothClockChangesKeepTheirDateAndRearPartner)
{
    // The camera's clock knows no daylight saving: 02:30 on the spring day is a recording
    // like any other, and the repeated autumn hour is one hour on its clock.
    const TimeZoneScope berlin("Europe/Berlin");
    struct Case
    {
        const char* stamp;
        const char* date;
        const char* time;
    };
    // The first stamp falls in the hour Berlin skips on 30 March, the second in the hour it
    // repeats on 26 October. Both must keep the stamp's own date and time.
    for (const Case c : {Case{"2014-03-30-02-30-00", "2014-03-30", "02:30:00"},
                         Case{"2014-10-26-02-30-00", "2014-10-26", "02:30:00"}}) {
        const QString folder = tmp.Path(QString::fromLatin1(c.stamp));
        const QString front = QString::fromLatin1(c.stamp) + QStringLiteral("event_F_01.mp4");
        const QString rear = QString::fromLatin1(c.stamp) + QStringLiteral("event_R_01.mp4");
        // The front gets an extra moov with a trak, so it differs from its rear; one row is
        // expected, with the rear as its partner.
        WriteFile(folder + u'/' + front, MinimalMovie() + Box("moov", {Box("trak")}));
        WriteFile(folder + u'/' + rear, MinimalMovie());
        const LoadResult result = Load({folder});
        ASSERT_EQ(result.recordings.size(), 1u) << c.stamp;
        const VideoFileInfo& r = *result.recordings[0];
        EXPECT_EQ(r.dateText(), QString::fromLatin1(c.date)) << c.stamp;
        EXPECT_EQ(r.timeText(), QString::fromLatin1(c.time)) << c.stamp;
        EXPECT_EQ(FindSecondChannelFile(r.filePath()), folder + u'/' + rear) << c.stamp;
    }
    // Seconds on the camera's clock across both changes.
    EXPECT_EQ(*Stamp(u"2014-03-30-03-00-01") - *Stamp(u"2014-03-30-01-59-59"), 3602);
    // Spring: 01:59:59 to 03:00:01 is 3602 seconds, an hour and two seconds, on a clock with no
    // skipped hour. Autumn: the 7-second gaps across 03:00 and across 02:00 each count the hour
    // once.
    EXPECT_EQ(*Stamp(u"2014-10-26-03-00-05") - *Stamp(u"2014-10-26-02-59-58"), 7);
    EXPECT_EQ(*Stamp(u"2014-10-26-02-00-05") - *Stamp(u"2014-10-26-01-59-58"), 7);
}

TEST_F(LoaderTest, FifoNamedLikeARecordingIsSkippedNotWaitedFor)
{
    const QString folder = tmp.Path(QStringLiteral("card"));
    Movie(QStringLiteral("card/2014-03-21-18-05-09event_F_01.mp4"));
    const QString fifo = folder + QStringLiteral("/2014-03-21-18-05-19event_F_01.mp4");
    // A FIFO named like a recording, placed beside a real one and also passed as an explicit file.
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0600), 0);
    // Opening a FIFO for reading waits for a writer: load where a hang can be seen.
    auto done = std::make_shared<std::promise<QStringList>>();
    // The promise is shared with the detached thread, so a hung load still lets the test fail
    // after ten seconds while the thread keeps a live promise to set.
    std::future<QStringList> names = done->get_future();
    std::thread([done, folder, fifo] {
        CFileLoader loader;
        done->set_value(FileNames(loader.LoadFiles({folder}, {fifo}).recordings));
    }).detach();
    ASSERT_EQ(names.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "the scan of a folder holding a FIFO did not return within 10 s";
    // Only the real movie is listed; the FIFO gives no row.
    EXPECT_EQ(names.get(), QStringList{QStringLiteral("2014-03-21-18-05-09event_F_01.mp4")});
}

TEST_F(LoaderTest, ScanPathsHaveOneSeparator)
{
    Movie(QStringLiteral("a/b/2014-03-21-18-05-09event_F_01.mp4"));
    // With no trailing slash, a double one and a single one, the path found must never hold a
    // doubled separator.
    for (const QString& given : {tmp.Path(QStringLiteral("a")), tmp.Path(QStringLiteral("a//")),
                                 tmp.Path(QStringLiteral("a/"))}) {
        const QStringList found = CFileLoader::ScanFolder(given);
        ASSERT_EQ(found.size(), 1) << given.toStdString();
        EXPECT_FALSE(found[0].contains(QStringLiteral("//"))) << found[0].toStdString();
    }
    // The root folder is "/" itself: its entries are "/name", never "//name".
    EXPECT_EQ(names::JoinPath("/", "x.mp4"), QByteArray("/x.mp4"));
    // JoinPath adds a separator only when the folder does not already end in one.
    EXPECT_EQ(names::JoinPath("/card", "x.mp4"), QByteArray("/card/x.mp4"));
    EXPECT_EQ(names::JoinPath("card/", "x.mp4"), QByteArray("card/x.mp4"));
}
