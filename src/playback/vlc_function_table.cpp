#include "playback/vlc_function_table.h"

#include "base/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace velorina {

namespace {

const QString kClassName = QStringLiteral("VlcFunctionTable");

std::unique_ptr<VlcFunctionTable>& SharedTable()
{
    static std::unique_ptr<VlcFunctionTable> table;
    return table;
}

template <typename Fn> void Assign(Fn& member, QFunctionPointer entry)
{
    member = reinterpret_cast<Fn>(entry);
}

QFunctionPointer EntryOf(const VlcFunctionTable& t, const char* name)
{
    for (std::size_t i = 0; i < VlcFunctionTable::ENTRY_POINT_COUNT; ++i) {
        if (qstrcmp(VlcFunctionTable::ENTRY_POINT_NAMES[i], name) == 0) {
            return t.entries[i];
        }
    }
    return nullptr;
}

void AssignTyped(VlcFunctionTable& t)
{
    Assign(t.newInstance, EntryOf(t, "libvlc_new"));
    Assign(t.mediaNewPath, EntryOf(t, "libvlc_media_new_path"));
    Assign(t.mediaPlayerNew, EntryOf(t, "libvlc_media_player_new"));
    Assign(t.mediaRelease, EntryOf(t, "libvlc_media_release"));
    Assign(t.mediaPlayerPlay, EntryOf(t, "libvlc_media_player_play"));
    Assign(t.mediaPlayerStop, EntryOf(t, "libvlc_media_player_stop"));
    Assign(t.mediaPlayerRelease, EntryOf(t, "libvlc_media_player_release"));
    Assign(t.release, EntryOf(t, "libvlc_release"));
    Assign(t.mediaPlayerSetMedia, EntryOf(t, "libvlc_media_player_set_media"));
    Assign(t.mediaPlayerSetPause, EntryOf(t, "libvlc_media_player_set_pause"));
    Assign(t.mediaPlayerIsPlaying, EntryOf(t, "libvlc_media_player_is_playing"));
    Assign(t.mediaPlayerEventManager, EntryOf(t, "libvlc_media_player_event_manager"));
    Assign(t.eventAttach, EntryOf(t, "libvlc_event_attach"));
    Assign(t.videoSetAdjustFloat, EntryOf(t, "libvlc_video_set_adjust_float"));
    Assign(t.videoSetAdjustInt, EntryOf(t, "libvlc_video_set_adjust_int"));
    Assign(t.audioSetVolume, EntryOf(t, "libvlc_audio_set_volume"));
    Assign(t.mediaPlayerSetRate, EntryOf(t, "libvlc_media_player_set_rate"));
    Assign(t.mediaPlayerSetPosition, EntryOf(t, "libvlc_media_player_set_position"));
    Assign(t.videoSetAspectRatio, EntryOf(t, "libvlc_video_set_aspect_ratio"));
    Assign(t.mediaAddOption, EntryOf(t, "libvlc_media_add_option"));
}

void LogLine(const QString& message, const char* function)
{
    Logger::Instance().Log(message, kClassName, QString::fromLatin1(function), LOG_TYPE_DEFAULT,
                           LOG_LEVEL_EVENT);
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
        if (library->load()) {
            loaded = true;
            break;
        }
        LogLine(library->errorString(), "LoadLibVlc");
    }
    if (!loaded) {
        result.error = QString::fromLatin1(LIBVLC_MISSING_TEXT);
        LogLine(result.error, "LoadLibVlc");
        return result;
    }

    auto table = std::make_unique<VlcFunctionTable>();
    bool complete = true;
    for (std::size_t i = 0; i < VlcFunctionTable::ENTRY_POINT_COUNT; ++i) {
        table->entries[i] = library->resolve(VlcFunctionTable::ENTRY_POINT_NAMES[i]);
        if (table->entries[i] == nullptr) {
            LogLine(QString::fromLatin1(VlcFunctionTable::ENTRY_POINT_NAMES[i]), "LoadLibVlc");
            complete = false;
        }
    }
    const QFunctionPointer window = library->resolve(VlcFunctionTable::WINDOW_ENTRY_POINT_NAME);
    if (window == nullptr) {
        LogLine(QString::fromLatin1(VlcFunctionTable::WINDOW_ENTRY_POINT_NAME), "LoadLibVlc");
        complete = false;
    }
    if (!complete) {
        library->unload();
        result.error = QString::fromLatin1(LIBVLC_ENTRY_POINT_MISSING_TEXT);
        LogLine(result.error, "LoadLibVlc");
        return result;
    }

    AssignTyped(*table);
    Assign(table->mediaPlayerSetXwindow, window);
    Assign(table->videoSetMouseInput,
           library->resolve(VlcFunctionTable::MOUSE_INPUT_ENTRY_POINT_NAME));
    Assign(table->videoSetKeyInput, library->resolve(VlcFunctionTable::KEY_INPUT_ENTRY_POINT_NAME));
    LogLine(QStringLiteral("loaded ") + library->fileName(), "LoadLibVlc");
    table->library = std::move(library);
    result.table = std::move(table);
    return result;
}

VlcLoadResult LoadLibVlc()
{
    const QString folder =
        QCoreApplication::instance() ? QCoreApplication::applicationDirPath() : QString();
    if (!folder.isEmpty() && QFileInfo(folder + QStringLiteral("/plugins")).isDir() &&
        qEnvironmentVariableIsEmpty("VLC_PLUGIN_PATH")) {
        qputenv("VLC_PLUGIN_PATH", QFile::encodeName(folder + QStringLiteral("/plugins")));
    }
    return LoadLibVlcFrom(LibVlcCandidates(folder));
}

const VlcFunctionTable* SharedVlcFunctions(QString* error)
{
    std::unique_ptr<VlcFunctionTable>& table = SharedTable();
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
    return table.get();
}

void UnloadSharedVlcFunctions()
{
    std::unique_ptr<VlcFunctionTable>& table = SharedTable();
    if (table) {
        table->library->unload();
        table.reset();
    }
}

} // namespace velorina
