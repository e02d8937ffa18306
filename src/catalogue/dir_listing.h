#pragma once

#include <QString>

#include <functional>

namespace velorina {

// Calls visit(name, isFolder) for every entry of folder except "." and "..", in the order
// the file system lists them. Returns false when the folder cannot be listed.
// Links are followed when deciding whether an entry is a folder.
bool ForEachDirEntry(const QString& folder,
                     const std::function<void(const QString& name, bool isFolder)>& visit);

} // namespace velorina
