/*
 * Tests that WriteFileAtomically replaces a file's contents and keeps its mode, and that it writes
 * through a symbolic link given by path to the link's target. They also check that
 * WriteFileAtomicallyAt, working on an open folder descriptor, refuses links and leaves their
 * targets alone. FIFOs, links to FIFOs, folders and read-only files must be refused with a reason,
 * and a write cut short by a size limit must keep the old file. Each test works in its own
 * TempFolder and checks with Entries that no temporary file is left beside the target.
 */
#include "base/atomic_file.h"
#include "base/viewer_options.h"
#include "support/file_size_limit.h"
#include "support/qt_printers.h"
#include "support/temp_card.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace velorina;
using namespace testing_support;

namespace {

// An open failure yields an empty array, so a missing file compares equal to empty contents.
QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

void WriteFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    // A fatal assertion in a void helper returns only from the helper, and the calling test goes
    // on.
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    f.write(bytes);
}

QStringList Entries(const QString& folder)
{
    // Hidden and System entries are listed so that a leftover dot-named temporary or FIFO still
    // shows up, and sorting by name makes the list comparisons independent of folder order.
    return QDir(folder).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

bool IsFifo(const QString& path)
{
    struct stat st
    {};
    // lstat, not stat, so a link to a FIFO does not count as a FIFO.
    return ::lstat(QFile::encodeName(path).constData(), &st) == 0 && S_ISFIFO(st.st_mode);
}

TEST(AtomicFile, ReplacesTheFileKeepingItsModeAndLeavesNothingElse)
{
    TempFolder tmp;
    const QString path = tmp.Path(QStringLiteral("setup.cfg"));
    // The old contents are longer than "new", so an in-place overwrite that did not truncate would
    // leave a tail that the contents check catches.
    WriteFile(path, "old contents that are longer than the new ones");
    // A distinct mode, so the mode check below shows it was carried over to the replacement.
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);

    const FileWriteResult result = WriteFileAtomically(path, "new");
    EXPECT_TRUE(result.ok) << qPrintable(result.reason);
    EXPECT_EQ(ReadAll(path), QByteArray("new"));
    struct stat st
    {};
    ASSERT_EQ(::stat(QFile::encodeName(path).constData(), &st), 0);
    // Masking with 07777 keeps the permission, setuid, setgid and sticky bits and drops the file
    // type bits.
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    // Only the target remains, so no temporary file was left behind.
    EXPECT_EQ(Entries(tmp.Path()), QStringList{QStringLiteral("setup.cfg")});

    // A new file.
    const QString fresh = tmp.Path(QStringLiteral("time.cfg"));
    // Empty data for a path that does not yet exist still succeeds and creates a regular file.
    EXPECT_TRUE(WriteFileAtomically(fresh, QByteArray()).ok);
    EXPECT_TRUE(QFileInfo(fresh).isFile());
}

TEST(AtomicFile, FollowsASymbolicLinkAndReplacesItsTarget)
{
    TempFolder tmp;
    QDir().mkpath(tmp.Path(QStringLiteral("real")));
    const QString target = tmp.Path(QStringLiteral("real/option.ini"));
    const QString link = tmp.Path(QStringLiteral("option.ini"));
    WriteFile(target, "old");
    // The link target is relative, so it resolves against the link's own folder.
    ASSERT_TRUE(QFile::link(QStringLiteral("real/option.ini"), link));

    EXPECT_TRUE(WriteFileAtomically(link, "new").ok);
    // The link itself stays a link rather than being replaced by a regular file.
    EXPECT_TRUE(QFileInfo(link).isSymLink());
    EXPECT_EQ(ReadAll(target), QByteArray("new"));
}

