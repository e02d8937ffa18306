/*
 * A non-modal dialog that cuts a time range around one recording into files in folder_. The
 * constructor builds the range's spin boxes (seconds from the recording's start, so a value below
 * zero or past its length reaches into the neighbouring recordings), one check box per output, a
 * progress bar and a result label. Start reads these choices and hands the work to jobs_, which
 * loads the neighbours' metadata, plans the clip and writes it off the UI thread. Progress comes
 * back through progressed, and Finish shows the files, a cancel or an error and emits finished.
 */
#include "app/clip_dialog.h"

#include "base/string_table.h"
#include "catalogue/mp4_file_loader.h"
#include "evidence/clip_job.h"
#include "evidence/track_formats.h"

#include <QCheckBox>
#include <QDoubleSpinBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace velorina {

namespace {

// String-table rows of the dialog.
constexpr int kTitle = 238; // "Video Capture"
constexpr int kStart = 1406;
constexpr int kEnd = 1407;
constexpr int kInAtPosition = 1408;
constexpr int kOutAtPosition = 1409;
// The order of these rows and of the track formats after them is the order of the check boxes in
// outputs_, which Start reads by kFront, kRear and kSideBySide and from kFirstTrack on.
constexpr int kChannelOutputTexts[] = {1410, 1411, 1412}; // front, rear, side by side
constexpr int kSave = 1415;
constexpr int kCancel = 1416;
constexpr int kSaved = 1403;
constexpr int kClipFailed = 1417;
constexpr int kCancelled = 1418;

// Seconds a range may reach around the recording: the recordings before and after it are
// looked at for a range this long.
constexpr double kDefaultHalfRange = 10.0;

} // namespace

