// The real volume service: the mounted volumes of this machine and UDisks2 on the system bus.

#include "settings_dialog/udisks_volume_service.h"
#include "support/qt_printers.h"
#include "support/temp_card.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QStorageInfo>

#include <gtest/gtest.h>

#include <algorithm>
#include <unistd.h>

using namespace velorina;

namespace {

// Why UDisks2 cannot be reached here; empty when it can.
QString WhyNoUDisks2()
{
    // An unreachable system bus is reported with the bus's own error message, so a skipped test
    // says which connection step failed.
    const QDBusConnection bus = QDBusConnection::systemBus();
    if (!bus.isConnected()) {
        return QStringLiteral("no system bus (") + bus.lastError().message() + u')';
    }
    // UDisks2 counts as reachable when it is running now or when the bus can start it on demand,
    // so a daemon that is merely idle does not skip the UDisks2 tests.
    const auto registered =
        bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.UDisks2"));
    const QStringList activatable = bus.interface()->activatableServiceNames().value();
    if (!registered.value() && !activatable.contains(QStringLiteral("org.freedesktop.UDisks2"))) {
        return QStringLiteral("UDisks2 is not on the system bus");
    }
    return {};
}

// The running kernel can mount a file system of this type.
bool KernelMounts(const QByteArray& type)
{
    QFile list(QStringLiteral("/proc/filesystems"));
    if (!list.open(QIODevice::ReadOnly)) {
        return false;
    }
    // Each line of /proc/filesystems is an optional "nodev" flag, a tab, then the type name.
    // Trimming and taking the last tab field yields the name either way: "nodev\tproc" gives
    // "proc", and "\text4" trims to "ext4".
    for (const QByteArray& line : list.readAll().split('\n')) {
        if (line.trimmed().split('\t').last() == type) {
            return true;
        }
    }
    return false;
}

// Runs a program and returns its trimmed standard output. The result is empty when the program
// fails to start, runs past 60 seconds or exits non-zero, so callers treat empty as failure. The
// output of commands run only for their effect is ignored.
QString Output(const QString& program, const QStringList& arguments)
{
    QProcess p;
    p.start(program, arguments);
    if (!p.waitForFinished(60000) || p.exitCode() != 0) {
        return {};
    }
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

TEST(SystemVolumes, TheRootFileSystemIsListedAsTheSystemsOwn)
{
    // In a build chroot the root is a folder of the host's file system: no mount at "/".
    const QList<QStorageInfo> mounted = QStorageInfo::mountedVolumes();
    // Without a mount at "/", no drive could carry that mount point and the assertion below would
    // fail for a reason unrelated to the service.
    if (std::none_of(mounted.begin(), mounted.end(),
                     [](const QStorageInfo& v) { return v.rootPath() == u"/"; })) {
        GTEST_SKIP() << "\"/\" is not a mount point this process can see (a chroot)";
    }
    UDisksVolumeService volumes;
    const QList<DriveInfo> drives = volumes.Drives();
    const auto root = std::find_if(drives.begin(), drives.end(),
                                   [](const DriveInfo& d) { return d.mountPoint == u"/"; });
    // The root must be among the listed drives and flagged as the system disk. Formatting it must
    // then be refused with a reason naming the system.
    ASSERT_NE(root, drives.end());
    EXPECT_TRUE(root->systemDisk);
    EXPECT_NE(root->type, DriveType::Removable);

    // Refused before anything reaches UDisks2.
    const VolumeResult result = volumes.Format(*root, QStringLiteral("VELORINA"));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.reason.contains(QStringLiteral("system"))) << qPrintable(result.reason);
}

TEST(SystemVolumes, WithoutUDisks2FormattingIsRefusedWithAReason)
{
    // This test only covers the case where UDisks2 is absent, so a machine running UDisks2 skips
    // it.
    if (WhyNoUDisks2().isEmpty()) {
        GTEST_SKIP() << "UDisks2 runs here, so its absence is not exercised";
    }
    if (!QFileInfo::exists(QStringLiteral("/dev/loop0"))) {
        GTEST_SKIP() << "no /dev/loop0 to name as the drive";
    }
    DriveInfo loop{QString(), QStringLiteral("/mnt/none"), QStringLiteral("/dev/loop0"),
                   DriveType::Removable, false};
    const VolumeResult result = UDisksVolumeService().Format(loop, QStringLiteral("VELORINA"));
    EXPECT_FALSE(result.ok);
    EXPECT_TRUE(result.reason.contains(QStringLiteral("UDisks2"))) << qPrintable(result.reason);
}

// A card as it comes: blank (nothing to unmount), or holding an old file system that the
// desktop has mounted through UDisks2 (unmounted first, mounted again afterwards).
TEST(SystemVolumes, FormatsALoopDeviceThroughUDisks2)
{
    if (const QString why = WhyNoUDisks2(); !why.isEmpty()) {
        GTEST_SKIP() << "UDisks2 is not reachable here: " << why.toStdString();
    }
    // Attaching an image with losetup needs root, and the UDisks2 format call runs without user
    // interaction.
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("losetup")).isEmpty()) {
        GTEST_SKIP() << "setting up a loop device needs root and losetup";
    }
    struct Case
    {
        const char* name;
        const char* oldFileSystem; // made with mkfs.<this> and mounted; null: a blank card
    };
    // A blank card checks formatting on its own; an ext4 card that UDisks2 has mounted also checks
    // the unmount before formatting and the mount afterwards.
    for (const Case& c : {Case{"blank card", nullptr}, Case{"mounted ext4 card", "ext4"}}) {
        SCOPED_TRACE(c.name);
        testing_support::TempFolder tmp;
        const QString image = tmp.Path(QStringLiteral("card.img"));
        {
            QFile f(image);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            // 32 * 1024 * 1024 = 33,554,432 bytes, a 32 MiB image. Resizing extends the file
            // without writing its data.
            ASSERT_TRUE(f.resize(32 * 1024 * 1024));
        }
        // --show prints the loop device that --find chose, which becomes the device to format.
        const QString device = Output(QStringLiteral("losetup"),
                                      {QStringLiteral("--find"), QStringLiteral("--show"), image});
        if (device.isEmpty()) {
            GTEST_SKIP() << "this machine does not allow a loop device";
        }
        bool wasMounted = false;
        if (c.oldFileSystem != nullptr) {
            Output(QStringLiteral("mkfs.") + QLatin1String(c.oldFileSystem),
                   {QStringLiteral("-q"), device});
            // Waiting for udev lets UDisks2 see the new file system before it is asked to mount
            // it.
            Output(QStringLiteral("udevadm"), {QStringLiteral("settle")});
            // A successful udisksctl mount prints the mount point, so non-empty output means the
            // card really was mounted.
            wasMounted = !Output(QStringLiteral("udisksctl"),
                                 {QStringLiteral("mount"), QStringLiteral("--no-user-interaction"),
                                  QStringLiteral("-b"), device})
                              .isEmpty();
        }
        DriveInfo loop{QString(), QString(), device, DriveType::Removable, false};
        const VolumeResult result = UDisksVolumeService().Format(loop, QStringLiteral("VELORINA"));
        // The label and mount point are read only after udev has processed the events from the
        // format.
        Output(QStringLiteral("udevadm"), {QStringLiteral("settle")});
        const QString label = Output(QStringLiteral("blkid"),
                                     {QStringLiteral("-s"), QStringLiteral("LABEL"),
                                      QStringLiteral("-o"), QStringLiteral("value"), device});
        const QString mountedAt = Output(QStringLiteral("findmnt"),
                                         {QStringLiteral("-n"), QStringLiteral("-o"),
                                          QStringLiteral("TARGET"), QStringLiteral("-S"), device});
        // Unmount and detach run before the assertions, because a failing ASSERT_TRUE leaves the
        // test at once and would otherwise keep the loop device attached.
        Output(QStringLiteral("umount"), {device});
        Output(QStringLiteral("losetup"), {QStringLiteral("--detach"), device});
        ASSERT_TRUE(result.ok) << qPrintable(result.reason);
        EXPECT_EQ(label, QStringLiteral("VELORINA"));
        // A remount is expected only when the card was mounted before and the running kernel lists
        // vfat among the types it can mount.
        if (wasMounted && KernelMounts(QByteArrayLiteral("vfat"))) {
            EXPECT_FALSE(mountedAt.isEmpty()) << "the formatted card is mounted again";
        }
    }
}

} // namespace
