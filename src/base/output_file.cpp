/*
 * Writes output files into a user-chosen folder through a hidden temporary. CreateNative makes the
 * temporary exclusively and locks it, Write and Finish fill and sync it through its descriptor,
 * and Replace, PlaceTogether or Discard ends it. The temporary_ path is the shared state: while it
 * is non-empty the file still lies under its temporary name, and Discard (run also by the
 * destructor and by move assignment) removes it. Placing clears it. RemoveLeftovers deletes old
 * temporaries whose lock no open descriptor holds.
 */
#include "base/output_file.h"

#include "base/system_error.h"

#include <QFile>
#include <QRandomGenerator>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace velorina {

namespace {

constexpr int kMaxNumber = 9999;         // "NAME (9999).png": beyond that the folder is refused
constexpr int kRandomLetters = 6;        // as mkstemp's XXXXXX
constexpr std::time_t kLeftoverAge = 60; // seconds a temporary must be unchanged to be a leftover
constexpr char kPartEnding[] = ".part";

QByteArray JoinNative(const QByteArray& folder, const QByteArray& name)
{
    return folder.endsWith('/') ? folder + name : folder + '/' + name;
}

QByteArray RandomLetters()
{
    static constexpr char kLetters[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QByteArray letters;
    for (int i = 0; i < kRandomLetters; ++i) {
        // sizeof counts the closing NUL, so bounded(62) picks among the 62 letters and digits
        // only.
        letters += kLetters[QRandomGenerator::system()->bounded(int{sizeof kLetters} - 1)];
    }
    return letters;
}

bool IsAlphanumeric(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9');
}

// ".NAME.XXXXXX.part", as OutputFile::Create names its temporaries.
bool IsTemporaryName(const char* name)
{
    const std::size_t length = std::strlen(name);
    const std::size_t ending = sizeof kPartEnding - 1;
    // ".", at least one letter of name, ".", the random letters, ".part"
    if (length < 1 + 1 + 1 + kRandomLetters + ending || name[0] != '.' ||
        std::strcmp(name + length - ending, kPartEnding) != 0) {
        return false;
    }
    // This is where the random letters start. For ".a.AbC123.part", the shortest accepted at 14
    // bytes, it is 14 - 5 - 6 = 3, and byte 2 must be the dot before them.
    const std::size_t random = length - ending - kRandomLetters;
    if (name[random - 1] != '.') {
        return false;
    }
    // Only letters RandomLetters can draw count, so a name such as ".notes.draft!.part" is left
    // alone.
    for (std::size_t i = random; i < random + kRandomLetters; ++i) {
        if (!IsAlphanumeric(name[i])) {
            return false;
        }
    }
    return true;
}

// Renames from to to unless something is at to: 0, or the errno value (EEXIST when taken).
int RenameNoReplace(const char* from, const char* to)
{
    // RENAME_NOREPLACE makes the check and the rename one step, so a name taken after
    // PlaceTogether's lstat gives EEXIST instead of being overwritten.
    if (::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) {
        return 0;
    }
    // Only a missing or unsupported flag goes on to the fallbacks; any other failure, EEXIST
    // included, is returned as it is.
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) {
        return errno;
    }
    // A file system without it: a new hard link never replaces either.
    if (::link(from, to) == 0) {
        ::unlink(from);
        return 0;
    }
    // EPERM is how link reports a file system without hard links; any other error, EEXIST among
    // them, is returned.
    if (errno != EPERM && errno != EOPNOTSUPP) {
        return errno;
    }
    // Nor hard links (FAT): the name is taken exclusively first, then given to the file.
    const int placeholder = ::open(to, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (placeholder < 0) {
        return errno;
    }
    ::close(placeholder);
    // rename replaces the empty placeholder made just above; on failure the placeholder is
    // removed, so no empty file is left under the final name.
    if (::rename(from, to) != 0) {
        const int error = errno;
        ::unlink(to);
        return error;
    }
    return 0;
}

// Syncing the folder itself makes a rename in it durable; a folder that cannot be opened is
// skipped without an error.
void SyncFolder(const QByteArray& folder)
{
    const int dir = ::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        ::fsync(dir);
        ::close(dir);
    }
}

} // namespace

