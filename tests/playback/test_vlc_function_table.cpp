/*
 * Tests how libvlc is loaded into a function table, using VLC_STUB_* libraries that export every
 * entry point or lack one, plus the system's own library. LoadLibVlcFrom tries candidate paths in
 * order. A path that does not load falls through to the next candidate, while a library lacking a
 * required entry point stops the search with its own error. The input switches and frame step are
 * optional and may stay null.
 */
#include "playback/vlc_function_table.h"
#include "support/qt_printers.h"

#include <gtest/gtest.h>

using namespace velorina;

namespace {

const QString kAll = QStringLiteral(VLC_STUB_ALL);
const QString kMissingText = QString::fromLatin1(kLibVlcMissingText);
const QString kRefusedText = QString::fromLatin1(kLibVlcEntryPointMissingText);

} // namespace

TEST(LoadLibVlc, RefusesALibraryThatLacksAnyEntryPoint)
{
    struct Case
    {
        const char* library;
        QString error; // empty: accepted
    };
    const Case cases[] = {
        {VLC_STUB_ALL, {}},
        {VLC_STUB_WITHOUT_PARSE_ASYNC, kRefusedText},       // resolved but never called
        {VLC_STUB_WITHOUT_GET_CROP_GEOMETRY, kRefusedText}, // the last of the table
        {VLC_STUB_WITHOUT_SET_XWINDOW, kRefusedText},       // the platform's window call
        {"/nonexistent/folder/libvlc.so.5", kMissingText},
    };
    for (const Case& c : cases) {
        // One candidate at a time, so the error belongs to that library.
        const VlcLoadResult r = LoadLibVlcFrom({QString::fromLatin1(c.library)});
        EXPECT_EQ(r.error, c.error) << c.library;
        // A table is returned exactly when the error text is empty.
        EXPECT_EQ(r.table != nullptr, c.error.isEmpty()) << c.library;
    }
}

TEST(LoadLibVlc, AcceptedTableHoldsEveryEntryPoint)
{
    const VlcLoadResult r = LoadLibVlcFrom({kAll});
    ASSERT_TRUE(r.table) << qPrintable(r.error);
    for (std::size_t i = 0; i < VlcFunctionTable::kEntryPointCount; ++i) {
        EXPECT_NE(r.table->entries[i], nullptr) << VlcFunctionTable::kEntryPointNames[i];
    }
    EXPECT_NE(r.table->mediaPlayerSetXwindow, nullptr);
    EXPECT_NE(r.table->mediaPlayerSetPosition, nullptr);
    // Optional: the stand-in does not export the input switches.
    EXPECT_EQ(r.table->videoSetMouseInput, nullptr);
    EXPECT_EQ(r.table->videoSetKeyInput, nullptr);
    EXPECT_EQ(r.table->mediaPlayerNextFrame, nullptr);
}

TEST(LoadLibVlc, TheFirstLibraryThatLoadsIsTheOneUsed)
{
    // The program folder's copy comes first, then the bare name for the system's library search.
    EXPECT_EQ(LibVlcCandidates("/opt/viewer"),
              QStringList({"/opt/viewer/libvlc.so.5", "libvlc.so.5"}));

    // A program folder without libvlc falls through to the next candidate ...
    VlcLoadResult r = LoadLibVlcFrom({"/nonexistent/libvlc.so.5", kAll});
    ASSERT_TRUE(r.table);
    EXPECT_EQ(r.table->library->fileName(), kAll);
    // ... but an incomplete one is refused, not skipped.
    r = LoadLibVlcFrom({QStringLiteral(VLC_STUB_WITHOUT_PARSE_ASYNC), kAll});
    EXPECT_EQ(r.error, kRefusedText);
}

TEST(LoadLibVlc, TheSystemLibVlcIsAccepted)
{
    const VlcLoadResult r = LoadLibVlc();
    ASSERT_TRUE(r.table) << qPrintable(r.error);
    // The system library exports the optional entries that the VLC_STUB_ALL library lacks.
    EXPECT_NE(r.table->videoSetMouseInput, nullptr);
    EXPECT_NE(r.table->videoSetKeyInput, nullptr);
    EXPECT_NE(r.table->mediaPlayerNextFrame, nullptr);
}
