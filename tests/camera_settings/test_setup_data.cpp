/*
 * Exercises the reading and writing of a camera card's setting/setup.cfg and time.cfg through
 * CKelSetupData and the ReadCardFile and WriteCardFile helpers, against temporary folders that
 * stand for a card. CardTest gives each test a fresh TempFolder, and OnCard makes records that
 * point at it. The tests cover: a round trip of every field; the rules that decide which lines a
 * read takes; the exact bytes of a written file; writes that fail part way, on read-only files or
 * on missing folders; records with no folder; and links planted on the card.
 */
#include "camera_settings/setup_data.h"
#include "camera_settings/working_folder.h"
#include "support/file_size_limit.h"
#include "support/qt_printers.h"
#include "support/temp_card.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringEncoder>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velorina;
using namespace settings_test;
using namespace testing_support;

namespace {

// Returns an empty array when the file cannot be opened, so a missing file compares equal to empty
// contents.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    // Makes the parent folders first, so tests can write setting/setup.cfg on a bare card.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    // A failing ASSERT only returns from this helper; the calling test carries on and then fails
    // on its own checks.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    f.write(bytes);
}

// Every field a card carries, for comparing records.
QStringList Fields(const CKelSetupData& r)
{
    // Lists every field as text, so one EXPECT_EQ compares whole records and a mismatch shows
    // every value. The folder and clock fields are not included.
    return {r.productName,
            r.hwVersion,
            r.swVersion,
            QString::number(r.shockLevel),
            QString::number(r.voiceRecord),
            QString::number(r.speakerVolume),
            QString::number(r.truckBattery),
            QString::number(r.cutOffVoltage),
            QString::number(r.powerOffTimer),
            QString::number(r.sdAllocation),
            QString::number(r.highTempCutOff),
            QString::number(r.securityLed)};
}

class CardTest : public ::testing::Test
{
protected:
    // A default record aimed at this test's card folder.
    CKelSetupData OnCard() const
    {
        CKelSetupData r;
        r.folder = card.Path();
        return r;
    }
    QString SetupPath() const { return card.Path(QStringLiteral("setting/setup.cfg")); }

    TempFolder card;
};

TEST_F(CardTest, ANewRecordWrittenAndReadBackGivesTheSameValues)
{
    CKelSetupData written = OnCard();
    ASSERT_TRUE(written.WriteSetup()) << qPrintable(written.LastFailure().reason);
    CKelSetupData read = OnCard();
    // Set away from the written values, so that passing shows the read really overwrote them.
    read.shockLevel = 1; // values a read must overwrite
    read.productName.clear();
    EXPECT_TRUE(read.ReadSetup());
    // The first write used a default record, so the read must give a default record back.
    EXPECT_EQ(Fields(read), Fields(CKelSetupData()));

    // Every value changed, through the same round trip.
    written.productName = QStringLiteral("블랙박스 V2");
    written.swVersion = QStringLiteral("1.2.3");
    written.shockLevel = 2;
    written.voiceRecord = 0;
    written.speakerVolume = 0;
    written.truckBattery = 1;
    written.cutOffVoltage = 4;
    written.powerOffTimer = 5;
    written.sdAllocation = 3;
    written.highTempCutOff = 1;
    written.securityLed = 0;
    ASSERT_TRUE(written.WriteSetup());
    CKelSetupData again = OnCard();
    again.ReadSetup();
    // Fields(written) also holds the default hardware version, so that field has to survive the
    // round trip unchanged.
    EXPECT_EQ(Fields(again), Fields(written));
}