OutputFile::~OutputFile()
{
    Discard();
}

// other is left with fd_ -1 and an empty temporary_, so its destructor neither closes nor removes
// what this object now owns.
OutputFile::OutputFile(OutputFile&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)), folder_(std::move(other.folder_)),
      name_(std::move(other.name_)), nativeFolder_(std::move(other.nativeFolder_)),
      nativeName_(std::move(other.nativeName_)), temporary_(std::exchange(other.temporary_, {}))
{}

OutputFile& OutputFile::operator=(OutputFile&& other) noexcept
{
    if (this != &other) {
        Discard();
        fd_ = std::exchange(other.fd_, -1);
        folder_ = std::move(other.folder_);
        name_ = std::move(other.name_);
        nativeFolder_ = std::move(other.nativeFolder_);
        nativeName_ = std::move(other.nativeName_);
        temporary_ = std::exchange(other.temporary_, {});
    }
    return *this;
}

bool OutputFile::Create(const QString& folder, const QString& name, QString& error)
{
    return CreateNative(QFile::encodeName(folder), QFile::encodeName(name), error);
}

bool OutputFile::CreateNative(const QByteArray& folder, const QByteArray& name, QString& error)
{
    Discard();
    nativeFolder_ = folder;
    nativeName_ = name;
    folder_ = QFile::decodeName(folder);
    name_ = QFile::decodeName(name);
    // Each attempt draws new random letters, and only EEXIST retries, so 100 collisions in a row
    // are reported as EEXIST.
    for (int attempt = 0; attempt < 100; ++attempt) {
        const QByteArray path =
            JoinNative(folder, '.' + name) + '.' + RandomLetters() + kPartEnding;
        // Exclusive and never through a link: a name someone else chose is never ours.
        const int fd =
            ::open(path.constData(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
        if (fd >= 0) {
            fd_ = fd;
            temporary_ = path;
            // Held until the file is placed or removed; where locks are not kept the
            // temporary is only ever removed by its own run.
            ::flock(fd_, LOCK_EX | LOCK_NB);
            return true;
        }
        if (errno != EEXIST) {
            error = WriteError(errno);
            return false;
        }
    }
    error = WriteError(EEXIST);
    return false;
}

bool OutputFile::Write(const QByteArray& bytes, QString& error) const
{
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd_, data, static_cast<std::size_t>(left));
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            // A write that takes nothing makes no progress, so it is reported as a full disk
            // rather than retried forever.
            error = WriteError(n == 0 ? ENOSPC : errno);
            return false;
        }
        data += n;
        left -= n;
    }
    return true;
}

bool OutputFile::Finish(QString& error) const
{
    if (::fsync(fd_) != 0) {
        error = WriteError(errno);
        return false;
    }
    return true;
}

void OutputFile::Discard()
{
    if (fd_ >= 0) {
        ::close(fd_);
        fd_ = -1;
    }
    if (!temporary_.isEmpty()) {
        ::unlink(temporary_.constData());
        temporary_.clear();
    }
}

bool OutputFile::Replace(const QByteArray& target, QString& error)
{
    if (::rename(temporary_.constData(), target.constData()) != 0) {
        error = QStringLiteral("cannot name %1: %2")
                    .arg(QFile::decodeName(target), SystemReason(errno));
        return false;
    }
    // Cleared so that Discard later only closes the descriptor and never unlinks the name the file
    // was renamed from.
    temporary_.clear();
    SyncFolder(nativeFolder_);
    return true;
}

QString OutputFile::WriteError(int error) const
{
    return QStringLiteral("cannot write %1 into %2: %3").arg(name_, folder_, SystemReason(error));
}

QString NumberedName(const QString& name, int number)
{
    if (number <= 1) {
        return name;
    }
    // dot <= 0 covers a name with no dot and one whose only dot leads it: "A.png" with 2 gives "A
    // (2).png", ".env" gives ".env (2)", and "a.tar.gz" gives "a.tar (2).gz".
    const qsizetype dot = name.lastIndexOf(u'.');
    const QString numbered = QStringLiteral(" (%1)").arg(number);
    return dot <= 0 ? name + numbered : name.left(dot) + numbered + name.mid(dot);
}

