/*
 * Loads libvlc with QLibrary and turns its exported functions into one typed table, kept once per
 * process. LoadLibVlc points libvlc at the program's plug-in folder, then LoadLibVlcFrom tries
 * each candidate file in turn. It resolves every required name into entries and casts them to
 * typed members only when none is missing; a library lacking one is unloaded and refused.
 * SharedVlcFunctions keeps the first successful table under a mutex and hands out shared copies.
 * The library is unloaded by the table's destructor, once UnloadSharedVlcFunctions and every
 * player have let go of it.
 */
#include "playback/vlc_function_table.h"

#include "base/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <mutex>

namespace velorina {

namespace {

VlcFunctions& SharedTable()
{
    // A function-local static is made on first use; the mutex below guards reads and writes of the
    // pointer it holds.
    static VlcFunctions table;
    return table;
}

// Guards SharedTable: the warm-up thread and the first pane may both ask for it.
std::mutex& SharedTableMutex()
{
    static std::mutex mutex;
    return mutex;
}

template <typename Fn> void Assign(Fn& member, QFunctionPointer entry)
{
    member = reinterpret_cast<Fn>(entry); // NOLINT(cppcoreguidelines-pro-type-reinterpret-cast)
}

void AssignTyped(VlcFunctionTable& t)
{
    // Relies on the macro list expanding in the same order here as in kEntryPointNames, so
    // entries[i] lands in the matching member. Called only after every entry resolved non-null.
    std::size_t i = 0;
#define VELORINA_ASSIGN_ENTRY(member, name) Assign(t.member, t.entries[i++]);
    VELORINA_LIBVLC_ENTRY_POINTS(VELORINA_ASSIGN_ENTRY)
#undef VELORINA_ASSIGN_ENTRY
}

} // namespace

QStringList LibVlcCandidates(const QString& programFolder)
{
    QStringList candidates;
    if (!programFolder.isEmpty()) {
        candidates << programFolder + QStringLiteral("/libvlc.so.5");
    }
    candidates << QStringLiteral("libvlc.so.5");
    return candidates;
}

VlcLoadResult LoadLibVlcFrom(const QStringList& candidates)
{
    VlcLoadResult result;
    auto library = std::make_unique<QLibrary>();
    bool loaded = false;
    for (const QString& candidate : candidates) {
        // A path names one file; a bare name goes through the system's library search.
        if (candidate.contains(QLatin1Char('/')) && !QFileInfo::exists(candidate)) {
            continue;
        }
        library->setFileName(candidate);
        // A candidate that fails to load is logged and the next one is tried; the first that loads
        // ends the search.
        if (library->load()) {
            loaded = true;
            break;
        }
        LogEvent(library->errorString(), "VlcFunctionTable", "LoadLibVlc");
    }
    if (!loaded) {
        result.error = QString::fromLatin1(kLibVlcMissingText);
        LogEvent(result.error, "VlcFunctionTable", "LoadLibVlc");
        return result;
    }

    auto table = std::make_unique<VlcFunctionTable>();
    bool complete = true;
    // Keeps resolving after a miss, so every missing name is logged, not just the first.
    for (std::size_t i = 0; i < VlcFunctionTable::kEntryPointCount; ++i) {
        table->entries[i] = library->resolve(VlcFunctionTable::kEntryPointNames[i]);
        if (table->entries[i] == nullptr) {
            LogEvent(QString::fromLatin1(VlcFunctionTable::kEntryPointNames[i]), "VlcFunctionTable",
                     "LoadLibVlc");
            complete = false;
        }
    }
    const QFunctionPointer window = library->resolve(VlcFunctionTable::kWindowEntryPointName);
    if (window == nullptr) {
        LogEvent(QString::fromLatin1(VlcFunctionTable::kWindowEntryPointName), "VlcFunctionTable",
                 "LoadLibVlc");
        complete = false;
    }
    if (!complete) {
        // Refuses this library without trying later candidates; the empty table's destructor then
        // finds no library to unload.
        library->unload();
        result.error = QString::fromLatin1(kLibVlcEntryPointMissingText);
        LogEvent(result.error, "VlcFunctionTable", "LoadLibVlc");
        return result;
    }

    AssignTyped(*table);
    Assign(table->mediaPlayerSetXwindow, window);
    // The optional names may resolve to null, which leaves the member null; callers check before
    // calling.
    Assign(table->videoSetMouseInput,
           library->resolve(VlcFunctionTable::kMouseInputEntryPointName));
    Assign(table->videoSetKeyInput, library->resolve(VlcFunctionTable::kKeyInputEntryPointName));
    Assign(table->mediaPlayerNextFrame,
           library->resolve(VlcFunctionTable::kNextFrameEntryPointName));
    Assign(table->logSet, library->resolve(VlcFunctionTable::kLogSetEntryPointName));
    Assign(table->logGetObject, library->resolve(VlcFunctionTable::kLogGetObjectEntryPointName));
    LogEvent(QStringLiteral("loaded ") + library->fileName(), "VlcFunctionTable", "LoadLibVlc");
    table->library = std::move(library);
    // The unique_ptr becomes a shared_ptr to const, so no holder can change the table.
    result.table = std::move(table); // const from here on
    return result;
}

void PrepareVlcPluginPath()
{
    // With no QCoreApplication the folder is empty, nothing is set, and only the bare library name
    // is tried.
    const QString folder =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    // A VLC_PLUGIN_PATH already in the environment is left as it is.
    if (!folder.isEmpty() && QFileInfo(folder + QStringLiteral("/plugins")).isDir() &&
        qEnvironmentVariableIsEmpty("VLC_PLUGIN_PATH")) {
        qputenv("VLC_PLUGIN_PATH", QFile::encodeName(folder + QStringLiteral("/plugins")));
    }
}

VlcLoadResult LoadLibVlc()
{
    PrepareVlcPluginPath();
    return LoadLibVlcFrom(LibVlcCandidates(
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString()));
}

VlcFunctions SharedVlcFunctions(QString* error)
{
    const std::lock_guard lock(SharedTableMutex());
    VlcFunctions& table = SharedTable();
    // A failed load leaves the table null, so the next call tries loading again.
    if (!table) {
        VlcLoadResult loaded = LoadLibVlc();
        if (!loaded.table) {
            if (error != nullptr) {
                *error = loaded.error;
            }
            return nullptr;
        }
        table = std::move(loaded.table);
    }
    // Returns a copy of the shared pointer, which keeps the library loaded after
    // UnloadSharedVlcFunctions.
    return table;
}

void UnloadSharedVlcFunctions()
{
    const std::lock_guard lock(SharedTableMutex());
    // Drops only the process's reference; players still holding copies keep the library loaded.
    SharedTable().reset();
}

VlcFunctionTable::~VlcFunctionTable()
{
    if (library) {
        library->unload();
    }
}

} // namespace velorina
