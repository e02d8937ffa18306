/*
 * Implements the velorina-inspect subcommands. Each one loads recordings through the same
 * CFileLoader and MP4FileLoader as the player, prints JSON on out or one line per problem on err,
 * and returns 0, 1 for a file problem or 2 for an unusable argument. Files are opened by the bytes
 * given on the command line, so SetRawArguments must run before any command. SetCameraUtcOffset
 * sets the offset that Track and Clip pass on.
 */
#include "cli/commands.h"

#include "base/string_table.h"
#include "catalogue/file_loader.h"
#include "catalogue/mp4_file_loader.h"
#include "catalogue/mp4_file_parser.h"
#include "catalogue/name_rules.h"
#include "evidence/clip_job.h"
#include "evidence/still.h"
#include "evidence/track_export.h"
#include "evidence/track_formats.h"
#include "recovery/recovery.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLocale>
#include <QRegularExpression>

#include <cmath>
#include <memory>

namespace velorina::inspect {

namespace {

// The command-line arguments after the program name, kept as raw bytes; filled by SetRawArguments
// and searched by NativePathOf.
QList<QByteArray> gRawArguments;
// The camera clock's offset from UTC in seconds, or none; set by SetCameraUtcOffset and handed to
// the track and clip writers.
std::optional<int> gCameraUtcOffset;

// A number as JSON writes it (shortest form that reads back the same); null when it is none.
QString JsonNumber(double v)
{
    // JSON has no NaN or infinity, so those print as null. The shortest form writes 0.1 as "0.1"
    // rather than a long expansion.
    if (!std::isfinite(v)) {
        return QStringLiteral("null");
    }
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

QJsonValue SpeedOrNull(const GPSInfo& fix)
{
    return fix.HasSpeed() ? QJsonValue(fix.speedKmh) : QJsonValue(QJsonValue::Null);
}

// The camera's clock reading "YYYY-MM-DDThh:mm:ss" (no zone), or null.
QJsonValue OrNull(const AutomationDate& at)
{
    const auto wall = at.WallClock();
    if (!wall) {
        return QJsonValue(QJsonValue::Null);
    }
    return QJsonValue(wall->date.toString(Qt::ISODate) + u'T' +
                      wall->time.toString(QStringLiteral("HH:mm:ss")));
}

QJsonArray Pair(double a, double b)
{
    return QJsonArray{a, b};
}

QJsonArray Triple(const GSensorInfo& s)
{
    return QJsonArray{s.x, s.y, s.z};
}

// One file's metadata load: the record it filled, and GetMetadataFromMP4File's return value, which
// Info prints as "result" beside metadataLoaded.
struct Loaded
{
    std::unique_ptr<VideoFileInfo> record;
    bool result = false;
};

// Why a file the metadata loader refused is no movie: a recording the camera never finished
// says so, with what recovers it.
QString UnreadableReason(const QByteArray& nativePath)
{
    // Only reached after the loader refused the file; any state other than Unfinished is reported
    // as no movie at all.
    MP4FileParser parser;
    parser.OpenTopLevel(nativePath);
    const MovieCheck check = parser.CheckMovie();
    if (check.state != MovieState::Unfinished) {
        return QStringLiteral("not an MP4 movie (no movie and media data boxes)");
    }
    // A throwaway record carries just the cut offsets, so CFileLoader::UnfinishedReason words the
    // cut the same way as Scan's "unfinished" field.
    VideoFileInfo cut({}, TYPE_UNKNOWN, {}, {});
    cut.unfinished = true;
    cut.headerCutAt = check.headerCutAt;
    cut.mediaCutAt = check.mediaCutAt;
    return QStringLiteral("an unfinished recording (%1); \"velorina-inspect recover\" makes it "
                          "playable")
        .arg(CFileLoader::UnfinishedReason(cut));
}

// Loads one file's metadata as the player does; a one-line reason on err when it cannot.
std::optional<Loaded> LoadOne(const QString& file, QTextStream& err)
{
    // Checked and opened by the argument's own bytes.
    const NativePath path = NativePath(NativePathOf(file)).Absolute();
    // The channel tests look at the file name alone. The mp4 test takes the whole argument, which
    // ends the same way.
    const QStringView name = names::FileNameOf(file);
    QString problem;
    // The checks run in order and the first failing one becomes the reason; nothing is opened for
    // metadata unless every check passes.
    if (!path.Exists()) {
        problem = QStringLiteral("no such file");
    } else if (!path.IsRegularFile()) {
        problem = QStringLiteral("not a file");
    } else if (!names::HasMp4Ending(file)) {
        problem = QStringLiteral("not an mp4 recording (the name must end in \"mp4\")");
    } else if (names::HasChannelLetter(name, u'R') && !names::HasChannelLetter(name, u'F')) {
        problem = QStringLiteral("a rear-channel recording (rear files are read with their "
                                 "front file)");
    } else if (!names::HasChannelLetter(name, u'F')) {
        problem = QStringLiteral("not named as a camera recording (the channel letter F "
                                 "after the first \"_\" is missing)");
    } else if (path.Size() == 0) {
        problem = QStringLiteral("an empty file (0 bytes)");
    }
    Loaded loaded;
    if (problem.isEmpty()) {
        loaded.record = CFileLoader::MakeRecord(path.Bytes());
        MP4FileLoader loader;
        loaded.result = loader.GetMetadataFromMP4File(*loaded.record);
        loader.CloseFile();
        // The loader's return value is not the test: a file counts as readable only when
        // metadataLoaded was set.
        if (!loaded.record->metadataLoaded) {
            problem = UnreadableReason(loaded.record->nativePath());
        }
    }
    if (!problem.isEmpty()) {
        err << "velorina-inspect: " << Printable(file) << ": " << problem << Qt::endl;
        return std::nullopt;
    }
    return loaded;
}

void PrintJson(QTextStream& out, const QJsonDocument& doc)
{
    out << doc.toJson(QJsonDocument::Indented);
}

} // namespace

// Escapes newline, carriage return and tab as \n, \r and \t. Other C0 and C1 controls, DEL and the
// Unicode line and paragraph separators become \x plus their hex code (four digits for 0x2028), so
// the text prints on one line.
QString Printable(const QString& text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u == u'\n') {
            out += QStringLiteral("\\n");
        } else if (u == u'\r') {
            out += QStringLiteral("\\r");
        } else if (u == u'\t') {
            out += QStringLiteral("\\t");
        } else if (u < 0x20 || u == 0x7F || (u >= 0x80 && u < 0xA0) || u == 0x2028 || u == 0x2029) {
            out += QString::asprintf("\\x%02X", static_cast<unsigned>(u));
        } else {
            out += c;
        }
    }
    return out;
}

