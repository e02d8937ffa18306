// The table of track formats as the user meets it: the capture dialog's check boxes and
// velorina-inspect's commands, each row offered once, and each writing through its row.

#include "app/clip_dialog.h"
#include "app_test_support.h"
#include "base/string_table.h"
#include "catalogue/file_loader.h"
#include "catalogue/mp4_file_loader.h"
#include "evidence/clip_job.h"
#include "evidence/track_formats.h"
#include "support/temp_card.h"

#include <QApplication>
#include <QBuffer>
#include <QCheckBox>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QPushButton>
#include <QSignalSpy>

#include <gtest/gtest.h>

namespace velorina {
namespace {

using app_testing::WaitUntil;
using evidence::TrackFormat;
using evidence::TrackFormats;
using testing_support::TempFolder;
using testing_support::TestCardsFolder;

// One limit, in milliseconds, for both the dialog's save and each run of velorina-inspect; a wait
// that hits it fails the assertion rather than hanging the test.
constexpr int kWaitMs = 60'000;

QString TripFront()
{
    return TestCardsFolder() +
           QStringLiteral("/trip/CL_BLACKBOX/MP4_INFINITE/2014-03-21-18-05-09normal_F_01.mp4");
}

std::shared_ptr<VideoFileInfo> Loaded(const QString& path)
{
    // The loader reports through the record, so callers check metadataLoaded instead of a return
    // value; the file is closed before the record is handed out.
    std::shared_ptr<VideoFileInfo> record = CFileLoader::MakeRecord(path);
    MP4FileLoader loader;
    loader.GetMetadataFromMP4File(*record);
    loader.CloseFile();
    return record;
}

// What the row's writer makes of spans.
QByteArray Written(const TrackFormat& format, const QString& name,
                   const std::vector<evidence::TrackSpan>& spans)
{
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    // The bytes are written to memory, so the expected output can be compared with the files that
    // the dialog and the companion write.
    format.write(buffer, name, spans, std::nullopt);
    return buffer.data();
}

// After the channels' boxes, one box per row with the row's label, ticked. Ticked alone, a
// row's box writes the one file of that format, the row's bytes.
TEST(TrackFormats, TheCaptureDialogHasABoxPerFormat)
{
    const auto record = Loaded(TripFront());
    ASSERT_TRUE(record->metadataLoaded);
    TempFolder out;
    ClipDialog dialog(
        {record}, 0, [] { return 0.0; }, out.Path());
    // The track boxes fill the indices from kFirstTrack to the end. For example, with three rows
    // they are kFirstTrack, kFirstTrack+1 and kFirstTrack+2.
    ASSERT_EQ(dialog.OutputCount(),
              ClipDialog::kFirstTrack + static_cast<int>(TrackFormats().size()));
    for (std::size_t row = 0; row < TrackFormats().size(); ++row) {
        const QCheckBox* box = dialog.Output(ClipDialog::kFirstTrack + static_cast<int>(row));
        EXPECT_EQ(box->text(), StringTable::Text(TrackFormats()[row].label)) << row;
        EXPECT_TRUE(box->isChecked()) << row;
    }

    QSignalSpy finished(&dialog, &ClipDialog::finished);
    for (std::size_t row = 0; row < TrackFormats().size(); ++row) {
        const TrackFormat& format = TrackFormats()[row];
        for (int i = 0; i < dialog.OutputCount(); ++i) {
            // This unticks every other box, the channels' boxes included, so a save yields exactly
            // one file.
            dialog.Output(i)->setChecked(i == ClipDialog::kFirstTrack + static_cast<int>(row));
        }
        // The spy keeps every emission across rows. Counting first lets the wait notice only this
        // save's signal.
        const int before = static_cast<int>(finished.count());
        dialog.SaveButton()->click();
        ASSERT_TRUE(WaitUntil([&] { return finished.count() > before; }, kWaitMs));
        const QStringList files = finished.last().at(0).toStringList();
        // Argument 2 of finished is printed only as text on failure, to explain a wrong file
        // count.
        ASSERT_EQ(files.size(), 1) << format.id << finished.last().at(2).toString().toStdString();
        EXPECT_TRUE(files[0].endsWith(QLatin1String(format.extension))) << files[0].toStdString();

        QString error;
        // The plan is rebuilt from the dialog's current From and To, so the expected name and
        // spans match what the dialog used.
        const auto plan = evidence::PlanClip({record.get()}, 0, dialog.From()->value(),
                                             dialog.To()->value(), error);
        ASSERT_TRUE(plan) << error.toStdString();
        QFile file(files[0]);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), Written(format, plan->Name({}), plan->spans)) << format.id;
    }
}

