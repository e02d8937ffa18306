/*
 * Tests the logger against files in a temporary state folder: which calls it writes, how a record
 * is laid out and ended, where the file lives and what it is named, how a log folder that cannot
 * be made is reported, and what the startup lines list. The LogTest fixture points XDG_STATE_HOME
 * at the temporary folder before each test and restores it afterwards, so a Logger writes under
 * state/test_log/LOG. ReadLog and Lines read back whatever was written, joining every file in name
 * order and cutting records at their three-byte endings. The static formatting, tree-walking and
 * system-fact parsers are checked on fixed inputs without the disk, and ServeUntil drives the
 * event loop where reports arrive queued.
 */
#include "base/log.h"
#include "support/qt_printers.h"
#include "support/temp_card.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <functional>
#include <thread>
#include <vector>

using namespace velorina;
using namespace testing_support;

namespace {

// The application object the failure reports are queued to.
QCoreApplication& App()
{
    // argc and argv are static because QCoreApplication needs them valid for its whole life;
    // argv[0] gives the application name, which is why the folder and file names below read
    // test_log.
    static int argc = 1;
    static char name[] = "test_log";
    static char* argv[] = {name, nullptr};
    // A function-local static builds the application once, on first use, and every later test
    // shares it.
    static QCoreApplication app(argc, argv);
    return app;
}

// Runs the queued calls until done() holds; false after five seconds.
bool ServeUntil(const std::function<bool()>& done)
{
    // A done() that never becomes true ends in false after 5000 ms instead of hanging the run.
    QDeadlineTimer deadline(5000);
    while (!done()) {
        if (deadline.hasExpired()) {
            return false;
        }
        // Each round processes events for at most 50 ms, so the deadline is checked at least that
        // often.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

// Each test gets its own state folder ($XDG_STATE_HOME), which holds the log.
class LogTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Queued failure reports need the application object, and the expected paths under
        // state/test_log follow its name, so it must exist before anything is logged.
        App();
        // Kept so TearDown can restore it; an unset variable reads as empty here.
        previousState_ = qgetenv("XDG_STATE_HOME");
        qputenv("XDG_STATE_HOME", QFile::encodeName(tmp.Path(QStringLiteral("state"))));
        // With type 3 and level 3, a call of type 3 at level 3 or lower is written, as the first
        // test's cases show.
        logger.SetEnabled(true);
        logger.SetType(3);
        logger.SetLevel(3);
    }
    void TearDown() override { qputenv("XDG_STATE_HOME", previousState_); }

    QString StateFolder() const { return tmp.Path(QStringLiteral("state/test_log")); }
    QString LogFolder() const { return StateFolder() + QStringLiteral("/LOG"); }

    // Every log file's bytes, in name order (a test that crosses midnight writes two).
    QByteArray ReadLog() const
    {
        QByteArray all;
        const QDir dir(LogFolder());
        // A folder that does not exist lists no files, so a test that never logged reads an empty
        // array.
        for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
            QFile f(dir.filePath(name));
            EXPECT_TRUE(f.open(QIODevice::ReadOnly));
            all += f.readAll();
        }
        return all;
    }
    // The records of the log, split at their "\r\r\n" endings (a message with line feeds
    // of its own keeps them, as "\r\n").
    QList<QByteArray> Lines() const
    {
        const QByteArray all = ReadLog();
        // An unfinished last record fails here, since the loop below drops any bytes after the
        // final ending.
        EXPECT_TRUE(all.isEmpty() || all.endsWith("\r\r\n"));
        QList<QByteArray> lines;
        qsizetype from = 0;
        // Each search starts three bytes past the previous ending: "a\r\r\nb\r\r\n" yields "a" and
        // "b". A message's own "\r\n" never matches, because its line feed comes before any second
        // carriage return.
        for (qsizetype end; (end = all.indexOf("\r\r\n", from)) >= 0; from = end + 3) {
            lines << all.mid(from, end - from);
        }
        return lines;
    }
    bool LogFolderExists() const { return QFileInfo::exists(LogFolder()); }

    TempFolder tmp;
    Logger logger;

private:
    QByteArray previousState_;
};

} // namespace

