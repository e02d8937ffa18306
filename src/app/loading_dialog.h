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

private:
    QLabel* progress_ = nullptr;
};

// The name new code uses (the camera software's own name is kept for the existing code).
using LoadingWindow = CLoadingDlg;

} // namespace velorina
