#pragma once

#include "base/native_path.h"
#include "base/string_table.h"

#include <QString>
#include <QStringList>

#include <optional>

namespace velorina {

// What the command line asks for.
struct CommandLine
{
    NativePaths paths;           // absolute paths to open as if dropped, by their bytes
    std::optional<QString> lang; // "en" or "ko"
    int exitCode = -1;           // >= 0: end at once with this status (help, version, error)
    QString output;              // what to print before ending (stdout for 0, stderr otherwise)
};

// arguments: the command line as text; nativeArguments: the same as the bytes the program was
// given (argv), which the paths keep (empty: the paths are taken from the text).
CommandLine ParseCommandLine(const QStringList& arguments,
                             const QList<QByteArray>& nativeArguments = {});

enum class InstanceLock
{
    Acquired, // this is the only copy (a lock left by a crashed copy was taken over)
    Running,  // another live copy holds it
    Failed    // the lock file cannot be made
};

// The single-instance lock file: folder's velorina.lock (folder: the user's private runtime
// folder, see PrivateRuntimeFolder).
QString InstanceLockPath(const QString& folder);

// The texts of every window in language: the string table's, and Qt's own (standard buttons,
// the file and print dialogs) from Qt's installed translations; the dark look for all of them.
// Replaces what an earlier call installed. False when Qt's translations for the language are
// not installed (Qt's texts then stay English). Needs the application object; user-interface
// thread.
bool UseLanguageAndLook(Language language);

// The application object: start-up (options, log, language, lock, window), the window, and
// shut-down.
class Application
{
public:
    // The whole program; returns the exit status.
    static int Main(int argc, char** argv);
};

} // namespace velorina