TEST_F(LogTest, WritesOnlyWhenEnabledAndTypeAndLevelPass)
{
    struct Case
    {
        bool enabled;
        int loggerType;
        int loggerLevel;
        int callType;
        int callLevel;
        bool written;
    };
    // The cases run in order on one logger, so expectedLines is a running total; only the second,
    // third and fifth are written. The call's type must equal the logger's in either direction,
    // and a call's level passes when it is at most the logger's (1 and 3 pass at 3, 5 passes only
    // at 5).
    const Case cases[] = {
        {false, 3, 3, 3, 3, false}, // off by default
        {true, 3, 3, 3, 3, true},   {true, 3, 3, 3, 1, true},
        {true, 3, 3, 3, 5, false}, // frequent notifications stay out at level 3
        {true, 3, 5, 3, 5, true},   {true, 4, 3, 3, 3, false}, // every call site uses type 3
        {true, 3, 3, 4, 3, false},
    };
    int expectedLines = 0;
    for (const Case& c : cases) {
        logger.SetEnabled(c.enabled);
        logger.SetType(c.loggerType);
        logger.SetLevel(c.loggerLevel);
        EXPECT_EQ(logger.Accepts(c.callType, c.callLevel), c.written);
        logger.Log(QStringLiteral("m"), QStringLiteral("C"), QStringLiteral("F"), c.callType,
                   c.callLevel);
        expectedLines += c.written ? 1 : 0;
        // The first case is disabled and leaves no folder, so a missing folder counts as zero
        // records.
        EXPECT_EQ(LogFolderExists() ? Lines().size() : 0, expectedLines)
            << "enabled " << c.enabled << " type " << c.loggerType << "/" << c.callType << " level "
            << c.loggerLevel << "/" << c.callLevel;
    }
}

TEST_F(LogTest, DisabledLogCreatesNoFolder)
{
    // With logging off, neither an ordinary call nor the startup lines may create the LOG folder.
    logger.SetEnabled(false);
    logger.Log(QStringLiteral("Log Start!"), QStringLiteral("C"), QStringLiteral("F"), 3, 3);
    logger.LogStartupLines();
    EXPECT_FALSE(LogFolderExists());
}

TEST(LogFormat, LinePrefixDependsOnWhichNamesAreGiven)
{
    const QDateTime at(QDate(2014, 3, 21), QTime(18, 5, 9));
    struct Case
    {
        const char* className;
        const char* functionName;
        const char* line;
    };
    // A class name is bracketed only when a function name is given too; without a function name
    // the message follows the time directly, whatever the class.
    const Case cases[] = {
        {"CVideoPlayerPane", "update", "2014-03-21 18:05:09\t[CVideoPlayerPane]\t[update]\tmsg"},
        {"", "update", "2014-03-21 18:05:09\t[update]\tmsg"},
        {"CVideoPlayerPane", "", "2014-03-21 18:05:09\tmsg"},
        {"", "", "2014-03-21 18:05:09\tmsg"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Logger::FormatLine(at, QStringLiteral("msg"), QString::fromUtf8(c.className),
                                     QString::fromUtf8(c.functionName)),
                  QString::fromUtf8(c.line));
    }
}

TEST(LogFormat, LinesEndInTwoCarriageReturnsAndALineFeed)
{
    // A line feed inside a message becomes "\r\n", which is how Lines() tells record ends from
    // line breaks in a message.
    EXPECT_EQ(Logger::EncodeLine(QStringLiteral("a")), QByteArray("a\r\r\n"));
    // A message ending in a line feed leaves an empty line behind it.
    EXPECT_EQ(Logger::EncodeLine(QStringLiteral("Log End\n")), QByteArray("Log End\r\n\r\r\n"));
    // Text is written as UTF-8, so the Hangul message comes out as its UTF-8 bytes.
    EXPECT_EQ(Logger::EncodeLine(QStringLiteral("한글")), QStringLiteral("한글\r\r\n").toUtf8());
}