TEST_F(CardTest, ReadRules)
{
    // One line of setup.cfg, the record field it sets, and the value expected after reading it
    // into a fresh record.
    struct Case
    {
        const char16_t* line;
        int CKelSetupData::*field;
        int expected;
    };
    // A fresh record starts with the defaults written in FilesOnDiskAreTheCamerasBytes (for
    // example Acc Trigger Level 4, SPK Vol 3), so an expected value equal to that default means
    // the line was not taken.
    const Case cases[] = {
        {u"Acc Trigger Level       : 0", &CKelSetupData::shockLevel, 4},
        {u"Acc Trigger Level       : 5", &CKelSetupData::shockLevel, 5},
        {u"Acc Trigger Level       : 2", &CKelSetupData::shockLevel, 2},
        {u"Acc Trigger Level: 2", &CKelSetupData::shockLevel, 4},         // key without its padding
        {u"Acc Trigger Level       : 2 ", &CKelSetupData::shockLevel, 4}, // not all digits
        {u"REC Audio Enable        : 3", &CKelSetupData::voiceRecord, 1},
        {u"SPK Vol                 : 7", &CKelSetupData::speakerVolume, 3},
        {u"Car Battery Volt        : 2", &CKelSetupData::truckBattery, 0},
        {u"Car Battery Volt        : 1", &CKelSetupData::truckBattery, 1},
        {u"Battery CutOff Volt     : 5", &CKelSetupData::cutOffVoltage, 2},
        {u"Power Off Timer         : -1", &CKelSetupData::powerOffTimer, 2}, // ignored
        {u"Power Off Timer         : 9", &CKelSetupData::powerOffTimer, 1},
        {u"SD Allocation           : 2", &CKelSetupData::sdAllocation, 2},
        {u"SD Allocation           : 9", &CKelSetupData::sdAllocation, 0},
        {u"High TEMP cut off       : 1", &CKelSetupData::highTempCutOff, 1},
        {u"High TEMP cut off       : 7", &CKelSetupData::highTempCutOff, 0},
        {u"Security LED            : 0", &CKelSetupData::securityLed, 0},
        {u"Security LED            : 99999999999", &CKelSetupData::securityLed, 1},
    };
    QStringEncoder encode("CP949");
    for (const Case& c : cases) {
        const QString line = QString::fromUtf16(c.line);
        SCOPED_TRACE(qPrintable(line));
        // Truncates and rewrites the file for each case, with CRLF on both sides, so the key line
        // is neither the first nor the last line of the file.
        WriteFile(SetupPath(), encode(QStringLiteral("\r\n") + line + QStringLiteral("\r\n")));
        CKelSetupData r = OnCard();
        EXPECT_TRUE(r.ReadSetup());
        // Reads the case's field through its member pointer, for example
        // r.*&CKelSetupData::shockLevel.
        EXPECT_EQ(r.*c.field, c.expected);
    }

    // "^" joins the lines while reading, so it cuts a value; a text value is taken as it is.
    WriteFile(SetupPath(), encode(QStringLiteral("Product Name            : 카메라^X\r\n"
                                                 "H/W Version             :  V2 \r\n"
                                                 "S/W Version             : ")));
    // After the key and ": ", a text value keeps its other spaces: ":  V2 " gives " V2 ".
    CKelSetupData r = OnCard();
    // Preset so that passing shows an empty value replaces what the record held, rather than
    // leaving it.
    r.swVersion = QStringLiteral("kept?");
    r.ReadSetup();
    EXPECT_EQ(r.productName, QStringLiteral("카메라"));
    EXPECT_EQ(r.hwVersion, QStringLiteral(" V2 "));
    EXPECT_EQ(r.swVersion, QString()); // the line ends after ": "

    // No file: nothing read, no failure.
    QFile::remove(SetupPath());
    CKelSetupData none = OnCard();
    none.shockLevel = 1;
    EXPECT_TRUE(none.ReadSetup());
    // A missing file leaves the record as it was (1 here), instead of resetting it to the default
    // 4.
    EXPECT_EQ(none.shockLevel, 1);
}

TEST_F(CardTest, FilesOnDiskAreTheCamerasBytes)
{
    CKelSetupData r = OnCard();
    r.productName = QStringLiteral("벨로리나");
    ASSERT_TRUE(r.WriteSetup());
    // Keys are padded to one column, each of the three text fields is followed by a blank line,
    // lines end in CRLF, and the last line has no line end.
    EXPECT_EQ(ReadAll(SetupPath()),
              QByteArray("Product Name            : \xba\xa7\xb7\xce\xb8\xae\xb3\xaa\r\n"
                         "\r\n"
                         "H/W Version             : V1.0.0\r\n"
                         "\r\n"
                         "S/W Version             : \r\n"
                         "\r\n"
                         "Acc Trigger Level       : 4\r\n"
                         "REC Audio Enable        : 1\r\n"
                         "SPK Vol                 : 3\r\n"
                         "Car Battery Volt        : 0\r\n"
                         "Battery CutOff Volt     : 3\r\n"
                         "Power Off Timer         : 2\r\n"
                         "SD Allocation           : 0\r\n"
                         "High TEMP cut off       : 0\r\n"
                         "Security LED            : 1"));

    r.clockDate = QStringLiteral("26/12/13");
    r.clockTime = QStringLiteral("21:05:09");
    // The clock fields are written exactly as given, one per line, each ending in CRLF.
    ASSERT_TRUE(WriteCardFile(r.folder, r.timeFileName, r.MakeTimeText()).ok);
    EXPECT_EQ(ReadAll(card.Path(QStringLiteral("time.cfg"))),
              QByteArray("26/12/13\r\n21:05:09\r\n"));

    // Empty clock fields take the local date and time of now.
    CKelSetupData now;
    // Only the shape is checked, since the value comes from the current clock: a two-digit date
    // line, then a two-digit time line.
    EXPECT_TRUE(QRegularExpression(QStringLiteral(R"(^\d\d/\d\d/\d\d\n\d\d:\d\d:\d\d\n$)"))
                    .match(now.MakeTimeText())
                    .hasMatch());

    // One separator between folder and name.
    r.folder = card.Path() + QStringLiteral("//");
    // Even with a trailing "//" on the folder, both file paths come out with exactly one
    // separator.
    EXPECT_EQ(r.SetupFilePath(), card.Path(QStringLiteral("setting/setup.cfg")));
    EXPECT_EQ(r.TimeFilePath(), card.Path(QStringLiteral("time.cfg")));
}

