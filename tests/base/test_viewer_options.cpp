/*
 * Tests loading and saving the viewer's option.ini: the defaults for a missing file, the rule each
 * key's value must pass or else fall back on, and how a save rewrites an existing file. Load reads
 * only a bounded amount of a file, and Save keeps unknown lines and bytes, replaces known keys
 * where they stand, appends missing ones, and refuses rather than cut or half-write a file. The
 * OptionsTest fixture gives each test its own path and handles raw bytes, so malformed, binary,
 * oversized and non-UTF-8 content can be planted and compared. IniDocument's lookup rules and the
 * default path under XDG_CONFIG_HOME are checked at the end.
 */
#include "base/ini_document.h"
#include "base/viewer_options.h"
#include "support/qt_printers.h"
#include "support/temp_card.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <sys/resource.h>
#include <sys/stat.h>
#include <thread>

using namespace velorina;
using namespace testing_support;

namespace {

class OptionsTest : public ::testing::Test
{
protected:
    void Write(const QByteArray& bytes)
    {
        // Creates the config folder first, since each test starts from an empty temporary folder.
        QDir().mkpath(QFileInfo(path).absolutePath());
        QFile f(path);
        // Truncate lets each looped case replace the previous case's bytes entirely.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
    }
    QByteArray Read() const
    {
        QFile f(path);
        // A file that cannot be opened reads as empty, so a missing file and an empty one compare
        // alike.
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    TempFolder tmp;
    // Declared after tmp so the folder exists when this path is built; members initialise in
    // declaration order.
    QString path = tmp.Path(QStringLiteral("config/option.ini"));
};

} // namespace

TEST_F(OptionsTest, MissingFileGivesTheDefaultsAndIsCreatedWithThem)
{
    // Loading with no file returns the defaults and writes them out, as the byte comparison below
    // checks.
    const ViewerOptions options = ViewerOptions::Load(path);
    EXPECT_EQ(options, ViewerOptions());
    EXPECT_EQ(options.rootDirectory, QStringLiteral("CL_BLACKBOX"));
    EXPECT_EQ(options.eventDirectory, QStringLiteral("MP4_EVENT"));
    EXPECT_EQ(options.continuousDirectory, QStringLiteral("MP4_INFINITE"));
    EXPECT_EQ(options.captureDirectory, QStringLiteral("CAM_CAPTURE"));
    EXPECT_EQ(options.saveDirectory, ViewerOptions::DocumentsFolder());
    EXPECT_EQ(options.ch2Flip, 5);
    EXPECT_EQ(options.playValue, 5);
    EXPECT_FALSE(options.useLog);

    // Three sections with "\r\n" endings; captureDirectory has no key and is not written.
    // CH2_FLIP=5 here, although a file that lacks the key reads it as 0.
    const QByteArray expected = "[DIRECTORY]\r\n"
                                "ROOT_DIRECTORY=CL_BLACKBOX\r\n"
                                "EVENT_DIRECTORY=MP4_EVENT\r\n"
                                "CONTINUOS_DIRECTORY=MP4_INFINITE\r\n"
                                "[OPTION]\r\n"
                                "SAVE_DIRECTORY=" +
                                ViewerOptions::DocumentsFolder().toUtf8() +
                                "\r\n"
                                "DRIVE_PATH=\r\n"
                                "PLAY_VALUE=5\r\n"
                                "USE_LOG=FALSE\r\n"
                                "LOG_LEVEL=3\r\n"
                                "LOG_TYPE=3\r\n"
                                "CH1_FLIP=0\r\n"
                                "CH2_FLIP=5\r\n"
                                "[VIEWER]\r\n"
                                "EVENT_THRESHOLD_G=0.45\r\n"
                                "GROUP_BY_TRIP=FALSE\r\n"
                                "SPEED_CURVE=FALSE\r\n";
    EXPECT_EQ(Read(), expected);
}

TEST_F(OptionsTest, SavedOptionsLoadBackExceptTheDrivePath)
{
    ViewerOptions options;
    options.rootDirectory = QStringLiteral("블랙박스 root");
    options.eventDirectory = QStringLiteral("EV");
    options.continuousDirectory = QString();
    options.saveDirectory = tmp.Path(); // an existing folder
    options.drivePath = QStringLiteral("D:\\");
    options.ch1Flip = 3;
    options.ch2Flip = 0;
    options.useLog = true;
    options.playValue = 10;
    options.logLevel = 5;
    options.logType = 4;
    options.eventThresholdG = 0.8;
    options.groupByTrip = true;
    options.showSpeedCurve = true;
    ASSERT_TRUE(ViewerOptions::Save(options, path));
    // The drive path is written as given, backslash and all, but Load never reads it, so the
    // expected copy clears it.
    EXPECT_TRUE(Read().contains("DRIVE_PATH=D:\\\r\n")); // values are written as they stand

    ViewerOptions expected = options.Copy();
    expected.drivePath.clear(); // never read
    EXPECT_EQ(ViewerOptions::Load(path), expected);
}

TEST_F(OptionsTest, UnreadableValuesFallBack)
{
    struct IntCase
    {
        const char* line;
        int ViewerOptions::*field;
        int expected;
    };
    // PLAY_VALUE must be a whole number from 1 to 10 with no trailing text and no overflow, or it
    // becomes 5. The flips instead take leading digits ("3abc" gives 3), keep negatives, and read
    // 0 when unreadable or absent.
    const IntCase intCases[] = {
        {"PLAY_VALUE=0", &ViewerOptions::playValue, 5},
        {"PLAY_VALUE=11", &ViewerOptions::playValue, 5},
        {"PLAY_VALUE=-3", &ViewerOptions::playValue, 5},
        {"PLAY_VALUE=10", &ViewerOptions::playValue, 10},
        {"PLAY_VALUE=1", &ViewerOptions::playValue, 1},
        {"PLAY_VALUE=", &ViewerOptions::playValue, 5},
        {"PLAY_VALUE=7x", &ViewerOptions::playValue, 5},
        {"PLAY_VALUE=99999999999999999999", &ViewerOptions::playValue, 5},
        {"LOG_LEVEL=5", &ViewerOptions::logLevel, 5},
        {"LOG_LEVEL=", &ViewerOptions::logLevel, 3},
        {"LOG_LEVEL=-1", &ViewerOptions::logLevel, 3},
        {"log_level = 4 ", &ViewerOptions::logLevel, 4}, // names ignore case, spaces trimmed
        {"LOG_TYPE=3a", &ViewerOptions::logType, 3},
        {"LOG_TYPE=0", &ViewerOptions::logType, 0},
        {"CH1_FLIP=3abc", &ViewerOptions::ch1Flip, 3},
        {"CH1_FLIP=x", &ViewerOptions::ch1Flip, 0},
        {"CH1_FLIP=-2", &ViewerOptions::ch1Flip, -2},
        {"CH2_FLIP=", &ViewerOptions::ch2Flip, 0},
        {"OTHER=1", &ViewerOptions::ch2Flip, 0}, // a missing flip reads as 0
    };
    for (const IntCase& c : intCases) {
        // Each case writes a fresh file holding only its own line, so no earlier value carries
        // over.
        Write(QByteArray("[OPTION]\r\n") + c.line + "\r\n");
        EXPECT_EQ(ViewerOptions::Load(path).*c.field, c.expected) << c.line;
    }

    struct BoolCase
    {
        const char* line;
        bool useLog;
    };
    // Only the word true, in any case, turns logging on; 1 and yes do not.
    for (const BoolCase& c : {BoolCase{"USE_LOG=true", true}, BoolCase{"USE_LOG=TrUe", true},
                              BoolCase{"USE_LOG=1", false}, BoolCase{"USE_LOG=", false},
                              BoolCase{"USE_LOG=yes", false}}) {
        Write(QByteArray("[OPTION]\r\n") + c.line + "\r\n");
        EXPECT_EQ(ViewerOptions::Load(path).useLog, c.useLog) << c.line;
    }

    // The event threshold: a decimal number of g within 0.05..8, else the default.
    for (const auto& [line, expected] :
         {std::pair{"EVENT_THRESHOLD_G=0.3", 0.3}, std::pair{"EVENT_THRESHOLD_G=8", 8.0},
          std::pair{"EVENT_THRESHOLD_G=0", 0.45}, std::pair{"EVENT_THRESHOLD_G=-1", 0.45},
          std::pair{"EVENT_THRESHOLD_G=0,3", 0.45}, std::pair{"EVENT_THRESHOLD_G=nan", 0.45},
          std::pair{"EVENT_THRESHOLD_G=9", 0.45}, std::pair{"EVENT_THRESHOLD_G=", 0.45}}) {
        // The upper bound 8 is inclusive, and "0,3" is rejected rather than read as 0 or 0.3.
        Write(QByteArray("[VIEWER]\r\n") + line + "\r\n");
        EXPECT_EQ(ViewerOptions::Load(path).eventThresholdG, expected) << line;
    }

    // Folder names: as read, a missing key giving an empty name.
    Write("[DIRECTORY]\r\nEVENT_DIRECTORY=  \"MY EVENTS\" \r\nCONTINUOS_DIRECTORY=C\r\n");
    ViewerOptions read = ViewerOptions::Load(path);
    EXPECT_EQ(read.rootDirectory, QString());
    EXPECT_EQ(read.eventDirectory, QStringLiteral("MY EVENTS"));
    EXPECT_EQ(read.continuousDirectory, QStringLiteral("C"));

    // The capture folder must exist; otherwise the working directory is taken.
    const QString file = tmp.Path(QStringLiteral("config/option.ini"));
    // A folder that is gone, a path naming a file and an empty value all fall back to the working
    // directory.
    for (const QString& save : {tmp.Path(QStringLiteral("gone")), file, QString()}) {
        Write("[OPTION]\r\nSAVE_DIRECTORY=" + save.toUtf8() + "\r\n");
        EXPECT_EQ(ViewerOptions::Load(path).saveDirectory, QDir::currentPath())
            << save.toStdString();
    }
    Write("[OPTION]\r\nSAVE_DIRECTORY=" + tmp.Path().toUtf8() + "\r\n");
    EXPECT_EQ(ViewerOptions::Load(path).saveDirectory, tmp.Path());
}

TEST_F(OptionsTest, ADrivePathAndAMissingRootAreWrittenBackEmpty)
{
    // The read drive path is dropped and an empty DRIVE_PATH is written in its place; the missing
    // DIRECTORY section is appended after OPTION, so the file still starts with it.
    Write("[OPTION]\r\nDRIVE_PATH=E:\\\r\n");
    const ViewerOptions read = ViewerOptions::Load(path);
    EXPECT_EQ(read.drivePath, QString());
    ASSERT_TRUE(ViewerOptions::Save(read, path));
    const QByteArray written = Read();
    EXPECT_TRUE(written.contains("\r\nDRIVE_PATH=\r\n"));
    EXPECT_TRUE(written.startsWith("[OPTION]\r\n"));
    EXPECT_TRUE(written.contains("[DIRECTORY]\r\nROOT_DIRECTORY=\r\n"));
}

TEST_F(OptionsTest, RewritingKeepsUnknownLinesAndReplacesKeysInPlace)
{
    // LF endings, a comment and an unknown section: the save keeps them, matches [option] and
    // play_value ignoring case, rewrites that key's name in upper case on its own line, and adds
    // the missing OPTION keys after the section's last key, before its blank line.
    Write("; written by hand\n"
          "[USER]\n"
          "COLOR=red\n"
          "[option]\n"
          "extra = 1\n"
          "play_value=7\n"
          "\n"
          "[DIRECTORY]\n"
          "ROOT_DIRECTORY=X\n");
    const ViewerOptions read = ViewerOptions::Load(path);
    EXPECT_EQ(read.playValue, 7);
    ASSERT_TRUE(ViewerOptions::Save(read, path));
    // EVENT_DIRECTORY and CONTINUOS_DIRECTORY come back empty because their keys were missing, and
    // SAVE_DIRECTORY is the working directory it fell back to; the missing VIEWER section goes at
    // the end.
    const QByteArray expected = "; written by hand\n"
                                "[USER]\n"
                                "COLOR=red\n"
                                "[option]\n"
                                "extra = 1\n"
                                "PLAY_VALUE=7\n"
                                "SAVE_DIRECTORY=" +
                                QDir::currentPath().toUtf8() +
                                "\n"
                                "DRIVE_PATH=\n"
                                "USE_LOG=FALSE\n"
                                "LOG_LEVEL=3\n"
                                "LOG_TYPE=3\n"
                                "CH1_FLIP=0\n"
                                "CH2_FLIP=0\n"
                                "\n"
                                "[DIRECTORY]\n"
                                "ROOT_DIRECTORY=X\n"
                                "EVENT_DIRECTORY=\n"
                                "CONTINUOS_DIRECTORY=\n"
                                "[VIEWER]\n"
                                "EVENT_THRESHOLD_G=0.45\n"
                                "GROUP_BY_TRIP=FALSE\n"
                                "SPEED_CURVE=FALSE\n";
    EXPECT_EQ(Read(), expected);
}

TEST_F(OptionsTest, AFailedWriteLeavesTheOldFile)
{
    ViewerOptions first;
    first.playValue = 2;
    ASSERT_TRUE(ViewerOptions::Save(first, path));
    const QByteArray old = Read();

    // The write breaks off part way (the file size limit stands for a full disk or a crash).
    ViewerOptions second;
    second.playValue = 9;
    // SIGXFSZ is ignored so that passing the size limit makes the write fail with an error instead
    // of ending the process; handler and limit are restored right after the save.
    const auto previousHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit previousLimit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &previousLimit), 0);
    rlimit small = previousLimit;
    // 40 bytes is far less than the options file, so the save breaks off part way.
    small.rlim_cur = 40;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);
    // .ok is the success flag of the save's result; elsewhere the result is tested as a bool.
    const bool saved = ViewerOptions::Save(second, path).ok;
    setrlimit(RLIMIT_FSIZE, &previousLimit);
    std::signal(SIGXFSZ, previousHandler);

    EXPECT_FALSE(saved);
    EXPECT_EQ(Read(), old);
    EXPECT_EQ(QDir(QFileInfo(path).absolutePath()).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("option.ini")}); // no temporary file left behind

    // A config folder that cannot be made.
    Write("");
    const QString blocked = path + QStringLiteral("/sub/option.ini");
    EXPECT_FALSE(ViewerOptions::Save(first, blocked));
    // Unlike a missing file in a folder that exists, this load creates nothing.
    EXPECT_EQ(ViewerOptions::Load(blocked), ViewerOptions()); // defaults, nothing written
}

