/*
 * Shows a small dark window with two fixed messages and a progress line, all taken from built-in
 * English or Korean texts chosen by the current language. The caller creates it, places it with
 * ShowCentred and updates the count through SetProgress as files are examined.
 */
#include "app/loading_dialog.h"

#include "base/string_table.h"

#include <QLabel>
#include <QVBoxLayout>

namespace velorina {

namespace {

struct LoadingTexts
{
    const char16_t* caption;
    const char16_t* wait;
    const char16_t* delay;
    const char16_t* progress; // %1 examined, %2 found
};

const LoadingTexts& Texts()
{
    static const LoadingTexts english{
        u"Loading...", u"Please wait. Open Video File.",
        u"Time may be delayed, depending on the capacity of the SD card.",
        u"%1 of %2 files examined"};
    static const LoadingTexts korean{
        u"Loading...", u"잠시 기다려 주세요. 영상 파일을 여는 중입니다.",
        u"SD 카드의 용량에 따라 시간이 걸릴 수 있습니다.", u"파일 %2개 중 %1개 확인"};
    // Any language other than Korean gets the English texts. The language is read on every call,
    // so each label takes the language in force when it is set.
    return StringTable::CurrentLanguage() == Language::Korean ? korean : english;
}

} // namespace

CLoadingDlg::CLoadingDlg(QWidget* owner) : QWidget(owner, Qt::Dialog)
{
    setWindowTitle(QString::fromUtf16(Texts().caption));
    // The viewer's dark look.
    QPalette palette = this->palette();
    palette.setColor(QPalette::Window, QColor(51, 51, 51));
    palette.setColor(QPalette::WindowText, QColor(200, 200, 200));
    setPalette(palette);
    setAutoFillBackground(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(18, 14, 18, 14);
    layout->addWidget(new QLabel(QString::fromUtf16(Texts().wait), this));
    layout->addWidget(new QLabel(QString::fromUtf16(Texts().delay), this));
    progress_ = new QLabel(this);
    layout->addWidget(progress_);
    // Shows "0 of 0 files examined" until the first update.
    SetProgress(0, 0);
}

void CLoadingDlg::ShowCentred()
{
    // The size is fitted to the texts first, so that rect() is the final size when centring.
    adjustSize();
    if (QWidget* owner = parentWidget()) {
        const QRect area = owner->frameGeometry();
        // Puts the window's centre on the owner frame's centre: for a frame centred at (500, 400)
        // and a 300×100 window, rect().center() is (149, 49), so the window moves to (351, 351).
        move(area.center() - rect().center());
    }
    show();
    raise();
}

void CLoadingDlg::SetProgress(int examined, int total)
{
    // %1 is always the examined count and %2 the total; the Korean text names them in the other
    // order, which the numbered placeholders allow.
    progress_->setText(QString::fromUtf16(Texts().progress).arg(examined).arg(total));
}

} // namespace velorina
