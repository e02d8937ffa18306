/*
 * Draws the X, Y and Z acceleration of the playing recording as three curves, plus an optional
 * speed curve, on a CGraphStatic, with labels under it for the values at the playing position. The
 * constructor builds the labels and the check box, and connects to the engine only after that.
 * metadataCreated goes to LoadRecording, which scales every sample into plot pixels once;
 * positionChanged goes to ShowPosition, which only moves the playhead and rewrites the labels.
 * stopped and fileNotFound go to Reset, which also empties the graph, while ended blanks the
 * labels and keeps the curves. speedCurveShown_ is shared by the check box, SetSpeedCurveShown and
 * LoadRecording, so a newly loaded recording keeps the user's choice.
 */
#include "telemetry/gsensor_pane.h"

#include "base/log.h"
#include "base/string_table.h"
#include "base/ui_thread.h"
#include "catalogue/mp4_file_loader.h"
#include "controls/control_ids.h"

#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QSignalBlocker>
#include <QWindow>

#include <algorithm>
#include <cmath>

namespace velorina {

namespace {

const QString kClass = QStringLiteral("GyroscopeGraphControl");
const QString kNoValue = QStringLiteral("-");

void LogGraphPane(const QString& text)
{
    Logger::Instance().Log(text, kClass, kClass, LOG_TYPE_DEFAULT, LOG_TYPE_DEFAULT);
}

// Colours the text through WindowText and keeps the background translucent, so the pane's own fill
// shows behind it; vertical centring is always added to the given alignment.
QLabel* MakeLabel(QWidget* parent, int id, const QString& text, const QColor& colour,
                  Qt::Alignment align)
{
    auto* label = new QLabel(text, parent);
    SetControlId(label, id);
    label->setAlignment(align | Qt::AlignVCenter);
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

} // namespace

GSensorPane::GSensorPane(PlaybackEngine& engine, QWidget* parent) : QWidget(parent), engine_(engine)
{
    LogGraphPane(QStringLiteral("create"));
    graph_ = new CGraphStatic(this);
    SetControlId(graph_, ids::gsensor_pane::kGraph);
    const std::array<int, 3> captionIds = {
        ids::gsensor_pane::kXCaption, ids::gsensor_pane::kYCaption, ids::gsensor_pane::kZCaption};
    const std::array<int, 3> valueIds = {ids::gsensor_pane::kXValue, ids::gsensor_pane::kYValue,
                                         ids::gsensor_pane::kZValue};
    const std::array<QColor, 3> colours = {kXColour, kYColour, kZColour};
    const std::array<QString, 3> names = {QStringLiteral("X :"), QStringLiteral("Y :"),
                                          QStringLiteral("Z :")};
    for (std::size_t i = 0; i < 3; ++i) {
        captions_[i] = MakeLabel(this, captionIds[i], names[i], colours[i], Qt::AlignLeft);
        values_[i] = MakeLabel(this, valueIds[i], kNoValue, colours[i], Qt::AlignRight);
    }
    const bool korean = StringTable::CurrentLanguage() == Language::Korean;
    speedCaption_ = MakeLabel(this, ids::gsensor_pane::kSpeedCaption,
                              korean ? QStringLiteral("속도 :") : QStringLiteral("Speed :"),
                              QColor(200, 200, 200), Qt::AlignLeft);
    // SpeedText of NaN gives "- km/h", so the speed starts blank.
    speedValue_ = MakeLabel(this, ids::gsensor_pane::kSpeedValue, SpeedText(std::nan("")),
                            QColor(200, 200, 200), Qt::AlignRight);
    speedCurveBox_ =
        new QCheckBox(korean ? QStringLiteral("속도 곡선") : QStringLiteral("Speed curve"), this);
    speedCurveBox_->setObjectName(QStringLiteral("speedCurve"));
    speedCurveBox_->setFocusPolicy(Qt::NoFocus); // the window's keys stay the window's
    QPalette boxColours = speedCurveBox_->palette();
    boxColours.setColor(QPalette::WindowText, kSpeedColour);
    speedCurveBox_->setPalette(boxColours);
    connect(speedCurveBox_, &QCheckBox::toggled, this, [this](bool on) {
        // This comparison ends the round trip: SetSpeedCurveShown sets the box again under a
        // QSignalBlocker, and a toggle that already matches the stored state emits nothing.
        if (on != speedCurveShown_.load()) {
            SetSpeedCurveShown(on);
            emit speedCurveToggled(on);
        }
    });

    LogGraphPane(QStringLiteral("Init"));
    graph_->SetVerticalDivisor(kVerticalDivisor);
    graph_->Redraw();
    // resizeEvent places the children only once this flag is set.
    laidOut_ = true;
    resize(744, 140);
    ConnectEngine(engine_);
}

GSensorPane::~GSensorPane() = default;

QString GSensorPane::ValueText(double g)
{
    // %3f sets a minimum width of 3 with the default six decimals, so 0.5 gives "   0.500000"
    // after the three leading spaces.
    return QString::asprintf("   %3f", g);
}

QString GSensorPane::SpeedText(double kmh)
{
    if (!std::isfinite(kmh)) {
        return QStringLiteral("- km/h");
    }
    // NaN and infinities took the dash branch above; lround rounds halves away from zero, so 59.5
    // gives "60 km/h".
    return QString::asprintf("%d km/h", static_cast<int>(std::lround(kmh)));
}

void GSensorPane::ConnectEngine(PlaybackEngine& engine)
{
    // A stop, or the list emptied: the last recording's values go too.
    connect(&engine, &PlaybackEngine::stopped, this, &GSensorPane::Reset);
    connect(&engine, &PlaybackEngine::fileNotFound, this, &GSensorPane::Reset);
    // Unlike Reset, the curves, marks and playhead stay on the graph.
    connect(&engine, &PlaybackEngine::ended, this, [this] {
        SetValues(kNoValue, kNoValue, kNoValue);
        SetSpeed(SpeedText(std::nan("")));
    });
    connect(&engine, &PlaybackEngine::metadataCreated, this, &GSensorPane::LoadRecording);
    connect(&engine, &PlaybackEngine::positionChanged, this, &GSensorPane::ShowPosition);
}

void GSensorPane::Reset()
{
    SetValues(kNoValue, kNoValue, kNoValue);
    ClearGraph();
    SetSpeed(SpeedText(std::nan("")));
}

void GSensorPane::ClearGraph()
{
    graph_->Clear();
    graph_->SetPlayhead(-1.0F);
    graph_->Redraw();
}

void GSensorPane::SetSpeedCurveShown(bool shown)
{
    speedCurveShown_.store(shown);
    graph_->SetSeriesVisible(kSpeedSeries, shown);
    graph_->Redraw();
    // The graph changes at once on the calling thread. The check box is set on the user-interface
    // thread, with its signals blocked so the toggled handler does not run again.
    PostToUiThread(this, [this, shown] {
        const QSignalBlocker quiet(speedCurveBox_);
        speedCurveBox_->setChecked(shown);
    });
}

void GSensorPane::LoadRecording(const RecordingPtr& record)
{
    if (!record) {
        return;
    }
    // The graph is cleared before the empty check, so a recording without samples shows an empty
    // plot with no speed curve and no marks.
    graph_->Clear();
    graph_->SetPlayhead(-1.0F);
    if (record->gsensorSamples.empty()) {
        graph_->Redraw();
        SetValues(kNoValue, kNoValue, kNoValue);
        return;
    }
    // Pixels above the middle line, from the height at loading time; a value never leaves
    // the plot on either side.
    const double height = graph_->Height();
    const double room = graph_->PlotHeight();
    const double divisor = graph_->VerticalDivisor();
    // For example, with a height of 100 and the divisor of 5, 1 g maps to 20 pixels; with a room
    // of 45, 3 g (60 pixels) is clamped to 45.
    const auto pixels = [&](double g) {
        return std::clamp(height * g / divisor, -room, room);
    };
    std::array<std::vector<double>, 3> axes;
    for (auto& a : axes) {
        a.reserve(record->gsensorSamples.size());
    }
    for (const GSensorInfo& s : record->gsensorSamples) {
        axes[0].push_back(pixels(s.x));
        axes[1].push_back(pixels(s.y));
        axes[2].push_back(pixels(s.z));
    }
    const std::array<QColor, 3> colours = {kXColour, kYColour, kZColour};
    for (std::size_t i = 0; i < 3; ++i) {
        // The speed series has to be added right after these three, because SetSpeedCurveShown
        // addresses it by the fixed kSpeedSeries and not by the index AddSeries returns.
        graph_->AppendValues(graph_->AddSeries(colours[i], 1), axes[i]);
    }
    // The speed over the recording's fixes, from the plot's bottom (0) to its top; a fix
    // without a speed holds the one before.
    std::vector<double> speeds;
    speeds.reserve(record->gpsFixes.size());
    double last = 0.0;
    for (const GPSInfo& fix : record->gpsFixes) {
        last = fix.HasSpeed() ? fix.speedKmh : last;
        // With a room of 45, 80 km/h gives 80/160 = 0.5, so -45 + 90 × 0.5 = 0, the middle line;
        // 200 km/h clamps to the top at 45. Fixes before the first one with a speed plot at 0.
        speeds.push_back(-room + 2 * room * std::clamp(last / kSpeedCurveTopKmh, 0.0, 1.0));
    }
    const int speedSeries = graph_->AddSeries(kSpeedColour, 1);
    graph_->AppendValues(speedSeries, speeds);
    graph_->SetSeriesVisible(speedSeries, speedCurveShown_.load());

    // Read once per load, so a changed threshold applies from the next recording on.
    const double threshold = eventThresholdG_.load();
    std::vector<CGraphStatic::Mark> marks;
    // A zero duration would divide by zero, so no marks are placed then. Otherwise each event sits
    // at seconds / duration across the plot, and its colour is the table entry at its strength
    // minus one.
    if (record->durationSeconds > 0) {
        for (const DriveEvent& e : DetectEvents(*record, threshold)) {
            marks.push_back(
                {static_cast<float>(std::clamp(e.seconds / record->durationSeconds, 0.0, 1.0)),
                 QColor(kEventStrengthRgb[static_cast<std::size_t>(
                     EventStrength(e.peakG, threshold) - 1)])});
        }
    }
    graph_->SetMarks(std::move(marks));
    graph_->Redraw();
}

void GSensorPane::ShowPosition(float position)
{
    // Values come from the engine's current recording, not from the one LoadRecording last drew.
    const RecordingPtr record = engine_.Current();
    if (!record) {
        return;
    }
    if (const GSensorInfo* s = GSensorForPosition(*record, position)) {
        SetValues(ValueText(s->x), ValueText(s->y), ValueText(s->z));
        if (!record->gsensorSamples.empty()) {
            graph_->SetPlayhead(position);
        }
    }
    // Without fixes the speed label keeps its last text; with fixes and no match for the position
    // it shows "- km/h".
    if (!record->gpsFixes.empty()) {
        const GPSInfo* fix = GPSFixForPosition(*record, position);
        SetSpeed(SpeedText(fix != nullptr ? fix->speedKmh : std::nan("")));
    }
}

void GSensorPane::SetValues(const QString& x, const QString& y, const QString& z)
{
    values_[0]->setText(x);
    values_[1]->setText(y);
    values_[2]->setText(z);
}

void GSensorPane::SetSpeed(const QString& text)
{
    speedValue_->setText(text);
}

void GSensorPane::resizeEvent(QResizeEvent* /*event*/)
{
    if (!laidOut_) {
        return;
    }
    const int w = width();
    const int h = height();
    // The graph leaves an 11-pixel strip on the right and a 40-pixel strip at the bottom for the
    // labels; max(1, …) keeps its size positive in a tiny pane.
    graph_->setGeometry(0, 0, std::max(1, w - 11), std::max(1, h - 40));
    for (int i = 0; i < 3; ++i) {
        // Columns are 150 pixels apart: the captions start at 20, 170 and 320, and each value
        // starts 30 pixels right of its caption.
        captions_[static_cast<std::size_t>(i)]->setGeometry(150 * i + 20, h - 30, 60, 15);
        values_[static_cast<std::size_t>(i)]->setGeometry(150 * i + 50, h - 30, 60, 15);
    }
    // The speed takes a fourth column beside Z.
    speedCaption_->setGeometry(150 * 3 + 20, h - 30, 60, 15);
    speedValue_->setGeometry(150 * 3 + 70, h - 30, 70, 15);
    // A fifth column at 610 holds the check box, 2 pixels higher and taller than the labels.
    speedCurveBox_->setGeometry(150 * 4 + 10, h - 32, 120, 19);
}

void GSensorPane::paintEvent(QPaintEvent* /*event*/)
{
    QPainter p(this);
    // The translucent labels show this fill behind their text.
    p.fillRect(rect(), CGraphStatic::kBackground);
}

void GSensorPane::mousePressEvent(QMouseEvent* event)
{
    // Dragging the pane moves the main window, as its caption would.
    if (event->button() == Qt::LeftButton && window()->windowHandle() != nullptr) {
        // The windowing system performs the move; the press is accepted either way.
        window()->windowHandle()->startSystemMove();
    }
    event->accept();
}

void GSensorPane::keyPressEvent(QKeyEvent* event)
{
    // Accepting the event keeps it from being passed on to the parent widget.
    event->accept();
}

} // namespace velorina