void SetCameraUtcOffset(std::optional<int> seconds)
{
    gCameraUtcOffset = seconds;
}

// Accepts "Z", or a sign with one or two hour digits and optional minutes, with the colon
// optional. "+05:30" and "+0530" give 19800 and "-8" gives -28800; hours above 14 or minutes above
// 59 give nullopt.
std::optional<int> ParseUtcOffset(const QString& text)
{
    const QString t = text.trimmed();
    if (t == QStringLiteral("Z") || t == QStringLiteral("z")) {
        return 0;
    }
    static const QRegularExpression form(QStringLiteral(R"(^([+-])(\d{1,2})(?::?(\d{2}))?$)"));
    const QRegularExpressionMatch m = form.match(t);
    if (!m.hasMatch()) {
        return std::nullopt;
    }
    const int hours = m.captured(2).toInt();
    const int minutes = m.captured(3).isEmpty() ? 0 : m.captured(3).toInt();
    if (hours > 14 || minutes > 59) {
        return std::nullopt;
    }
    const int seconds = hours * 3600 + minutes * 60;
    return m.captured(1) == QStringLiteral("-") ? -seconds : seconds;
}

void SetRawArguments(int argc, char** argv)
{
    gRawArguments.clear();
    for (int i = 1; i < argc; ++i) {
        gRawArguments.append(QByteArray(argv[i]));
    }
}

