/*
 * Builds and drives the recording list pane. The constructor makes the skinned list and its
 * ListRowsModel, the filter buttons and their handlers, measures and lays out, and then connects
 * the engine. Engine signals refill the rows (Refill), move the blue row (Follow) or empty the
 * list (Clear); user actions such as the filter buttons, header clicks, a double click or Enter
 * call the engine first, then refill the rows from records_ or one of its sub-lists and highlight
 * again. RebuildSubLists follows every change to records_ so that the filter lists match it.
 * currentNumber_ is a 1-based list number, highlightRow_ a row index, and RowOf maps one to the
 * other under the engine's filter.
 */
#include "list/video_list_control.h"

#include "base/log.h"
#include "base/string_table.h"
#include "base/ui_thread.h"
#include "controls/bitmap_button.h"
#include "controls/control_ids.h"
#include "controls/skin_list.h"
#include "list/list_rows_model.h"

#include <QHeaderView>
#include <QKeyEvent>
#include <QMouseEvent>

#include <utility>

namespace velorina {

namespace {

constexpr const char* kClassName = "VideoListControl";

// String table keys of the five column titles, in column order.
constexpr int kIndexColumnText = 231;
constexpr int kDateColumnText = 232;
constexpr int kTimeColumnText = 233;
constexpr int kTypeColumnText = 234;
constexpr int kPeakColumnText = 1500;

} // namespace

ListPane::ListPane(PlaybackEngine& engine, QWidget* parent) : QWidget(parent), engine_(engine)
{
    LogEvent(QStringLiteral("create"), kClassName, "VideoListControl");
    setAutoFillBackground(false);

    list_ = new CSkinListCtrl(this);
    SetControlId(list_, ids::list_pane::kList);
    // The titles are looked up in the language of the moment; the model keeps them for headerData.
    rows_ =
        new ListRowsModel({StringTable::Text(kIndexColumnText), StringTable::Text(kDateColumnText),
                           StringTable::Text(kTimeColumnText), StringTable::Text(kTypeColumnText),
                           StringTable::Text(kPeakColumnText)},
                          this);
    list_->setModel(rows_);
    // Sorting in the view stays off: a header click goes to Sort, which has the engine reorder the
    // shared play list.
    list_->setSortingEnabled(false);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setExpandsOnDoubleClick(false);
    QHeaderView* header = list_->header();
    header->setSectionsClickable(true);
    header->setSectionsMovable(true);
    // Fixed, so the user cannot drag a width; SetColumnWidths sets each one from MeasureContent's
    // widths.
    header->setSectionResizeMode(QHeaderView::Fixed);
    header->setMinimumSectionSize(1); // the columns are as wide as their texts (MeasureContent)
    header->setStretchLastSection(false);
    header->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) { Sort(column); });
    list_->Initialise();
    // The list itself gets the key and show/hide events and its viewport the mouse events;
    // eventFilter tells the two apart.
    list_->installEventFilter(this);
    list_->viewport()->installEventFilter(this);

    MakeTitleAndButtons();
    connect(buttons_[FilterAll], &QAbstractButton::clicked, this, [this] { OnAllButton(); });
    // Event, Always and Parking map to TYPE_EVENT, TYPE_NORMAL and TYPE_MOTION through Show, and
    // each then checks its own button, since Show checks none.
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

    // laidOut_ is still false here, so MeasureContent only stores the widths and LayOut applies
    // them; resizeEvent also ignores resizes until this point.
    MeasureContent();
    laidOut_ = true;
    LayOut();
    // Connected last: the handlers use the list, model and buttons made above.
    ConnectEngine(engine_);
}

ListPane::~ListPane()
{
    // A recovery under way finishes (or cleans up) its file first; its answer to this pane,
    // posted meanwhile, is dropped with the pane.
    recovery_.Shutdown();
}

void ListPane::ConnectEngine(PlaybackEngine& engine)
{
    connect(&engine, &PlaybackEngine::filesOpened, this,
            [this](const std::vector<RecordingPtr>& records) { Refill(records); });
    connect(&engine, &PlaybackEngine::currentIndexChanged, this,
            [this](int index) { Follow(index + 1); });
    // The engine has emptied the play list; the rows follow.
    connect(&engine, &PlaybackEngine::fileNotFound, this, &ListPane::Clear);
}

void ListPane::Refill(std::vector<RecordingPtr> records)
{
    records_ = std::move(records);
    RebuildSubLists();
    FillRows(records_);
    highlightRow_ = 1;
    currentNumber_ = 1;
    list_->SetCurrentNumber(1);
    // A filter button is enabled only when its sub-list has recordings, so RebuildSubLists has to
    // run first.
    EnableButtons();
    CheckButton(FilterAll);
}