TEST_F(OptionsTest, HugeOrBinaryFilesGiveDefaultsOrFewerValues)
{
    // Binary noise around a readable section.
    QByteArray noise(200 * 1024, '\0');
    // A fixed seed makes the noise the same on every run.
    QRandomGenerator random(42);
    for (char& byte : noise) {
        byte = static_cast<char>(random.bounded(256));
    }
    // The readable section sits between 200 KiB blocks of noise; LOG_LEVEL's 3000 sevens are cut
    // to 511 characters and saturate at INT_MAX rather than wrapping or falling back.
    Write(noise + "\n[OPTION]\nPLAY_VALUE=9\nLOG_LEVEL=" + QByteArray(3000, '7') + "\n" + noise);
    ViewerOptions read = ViewerOptions::Load(path);
    EXPECT_EQ(read.playValue, 9);
    EXPECT_EQ(read.logLevel, INT_MAX); // 511 digits read, saturated

    // One line of several megabytes: nothing is read.
    Write(QByteArray(3 * 1024 * 1024, 'A'));
    read = ViewerOptions::Load(path);
    EXPECT_EQ(read.rootDirectory, QString());
    EXPECT_EQ(read.playValue, 5);

    // Keys beyond the first megabyte are not read.
    QByteArray padding;
    // The padding grows until it passes IniDocument::kMaxBytes, so the OPTION section starts
    // beyond what is read and PLAY_VALUE stays 5.
    while (padding.size() <= IniDocument::kMaxBytes) {
        padding += "; padding padding padding padding padding padding padding padding\n";
    }
    Write(padding + "[OPTION]\nPLAY_VALUE=9\n");
    EXPECT_EQ(ViewerOptions::Load(path).playValue, 5);

    // Long values are cut to the buffer of the profile calls.
    const QString longName(2000, u'n');
    Write("[DIRECTORY]\nROOT_DIRECTORY=" + longName.toUtf8() + "\n");
    // 2000 characters come back as the first 511.
    EXPECT_EQ(ViewerOptions::Load(path).rootDirectory, longName.left(511));
}

