// The main window on the desktop: painting, its own moving and sizing (it has no system
// caption), maximised and full screen, the remembered place, paths from a later start.

#include "app/main_layout.h"
#include "app/main_window.h"
#include "playback/player_pane.h"

#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSettings>
#include <QStandardPaths>
#include <QWindow>

#include <algorithm>
#include <atomic>

namespace velorina {

namespace {

const QColor kMarginColour(39, 38, 40);

QSettings PlaceFile()
{
    return QSettings(MainWindow::PlaceFilePath(), QSettings::IniFormat);
}

// Process-wide, as the window's maximise button leaves it.
std::atomic<bool> gMainWindowMaximised{false};

} // namespace

void MainWindow::ToggleMaximised()
{
    const bool maximise = !gMainWindowMaximised.load();
    gMainWindowMaximised.store(maximise);
    if (maximise) {
        showMaximized();
    } else {
        showNormal();
    }
}

// ---- painting and the window's own mouse handling -----------------------------------------

void MainWindow::paintEvent(QPaintEvent* /*e*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), kMarginColour);
    if (!videoMaximised_.load()) {
        if (!captionBackground_.isNull()) {
            painter.drawPixmap(QRect(0, 0, width(), kCaptionHeight), captionBackground_);
        }
    }
    if (!shown_) {
        shown_ = true;
        emit firstPainted();
    }
}

void MainWindow::resizeEvent(QResizeEvent* /*e*/)
{
    if (initialised_) {
        Layout();
    }
}

void MainWindow::mousePressEvent(QMouseEvent* e)
{
    if (e->button() != Qt::LeftButton || windowHandle() == nullptr) {
        QWidget::mousePressEvent(e);
        return;
    }
    // No system caption: the body drags the window, the right and bottom bands size it.
    switch (HitTestMainWindow(size(), e->position().toPoint())) {
    case HitArea::Body:
        windowHandle()->startSystemMove();
        break;
    case HitArea::Right:
        windowHandle()->startSystemResize(Qt::RightEdge);
        break;
    case HitArea::Bottom:
        windowHandle()->startSystemResize(Qt::BottomEdge);
        break;
    case HitArea::BottomRight:
        windowHandle()->startSystemResize(Qt::RightEdge | Qt::BottomEdge);
        break;
    }
    e->accept();
}

void MainWindow::mouseMoveEvent(QMouseEvent* e)
{
    switch (HitTestMainWindow(size(), e->position().toPoint())) {
    case HitArea::Body:
        unsetCursor();
        break;
    case HitArea::Right:
        setCursor(Qt::SizeHorCursor);
        break;
    case HitArea::Bottom:
        setCursor(Qt::SizeVerCursor);
        break;
    case HitArea::BottomRight:
        setCursor(Qt::SizeFDiagCursor);
        break;
    }
    QWidget::mouseMoveEvent(e);
}

void MainWindow::mouseDoubleClickEvent(QMouseEvent* e)
{
    // The body counts as caption: a double click maximises or restores.
    if (e->button() == Qt::LeftButton) {
        ToggleMaximised();
        e->accept();
        return;
    }
    QWidget::mouseDoubleClickEvent(e);
}

void MainWindow::keyPressEvent(QKeyEvent* e)
{
    // Keys that are no accelerator stop here: Enter and Escape never close the window.
    e->accept();
}

void MainWindow::changeEvent(QEvent* e)
{
    if (e->type() == QEvent::ActivationChange) {
        active_ = isActiveWindow();
    }
    QWidget::changeEvent(e);
}

// ---- the desktop: place, full screen, later starts -------------------------------------

QString MainWindow::PlaceFilePath()
{
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) +
           QStringLiteral("/velorina/window.ini");
}

void MainWindow::ShowAsRemembered()
{
    QSettings place = PlaceFile();
    const QRect wanted = place.value(QStringLiteral("window/geometry")).toRect();
    sideWidth_ = std::max(0, place.value(QStringLiteral("window/sideWidth"), 0).toInt());
    const bool maximised = place.value(QStringLiteral("window/maximised"), false).toBool();
    QScreen* screen = wanted.isEmpty() ? nullptr : QGuiApplication::screenAt(wanted.center());
    if (screen == nullptr) {
        screen = QGuiApplication::primaryScreen();
    }
    const QRect available = screen != nullptr ? screen->availableGeometry() : QRect();
    if (!available.isEmpty()) {
        setMinimumSize(MinimumWindowSize(available));
    }
    setGeometry(FitWindowToScreen(wanted, available));
    if (initialised_) {
        Layout(); // the remembered column's width, whether or not the size changed
    }
    gMainWindowMaximised.store(maximised);
    if (maximised) {
        showMaximized();
    } else {
        show();
    }
}

void MainWindow::SaveWindowPlace()
{
    if (!isVisible() && !isMinimized()) {
        return; // never shown (tests): nothing to remember
    }
    const bool maximised = isMaximized() || gMainWindowMaximised.load();
    // Maximised or full screen, the size to come back to is the normal one.
    const QRect normal = (maximised || isFullScreen()) ? normalGeometry() : geometry();
    QSettings place = PlaceFile();
    if (!normal.isEmpty()) {
        place.setValue(QStringLiteral("window/geometry"), normal);
    }
    place.setValue(QStringLiteral("window/maximised"), maximised);
    if (sideWidth_ > 0) {
        place.setValue(QStringLiteral("window/sideWidth"), sideWidth_);
    }
}

void MainWindow::ToggleFullScreen()
{
    if (isFullScreen()) {
        if (fullScreenMaximised_ && videoMaximised_.load()) {
            OnBnClickedVideoMaximizeBtn();
        }
        fullScreenMaximised_ = false;
        if (gMainWindowMaximised.load()) {
            showMaximized();
        } else {
            showNormal();
        }
        return;
    }
    fullScreenMaximised_ = !videoMaximised_.load();
    if (fullScreenMaximised_) {
        OnBnClickedVideoMaximizeBtn();
    }
    showFullScreen();
}

bool MainWindow::eventFilter(QObject* watched, QEvent* e)
{
    if (e->type() == QEvent::MouseButtonDblClick &&
        static_cast<QMouseEvent*>(e)->button() == Qt::LeftButton) {
        ToggleFullScreen();
        return true;
    }
    return QWidget::eventFilter(watched, e);
}

void MainWindow::OpenFromAnotherStart(const NativePaths& paths)
{
    if (isMinimized()) {
        showNormal();
    }
    raise();
    activateWindow();
    opener_->OpenLater(paths);
}

} // namespace velorina