TEST_F(CardTest, AFailedWriteIsReportedAndLeavesTheOldFile)
{
    WriteFile(SetupPath(), "old settings");
    CKelSetupData r = OnCard();
    bool written = true;
    {
        // The limit only lasts for this scope, so the later writes and the reads are not limited.
        FileSizeLimit full(100); // the card fills up part way
        ASSERT_TRUE(full.IsSet());
        written = r.WriteSetup();
    }
    EXPECT_FALSE(written);
    EXPECT_EQ(r.LastFailure().path, SetupPath());
    EXPECT_FALSE(r.LastFailure().reason.isEmpty());
    // The failed write must not have truncated the old contents.
    EXPECT_EQ(ReadAll(SetupPath()), QByteArray("old settings"));
    // Hidden files are listed too, so a leftover temporary copy next to setup.cfg would fail this
    // check.
    EXPECT_EQ(QDir(card.Path(QStringLiteral("setting"))).entryList(QDir::Files | QDir::Hidden),
              QStringList{QStringLiteral("setup.cfg")});

    // A read-only settings file is not replaced.
    ASSERT_EQ(::chmod(QFile::encodeName(SetupPath()).constData(), 0444), 0);
    EXPECT_FALSE(r.WriteSetup());
    EXPECT_EQ(ReadAll(SetupPath()), QByteArray("old settings"));

    // A card taken out: its folder is gone.
    CKelSetupData removed;
    removed.folder = card.Path(QStringLiteral("gone"));
    EXPECT_FALSE(removed.WriteSetup());
    EXPECT_TRUE(removed.LastFailure().reason.contains(QStringLiteral("cannot be made")));
    // A write does not create a card folder that is missing.
    EXPECT_FALSE(QFileInfo::exists(removed.folder));

    // A settings "file" that cannot be read is reported, and the record keeps its values.
    QFile::remove(SetupPath());
    // Turns the settings path into a folder, so the file exists but cannot be read as a file.
    QDir().mkpath(SetupPath());
    CKelSetupData unreadable = OnCard();
    EXPECT_FALSE(unreadable.ReadSetup());
    EXPECT_EQ(unreadable.LastFailure().path, SetupPath());
    // A failed read leaves every field at its default.
    EXPECT_EQ(Fields(unreadable), Fields(CKelSetupData()));
}

// A record of no card (a new one) reads nothing and writes nothing, in particular not in the
// working folder, where a card's files may well lie.
TEST(NoCard, ANewRecordNeverTouchesTheWorkingFolder)
{
    TempFolder work;
    // If a record fell back to the working folder, it would read the 2 in this file.
    WriteFile(work.Path(QStringLiteral("setting/setup.cfg")), "Acc Trigger Level       : 2");
    const WorkingFolder inWork(work.Path());
    ASSERT_TRUE(inWork.IsSet());

    CKelSetupData r;
    EXPECT_TRUE(r.folder.isEmpty());
    EXPECT_TRUE(r.ReadSetup());
    // Still the default 4, so the working folder's file was not read.
    EXPECT_EQ(r.shockLevel, 4);
    EXPECT_FALSE(r.WriteSetup());
    EXPECT_FALSE(r.LastFailure().reason.isEmpty());
    // A relative folder would resolve against the working folder, so the write must be refused for
    // it too.
    r.folder = QStringLiteral("card"); // relative: the working folder's again
    EXPECT_FALSE(r.WriteSetup());
    EXPECT_FALSE(WriteCardFile(QString(), r.timeFileName, r.MakeTimeText()).ok);
    // The working folder must hold exactly what was put there, unchanged.
    EXPECT_EQ(Entries(work.Path()), QStringList{QStringLiteral("setting")});
    EXPECT_EQ(Entries(work.Path(QStringLiteral("setting"))),
              QStringList{QStringLiteral("setup.cfg")});
    EXPECT_EQ(ReadAll(work.Path(QStringLiteral("setting/setup.cfg"))),
              QByteArray("Acc Trigger Level       : 2"));
}

