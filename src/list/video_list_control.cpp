#include "list/video_list_control.h"

#include "base/log.h"
#include "base/string_rows.h"
#include "base/string_table.h"
#include "base/ui_thread.h"
#include "catalogue/file_loader.h"
#include "controls/bitmap_button.h"
#include "controls/control_ids.h"
#include "controls/resource_manager.h"
#include "controls/skin_drawing.h"
#include "controls/skin_list.h"
#include "list/list_rows_model.h"
#include "recovery/recovery.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QFontMetrics>
#include <QHeaderView>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QMetaObject>
#include <QMouseEvent>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <map>
#include <utility>

namespace velorina {

namespace {

constexpr const char* kClassName = "VideoListControl";

constexpr int kTitleBitmap = 152;
constexpr int kIndexColumnText = 231;
constexpr int kDateColumnText = 232;
constexpr int kTimeColumnText = 233;
constexpr int kTypeColumnText = 234;
constexpr int kPeakColumnText = 1500;
constexpr int kTripText = 1502;
constexpr int kGroupByTripText = 1503;

// "1:02:03" (hours when there are any), "4:05".
QString DurationText(double seconds)
{
    const auto whole = static_cast<long long>(std::llround(std::max(0.0, seconds)));
    const long long h = whole / 3600;
    const long long m = whole / 60 % 60;
    const long long s = whole % 60;
    return h > 0 ? QString::asprintf("%lld:%02lld:%02lld", h, m, s)
                 : QString::asprintf("%lld:%02lld", m, s);
}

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

// In the order of VideoListControl::Filter.
const std::array<ButtonLook, VideoListControl::kFilterCount> kLooks{{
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
constexpr std::array<int, VideoListControl::kFilterCount> kButtonX{40, 136, 88, 184, 232};
constexpr std::array<int, VideoListControl::kFilterCount> kInitialButtonX{40, 146, 93, 146, 189};

bool KoreanLayout()
{
    return StringTable::CurrentLanguage() == Language::Korean;
}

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

VideoListControl::VideoListControl(PlaybackEngine& engine, QWidget* parent)
    : QWidget(parent), engine_(engine)
{
    LogEvent(QStringLiteral("create"), kClassName, "VideoListControl");
    setAutoFillBackground(false);
    title_ = KoreanLayout() ? QStringLiteral("재생") : QStringLiteral("Video List");
    titleBitmap_ = ResourceManager::Instance().GetBitmap(kTitleBitmap);

    list_ = new CSkinListCtrl(this);
    SetControlId(list_, ids::list_pane::kList);
    rows_ =
        new ListRowsModel({StringTable::Text(kIndexColumnText), StringTable::Text(kDateColumnText),
                           StringTable::Text(kTimeColumnText), StringTable::Text(kTypeColumnText),
                           StringTable::Text(kPeakColumnText)},
                          this);
    list_->setModel(rows_);
    list_->setSortingEnabled(false);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setExpandsOnDoubleClick(false);
    QHeaderView* header = list_->header();
    header->setSectionsClickable(true);
    header->setSectionsMovable(true);
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setMinimumSectionSize(1); // the columns are as wide as their texts (MeasureContent)
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) { Sort(column); });
    list_->Initialise();
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);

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
    connect(buttons_[FilterAll], &QAbstractButton::clicked, this, [this] { OnAllButton(); });
    connect(buttons_[FilterEvent], &QAbstractButton::clicked, this, [this] {
        Show(TYPE_EVENT);
        CheckButton(FilterEvent);
    });
    connect(buttons_[FilterAlways], &QAbstractButton::clicked, this, [this] {
        Show(TYPE_NORMAL);
        CheckButton(FilterAlways);
    });
    connect(buttons_[FilterParking], &QAbstractButton::clicked, this, [this] {
        Show(TYPE_MOTION);
        CheckButton(FilterParking);
    });
    connect(buttons_[FilterManual], &QAbstractButton::clicked, this, [this] { OnManualButton(); });

