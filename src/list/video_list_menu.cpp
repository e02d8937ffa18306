// The list's menu (filters, trips, Recover Recording) and the recovery it starts.

#include "base/log.h"
#include "base/string_rows.h"
#include "base/string_table.h"
#include "controls/skin_list.h"
#include "list/video_list_control.h"
#include "recovery/recovery.h"

#include <QContextMenuEvent>
#include <QFile>
#include <QMenu>
#include <QMessageBox>

namespace velorina {

namespace {

// Class tag passed to LogEvent, naming where the recovery log line came from.
constexpr const char* kClassName = "VideoListControl";
// StringTable key for the group-by-trip menu label.
constexpr int kGroupByTripText = 1503;

} // namespace

// Dispatches a menu command. Each filter command changes the view only when its sublist has rows,
// so an empty filter leaves the current rows and button state as they were.
void ListPane::OnMenuCommand(int command)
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
            // The Parking filter shows TYPE_MOTION; SubList maps TYPE_MOTION and TYPE_PARKING to
            // the same parking list.
            Show(TYPE_MOTION);
            CheckButton(FilterParking);
        }
        break;
    case kMenuRecover:
        // menuRow_ is whatever contextMenuEvent set before the menu was built.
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

// Builds a fresh menu on each call. Enabled states are read once, here, so they stay fixed while
// the menu is open.
QMenu* ListPane::MakeMenu(QWidget* parent)
{
    const bool korean = KoreanLayout();
    auto* menu =
        new QMenu(korean ? QStringLiteral("목록 메뉴") : QStringLiteral("List Panel Menu"), parent);
    const auto add = [&](const QString& text, int command, bool enabled) {
        QAction* action = menu->addAction(text);
        action->setData(command);
        action->setEnabled(enabled);
        // The command is captured by value, so each action re-enters OnMenuCommand with its own
        // code.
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
    // Added apart from the add helper because this action is checkable and shows the current
    // grouping.
    QAction* group = menu->addAction(StringTable::Text(kGroupByTripText));
    group->setData(kMenuGroupByTrip);
    group->setCheckable(true);
    group->setChecked(groupByTrip_);
    connect(group, &QAction::triggered, this, [this] { OnMenuCommand(kMenuGroupByTrip); });
    // Null for a trip header or a row out of range, which disables Recover.
    const RecordingPtr row = RecordOfRow(menuRow_);
    add(StringTable::Text(rows::kRecoverCommand), kMenuRecover,
        row && row->unfinished && !recovering_);
    return menu;
}

void ListPane::RecoverRow(int row)
{
    const RecordingPtr record = RecordOfRow(row);
    // The same checks as the menu's enabled state, repeated because state can change between
    // building the menu and choosing from it.
    if (!record || !record->unfinished || recovering_) {
        return;
    }
    LogEvent(QStringLiteral("Recover ") + record->filePath(), kClassName, "RecoverRow");
    // Set before the job starts, so a second request is refused until the result callback clears
    // it.
    recovering_ = true;
    // The file is read and written on a worker thread; the result comes back to this one.
    const QByteArray native = record->nativePath();
    recovery_.Start(
        this,
        [native](const JobControl& /*control*/) {
            // Never stopped half way: a recovery finishes (or cleans up) its file.
            return recovery::RecoverRecording(native);
        },
        [this](const recovery::RecoveryResult& result) {
            // Cleared on both outcomes, so a failed recovery can be retried.
            recovering_ = false;
            if (result.ok) {
                emit recordingRecovered(QFile::decodeName(result.outputPath));
                return;
            }
            auto* box = new QMessageBox(QMessageBox::NoIcon, StringTable::Text(rows::kProductName),
                                        StringTable::Text(rows::kRecoverFailed).arg(result.reason),
                                        QMessageBox::Ok, this);
            box->setAttribute(Qt::WA_DeleteOnClose);
            // open() is non-modal; WA_DeleteOnClose frees the box once it is dismissed.
            box->open();
            emit recoveryFailed(result.reason);
        });
}

void ListPane::contextMenuEvent(QContextMenuEvent* event)
{
    const QPoint inList = list_->viewport()->mapFromGlobal(event->globalPos());
    // The row is -1 when the point lies outside the viewport, or when it is below the last row,
    // where indexAt gives an invalid index.
    const int under =
        list_->viewport()->rect().contains(inList) ? list_->indexAt(inList).row() : -1;
    // With no row under the pointer, for example a keyboard-opened menu, the highlighted row is
    // used instead.
    SetMenuRow(under >= 0 ? under : highlightRow_);
    QMenu* menu = MakeMenu(this);
    // popup() returns at once; the menu deletes itself when closed.
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(event->globalPos());
}

} // namespace velorina
