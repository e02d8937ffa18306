#include "catalogue/dir_listing.h"

#include <QFile>

#include <dirent.h>
#include <memory>
#include <sys/stat.h>

namespace velorina {

namespace {

struct DirCloser
{
    void operator()(DIR* dir) const { ::closedir(dir); }
};
// An open folder listing, closed when it goes out of scope.
using DirHandle = std::unique_ptr<DIR, DirCloser>;

} // namespace

bool ForEachDirEntry(const QByteArray& nativeFolder,
                     const std::function<void(const DirEntry&)>& visit)
{
    if (nativeFolder.isEmpty() || nativeFolder.contains('\0')) {
        return false;
    }
    const DirHandle dir(::opendir(nativeFolder.constData()));
    if (!dir) {
        return false;
    }
    DirEntry out;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the directory stream is this call's own.
    while (const dirent* entry = ::readdir(dir.get())) {
        const char* raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0'))) {
            continue;
        }
        // readdir usually says what the entry is; ask the file system only when it does not.
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st
            {};
            isFolder = ::fstatat(::dirfd(dir.get()), raw, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        out.nativeName = QByteArray(raw);
        out.name = QFile::decodeName(out.nativeName);
        out.isFolder = isFolder;
        visit(out);
    }
    return true;
}

bool ForEachDirEntry(const QString& folder, const std::function<void(const DirEntry&)>& visit)
{
    return ForEachDirEntry(QFile::encodeName(folder), visit);
}

} // namespace velorina
