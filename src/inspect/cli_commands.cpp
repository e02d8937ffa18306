/*
 * Carries out velorina-inspect's commands, printing what the player's loaders read from
 * recordings. Scan sorts the given paths into folders and files and prints CFileLoader's list and
 * message as JSON. Info, Gpx, Csv and At each load single front-channel files through LoadOne and
 * print JSON, GPX or CSV to out, with one-line reasons on err. The return values are exit
 * statuses: 0 on success, 1 when a file cannot be loaded, and 2 when a position is not a number.
 */
#include "inspect/cli_commands.h"

#include "base/string_table.h"
#include "catalogue/file_loader.h"
#include "catalogue/mp4_file_loader.h"
#include "catalogue/name_rules.h"

#include <QDir>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QXmlStreamWriter>

#include <memory>

namespace velorina::inspect {

namespace {

// An invalid date becomes JSON null rather than an empty string.
QJsonValue OrNull(const QDateTime& at)
{
    return at.isValid() ? QJsonValue(at.toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null);
}

QJsonArray Pair(double a, double b)
{
    return QJsonArray{a, b};
}

QJsonArray Triple(const GSensorInfo& s)
{
    return QJsonArray{s.x, s.y, s.z};
}

// The record is owned here, and the loader's return value is kept beside it because success is
// judged by metadataLoaded, while Info still reports this value.
struct Loaded
{
    std::unique_ptr<VideoFileInfo> record;
    bool result = false;
};

// Loads one file's metadata as the player does; a one-line reason on err when it cannot.
std::optional<Loaded> LoadOne(const QString& file, QTextStream& err)
{
    // The checks run in order and the first one that fails decides the reason, so a missing file
    // is reported as missing and never as having the wrong name.
    const QFileInfo info(file);
    QString problem;
    if (!info.exists()) {
        problem = QStringLiteral("no such file");
    } else if (!info.isFile()) {
        problem = QStringLiteral("not a file");
    } else if (!names::HasMp4Ending(file)) {
        problem = QStringLiteral("not an mp4 recording (the name must end in \"mp4\")");
    } else if (!names::HasChannelLetter(names::FileNameOf(file), u'F')) {
        problem = QStringLiteral("not a front-channel recording (rear files are read with "
                                 "their front file)");
    }
    Loaded loaded;
    // The record is only made and read once every name check has passed; the loader is closed
    // right away because only metadata is needed.
    if (problem.isEmpty()) {
        loaded.record = CFileLoader::MakeRecord(info.absoluteFilePath());
        MP4FileLoader loader;
        loaded.result = loader.GetMetadataFromMP4File(*loaded.record);
        loader.CloseFile();
        if (!loaded.record->metadataLoaded) {
            problem = QStringLiteral("not an MP4 movie (no movie and media data boxes)");
        }
    }
    if (!problem.isEmpty()) {
        err << "velorina-inspect: " << file << ": " << problem << Qt::endl;
        return std::nullopt;
    }
    return loaded;
}

void PrintJson(QTextStream& out, const QJsonDocument& doc)
{
    out << doc.toJson(QJsonDocument::Indented);
}

} // namespace

// Appends to folders and files without clearing them. A directory goes to folders, and so does a
// path with no dot that is not an existing file: a missing "clips" is treated as a folder, but a
// missing "a.mp4" as a file.
void SortOpenedPaths(const QStringList& paths, QStringList& folders, QStringList& files)
{
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // The viewer's picker hands over full paths; so does this tool.
        const QString full = QDir::cleanPath(info.absoluteFilePath());
        if (info.isDir() || (!path.contains(u'.') && !info.isFile())) {
            folders.append(full);
        } else {
            files.append(full);
        }
    }
}

// Always returns 0: a problem the loader meets is reported as the message row and its string-table
// text inside the JSON, not on err.
int Scan(const QStringList& paths, QTextStream& out, QTextStream& /*err*/)
{
    QStringList folders;
    QStringList files;
    SortOpenedPaths(paths, folders, files);

    CFileLoader loader;
    const LoadResult result = loader.LoadFiles(folders, files);

    QJsonObject root;
    if (result.messageRow) {
        root.insert(QStringLiteral("message"),
                    QJsonObject{{QStringLiteral("row"), *result.messageRow},
                                {QStringLiteral("text"), StringTable::Text(*result.messageRow)}});
    } else {
        // Every run prints a message key, holding null when there is none, so readers of the
        // output find the same keys each time.
        root.insert(QStringLiteral("message"), QJsonValue::Null);
    }
    QJsonArray recordings;
    for (const auto& r : result.recordings) {
        recordings.append(QJsonObject{
            {QStringLiteral("listNumber"), r->listNumber},
            {QStringLiteral("fileName"), r->fileName()},
            {QStringLiteral("filePath"), r->filePath()},
            {QStringLiteral("dateText"), r->dateText()},
            {QStringLiteral("timeText"), r->timeText()},
            {QStringLiteral("type"), static_cast<int>(r->type())},
            {QStringLiteral("typeText"), CFileLoader::TypeText(r->type())},
            {QStringLiteral("recordedAt"), OrNull(r->recordedAt().ToDateTime())},
        });
    }
    root.insert(QStringLiteral("recordings"), recordings);
    PrintJson(out, QJsonDocument(root));
    return 0;
}