// Returns the raw argument whose decoding equals the text, so a name the locale cannot decode
// keeps its bytes. When two arguments match, the first wins; text that is not among the arguments
// is encoded afresh.
QByteArray NativePathOf(const QString& argument)
{
    for (const QByteArray& raw : gRawArguments) {
        if (QFile::decodeName(raw) == argument) {
            return raw;
        }
    }
    return QFile::encodeName(argument);
}

// Like SortDroppedPaths, except that a dot-less path goes to the folders only when it is not an
// existing regular file. The tests use the path as given, but its absolute form is what gets
// appended.
void SortOpenedPaths(const NativePaths& paths, NativePaths& folders, NativePaths& files)
{
    for (const NativePath& path : paths) {
        // The viewer's picker hands over full paths; so does this tool.
        const NativePath full = path.Absolute();
        if (path.IsDirectory() || (!path.Bytes().contains('.') && !path.IsRegularFile())) {
            folders.append(full);
        } else {
            files.append(full);
        }
    }
}

int Scan(const QStringList& paths, QTextStream& out, QTextStream& err)
{
    // A path that is not there is said on err (exit status 1); the others are still listed.
    int status = 0;
    NativePaths existing;
    for (const QString& path : paths) {
        const NativePath native(NativePathOf(path));
        if (native.Exists()) {
            existing.append(native);
        } else {
            err << "velorina-inspect: " << Printable(path) << ": no such file or folder"
                << Qt::endl;
            status = 1;
        }
    }
    NativePaths folders;
    NativePaths files;
    SortOpenedPaths(existing, folders, files);

    CFileLoader loader;
    const LoadResult result = loader.Load({folders, files});

    QJsonObject root;
    // All folders and files are loaded together in one call. "message" holds the loader's message
    // row with its StringTable text, or null when there is none.
    if (result.messageRow) {
        root.insert(QStringLiteral("message"),
                    QJsonObject{{QStringLiteral("row"), *result.messageRow},
                                {QStringLiteral("text"), StringTable::Text(*result.messageRow)}});
    } else {
        root.insert(QStringLiteral("message"), QJsonValue::Null);
    }
    QJsonArray recordings;
    for (const auto& r : result.recordings) {
        recordings.append(QJsonObject{
            {QStringLiteral("listNumber"), r->listNumber},
            {QStringLiteral("fileName"), r->fileName()},
            {QStringLiteral("filePath"), r->filePath()},
            // Every byte of the name, for names that are not valid UTF-8.
            {QStringLiteral("url"), NativePath(r->nativePath()).Url().toString(QUrl::FullyEncoded)},
            {QStringLiteral("dateText"), r->dateText()},
            {QStringLiteral("timeText"), r->timeText()},
            {QStringLiteral("type"), static_cast<int>(r->type())},
            {QStringLiteral("typeText"), CFileLoader::RowTypeText(*r)},
            {QStringLiteral("recordedAt"), OrNull(r->recordedAt())},
            {QStringLiteral("unfinished"), r->unfinished
                                               ? QJsonValue(CFileLoader::UnfinishedReason(*r))
                                               : QJsonValue(QJsonValue::Null)},
        });
    }
    root.insert(QStringLiteral("recordings"), recordings);
    PrintJson(out, QJsonDocument(root));
    return status;
}

