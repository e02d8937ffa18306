#pragma once

#include "base/job.h"
#include "bus/play_list.h"

#include <QDialog>
#include <QStringList>

#include <array>
#include <atomic>
#include <functional>
#include <memory>
#include <vector>

class QCheckBox;
class QDoubleSpinBox;
class QLabel;
class QProgressBar;
class QPushButton;

namespace velorina {

// The video capture dialog: a range around the play position (10 s before to 10 s after by
// default; in and out can be taken from the position slider), the outputs to write, and a
// progress bar. The clip is written as a job of the dialog's own; the window and playback go on
// meanwhile. Cancel stops it and leaves nothing behind.
class ClipDialog : public QDialog
{
    Q_OBJECT
public:
    // recordings in time order, index the current one; playSeconds reads the player's
    // position in seconds (UI thread); folder is where the files go.
    ClipDialog(std::vector<RecordingPtr> recordings, std::size_t index,
               std::function<double()> playSeconds, QString folder, QWidget* parent = nullptr);
    ~ClipDialog() override;
    ClipDialog(const ClipDialog&) = delete;
    ClipDialog& operator=(const ClipDialog&) = delete;

    QDoubleSpinBox* From() const { return from_; }
    QDoubleSpinBox* To() const { return to_; }
    QPushButton* OutButton() const { return out_; }
    QCheckBox* Output(int i) const { return outputs_[static_cast<std::size_t>(i)]; }
    QPushButton* SaveButton() const { return save_; }
    QPushButton* CancelButton() const { return cancel_; }
    QProgressBar* Progress() const { return progress_; }
    QLabel* Result() const { return result_; }
    bool Running() const { return job_.Running(); }

    // The outputs' check boxes, in this order: then one per track format, in the order of
    // evidence::TrackFormats(), from kFirstTrack on.
    enum OutputIndex
    {
        kFront,
        kRear,
        kSideBySide,
        kFirstTrack
    };
    int OutputCount() const { return static_cast<int>(outputs_.size()); }

    void Start();

signals:
    void progressed(int percent);
    // The job ended: the files written (none when it failed or was cancelled).
    void finished(const QStringList& files, bool cancelled, const QString& error);

protected:
    void reject() override;

private:
    void Finish(const QStringList& files, bool cancelled, const QString& error);

    std::vector<RecordingPtr> recordings_;
    std::size_t index_;
    std::function<double()> playSeconds_;
    QString folder_;
    QDoubleSpinBox* from_ = nullptr;
    QDoubleSpinBox* to_ = nullptr;
    QPushButton* in_ = nullptr;
    QPushButton* out_ = nullptr;
    std::vector<QCheckBox*> outputs_;
    QPushButton* save_ = nullptr;
    QPushButton* cancel_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* result_ = nullptr;
    Job job_;
    JobRunner jobs_{1}; // last: cancels and waits for the clip before anything goes
};

} // namespace velorina