void ListPane::Follow(int currentNumber)
{
    // Resets the flag a mouse press on the viewport sets in eventFilter.
    list_->SetClickedFlag(false);
    currentNumber_ = currentNumber;
    list_->SetCurrentNumber(currentNumber);
    // Looked up under the engine's filter, since the rows shown may be a sub-list or include trip
    // headers; -1 when the recording is not shown.
    highlightRow_ = RowOf(currentNumber, engine_.TypeFilter());
    ScrollToRow(highlightRow_);
    list_->viewport()->update();
}

void ListPane::Clear()
{
    FillRows({});
    currentNumber_ = -1;
    list_->SetCurrentNumber(-1);
    records_.clear();
    RebuildSubLists();
    // highlightRow_ keeps its old value, but ScrollToRow ignores it now that the model has no
    // rows.
    ScrollToRow(highlightRow_);
    list_->viewport()->update();
}

void ListPane::SetGroupByTrip(bool group)
{
    if (group == groupByTrip_) {
        return;
    }
    groupByTrip_ = group;
    // Measured before the refill, since the trips' headers change the widths; with no records the
    // new width still applies.
    MeasureContent(); // the trips' headers have texts of their own
    if (!records_.empty()) {
        FillRows(SubList(engine_.TypeFilter()));
        Highlight();
    }
}

void ListPane::UpdateRecords(std::vector<RecordingPtr> records)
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

void ListPane::Highlight()
{
    highlightRow_ = RowOf(currentNumber_, engine_.TypeFilter());
    ScrollToRow(highlightRow_);
    list_->viewport()->update();
}

void ListPane::ScrollToRow(int row)
{
    // row may be -1 from RowOf or beyond the rows shown; either is ignored.
    if (row >= 0 && row < rows_->rowCount()) {
        list_->scrollTo(rows_->index(row, 0));
    }
}

void ListPane::OnAllButton()
{
    // The engine's filter is set first so that Highlight's RowOf works under TYPE_ALL.
    engine_.SetFilter(TYPE_ALL);
    FillRows(records_);
    Highlight();
    CheckButton(FilterAll);
}

void ListPane::Show(int kind)
{
    engine_.SetFilter(kind);
    FillRows(SubList(kind));
    Highlight();
}

void ListPane::OnManualButton()
{
    engine_.SetFilter(TYPE_MANUAL);
    // Manual rows come straight from manualList_, not from SubList.
    FillRows(manualList_);
    Highlight();
    CheckButton(FilterManual);
}

void ListPane::PlayRow(int row)
{
    constexpr const char* function = "OnNMDblclkVideolist";
    LogEvent(QStringLiteral("List Item Duble Click"), kClassName, function);
    const RecordingPtr record = rows_->RecordAt(row);
    if (!record) {
        return; // below the last row, or a trip's header
    }
    const int number = record->listNumber;
    // Numbers are 1-based and engine indices 0-based: number 3 plays index 2. The highlight moves
    // at once instead of waiting for currentIndexChanged.
    engine_.Play(number - 1);
    currentNumber_ = number;
    highlightRow_ = row;
    list_->viewport()->update();
    LogEvent(QStringLiteral("end"), kClassName, function);
}

void ListPane::Sort(int column)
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
        // Columns 0 and 4 (number, peak) leave the order and the rows as they are.
        return;
    }
    // Taken again from the engine because the sort reorders and renumbers the recordings.
    records_ = engine_.Recordings();
    RebuildSubLists();
    // The recording that plays has a new number in the new order: the blue row follows it.
    const RecordingPtr current = engine_.Current();
    currentNumber_ = current ? current->listNumber : -1;
    list_->SetCurrentNumber(currentNumber_);
    // The checked filter is shown again in the new order; a checked Manual filter falls to the
    // default, and the pane returns to All.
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

bool ListPane::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == list_->viewport()) {
        if (event->type() == QEvent::MouseButtonDblClick) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            // Only a left double click is consumed; any other goes on to the list.
            if (mouse->button() == Qt::LeftButton) {
                // The row under the pointer: the skinned list drops its selection after a paint.
                PlayRow(list_->indexAt(mouse->position().toPoint()).row());
                return true;
            }
        } else if (event->type() == QEvent::MouseButtonPress) {
            // The press only sets the flag and is not consumed, so the list still handles it.
            list_->SetClickedFlag(true);
        }
    } else if (watched == list_) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // With no current index, -1 reaches PlayRow, whose RecordAt gives null, so nothing
                // plays.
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
    // Every event not consumed above goes on to the default handling.
    return QWidget::eventFilter(watched, event);
}

} // namespace velorina
