// The main window's arithmetic, the sorting of opened paths, and the off-thread scan.

#include "app/main_layout.h"
#include "app/open_paths.h"
#include "app/recording_scan.h"
#include "catalogue/file_loader.h"
#include "support/qt_printers.h"
#include "support/temp_card.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>

using namespace velorina;

namespace {

const QSize kCaptionButton(22, 16);
const QSize kLogo(118, 26);

struct LayoutCase
{
    int width;
    int height;
};

class MainLayoutTest : public ::testing::TestWithParam<LayoutCase>
{};

TEST_P(MainLayoutTest, PanesFollowTheFormulas)
{
    const auto [w, h] = GetParam();
    const MainLayout l = ComputeMainLayout(QRect(0, 0, w, h), false, kCaptionButton, kLogo);
    const int a = h / 3 + 50;
    EXPECT_EQ(l.map, QRect(w - 285, 46, 280, a));
    EXPECT_EQ(l.list, QRect(w - 285, 46 + a, 280, h * 2 / 3 - 99));
    EXPECT_EQ(l.player, QRect(5, 46, w - 295, h - 50));
    EXPECT_EQ(l.minimise, QRect(w - 75, 12, 22, 16));
    EXPECT_EQ(l.maximise, QRect(w - 50, 12, 22, 16));
    EXPECT_EQ(l.close, QRect(w - 25, 12, 22, 16));
    EXPECT_EQ(l.logo, QRect(w - 66 - 9 - 118, 7, 118, 26));
    EXPECT_EQ(l.open, QRect(15, 9, 32, 32));
    EXPECT_EQ(l.videoMaximise, QRect(57, 9, 32, 32));
    EXPECT_EQ(l.settings, QRect(99, 9, 32, 32));
    EXPECT_EQ(l.about, QRect(141, 9, 32, 32));

    // Video maximise: the player fills the window, at any size.
    const MainLayout m = ComputeMainLayout(QRect(0, 0, w, h), true, kCaptionButton, kLogo);
    EXPECT_EQ(m.player, QRect(0, 0, w, h));
}

INSTANTIATE_TEST_SUITE_P(Sizes, MainLayoutTest,
                         ::testing::Values(LayoutCase{1065, 758}, LayoutCase{1280, 800},
                                           LayoutCase{1920, 1080}, LayoutCase{1066, 761}));

// The remembered place on the screen's available area, the first start, and a screen smaller
// than the design's minimum (a scale factor of 2 on a 1280 x 720 screen gives 640 x 360).
TEST(MainWindowPlace, FitsTheAvailableArea)
{
    const QRect desk(0, 0, 1920, 1040);
    struct Case
    {
        const char* name;
        QRect wanted;
        QRect available;
        QRect expected;
    };
    const Case cases[] = {
        {"kept as it was", {100, 50, 1200, 800}, desk, {100, 50, 1200, 800}},
        {"first start: minimum, centred", {}, desk, {427, 141, 1065, 758}},
        {"off the right and bottom: moved in", {1500, 900, 1200, 800}, desk, {720, 240, 1200, 800}},
        {"larger than the area: shrunk", {-50, -50, 4000, 3000}, desk, desk},
        {"smaller than the minimum: grown", {10, 10, 300, 200}, desk, {10, 10, 1065, 758}},
        {"second screen", {2000, 100, 1100, 800}, {1920, 0, 1280, 1024}, {2000, 100, 1100, 800}},
        {"scale factor 2 on 1280 x 720", {}, {0, 0, 640, 360}, {0, 0, 640, 360}},
        {"remembered at scale 1, shown at scale 2",
         {100, 50, 1200, 800},
         {0, 0, 640, 360},
         {0, 0, 640, 360}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(FitWindowToScreen(c.wanted, c.available), c.expected);
        const QRect placed = FitWindowToScreen(c.wanted, c.available);
        EXPECT_TRUE(c.available.contains(placed));
    }
    EXPECT_EQ(MinimumWindowSize(desk), QSize(kMinimumWidth, kMinimumHeight));
    EXPECT_EQ(MinimumWindowSize(QRect(0, 0, 640, 360)), QSize(640, 360));
}

TEST(MainWindowHitTest, BandsSizeAndTheBodyDrags)
{
    const QSize s(1065, 758);
    EXPECT_EQ(HitTestMainWindow(s, {500, 300}), HitArea::Body);
    EXPECT_EQ(HitTestMainWindow(s, {1054, 300}), HitArea::Body);
    EXPECT_EQ(HitTestMainWindow(s, {1055, 300}), HitArea::Right);
    EXPECT_EQ(HitTestMainWindow(s, {500, 748}), HitArea::Bottom);
    EXPECT_EQ(HitTestMainWindow(s, {1060, 750}), HitArea::BottomRight);
}

// A small tree: a folder, a folder with a dot, files with and without dots.
class OpenPathsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        QDir(root_.Path()).mkpath(QStringLiteral("card/MP4_EVENT"));
        QDir(root_.Path()).mkpath(QStringLiteral("dotted.folder"));
        for (const char* name : {"a.mp4", "b.mp4", "README"}) {
            QFile f(root_.Path(QString::fromLatin1(name)));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        }
    }
    QString P(const char* relative) const { return root_.Path(QString::fromLatin1(relative)); }
    testing_support::TempFolder root_;
};

