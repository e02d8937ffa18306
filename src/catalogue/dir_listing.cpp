#include "catalogue/dir_listing.h"

#include <QFile>

#include <dirent.h>
#include <sys/stat.h>

namespace velorina {

bool ForEachDirEntry(const QString& folder,
                     const std::function<void(const QString& name, bool isFolder)>& visit)
{
    DIR* dir = ::opendir(QFile::encodeName(folder).constData());
    if (dir == nullptr) {
        return false;
    }
    while (const dirent* entry = ::readdir(dir)) {
        const char* raw = entry->d_name;
        if (raw[0] == '.' && (raw[1] == '\0' || (raw[1] == '.' && raw[2] == '\0'))) {
            continue;
        }
        // readdir usually says what the entry is; ask the file system only when it does not.
        bool isFolder = entry->d_type == DT_DIR;
        if (entry->d_type == DT_UNKNOWN || entry->d_type == DT_LNK) {
            struct stat st
            {};
            isFolder = ::fstatat(::dirfd(dir), raw, &st, 0) == 0 && S_ISDIR(st.st_mode);
        }
        visit(QFile::decodeName(raw), isFolder);
    }
    ::closedir(dir);
    return true;
}

} // namespace velorina
