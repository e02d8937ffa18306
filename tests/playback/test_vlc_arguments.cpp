#include "playback/vlc_arguments.h"
#include "support/qt_printers.h"
#include "support/temp_card.h"

#include <QDir>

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

TEST(Utf8Path, ConvertsUpToTheLimitAndRefusesLonger)
{
    const QString korean = QString::fromUtf8("/카드/2014-03-21-18-05-09normal_F_01.mp4");
    const std::optional<QByteArray> bytes = ToUtf8Path(korean);
    ASSERT_TRUE(bytes.has_value());
    EXPECT_EQ(*bytes, korean.toUtf8());
    EXPECT_EQ(bytes->constData()[bytes->size()], '\0');

    // "가" is three bytes in UTF-8: the limit counts bytes, not characters.
    const QString atLimit = QString(kMaxUtf8PathBytes / 3, QChar(0xAC00)) +
                            QString(kMaxUtf8PathBytes % 3, QLatin1Char('a'));
    ASSERT_EQ(atLimit.toUtf8().size(), kMaxUtf8PathBytes);
    EXPECT_TRUE(ToUtf8Path(atLimit).has_value());
    EXPECT_FALSE(ToUtf8Path(atLimit + QLatin1Char('a')).has_value());
    EXPECT_FALSE(ToUtf8Path(QString(kMaxUtf8PathBytes / 3 + 1, QChar(0xAC00))).has_value());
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