TEST_F(OptionsTest, SavingKeepsBytesItDoesNotUnderstandAndNeverCutsAFile)
{
    // A comment and a value in another encoding (EUC-KR) keep their bytes.
    const QByteArray foreign = "; \xc7\xd1\xb1\xdb \xbc\xb3\xc1\xa4\r\n"
                               "[USER]\r\nNAME=\xb1\xe8\xc3\xb6\xbc\xf6\r\n";
    Write(foreign);
    ViewerOptions options;
    options.playValue = 8;
    ASSERT_TRUE(ViewerOptions::Save(options, path));
    // The save adds its sections after the foreign lines without re-encoding them, so the file
    // still begins with the original bytes.
    EXPECT_TRUE(Read().startsWith(foreign)) << Read().left(80).toHex().toStdString();
    EXPECT_EQ(ViewerOptions::Load(path).playValue, 8);

    // A file longer than what is read is not rewritten: its tail would be lost.
    QByteArray padding;
    while (padding.size() <= IniDocument::kMaxBytes) {
        padding += "; padding padding padding padding padding padding padding padding\n";
    }
    const QByteArray huge = padding + "[USER]\nTAIL=kept\n";
    Write(huge);
    // The read stopped before the end, so the save refuses and the file keeps every byte,
    // TAIL=kept included.
    EXPECT_FALSE(ViewerOptions::Save(options, path));
    EXPECT_EQ(Read(), huge);
}