    MeasureContent();
    laidOut_ = true;
    LayOut();
    ConnectEngine(engine_);
}

VideoListControl::~VideoListControl()
{
    // A recovery under way finishes (or cleans up) its file first; its answer to this pane,
    // posted meanwhile, is dropped with the pane.
    recoveryPool_.waitForDone();
}

void VideoListControl::ConnectEngine(PlaybackEngine& engine)
{
    connect(&engine, &PlaybackEngine::filesOpened, this,
            [this](const std::vector<RecordingPtr>& records) { Refill(records); });
    connect(&engine, &PlaybackEngine::currentIndexChanged, this,
            [this](int index) { Follow(index + 1); });
    // The engine has emptied the play list; the rows follow.
    connect(&engine, &PlaybackEngine::fileNotFound, this, &VideoListControl::Clear);
}

void VideoListControl::Refill(std::vector<RecordingPtr> records)
{
    records_ = std::move(records);
    RebuildSubLists();
    FillRows(records_);
    highlightRow_ = 1;
    currentNumber_ = 1;
    list_->SetCurrentNumber(1);
    EnableButtons();
    CheckButton(FilterAll);
}

void VideoListControl::Follow(int currentNumber)
{
    list_->SetClickedFlag(false);
    currentNumber_ = currentNumber;
    list_->SetCurrentNumber(currentNumber);
    highlightRow_ = RowOf(currentNumber, engine_.TypeFilter());
    ScrollToRow(highlightRow_);
    list_->viewport()->update();
}

void VideoListControl::Clear()
{
    FillRows({});
    currentNumber_ = -1;
    list_->SetCurrentNumber(-1);
    records_.clear();
    RebuildSubLists();
    ScrollToRow(highlightRow_);
    list_->viewport()->update();
}

void VideoListControl::RebuildSubLists()
{
    // Trips follow time, whatever order the list is sorted in.
    std::vector<const VideoFileInfo*> byTime;
    byTime.reserve(records_.size());
    for (const RecordingPtr& r : records_) {
        byTime.push_back(r.get());
    }
    std::stable_sort(byTime.begin(), byTime.end(), [](const auto* a, const auto* b) {
        return a->recordedAt().IsEarlierThan(b->recordedAt());
    });
    trips_ = GroupTrips(byTime);
    tripOf_.clear();
    for (std::size_t t = 0; t < trips_.size(); ++t) {
        for (std::size_t i = trips_[t].first; i < trips_[t].End(); ++i) {
            tripOf_[byTime[i]] = t;
        }
    }

    eventList_.clear();
    alwaysList_.clear();
    parkingList_.clear();
    manualList_.clear();
    for (const RecordingPtr& r : records_) {
        switch (r->type()) {
        case TYPE_EVENT:
            eventList_.push_back(r);
            break;
        case TYPE_NORMAL:
            alwaysList_.push_back(r);
            break;
        case TYPE_MOTION:
        case TYPE_PARKING:
            parkingList_.push_back(r);
            break;
        case TYPE_MANUAL:
            manualList_.push_back(r);
            break;
        default:
            break;
        }
    }
    MeasureContent();
}

QStringList VideoListControl::TripHeader(const Trip& trip) const
{
    QString date;
    QString time;
    if (const auto wall = trip.start.WallClock()) {
        date = wall->date.toString(QStringLiteral("yyyy-MM-dd"));
        time = wall->time.toString(QStringLiteral("HH:mm:ss"));
    }
    return {StringTable::Text(kTripText), date, time, DurationText(trip.durationSeconds),
            QStringLiteral("%1 km").arg(trip.distanceMetres / 1000.0, 0, 'f', 1)};
}

void VideoListControl::SetGroupByTrip(bool group)
{
    if (group == groupByTrip_) {
        return;
    }
    groupByTrip_ = group;
    MeasureContent(); // the trips' headers have texts of their own
    if (!records_.empty()) {
        FillRows(SubList(engine_.TypeFilter()));
        Highlight();
    }
}

void VideoListControl::UpdateRecords(std::vector<RecordingPtr> records)
{
    // A list emptied or replaced meanwhile has moved on: only the same recordings are taken.
    if (records.size() != records_.size() || records.empty()) {
        return;
    }
    records_ = std::move(records);
    RebuildSubLists();
    FillRows(SubList(engine_.TypeFilter()));
    Highlight();
}

bool VideoListControl::IsTripHeader(int row) const
{
    return rows_->IsHeader(row);
}

void VideoListControl::SetEventThreshold(double thresholdG)
{
    rows_->SetEventThreshold(thresholdG);
}

void VideoListControl::FillRows(const std::vector<RecordingPtr>& records)
{
    // The rows are installed whole: the view lays them out once and asks only for the texts of
    // the rows on screen, so even a long list holds the user-interface thread briefly.
    std::vector<RecordingPtr> shown;
    std::unordered_map<std::size_t, QStringList> headers;
    if (groupByTrip_) {
        // A header wherever the next row belongs to another trip than the row before.
        shown.reserve(records.size() + trips_.size());
        std::size_t previous = trips_.size();
        for (const RecordingPtr& r : records) {
            const auto trip = tripOf_.find(r.get());
            const std::size_t t = trip != tripOf_.end() ? trip->second : trips_.size();
            if (t != previous && t < trips_.size()) {
                headers[shown.size()] = TripHeader(trips_[t]);
                shown.push_back(nullptr);
            }
            previous = t;
            shown.push_back(r);
        }
    } else {
        shown = records;
    }
    rows_->SetRows(std::move(shown), std::move(headers));
}

const std::vector<RecordingPtr>& VideoListControl::SubList(int kind) const
{
    switch (kind) {
    case TYPE_EVENT:
        return eventList_;
    case TYPE_NORMAL:
        return alwaysList_;
    case TYPE_MOTION:
    case TYPE_PARKING:
        return parkingList_;
    case TYPE_MANUAL:
        return manualList_;
    default:
        return records_;
    }
}

int VideoListControl::RowOf(int number, int filter) const
{
    if (groupByTrip_) {
        // The rows shown are the filter's, with the trips' headers among them.
        const std::vector<RecordingPtr>& shown = rows_->Rows();
        for (std::size_t i = 0; i < shown.size(); ++i) {
            if (shown[i] != nullptr && shown[i]->listNumber == number) {
                return static_cast<int>(i);
            }
        }
        return -1;
    }
    if (filter < TYPE_EVENT || filter > TYPE_MANUAL) {
        return number - 1;
    }
    const std::vector<RecordingPtr>& list = SubList(filter);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i]->listNumber == number) {
            return static_cast<int>(i);
        }
    }
    return -1;
}