int Info(const QStringList& files, QTextStream& out, QTextStream& err)
{
    // The metadata lists are written as they are walked, one entry a line: a long recording
    // is not held a second time as a JSON tree.
    int status = 0;
    bool first = true;
    out << "[";
    for (const QString& file : files) {
        const std::optional<Loaded> loaded = LoadOne(file, err);
        // A file that fails is reported on err by LoadOne and skipped; the remaining files are
        // still printed and the status becomes 1.
        if (!loaded) {
            status = 1;
            continue;
        }
        const VideoFileInfo& r = *loaded->record;
        const QJsonObject scalars{
            {QStringLiteral("filePath"), r.filePath()},
            {QStringLiteral("metadataLoaded"), r.metadataLoaded},
            {QStringLiteral("result"), loaded->result},
            {QStringLiteral("durationSeconds"), r.durationSeconds},
            {QStringLiteral("pictureWidth"), r.pictureWidth},
            {QStringLiteral("pictureHeight"), r.pictureHeight},
            {QStringLiteral("videoChunkCount"), r.videoChunkCount},
            {QStringLiteral("channelCount"), r.ChannelCount()},
            {QStringLiteral("secondChannelPath"),
             r.channels.size() >= 2 ? r.channels[1].path.Text() : QString()},
        };
        // Indented JSON of the scalars looks like "{\n    \"a\": 1\n}". Trimming and chopping the
        // brace leave the object open, so the lists can be appended before "\n    }" closes it.
        QByteArray head = QJsonDocument(scalars).toJson(QJsonDocument::Indented).trimmed();
        head.chop(1); // the closing brace: the lists follow
        out << (first ? "\n    " : ",\n    ")
            << QString::fromUtf8(head).replace(u'\n', QStringLiteral("\n    ")).trimmed();
        first = false;
        // Writes one named JSON array with one entry per line, indented a level deeper, calling
        // entry(i) for each index; an empty list stays "[]" on the same line.
        const auto list = [&](const char* name, std::size_t count, auto&& entry) {
            out << ",\n        \"" << name << "\": [";
            for (std::size_t i = 0; i < count; ++i) {
                out << (i == 0 ? "\n            " : ",\n            ") << entry(i);
            }
            out << (count == 0 ? "]" : "\n        ]");
        };
        list("gpsFixes", r.gpsFixes.size(), [&](std::size_t i) {
            return u'[' + JsonNumber(r.gpsFixes[i].latitude) + QStringLiteral(", ") +
                   JsonNumber(r.gpsFixes[i].longitude) + u']';
        });
        // speedsKmh runs parallel to gpsFixes, one entry per fix, with null where no speed was
        // recorded.
        list("speedsKmh", r.gpsFixes.size(), [&](std::size_t i) {
            return r.gpsFixes[i].HasSpeed() ? JsonNumber(r.gpsFixes[i].speedKmh)
                                            : QStringLiteral("null");
        });
        list("gsensorSamples", r.gsensorSamples.size(), [&](std::size_t i) {
            const GSensorInfo& g = r.gsensorSamples[i];
            return u'[' + JsonNumber(g.x) + QStringLiteral(", ") + JsonNumber(g.y) +
                   QStringLiteral(", ") + JsonNumber(g.z) + u']';
        });
        list("sampleTimes", r.sampleTimes.size(),
             [&](std::size_t i) { return JsonNumber(r.sampleTimes[i]); });
        out << "\n    }";
    }
    out << (first ? "]\n" : "\n]\n");
    return status;
}

int Track(const evidence::TrackFormat& format, const QString& file, QTextStream& out,
          QTextStream& err)
{
    const std::optional<Loaded> loaded = LoadOne(file, err);
    if (!loaded) {
        return 1;
    }
    const VideoFileInfo& r = *loaded->record;
    // Straight to the output's device when it has one: a long track is not held in memory.
    out.flush();
    QBuffer buffer;
    QIODevice* device = out.device();
    // A stream without a device, such as one writing into a QString, gets the track through a
    // buffer that is copied into it as UTF-8 afterwards.
    if (device == nullptr) {
        buffer.open(QIODevice::WriteOnly);
        device = &buffer;
    }
    // The recording goes in as a single TrackSpan, with the offset set by SetCameraUtcOffset, or
    // nullopt when none was given.
    format.write(*device, r.fileName(), {evidence::TrackSpan{&r}}, gCameraUtcOffset);
    if (out.device() == nullptr) {
        out << QString::fromUtf8(buffer.data());
    }
    return 0;
}