// In a folder someone else prepared a link is refused, not followed: it and its target stay.
TEST(AtomicFile, InAFolderALinkIsRefusedAndItsTargetKept)
{
    TempFolder tmp;
    TempFolder elsewhere;
    const QString target = elsewhere.Path(QStringLiteral(".bashrc"));
    WriteFile(target, "the user's own");
    ASSERT_TRUE(QFile::link(target, tmp.Path(QStringLiteral("setup.cfg"))));
    ASSERT_TRUE(
        QFile::link(elsewhere.Path(QStringLiteral("new")), tmp.Path(QStringLiteral("time.cfg"))));
    WriteFile(tmp.Path(QStringLiteral("option.ini")), "old");

    // O_DIRECTORY makes the open fail unless the path is a folder.
    const int folder = ::open(QFile::encodeName(tmp.Path()).constData(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(folder, 0);
    // setup.cfg links to an existing file and time.cfg to a name that does not exist; both must be
    // refused with result.link set.
    for (const QString& name : {QStringLiteral("setup.cfg"), QStringLiteral("time.cfg")}) {
        SCOPED_TRACE(qPrintable(name));
        const FileWriteResult result = WriteFileAtomicallyAt(folder, name, "new");
        EXPECT_FALSE(result.ok);
        EXPECT_TRUE(result.link);
    }
    // A plain regular file in the same folder is still written.
    EXPECT_TRUE(WriteFileAtomicallyAt(folder, QStringLiteral("option.ini"), "new").ok);
    ::close(folder);

    EXPECT_EQ(ReadAll(target), QByteArray("the user's own"));
    // The dangling link's target "new" must not have been created in the other folder.
    EXPECT_EQ(Entries(elsewhere.Path()), QStringList{QStringLiteral(".bashrc")});
    EXPECT_EQ(ReadAll(tmp.Path(QStringLiteral("option.ini"))), QByteArray("new"));
    EXPECT_EQ(Entries(tmp.Path()),
              (QStringList{QStringLiteral("option.ini"), QStringLiteral("setup.cfg"),
                           QStringLiteral("time.cfg")}));
    EXPECT_TRUE(QFileInfo(tmp.Path(QStringLiteral("setup.cfg"))).isSymLink());
}

TEST(AtomicFile, RefusesWhatIsNotAWritableRegularFile)
{
    TempFolder tmp;
    const QString fifo = tmp.Path(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString linkToFifo = tmp.Path(QStringLiteral("link"));
    ASSERT_TRUE(QFile::link(fifo, linkToFifo));
    const QString folder = tmp.Path(QStringLiteral("folder"));
    QDir().mkpath(folder);
    const QString readOnly = tmp.Path(QStringLiteral("read-only"));
    WriteFile(readOnly, "kept");
    ASSERT_EQ(::chmod(QFile::encodeName(readOnly).constData(), 0444), 0);

    // Each of the four kinds must be refused both by the check and by the write, with a non-empty
    // reason.
    for (const QString& path : {fifo, linkToFifo, folder, readOnly}) {
        SCOPED_TRACE(qPrintable(path));
        EXPECT_FALSE(CheckReplaceable(path).ok);
        const FileWriteResult result = WriteFileAtomically(path, "new");
        EXPECT_FALSE(result.ok);
        EXPECT_FALSE(result.reason.isEmpty());
    }
    EXPECT_TRUE(IsFifo(fifo));
    EXPECT_TRUE(QFileInfo(linkToFifo).isSymLink());
    EXPECT_TRUE(QFileInfo(folder).isDir());
    EXPECT_EQ(ReadAll(readOnly), QByteArray("kept"));
    // Four entries: the FIFO, the link, the folder and the read-only file.
    EXPECT_EQ(Entries(tmp.Path()).size(), 4); // no temporary file left
}

TEST(AtomicFile, AWriteThatStopsHalfWayKeepsTheOldFile)
{
    TempFolder tmp;
    const QString path = tmp.Path(QStringLiteral("setup.cfg"));
    WriteFile(path, "old");
    FileWriteResult result;
    {
        // With a 4096-byte limit held in this scope, the 64 KiB write cannot finish.
        FileSizeLimit limit(4096);
        ASSERT_TRUE(limit.IsSet());
        result = WriteFileAtomically(path, QByteArray(64 * 1024, 'x'));
    }
    EXPECT_FALSE(result.ok);
    EXPECT_FALSE(result.reason.isEmpty());
    EXPECT_EQ(ReadAll(path), QByteArray("old"));
    // No partly written temporary file is left behind.
    EXPECT_EQ(Entries(tmp.Path()), QStringList{QStringLiteral("setup.cfg")});
}

TEST(AtomicFile, OptionFileThroughALinkToAFifoIsRefused)
{
    TempFolder tmp;
    const QString fifo = tmp.Path(QStringLiteral("fifo"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    const QString path = tmp.Path(QStringLiteral("option.ini"));
    ASSERT_TRUE(QFile::link(fifo, path));

    // Saving default options through the link must report failure.
    EXPECT_FALSE(ViewerOptions::Save(ViewerOptions(), path)); // and does not block on the FIFO
    EXPECT_TRUE(IsFifo(fifo));
    EXPECT_TRUE(QFileInfo(path).isSymLink());
}

} // namespace
