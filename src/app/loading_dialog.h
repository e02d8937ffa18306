#pragma once

#include <QWidget>

class QLabel;

namespace velorina {

// The "Loading..." window shown while an open or a drop is scanned: two fixed texts and how
// many files have been examined so far.
class CLoadingDlg : public QWidget
{
    Q_OBJECT
public:
    explicit CLoadingDlg(QWidget* owner);
    // Shows it centred over its owner.
    void ShowCentred();
    void SetProgress(int examined, int total);
    QString ProgressText() const;

private:
    QLabel* progress_ = nullptr;
};

} // namespace velorina