QString Inspect(const QStringList& arguments, int* exitCode = nullptr)
{
    QProcess p;
    // The companion's path comes from the environment. If the variable is unset, the start fails
    // and the output is empty.
    p.start(qEnvironmentVariable("VELORINA_INSPECT"), arguments);
    p.waitForFinished(kWaitMs);
    if (exitCode != nullptr) {
        *exitCode = p.exitCode();
    }
    // Standard output comes first, then standard error. The usage comparison below depends on that
    // order.
    return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
}

// velorina-inspect lists one command per row between its others, with the row's help, and
// the command writes the row's bytes of the whole recording.
TEST(TrackFormats, TheCompanionHasACommandPerFormat)
{
    const QString help = Inspect({QStringLiteral("--help")});
    // Adding 11 skips the marker "\nCommands:\n" itself, which is 11 characters long.
    const QStringList lines =
        help.mid(help.indexOf(QStringLiteral("\nCommands:\n")) + 11).split(u'\n');
    QStringList commands;
    for (const QString& line : lines) {
        // Only lines indented by exactly two spaces name a command, and the command is their first
        // word. Lines indented further are continuations and are skipped.
        if (line.startsWith(QStringLiteral("  ")) && line.size() > 2 && line[2] != u' ') {
            commands.append(line.mid(2).section(u' ', 0, 0));
        }
    }
    QStringList want = {QStringLiteral("scan"), QStringLiteral("info")};
    for (const TrackFormat& f : TrackFormats()) {
        want.append(QString::fromLatin1(f.id));
    }
    // The table's rows must sit between info and at, in table order.
    want += {QStringLiteral("at"), QStringLiteral("recover"), QStringLiteral("clip"),
             QStringLiteral("snapshot")};
    EXPECT_EQ(commands, want) << help.toStdString();

    const auto record = Loaded(TripFront());
    ASSERT_TRUE(record->metadataLoaded);
    for (const TrackFormat& f : TrackFormats()) {
        const QString id = QString::fromLatin1(f.id);
        // The command and FILE are padded to 22 columns, followed by one space and the row's help.
        // For example, "  x FILE" is 8 characters long and gets 14 spaces of padding.
        EXPECT_TRUE(help.contains(QStringLiteral("  %1 FILE").arg(id).leftJustified(22) + u' ' +
                                  QLatin1String(f.help) + u'\n'))
            << f.id;
        int code = -1;
        // Without a FILE argument the command prints its usage line and exits with status 2.
        EXPECT_EQ(Inspect({id}, &code),
                  QStringLiteral("velorina-inspect: usage: velorina-inspect %1 FILE (see "
                                 "velorina-inspect --help)\n")
                      .arg(id));
        EXPECT_EQ(code, 2);
        QProcess p;
        // A separate process is used here because Inspect mixes standard error into the output,
        // while only standard output must equal the row's bytes.
        p.start(qEnvironmentVariable("VELORINA_INSPECT"), {id, TripFront()});
        ASSERT_TRUE(p.waitForFinished(kWaitMs));
        EXPECT_EQ(p.exitCode(), 0) << f.id;
        // A span made from the record alone stands for the whole recording. Its name is the file
        // name.
        EXPECT_EQ(p.readAllStandardOutput(),
                  Written(f, record->fileName(), {evidence::TrackSpan{record.get()}}))
            << f.id;
    }
}

} // namespace
} // namespace velorina

int main(int argc, char** argv)
{
    // The QApplication must exist before any test builds the dialog's widgets.
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