TEST_F(LogTest, FileIsNamedAfterTheProgramAndTheDay)
{
    // The date is taken on both sides of the call so a run that crosses midnight still matches one
    // of the two names.
    const QDate before = QDate::currentDate();
    logger.Log(QStringLiteral("x"), {}, {}, 3, 3);
    const QStringList files = QDir(LogFolder()).entryList(QDir::Files);
    ASSERT_EQ(files.size(), 1);
    const QDate after = QDate::currentDate();
    EXPECT_TRUE(
        files.first() ==
            QStringLiteral("test_log %1.log").arg(before.toString(QStringLiteral("yyyyMMdd"))) ||
        files.first() ==
            QStringLiteral("test_log %1.log").arg(after.toString(QStringLiteral("yyyyMMdd"))))
        << files.first().toStdString();
    // The name is the application name, a space, the date as yyyyMMdd, and .log.
    EXPECT_EQ(Logger::FileName(QDate(2014, 3, 21)), QStringLiteral("test_log 20140321.log"));
}

TEST_F(LogTest, TwoRunsAppendToTheSameFile)
{
    {
        // Each Logger lives in its own block, so the first is gone before the second opens the
        // file; with only SetEnabled, the default type and level still accept a type 3, level 3
        // call.
        Logger first;
        first.SetEnabled(true);
        first.Log(QStringLiteral("first run"), QStringLiteral("C"), QStringLiteral("F"), 3, 3);
    }
    {
        Logger second;
        second.SetEnabled(true);
        second.Log(QStringLiteral("second run"), QStringLiteral("C"), QStringLiteral("F"), 3, 3);
    }
    // Two records in one file show the second run appended rather than truncating the first.
    const QList<QByteArray> lines = Lines();
    ASSERT_EQ(lines.size(), 2);
    EXPECT_TRUE(lines[0].endsWith("\t[C]\t[F]\tfirst run"));
    EXPECT_TRUE(lines[1].endsWith("\t[C]\t[F]\tsecond run"));
}

TEST_F(LogTest, FolderThatCannotBeCreatedIsReportedEachTimeOutsideTheCall)
{
    // The state folder exists but a plain file named LOG sits where the log folder must go, so
    // creating that folder fails.
    ASSERT_TRUE(QDir().mkpath(StateFolder()));
    QFile blocker(LogFolder());
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly)); // a file named LOG takes the folder's place
    blocker.close();
    QStringList reported;
    bool insideLog = false;
    bool reportedInside = false;
    // The handler notes whether it ran while insideLog was true, that is, during a Log call.
    logger.SetOpenFailureHandler([&](const QString& text) {
        reported << text;
        reportedInside = reportedInside || insideLog;
    });

    // A caller holding a lock the handler's message box would wait for: the report must come
    // later, from the event loop, never from inside the call.
    insideLog = true;
    logger.Log(QStringLiteral("lost"), {}, {}, 3, 3);
    // A second failing call must give a second report: every failed open is reported, not just the
    // first.
    logger.Log(QStringLiteral("lost too"), {}, {}, 3, 3);
    insideLog = false;
    EXPECT_FALSE(reportedInside) << "the failure handler ran inside the logging call";
    // Reports arrive only as queued events are processed, so the loop serves them until both have
    // come or five seconds pass.
    ASSERT_TRUE(ServeUntil([&] { return reported.size() >= 2; }))
        << "waited for two queued failure reports, got " << reported.size();
    EXPECT_EQ(reported, QStringList({QStringLiteral("Cannot Open Log!!"),
                                     QStringLiteral("Cannot Open Log!!")}));

    // The next call tries again.
    ASSERT_TRUE(QFile::remove(LogFolder()));
    // With the blocking file removed, the same logger creates its folder on this call and writes
    // the record.
    logger.Log(QStringLiteral("kept"), {}, {}, 3, 3);
    // One round of events lets any wrongly queued third report arrive before the count is checked.
    QCoreApplication::processEvents();
    EXPECT_EQ(reported.size(), 2);
    const QList<QByteArray> lines = Lines();
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines[0].endsWith("\tkept"));
}

TEST_F(LogTest, LinesFromSeveralThreadsStayWhole)
{
    // Six threads each write 150 records of 200 copies of their own letter; a record mixed with
    // another thread's would show a wrong letter or a wrong field count.
    constexpr int kThreads = 6;
    constexpr int kLines = 150;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([this, t] {
            const QString text = QString(200, QChar(u'a' + t));
            for (int i = 0; i < kLines; ++i) {
                logger.Log(text, QStringLiteral("Thread"), QString::number(t), 3, 3);
            }
        });
    }
    for (std::thread& th : threads) {
        th.join();
    }
    const QList<QByteArray> lines = Lines();
    // 6 × 150 = 900 records: none lost and none merged into another.
    ASSERT_EQ(lines.size(), kThreads * kLines);
    for (const QByteArray& line : lines) {
        const QList<QByteArray> fields = line.split('\t');
        ASSERT_EQ(fields.size(), 4) << line.toStdString();
        // The third field is "[t]"; dropping its first and last character gives the thread number
        // that chose the letter.
        const int t = fields[2].mid(1, fields[2].size() - 2).toInt();
        EXPECT_EQ(fields[3], QByteArray(200, char('a' + t)));
    }
}