ClipDialog::ClipDialog(std::vector<RecordingPtr> recordings, std::size_t index,
                       std::function<double()> playSeconds, QString folder, QWidget* parent)
    : QDialog(parent), recordings_(std::move(recordings)), index_(index),
      playSeconds_(std::move(playSeconds)), folder_(std::move(folder))
{
    setWindowTitle(StringTable::Text(kTitle));
    setModal(false);
    // Without a position callback the default range is built around 0.
    const double now = playSeconds_ ? playSeconds_() : 0.0;
    const double length = recordings_[index_]->durationSeconds;
    const auto spin = [this](double value) {
        auto* box = new QDoubleSpinBox(this);
        box->setRange(-3600.0, 3600.0);
        box->setDecimals(3);
        box->setSuffix(QStringLiteral(" s"));
        box->setValue(value);
        return box;
    };
    // The default range stays on this recording; the user may reach into its neighbours.
    from_ = spin(std::max(0.0, now - kDefaultHalfRange));
    // Example: now 5, length 60 gives 0 to 15. With a length of 0 or less the end is now plus 10,
    // uncapped.
    to_ = spin(length > 0 ? std::min(length, now + kDefaultHalfRange) : now + kDefaultHalfRange);
    in_ = new QPushButton(StringTable::Text(kInAtPosition), this);
    out_ = new QPushButton(StringTable::Text(kOutAtPosition), this);
    connect(in_, &QPushButton::clicked, this, [this] { from_->setValue(playSeconds_()); });
    connect(out_, &QPushButton::clicked, this, [this] { to_->setValue(playSeconds_()); });

    auto* form = new QFormLayout;
    auto* fromRow = new QHBoxLayout;
    fromRow->addWidget(from_);
    fromRow->addWidget(in_);
    auto* toRow = new QHBoxLayout;
    toRow->addWidget(to_);
    toRow->addWidget(out_);
    form->addRow(StringTable::Text(kStart), fromRow);
    form->addRow(StringTable::Text(kEnd), toRow);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    std::vector<int> texts(std::begin(kChannelOutputTexts), std::end(kChannelOutputTexts));
    for (const evidence::TrackFormat& f : evidence::TrackFormats()) {
        texts.push_back(f.label);
    }
    for (const int text : texts) {
        auto* box = new QCheckBox(StringTable::Text(text), this);
        // Every output starts checked except side by side.
        box->setChecked(outputs_.size() != static_cast<std::size_t>(kSideBySide));
        outputs_.push_back(box);
        layout->addWidget(box);
    }
    progress_ = new QProgressBar(this);
    progress_->setRange(0, 100);
    progress_->setValue(0);
    layout->addWidget(progress_);
    result_ = new QLabel(this);
    result_->setWordWrap(true);
    result_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    layout->addWidget(result_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    save_ = new QPushButton(StringTable::Text(kSave), this);
    cancel_ = new QPushButton(StringTable::Text(kCancel), this);
    buttons->addWidget(save_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
    connect(save_, &QPushButton::clicked, this, &ClipDialog::Start);
    connect(cancel_, &QPushButton::clicked, this, &ClipDialog::reject);
    connect(this, &ClipDialog::progressed, progress_, &QProgressBar::setValue);
}

ClipDialog::~ClipDialog() = default;

void ClipDialog::reject()
{
    // Escape, closing the window and the cancel button all come here; while a job runs they stop
    // it and leave the dialog open until Finish.
    if (Running()) {
        job_.Cancel(); // the work ends, removes what it wrote and reports
        cancel_->setEnabled(false);
        return;
    }
    QDialog::reject();
}

void ClipDialog::Start()
{
    // A second click while a job runs starts nothing.
    if (Running()) {
        return;
    }
    evidence::ClipOutputs outputs;
    outputs.front = outputs_[kFront]->isChecked();
    outputs.rear = outputs_[kRear]->isChecked();
    outputs.sideBySide = outputs_[kSideBySide]->isChecked();
    outputs.tracks.clear();
    for (std::size_t i = kFirstTrack; i < outputs_.size(); ++i) {
        if (outputs_[i]->isChecked()) {
            outputs.tracks.insert(QLatin1String(evidence::TrackFormats()[i - kFirstTrack].id));
        }
    }
    const double from = from_->value();
    const double to = to_->value();
    save_->setEnabled(false);
    cancel_->setEnabled(true);
    progress_->setValue(0);
    result_->clear();
    struct Written
    {
        QStringList files;
        bool cancelled = false;
        QString error;
    };
    // The job gets copies of the recordings, index, folder, outputs and range, so it reads none of
    // the dialog's members.
    job_ = jobs_.Start(
        this,
        [recordings = recordings_, index = index_, folder = folder_, outputs, from,
         to](const JobControl& control) {
            // The recordings around the current one, their metadata read here, off the UI
            // thread: a range may run into them.
            const double length = std::max(1, recordings[index]->durationSeconds);
            // How many recordings on each side the range may reach. Example: from -25, to 70,
            // length 60: the largest overrun is 25, ceil(25/60) is 1, plus 1 gives a reach of 2.
            const auto reach = static_cast<std::size_t>(
                std::ceil(std::max({-from, to - length, 0.0}) / length) + 1);
            // first stops at 0 and last at the final index, so the window never leaves the list.
            const std::size_t first = index >= reach ? index - reach : 0;
            const std::size_t last = std::min(recordings.size() - 1, index + reach);
            std::vector<std::unique_ptr<VideoFileInfo>> loaded;
            std::vector<const VideoFileInfo*> around;
            std::size_t at = 0;
            for (std::size_t i = first; i <= last; ++i) {
                // The current recording is used as it is; at keeps its position in around for
                // PlanClip.
                if (i == index) {
                    at = around.size();
                    around.push_back(recordings[i].get());
                    continue;
                }
                // Each neighbour is a copy, so reading its metadata here leaves the shared
                // recordings unchanged.
                auto copy = std::make_unique<VideoFileInfo>(*recordings[i]);
                if (!copy->metadataLoaded) {
                    MP4FileLoader loader;
                    loader.GetMetadataFromMP4File(*copy);
                    loader.CloseFile();
                }
                // A neighbour whose metadata cannot be read, or that is unfinished, is left out.
                // loaded owns the kept copies, so the pointers in around stay valid until
                // WriteClip returns.
                if (copy->metadataLoaded && !copy->unfinished) {
                    around.push_back(copy.get());
                    loaded.push_back(std::move(copy));
                }
            }
            Written written;
            // When no plan can be made, PlanClip leaves its reason in written.error and nothing is
            // written.
            const auto plan = evidence::PlanClip(around, at, from, to, written.error);
            if (plan) {
                const evidence::Outcome outcome = evidence::WriteClip(
                    *plan, outputs, folder, std::nullopt, control.CancelFlag(),
                    [&control](double share) {
                        // share runs from 0 to 1; it is passed on as a percentage of 100.
                        control.Progress(static_cast<int>(share * 100.0), 100);
                    },
                    written.files);
                written.cancelled = outcome.cancelled;
                written.error = outcome.error;
            }
            return written;
        },
        [this](const Written& written) { Finish(written.files, written.cancelled, written.error); },
        [this](int percent, int /*total*/) { emit progressed(percent); });
}

void ClipDialog::Finish(const QStringList& files, bool cancelled, const QString& error)
{
    save_->setEnabled(true);
    cancel_->setEnabled(true);
    // A cancel comes first; otherwise no files written means failure, shown with the error text.
    if (cancelled) {
        result_->setText(StringTable::Text(kCancelled));
        progress_->setValue(0);
    } else if (files.isEmpty()) {
        result_->setText(StringTable::Text(kClipFailed).arg(error));
        progress_->setValue(0);
    } else {
        QStringList names;
        for (const QString& f : files) {
            names.append(QFileInfo(f).fileName());
        }
        // The saved message gets the folder and the written files' names, one per line.
        result_->setText(StringTable::Text(kSaved).arg(folder_, names.join(u'\n')));
        progress_->setValue(100);
    }
    // Listeners get the same files, cancel flag and error that the label shows.
    emit finished(files, cancelled, error);
}

} // namespace velorina