// Keeps going past files that fail, so the array holds only the loaded ones, and the exit status
// becomes 1 if any file failed.
int Info(const QStringList& files, QTextStream& out, QTextStream& err)
{
    int status = 0;
    QJsonArray all;
    for (const QString& file : files) {
        const std::optional<Loaded> loaded = LoadOne(file, err);
        if (!loaded) {
            status = 1;
            continue;
        }
        const VideoFileInfo& r = *loaded->record;
        QJsonArray fixes;
        for (const GPSInfo& f : r.gpsFixes) {
            fixes.append(Pair(f.latitude, f.longitude));
        }
        QJsonArray samples;
        for (const GSensorInfo& s : r.gsensorSamples) {
            samples.append(Triple(s));
        }
        QJsonArray times;
        for (double t : r.sampleTimes) {
            times.append(t);
        }
        all.append(QJsonObject{
            {QStringLiteral("filePath"), r.filePath()},
            {QStringLiteral("metadataLoaded"), r.metadataLoaded},
            {QStringLiteral("result"), loaded->result},
            {QStringLiteral("durationSeconds"), r.durationSeconds},
            {QStringLiteral("pictureWidth"), r.pictureWidth},
            {QStringLiteral("pictureHeight"), r.pictureHeight},
            {QStringLiteral("videoChunkCount"), r.videoChunkCount},
            {QStringLiteral("channelCount"), r.channelCount},
            {QStringLiteral("secondChannelPath"), r.secondChannelPath},
            {QStringLiteral("gpsFixes"), fixes},
            {QStringLiteral("gsensorSamples"), samples},
            {QStringLiteral("sampleTimes"), times},
        });
    }
    PrintJson(out, QJsonDocument(all));
    return status;
}

// Builds the whole document in a string and prints it only at the end; a file that cannot be
// loaded prints nothing on out.
int Gpx(const QString& file, QTextStream& out, QTextStream& err)
{
    const std::optional<Loaded> loaded = LoadOne(file, err);
    if (!loaded) {
        return 1;
    }
    const VideoFileInfo& r = *loaded->record;
    const QDateTime start = r.recordedAt().ToDateTime();
    QString text;
    QXmlStreamWriter xml(&text);
    xml.setAutoFormatting(true);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("gpx"));
    xml.writeDefaultNamespace(QStringLiteral("http://www.topografix.com/GPX/1/1"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1.1"));
    xml.writeAttribute(QStringLiteral("creator"), QStringLiteral("velorina-inspect"));
    xml.writeStartElement(QStringLiteral("trk"));
    xml.writeTextElement(QStringLiteral("name"), r.fileName());
    xml.writeStartElement(QStringLiteral("trkseg"));
    const auto count = static_cast<qint64>(r.gpsFixes.size());
    for (qint64 i = 0; i < count; ++i) {
        const GPSInfo& f = r.gpsFixes[static_cast<std::size_t>(i)];
        // A fix at exactly 0,0 is taken to be no fix and gets no track point.
        if (f.latitude == 0.0 && f.longitude == 0.0) {
            continue; // no fix at that moment
        }
        xml.writeStartElement(QStringLiteral("trkpt"));
        xml.writeAttribute(QStringLiteral("lat"), QString::number(f.latitude, 'f', 7));
        xml.writeAttribute(QStringLiteral("lon"), QString::number(f.longitude, 'f', 7));
        if (start.isValid()) {
            // Each fix's share of the recording, from its start.
            const qint64 ms = r.durationSeconds * 1000LL * i / count;
            xml.writeTextElement(QStringLiteral("time"),
                                 start.addMSecs(ms).toUTC().toString(Qt::ISODateWithMs));
        }
        xml.writeEndElement();
    }
    xml.writeEndElement(); // trkseg
    xml.writeEndElement(); // trk
    xml.writeEndElement(); // gpx
    xml.writeEndDocument();
    out << text;
    return 0;
}

// The header is printed even when the recording has no samples; each row takes its time from
// sampleTimes at the same index as the sample.
int Csv(const QString& file, QTextStream& out, QTextStream& err)
{
    const std::optional<Loaded> loaded = LoadOne(file, err);
    if (!loaded) {
        return 1;
    }
    const VideoFileInfo& r = *loaded->record;
    out << "time,x,y,z\n";
    for (std::size_t i = 0; i < r.gsensorSamples.size(); ++i) {
        const GSensorInfo& s = r.gsensorSamples[i];
        out << QString::number(r.sampleTimes[i], 'g', 10) << ',' << QString::number(s.x, 'g', 10)
            << ',' << QString::number(s.y, 'g', 10) << ',' << QString::number(s.z, 'g', 10) << '\n';
    }
    return 0;
}

// The position is parsed before the file is read, so a bad number exits with 2 without touching
// the file.
int At(const QString& file, const QString& position, QTextStream& out, QTextStream& err)
{
    bool ok = false;
    const float p = position.toFloat(&ok);
    if (!ok) {
        err << "velorina-inspect: " << position << ": not a position (a number from 0 to 1)"
            << Qt::endl;
        return 2;
    }
    const std::optional<Loaded> loaded = LoadOne(file, err);
    if (!loaded) {
        return 1;
    }
    const GSensorInfo* sample = GSensorForPosition(*loaded->record, p);
    const GPSInfo* fix = GPSFixForPosition(*loaded->record, p);
    // A position with no sample or no fix prints JSON null for that key, because a default
    // QJsonValue is null.
    PrintJson(out,
              QJsonDocument(QJsonObject{
                  {QStringLiteral("position"), static_cast<double>(p)},
                  {QStringLiteral("gsensorSample"),
                   sample != nullptr ? QJsonValue(Triple(*sample)) : QJsonValue()},
                  {QStringLiteral("gpsFix"),
                   fix != nullptr ? QJsonValue(Pair(fix->latitude, fix->longitude)) : QJsonValue()},
              }));
    return 0;
}

} // namespace velorina::inspect
