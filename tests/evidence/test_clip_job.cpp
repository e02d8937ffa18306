#include "catalogue/file_loader.h"
#include "catalogue/mp4_file_loader.h"
#include "evidence/clip_job.h"
#include "support/temp_card.h"

#include <QDir>
#include <QDirIterator>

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

} // namespace
} // namespace velorina::evidence
