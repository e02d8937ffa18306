#pragma once

#include "bus/message_bus.h"
#include "telemetry/graph_static.h"

#include <QLabel>
#include <QWidget>

#include <array>

namespace velorina {

// The G-sensor pane: the X, Y and Z curves of the recording that plays, over its whole
// length, the values of the sample at the playing position and the speed of the drive there.
//
// Threads: OnMessage runs on the bus dispatcher. It loads the curves and redraws the graph's
// cached image there (the graph guards its own state); label texts go to the user-interface
// thread with PostToUiThread: nothing needs an answer, and queued calls keep the order of the
// messages, so a reset after a stop is never overtaken by an earlier position.
class GyroscopeGraphControl : public QWidget, public IListener
{
    Q_OBJECT
public:
    static constexpr double kVerticalDivisor = 5.0;
    static constexpr QColor kXColour{255, 100, 0};
    static constexpr QColor kYColour{255, 255, 100};
    static constexpr QColor kZColour{0, 255, 64};

    // Registers with the bus as the last step.
    explicit GyroscopeGraphControl(MessageBus& bus, QWidget* parent = nullptr);
    // Unregisters from the bus first.
    ~GyroscopeGraphControl() override;
    GyroscopeGraphControl(const GyroscopeGraphControl&) = delete;
    GyroscopeGraphControl& operator=(const GyroscopeGraphControl&) = delete;

    void OnMessage(unsigned code, const MessagePayload* payload) override;

    // Removes every curve and draws the empty graph; the labels stay. Any thread.
    void ClearGraph();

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
    void LoadCurrentRecording();
    void ShowPosition(float position);
    void SetValues(const QString& x, const QString& y, const QString& z);
    void SetSpeed(const QString& text);

    MessageBus& bus_;
    CGraphStatic* graph_ = nullptr;
    std::array<QLabel*, 3> captions_{};
    std::array<QLabel*, 3> values_{};
    QLabel* speedCaption_ = nullptr;
    QLabel* speedValue_ = nullptr;
    bool laidOut_ = false;
};

// The name new code uses (the camera software's own name is kept for the existing code).
using GSensorPane = GyroscopeGraphControl;

} // namespace velorina
