/*
 * Builds the about dialog, a frameless box of fixed size that paints its own dark background,
 * picture strip and one-pixel border. Its children are a bitmap OK button, the product name, a
 * version label and a flat credits button that opens a second modal dialog of rich text. The
 * constructor places every child at fixed pixel positions inside the kWidth by kHeight box, and
 * paintEvent draws beneath them. A child widget over the strip is watched by the box's own
 * eventFilter, which turns a left press into a move by the window system because no system caption
 * exists to drag. keyPressEvent makes Return and Enter accept the box.
 */
#include "app/about_box.h"

#include "base/string_rows.h"
#include "base/string_table.h"
#include "controls/bitmap_button.h"
#include "controls/resource_manager.h"
#include "velorina_version.h"

#include <QDialogButtonBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPushButton>
#include <QTextBrowser>
#include <QVBoxLayout>
#include <QWindow>

namespace velorina {

namespace {

// The box's fixed size in pixels; the strip drawn in paintEvent and the move area both take their
// width from kWidth.
constexpr int kWidth = 291;
constexpr int kHeight = 159;
// Resource ids handed to ResourceManager::GetBitmap; the OK button passes its normal picture for
// three of the four states and its pressed picture for one.
constexpr int kStripBitmap = 101;
constexpr int kOkNormalBitmap = 104;
constexpr int kOkPressedBitmap = 105;
const QColor kBackground(75, 75, 75);
const QColor kVersionColour(200, 200, 200);

} // namespace

QString VersionLine()
{
    return QStringLiteral("Version %1 (Build %2)")
        .arg(QString::fromLatin1(VELORINA_VERSION_TEXT))
        .arg(VELORINA_BUILD_NUMBER);
}

QString CreditsText()
{
    // %1 is VersionLine() and %2 is the version of the Qt library loaded at run time, from
    // qVersion(). The two-argument arg() fills both in one pass, so a '%' inside the version line
    // is never substituted again.
    return QStringLiteral(
               "<p><b>Velorina Player</b> %1</p>"
               "<p>Free software under the GNU GPL version 3 or later: see the LICENSE file, "
               "installed as /usr/share/common-licenses/GPL-3 on Debian.</p>"
               "<p>Built on:</p><ul>"
               "<li><b>Qt %2</b> (Core, Gui, Widgets, Network, WebEngine, DBus) &mdash; GNU LGPL "
               "version 3. "
               "<a href=\"https://www.qt.io/licensing/\">qt.io/licensing</a></li>"
               "<li><b>libvlc</b> (VLC media player's library) &mdash; GNU LGPL version 2.1 or "
               "later. "
               "<a href=\"https://www.videolan.org/legal.html\">videolan.org/legal</a></li>"
               "<li><b>Leaflet</b> &mdash; BSD 2-Clause licence. "
               "<a href=\"https://leafletjs.com/\">leafletjs.com</a></li>"
               "<li>Map data &copy; <a "
               "href=\"https://www.openstreetmap.org/copyright\">OpenStreetMap"
               "</a> contributors, under the Open Database Licence; map tiles from the "
               "OpenStreetMap "
               "tile servers.</li>"
               "<li>Noto Sans CJK &mdash; SIL Open Font Licence 1.1.</li>"
               "</ul>")
        .arg(VersionLine(), QString::fromLatin1(qVersion()));
}

AboutBox::AboutBox(QWidget* parent) : QDialog(parent)
{
    // No system caption, a thin border: the picture strip is the caption.
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint);
    setWindowTitle(StringTable::Text(rows::kProductName));
    setFixedSize(kWidth, kHeight);
    // A null pixmap, when the bitmap is not found, leaves the strip's area to the plain background
    // in paintEvent.
    strip_ = ResourceManager::Instance().GetBitmap(kStripBitmap);

    okButton_ = new CMyBitmapButton(this);
    okButton_->setObjectName(QStringLiteral("ok"));
    okButton_->LoadBitmaps(kOkNormalBitmap, kOkPressedBitmap, kOkNormalBitmap, kOkNormalBitmap);
    okButton_->setText(StringTable::CurrentLanguage() == Language::Korean ? QStringLiteral("확인")
                                                                          : QStringLiteral("OK"));
    // This fallback place and size remain only when no picture loaded; with a picture,
    // SizeToContent resizes the button from that picture.
    okButton_->setGeometry(190, 120, 60, 25);
    if (!okButton_->CurrentPicture().isNull()) {
        okButton_->SizeToContent();
    }
    okButton_->setFocus();
    connect(okButton_, &QAbstractButton::clicked, this, &QDialog::accept);

