#pragma once

#include "bus/play_list.h"
#include "catalogue/drive_events.h"
#include "catalogue/recording.h"

#include <QAbstractTableModel>
#include <QStringList>

#include <unordered_map>
#include <vector>

namespace velorina {

// The rows the list pane shows, as a table: number, date, time, type and the strongest event's
// peak of each recording, and a trip's header row (no recording) where the pane puts one.
//
// The rows are the pane's own vector of shared, never-changed records, installed whole by
// SetRows (one reset): the view lays the rows out once, whatever their number, and a row's
// texts are made only when the view asks for them (the rows on screen). The peak, which needs
// the recording's samples scanned, is worked out once per row and kept.
//
// User-interface thread only, like the view.
class ListRowsModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    static constexpr int kColumnCount = 5;
    static constexpr int kPeakColumn = 4;

    // titles: the five column titles.
    explicit ListRowsModel(QStringList titles, QObject* parent = nullptr);

    // The rows shown (a null record for a trip's header) and each header's five texts by row.
    void SetRows(std::vector<RecordingPtr> rows,
                 std::unordered_map<std::size_t, QStringList> headers);
    const std::vector<RecordingPtr>& Rows() const { return rows_; }
    // The record of a row, null for a header or a row out of range.
    RecordingPtr RecordAt(int row) const;
    bool IsHeader(int row) const;
    // The change of acceleration in g that marks an event, for the peak column.
    void SetEventThreshold(double thresholdG);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation,
                        int role = Qt::DisplayRole) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;

private:
    QString Text(std::size_t row, int column) const;

    QStringList titles_;
    std::vector<RecordingPtr> rows_;
    std::unordered_map<std::size_t, QStringList> headers_;
    // Each row's strongest peak once worked out (NaN: not yet).
    mutable std::vector<double> peaks_;
    double thresholdG_ = kDefaultEventThresholdG;
    std::vector<QString> typeTexts_;
};

} // namespace velorina