void VideoListControl::Highlight()
{
    highlightRow_ = RowOf(currentNumber_, engine_.TypeFilter());
    ScrollToRow(highlightRow_);
    list_->viewport()->update();
}

void VideoListControl::ScrollToRow(int row)
{
    if (row >= 0 && row < rows_->rowCount()) {
        list_->scrollTo(rows_->index(row, 0));
    }
}

void VideoListControl::OnAllButton()
{
    engine_.SetFilter(TYPE_ALL);
    FillRows(records_);
    Highlight();
    CheckButton(FilterAll);
}

void VideoListControl::Show(int kind)
{
    engine_.SetFilter(kind);
    FillRows(SubList(kind));
    Highlight();
}

void VideoListControl::OnManualButton()
{
    engine_.SetFilter(TYPE_MANUAL);
    FillRows(manualList_);
    Highlight();
    CheckButton(FilterManual);
}

void VideoListControl::OnMenuCommand(int command)
{
    switch (command) {
    case kMenuAll:
        EnableButtons();
        CheckButton(FilterAll);
        OnAllButton();
        break;
    case kMenuAlways:
        if (!alwaysList_.empty()) {
            Show(TYPE_NORMAL);
            CheckButton(FilterAlways);
        }
        break;
    case kMenuEvent:
        if (!eventList_.empty()) {
            Show(TYPE_EVENT);
            CheckButton(FilterEvent);
        }
        break;
    case kMenuParking:
        if (!parkingList_.empty()) {
            Show(TYPE_MOTION);
            CheckButton(FilterParking);
        }
        break;
    case kMenuRecover:
        RecoverRow(menuRow_);
        break;
    case kMenuGroupByTrip:
        SetGroupByTrip(!groupByTrip_);
        emit groupByTripChanged(groupByTrip_);
        break;
    default:
        break;
    }
}

QMenu* VideoListControl::MakeMenu(QWidget* parent)
{
    const bool korean = KoreanLayout();
    auto* menu =
        new QMenu(korean ? QStringLiteral("목록 메뉴") : QStringLiteral("List Panel Menu"), parent);
    const auto add = [&](const QString& text, int command, bool enabled) {
        QAction* action = menu->addAction(text);
        action->setData(command);
        action->setEnabled(enabled);
        connect(action, &QAction::triggered, this, [this, command] { OnMenuCommand(command); });
    };
    add(korean ? QStringLiteral("전체") : QStringLiteral("All"), kMenuAll, true);
    add(korean ? QStringLiteral("상시") : QStringLiteral("Always"), kMenuAlways,
        !alwaysList_.empty());
    add(korean ? QStringLiteral("이벤트") : QStringLiteral("Event"), kMenuEvent,
        !eventList_.empty());
    add(korean ? QStringLiteral("주차") : QStringLiteral("Parking"), kMenuParking,
        !parkingList_.empty());
    menu->addSeparator();
    QAction* group = menu->addAction(StringTable::Text(kGroupByTripText));
    group->setData(kMenuGroupByTrip);
    group->setCheckable(true);
    group->setChecked(groupByTrip_);
    connect(group, &QAction::triggered, this, [this] { OnMenuCommand(kMenuGroupByTrip); });
    const RecordingPtr row = RecordOfRow(menuRow_);
    add(StringTable::Text(rows::kRecoverCommand), kMenuRecover,
        row && row->unfinished && !recovering_);
    return menu;
}

RecordingPtr VideoListControl::RecordOfRow(int row) const
{
    return rows_->RecordAt(row); // null for a trip's header
}

