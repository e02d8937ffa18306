#pragma once

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>

namespace velorina {

// Type and levels every component logs with.
inline constexpr int LOG_TYPE_DEFAULT = 3;
inline constexpr int LOG_LEVEL_EVENT = 3;        // user actions and state changes
inline constexpr int LOG_LEVEL_NOTIFICATION = 5; // frequent notifications (bus messages, sliders)

// The diagnostic log: one file per day, "<state folder>/LOG/<app name> YYYYMMDD.log", where the
// state folder is the user's ($XDG_STATE_HOME/<app name>, else ~/.local/state/<app name>), never
// the folder the program started in. One line per call, written only when the log is enabled and
// the call's type and level pass the filter. Each line is opened, appended and closed on its own;
// a lock keeps lines from several threads whole.
//
// A line that cannot be written is reported to the failure handler without blocking: the report
// is queued to the application object's thread (the UI thread) and runs there later, outside
// the logging call and any lock its caller holds (a metadata load logs under the play-list
// lock; a message box raised synchronously there would deadlock the UI thread).
class Logger
{
public:
    // The process-wide logger; created on first use, never destroyed.
    static Logger& Instance();

    // A separate logger (tests); off, type 3, level 3.
    Logger();
    ~Logger();
    Logger(const Logger&) = delete;
    Logger& operator=(const Logger&) = delete;
    Logger(Logger&&) = delete;
    Logger& operator=(Logger&&) = delete;

    void SetEnabled(bool enabled) { enabled_.store(enabled); }
    void SetType(int type) { type_.store(type); }
    int Type() const { return type_.load(); }
    void SetLevel(int level) { level_.store(level); }
    int Level() const { return level_.load(); }

    // Called with the text "Cannot Open Log!!" each time a line cannot be written (the user
    // interface shows it in a message box). Never called from inside Log: the call is queued
    // to the QCoreApplication's thread and runs when its event loop does; without an
    // application object there is nobody to show it and only the diagnostic output gets it.
    void SetOpenFailureHandler(std::function<void(const QString&)> handler);

    // The per-user state folder the log lives in (its "LOG" folder holds the files):
    // $XDG_STATE_HOME/<app name> when that is an absolute path, else
    // $HOME/.local/state/<app name>.
    static QString StateFolder();
    // The folder of the log files: StateFolder() + "/LOG" unless set (tools, tests).
    QString Folder() const;
    void SetFolder(const QString& folder);

    // True when a call with this type and level would be written.
    bool Accepts(int type, int level) const;

    // Writes one line; see the class comment. Failures go to the open-failure handler.
    void Log(const QString& message, const QString& className, const QString& functionName,
             int type, int level);

    // The lines written when the main window starts: "Log Start!", the window's init line,
    // every entry of the log's state folder tree (the log's own folder, never the folder the
    // program started in, which for a desktop program is the whole home folder), the system
    // name, the memory report, the processor clock and the processor type.
    void LogStartupLines();

    // --- pieces, public for the tests and the tools ---

    // "<app name> YYYYMMDD.log".
    static QString FileName(const QDate& date);
    // The application name: QCoreApplication's, or the executable's base name.
    static QString ApplicationName();
    // The text of one line before its line ending, as it goes in the file.
    static QString FormatLine(const QDateTime& at, const QString& message, const QString& className,
                              const QString& functionName);
    // The bytes written for one line: UTF-8, "\r\n" appended, then every "\n" as "\r\n".
    static QByteArray EncodeLine(const QString& line);

    // Entries of the tree below root: a folder whose name has no "." is descended into, every
    // other entry (files, folders with a "." in the name, "." and "..") is listed as
    // folder + "/" + name. Folders are read in name order and descended in place.
    static QStringList TreeEntries(const QString& root);
    // "PRETTY_NAME" of os-release, else "<sysname> <release>" from uname, else "fail~".
    static QString SystemName();
    static QString SystemNameFrom(const QByteArray& osRelease);
    // The memory report in the line layout of the Windows memory status, from /proc/meminfo.
    static QString MemoryReport();
    static QString MemoryReportFrom(const QByteArray& meminfo);
    // "%.2f GHz" from the first "cpu MHz" of /proc/cpuinfo (else the cpufreq maximum);
    // empty when neither is known.
    static QString ProcessorClock();
    static QString ProcessorClockFrom(const QByteArray& cpuinfo);
    // The first "model name" of /proc/cpuinfo, else the machine name from uname, else
    // "알 수 없는 시스템".
    static QString ProcessorType();
    static QString ProcessorTypeFrom(const QByteArray& cpuinfo);

private:
    bool Append(const QString& message, const QString& className, const QString& functionName,
                QString& failure);

    std::atomic<bool> enabled_{false};
    std::atomic<int> type_{LOG_TYPE_DEFAULT};
    std::atomic<int> level_{LOG_LEVEL_EVENT};
    std::mutex writeMutex_; // one line at a time
    struct FailureReport;   // shared with queued reports, which may outlive a logger
    std::shared_ptr<FailureReport> failure_;
    mutable std::mutex folderMutex_; // guards folder_
    QString folder_;
};

// The one call every component logs with: message, class and function, type 3, at the
// event level (or the notification level for frequent lines).
void LogEvent(const QString& message, const char* className, const char* functionName);
void LogNotification(const QString& message, const char* className, const char* functionName);

} // namespace velorina
