#pragma once

#include <QByteArray>
#include <QIcon>
#include <QList>
#include <QPixmap>
#include <QString>
#include <QStringList>

namespace velorina {

enum class ResourceKind
{
    Icon,
    Bitmap,
    Png
};

// The resource library: the pictures of the user interface, served by number from the skin
// container DirovAzuZadevudo.rcc (a Qt binary resource file built from resources/skin).
//
// The container is looked for in the working directory, then beside the program. A missing
// container or number is logged and answered with a null picture; the caller draws without
// it. Each manager maps its container under its own resource root, so a second manager (tests,
// tools) never sees another one's pictures.
class ResourceManager
{
public:
    static constexpr const char* kContainerName = "DirovAzuZadevudo.rcc";

    // The process-wide manager, created on first use with DefaultFolders().
    static ResourceManager& Instance();
    // Destroys the process-wide manager and unmaps its container (shut-down); the next
    // Instance() creates a new one.
    static void Release();
    // Replaces the process-wide manager by one that looks only in folders (tests, tools).
    static ResourceManager& Reload(const QStringList& folders);
    // The working directory, then the program's folder.
    static QStringList DefaultFolders();

    explicit ResourceManager(const QStringList& folders);
    ~ResourceManager();
    ResourceManager(const ResourceManager&) = delete;
    ResourceManager& operator=(const ResourceManager&) = delete;

    bool IsLoaded() const { return !root_.isEmpty(); }
    // The container in use; empty when none was found.
    QString ContainerPath() const { return containerPath_; }

    // Icon by number, with its 1x and 2x pictures; null when missing ("ICon NULL").
    QIcon GetIcon(int number) const;
    // Bitmap by number; the 2x picture (device pixel ratio 2) when devicePixelRatio > 1,
    // 0 meaning the application's. Null when missing ("Bitmap NULL").
    QPixmap GetBitmap(int number, qreal devicePixelRatio = 0) const;
    // The PNG bytes of a "PNG" resource (the 2x picture when devicePixelRatio > 1); empty when
    // missing ("Resource NULL"). The caller decodes them.
    QByteArray GetRes(int number, qreal devicePixelRatio = 1) const;

    // Whether the container holds the number in that kind; never logs.
    bool Contains(ResourceKind kind, int number) const;
    // The numbers the container holds in that kind, ascending.
    QList<int> Numbers(ResourceKind kind) const;

private:
    QString PathOf(ResourceKind kind, int number, bool doubled) const;

    QString containerPath_;
    QString root_; // resource root the container is mapped under; empty when not loaded
};

} // namespace velorina
