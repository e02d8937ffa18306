#pragma once

#include <QByteArray>
#include <QString>

#include <functional>

namespace velorina {

// One entry of a folder listing.
struct DirEntry
{
    QByteArray nativeName; // the name's bytes as the file system holds them
    QString name;          // readable form (bytes the locale cannot decode are replaced)
    bool isFolder = false; // links are followed to decide
};

// Calls visit for every entry of folder except "." and "..", in the order the file system
// lists them. Returns false when the folder cannot be listed.
bool ForEachDirEntry(const QByteArray& nativeFolder,
                     const std::function<void(const DirEntry&)>& visit);
bool ForEachDirEntry(const QString& folder, const std::function<void(const DirEntry&)>& visit);

} // namespace velorina