// A card may come with links planted on it (setup.cfg pointing at the user's ~/.bashrc): the
// card's files are never read or written through them, and the links and what they point to
// stay as they were.
TEST_F(CardTest, LinksOnTheCardAreNeverFollowed)
{
    // How one link is planted: where it sits on the card, what it points at, and which card file
    // is then read and written through it.
    struct Case
    {
        const char* link;   // on the card
        const char* target; // in the folder elsewhere; may not exist
        const char* file;   // the card file read and written
    };
    // When the "setting" folder itself is a link to the other folder, setting/setup.cfg would
    // resolve to that folder's setup.cfg, which is why the loop writes that file as well. The
    // "not-yet" target does not exist, so a write that followed the link would create it.
    const Case cases[] = {
        {"setting/setup.cfg", "bashrc", "setting/setup.cfg"},
        {"setting", ".", "setting/setup.cfg"}, // the settings folder itself
        {"time.cfg", "bashrc", "time.cfg"},
        {"time.cfg", "not-yet", "time.cfg"}, // a write would have made it
    };
    const QByteArray userFile = "Acc Trigger Level       : 2\r\n# the user's own file\n";
    for (const Case& c : cases) {
        SCOPED_TRACE(c.link);
        const TempFolder cardFolder;
        const TempFolder elsewhere;
        WriteFile(elsewhere.Path(QStringLiteral("bashrc")), userFile);
        WriteFile(elsewhere.Path(QStringLiteral("setup.cfg")), userFile);
        const QString link = cardFolder.Path(QString::fromLatin1(c.link));
        // Cleaned so that the "." target compares equal to what symLinkTarget reports below.
        const QString target = QDir::cleanPath(elsewhere.Path(QString::fromLatin1(c.target)));
        QDir().mkpath(QFileInfo(link).absolutePath());
        ASSERT_TRUE(QFile::link(target, link));
        const QString file = QString::fromLatin1(c.file);
        const QString path = cardFolder.Path(file);

        CardFileResult read;
        // A refused read returns empty text and marks the result as a link.
        EXPECT_EQ(ReadCardFile(cardFolder.Path(), file, &read), QString());
        EXPECT_FALSE(read.ok);
        EXPECT_TRUE(read.link);
        if (file == QStringLiteral("setting/setup.cfg")) {
            CKelSetupData r;
            r.folder = cardFolder.Path();
            EXPECT_FALSE(r.ReadSetup());
            EXPECT_TRUE(r.LastFailure().link);
            // 4 is the default; following the link would have read the 2 from the user's file.
            EXPECT_EQ(r.shockLevel, 4); // the value of the file it points to was not taken
            EXPECT_FALSE(r.WriteSetup());
            EXPECT_TRUE(r.LastFailure().link);
        }
        const CardFileResult written = WriteCardFile(cardFolder.Path(), file, QStringLiteral("x"));
        EXPECT_FALSE(written.ok);
        EXPECT_TRUE(written.link);
        // For the "setting" case the link is the folder, while the file sits inside it, so either
        // path is accepted.
        EXPECT_TRUE(written.path == path || written.path == link) << qPrintable(written.path);

        EXPECT_EQ(QFileInfo(link).symLinkTarget(), target);
        EXPECT_EQ(ReadAll(elsewhere.Path(QStringLiteral("bashrc"))), userFile);
        EXPECT_EQ(ReadAll(elsewhere.Path(QStringLiteral("setup.cfg"))), userFile);
        // No file may have appeared in the other folder, including the link's missing "not-yet"
        // target.
        EXPECT_EQ(Entries(elsewhere.Path()),
                  (QStringList{QStringLiteral("bashrc"), QStringLiteral("setup.cfg")}));
        EXPECT_EQ(Entries(QFileInfo(link).absolutePath()),
                  QStringList{QFileInfo(link).fileName()}); // no temporary file left
    }
}

} // namespace