TEST_F(OpenPathsTest, DropRules)
{
    struct Case
    {
        QString path;
        bool folder;
    };
    // The temporary root's own path holds no dot, so only the last part decides.
    ASSERT_FALSE(root_.Path().contains(u'.')) << root_.Path().toStdString();
    const Case cases[] = {
        {P("card"), true},               // an existing folder
        {P("dotted.folder"), true},      // an existing folder, even with a dot
        {P("README"), true},             // not a folder, but no dot anywhere
        {P("missing"), true},            // not there, no dot
        {P("a.mp4"), false},             // a file
        {P("missing.mp4"), false},       // not there, with a dot
        {P("card") + "/x.y/name", false} // a dot anywhere in the path
    };
    for (const Case& c : cases) {
        const OpenPaths sorted = SortDroppedPaths({NativePath::FromUserText(c.path)});
        EXPECT_EQ(sorted.folders.size(), c.folder ? 1 : 0) << c.path.toStdString();
        EXPECT_EQ(sorted.files.size(), c.folder ? 0 : 1) << c.path.toStdString();
    }
}

TEST_F(OpenPathsTest, PickerItems)
{
    const QString f = root_.Path();
    // Nothing selected: the folder shown.
    EXPECT_EQ(PickedItems(f, {}, QString()), QStringList{f + "/"});
    // Two files and a folder: the folder from the list, the files from the quoted names.
    EXPECT_EQ(PickedItems(f, {"a.mp4", "b.mp4", "card"}, R"("a.mp4" "b.mp4" "card")"),
              (QStringList{f + "/card", f + "/a.mp4", f + "/b.mp4"}));
    // One file: the box holds its name without quotes.
    EXPECT_EQ(PickedItems(f + "/", {"a.mp4"}, "a.mp4"), QStringList{f + "/a.mp4"});
    // Folders only: nothing from the box.
    EXPECT_EQ(PickedItems(f, {"card", "dotted.folder"}, R"("card" "dotted.folder")"),
              (QStringList{f + "/card", f + "/dotted.folder"}));

    const OpenPaths sorted = SortPickedItems({f + "/card", f + "/a.mp4", f + "/README"});
    EXPECT_EQ(sorted.folders, NativePathsFromUserText({f + "/card"}));
    EXPECT_EQ(sorted.files, NativePathsFromUserText({f + "/a.mp4", f + "/README"}));
}

QStringList Paths(const RecordingList& list)
{
    QStringList out;
    for (const auto& r : list) {
        out.push_back(r->filePath());
    }
    return out;
}

TEST(RecordingScanTest, SameListAndMessageAsOneLoadFiles)
{
    const QString card = testing_support::TestCardsFolder() + QStringLiteral("/mixed");
    ASSERT_TRUE(QDir(card).exists()) << "sample card missing: " << card.toStdString();
    const std::atomic<bool> notCancelled{false};
    const QStringList someFiles =
        CFileLoader::ScanFolder(card + QStringLiteral("/CL_BLACKBOX")).mid(0, 3);
    const auto open = [](const QStringList& folders, const QStringList& files) {
        return OpenPaths{NativePathsFromUserText(folders), NativePathsFromUserText(files)};
    };
    const OpenPaths cases[] = {
        open({card}, {}),
        open({card + QStringLiteral("/CL_BLACKBOX")}, someFiles),
        open({}, someFiles + QStringList{card + QStringLiteral("/setting/setup.cfg")}),
        open({card + QStringLiteral("/setting")}, {}),
    };
    for (const OpenPaths& paths : cases) {
        CFileLoader loader;
        const LoadResult expected = loader.LoadFiles(paths.folders, paths.files);
        int lastExamined = -1;
        const LoadResult got =
            RecordingScan::Run(paths, notCancelled, [&](int examined, int total) {
                EXPECT_LE(examined, total);
                lastExamined = examined;
            });
        EXPECT_EQ(Paths(got.recordings), Paths(expected.recordings));
        EXPECT_EQ(got.messageRow, expected.messageRow);
        for (std::size_t i = 0; i < got.recordings.size(); ++i) {
            EXPECT_EQ(got.recordings[i]->listNumber, expected.recordings[i]->listNumber);
        }
        EXPECT_GE(lastExamined, 0);
    }
}

TEST(RecordingScanTest, CancelledGivesNothing)
{
    const std::atomic<bool> cancelled{true};
    const LoadResult got = RecordingScan::Run(
        {{NativePath::FromUserText(testing_support::TestCardsFolder())}, {}}, cancelled, {});
    EXPECT_TRUE(got.recordings.empty());
    EXPECT_FALSE(got.messageRow.has_value());
}

} // namespace
