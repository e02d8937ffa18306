#pragma once

#include "base/native_path.h"

#include <QString>
#include <QStringList>

namespace velorina {

// What an open or a drop hands the catalogue: folders to scan and single files, by their bytes.
struct OpenPaths
{
    NativePaths folders;
    NativePaths files;

    bool IsEmpty() const { return folders.isEmpty() && files.isEmpty(); }
    bool operator==(const OpenPaths&) const = default;
};

// Dropped paths: an existing folder goes to the folders; so does a path without any "." (a
// folder the camera named, even when it is not there to ask); anything else is a file.
OpenPaths SortDroppedPaths(const NativePaths& paths);

// Items chosen in the picker (texts, see NativePath::FromUserText): existing folders to the
// folders, anything else to the files.
OpenPaths SortPickedItems(const QStringList& items);

// The items the picker's OK gives. folder: the folder the picker shows; selectedNames: the
// names selected in its item list, in list order; nameText: the text of its file-name box.
// Nothing selected gives what the name box holds (typed names or paths, from folder unless
// absolute), or the folder itself when the box is empty. Selected folders come from the list;
// the files from the file-name box: quoted names when it holds quotes, else its whole text.
QStringList PickedItems(const QString& folder, const QStringList& selectedNames,
                        const QString& nameText);

} // namespace velorina