int At(const QString& file, const QString& position, QTextStream& out, QTextStream& err)
{
    bool ok = false;
    const double value = position.toDouble(&ok);
    // A play position runs from 0 (the start) to 1 (the end); "nan" and "inf" read as numbers.
    if (!ok || !std::isfinite(value) || value < 0.0 || value > 1.0) {
        err << "velorina-inspect: " << Printable(position)
            << ": not a position (a number from 0 to 1)" << Qt::endl;
        return 2;
    }
    const std::optional<Loaded> loaded = LoadOne(file, err);
    if (!loaded) {
        return 1;
    }
    // The position is narrowed to float for both lookups, and the float is what gets printed, so
    // the printed position is the float's value rather than the exact text given.
    const auto p = static_cast<float>(value);
    // The fix and the reading the camera took in the same second.
    const GSensorInfo* sample = GSensorRecordedAt(*loaded->record, p);
    const GPSInfo* fix = GPSFixForPosition(*loaded->record, p);
    // A missing sample or fix prints as null, since a default QJsonValue is null. speedKmh is also
    // null when the fix has no speed.
    PrintJson(out,
              QJsonDocument(QJsonObject{
                  {QStringLiteral("position"), static_cast<double>(p)},
                  {QStringLiteral("gsensorSample"),
                   sample != nullptr ? QJsonValue(Triple(*sample)) : QJsonValue()},
                  {QStringLiteral("gpsFix"),
                   fix != nullptr ? QJsonValue(Pair(fix->latitude, fix->longitude)) : QJsonValue()},
                  {QStringLiteral("speedKmh"), fix != nullptr ? SpeedOrNull(*fix) : QJsonValue()},
              }));
    return 0;
}

// One process-wide flag, created on first use and shared by every call; Clip hands it to
// WriteClip.
std::atomic_bool& CancelFlag()
{
    static std::atomic_bool flag{false};
    return flag;
}

// Reads a number of seconds. Negative values pass (Clip accepts times before the start), but text
// that is no number, NaN or infinity gives nullopt.
std::optional<double> ParseSeconds(const QString& text)
{
    bool ok = false;
    const double value = text.toDouble(&ok);
    if (!ok || !std::isfinite(value)) {
        return std::nullopt;
    }
    return value;
}

