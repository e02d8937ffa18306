/*
 * Checks the string table against the rows the windows use: each listed row must exist, match its
 * English and Korean text where one is fixed, and carry a Korean text with at least one Hangul
 * syllable. Row 321 must read differently in each language, and rows the windows never name must
 * be absent and read empty.
 */
#include "base/string_table.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace velorina;

namespace {

// The rows the windows show, with the texts they must read (the Korean where the windows
// fix it; otherwise only that the row exists in Korean).
struct Row
{
    int row;
    const char16_t* english;
    // A null english likewise means any English text; only non-emptiness is then checked.
    const char16_t* korean; // nullptr: any Korean text
};

// Rows 288 and 301 deliberately share the same texts in both languages.
const Row kRows[] = {
    {222, u"About", nullptr},
    {223, u"Event", u"이벤트"},
    {224, u"Always", u"상시"},
    {226, u"Mute/Restore", nullptr},
    {231, u"Index", u"번호"},
    {232, u"Date", u"날짜"},
    {233, u"Time", u"시간"},
    {234, u"Type", u"유형"},
    {237, u"Image Capture", nullptr},
    {238, u"Video Capture", nullptr},
    {239, u"Settings", nullptr},
    {240, u"Print", nullptr},
    {241, u"Open", nullptr},
    {242, u"Full Screen/Minimize:Alt+Enter", nullptr},
    {243, u"Previous", nullptr},
    {244, u"Rewind", nullptr},
    {245, u"Play/Pause", nullptr},
    {246, u"Fast Forward", nullptr},
    {247, u"Next", nullptr},
    {250, u"Select a Folder.", nullptr},
    {270, u"Zoom in", u"확대"},
    {271, u"Zoom out", nullptr},
    {272, u"No GPS Data", nullptr},
    {273, u"Internet not connect", nullptr},
    {274, u"Popup map", nullptr},
    {284, u"Speed", nullptr},
    {285, u"Brightness", nullptr},
    {286, u"Volume", nullptr},
    {287, u"Not mp4 type file.", u"mp4 형식의 데이터만 읽을 수 있습니다."},
    {288, u"Parking", u"동작 감지"},
    {289, u"Selected Item :", nullptr},
    {290, u"OK", u"확인"},
    {292, u"Could Not Find File.", nullptr},
    {293, u"Do you want to format the card?", u"포맷 하시겠습니까?"},
    {295, u"Default Speed", nullptr},
    {296, u"Default Brightness", nullptr},
    {297, u"Selected Drive", u"드라이브를 선택해주십시오."},
    {298, u"No Read MP4 File", u"파일을 읽을 수 없습니다."},
    {300, u"Video File Not Found.", u"비디오 파일을 찾을 수 없습니다."},
    {301, u"Parking", u"동작 감지"},
    {304, u"Maximize", nullptr},
    {305, u"Minimize", nullptr},
    {306, u"Close", nullptr},
    {319, u"Video Flip", nullptr},
    {1306, nullptr, nullptr},
    {1500, u"Peak", nullptr},
    {1501, u"Map tiles are offline", nullptr},
    {1502, u"Trip", nullptr},
    {1503, u"Group by Trip", nullptr},
    {1600,
     u"%1 on the card is a link to another place. It was not read or written, and what it "
     u"points to is unchanged.",
     nullptr},
    {1700, u"Span:", nullptr},
    {1701, u"Play Speed: ", nullptr},
    {1703, u"Recovered video file.", nullptr},
    {1704, u"mp4 Files (*.mp4)", nullptr},
    {1705, u"All files and folders (*)", nullptr},
};

TEST(StringTableRows, EveryRowTheWindowsShowReadsInBothLanguages)
{
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.row);
        ASSERT_TRUE(StringTable::HasRow(r.row));
        const QString english = StringTable::Text(r.row, Language::English);
        const QString korean = StringTable::Text(r.row, Language::Korean);
        if (r.english != nullptr) {
            EXPECT_EQ(english, QString::fromUtf16(r.english));
        }
        if (r.korean != nullptr) {
            EXPECT_EQ(korean, QString::fromUtf16(r.korean));
        }
        // Rows whose text is not fixed here must still read non-empty in both languages.
        EXPECT_FALSE(english.isEmpty());
        EXPECT_FALSE(korean.isEmpty());
        // A Korean text of its own, in Hangul, not the English one again.
        EXPECT_TRUE(std::any_of(korean.begin(), korean.end(), [](QChar c) {
            // 0xAC00 to 0xD7A3 is the Unicode Hangul Syllables block; one syllable is enough, so
            // mixed text such as row 287's passes, while English copied into the Korean column
            // fails.
            return c.unicode() >= 0xAC00 && c.unicode() <= 0xD7A3;
        })) << korean.toStdString();
    }
}

// The camera maker's English table lacked the manual type: the English list read Korean there.
TEST(StringTableRows, TheManualTypeReadsInTheWindowsLanguage)
{
    EXPECT_EQ(StringTable::Text(321, Language::Korean), QStringLiteral("긴급"));
    EXPECT_EQ(StringTable::Text(321, Language::English), QStringLiteral("Manual"));
}

TEST(StringTableRows, RowsTheWindowsDoNotNameAreAbsent)
{
    // Each number sits next to a row that is used (221 below 222, 320 and 322 around 321, 1305
    // below 1306).
    for (const int row : {221, 225, 230, 291, 320, 322, 1305}) {
        EXPECT_FALSE(StringTable::HasRow(row)) << row;
        // Text with no language given also reads empty for a missing row.
        EXPECT_TRUE(StringTable::Text(row).isEmpty()) << row;
    }
}

} // namespace
