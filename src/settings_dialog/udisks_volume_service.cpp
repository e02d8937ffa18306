/*
 * Lists this machine's mounted volumes and formats one as FAT through UDisks2. Drives reads
 * QStorageInfo for each mount, resolves its device to a kernel block name, walks /sys down through
 * mapped devices to the physical disks, and classes the volume as network, RAM, optical, removable
 * or fixed. A volume on a disk shared with a system mount point or with swap is flagged as a
 * system disk. Format repeats that system check against the mounts as they are at call time. It
 * then resolves the device to a UDisks2 object, unmounts it, formats it with the given label and
 * mounts it again, using blocking calls on the system bus.
 */
#include "settings_dialog/udisks_volume_service.h"

#include <QDBusConnection>
#include <QDBusError>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusReply>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QStorageInfo>

#include <algorithm>
#include <iterator>

namespace velorina {

namespace {

constexpr QStringView kService = u"org.freedesktop.UDisks2";
constexpr QStringView kManagerPath = u"/org/freedesktop/UDisks2/Manager";
constexpr QStringView kManager = u"org.freedesktop.UDisks2.Manager";
constexpr QStringView kBlock = u"org.freedesktop.UDisks2.Block";
constexpr QStringView kFilesystem = u"org.freedesktop.UDisks2.Filesystem";
// The timeout for each ordinary UDisks2 call; Format passes the longer one below instead, because
// writing a file system over a whole card can take minutes.
constexpr int kCallTimeoutMs = 60 * 1000;
constexpr int kFormatTimeoutMs = 30 * 60 * 1000; // a large, slow card

// Mount points whose disks hold the system; such a disk is never offered for formatting.
constexpr QStringView kSystemMountPoints[] = {u"/",         u"/usr", u"/boot",
                                              u"/boot/efi", u"/var", u"/home"};

// An exact string match against the list, so "/home/user" is not a system mount point; only the
// listed paths themselves are.
bool IsSystemMountPoint(const QString& path)
{
    return std::find(std::begin(kSystemMountPoints), std::end(kSystemMountPoints), path) !=
           std::end(kSystemMountPoints);
}

QString ReadSys(const QString& path)
{
    QFile f(path);
    // Reads at most 4096 bytes and trims the newline that /sys and /proc values end with; an
    // unreadable file gives an empty string, which never equals "1" or "SD" below.
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.read(4096)).trimmed() : QString();
}

// The kernel name of a block device ("sdb1" for /dev/sdb1 or a /dev/disk/by-* link to it).
QString KernelName(const QString& device)
{
    // canonicalFilePath follows links such as /dev/disk/by-uuid/… to the real node and is empty
    // for a path that does not exist, so a missing device fails the /dev/ test.
    const QString real = QFileInfo(device).canonicalFilePath();
    if (!real.startsWith(QStringLiteral("/dev/"))) {
        return {};
    }
    const QString name = QFileInfo(real).fileName();
    // Only names that /sys lists as block devices are returned; any other node under /dev gives an
    // empty name.
    return QFileInfo::exists(QStringLiteral("/sys/class/block/") + name) ? name : QString();
}

// The /sys folder of the whole disk a block device is on (the partition's parent).
QString DiskSysPath(const QString& name)
{
    const QString sys = QFileInfo(QStringLiteral("/sys/class/block/") + name).canonicalFilePath();
    if (sys.isEmpty()) {
        return {};
    }
    // A partition's /sys folder holds a "partition" file and sits inside its disk's folder, so its
    // parent is the disk: for sdb1 the path ending .../block/sdb/sdb1 becomes .../block/sdb.
    return QFileInfo::exists(sys + QStringLiteral("/partition")) ? QFileInfo(sys).path() : sys;
}

// The physical disks under a block device: itself, or for a mapped device (LVM, encryption)
// the disks of the devices it is made of.
QSet<QString> PhysicalDisks(const QString& name, int depth = 0)
{
    const QString disk = DiskSysPath(name);
    // The depth test stops the recursion after nine levels of stacked devices.
    if (disk.isEmpty() || depth > 8) {
        return {};
    }
    const QStringList slaves =
        QDir(QStringLiteral("/sys/class/block/") + name + QStringLiteral("/slaves"))
            .entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // A device with no slaves is its own physical disk. A mapped dm-0 whose slaves folder lists
    // sda2 recurses into sda2 and yields the sda disk folder.
    if (slaves.isEmpty()) {
        return {disk};
    }
    QSet<QString> disks;
    for (const QString& slave : slaves) {
        disks.unite(PhysicalDisks(slave, depth + 1));
    }
    return disks;
}

bool IsRemovableDisk(const QString& diskSys)
{
    const QString name = QFileInfo(diskSys).fileName();
    // Any one of three signs is enough: the kernel's removable flag, a USB controller in the
    // disk's /sys path, or an SD card on an MMC host.
    return ReadSys(diskSys + QStringLiteral("/removable")) == QStringLiteral("1") ||
           diskSys.contains(QStringLiteral("/usb")) ||
           (name.startsWith(QStringLiteral("mmcblk")) &&
            ReadSys(diskSys + QStringLiteral("/device/type")) == QStringLiteral("SD"));
}

bool IsNetworkType(const QByteArray& type)
{
    static const QSet<QByteArray> kTypes = {
        "nfs", "nfs4", "cifs", "smb3",      "smbfs", "sshfs",      "fuse.sshfs",
        "9p",  "afs",  "ceph", "glusterfs", "davfs", "fuse.rclone"};
    return kTypes.contains(type);
}

// The disks that hold the system: those of the system's mount points and of its swap.
QSet<QString> SystemDisks(const QList<QStorageInfo>& volumes)
{
    QSet<QString> disks;
    for (const QStorageInfo& v : volumes) {
        if (IsSystemMountPoint(v.rootPath())) {
            disks.unite(PhysicalDisks(KernelName(QString::fromLocal8Bit(v.device()))));
        }
    }
    // /proc/swaps starts with a header line, hence the loop from index 1; the first
    // space-separated field of each later line is the swap device or file.
    const QStringList swaps = ReadSys(QStringLiteral("/proc/swaps")).split(u'\n');
    for (qsizetype i = 1; i < swaps.size(); ++i) {
        disks.unite(PhysicalDisks(KernelName(swaps[i].section(u' ', 0, 0))));
    }
    return disks;
}

QString Describe(const QDBusError& error)
{
    const QString name = error.name();
    // The several ways the bus reports that no UDisks2 service answers are all given one message.
    if (error.type() == QDBusError::ServiceUnknown || error.type() == QDBusError::NoServer ||
        name == QStringLiteral("org.freedesktop.DBus.Error.NameHasNoOwner") ||
        name == QStringLiteral("org.freedesktop.DBus.Error.Spawn.ServiceNotFound")) {
        return QStringLiteral("UDisks2 is not running on this system (%1)").arg(error.message());
    }
    if (error.type() == QDBusError::AccessDenied ||
        name.startsWith(QStringLiteral("org.freedesktop.UDisks2.Error.NotAuthorized"))) {
        return QStringLiteral("not permitted: %1").arg(error.message());
    }
    // Falls back to the error's name when the error carries no text.
    return error.message().isEmpty() ? name : error.message();
}

QDBusMessage Call(const QDBusConnection& bus, const QString& path, QStringView interface,
                  const QString& method, const QVariantList& arguments,
                  int timeoutMs = kCallTimeoutMs)
{
    QDBusMessage message =
        QDBusMessage::createMethodCall(kService.toString(), path, interface.toString(), method);
    message.setArguments(arguments);
    // Blocks this thread until the reply arrives or the timeout passes; a timeout comes back as an
    // error message.
    return bus.call(message, QDBus::Block, timeoutMs);
}

bool Failed(const QDBusMessage& reply)
{
    // Anything but a method reply, an error reply or a timeout alike, counts as failure.
    return reply.type() != QDBusMessage::ReplyMessage;
}

// The object has no file system interface: nothing on it is mounted.
bool NoFileSystem(const QDBusError& error)
{
    return error.type() == QDBusError::UnknownInterface ||
           error.type() == QDBusError::UnknownMethod;
}

} // namespace

