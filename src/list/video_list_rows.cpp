// The rows: the recordings split by type, their trips, and the rows shown for a filter.

#include "base/string_table.h"
#include "list/list_rows_model.h"
#include "list/video_list_control.h"

#include <algorithm>
#include <cmath>

namespace velorina {

namespace {

constexpr int kTripText = 1502;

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

} // namespace

void ListPane::RebuildSubLists()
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

QStringList ListPane::TripHeader(const Trip& trip) const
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

bool ListPane::IsTripHeader(int row) const
{
    return rows_->IsHeader(row);
}

void ListPane::SetEventThreshold(double thresholdG)
{
    rows_->SetEventThreshold(thresholdG);
}

void ListPane::FillRows(const std::vector<RecordingPtr>& records)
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

const std::vector<RecordingPtr>& ListPane::SubList(int kind) const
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

int ListPane::RowOf(int number, int filter) const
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

RecordingPtr ListPane::RecordOfRow(int row) const
{
    return rows_->RecordAt(row); // null for a trip's header
}

} // namespace velorina
