#include "catalogue/open_paths.h"

#include <QDir>
#include <QFileInfo>

namespace velorina {

namespace {

bool IsFolder(const QString& path)
{
    return QFileInfo(path).isDir();
}

QString WithSeparator(const QString& folder)
{
    return folder.endsWith(u'/') ? folder : folder + u'/';
}

// The names between double quotes, in order.
QStringList QuotedNames(const QString& text)
{
    QStringList names;
    qsizetype at = 0;
    while (true) {
        const qsizetype open = text.indexOf(u'"', at);
        if (open < 0) {
            break;
        }
        const qsizetype close = text.indexOf(u'"', open + 1);
        if (close < 0) {
            break;
        }
        names.push_back(text.mid(open + 1, close - open - 1));
        at = close + 1;
    }
    return names;
}

} // namespace

OpenPaths SortDroppedPaths(const NativePaths& paths)
{
    OpenPaths out;
    for (const NativePath& path : paths) {
        if (path.IsDirectory() || !path.Bytes().contains('.')) {
            out.folders.push_back(path);
        } else {
            out.files.push_back(path);
        }
    }
    return out;
}

OpenPaths SortPickedItems(const QStringList& items)
{
    OpenPaths out;
    for (const QString& item : items) {
        const NativePath path = NativePath::FromUserText(item);
        (path.IsDirectory() ? out.folders : out.files).push_back(path);
    }
    return out;
}

QStringList PickedItems(const QString& folder, const QStringList& selectedNames,
                        const QString& nameText)
{
    const QString base = WithSeparator(folder);
    if (selectedNames.isEmpty()) {
        // A path typed into the name box (and Enter): opened as typed, from the folder shown
        // unless it is absolute; "~" is the home folder. An empty box chooses the folder shown.
        const QString typed = nameText.left(31000).trimmed();
        if (typed.isEmpty()) {
            return {base};
        }
        QStringList items;
        for (QString name : typed.contains(u'"') ? QuotedNames(typed) : QStringList{typed}) {
            if (name == u'~' || name.startsWith(QStringLiteral("~/"))) {
                name = QDir::homePath() + name.mid(1);
            }
            items.push_back(QDir::isAbsolutePath(name) ? QDir::cleanPath(name) : base + name);
        }
        return items;
    }
    QStringList items;
    for (const QString& name : selectedNames) {
        if (IsFolder(base + name)) {
            items.push_back(base + name);
        }
    }
    if (items.size() < selectedNames.size()) {
        const QString text = nameText.left(31000);
        if (text.contains(u'"')) {
            for (const QString& name : QuotedNames(text)) {
                // The box names the selected folders too; they came from the list already.
                if (!items.contains(base + name)) {
                    items.push_back(base + name);
                }
            }
        } else {
            items.push_back(base + text);
        }
    }
    return items;
}

} // namespace velorina
