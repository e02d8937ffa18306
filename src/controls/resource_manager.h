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
//
// Threads: the user-interface thread only (pictures are made there). Calls from any other
// thread are refused, checked and logged: pictures come back null and Release/Reload do
// nothing. The process-wide manager is one object for the life of the process: Release and
// Reload change what it serves, never destroy it, so a reference from Instance() stays valid.
class ResourceManager
{
public:
    static constexpr const char* kContainerName = "DirovAzuZadevudo.rcc";

    // The process-wide manager; maps the container found in DefaultFolders() on first use
    // and on the first use after Release.
    static ResourceManager& Instance();
    // Unmaps the process-wide manager's container (shut-down); the next Instance() looks for
    // it again.
    static void Release();
    // Makes the process-wide manager look only in folders (tests, tools).
    static ResourceManager& Reload(const QStringList& folders);
    // True on the thread that may use a manager: the application object's.
    static bool OnUiThread();
    // The working directory, the program's folder, then the installed data folder
    // (<prefix>/share/velorina for <prefix>/bin/velorina).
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
    ResourceManager() = default; // the process-wide one, mapped by Instance()
    QString PathOf(ResourceKind kind, int number, bool doubled) const;
    void Map(const QStringList& folders);
    void Unmap();
    // False, with a log line, when called off the user-interface thread.
    static bool CheckThread(const char* function);

    QString containerPath_;
    QString root_; // resource root the container is mapped under; empty when not loaded
};

} // namespace velorina
