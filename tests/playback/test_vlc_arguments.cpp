#include "playback/vlc_arguments.h"
#include "support/qt_printers.h"
#include "support/temp_card.h"

#include <QDir>
#include <QFile>

#include <gtest/gtest.h>

using namespace velorina;

namespace {

const QStringList kFixed{
    "-I", "dummy", "--ignore-config", "--no-osd", "--disable-screensaver", "--no-snapshot-preview"};

} // namespace

TEST(InstanceArguments, FlipCodesAddTheTransformFilter)
{
    struct Case
    {
        int flip;
        QStringList extra;
    };
    const Case cases[] = {
        {0, {}},
        {1, {"--video-filter=transform", "--transform-type=90"}},
        {2, {"--video-filter=transform", "--transform-type=180"}},
        {3, {"--video-filter=transform", "--transform-type=270"}},
        {4, {"--video-filter=transform", "--transform-type=vflip"}},
        {5, {"--video-filter=transform", "--transform-type=hflip"}},
        {6, {"--video-filter=transform"}},
        {-1, {"--video-filter=transform"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BuildInstanceArguments(c.flip), kFixed + c.extra) << "flip " << c.flip;
    }
}

TEST(InstanceArguments, ChannelsAddXcbOutputAndThePluginPathWhenThePluginsFolderExists)
{
    testing_support::TempFolder program;
    EXPECT_EQ(PluginPathArgument("/opt/viewer"), "--plugin-path=/opt/viewer/plugins");
    EXPECT_EQ(ChannelInstanceArguments(5, program.Path()), BuildInstanceArguments(5)
                                                               << "--no-xlib");
    EXPECT_EQ(ChannelInstanceArguments(0, {}), BuildInstanceArguments(0) << "--no-xlib");

    ASSERT_TRUE(QDir(program.Path()).mkdir("plugins"));
    EXPECT_EQ(ChannelInstanceArguments(5, program.Path()),
              BuildInstanceArguments(5) << "--no-xlib"
                                        << "--plugin-path=" + program.Path() + "/plugins");
}

// The location keeps the name's bytes: bytes that are not UTF-8 and characters that mean
// something in a URI come back from libvlc's decoding as the same bytes.
TEST(FileLocation, PercentEncodesThePathBytes)
{
    struct Case
    {
        QByteArray path;
        QByteArray location;
    };
    const Case cases[] = {
        {"/card/2014-03-21-18-05-09normal_F_01.mp4",
         "file:///card/2014-03-21-18-05-09normal_F_01.mp4"},
        {"/카드/a_F.mp4", "file:///%EC%B9%B4%EB%93%9C/a_F.mp4"},
        {"/card/caf\xE9_F.mp4", "file:///card/caf%E9_F.mp4"},
        {"/card/\xFF\xC3(", "file:///card/%FF%C3%28"},
        {"/card/a #1 %41 ?~.mp4", "file:///card/a%20%231%20%2541%20%3F~.mp4"},
        {"//card//x", "file:////card//x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(FileLocation(c.path), std::optional<QByteArray>(c.location))
            << c.path.constData();
    }
    // A relative path is taken from the current folder.
    EXPECT_EQ(FileLocation("x.mp4"),
              FileLocation(QFile::encodeName(QDir::currentPath()) + "/x.mp4"));
}

TEST(FileLocation, RefusesEmptyZeroBytesAndTooLong)
{
    EXPECT_FALSE(FileLocation({}).has_value());
    EXPECT_FALSE(FileLocation(QByteArray("/a\0b", 4)).has_value());
    const QByteArray atLimit = '/' + QByteArray(kMaxPathBytes - 1, 'a');
    EXPECT_TRUE(FileLocation(atLimit).has_value());
    EXPECT_FALSE(FileLocation(atLimit + 'a').has_value());
}

// A player made while the brightness is not 1.0 gets the adjust filter from its start,
// next to the transform of a flip; at 1.0 nothing is added.
TEST(VlcArguments, BrightnessIsBuiltIntoANewPlayer)
{
    struct Case
    {
        int flip;
        float brightness;
        QStringList expected;
    };
    const Case cases[] = {
        {0, 1.0F, {}},
        {0, 1.5F, {"--video-filter=adjust", "--brightness=1.500000"}},
        {5, 0.4F, {"--video-filter=transform:adjust", "--brightness=0.400000"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(BrightnessArguments(c.flip, c.brightness), c.expected) << c.brightness;
        // The later --video-filter wins over the transform-only one of the flip.
        EXPECT_EQ(ChannelInstanceArguments(c.flip, {}, c.brightness),
                  BuildInstanceArguments(c.flip) << "--no-xlib" << c.expected);
    }
}