bool IsDesktopMountPoint(const QString& mountPoint)
{
    // The folders under which desktop auto-mounting places removable media.
    return mountPoint.startsWith(QStringLiteral("/media/")) ||
           mountPoint.startsWith(QStringLiteral("/run/media/"));
}

QList<DriveInfo> UDisksVolumeService::Drives()
{
    // Read once, so the system-disk set and the listing are built from the same mounts.
    const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    const QSet<QString> systemDisks = SystemDisks(volumes);
    QList<DriveInfo> drives;
    for (const QStorageInfo& v : volumes) {
        // Volumes that are not valid or not ready are left out of the list.
        if (!v.isValid() || !v.isReady()) {
            continue;
        }
        DriveInfo d;
        d.label = v.name();
        d.mountPoint = v.rootPath();
        // Set first from the mount point alone, then widened below by shared physical disks, so a
        // partition on the same disk as /boot is marked too.
        d.systemDisk = IsSystemMountPoint(d.mountPoint);
        d.desktopMount = IsDesktopMountPoint(d.mountPoint);
        const QByteArray type = v.fileSystemType();
        const QString name = KernelName(QString::fromLocal8Bit(v.device()));
        if (IsNetworkType(type)) {
            d.type = DriveType::Network;
        } else if (type == "tmpfs" || type == "ramfs") {
            d.type = DriveType::Ram;
        } else if (!name.isEmpty()) {
            d.device = QStringLiteral("/dev/") + name;
            const QSet<QString> disks = PhysicalDisks(name);
            d.systemDisk = d.systemDisk || disks.intersects(systemDisks);
            // The kernel names optical drives "sr0", "sr1" and so on, so the name alone marks
            // them.
            if (type == "iso9660" || type == "udf" || name.startsWith(QStringLiteral("sr"))) {
                d.type = DriveType::Optical;
            } else {
                // Removable only when every physical disk is. The empty test is needed because
                // all_of over an empty set is true, and a volume whose disks were not found counts
                // as fixed.
                const bool removable =
                    !disks.isEmpty() && std::all_of(disks.begin(), disks.end(), IsRemovableDisk);
                d.type = removable ? DriveType::Removable : DriveType::Fixed;
            }
        }
        // A volume with no kernel name that is neither network nor RAM is still listed, with the
        // default type and no device path.
        drives << d;
    }
    // Sorted by mount point so that the list keeps a stable order between calls.
    std::sort(drives.begin(), drives.end(),
              [](const DriveInfo& a, const DriveInfo& b) { return a.mountPoint < b.mountPoint; });
    return drives;
}

