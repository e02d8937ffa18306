#include "base/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QSet>
#include <QtDebug>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <utility>

namespace velorina {

namespace {

constexpr QStringView kOpenFailureText = u"Cannot Open Log!!";
constexpr QStringView kUnknownProcessor = u"알 수 없는 시스템";
constexpr QStringView kLogFolder = u"LOG";
// The system facts files are small; a bound keeps a strange /proc from costing much.
constexpr qint64 kMaxSystemFileBytes = 1 << 20;

QByteArray ReadSmallFile(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        return {};
    }
    return f.read(kMaxSystemFileBytes);
}

// The value after the first "key:" line of a /proc text, trimmed; empty when missing.
QByteArray ProcField(const QByteArray& text, QByteArrayView key)
{
    for (const QByteArray& line : text.split('\n')) {
        const qsizetype colon = line.indexOf(':');
        if (colon < 0) {
            continue;
        }
        if (line.left(colon).trimmed() == key) {
            return line.mid(colon + 1).trimmed();
        }
    }
    return {};
}

// A /proc/meminfo figure in kB ("MemTotal:  16318504 kB"); -1 when missing.
long long MeminfoKb(const QByteArray& meminfo, QByteArrayView key)
{
    QByteArray value = ProcField(meminfo, key);
    if (value.endsWith("kB")) {
        value.chop(2);
    }
    bool ok = false;
    const long long kb = value.trimmed().toLongLong(&ok);
    return ok ? kb : -1;
}

QString Failure(int error)
{
    return QString::asprintf("Failed Open Log!! (%d)\n%s\n", error,
                             qPrintable(qt_error_string(error)));
}

// Writes the whole buffer to the end of the file; one write call in the usual case, so lines
// of other processes appending to the same file are not interleaved either.
bool AppendBytes(const QByteArray& path, const QByteArray& bytes, int& error)
{
    // Non-blocking: a FIFO in the file's place must not hold the logging thread.
    const int fd =
        ::open(path.constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NONBLOCK, 0644);
    if (fd < 0) {
        error = errno;
        return false;
    }
    struct stat st
    {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = EINVAL;
        ::close(fd);
        return false;
    }
    const char* data = bytes.constData();
    qsizetype left = bytes.size();
    bool ok = true;
    while (left > 0) {
        const ssize_t n = ::write(fd, data, static_cast<size_t>(left));
        if (n < 0) {
            if (errno == EINTR) {
                continue;
            }
            error = errno;
            ok = false;
            break;
        }
        data += n;
        left -= n;
    }
    if (::close(fd) != 0 && ok) {
        error = errno;
        ok = false;
    }
    return ok;
}

bool MakeOneFolder(const QByteArray& path, mode_t mode, int& error)
{
    if (::mkdir(path.constData(), mode) == 0) {
        return true;
    }
    if (errno != EEXIST) {
        error = errno;
        return false;
    }
    struct stat st
    {};
    if (::stat(path.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return true;
    }
    error = ENOTDIR;
    return false;
}

// The folder and every missing parent; parents the user's only (as XDG asks of state folders).
bool MakeLogFolder(const QByteArray& folder, int& error)
{
    struct stat st
    {};
    if (::stat(folder.constData(), &st) == 0 && S_ISDIR(st.st_mode)) {
        return true;
    }
    for (qsizetype at = folder.indexOf('/', 1); at > 0; at = folder.indexOf('/', at + 1)) {
        if (!MakeOneFolder(folder.left(at), 0700, error)) {
            return false;
        }
    }
    return MakeOneFolder(folder, 0755, error);
}

void WalkTree(const QString& folder, QStringList& out, QSet<QString>& visited)
{
    const QString canonical = QFileInfo(folder).canonicalFilePath();
    if (canonical.isEmpty() || visited.contains(canonical)) {
        return;
    }
    visited.insert(canonical);
    const QStringList names =
        QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::System, QDir::Name);
    for (const QString& name : names) {
        const QString path = folder + u'/' + name;
        const QFileInfo info(path);
        // A link to a folder is listed, not followed: the walk stays inside the tree.
        if (info.isDir() && !info.isSymLink() && !name.contains(u'.')) {
            WalkTree(path, out, visited);
        } else {
            out.append(path);
        }
    }
}

} // namespace

