// What an open or a drop hands the catalogue, and the catalogue's entry point.

#include "catalogue/file_loader.h"
#include "catalogue/open_paths.h"
#include "support/qt_printers.h"
#include "support/temp_card.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

#include <atomic>
#include <utility>
#include <vector>

using namespace velorina;

namespace {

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

// The catalogue's entry point tells its progress and hears a cancel between files.
TEST(CatalogueLoadTest, ProgressReachesTheTotalAndACancelGivesNothing)
{
    const QString card = testing_support::TestCardsFolder() + QStringLiteral("/mixed");
    ASSERT_TRUE(QDir(card).exists()) << "sample card missing: " << card.toStdString();
    const OpenPaths paths{NativePathsFromUserText({card}), {}};
    const LoadResult plain = CFileLoader().Load(paths);
    ASSERT_FALSE(plain.recordings.empty());

    std::vector<std::pair<int, int>> told;
    const LoadResult watched = CFileLoader().Load(paths, {.progress = [&](int examined, int total) {
                                                      told.emplace_back(examined, total);
                                                  }});
    EXPECT_EQ(watched.recordings.size(), plain.recordings.size());
    ASSERT_FALSE(told.empty());
    for (std::size_t i = 0; i < told.size(); ++i) {
        EXPECT_LE(told[i].first, told[i].second);
        if (i > 0) {
            EXPECT_GE(told[i].first, told[i - 1].first);
        }
    }
    EXPECT_EQ(told.back().first, told.back().second); // every file found was looked at

    // Cancelled before it starts, and cancelled while it runs (from its own progress call).
    const std::atomic<bool> cancelledAtOnce{true};
    const LoadResult none =
        CFileLoader().Load(paths, {.progress = {}, .cancelled = &cancelledAtOnce});
    EXPECT_TRUE(none.recordings.empty());
    EXPECT_FALSE(none.messageRow.has_value());
    std::atomic<bool> cancelledLater{false};
    const LoadResult cut =
        CFileLoader().Load(paths, {.progress = [&](int, int) { cancelledLater.store(true); },
                                   .cancelled = &cancelledLater});
    EXPECT_TRUE(cut.recordings.empty());
    EXPECT_FALSE(cut.messageRow.has_value());
}

} // namespace
