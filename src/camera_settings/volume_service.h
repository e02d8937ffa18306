#pragma once

#include <QList>
#include <QString>

#include <memory>

namespace velorina {

// What kind of storage a mounted volume is on.
enum class DriveType
{
    Unknown,
    Removable, // a memory card, a USB stick or card reader
    Fixed,     // a built-in disk
    Network,
    Ram,
    Optical,
};

// One mounted volume.
struct DriveInfo
{
    QString label;      // the file system's label; empty when it has none
    QString mountPoint; // where its files are
    QString device;     // the block device ("/dev/sdb1"); empty for network and RAM volumes
    DriveType type = DriveType::Unknown;
    bool systemDisk = false; // on the disk that holds the system ("/", "/usr", "/boot"...)
    // Mounted for the user by the desktop (under /media or /run/media): how a card in a
    // built-in reader, which the kernel calls a fixed disk, shows up.
    bool desktopMount = false;

    // How the drive list shows it: "LABEL (mount point)".
    QString ListText() const { return label + QStringLiteral(" (") + mountPoint + u')'; }
    bool operator==(const DriveInfo&) const = default;
};

struct VolumeResult
{
    bool ok = false;
    QString reason; // why it failed, for the user; empty when ok
};

// The system's volumes, as far as the settings dialog needs them. Drives() is called on the
// user-interface thread; Format() blocks until done and is called on a worker thread.
class VolumeService
{
public:
    VolumeService() = default;
    virtual ~VolumeService() = default;
    VolumeService(const VolumeService&) = delete;
    VolumeService& operator=(const VolumeService&) = delete;
    VolumeService(VolumeService&&) = delete;
    VolumeService& operator=(VolumeService&&) = delete;

    // The mounted volumes, in mount-point order.
    virtual QList<DriveInfo> Drives() = 0;
    // Makes a new FAT file system with the given label on the drive's device and mounts it
    // again. A system disk is refused. On failure the drive is left as it was (mounted).
    virtual VolumeResult Format(const DriveInfo& drive, const QString& label) = 0;
};

// True for a mount point under /media or /run/media.
bool IsDesktopMountPoint(const QString& mountPoint);

// The real volumes of this machine: mounted file systems, their block devices in /sys, and
// UDisks2 on the system bus for formatting.
std::unique_ptr<VolumeService> CreateSystemVolumeService();

} // namespace velorina
