#pragma once

#include "base/job.h"
#include "catalogue/drive_events.h"
#include "catalogue/trips.h"
#include "playback/playback_engine.h"

#include <QPixmap>
#include <QWidget>

#include <array>
#include <unordered_map>
#include <vector>

class QMenu;
class QLabel;

namespace velorina {

class CMyBitmapButton;
class CSkinListCtrl;
class ListRowsModel;

// The recording list pane: one row per opened recording (number, date, time, type), five
// filter buttons, the current recording drawn blue. A double click (or Enter) plays a row; a
// click on the Date, Time or Type header re-sorts the shared play list.
//
// A view of the playback engine: its signals reach the pane queued, on the user-interface
// thread, in the order the engine emitted them, each with what the pane needs (the copied
// records, the current index); the engine never waits for the pane, so a list of thousands of
// recordings never holds playback up. A row played, a sort or a filter is a call to the engine.
class ListPane : public QWidget
{
    Q_OBJECT

public:
    // Menu commands of the "List Panel Menu".
    static constexpr int kMenuAll = 40018;
    static constexpr int kMenuAlways = 40019;
    static constexpr int kMenuEvent = 40020;
    static constexpr int kMenuParking = 40021;
    // Rebuilds the menu's row when it is an unfinished recording (see RecoverRow).
    static constexpr int kMenuRecover = 40022;
    // Turns the grouping of rows by trip on and off.
    static constexpr int kMenuGroupByTrip = 40023;

    // The filter buttons in the order of the buttons array.
    enum Filter
    {
        FilterAll = 0,
        FilterEvent,
        FilterAlways,
        FilterParking,
        FilterManual,
        kFilterCount
    };

    // The engine applies the pane's type filter and sorts to the play list.
    explicit ListPane(PlaybackEngine& engine, QWidget* parent = nullptr);
    ~ListPane() override;
    ListPane(const ListPane&) = delete;
    ListPane& operator=(const ListPane&) = delete;
    ListPane(ListPane&&) = delete;
    ListPane& operator=(ListPane&&) = delete;

    // --- user actions (user-interface thread) ---

    // The filter buttons.
    void OnAllButton();
    void Show(int kind);
    void OnManualButton();
    // A menu command of the "List Panel Menu" (kMenuAll ...).
    void OnMenuCommand(int command);
    // Plays the row: posts CHANGE_VIDEO_INDEX (its number - 1), VIDEO_RELOAD, NEW_VIDEO_PLAY.
    // A row below the last (-1) posts nothing.
    void PlayRow(int row);
    // A click on a header column: 1 date, 2 time, 3 type; column 0 does nothing.
    void Sort(int column);
    // The change of acceleration in g that marks an event (the option), for the peak column.
    void SetEventThreshold(double thresholdG);
    // The columns: number, date, time, type, and the strongest event's peak ("1.24 g"; empty
    // when the recording has none).
    static constexpr int kPeakColumn = 4;
    // Rows grouped by trip: a header row before each trip's recordings (the word "Trip", its
    // start date and time, duration and distance in the number, date, time, type and peak
    // columns); a header is no recording and plays nothing. Off: one row per recording.
    void SetGroupByTrip(bool group);
    // The same recordings again, now with their metadata (user-interface thread): the peaks
    // and trips are worked out again and the rows of the checked filter shown anew.
    void UpdateRecords(std::vector<RecordingPtr> records);
    // Whether a row is a trip's header.
    bool IsTripHeader(int row) const;
    // The least width of the pane that shows every column title, every cell of its
    // recordings (and of the trips' headers while grouping) and every filter button whole. It
    // changes with the recordings (an unfinished one's longer type) and the grouping; the
    // pane then emits contentWidthChanged. Wider, the columns share the extra room.
    int ContentWidth() const { return contentWidth_; }

    // --- what the pane shows (user-interface thread) ---

    CSkinListCtrl* List() const { return list_; }
    ListRowsModel* Rows() const { return rows_; }
    CMyBitmapButton* Button(Filter filter) const { return buttons_[filter]; }
    Filter CheckedFilter() const { return checked_; }
    int HighlightRow() const { return highlightRow_; }
    int CurrentNumber() const { return currentNumber_; }
    int RecordCount() const { return static_cast<int>(records_.size()); }
    // The row index of the recording numbered number under a type filter, or -1.
    int RowOf(int number, int filter) const;
    // Builds the "List Panel Menu" with its commands enabled as the pane allows; Recover
    // Recording acts on the row set by SetMenuRow.
    QMenu* MakeMenu(QWidget* parent);
    // The row the menu's Recover Recording acts on (-1: none); the context menu sets the row
    // under the pointer, or else the highlighted one.
    void SetMenuRow(int row) { menuRow_ = row; }
    // Recovers the row's unfinished recording on a worker thread (recovery::RecoverRecording,
    // beside the original). Emits recordingRecovered with the new file, or shows the reason
    // in a message box and emits recoveryFailed. One recovery at a time.
    void RecoverRow(int row);
    bool Recovering() const { return recovering_; }

signals:
    // The user turned the grouping by trip on or off (the menu).
    void groupByTripChanged(bool group);
    void recordingRecovered(const QString& path);
    void recoveryFailed(const QString& reason);
    // The pane needs another width to show everything whole (ContentWidth).
    void contentWidthChanged(int width);

public:
protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    static bool KoreanLayout();
    void MakeTitleAndButtons();
    void ConnectEngine(PlaybackEngine& engine);
    void Refill(std::vector<RecordingPtr> records);
    void Follow(int currentNumber);
    void Clear();
    void RebuildSubLists();
    void FillRows(const std::vector<RecordingPtr>& records);
    void Highlight();
    void EnableButtons();
    void CheckButton(Filter filter);
    void SetButtonPictures(Filter filter, bool checked);
    void SetColumnWidths();
    // Works out each column's least width from the texts it can show, and ContentWidth.
    void MeasureContent();
    // How far the filter buttons move right to clear the title.
    int ButtonShift() const;
    void LayOut();
    void ScrollToRow(int row);
    const std::vector<RecordingPtr>& SubList(int kind) const;
    RecordingPtr RecordOfRow(int row) const;
    QStringList TripHeader(const Trip& trip) const;

    PlaybackEngine& engine_;
    CSkinListCtrl* list_ = nullptr;
    // The rows shown (a null record for a trip's header), owned by the pane.
    ListRowsModel* rows_ = nullptr;
    std::array<CMyBitmapButton*, kFilterCount> buttons_{};
    QPixmap titleBitmap_;
    QString title_;

    // User-interface thread only.
    std::vector<RecordingPtr> records_;
    std::vector<RecordingPtr> eventList_;
    std::vector<RecordingPtr> alwaysList_;
    std::vector<RecordingPtr> parkingList_;
    std::vector<RecordingPtr> manualList_;
    int highlightRow_ = -1;
    int currentNumber_ = -1;
    Filter checked_ = FilterAll;
    bool laidOut_ = false;
    int menuRow_ = -1;
    bool groupByTrip_ = false;
    // The trips of records_ in time order, and the trip of each record.
    std::vector<Trip> trips_;
    std::unordered_map<const VideoFileInfo*, std::size_t> tripOf_;
    bool recovering_ = false;
    std::array<int, kPeakColumn + 1>
        contentColumns_{}; // each column's least width (MeasureContent)
    int contentWidth_ = 0;
    JobRunner recovery_{1}; // last: a recovery under way finishes before the pane goes
};

} // namespace velorina