struct Logger::FailureReport
{
    std::mutex mutex; // guards handler
    std::function<void(const QString&)> handler;
};

Logger::Logger() : failure_(std::make_shared<FailureReport>()) {}

Logger::~Logger() = default;

Logger& Logger::Instance()
{
    static Logger instance;
    return instance;
}

void Logger::SetOpenFailureHandler(std::function<void(const QString&)> handler)
{
    const std::lock_guard lock(failure_->mutex);
    failure_->handler = std::move(handler);
}

QString Logger::StateFolder()
{
    QString base = qEnvironmentVariable("XDG_STATE_HOME");
    if (!QDir::isAbsolutePath(base)) {
        base = QDir::homePath() + QStringLiteral("/.local/state");
    }
    return QDir::cleanPath(base + u'/' + ApplicationName());
}

QString Logger::Folder() const
{
    const std::lock_guard lock(folderMutex_);
    return folder_.isEmpty() ? StateFolder() + u'/' + kLogFolder.toString() : folder_;
}

void Logger::SetFolder(const QString& folder)
{
    const std::lock_guard lock(folderMutex_);
    folder_ = folder;
}

bool Logger::Accepts(int type, int level) const
{
    return enabled_.load() && level <= level_.load() && type == type_.load();
}

void Logger::Log(const QString& message, const QString& className, const QString& functionName,
                 int type, int level)
{
    if (!Accepts(type, level)) {
        return;
    }
    QString failure;
    if (Append(message, className, functionName, failure)) {
        return;
    }
    // The line is lost; the next call tries again. The cause goes to the diagnostic output,
    // the user sees the short text.
    qWarning().noquote() << failure.trimmed();
    // Queued, never called here: the caller may hold locks the handler's message box would
    // wait for. The report keeps the shared state alive, not the logger.
    QCoreApplication* app = QCoreApplication::instance();
    if (app == nullptr) {
        return;
    }
    QMetaObject::invokeMethod(
        app,
        [report = failure_] {
            std::function<void(const QString&)> handler;
            {
                const std::lock_guard lock(report->mutex);
                handler = report->handler;
            }
            if (handler) {
                handler(kOpenFailureText.toString());
            }
        },
        Qt::QueuedConnection);
}

bool Logger::Append(const QString& message, const QString& className, const QString& functionName,
                    QString& failure)
{
    // The clock is read under the lock too, so the lines of the file are in time order (and
    // the C library's time zone state is touched by one thread at a time).
    const std::lock_guard lock(writeMutex_);
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray bytes = EncodeLine(FormatLine(now, message, className, functionName));
    const QByteArray folder = QFile::encodeName(Folder());
    const QByteArray path = folder + '/' + QFile::encodeName(FileName(now.date()));
    int error = 0;
    if (!MakeLogFolder(folder, error) || !AppendBytes(path, bytes, error)) {
        failure = Failure(error);
        return false;
    }
    return true;
}

