/*
 * Serves numbered icons, bitmaps and PNG bytes from a Qt binary resource container, which is
 * registered under a root unique to each registration. Map registers the first container found
 * among the given folders and records its path and root. Unmap reverses that, and every lookup
 * builds its path under the root, so an empty root serves nothing. The process-wide manager is
 * created once and never deleted; Instance maps it lazily on the user-interface thread, and
 * Release and Reload unmap or remap it in place.
 */
#include "controls/resource_manager.h"

#include "base/data_folder.h"
#include "base/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QResource>
#include <QThread>

#include <algorithm>
#include <atomic>

namespace velorina {

namespace {

constexpr const char* kClassName = "ResourceManager";

// Each registration takes the next number for its root name, so a remapped or second manager gets
// a fresh root.
std::atomic<int> gNextRoot{1};

QString KindFolder(ResourceKind kind)
{
    switch (kind) {
    case ResourceKind::Icon:
        return QStringLiteral("icon");
    case ResourceKind::Bitmap:
        return QStringLiteral("bitmap");
    case ResourceKind::Png:
        return QStringLiteral("png");
    }
    return {};
}

qreal ApplicationPixelRatio()
{
    // A console-only application has no GUI object to ask, so ratio 1 is assumed.
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
               ? qGuiApp->devicePixelRatio()
               : 1.0;
}

} // namespace

// The process-wide manager and whether it must map the default container on its next use.
struct ProcessWide
{
    ResourceManager* manager = nullptr;
    bool mapped = false;
};

ProcessWide& Shared()
{
    static ProcessWide shared;
    return shared;
}

bool ResourceManager::OnUiThread()
{
    const QCoreApplication* app = QCoreApplication::instance();
    // With no application object there is no user-interface thread, so every checked call is
    // refused.
    return app != nullptr && QThread::currentThread() == app->thread();
}

bool ResourceManager::CheckThread(const char* function)
{
    if (OnUiThread()) {
        return true;
    }
    qWarning("ResourceManager::%s called off the user-interface thread: refused", function);
    LogEvent(QStringLiteral("called off the user-interface thread: refused"), kClassName, function);
    return false;
}

ResourceManager& ResourceManager::Instance()
{
    // Never destroyed: references handed out stay valid until the process ends.
    static ResourceManager* const instance =
        new ResourceManager(); // NOLINT(cppcoreguidelines-owning-memory)
    ProcessWide& shared = Shared();
    shared.manager = instance;
    // The flag is set before Map, so a search that found nothing is not repeated until Release.
    // Off the user-interface thread the flag stays false and the manager comes back unmapped; the
    // next call on that thread maps it.
    if (!shared.mapped && CheckThread("Instance")) {
        shared.mapped = true;
        instance->Map(DefaultFolders());
    }
    return *instance;
}

void ResourceManager::Release()
{
    if (!CheckThread("Release")) {
        return;
    }
    ProcessWide& shared = Shared();
    if (shared.manager != nullptr) {
        shared.manager->Unmap();
    }
    shared.mapped = false;
}

ResourceManager& ResourceManager::Reload(const QStringList& folders)
{
    ResourceManager& manager = Instance();
    if (CheckThread("Reload")) {
        manager.Unmap();
        manager.Map(folders);
        // Marked as mapped even when no container was found, so Instance does not replace these
        // folders with the defaults.
        Shared().mapped = true;
    }
    return manager;
}

QStringList ResourceManager::DefaultFolders()
{
    // Without an application object the program's folder is unknown, so only the working directory
    // is searched.
    QStringList folders{QDir::currentPath()};
    if (QCoreApplication::instance() != nullptr) {
        folders.append(QCoreApplication::applicationDirPath());
        folders.append(InstalledDataFolder());
    }
    return folders;
}

ResourceManager::ResourceManager(const QStringList& folders)
{
    Map(folders);
}

void ResourceManager::Map(const QStringList& folders)
{
    for (const QString& folder : folders) {
        const QFileInfo candidate(QDir(folder).filePath(QLatin1String(kContainerName)));
        if (!candidate.isFile()) {
            continue;
        }
        const QString root = QStringLiteral("/velorina-skin-%1").arg(gNextRoot.fetch_add(1));
        // The first folder whose container registers wins, and later folders are not looked at; a
        // failed registration leaves its root number unused.
        if (QResource::registerResource(candidate.absoluteFilePath(), root)) {
            containerPath_ = candidate.absoluteFilePath();
            root_ = root;
            return;
        }
    }
    // Reached only when no folder had a container that could be registered; the manager stays
    // unloaded.
    LogEvent(QStringLiteral("DirovAzuZadevudo.dll Load fail"), kClassName, "init");
}

ResourceManager::~ResourceManager()
{
    Unmap();
}

void ResourceManager::Unmap()
{
    // Unregisters with the same path and root it was registered under; clearing the root
    // afterwards is what makes IsLoaded false.
    if (IsLoaded()) {
        QResource::unregisterResource(containerPath_, root_);
    }
    containerPath_.clear();
    root_.clear();
}

QString ResourceManager::PathOf(ResourceKind kind, int number, bool doubled) const
{
    return QStringLiteral(":%1/%2/%3%4.png")
        .arg(root_, KindFolder(kind))
        .arg(number)
        .arg(doubled ? QStringLiteral("@2x") : QString());
}

bool ResourceManager::Contains(ResourceKind kind, int number) const
{
    // Only the 1x file is tested, so a number that has only a 2x picture counts as missing.
    return IsLoaded() && QFile::exists(PathOf(kind, number, false));
}

QList<int> ResourceManager::Numbers(ResourceKind kind) const
{
    QList<int> numbers;
    if (!IsLoaded()) {
        return numbers;
    }
    const QDir dir(QStringLiteral(":%1/%2").arg(root_, KindFolder(kind)));
    for (const QString& name : dir.entryList(QDir::Files)) {
        // Skips the 2x files, so each number is listed once, and skips any file that is not a PNG.
        if (name.contains(QLatin1Char('@')) || !name.endsWith(QLatin1String(".png"))) {
            continue;
        }
        bool ok = false;
        // chopped(4) drops ".png"; a name that does not parse as a number, such as 12a.png, is
        // left out.
        const int number = QStringView(name).chopped(4).toInt(&ok);
        if (ok) {
            numbers.append(number);
        }
    }
    std::sort(numbers.begin(), numbers.end());
    return numbers;
}

QIcon ResourceManager::GetIcon(int number) const
{
    if (!CheckThread("GetIcon")) {
        return {};
    }
    if (!Contains(ResourceKind::Icon, number)) {
        LogEvent(QStringLiteral("ICon NULL"), kClassName, "GetIcon");
        return {};
    }
    QIcon icon;
    icon.addPixmap(QPixmap(PathOf(ResourceKind::Icon, number, false)));
    // The 2x picture is optional; when present it is tagged with ratio 2, so the icon can choose
    // it on dense screens.
    QPixmap doubled(PathOf(ResourceKind::Icon, number, true));
    if (!doubled.isNull()) {
        doubled.setDevicePixelRatio(2.0);
        icon.addPixmap(doubled);
    }
    return icon;
}

QPixmap ResourceManager::GetBitmap(int number, qreal devicePixelRatio) const
{
    if (!CheckThread("GetBitmap")) {
        return {};
    }
    if (!Contains(ResourceKind::Bitmap, number)) {
        LogEvent(QStringLiteral("Bitmap NULL"), kClassName, "GetBitmap");
        return {};
    }
    // A ratio of 0 or below means the application's ratio. Any ratio above 1, such as 1.5, prefers
    // the 2x file, and a missing 2x file falls back to 1x.
    const qreal ratio = devicePixelRatio > 0 ? devicePixelRatio : ApplicationPixelRatio();
    if (ratio > 1.0) {
        QPixmap doubled(PathOf(ResourceKind::Bitmap, number, true));
        if (!doubled.isNull()) {
            doubled.setDevicePixelRatio(2.0);
            return doubled;
        }
    }
    QPixmap single(PathOf(ResourceKind::Bitmap, number, false));
    single.setDevicePixelRatio(1.0);
    return single;
}

QByteArray ResourceManager::GetRes(int number, qreal devicePixelRatio) const
{
    if (!CheckThread("GetRes")) {
        return {};
    }
    if (!Contains(ResourceKind::Png, number)) {
        LogEvent(QStringLiteral("Resource NULL"), kClassName, "GetRes");
        return {};
    }
    // Unlike GetBitmap, 0 here does not mean the application's ratio: only values above 1 pick the
    // 2x bytes.
    if (devicePixelRatio > 1.0) {
        QFile doubled(PathOf(ResourceKind::Png, number, true));
        if (doubled.open(QIODevice::ReadOnly)) {
            return doubled.readAll();
        }
    }
    QFile single(PathOf(ResourceKind::Png, number, false));
    // A file that exists but cannot be opened gives empty bytes, with no log line.
    return single.open(QIODevice::ReadOnly) ? single.readAll() : QByteArray();
}

} // namespace velorina