TEST_F(OptionsTest, AFifoInTheFilesPlaceIsNeitherWaitedForNorWritten)
{
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0);
    // Opening a FIFO for reading waits for a writer: run the load where a hang is seen.
    auto done = std::make_shared<std::promise<ViewerOptions>>();
    std::future<ViewerOptions> loaded = done->get_future();
    std::thread([done, p = path] { done->set_value(ViewerOptions::Load(p)); }).detach();
    ASSERT_EQ(loaded.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "loading an option.ini that is a FIFO did not return within 10 s";
    // A FIFO gives the defaults, and Save refuses to put a regular file in its place.
    EXPECT_EQ(loaded.get(), ViewerOptions());
    EXPECT_FALSE(ViewerOptions::Save(ViewerOptions(), path));
    EXPECT_TRUE(QFileInfo(path).isFile() == false); // still the FIFO
}

TEST_F(OptionsTest, NulCharactersAreDroppedFromValues)
{
    // The length is given because the literal holds NULs: 12 + 15 + 3 + 1 + 5 + 1 + 3 + 1 = 41
    // bytes.
    Write(QByteArray("[DIRECTORY]\nROOT_DIRECTORY=CL_\0BLACK\0BOX\n", 41));
    EXPECT_EQ(ViewerOptions::Load(path).rootDirectory, QStringLiteral("CL_BLACKBOX"));
    ViewerOptions options;
    // A NUL in a value being saved is dropped as well, so the file has none and reads back as AB.
    options.rootDirectory = QStringLiteral("A") + QChar(u'\0') + QStringLiteral("B");
    ASSERT_TRUE(ViewerOptions::Save(options, path));
    EXPECT_FALSE(Read().contains('\0'));
    EXPECT_EQ(ViewerOptions::Load(path).rootDirectory, QStringLiteral("AB"));
}