    auto* name = new QLabel(StringTable::Text(rows::kProductName), this);
    name->setGeometry(30, 50, 250, 30);

    versionLabel_ = new QLabel(VersionLine(), this);
    versionLabel_->setGeometry(30, 80, 250, 30);
    QFont font(QStringLiteral("MS Sans Serif"));
    // A pixel size rather than a point size keeps the text in step with the fixed pixel layout.
    font.setPixelSize(17);
    font.setWeight(QFont::DemiBold);
    versionLabel_->setFont(font);
    // The label's palette is copied, changed and set back, so only this label's text colour
    // changes.
    QPalette versionPalette = versionLabel_->palette();
    versionPalette.setColor(QPalette::WindowText, kVersionColour);
    versionLabel_->setPalette(versionPalette);

    // Where the libraries and their licences are named.
    auto* credits = new QPushButton(StringTable::CurrentLanguage() == Language::Korean
                                        ? QStringLiteral("라이선스")
                                        : QStringLiteral("Credits"),
                                    this);
    credits->setObjectName(QStringLiteral("credits"));
    credits->setFlat(true);
    credits->setCursor(Qt::PointingHandCursor);
    credits->setGeometry(30, 120, 100, 25);
    credits->setStyleSheet(QStringLiteral("color: rgb(200, 200, 200); text-align: left;"));
    connect(credits, &QAbstractButton::clicked, this, &AboutBox::ShowCredits);
    // Return closes the box, as its OK button would; the credits open only when asked for.
    credits->setAutoDefault(false);
    creditsButton_ = credits;

    // The strip: pressing it moves the box.
    captionStrip_ = new QWidget(this);
    captionStrip_->setObjectName(QStringLiteral("captionStrip"));
    // Covers the top 29 pixels, one row more than the 28 the strip is drawn in.
    captionStrip_->setGeometry(0, 0, kWidth, 29);
    captionStrip_->installEventFilter(this);
}

void AboutBox::keyPressEvent(QKeyEvent* event)
{
    // OK is the box's default: its bitmap button is no push button QDialog would press.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        accept();
        return;
    }
    // Every other key goes to QDialog, whose handling of Escape rejects the box.
    QDialog::keyPressEvent(event);
}

void AboutBox::ShowCredits()
{
    // The credits dialog lives on the stack; exec() blocks in a nested event loop until it closes,
    // and the widgets parented to it are destroyed with it on return.
    QDialog box(this);
    // The title reuses the button's caption, so it follows the language chosen when the box was
    // built.
    box.setWindowTitle(creditsButton_->text());
    auto* layout = new QVBoxLayout(&box);
    auto* text = new QTextBrowser(&box);
    // Links open in the desktop's browser instead of navigating inside the text browser.
    text->setOpenExternalLinks(true);
    text->setHtml(CreditsText());
    layout->addWidget(text);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Close, &box);
    // The Close button reports the rejected role, so linking rejected to reject is what closes the
    // dialog.
    connect(buttons, &QDialogButtonBox::rejected, &box, &QDialog::reject);
    layout->addWidget(buttons);
    box.resize(460, 320);
    box.exec();
}

void AboutBox::paintEvent(QPaintEvent* /*event*/)
{
    QPainter painter(this);
    painter.fillRect(rect(), kBackground);
    if (!strip_.isNull()) {
        painter.drawPixmap(QRect(0, 0, kWidth, 28), strip_);
    }
    // The thin border of a window without a system caption.
    painter.setPen(QColor(110, 110, 110));
    // With a one-pixel pen, drawing rect() itself would put the right and bottom edges outside the
    // widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

bool AboutBox::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == captionStrip_ && event->type() == QEvent::MouseButtonPress &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        // windowHandle() is null until the box has a native window; a press then is still
        // swallowed but moves nothing.
        if (QWindow* window = windowHandle()) {
            window->startSystemMove();
        }
        // Consuming the press keeps it from the strip widget; other buttons and events fall
        // through to QDialog.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

} // namespace velorina
