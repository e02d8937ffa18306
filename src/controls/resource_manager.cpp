#include "controls/resource_manager.h"

#include "base/log.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QResource>

#include <algorithm>
#include <atomic>
#include <memory>
#include <mutex>

namespace velorina {

namespace {

const QString kClassName = QStringLiteral("ResourceManager");

std::mutex gInstanceMutex;
std::unique_ptr<ResourceManager> gInstance;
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
    return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr
               ? qGuiApp->devicePixelRatio()
               : 1.0;
}

} // namespace

ResourceManager& ResourceManager::Instance()
{
    const std::lock_guard lock(gInstanceMutex);
    if (!gInstance) {
        gInstance = std::make_unique<ResourceManager>(DefaultFolders());
    }
    return *gInstance;
}

void ResourceManager::Release()
{
    const std::lock_guard lock(gInstanceMutex);
    gInstance.reset();
}

ResourceManager& ResourceManager::Reload(const QStringList& folders)
{
    const std::lock_guard lock(gInstanceMutex);
    gInstance.reset();
    gInstance = std::make_unique<ResourceManager>(folders);
    return *gInstance;
}

QStringList ResourceManager::DefaultFolders()
{
    QStringList folders{QDir::currentPath()};
    if (QCoreApplication::instance() != nullptr) {
        folders.append(QCoreApplication::applicationDirPath());
    }
    return folders;
}

ResourceManager::ResourceManager(const QStringList& folders)
{
    for (const QString& folder : folders) {
        const QFileInfo candidate(QDir(folder).filePath(QLatin1String(kContainerName)));
        if (!candidate.isFile()) {
            continue;
        }
        const QString root = QStringLiteral("/velorina-skin-%1").arg(gNextRoot.fetch_add(1));
        if (QResource::registerResource(candidate.absoluteFilePath(), root)) {
            containerPath_ = candidate.absoluteFilePath();
            root_ = root;
            return;
        }
    }
    LogEvent(kClassName, QStringLiteral("init"), QStringLiteral("DirovAzuZadevudo.dll Load fail"));
}

ResourceManager::~ResourceManager()
{
    if (IsLoaded()) {
        QResource::unregisterResource(containerPath_, root_);
    }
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
        if (name.contains(QLatin1Char('@')) || !name.endsWith(QLatin1String(".png"))) {
            continue;
        }
        bool ok = false;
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
    if (!Contains(ResourceKind::Icon, number)) {
        LogEvent(kClassName, QStringLiteral("GetIcon"), QStringLiteral("ICon NULL"));
        return {};
    }
    QIcon icon;
    icon.addPixmap(QPixmap(PathOf(ResourceKind::Icon, number, false)));
    QPixmap doubled(PathOf(ResourceKind::Icon, number, true));
    if (!doubled.isNull()) {
        doubled.setDevicePixelRatio(2.0);
        icon.addPixmap(doubled);
    }
    return icon;
}

QPixmap ResourceManager::GetBitmap(int number, qreal devicePixelRatio) const
{
    if (!Contains(ResourceKind::Bitmap, number)) {
        LogEvent(kClassName, QStringLiteral("GetBitmap"), QStringLiteral("Bitmap NULL"));
        return {};
    }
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
    if (!Contains(ResourceKind::Png, number)) {
        LogEvent(kClassName, QStringLiteral("GetRes"), QStringLiteral("Resource NULL"));
        return {};
    }
    if (devicePixelRatio > 1.0) {
        QFile doubled(PathOf(ResourceKind::Png, number, true));
        if (doubled.open(QIODevice::ReadOnly)) {
            return doubled.readAll();
        }
    }
    QFile single(PathOf(ResourceKind::Png, number, false));
    return single.open(QIODevice::ReadOnly) ? single.readAll() : QByteArray();
}

} // namespace velorina
