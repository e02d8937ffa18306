/*
 * Backs the scan command. It sorts the given paths into folders and files, loads them with
 * CFileLoader, and writes one indented JSON object to out. That object holds the loader's message
 * (its row and text, or null) and one entry per recording found.
 */
#include "tools/inspect_commands.h"

#include "app/string_table.h"
#include "catalogue/file_loader.h"

#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace velorina::inspect {

void SortOpenedPaths(const QStringList& paths, QStringList& folders, QStringList& files)
{
    for (const QString& path : paths) {
        const QFileInfo info(path);
        // The dot test looks at the whole path, not just the last part. An existing folder is a
        // folder even with a dot ("dotted.folder"), and an existing file is a file even without
        // one ("README"). A path that does not exist is a folder only when it has no dot anywhere:
        // "missing" is a folder, while "missing.mp4" and "card/x.y/name" are files.
        if (info.isDir() || (!path.contains(u'.') && !info.isFile())) {
            folders.append(path);
        } else {
            files.append(path);
        }
    }
}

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
        root.insert(QStringLiteral("message"), QJsonValue::Null);
    }
    QJsonArray recordings;
    for (const auto& r : result.recordings) {
        // A recording without a valid time gets null for recordedAt instead of an empty string.
        const QDateTime at = r->recordedAt().ToDateTime();
        recordings.append(QJsonObject{
            {QStringLiteral("listNumber"), r->listNumber},
            {QStringLiteral("fileName"), r->fileName()},
            {QStringLiteral("filePath"), r->filePath()},
            {QStringLiteral("dateText"), r->dateText()},
            {QStringLiteral("timeText"), r->timeText()},
            {QStringLiteral("type"), static_cast<int>(r->type())},
            {QStringLiteral("typeText"), CFileLoader::TypeText(r->type())},
            {QStringLiteral("recordedAt"),
             at.isValid() ? QJsonValue(at.toString(Qt::ISODate)) : QJsonValue(QJsonValue::Null)},
        });
    }
    root.insert(QStringLiteral("recordings"), recordings);
    out << QJsonDocument(root).toJson(QJsonDocument::Indented);
    // Gives 0 even when the loader reported a message; err is never written.
    return 0;
}

} // namespace velorina::inspect
