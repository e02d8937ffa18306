#pragma once

#include <QDialog>
#include <QPixmap>
#include <QString>

class QAbstractButton;
class QLabel;

namespace velorina {

class CMyBitmapButton;

// "Version 0.1.0 (Build 57)": the program's version and build number as the build system
// wrote them, the same ones --version prints.
QString VersionLine();

// The libraries and data the program stands on, with their licences, as rich text.
QString CreditsText();

// The about box: product name and version on a dark background under a picture strip that
// serves as its caption (drag it to move the box); OK closes it, "Credits" lists the libraries.
class AboutBox : public QDialog
{
    Q_OBJECT
public:
    explicit AboutBox(QWidget* parent = nullptr);

    CMyBitmapButton* OkButton() const { return okButton_; }
    QWidget* CaptionStrip() const { return captionStrip_; }
    QAbstractButton* CreditsButton() const { return creditsButton_; }
    QLabel* VersionLabel() const { return versionLabel_; }

    // Shows the credits (modal, owned by the box).
    void ShowCredits();

    // A press on the caption strip starts a system move of the box.
    bool eventFilter(QObject* watched, QEvent* event) override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    QPixmap strip_;
    CMyBitmapButton* okButton_ = nullptr;
    QWidget* captionStrip_ = nullptr;
    QAbstractButton* creditsButton_ = nullptr;
    QLabel* versionLabel_ = nullptr;
};

} // namespace velorina