int Clip(const QString& file, const QString& from, const QString& to, const QString& outDir,
         bool sideBySide, QTextStream& out, QTextStream& err)
{
    const std::optional<double> start = ParseSeconds(from);
    const std::optional<double> end = ParseSeconds(to);
    // Both times are checked first, and the first bad one is reported; exit 2 comes before the
    // output folder or the file is looked at.
    for (const auto& [text, value] : {std::pair{from, start}, std::pair{to, end}}) {
        if (!value) {
            err << "velorina-inspect: " << Printable(text)
                << ": not a time (seconds from the recording's start, for example 8.6 or -5)"
                << Qt::endl;
            return 2;
        }
    }
    if (outDir.isEmpty()) {
        err << "velorina-inspect: clip needs --out DIR" << Qt::endl;
        return 2;
    }
    const std::optional<Loaded> loaded = LoadOne(file, err);
    if (!loaded) {
        return 1;
    }
    // The recordings of the file's folder, in time order: a range may run into the one
    // before or after it.
    const NativePath path = NativePath(NativePathOf(file)).Absolute();
    CFileLoader lister;
    // The file's own folder is listed to find its neighbours in time order. The folder path is
    // built by decoding the bytes, making them absolute and encoding them again.
    const LoadResult listed =
        lister.Load({NativePaths{NativePath(QFile::encodeName(
                         QFileInfo(QFile::decodeName(path.Bytes())).absolutePath()))},
                     {}});
    std::vector<const VideoFileInfo*> recordings;
    std::size_t index = 0;
    // The file's own duration, at least 1 so the division below is defined, is used as the length
    // of every neighbour too.
    const int length = std::max(loaded->record->durationSeconds, 1);
    // reach is how many recordings on either side the range can touch, plus one. Example: length
    // 60, from -5, to 130 gives max(5, 70, 0) = 70, ceil(70 / 60) = 2, so reach is 3.
    const auto reach =
        static_cast<qsizetype>(std::ceil(std::max({-*start, *end - length, 0.0}) / length) + 1);
    qsizetype at = -1;
    const auto count = static_cast<qsizetype>(listed.recordings.size());
    // The loop does not stop at a match, so at ends as the last listed recording with the file's
    // bytes, or -1 when the listing lacks it.
    for (qsizetype i = 0; i < count; ++i) {
        if (listed.recordings[static_cast<std::size_t>(i)]->nativePath() ==
            loaded->record->nativePath()) {
            at = i;
        }
    }
    for (qsizetype i = 0; i < count; ++i) {
        VideoFileInfo* r = listed.recordings[static_cast<std::size_t>(i)].get();
        // Only recordings within reach of at are kept, never unfinished ones, and the neighbours'
        // metadata is read only here.
        if (at < 0 || i < at - reach || i > at + reach || r->unfinished) {
            continue;
        }
        // The file itself enters as the record LoadOne already filled, and index records its place
        // among the recordings kept.
        if (i == at) {
            index = recordings.size();
            recordings.push_back(loaded->record.get());
            continue;
        }
        MP4FileLoader loader;
        loader.GetMetadataFromMP4File(*r);
        loader.CloseFile();
        // A neighbour whose metadata cannot be read is left out rather than failing the whole
        // clip.
        if (r->metadataLoaded) {
            recordings.push_back(r);
        }
    }
    if (at < 0) {
        // A file missing from its folder's listing is clipped on its own.
        recordings = {loaded->record.get()};
        index = 0;
    }
    QString error;
    const std::optional<evidence::ClipPlan> plan =
        evidence::PlanClip(recordings, index, *start, *end, error);
    if (!plan) {
        err << "velorina-inspect: " << Printable(file) << ": " << Printable(error) << Qt::endl;
        return 1;
    }
    evidence::ClipOutputs outputs;
    outputs.sideBySide = sideBySide;
    QStringList written;
    const evidence::Outcome outcome =
        evidence::WriteClip(*plan, outputs, QFileInfo(outDir).absoluteFilePath(), gCameraUtcOffset,
                            CancelFlag(), {}, written);
    if (!outcome.ok) {
        err << "velorina-inspect: " << Printable(file) << ": " << Printable(outcome.error)
            << " (nothing was written)" << Qt::endl;
        return 1;
    }
    PrintJson(out, QJsonDocument(QJsonObject{
                       {QStringLiteral("written"), QJsonArray::fromStringList(written)},
                       {QStringLiteral("seconds"), plan->seconds},
                       {QStringLiteral("recordings"), static_cast<int>(plan->spans.size())},
                   }));
    return 0;
}