void Logger::LogStartupLines()
{
    const QString dialog = QStringLiteral("CVedorEraRoruduNewDlg");
    const QString init = QStringLiteral("OnInitDialog");
    if (!Accepts(LOG_TYPE_DEFAULT, LOG_LEVEL_EVENT)) {
        return; // spare the tree walk
    }
    Log(QStringLiteral("Log Start!"), dialog, init, LOG_TYPE_DEFAULT, LOG_LEVEL_EVENT);
    Log(QStringLiteral("VedorEraRoruduDlg Init"), dialog, init, LOG_TYPE_DEFAULT, LOG_LEVEL_EVENT);
    const QString common = QStringLiteral("Common");
    const QString getFileNames = QStringLiteral("GetFileNames");
    // The log's own state folder: the folder the program started in may be the user's whole
    // home folder.
    for (const QString& entry : TreeEntries(QFileInfo(Folder()).absolutePath())) {
        Log(entry, common, getFileNames, LOG_TYPE_DEFAULT, LOG_LEVEL_EVENT);
    }
    Log(SystemName(), dialog, init, LOG_TYPE_DEFAULT, LOG_LEVEL_EVENT);
    Log(MemoryReport(), dialog, init, LOG_TYPE_DEFAULT, LOG_LEVEL_EVENT);
    Log(ProcessorClock(), dialog, init, LOG_TYPE_DEFAULT, LOG_LEVEL_EVENT);
    Log(ProcessorType(), dialog, init, LOG_TYPE_DEFAULT, LOG_LEVEL_EVENT);
}

QString Logger::FileName(const QDate& date)
{
    return ApplicationName() + u' ' + date.toString(QStringLiteral("yyyyMMdd")) +
           QStringLiteral(".log");
}

QString Logger::ApplicationName()
{
    if (QCoreApplication::instance() != nullptr) {
        QString name = QCoreApplication::applicationName();
        if (!name.isEmpty()) {
            return name;
        }
    }
    // The program's file does not change while it runs: read the link once.
    static const QString executable =
        QFileInfo(QFile::symLinkTarget(QStringLiteral("/proc/self/exe"))).baseName();
    return executable;
}

QString Logger::FormatLine(const QDateTime& at, const QString& message, const QString& className,
                           const QString& functionName)
{
    const QString time = at.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!className.isEmpty() && !functionName.isEmpty()) {
        return time + QStringLiteral("\t[") + className + QStringLiteral("]\t[") + functionName +
               QStringLiteral("]\t") + message;
    }
    if (!functionName.isEmpty()) {
        return time + QStringLiteral("\t[") + functionName + QStringLiteral("]\t") + message;
    }
    return time + u'\t' + message;
}

QByteArray Logger::EncodeLine(const QString& line)
{
    // The line is given "\r\n" and, as a text-mode stream on the original platform did, every
    // "\n" then becomes "\r\n": each line ends "\r\r\n" on disk.
    QByteArray bytes = (line + QStringLiteral("\r\n")).toUtf8();
    bytes.replace("\n", "\r\n");
    return bytes;
}

QStringList Logger::TreeEntries(const QString& root)
{
    QStringList out;
    QSet<QString> visited;
    WalkTree(root, out, visited);
    return out;
}

QString Logger::SystemName()
{
    QString fromOsRelease = SystemNameFrom(ReadSmallFile(QStringLiteral("/etc/os-release")));
    if (!fromOsRelease.isEmpty()) {
        return fromOsRelease;
    }
    struct utsname names
    {};
    if (::uname(&names) == 0) {
        return QString::fromLocal8Bit(names.sysname) + u' ' + QString::fromLocal8Bit(names.release);
    }
    return QStringLiteral("fail~");
}

QString Logger::SystemNameFrom(const QByteArray& osRelease)
{
    for (const QByteArray& line : osRelease.split('\n')) {
        if (!line.startsWith("PRETTY_NAME=")) {
            continue;
        }
        QByteArray value = line.mid(static_cast<qsizetype>(sizeof("PRETTY_NAME=")) - 1).trimmed();
        if (value.size() >= 2 && (value.front() == '"' || value.front() == '\'') &&
            value.back() == value.front()) {
            value = value.mid(1, value.size() - 2);
        }
        return QString::fromUtf8(value);
    }
    return {};
}

QString Logger::MemoryReport()
{
    return MemoryReportFrom(ReadSmallFile(QStringLiteral("/proc/meminfo")));
}

