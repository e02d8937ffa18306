/*
 * Resolves a time range given around one recording into a plan of file pieces, then writes the
 * clip's files. PlanClip walks back and on through recordings that follow one another on the
 * camera's clock, and cuts each one it covers into one piece per channel plus a TrackSpan that
 * records where the piece sits in the clip. WriteClip turns the plan and the chosen outputs into
 * weighted jobs: channel copies, a re-encoded side-by-side, and track text files. It runs them in
 * order into OutputFiles in the folder, reports progress by weight, and names the files only after
 * every job has succeeded.
 */
#include "evidence/clip_job.h"

#include "base/output_file.h"
#include "evidence/side_by_side.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>

namespace velorina::evidence {

namespace {

// Seconds on the camera's clock (no zone, no daylight saving), for comparing starts.
std::optional<qint64> ClockSeconds(const VideoFileInfo& r)
{
    // The wall-clock fields are read as if they were UTC, so two starts become plain comparable
    // numbers with no zone conversion.
    const auto wall = r.recordedAt().WallClock();
    if (!wall) {
        return std::nullopt;
    }
    return QDateTime(wall->date, wall->time, Qt::UTC).toSecsSinceEpoch();
}

bool Follows(const VideoFileInfo& before, double beforeSeconds, const VideoFileInfo& after)
{
    const auto a = ClockSeconds(before);
    const auto b = ClockSeconds(after);
    if (!a || !b) {
        return false;
    }
    // The next start minus the previous end. For example, a recording starting 18:05:09 that lasts
    // 179.6 s, followed by one starting 18:08:09, gives 180 − 179.6 = 0.4 s. Because of abs, a
    // start up to 2 s early also counts. A recording without a clock never follows.
    const double gap = static_cast<double>(*b - *a) - beforeSeconds;
    return std::abs(gap) <= kFollowGapSeconds;
}

// The track files are small: written whole, so that a full disk is told by its own name.
Outcome WriteText(OutputFile& file, const std::function<void(QIODevice&)>& write)
{
    // Everything is built in memory first, so a single Write carries all the bytes and any error
    // names this file.
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    write(buffer);
    Outcome outcome;
    // Finish runs only when Write succeeded.
    outcome.ok = file.Write(buffer.data(), outcome.error) && file.Finish(outcome.error);
    return outcome;
}

} // namespace

QString StampName(const VideoFileInfo& record)
{
    const auto wall = record.recordedAt().WallClock();
    if (!wall) {
        // Without a camera clock, the name falls back to the file name less its last suffix.
        return QFileInfo(record.fileName()).completeBaseName();
    }
    return wall->date.toString(QStringLiteral("yyyyMMdd")) + u'_' +
           wall->time.toString(QStringLiteral("HHmmss"));
}

QString OffsetName(double seconds)
{
    // The value is rounded to milliseconds before the sign is chosen, so −0.0004 becomes
    // "+00m00.000s" and not a negative zero. For example, 8.6 gives 8600 ms, which prints as
    // "+00m08.600s".
    const qint64 ms = std::llround(std::abs(seconds) * 1000.0);
    return QString::asprintf("%c%02lldm%02lld.%03llds", seconds < 0 && ms > 0 ? '-' : '+',
                             ms / 60'000, ms / 1000 % 60, ms % 1000);
}

std::optional<ClipPlan> PlanClip(const std::vector<const VideoFileInfo*>& recordings,
                                 std::size_t index, double from, double to, QString& error)
{
    if (index >= recordings.size()) {
        error = QStringLiteral("no recording");
        return std::nullopt;
    }
    // Written as a negation so that a NaN bound is rejected too.
    if (!(to > from)) {
        error = QStringLiteral("the range is empty (the end must come after the start)");
        return std::nullopt;
    }
    // A negative length means the file could not be read; error is already set, so callers just
    // return nothing.
    const auto seconds = [&](std::size_t i) {
        QString why;
        const double s = PictureSeconds(recordings[i]->nativePath(), why);
        if (s < 0) {
            error = QStringLiteral("cannot read %1: %2").arg(recordings[i]->filePath(), why);
        }
        return s;
    };
    // Walk back while the range starts before the current recording.
    std::size_t first = index;
    double start = from; // relative to recordings[first]
    // For example, from = −5 with a 60 s recording before it that follows: start becomes 55,
    // measured from that earlier recording.
    while (start < 0.0) {
        if (first == 0) {
            error = QStringLiteral("the range starts %1 s before the recording and no recording "
                                   "just before it follows into it")
                        .arg(-start, 0, 'f', 3);
            return std::nullopt;
        }
        const double before = seconds(first - 1);
        if (before < 0) {
            return std::nullopt;
        }
        if (!Follows(*recordings[first - 1], before, *recordings[first])) {
            error = QStringLiteral("the range starts %1 s before the recording and the recording "
                                   "before it does not follow into it")
                        .arg(-start, 0, 'f', 3);
            return std::nullopt;
        }
        --first;
        start += before;
    }
    // Walk on while it starts after the current recording's end.
    for (;;) {
        const double length = seconds(first);
        if (length < 0) {
            return std::nullopt;
        }
        // The range begins inside this recording. Otherwise the start moves into the next one; for
        // example, start 70 in a 60 s recording becomes 10 s into the next recording.
        if (start < length) {
            break;
        }
        if (first + 1 >= recordings.size() ||
            !Follows(*recordings[first], length, *recordings[first + 1])) {
            error = QStringLiteral("the range starts after the end of the recording and no "
                                   "recording follows it");
            return std::nullopt;
        }
        start -= length;
        ++first;
    }
    // As many channels as any recording has (the front file always); one that some recording
    // of the range lacks is emptied below.
    std::size_t channelCount = 1;
    for (const VideoFileInfo* r : recordings) {
        channelCount = std::max(channelCount, r->channels.size());
    }
    ClipPlan plan;
    plan.channels.resize(channelCount);
    plan.seconds = to - from;
    double left = plan.seconds;
    double clipStart = 0.0;
    // The small epsilon absorbs rounding in the subtractions, so a leftover of a few nanoseconds
    // does not demand one more recording.
    for (std::size_t i = first; left > 1e-9; ++i) {
        if (i >= recordings.size()) {
            error =
                QStringLiteral("the range ends %1 s after the last recording").arg(left, 0, 'f', 3);
            return std::nullopt;
        }
        const double length = seconds(i);
        if (length < 0) {
            return std::nullopt;
        }
        // The first recording was reached by the walks above; each later one must follow its
        // predecessor. The predecessor's length is read again for this check.
        if (i > first && !Follows(*recordings[i - 1], seconds(i - 1), *recordings[i])) {
            error = QStringLiteral("the range ends %1 s after a recording that no recording "
                                   "follows")
                        .arg(left, 0, 'f', 3);
            return std::nullopt;
        }
        const double pieceStart = i == first ? start : 0.0;
        // For example, start 10, left 80, length 60 gives a first piece of 10..60 (50 s). That
        // leaves 30, so the next recording gives 0..30 at clipStart 50.
        const double pieceEnd = std::min(length, pieceStart + left);
        const VideoFileInfo& r = *recordings[i];
        for (std::size_t c = 0; c < plan.channels.size(); ++c) {
            // The path is empty when this recording lacks channel c; such channels are cleared
            // after the loop.
            plan.channels[c].push_back({r.ChannelNativePath(c), pieceStart, pieceEnd});
        }
        plan.spans.push_back({&r, pieceStart, pieceEnd, clipStart});
        clipStart += pieceEnd - pieceStart;
        left -= pieceEnd - pieceStart;
    }
    for (std::vector<Piece>& pieces : plan.channels) {
        if (std::any_of(pieces.begin(), pieces.end(),
                        [](const Piece& p) { return p.path.isEmpty(); })) {
            pieces.clear(); // the channel is missing somewhere in the range
        }
    }
    // The names always come from recordings[index] and the from/to given, even when the first
    // piece lies in another recording.
    plan.stamp = StampName(*recordings[index]);
    plan.range = OffsetName(from) + u'_' + OffsetName(to);
    return plan;
}

Outcome WriteClip(const ClipPlan& plan, const ClipOutputs& outputs, const QString& folder,
                  std::optional<int> cameraUtcOffset, const std::atomic_bool& cancel,
                  const Progress& progress, QStringList& written)
{
    Outcome outcome;
    if (!QDir().mkpath(folder)) {
        outcome.error = QStringLiteral("cannot make the folder %1").arg(folder);
        return outcome;
    }
    RemoveLeftovers(folder);
    struct Job
    {
        QString name;
        std::function<Outcome(OutputFile& file, const Progress& part)> run;
        double weight;
    };
    std::vector<Job> jobs;
    // The job keeps a reference to plan's piece vector. This holds because every job runs before
    // WriteClip returns.
    const auto copy = [&](const std::vector<Piece>& pieces) {
        return [&pieces, &cancel](OutputFile& file, const Progress& part) {
            return CopyPieces(pieces, file, cancel, part);
        };
    };
    for (std::size_t c = 0; c < plan.channels.size(); ++c) {
        if (plan.channels[c].empty()) {
            continue;
        }
        if (outputs.Channel(c)) {
            // The weights are relative shares of the progress bar. For example, front, rear and
            // side-by-side total 1 + 0.5 + 8 = 9.5, so finishing the front file reports about
            // 0.105.
            jobs.push_back({plan.Name(ChannelLetter(c)) + QStringLiteral(".mp4"),
                            copy(plan.channels[c]), c == 0 ? 1.0 : 0.5});
        }
    }
    // Side-by-side needs a second channel that has pieces; without one it is left out with no
    // error.
    if (outputs.sideBySide && plan.channels.size() >= 2 && !plan.channels[1].empty()) {
        jobs.push_back({plan.Name(ChannelLetter(0) + ChannelLetter(1)) + QStringLiteral(".mp4"),
                        [&plan, &cancel](OutputFile& file, const Progress& part) {
                            return EncodeSideBySide(plan, file, cancel, part);
                        },
                        8.0});
    }
    // With an empty channel the name is stamp + "_" + range.
    const QString trackName = plan.Name({});
    for (const TrackFormat& format : TrackFormats()) {
        if (!outputs.tracks.contains(QLatin1String(format.id))) {
            continue;
        }
        jobs.push_back({trackName + QLatin1String(format.extension),
                        [&, write = format.write](OutputFile& file, const Progress&) {
                            return WriteText(file, [&](QIODevice& device) {
                                write(device, trackName, plan.spans, cameraUtcOffset);
                            });
                        },
                        0.01});
    }
    double totalWeight = 0.0;
    for (const Job& j : jobs) {
        totalWeight += j.weight;
    }
    // Removed when this returns, unless placed: a cancel or a failure leaves nothing.
    std::vector<OutputFile> files(jobs.size());
    double doneWeight = 0.0;
    for (std::size_t i = 0; i < jobs.size(); ++i) {
        const Job& job = jobs[i];
        if (!files[i].Create(folder, job.name, outcome.error)) {
            return outcome;
        }
        // Maps a job's own progress (0..1) onto the overall share. It reads doneWeight, which only
        // counts jobs that have already finished.
        const Progress part = [&](double share) {
            if (progress) {
                progress((doneWeight + share * job.weight) / totalWeight);
            }
        };
        outcome = job.run(files[i], part);
        // A job that finishes successfully after cancel was set is still reported as cancelled, so
        // nothing gets placed.
        if (cancel.load() && outcome.ok) {
            outcome = {false, true, QStringLiteral("cancelled")};
        }
        if (!outcome.ok) {
            return outcome;
        }
        doneWeight += job.weight;
    }
    // All complete: their names, one number for all of them when the names are taken.
    std::vector<OutputFile*> complete;
    complete.reserve(files.size());
    for (OutputFile& f : files) {
        complete.push_back(&f);
    }
    QString error;
    // Reached only when every job succeeded. If placing fails, the unplaced files are dropped
    // together with files.
    if (!PlaceTogether(complete, written, error)) {
        return {false, false, error};
    }
    // 1.0 is sent only after the files have their names, so a finished bar means the files are in
    // place.
    if (progress) {
        progress(1.0);
    }
    return {true, false, {}};
}

} // namespace velorina::evidence