void VideoListControl::RecoverRow(int row)
{
    const RecordingPtr record = RecordOfRow(row);
    if (!record || !record->unfinished || recovering_) {
        return;
    }
    LogEvent(QStringLiteral("Recover ") + record->filePath(), kClassName, "RecoverRow");
    recovering_ = true;
    // The file is read and written on a worker thread; the result comes back to this one.
    const QByteArray native = record->nativePath();
    recoveryPool_.start([this, native] {
        const recovery::RecoveryResult result = recovery::RecoverRecording(native);
        PostToUiThread(this, [this, result] {
            recovering_ = false;
            if (result.ok) {
                emit recordingRecovered(QFile::decodeName(result.outputPath));
                return;
            }
            auto* box = new QMessageBox(QMessageBox::NoIcon, StringTable::Text(rows::kProductName),
                                        StringTable::Text(rows::kRecoverFailed).arg(result.reason),
                                        QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            box->open();
            emit recoveryFailed(result.reason);
        });
    });
}

void VideoListControl::PlayRow(int row)
{
    constexpr const char* function = "OnNMDblclkVideolist";
    LogEvent(QStringLiteral("List Item Duble Click"), kClassName, function);
    const RecordingPtr record = rows_->RecordAt(row);
    if (!record) {
        return; // below the last row, or a trip's header
    }
    const int number = record->listNumber;
    engine_.Play(number - 1);
    currentNumber_ = number;
    highlightRow_ = row;
    list_->viewport()->update();
    LogEvent(QStringLiteral("end"), kClassName, function);
}

void VideoListControl::Sort(int column)
{
    switch (column) {
    case 1:
        engine_.Sort(PlaybackSession::SortKey::Date);
        break;
    case 2:
        engine_.Sort(PlaybackSession::SortKey::Time);
        break;
    case 3:
        engine_.Sort(PlaybackSession::SortKey::Type);
        break;
    default:
        return;
    }
    records_ = engine_.Recordings();
    RebuildSubLists();
    // The recording that plays has a new number in the new order: the blue row follows it.
    const RecordingPtr current = engine_.Current();
    currentNumber_ = current ? current->listNumber : -1;
    list_->SetCurrentNumber(currentNumber_);
    switch (checked_) {
    case FilterEvent:
        Show(TYPE_EVENT);
        break;
    case FilterAlways:
        Show(TYPE_NORMAL);
        break;
    case FilterParking:
        Show(TYPE_MOTION);
        break;
    default:
        OnAllButton();
        break;
    }
}

void VideoListControl::EnableButtons()
{
    buttons_[FilterAll]->setEnabled(true);
    buttons_[FilterEvent]->setEnabled(!eventList_.empty());
    buttons_[FilterAlways]->setEnabled(!alwaysList_.empty());
    buttons_[FilterParking]->setEnabled(!parkingList_.empty());
    buttons_[FilterManual]->setEnabled(!manualList_.empty());
}

void VideoListControl::CheckButton(Filter filter)
{
    checked_ = filter;
    for (int f = 0; f < kFilterCount; ++f) {
        SetButtonPictures(static_cast<Filter>(f), f == filter);
    }
    buttons_[filter]->setFocus(Qt::OtherFocusReason);
}

void VideoListControl::SetButtonPictures(Filter filter, bool checked)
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

void VideoListControl::MeasureContent()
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

void VideoListControl::SetColumnWidths()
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

int VideoListControl::ButtonShift() const
{
    // The buttons start after the title when the title is wider than the room left for it
    // ("Video List"); the short Korean title keeps the usual places.
    const int titleEnd = kTitleRect.x() + fontMetrics().horizontalAdvance(title_) + 6;
    return std::max(0, titleEnd - kButtonX[0]);
}

void VideoListControl::LayOut()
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

void VideoListControl::paintEvent(QPaintEvent* /*event*/)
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

void VideoListControl::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    if (laidOut_) {
        LayOut();
    }
}

void VideoListControl::contextMenuEvent(QContextMenuEvent* event)
{
    const QPoint inList = list_->viewport()->mapFromGlobal(event->globalPos());
    const int under =
        list_->viewport()->rect().contains(inList) ? list_->indexAt(inList).row() : -1;
    SetMenuRow(under >= 0 ? under : highlightRow_);
    QMenu* menu = MakeMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

bool VideoListControl::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_->viewport()) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton) {
                // The row under the pointer: the skinned list drops its selection after a paint.
                PlayRow(list_->indexAt(mouse->position().toPoint()).row());
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonPress) {
            list_->SetClickedFlag(true);
        }
    } else if (watched == list_) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                PlayRow(list_->currentIndex().isValid() ? list_->currentIndex().row() : -1);
                return true;
            }
        } else if (event->type() == QEvent::Show || event->type() == QEvent::Hide) {
            // The scroll bar is the list's sibling: it goes with the list when the list alone
            // is shown or hidden.
            if (list_->ScrollBar() != nullptr) {
                list_->ScrollBar()->setVisible(!list_->isHidden());
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}

} // namespace velorina
