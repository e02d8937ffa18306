#include "base/native_path.h"

#include <QDir>
#include <QFile>

#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

namespace velorina {

namespace {

// The working folder's bytes (it may itself be a name that is not valid UTF-8).
QByteArray WorkingFolder()
{
    std::unique_ptr<char, decltype(&::free)> cwd(::getcwd(nullptr, 0), &::free);
    return cwd != nullptr ? QByteArray(cwd.get()) : QFile::encodeName(QDir::currentPath());
}

// Path arithmetic on bytes: Latin-1 maps every byte to one character and back, and the
// separators and dots are ASCII, so QDir's lexical clean-up keeps every other byte.
QByteArray CleanBytes(const QByteArray& path)
{
    return QDir::cleanPath(QString::fromLatin1(path)).toLatin1();
}

bool Stat(const QByteArray& path, struct stat& st)
{
    return !path.isEmpty() && !path.contains('\0') && ::stat(path.constData(), &st) == 0;
}

// The entry of folder whose name shows as text, if exactly one does.
QByteArray EntryShownAs(const QByteArray& folder, const QString& text)
{
    struct Closer
    {
        void operator()(DIR* d) const { ::closedir(d); }
    };
    const std::unique_ptr<DIR, Closer> dir(::opendir(folder.constData()));
    if (dir == nullptr) {
        return {};
    }
    QByteArray found;
    // NOLINTNEXTLINE(concurrency-mt-unsafe): the directory stream is this call's own.
    while (const dirent* entry = ::readdir(dir.get())) {
        const QByteArray name(entry->d_name);
        if (QFile::decodeName(name) == text) {
            if (!found.isEmpty()) {
                return {}; // two names show the same: the text cannot choose
            }
            found = name;
        }
    }
    return found;
}

} // namespace

NativePath NativePath::FromUserText(const QString& text)
{
    NativePath path(QFile::encodeName(text));
    if (!text.contains(QChar::ReplacementCharacter) || path.Exists()) {
        return path;
    }
    // Walk the parts: one that does not exist as encoded is looked up by how it shows.
    const QList<QByteArray> parts = path.Absolute().bytes_.split('/');
    QByteArray built;
    for (const QByteArray& part : parts) {
        if (part.isEmpty()) {
            continue;
        }
        const QByteArray folder = built.isEmpty() ? QByteArray("/") : built;
        QByteArray next = built + '/' + part;
        struct stat st
        {};
        if (!Stat(next, st)) {
            const QByteArray shown = EntryShownAs(folder, QFile::decodeName(part));
            if (shown.isEmpty()) {
                return path; // not there under any name: keep what was typed
            }
            next = built + '/' + shown;
        }
        built = next;
    }
    return NativePath(built.isEmpty() ? QByteArray("/") : built);
}

NativePath NativePath::FromUrl(const QUrl& url)
{
    return NativePath(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()));
}

QString NativePath::Text() const
{
    return QFile::decodeName(bytes_);
}

QUrl NativePath::Url() const
{
    const QByteArray absolute = Absolute().bytes_;
    return {QStringLiteral("file://") + QString::fromLatin1(absolute.toPercentEncoding("/")),
            QUrl::StrictMode};
}

NativePath NativePath::Absolute() const
{
    if (bytes_.isEmpty()) {
        return {};
    }
    if (bytes_.startsWith('/')) {
        return NativePath(CleanBytes(bytes_));
    }
    return NativePath(CleanBytes(WorkingFolder() + '/' + bytes_));
}

bool NativePath::IsDirectory() const
{
    struct stat st
    {};
    return Stat(bytes_, st) && S_ISDIR(st.st_mode);
}

bool NativePath::IsRegularFile() const
{
    struct stat st
    {};
    return Stat(bytes_, st) && S_ISREG(st.st_mode);
}

bool NativePath::Exists() const
{
    struct stat st
    {};
    return Stat(bytes_, st);
}

qint64 NativePath::Size() const
{
    struct stat st
    {};
    return Stat(bytes_, st) ? static_cast<qint64>(st.st_size) : -1;
}

QString NativePath::ReadProblem() const
{
    const int fd = ::open(bytes_.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return qt_error_string(errno);
    }
    struct stat st
    {};
    QString problem;
    if (::fstat(fd, &st) != 0) {
        problem = qt_error_string(errno);
    } else {
        constexpr off_t kBlock = 4096;
        const off_t last = st.st_size > kBlock ? (st.st_size - 1) / kBlock * kBlock : 0;
        for (const off_t at : {off_t{0}, last}) {
            // A clean cached page would answer for a medium that no longer does.
            ::posix_fadvise(fd, at, kBlock, POSIX_FADV_DONTNEED);
            char block[kBlock];
            if (::pread(fd, block, sizeof block, at) < 0) {
                problem = qt_error_string(errno);
                break;
            }
        }
    }
    ::close(fd);
    return problem;
}

QByteArray NativePath::FileName() const
{
    QByteArray trimmed = bytes_;
    while (trimmed.size() > 1 && trimmed.endsWith('/')) {
        trimmed.chop(1);
    }
    return trimmed.mid(trimmed.lastIndexOf('/') + 1);
}

NativePath NativePath::Child(const QByteArray& name) const
{
    if (bytes_.endsWith('/')) {
        return NativePath(bytes_ + name);
    }
    return NativePath(bytes_ + '/' + name);
}

NativePaths NativePathsFromUserText(const QStringList& texts)
{
    NativePaths out;
    out.reserve(texts.size());
    for (const QString& text : texts) {
        out.push_back(NativePath::FromUserText(text));
    }
    return out;
}

} // namespace velorina