VolumeResult UDisksVolumeService::Format(const DriveInfo& drive, const QString& label)
{
    // Decide from the system's present state, not only from what the caller was shown.
    const QString name = KernelName(drive.device);
    const QList<QStorageInfo> volumes = QStorageInfo::mountedVolumes();
    // Any one of the caller's flag, an overlap of physical disks with the system's, or the device
    // itself mounted at a system mount point refuses the format.
    const bool holdsSystem =
        drive.systemDisk || PhysicalDisks(name).intersects(SystemDisks(volumes)) ||
        std::any_of(volumes.begin(), volumes.end(), [&](const QStorageInfo& v) {
            return !drive.device.isEmpty() && IsSystemMountPoint(v.rootPath()) &&
                   QFileInfo(QString::fromLocal8Bit(v.device())).canonicalFilePath() ==
                       QFileInfo(drive.device).canonicalFilePath();
        });
    if (holdsSystem) {
        return {false, QStringLiteral("%1 holds the system").arg(drive.device)};
    }
    if (name.isEmpty()) {
        return {false, QStringLiteral("%1 is not a block device").arg(drive.device)};
    }

    const QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return {false, QStringLiteral("UDisks2 is not running on this system (no system bus)")};
    }
    // ResolveDevice maps the /dev path to UDisks2 object paths; the first one returned is used.
    const QDBusMessage resolved = Call(
        bus, kManagerPath.toString(), kManager, QStringLiteral("ResolveDevice"),
        {QVariantMap{{QStringLiteral("path"), QStringLiteral("/dev/") + name}}, QVariantMap()});
    QString object;
    if (!Failed(resolved)) {
        const auto paths = qdbus_cast<QList<QDBusObjectPath>>(resolved.arguments().value(0));
        if (paths.isEmpty()) {
            return {false, QStringLiteral("UDisks2 does not know %1").arg(drive.device)};
        }
        object = paths.first().path();
    } else if (QDBusError(resolved).type() == QDBusError::UnknownMethod) {
        object = QStringLiteral("/org/freedesktop/UDisks2/block_devices/") + name; // UDisks2 < 2.7
    } else {
        return {false, Describe(QDBusError(resolved))};
    }

    // A card without a file system the system knows (new, or too damaged to read) has nothing
    // to unmount: that is the card most in need of a format.
    const QDBusMessage unmounted =
        Call(bus, object, kFilesystem, QStringLiteral("Unmount"), {QVariantMap()});
    // Any other unmount failure, such as a refused authorization, stops before the format begins.
    if (Failed(unmounted)) {
        const QDBusError error(unmounted);
        if (!error.name().endsWith(QStringLiteral("NotMounted")) && !NoFileSystem(error)) {
            return {false, Describe(error)};
        }
    }
    // With update-partition-type, UDisks2 also sets the partition's type entry to suit the new
    // vfat file system.
    const QVariantMap options{{QStringLiteral("label"), label},
                              {QStringLiteral("update-partition-type"), true}};
    const QDBusMessage formatted = Call(bus, object, kBlock, QStringLiteral("Format"),
                                        {QStringLiteral("vfat"), options}, kFormatTimeoutMs);
    // Mount again, the new file system or, after a refusal, the old one.
    Call(bus, object, kFilesystem, QStringLiteral("Mount"), {QVariantMap()});
    // The Mount call's own result is not checked; only the format's outcome is reported.
    if (Failed(formatted)) {
        return {false, Describe(QDBusError(formatted))};
    }
    return {true, {}};
}

std::unique_ptr<VolumeService> CreateSystemVolumeService()
{
    return std::make_unique<UDisksVolumeService>();
}

} // namespace velorina
