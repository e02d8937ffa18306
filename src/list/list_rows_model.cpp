/*
 * Serves the list pane's rows to a Qt view. SetRows installs the shared records in one model
 * reset, with a null record marking a trip's header whose texts come from the headers map by row
 * index. Cell texts are made in Text only when the view asks for display data; the type words are
 * cached once per fill, and each row's peak is cached in peaks_, which both SetRows and
 * SetEventThreshold reset. RecordAt and IsHeader let the pane tell recordings from headers, and
 * flags keeps headers unselectable.
 */
#include "list/list_rows_model.h"

#include "catalogue/file_loader.h"

#include <cmath>
#include <limits>
#include <utility>

namespace velorina {

ListRowsModel::ListRowsModel(QStringList titles, QObject* parent)
    : QAbstractTableModel(parent), titles_(std::move(titles))
{}

void ListRowsModel::SetRows(std::vector<RecordingPtr> rows,
                            std::unordered_map<std::size_t, QStringList> headers)
{
    beginResetModel();
    rows_ = std::move(rows);
    headers_ = std::move(headers);
    // peaks_ is kept the same size as rows_ so Text can index it by row; NaN marks a peak not yet
    // worked out, which no computed peak compares equal to.
    peaks_.assign(rows_.size(), std::numeric_limits<double>::quiet_NaN());
    // The type words in the language of the moment, once per fill rather than once per row.
    typeTexts_.clear();
    // One entry per type from TYPE_ALL to TYPE_UNKNOWN; Text range-checks a record's type before
    // looking its word up here.
    for (int type = TYPE_ALL; type <= TYPE_UNKNOWN; ++type) {
        typeTexts_.push_back(CFileLoader::TypeText(type));
    }
    endResetModel();
}

RecordingPtr ListRowsModel::RecordAt(int row) const
{
    return row >= 0 && static_cast<std::size_t>(row) < rows_.size()
               ? rows_[static_cast<std::size_t>(row)]
               : nullptr;
}

bool ListRowsModel::IsHeader(int row) const
{
    return row >= 0 && static_cast<std::size_t>(row) < rows_.size() &&
           rows_[static_cast<std::size_t>(row)] == nullptr;
}

void ListRowsModel::SetEventThreshold(double thresholdG)
{
    // An unchanged threshold keeps every cached peak.
    if (thresholdG == thresholdG_) {
        return;
    }
    thresholdG_ = thresholdG;
    // A new threshold makes every cached peak stale; only the peak column is reported changed, so
    // the view asks for those cells again and Text rescans just the rows it shows.
    peaks_.assign(rows_.size(), std::numeric_limits<double>::quiet_NaN());
    if (!rows_.empty()) {
        emit dataChanged(index(0, kPeakColumn), index(rowCount() - 1, kPeakColumn));
    }
}

int ListRowsModel::rowCount(const QModelIndex& parent) const
{
    // A flat table: no row has rows under it.
    return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

int ListRowsModel::columnCount(const QModelIndex& parent) const
{
    return parent.isValid() ? 0 : kColumnCount;
}

QVariant ListRowsModel::data(const QModelIndex& index, int role) const
{
    // Only display text is served. The row check matters because Text indexes rows_ without one.
    if (role != Qt::DisplayRole || !index.isValid() || index.row() >= rowCount()) {
        return {};
    }
    return Text(static_cast<std::size_t>(index.row()), index.column());
}

QString ListRowsModel::Text(std::size_t row, int column) const
{
    if (rows_[row] == nullptr) {
        const auto header = headers_.find(row);
        // A header row missing from the map, or a column beyond its texts, shows an empty cell,
        // since QStringList::value returns an empty string out of range.
        return header != headers_.end() ? header->second.value(column) : QString();
    }
    const VideoFileInfo& r = *rows_[row];
    switch (column) {
    case 0:
        return QString::number(r.listNumber);
    case 1:
        return r.dateText();
    case 2:
        return r.timeText();
    case 3: {
        // An unfinished recording takes the loader's row text instead of the cached type word, so
        // its word is made on every request.
        if (r.unfinished) {
            return CFileLoader::RowTypeText(r); // marked: it needs recovering first
        }
        const int type = r.type();
        return type >= TYPE_ALL && type <= TYPE_UNKNOWN ? typeTexts_[static_cast<std::size_t>(type)]
                                                        : QString();
    }
    case kPeakColumn: {
        // peaks_ is mutable so this const path can fill the cache on first display: each row's
        // samples are scanned at most once per threshold.
        double& peak = peaks_[row];
        if (std::isnan(peak)) {
            peak = StrongestPeak(DetectEvents(r, thresholdG_));
        }
        // A peak of 1.236 shows as "1.24 g"; a peak of zero or less leaves the cell empty.
        return peak > 0 ? QStringLiteral("%1 g").arg(peak, 0, 'f', 2) : QString();
    }
    default:
        return {};
    }
}

QVariant ListRowsModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole) {
        return QAbstractTableModel::headerData(section, orientation, role);
    }
    // A section beyond the titles given gets an empty title.
    return titles_.value(section);
}

Qt::ItemFlags ListRowsModel::flags(const QModelIndex& index) const
{
    if (!index.isValid()) {
        return Qt::NoItemFlags;
    }
    // A trip's header is no recording: never selected.
    return IsHeader(index.row()) ? Qt::ItemIsEnabled : Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

} // namespace velorina
