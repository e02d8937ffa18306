/*
 * Checks the resource manager against the catalogue of numbers the windows draw, each by kind and
 * at its logical size, at scale 1 and 2. Each test runs under LoggedTest, so it starts in an empty
 * working directory with the log on, and counts log lines to check what a failed lookup reports.
 * Skin() builds one private manager per test on the folder beside the program. The later tests
 * instead use the process-wide Instance(): they release it, reload it and share it with a worker
 * thread, and each calls Release() at its end.
 */
#include "controls/resource_manager.h"
#include "controls_test_support.h"
#include "support/qt_printers.h"

#include <QCoreApplication>
#include <QImage>

#include <gtest/gtest.h>

#include <thread>

using namespace velorina;
using controls_test::App;

namespace {

// One catalogue row: a kind, the numbers held in it, and the one size all of those numbers share.
struct Expected
{
    ResourceKind kind;
    QList<int> numbers;
    QSize size; // logical size the windows' drawing code relies on
};

// Used only to label the scoped trace of a failing check; any kind other than Icon and Bitmap
// reads as png.
QString KindName(ResourceKind kind)
{
    return kind == ResourceKind::Icon     ? QStringLiteral("icon")
           : kind == ResourceKind::Bitmap ? QStringLiteral("bitmap")
                                          : QStringLiteral("png");
}

// Inclusive at both ends: Range(188, 199) gives the twelve numbers 188 to 199, and from greater
// than to gives an empty list.
QList<int> Range(int from, int to)
{
    QList<int> numbers;
    for (int n = from; n <= to; ++n) {
        numbers << n;
    }
    return numbers;
}

// Every number the windows ask the resource library for, by kind, with the size they draw it
// at.
const QList<Expected>& Catalogue()
{
    // Built once, on the first call, as a function-local static, and shared by every later test.
    static const QList<Expected> catalogue = {
        // main window
        {ResourceKind::Icon, {245}, {32, 32}},
        {ResourceKind::Icon, Range(188, 199), {32, 32}},
        {ResourceKind::Bitmap, {108}, {300, 46}},
        {ResourceKind::Bitmap, {153}, {150, 32}},
        {ResourceKind::Bitmap, {331, 332, 334, 335, 337, 338}, {33, 26}},
        // about box
        {ResourceKind::Bitmap, {101}, {291, 28}},
        {ResourceKind::Bitmap, {104, 105}, {60, 25}},
        // player pane
        {ResourceKind::Bitmap, {107}, {300, 55}},
        {ResourceKind::Icon, Range(212, 235), {32, 32}},
        {ResourceKind::Bitmap, {109, 110, 155, 156, 181, 182, 183, 184}, {24, 24}},
        {ResourceKind::Bitmap, {114, 115, 117, 118, 119, 120, 121, 302}, {43, 19}},
        {ResourceKind::Bitmap, {116, 185, 186}, {70, 21}},
        {ResourceKind::Bitmap, {167}, {3, 6}},
        {ResourceKind::Bitmap, {170}, {4, 6}},
        {ResourceKind::Bitmap, {171, 172}, {11, 19}},
        // first channel
        {ResourceKind::Bitmap, {310}, {700, 440}},
        // map and list panes
        {ResourceKind::Bitmap, {152}, {300, 34}},
        {ResourceKind::Icon, Range(353, 359), {32, 32}},
        {ResourceKind::Png, {268, 103}, {128, 158}},
        {ResourceKind::Bitmap,
         {128, 130, 134, 136, 138, 139, 140, 142, 145, 146, 147, 149, 348, 349, 350},
         {43, 23}},
        // skinned list and scroll bar
        {ResourceKind::Bitmap, {123, 125}, {2, 18}},
        {ResourceKind::Bitmap, {124}, {1, 18}},
        {ResourceKind::Bitmap, {175, 176, 177, 178, 180}, {18, 18}},
        {ResourceKind::Bitmap, {179}, {18, 1}},
        // camera settings
        {ResourceKind::Bitmap, {274, 275, 276, 277, 278}, {280, 21}},
    };
    return catalogue;
}

class ResourceManagerTest : public controls_test::LoggedTest
{
protected:
    // A manager on the container beside the test program.
    ResourceManager& Skin()
    {
        // Made on first use, so a test that never calls Skin() opens no container; it is destroyed
        // with the fixture.
        if (!skin_) {
            skin_ = std::make_unique<ResourceManager>(
                QStringList{QCoreApplication::applicationDirPath()});
        }
        return *skin_;
    }
    std::unique_ptr<ResourceManager> skin_;
};

// Every catalogue number must be held in its kind and come back at its size at scale 1 and exactly
// twice that at scale 2, e.g. bitmap 108 at 300 x 46 and 600 x 92.
TEST_F(ResourceManagerTest, HoldsEveryNumberInItsKindAtTheSizeItIsDrawn)
{
    ResourceManager& skin = Skin();
    ASSERT_TRUE(skin.IsLoaded());
    for (const Expected& e : Catalogue()) {
        for (const int n : e.numbers) {
            // Labels any failure inside this iteration with kind and number, e.g. "bitmap 108",
            // since one test covers every number.
            SCOPED_TRACE(QStringLiteral("%1 %2").arg(KindName(e.kind)).arg(n).toStdString());
            // ASSERT stops at the first missing number instead of adding a row of size failures
            // for it.
            ASSERT_TRUE(skin.Contains(e.kind, n));
            QSize single;
            QSize doubled;
            switch (e.kind) {
            case ResourceKind::Icon: {
                const QIcon icon = skin.GetIcon(n);
                single = icon.pixmap(e.size, 1.0).size();
                doubled = icon.pixmap(e.size, 2.0).size();
                break;
            }
            case ResourceKind::Bitmap: {
                const QPixmap one = skin.GetBitmap(n, 1.0);
                const QPixmap two = skin.GetBitmap(n, 2.0);
                // The 2x bitmap must carry its ratio so that it is painted at its logical size,
                // not twice as large.
                EXPECT_EQ(two.devicePixelRatio(), 2.0);
                single = one.size();
                doubled = two.size();
                break;
            }
            case ResourceKind::Png:
                // PNG resources come back as raw bytes; decoding them is what gives the size, and
                // bytes that do not decode give a null image whose empty size fails the check.
                single = QImage::fromData(skin.GetRes(n), "PNG").size();
                doubled = QImage::fromData(skin.GetRes(n, 2.0), "PNG").size();
                break;
            }
            EXPECT_EQ(single, e.size);
            EXPECT_EQ(doubled, e.size * 2);
        }
    }
    // A lookup that fails writes a log line, so the log must stay empty; any lines are printed
    // with the failure.
    EXPECT_TRUE(LogLines().isEmpty()) << LogLines().join(u'\n').toStdString();
}

TEST_F(ResourceManagerTest, TwoTimesIconsArePicturesOfTheirOwnNotScaledUp)
{
    // The 2x icon is drawn at 64 pixels, so it differs from the 32-pixel one scaled up.
    const QIcon icon = Skin().GetIcon(224);
    // Same icon, same logical size: only the device pixel ratio differs between the two pixmaps.
    const QImage sharp = icon.pixmap(QSize(32, 32), 2.0).toImage();
    const QImage scaled = icon.pixmap(QSize(32, 32), 1.0)
                              .toImage()
                              .scaled(64, 64, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    ASSERT_EQ(sharp.size(), QSize(64, 64));
    // Both are converted to one format, so a difference of format alone cannot make the check
    // pass.
    EXPECT_NE(sharp.convertToFormat(QImage::Format_ARGB32),
              scaled.convertToFormat(QImage::Format_ARGB32));
}

// Each failed call logs its own line, a repeated number included: GetIcon(9001) twice plus
// GetIcon(108) gives three lines, and the two failed GetBitmap calls give two.
TEST_F(ResourceManagerTest, AMissingNumberIsLoggedOncePerRequestAndGivesNothing)
{
    ResourceManager& skin = Skin();
    EXPECT_TRUE(skin.GetIcon(9001).isNull());
    EXPECT_TRUE(skin.GetIcon(9001).isNull());
    EXPECT_TRUE(skin.GetBitmap(9002).isNull());
    EXPECT_TRUE(skin.GetRes(9003).isEmpty());
    // A number held in another kind is still missing in this one.
    EXPECT_TRUE(skin.GetBitmap(245).isNull());
    // 108 is only a bitmap in the catalogue, so an icon request for it fails like an unknown
    // number.
    EXPECT_TRUE(skin.GetIcon(108).isNull());

    // The messages are matched character for character at the end of each line, so their spelling
    // and case must stay as logged.
    EXPECT_EQ(CountLines("ResourceManager", "GetIcon", "ICon NULL"), 3);
    EXPECT_EQ(CountLines("ResourceManager", "GetBitmap", "Bitmap NULL"), 2);
    EXPECT_EQ(CountLines("ResourceManager", "GetRes", "Resource NULL"), 1);
}

// A folder list holding only an empty temporary folder finds no container: construction logs one
// init failure and IsLoaded is false.
TEST_F(ResourceManagerTest, WithoutTheContainerEveryLookupFailsAndIsLogged)
{
    const testing_support::TempFolder empty;
    ResourceManager none({empty.Path()});
    EXPECT_FALSE(none.IsLoaded());
    EXPECT_EQ(CountLines("ResourceManager", "init", "DirovAzuZadevudo.dll Load fail"), 1);

    // Another manager's container does not leak into this one.
    ASSERT_TRUE(Skin().Contains(ResourceKind::Bitmap, 108));
    // Contains and Numbers add no failure lines; only the three Get calls below add one each.
    EXPECT_FALSE(none.Contains(ResourceKind::Bitmap, 108));
    EXPECT_TRUE(none.GetBitmap(108).isNull());
    EXPECT_TRUE(none.GetIcon(194).isNull());
    EXPECT_TRUE(none.GetRes(268).isEmpty());
    EXPECT_TRUE(none.Numbers(ResourceKind::Icon).isEmpty());
    EXPECT_EQ(CountLines("ResourceManager", "GetBitmap", "Bitmap NULL"), 1);
    EXPECT_EQ(CountLines("ResourceManager", "GetIcon", "ICon NULL"), 1);
    EXPECT_EQ(CountLines("ResourceManager", "GetRes", "Resource NULL"), 1);
}

// DefaultFolders looks in the working directory before the program's folder; the fixture's working
// directory starts empty, so the first manager falls back to the container beside the program.
TEST_F(ResourceManagerTest, LooksInTheWorkingDirectoryFirstThenBesideTheProgram)
{
    const QString beside =
        QCoreApplication::applicationDirPath() + QLatin1Char('/') + ResourceManager::kContainerName;

    // Started from another folder (the fixture's empty working directory): the container
    // beside the program is used.
    {
        // Scoped so this manager is destroyed before the container is copied into the working
        // directory.
        ResourceManager fromElsewhere(ResourceManager::DefaultFolders());
        EXPECT_TRUE(fromElsewhere.IsLoaded());
        EXPECT_EQ(fromElsewhere.ContainerPath(), beside);
    }
    // A container in the working directory wins.
    ASSERT_TRUE(QFile::copy(beside, QDir::current().filePath(ResourceManager::kContainerName)));
    // The copy in the working directory is now found first, and neither manager has logged an init
    // failure.
    ResourceManager local(ResourceManager::DefaultFolders());
    EXPECT_EQ(local.ContainerPath(), QDir::current().filePath(ResourceManager::kContainerName));
    EXPECT_EQ(CountLines("ResourceManager", "init", "DirovAzuZadevudo.dll Load fail"), 0);
}

// Instance() always returns one object; Release() unloads it in place, and a later Instance() or
// Reload() loads into the same object, so earlier references stay usable.
TEST_F(ResourceManagerTest, TheProcessWideManagerCanBeReleasedAndMappedAgain)
{
    ResourceManager& first = ResourceManager::Instance();
    EXPECT_EQ(&first, &ResourceManager::Instance());
    EXPECT_TRUE(first.IsLoaded());
    const QString path = first.ContainerPath();
    ResourceManager::Release();
    // A reference taken before stays a valid object: it serves nothing until the next use.
    EXPECT_FALSE(first.IsLoaded());
    // While released, a lookup returns null.
    EXPECT_TRUE(first.GetBitmap(310).isNull());
    ResourceManager& second = ResourceManager::Instance();
    EXPECT_EQ(&second, &first);
    EXPECT_EQ(second.ContainerPath(), path);
    EXPECT_FALSE(first.GetBitmap(310).isNull());
    // Reload loads the given folders into the same object and returns it.
    ResourceManager& reloaded = ResourceManager::Reload({QCoreApplication::applicationDirPath()});
    EXPECT_EQ(&reloaded, &first);
    EXPECT_FALSE(first.GetBitmap(310).isNull());
    ResourceManager::Release();
}

// Only the test's own thread is served: a worker gets null or empty results, and its Release and
// Reload calls leave the manager loaded.
TEST_F(ResourceManagerTest, OtherThreadsAreRefusedPicturesAndCannotReleaseTheManager)
{
    ResourceManager& manager = ResourceManager::Instance();
    ASSERT_FALSE(manager.GetBitmap(310).isNull());
    bool bitmapNull = false;
    bool iconNull = false;
    bool resEmpty = false;
    // The worker writes to locals captured by reference that are read only after join(), which
    // orders the writes before the reads.
    std::thread worker([&] {
        bitmapNull = manager.GetBitmap(310).isNull();
        iconNull = manager.GetIcon(310).isNull();
        resEmpty = manager.GetRes(310).isEmpty();
        ResourceManager::Release();
        // Neither this Reload nor the Release above may change the manager, which the checks after
        // join() verify.
        ResourceManager::Reload({});
    });
    worker.join();
    EXPECT_TRUE(bitmapNull && iconNull && resEmpty);
    EXPECT_TRUE(manager.IsLoaded()) << "a worker thread released the manager";
    EXPECT_FALSE(manager.GetBitmap(310).isNull());
    // Released from the test's own thread, which is allowed, so the manager is unloaded after this
    // test.
    ResourceManager::Release();
}

} // namespace