TEST_F(LogTest, StartUpLinesListTheStateFolderNeverTheStartFolder)
{
    // The program starts in a folder full of files (a desktop program starts in $HOME).
    QDir start(tmp.Path(QStringLiteral("home")));
    // These files' names must never appear in the log.
    ASSERT_TRUE(start.mkpath(QStringLiteral("Documents/Private")));
    for (const char* file : {"Documents/Private/diary.txt", "photo.jpg"}) {
        QFile f(start.filePath(QString::fromUtf8(file)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString previous = QDir::currentPath();
    // The working directory changes only around LogStartupLines and is restored right after, so
    // later tests run from the old folder.
    ASSERT_TRUE(QDir::setCurrent(start.path()));
    logger.LogStartupLines();
    QDir::setCurrent(previous);
    const QByteArray log = ReadLog();
    EXPECT_FALSE(log.contains("diary") || log.contains("photo.jpg") || log.contains("/home/"))
        << log.left(2000).toStdString();
    // The log goes only under the state folder, never the start folder, and the startup lines name
    // that LOG path instead.
    EXPECT_FALSE(QFileInfo::exists(start.filePath(QStringLiteral("LOG"))));
    EXPECT_TRUE(log.contains(QFile::encodeName(LogFolder())));
}

TEST_F(LogTest, StateFolderFollowsXdgWithTheHomeFallback)
{
    EXPECT_EQ(Logger::StateFolder(), StateFolder());
    // A relative value is ignored like an unset one; both fall back to ~/.local/state/test_log.
    qputenv("XDG_STATE_HOME", "relative/is/ignored");
    EXPECT_EQ(Logger::StateFolder(), QDir::homePath() + QStringLiteral("/.local/state/test_log"));
    qunsetenv("XDG_STATE_HOME");
    EXPECT_EQ(Logger::StateFolder(), QDir::homePath() + QStringLiteral("/.local/state/test_log"));
}

TEST_F(LogTest, StartUpLinesListTheStateTreeAndTheSystem)
{
    QDir root(StateFolder());
    ASSERT_TRUE(root.mkpath(QStringLiteral(".")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("cards/sub")));
    ASSERT_TRUE(root.mkpath(QStringLiteral("skip.d/inner")));
    for (const char* file : {"cards/front.mp4", "cards/sub/NOTES", "map.htm"}) {
        QFile f(root.filePath(QString::fromUtf8(file)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    const QString r = StateFolder();
    // Each folder entered lists "." and ".." first, then its entries in name order, entering
    // subfolders where they appear; a folder without a dot in its name shows up only through its
    // own "." and ".." lines.
    const QStringList expectedTree = {
        r + "/.",
        r + "/..",
        r + "/cards/.",
        r + "/cards/..",
        r + "/cards/front.mp4",
        r + "/cards/sub/.",
        r + "/cards/sub/..",
        r + "/cards/sub/NOTES",
        r + "/map.htm",
        r + "/skip.d", // a folder with a "." is listed, not entered
    };
    EXPECT_EQ(Logger::TreeEntries(r), expectedTree);

    logger.LogStartupLines();
    // Fields 1 and 2 are the bracketed class and function; everything after them is rejoined
    // because the memory report's padding holds tabs of its own.
    QStringList messages; // the text after the prefix of each line
    QStringList prefixes;
    for (const QByteArray& line : Lines()) {
        const QString text = QString::fromUtf8(line);
        const QStringList fields = text.split(u'\t');
        ASSERT_GE(fields.size(), 4) << line.toStdString();
        prefixes << fields[1] + fields[2];
        messages << fields.mid(3).join(u'\t');
    }
    // At least the two opening lines, the expected tree and four closing system lines.
    ASSERT_GE(messages.size(), 2 + expectedTree.size() + 4);
    EXPECT_EQ(messages[0], QStringLiteral("Log Start!"));
    EXPECT_EQ(prefixes[0], QStringLiteral("[CVedorEraRoruduNewDlg][OnInitDialog]"));
    EXPECT_EQ(messages[1], QStringLiteral("VedorEraRoruduDlg Init"));
    // The LOG folder exists by the time the tree is walked, so it is listed as well.
    const int tree = messages.size() - 2 - 4;
    for (int i = 2; i < 2 + tree; ++i) {
        EXPECT_EQ(prefixes[i], QStringLiteral("[Common][GetFileNames]"));
    }
    EXPECT_TRUE(messages.mid(2, tree).contains(r + "/cards/front.mp4"));
    EXPECT_TRUE(messages.mid(2, tree).contains(r + "/skip.d"));
    EXPECT_FALSE(messages.mid(2, tree).contains(r + "/skip.d/inner"));
    // The four closing lines start with the system name, then the memory report, whose own line
    // breaks were written as "\r\n".
    EXPECT_FALSE(messages[2 + tree].isEmpty()); // system name
    EXPECT_TRUE(messages[3 + tree].startsWith(
        QStringLiteral("The MEMORYSTATUS structure is 32 bytes long.\r\n")));
}

TEST(LogSystemFacts, LinuxSourcesGiveTheWindowsLineLayout)
{
    // Physical free is MemAvailable, not MemFree, so 16000000 - 4000000 in use gives 75 percent.
    // Swap is the paging file, and virtual memory is CommitLimit with 10000000 - 3000000 = 7000000
    // free.
    const QByteArray meminfo = "MemTotal:       16000000 kB\n"
                               "MemFree:         1000000 kB\n"
                               "MemAvailable:    4000000 kB\n"
                               "SwapTotal:       2000000 kB\n"
                               "SwapFree:        1500000 kB\n"
                               "CommitLimit:    10000000 kB\n"
                               "Committed_AS:    3000000 kB\n";
    // Every report line after the first is indented by this run of spaces and a tab.
    const QString pad = QStringLiteral("                   \t");
    EXPECT_EQ(Logger::MemoryReportFrom(meminfo),
              QStringLiteral("The MEMORYSTATUS structure is 32 bytes long.\n") + pad +
                  "It should be 32.\n" + pad + "There is 75 percent of memory in use.\n" + pad +
                  "There are 16000000 total Kbytes of physical memory.\n" + pad +
                  "There are 4000000 free Kbytes of physical memory.\n" + pad +
                  "There are 2000000 total Kbytes of paging file.\n" + pad +
                  "There are 1500000 free Kbytes of paging file.\n" + pad +
                  "There are 10000000 total Kbytes of virtual memory.\n" + pad +
                  "There are 7000000 free Kbytes of virtual memory.");
    // Nothing readable: zeros, never garbage.
    EXPECT_TRUE(Logger::MemoryReportFrom({}).contains(
        QStringLiteral("There are 0 total Kbytes of physical memory.")));

    const QByteArray cpuinfo = "processor\t: 0\nmodel name\t: Example CPU @ 2.90GHz\n"
                               "cpu MHz\t\t: 2894.562\nprocessor\t: 1\ncpu MHz\t\t: 800.000\n";
    // Only the first "cpu MHz" counts: 2894.562 MHz shows as 2.89 GHz, and processor 1's 800.000
    // is ignored. Without any MHz line the clock is empty.
    EXPECT_EQ(Logger::ProcessorClockFrom(cpuinfo), QStringLiteral("2.89 GHz"));
    EXPECT_EQ(Logger::ProcessorClockFrom("processor\t: 0\n"), QString());
    EXPECT_EQ(Logger::ProcessorTypeFrom(cpuinfo), QStringLiteral("Example CPU @ 2.90GHz"));

    // The system name is the PRETTY_NAME value without its quotes; with no such key it is empty.
    EXPECT_EQ(Logger::SystemNameFrom("NAME=\"Debian GNU/Linux\"\n"
                                     "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n"),
              QStringLiteral("Debian GNU/Linux 12 (bookworm)"));
    EXPECT_EQ(Logger::SystemNameFrom("ID=debian\n"), QString());
    // The live lookup on the test machine must produce some name.
    EXPECT_FALSE(Logger::SystemName().isEmpty());
}
