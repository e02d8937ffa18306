#pragma once

#include "catalogue/drive_events.h"
#include "playback/playback_engine.h"
#include "telemetry/graph_static.h"

#include <QCheckBox>
#include <QLabel>
#include <QWidget>

#include <array>
#include <atomic>

namespace velorina {

// The G-sensor pane: the X, Y and Z curves of the recording that plays, over its whole
// length, its events marked across the plot, the values of the sample at the playing position
// and the speed of the drive there; on request the speed curve too.
//
// A view of the playback engine: it follows the engine's signals on the user-interface thread,
// in the order the engine emitted them, so a reset after a stop is never overtaken by an
// earlier position.
class GSensorPane : public QWidget
{
    Q_OBJECT
public:
    static constexpr double kVerticalDivisor = 5.0;
    static constexpr QColor kXColour{255, 100, 0};
    static constexpr QColor kYColour{255, 255, 100};
    static constexpr QColor kZColour{0, 255, 64};
    static constexpr QColor kSpeedColour{90, 170, 255};
    // The speed curve spans 0 (the plot's bottom) to this (its top) km/h.
    static constexpr double kSpeedCurveTopKmh = 160.0;

    // Follows engine as the last step.
    explicit GSensorPane(PlaybackEngine& engine, QWidget* parent = nullptr);
    ~GSensorPane() override;
    GSensorPane(const GSensorPane&) = delete;
    GSensorPane& operator=(const GSensorPane&) = delete;

    // Removes every curve and draws the empty graph; the labels stay. Any thread.
    void ClearGraph();

    // The speed curve beside the three axes (the check box under the graph; any thread).
    void SetSpeedCurveShown(bool shown);
    bool SpeedCurveShown() const { return speedCurveShown_.load(); }
    QCheckBox* SpeedCurveBox() const { return speedCurveBox_; }
    // The change of acceleration in g that marks an event, from the next recording on.
    void SetEventThreshold(double thresholdG) { eventThresholdG_.store(thresholdG); }

signals:
    // The user turned the speed curve on or off.
    void speedCurveToggled(bool shown);

public:
    CGraphStatic* Graph() const { return graph_; }
    // The value labels X, Y, Z and the speed value (tests read their texts).
    QLabel* ValueLabel(int axis) const { return values_[static_cast<std::size_t>(axis)]; }
    QLabel* SpeedValue() const { return speedValue_; }
    QLabel* SpeedCaption() const { return speedCaption_; }

    // "   %3f" of a value; "%d km/h" of a speed, "- km/h" without one.
    static QString ValueText(double g);
    static QString SpeedText(double kmh);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    void ConnectEngine(PlaybackEngine& engine);
    void LoadRecording(const RecordingPtr& record);
    void ShowPosition(float position);
    // No recording: no curves, no values.
    void Reset();
    void SetValues(const QString& x, const QString& y, const QString& z);
    void SetSpeed(const QString& text);

    PlaybackEngine& engine_;
    CGraphStatic* graph_ = nullptr;
    std::array<QLabel*, 3> captions_{};
    std::array<QLabel*, 3> values_{};
    QLabel* speedCaption_ = nullptr;
    QLabel* speedValue_ = nullptr;
    QCheckBox* speedCurveBox_ = nullptr;
    std::atomic<bool> speedCurveShown_{false};
    std::atomic<double> eventThresholdG_{kDefaultEventThresholdG};
    static constexpr int kSpeedSeries = 3; // after X, Y and Z
    bool laidOut_ = false;
};

} // namespace velorina