int Snapshot(const QString& file, const QString& position, const QString& outDir, QTextStream& out,
             QTextStream& err)
{
    const std::optional<double> seconds = ParseSeconds(position);
    // Unlike Clip, Snapshot refuses a negative time, with exit status 2.
    if (!seconds || *seconds < 0.0) {
        err << "velorina-inspect: " << Printable(position)
            << ": not a time (seconds from the recording's start, for example 8.6)" << Qt::endl;
        return 2;
    }
    const std::optional<Loaded> loaded = LoadOne(file, err);
    if (!loaded) {
        return 1;
    }
    // A time past the end names a moment that was never recorded: refused like a time that
    // is no number, before anything is written.
    QString error;
    const double length = evidence::PictureSeconds(loaded->record->nativePath(), error);
    // PictureSeconds reports failure as a negative length, with the reason in error.
    if (length < 0.0) {
        err << "velorina-inspect: " << Printable(file) << ": " << Printable(error) << Qt::endl;
        return 1;
    }
    // This allows half a millisecond of slack, because the limit is printed to three decimals.
    // Example: a length of 59.9996 prints as 60.000, and a request for 60 still passes.
    if (*seconds > length + 0.0005) {
        err << "velorina-inspect: " << Printable(position)
            << ": outside the recording (it holds 0 to " << QString::number(length, 'f', 3) << " s)"
            << Qt::endl;
        return 2;
    }
    QStringList written;
    const QString folder =
        QFileInfo(outDir.isEmpty() ? QStringLiteral(".") : outDir).absoluteFilePath();
    if (!evidence::WriteStills(*loaded->record, *seconds, folder, written, error)) {
        err << "velorina-inspect: " << Printable(file) << ": " << Printable(error) << Qt::endl;
        return 1;
    }
    PrintJson(out, QJsonDocument(QJsonObject{
                       {QStringLiteral("written"), QJsonArray::fromStringList(written)},
                       {QStringLiteral("moment"), evidence::MomentOf(*loaded->record, *seconds)},
                   }));
    return 0;
}

int Recover(const QString& file, const QString& outDir, QTextStream& out, QTextStream& err)
{
    // The file is checked through QFileInfo on its decoded bytes, while the recovery itself is
    // given bytes.
    const QFileInfo info(QFile::decodeName(NativePathOf(file)));
    const QByteArray native = NativePathOf(file);
    QString problem;
    if (!info.exists()) {
        problem = QStringLiteral("no such file");
    } else if (!info.isFile()) {
        problem = QStringLiteral("not a file");
    } else if (!outDir.isEmpty() && !QFileInfo(outDir).isDir()) {
        problem = QStringLiteral("the output folder %1 does not exist").arg(outDir);
    }
    recovery::RecoveryResult result;
    if (problem.isEmpty()) {
        // Bytes that already form an absolute path are passed unchanged, so undecodable names keep
        // their bytes. A relative path is made absolute through QFileInfo and encoded again.
        const QByteArray path =
            native.startsWith('/') ? native : QFile::encodeName(info.absoluteFilePath());
        const QByteArray folder = outDir.isEmpty()
                                      ? QByteArray()
                                      : QFile::encodeName(QFileInfo(outDir).absoluteFilePath());
        result = recovery::RecoverRecording(path, folder);
        if (!result.ok) {
            problem = QStringLiteral("cannot recover: ") + result.reason;
        }
    }
    if (!problem.isEmpty()) {
        err << "velorina-inspect: " << Printable(file) << ": " << problem << Qt::endl;
        return 1;
    }
    const auto pathOrNull = [](const QByteArray& path) {
        return path.isEmpty() ? QJsonValue(QJsonValue::Null) : QJsonValue(QFile::decodeName(path));
    };
    PrintJson(out, QJsonDocument(QJsonObject{
                       {QStringLiteral("recovered"), pathOrNull(result.outputPath)},
                       {QStringLiteral("reference"), pathOrNull(result.referencePath)},
                       {QStringLiteral("pictures"), result.pictures},
                       {QStringLiteral("keyPictures"), result.keyPictures},
                       {QStringLiteral("metadataChunks"), result.metadataChunks},
                       {QStringLiteral("seconds"), result.seconds},
                       {QStringLiteral("mediaCutAt"), static_cast<double>(result.mediaCutAt)},
                       {QStringLiteral("cutInsideNal"), result.cutInsideNal},
                       {QStringLiteral("skippedBytes"), static_cast<double>(result.skippedBytes)},
                       {QStringLiteral("soundFrames"), result.soundFrames},
                       {QStringLiteral("soundMissing"), result.soundMissing.isEmpty()
                                                            ? QJsonValue(QJsonValue::Null)
                                                            : QJsonValue(result.soundMissing)},
                   }));
    return 0;
}

} // namespace velorina::inspect