// Values the options cannot hold (a NUL, more than 511 characters, bytes that are not UTF-8)
// were read as something else: saving the options as read keeps those lines byte for byte,
// and writes the value of an option the user changed.
TEST_F(OptionsTest, ValuesTheOptionsCannotHoldSurviveASave)
{
    // A real folder whose path is longer than a value is read.
    QString deep = tmp.Path();
    // The path grows until it exceeds IniDocument::kMaxValueLength, giving a real folder whose
    // full name a value cannot hold.
    while (deep.size() <= IniDocument::kMaxValueLength) {
        deep += QStringLiteral("/folder-of-the-captures");
    }
    ASSERT_TRUE(QDir().mkpath(deep));
    struct Case
    {
        const char* name;
        QByteArray line;
    };
    const Case cases[] = {
        {"a NUL in a number", QByteArray("PLAY_VALUE=7\0 seconds", 21)},
        {"a NUL in a folder name",
         QByteArray("SAVE_DIRECTORY=", 15) + tmp.Path().toUtf8() + QByteArray("\0old", 4)},
        {"a folder longer than a value", "SAVE_DIRECTORY=" + deep.toUtf8()},
        {"a folder named in Latin-1", "SAVE_DIRECTORY=" + tmp.Path().toUtf8() + "/caf\xe9"},
        {"a long root folder name", "ROOT_DIRECTORY=" + QByteArray(600, 'r')},
        {"a NUL in a flag", QByteArray("USE_LOG=TRUE\0", 13)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QByteArray section = c.line.startsWith("ROOT") ? "[DIRECTORY]\r\n" : "[OPTION]\r\n";
        Write(section + c.line + "\r\n");
        // The loaded value differs from the bytes on disk, yet saving exactly what was loaded must
        // write each line back unchanged.
        ASSERT_TRUE(ViewerOptions::Save(ViewerOptions::Load(path), path));
        const QByteArray written = Read();
        EXPECT_TRUE(written.contains("\r\n" + c.line + "\r\n"))
            << written.left(700).toHex(' ').toStdString();
    }

    // What the user changes is written.
    Write(QByteArray("[OPTION]\r\nPLAY_VALUE=7\0 seconds\r\n", 33));
    ViewerOptions changed = ViewerOptions::Load(path);
    changed.playValue = 3;
    ASSERT_TRUE(ViewerOptions::Save(changed, path));
    EXPECT_TRUE(Read().contains("\r\nPLAY_VALUE=3\r\n"));
}

TEST(IniDocumentTest, FirstSectionAndKeyWinAndValuesStayOnOneLine)
{
    // Section and key lookups ignore case and the first match wins: [A] K=1 beats k=2 and the
    // later [a] K=3; single quotes around a value are removed.
    IniDocument ini = IniDocument::Parse("[A]\nK=1\nk=2\n[a]\nK=3\n[B]\nK='q'\n");
    EXPECT_EQ(ini.Value(u"a", u"k"), QStringLiteral("1"));
    EXPECT_EQ(ini.Value(u"B", u"K"), QStringLiteral("q"));
    EXPECT_FALSE(ini.HasValue(u"C", u"K"));
    // SetValue drops the CR and LF, so the value stays on one line and no K= line is added; the
    // document keeps its seven lines, with K=1 replaced in place.
    ini.SetValue(QStringLiteral("A"), QStringLiteral("K"), QStringLiteral("x\r\nK=injected"));
    EXPECT_EQ(ini.Value(u"A", u"K"), QStringLiteral("xK=injected"));
    EXPECT_EQ(ini.Lines().size(), 7);
}

TEST(ViewerOptionsPath, LivesInTheUsersConfigFolder)
{
    TempFolder tmp;
    const QByteArray previous = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", tmp.Path().toUtf8());
    // The option file lives at $XDG_CONFIG_HOME/<application name>/option.ini; the application
    // name is set for the whole process here.
    QCoreApplication::setApplicationName(QStringLiteral("velorina-test"));
    const QString expected = tmp.Path(QStringLiteral("velorina-test/option.ini"));
    EXPECT_EQ(ViewerOptions::DefaultPath(), expected);
    // The argument-less Load uses DefaultPath and, finding no file, creates it with the defaults.
    EXPECT_EQ(ViewerOptions::Load(), ViewerOptions());
    EXPECT_TRUE(QFileInfo::exists(expected));
    ViewerOptions changed;
    changed.ch1Flip = 4;
    EXPECT_TRUE(ViewerOptions::Save(changed));
    EXPECT_EQ(ViewerOptions::Load().ch1Flip, 4);
    qputenv("XDG_CONFIG_HOME", previous);
}