QString Logger::MemoryReportFrom(const QByteArray& meminfo)
{
    const long long total = MeminfoKb(meminfo, "MemTotal");
    long long available = MeminfoKb(meminfo, "MemAvailable");
    if (available < 0) {
        available = MeminfoKb(meminfo, "MemFree");
    }
    const long long load = total > 0 && available >= 0 ? (total - available) * 100 / total : 0;
    const long long commitLimit = MeminfoKb(meminfo, "CommitLimit");
    const long long committed = MeminfoKb(meminfo, "Committed_AS");
    const long long commitFree =
        commitLimit >= 0 && committed >= 0 ? std::max(0LL, commitLimit - committed) : 0;
    const auto kb = [](long long v) {
        return std::max(0LL, v);
    };
    // The layout of the Windows memory status report; the record it described was 32 bytes.
    constexpr long long kStatusSize = 32;
    const QString pad = QStringLiteral("                   \t");
    QString out =
        QString::asprintf("The MEMORYSTATUS structure is %lld bytes long.\n", kStatusSize);
    out += pad + QString::asprintf("It should be %d.\n", 32);
    out += pad + QString::asprintf("There is %lld percent of memory in use.\n", load);
    out += pad + QString::asprintf("There are %lld total Kbytes of physical memory.\n", kb(total));
    out +=
        pad + QString::asprintf("There are %lld free Kbytes of physical memory.\n", kb(available));
    out += pad + QString::asprintf("There are %lld total Kbytes of paging file.\n",
                                   kb(MeminfoKb(meminfo, "SwapTotal")));
    out += pad + QString::asprintf("There are %lld free Kbytes of paging file.\n",
                                   kb(MeminfoKb(meminfo, "SwapFree")));
    out += pad +
           QString::asprintf("There are %lld total Kbytes of virtual memory.\n", kb(commitLimit));
    out += pad + QString::asprintf("There are %lld free Kbytes of virtual memory.", commitFree);
    return out;
}

QString Logger::ProcessorClock()
{
    QString fromCpuinfo = ProcessorClockFrom(ReadSmallFile(QStringLiteral("/proc/cpuinfo")));
    if (!fromCpuinfo.isEmpty()) {
        return fromCpuinfo;
    }
    bool ok = false;
    const double khz =
        ReadSmallFile(QStringLiteral("/sys/devices/system/cpu/cpu0/cpufreq/cpuinfo_max_freq"))
            .trimmed()
            .toDouble(&ok);
    return ok && khz > 0 ? QString::asprintf("%.2f GHz", khz / 1e6) : QString();
}

QString Logger::ProcessorClockFrom(const QByteArray& cpuinfo)
{
    bool ok = false;
    const double mhz = ProcField(cpuinfo, "cpu MHz").toDouble(&ok);
    return ok && mhz > 0 ? QString::asprintf("%.2f GHz", mhz / 1000.0) : QString();
}

QString Logger::ProcessorType()
{
    QString fromCpuinfo = ProcessorTypeFrom(ReadSmallFile(QStringLiteral("/proc/cpuinfo")));
    if (!fromCpuinfo.isEmpty()) {
        return fromCpuinfo;
    }
    struct utsname names
    {};
    if (::uname(&names) == 0 && names.machine[0] != '\0') {
        return QString::fromLocal8Bit(names.machine);
    }
    return kUnknownProcessor.toString();
}

QString Logger::ProcessorTypeFrom(const QByteArray& cpuinfo)
{
    return QString::fromUtf8(ProcField(cpuinfo, "model name"));
}

void LogEvent(const QString& message, const char* className, const char* functionName)
{
    Logger::Instance().Log(message, QString::fromLatin1(className),
                           QString::fromLatin1(functionName), LOG_TYPE_DEFAULT, LOG_LEVEL_EVENT);
}

void LogNotification(const QString& message, const char* className, const char* functionName)
{
    Logger::Instance().Log(message, QString::fromLatin1(className),
                           QString::fromLatin1(functionName), LOG_TYPE_DEFAULT,
                           LOG_LEVEL_NOTIFICATION);
}

} // namespace velorina
