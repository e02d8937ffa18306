#include "catalogue/file_loader.h"
#include "catalogue/mp4_file_loader.h"
#include "evidence/clip_job.h"
#include "evidence/side_by_side.h"
#include "evidence/still.h"
#include "support/temp_card.h"

#include <QDir>
#include <QDirIterator>
#include <QFileInfo>

#include <gtest/gtest.h>

namespace velorina::evidence {
namespace {

using testing_support::TempFolder;
using testing_support::TestCardsFolder;

// A 40 s recording of the shared "long" card, its metadata read as the viewer reads it.
std::unique_ptr<VideoFileInfo> LongRecording()
{
    QDirIterator it(TestCardsFolder() + QStringLiteral("/long"), {QStringLiteral("*_F_*.mp4")},
                    QDir::Files, QDirIterator::Subdirectories);
    if (!it.hasNext()) {
        return nullptr;
    }
    auto record = CFileLoader::MakeRecord(it.next());
    MP4FileLoader loader;
    loader.GetMetadataFromMP4File(*record);
    return record;
}

// A cancel from another thread, here from the progress report, stops the job between two
// samples and leaves the folder as it was: no clip, no temporary file.
TEST(ClipJob, CancelHalfWayLeavesNothingBehind)
{
    const auto record = LongRecording();
    ASSERT_TRUE(record && record->metadataLoaded);
    QString error;
    const auto plan = PlanClip({record.get()}, 0, 5.0, 35.0, error);
    ASSERT_TRUE(plan) << error.toStdString();
    TempFolder out;
    std::atomic_bool cancel{false};
    double seen = 0.0;
    QStringList written;
    const Outcome outcome = WriteClip(
        *plan, ClipOutputs{}, out.Path(), std::nullopt, cancel,
        [&](double share) {
            seen = share;
            if (share > 0.3) {
                cancel = true;
            }
        },
        written);
    EXPECT_FALSE(outcome.ok);
    EXPECT_TRUE(outcome.cancelled);
    EXPECT_LT(seen, 0.9);
    EXPECT_TRUE(written.isEmpty());
    EXPECT_EQ(QDir(out.Path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList());
}

// The burnt-in line follows the drive: each second of the clip shows its own camera time and
// the speed of its own fix.
TEST(ClipJob, DriveLineFollowsTheClipSecondBySecond)
{
    const auto record = LongRecording();
    ASSERT_TRUE(record && record->metadataLoaded);
    QString error;
    const auto plan = PlanClip({record.get()}, 0, 5.0, 35.0, error);
    ASSERT_TRUE(plan) << error.toStdString();
    const auto wall = record->recordedAt().WallClock();
    ASSERT_TRUE(wall);
    const QDateTime start(wall->date, wall->time, Qt::UTC);
    for (const int s : {0, 1, 17, 29}) {
        const QString line = DriveLine(*plan, s);
        SCOPED_TRACE(line.toStdString());
        EXPECT_TRUE(
            line.startsWith(start.addSecs(5 + s).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"))));
        const GPSInfo* fix = GPSFixForPosition(*record, static_cast<float>((5.0 + s) / 40.0));
        ASSERT_NE(fix, nullptr);
        EXPECT_TRUE(line.contains(QStringLiteral("  %1 km/h").arg(fix->speedKmh, 0, 'f', 0)));
    }
}

// The channels of the plan go side by side in one row, each at the front picture's height; the
// rear file stands in for a third camera.
TEST(ClipJob, SideBySideTakesEveryChannelOfThePlan)
{
    const auto record = LongRecording();
    ASSERT_TRUE(record && record->ChannelCount() == 2);
    QString error;
    const auto front = PictureAt(record->nativePath(), 5.0, {}, error);
    const auto rear = PictureAt(record->ChannelNativePath(1), 5.0, {}, error);
    ASSERT_TRUE(front && rear && rear->height > 0) << error.toStdString();
    const int rearWidth = rear->width * front->height / rear->height;
    for (const std::size_t channels : {2U, 3U}) {
        SCOPED_TRACE(channels);
        auto plan = PlanClip({record.get()}, 0, 5.0, 7.0, error);
        ASSERT_TRUE(plan && plan->channels.size() == 2) << error.toStdString();
        plan->channels.resize(channels, plan->channels[1]);
        TempFolder out;
        std::atomic_bool cancel{false};
        QStringList written;
        const Outcome outcome = WriteClip(*plan, ClipOutputs{false, false, true, {}},
                                          out.Path(), std::nullopt, cancel, {}, written);
        ASSERT_TRUE(outcome.ok) << outcome.error.toStdString();
        ASSERT_EQ(written.size(), 1);
        const auto picture = PictureAt(QFile::encodeName(written[0]), 1.0, {}, error);
        ASSERT_TRUE(picture) << error.toStdString();
        EXPECT_EQ(picture->height, front->height);
        EXPECT_EQ(picture->width, front->width + static_cast<int>(channels - 1) * rearWidth);
    }
}

// A still of a time the recording does not hold (before its start, past its end) gives no
// file, not even the folder; its end itself is its last picture.
TEST(Stills, ATimeOutsideTheRecordingWritesNothing)
{
    const auto record = LongRecording();
    ASSERT_TRUE(record && record->metadataLoaded);
    TempFolder folder;
    const QString out = folder.Path(QStringLiteral("stills"));
    for (const double seconds : {-0.5, 40.01, 99.0}) {
        QStringList written;
        QString error;
        EXPECT_FALSE(WriteStills(*record, seconds, out, written, error)) << seconds;
        EXPECT_TRUE(error.contains(QStringLiteral("outside the recording"))) << error.toStdString();
        EXPECT_TRUE(written.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(out)) << seconds;
    }
    QStringList written;
    QString error;
    ASSERT_TRUE(WriteStills(*record, 40.0, out, written, error)) << error.toStdString();
    EXPECT_EQ(written.size(), 3);
}

} // namespace
} // namespace velorina::evidence
