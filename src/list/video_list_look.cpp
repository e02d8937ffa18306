// The pane's look: its title band, the filter buttons' pictures and places, the columns'
// widths from their texts.

#include "base/string_table.h"
#include "catalogue/file_loader.h"
#include "controls/bitmap_button.h"
#include "controls/control_ids.h"
#include "controls/resource_manager.h"
#include "controls/skin_drawing.h"
#include "controls/skin_list.h"
#include "list/video_list_control.h"

#include <QFontMetrics>
#include <QHeaderView>
#include <QPainter>

#include <algorithm>
#include <map>
#include <utility>

namespace velorina {

namespace {

constexpr int kTitleBitmap = 152;

constexpr int kButtonWidth = 43;
constexpr int kButtonHeight = 23;
constexpr int kButtonTop = 5;
constexpr int kTitleBandHeight = 33;
const QRect kTitleRect(10, 11, 70, 20);

// The pictures of a filter button (normal, pressed, focus, disabled).
struct PictureSet
{
    int normal;
    int selected;
    int focus;
    int disabled;
};

struct ButtonLook
{
    int id;
    PictureSet checked;
    PictureSet unchecked;
    PictureSet initial; // before the first check
    const char16_t* english;
    const char16_t* korean;
};

// In the order of ListPane::Filter.
const std::array<ButtonLook, ListPane::kFilterCount> kLooks{{
    {ids::list_pane::kAll,
     {128, 128, 128, 130},
     {145, 145, 145, 130},
     {128, 128, 128, 128},
     u"All",
     u"전체"},
    {ids::list_pane::kEvent,
     {140, 140, 140, 142},
     {139, 139, 139, 142},
     {139, 139, 139, 142},
     u"Event",
     u"이벤트"},
    {ids::list_pane::kAlways,
     {134, 134, 134, 136},
     {138, 138, 138, 136},
     {138, 139, 139, 136},
     u"Always",
     u"상시"},
    {ids::list_pane::kParking,
     {147, 147, 147, 149},
     {146, 146, 146, 149},
     {146, 146, 146, 149},
     u"Parking",
     u"주차"},
    {ids::list_pane::kManual,
     {349, 349, 349, 350},
     {348, 348, 348, 350},
     {348, 348, 348, 350},
     u"",
     u"수동"},
}};

// Where the buttons stand once the pane is laid out, and before (all disabled).
constexpr std::array<int, ListPane::kFilterCount> kButtonX{40, 136, 88, 184, 232};
constexpr std::array<int, ListPane::kFilterCount> kInitialButtonX{40, 146, 93, 146, 189};

// The room the skinned list leaves around a cell's text (6 pixels before it, 2 after) and a
// column title's (2 on each side), and a gap so that the texts of neighbouring columns never
// touch.
constexpr int kCellMargins = 8;
constexpr int kTitleMargins = 4;
constexpr int kTextGap = 4;
// The list's right edge that the skinned scroll bar covers.
constexpr int kScrollBarRoom = 21;
// Room after the last filter button.
constexpr int kButtonRowEnd = 4;

// text with each digit made the font's widest one: the widest text of its shape.
QString WidestDigits(const QString& text, const QFontMetrics& metrics)
{
    QChar widest = u'0';
    for (char16_t digit = u'1'; digit <= u'9'; ++digit) {
        if (metrics.horizontalAdvance(QChar(digit)) > metrics.horizontalAdvance(widest)) {
            widest = QChar(digit);
        }
    }
    QString out = text;
    for (QChar& c : out) {
        if (c.isDigit()) {
            c = widest;
        }
    }
    return out;
}

} // namespace

bool ListPane::KoreanLayout()
{
    return StringTable::CurrentLanguage() == Language::Korean;
}

void ListPane::MakeTitleAndButtons()
{
    title_ = KoreanLayout() ? QStringLiteral("재생") : QStringLiteral("Video List");
    titleBitmap_ = ResourceManager::Instance().GetBitmap(kTitleBitmap);
    for (int f = 0; f < kFilterCount; ++f) {
        auto* button = new CMyBitmapButton(this);
        const ButtonLook& look = kLooks[static_cast<std::size_t>(f)];
        SetControlId(button, look.id);
        button->setText(QString::fromUtf16(KoreanLayout() ? look.korean : look.english));
        button->LoadBitmaps(look.initial.normal, look.initial.selected, look.initial.focus,
                            look.initial.disabled);
        button->setGeometry(kInitialButtonX[static_cast<std::size_t>(f)], kButtonTop, kButtonWidth,
                            kButtonHeight);
        button->setEnabled(false);
        buttons_[static_cast<std::size_t>(f)] = button;
    }
    // The Manual button exists in both layouts, but only the Korean one shows it.
    buttons_[FilterManual]->setVisible(KoreanLayout());
}

void ListPane::EnableButtons()
{
    buttons_[FilterAll]->setEnabled(true);
    buttons_[FilterEvent]->setEnabled(!eventList_.empty());
    buttons_[FilterAlways]->setEnabled(!alwaysList_.empty());
    buttons_[FilterParking]->setEnabled(!parkingList_.empty());
    buttons_[FilterManual]->setEnabled(!manualList_.empty());
}

void ListPane::CheckButton(Filter filter)
{
    checked_ = filter;
    for (int f = 0; f < kFilterCount; ++f) {
        SetButtonPictures(static_cast<Filter>(f), f == filter);
    }
    buttons_[filter]->setFocus(Qt::OtherFocusReason);
}

void ListPane::SetButtonPictures(Filter filter, bool checked)
{
    const ButtonLook& look = kLooks[static_cast<std::size_t>(filter)];
    const PictureSet& set = checked ? look.checked : look.unchecked;
    CMyBitmapButton* button = buttons_[filter];
    button->LoadBitmaps(set.normal, set.selected, set.focus, set.disabled);
    button->setCheckable(true);
    button->setChecked(checked);
    button->setCheckable(false);
    button->update();
}

void ListPane::MeasureContent()
{
    const QFontMetrics cell(list_->font());
    QFont boldFont = list_->font();
    boldFont.setBold(true); // a trip's header row
    const QFontMetrics bold(boldFont);
    const QFontMetrics title(list_->header()->font());
    std::array<int, kPeakColumn + 1> widths{};
    const auto fit = [&](int column, const QString& text, const QFontMetrics& metrics,
                         int margins) {
        const auto c = static_cast<std::size_t>(column);
        widths[c] = std::max(widths[c], metrics.horizontalAdvance(text) + margins + kTextGap);
    };
    for (int column = 0; column <= kPeakColumn; ++column) {
        fit(column, list_->HeaderText(column), title, kTitleMargins);
    }
    // Numbers, dates, times and peaks have one shape each: its widest text stands for all.
    const QString count = QString::number(std::max<std::size_t>(records_.size(), 1));
    fit(0, WidestDigits(count, cell), cell, kCellMargins);
    fit(1, WidestDigits(QStringLiteral("2000-01-01"), cell), cell, kCellMargins);
    fit(2, WidestDigits(QStringLiteral("00:00:00"), cell), cell, kCellMargins);
    fit(kPeakColumn, WidestDigits(QStringLiteral("00.00 g"), cell), cell, kCellMargins);
    // The type words of the recordings there are: one record of each type, finished or not.
    std::map<std::pair<int, bool>, const VideoFileInfo*> kinds;
    for (const RecordingPtr& r : records_) {
        kinds.try_emplace({r->type(), r->unfinished}, r.get());
    }
    int unfinishedType = 0; // the widest type word of an unfinished recording
    for (const auto& [kind, record] : kinds) {
        if (record->unfinished) {
            unfinishedType =
                std::max(unfinishedType, cell.horizontalAdvance(CFileLoader::RowTypeText(*record)));
        } else {
            fit(3, CFileLoader::RowTypeText(*record), cell, kCellMargins);
        }
    }
    if (groupByTrip_) {
        for (const Trip& trip : trips_) {
            const QStringList texts = TripHeader(trip);
            for (int column = 0; column <= kPeakColumn && column < texts.size(); ++column) {
                fit(column, texts[column], bold, kCellMargins);
            }
        }
    }
    // An unfinished recording's type ("Event (unfinished)") runs on over its peak cell, which
    // stays empty: its samples are never read.
    const int typeAndPeak = unfinishedType > 0 ? unfinishedType + kCellMargins + kTextGap : 0;
    widths[3] += std::max(0, typeAndPeak - widths[3] - widths[kPeakColumn]);
    int needed = kScrollBarRoom;
    for (const int w : widths) {
        needed += w;
    }
    // The filter buttons shown, after the title.
    for (int f = 0; f < kFilterCount; ++f) {
        if (!buttons_[static_cast<std::size_t>(f)]->isHidden()) {
            needed = std::max(needed, kButtonX[static_cast<std::size_t>(f)] + ButtonShift() +
                                          kButtonWidth + kButtonRowEnd);
        }
    }
    contentColumns_ = widths;
    if (laidOut_) {
        SetColumnWidths();
    }
    if (needed != contentWidth_) {
        contentWidth_ = needed;
        emit contentWidthChanged(needed);
    }
}

void ListPane::SetColumnWidths()
{
    // Each column gets its share of the room in proportion to its texts' width: wider than
    // its texts whenever the pane is as wide as ContentWidth; narrower only in a pane that is
    // not (a window below its least size), where texts are cut short with an ellipsis.
    const int room = std::max(0, width() - kScrollBarRoom);
    int needed = 0;
    for (const int w : contentColumns_) {
        needed += w;
    }
    if (needed <= 0) {
        return;
    }
    int given = 0;
    for (int column = 0; column <= kPeakColumn; ++column) {
        const int w = column == kPeakColumn
                          ? room - given
                          : contentColumns_[static_cast<std::size_t>(column)] * room / needed;
        list_->setColumnWidth(column, w);
        given += w;
    }
}

int ListPane::ButtonShift() const
{
    // The buttons start after the title when the title is wider than the room left for it
    // ("Video List"); the short Korean title keeps the usual places.
    const int titleEnd = kTitleRect.x() + fontMetrics().horizontalAdvance(title_) + 6;
    return std::max(0, titleEnd - kButtonX[0]);
}

void ListPane::LayOut()
{
    const int w = width();
    const int h = height();
    const int shift = ButtonShift();
    for (int f = 0; f < kFilterCount; ++f) {
        buttons_[static_cast<std::size_t>(f)]->setGeometry(
            kButtonX[static_cast<std::size_t>(f)] + shift, kButtonTop, kButtonWidth, kButtonHeight);
    }
    list_->setGeometry(1, 35, w + 1, std::max(0, h - 38));
    list_->PositionScrollBar();
    SetColumnWidths();
}

void ListPane::paintEvent(QPaintEvent* /*event*/)
{
    QPainter p(this);
    p.fillRect(rect(), skin::kPaneBackground);
    if (!titleBitmap_.isNull()) {
        p.drawPixmap(QRect(0, 0, width(), kTitleBandHeight), titleBitmap_);
    }
    p.setPen(skin::kText);
    p.setFont(font());
    const QRect titleRect(
        kTitleRect.topLeft(),
        QSize(std::max(kTitleRect.width(), fontMetrics().horizontalAdvance(title_)),
              kTitleRect.height()));
    p.drawText(titleRect, Qt::AlignLeft | Qt::AlignTop | Qt::TextSingleLine, title_);
}

void ListPane::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (laidOut_) {
        LayOut();
    }
}

} // namespace velorina