QByteArray NumberedName(const QByteArray& name, int number)
{
    if (number <= 1) {
        return name;
    }
    const qsizetype dot = name.lastIndexOf('.');
    const QByteArray numbered = " (" + QByteArray::number(number) + ')';
    return dot <= 0 ? name + numbered : name.left(dot) + numbered + name.mid(dot);
}

bool PlaceTogether(std::vector<OutputFile*>& files, QStringList& placed, QString& error)
{
    placed.clear();
    for (int number = 1; number <= kMaxNumber; ++number) {
        std::vector<QByteArray> finals;
        bool free = true;
        for (const OutputFile* f : files) {
            finals.push_back(JoinNative(f->nativeFolder_, NumberedName(f->nativeName_, number)));
            struct stat st
            {};
            // lstat does not follow links, so a dangling link also counts as taken; only ENOENT
            // means free, and any other error, such as EACCES, makes this number unusable.
            free = free && ::lstat(finals.back().constData(), &st) != 0 && errno == ENOENT;
        }
        if (!free) {
            continue;
        }
        std::size_t done = 0;
        int failure = 0;
        for (; done < files.size(); ++done) {
            failure =
                RenameNoReplace(files[done]->temporary_.constData(), finals[done].constData());
            if (failure != 0) {
                break;
            }
        }
        if (failure == 0) {
            for (std::size_t i = 0; i < files.size(); ++i) {
                files[i]->temporary_.clear(); // placed: no longer removed on closing
                placed.append(QFile::decodeName(finals[i]));
            }
            if (!files.empty()) {
                SyncFolder(files.front()->nativeFolder_);
            }
            return true;
        }
        // One could not be named (someone took its name meanwhile): the ones named go back,
        // all or none.
        const std::size_t failed = done;
        while (done > 0) {
            --done;
            RenameNoReplace(finals[done].constData(), files[done]->temporary_.constData());
        }
        // EEXIST means the name was taken between the lstat and the rename, so the search goes on
        // to the next number; any other error ends the placing.
        if (failure != EEXIST) {
            error = QStringLiteral("cannot name %1: %2")
                        .arg(QFile::decodeName(finals[failed]), SystemReason(failure));
            return false;
        }
    }
    // Reached only after every number up to kMaxNumber was taken or lost its name during renaming.
    error = QStringLiteral("no free name for %1 in %2")
                .arg(files.empty() ? QString() : files.front()->name_,
                     files.empty() ? QString() : files.front()->folder_);
    return false;
}

void RemoveLeftovers(const QString& folder)
{
    RemoveLeftovers(QFile::encodeName(folder));
}

void RemoveLeftovers(const QByteArray& native)
{
    DIR* dir = ::opendir(native.constData());
    if (dir == nullptr) {
        return;
    }
    const uid_t me = ::geteuid();
    const std::time_t now = std::time(nullptr);
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the directory stream is this call's own.
    while (const dirent* entry = ::readdir(dir)) {
        if (!IsTemporaryName(entry->d_name)) {
            continue;
        }
        const QByteArray path = native + '/' + entry->d_name;
        struct stat named
        {};
        // lstat, not stat: a link carrying a temporary's name fails S_ISREG and is never followed.
        if (::lstat(path.constData(), &named) != 0 || !S_ISREG(named.st_mode) ||
            named.st_uid != me || now - named.st_mtime < kLeftoverAge) {
            continue;
        }
        // O_NONBLOCK keeps open from waiting on a FIFO put there after the lstat, and O_NOFOLLOW
        // refuses a link put there.
        const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
        if (fd < 0) {
            continue;
        }
        // The descriptor's device and inode must match what lstat saw, so the file removed is the
        // one whose owner and age were checked.
        struct stat opened
        {};
        // Unlocked: its run is gone. Removed while locked here, so no run can take it up.
        if (::fstat(fd, &opened) == 0 && opened.st_dev == named.st_dev &&
            opened.st_ino == named.st_ino && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
            ::unlink(path.constData());
        }
        ::close(fd);
    }
    ::closedir(dir);
}

} // namespace velorina
