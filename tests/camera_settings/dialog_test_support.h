#pragma once

// Pieces of the settings dialog tests: a stand-in for the system's volumes, answering message
// boxes and acting on a modal dialog once it shows.

#include "camera_settings/volume_service.h"

#include <QAbstractButton>
#include <QApplication>
#include <QElapsedTimer>
#include <QMessageBox>
#include <QThread>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace settings_test {

// The volumes the dialog sees; Format records how it was called and changes the label.
class FakeVolumes : public velorina::VolumeService
{
public:
    QList<velorina::DriveInfo> Drives() override { return drives; }
    velorina::VolumeResult Format(const velorina::DriveInfo& drive, const QString& label) override
    {
        ++formatCalls;
        formatOnUiThread = QThread::currentThread() == qApp->thread();
        formattedLabel = label;
        if (result.ok) {
            for (velorina::DriveInfo& d : drives) {
                if (d.device == drive.device) {
                    d.label = label;
                }
            }
        }
        return result;
    }

    QList<velorina::DriveInfo> drives;
    velorina::VolumeResult result{true, {}};
    int formatCalls = 0;
    bool formatOnUiThread = true;
    QString formattedLabel;
};

// Waits (at most 10 s) for a modal widget of type T to show, then calls act with it. A test
// that expects it checks Seen(); the failure message says what was waited for.
template <class T> class OnModal
{
public:
    OnModal(const char* what, std::function<void(T*)> act) : what_(what), act_(std::move(act))
    {
        clock_.start();
        timer_.setInterval(10);
        QObject::connect(&timer_, &QTimer::timeout, [this] { Poll(); });
        timer_.start();
    }
    bool Seen() const { return seen_; }

private:
    void Poll()
    {
        if (T* widget = qobject_cast<T*>(QApplication::activeModalWidget())) {
            timer_.stop();
            seen_ = true;
            act_(widget);
        } else if (clock_.elapsed() > 10000) {
            timer_.stop();
            ADD_FAILURE() << "no " << what_ << " showed within 10 s";
        }
    }

    const char* what_;
    std::function<void(T*)> act_;
    QTimer timer_;
    QElapsedTimer clock_;
    bool seen_ = false;
};

// Answers the message boxes that show next, one answer each, and keeps their texts.
class MessageBoxes
{
public:
    explicit MessageBoxes(QList<QMessageBox::StandardButton> answers) : answers_(std::move(answers))
    {
        Next();
    }
    const QStringList& Texts() const { return texts_; }

private:
    void Next()
    {
        if (answers_.isEmpty()) {
            return;
        }
        const QMessageBox::StandardButton answer = answers_.takeFirst();
        current_ =
            std::make_unique<OnModal<QMessageBox>>("message box", [this, answer](QMessageBox* box) {
                texts_ << box->text();
                box->button(answer)->click();
                QTimer::singleShot(0, &context_, [this] { Next(); });
            });
    }

    QObject context_; // drops the pending step when the answers go
    QList<QMessageBox::StandardButton> answers_;
    std::unique_ptr<OnModal<QMessageBox>> current_;
    QStringList texts_;
};

} // namespace settings_test
