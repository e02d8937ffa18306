// Paths as bytes: what enters as text, a URL or argv bytes names the file it named.

#include "base/native_path.h"
#include "support/native_named_files.h"
#include "support/temp_card.h"

#include <QDir>
#include <QFile>
#include <QUrl>

#include <gtest/gtest.h>

using namespace velorina;

namespace {

TEST(NativePath, AbsoluteCleansOnBytes)
{
    struct Case
    {
        QByteArray in;
        QByteArray out;
    };
    const Case cases[] = {
        {"/a//b/./c/", "/a/b/c"},
        {"/a/b/../caf\xe9", "/a/caf\xe9"},
        {"/", "/"},
        {"/x/\xff\xfe/..", "/x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(NativePath(c.in).Absolute().Bytes(), c.out) << c.in.toStdString();
    }
    EXPECT_EQ(NativePath("rel/name").Absolute().Bytes(),
              QFile::encodeName(QDir::currentPath()) + "/rel/name");
}

TEST(NativePath, EveryWayInKeepsTheBytesOfALatin1Name)
{
    testing_support::TempFolder parent;
    testing_support::NativeNamedFiles files;
    const QByteArray folder = files.MakeFolder(QFile::encodeName(parent.Path()), "caf\xe9");
    ASSERT_FALSE(folder.isEmpty());

    // A file manager's URL, percent-encoded; and our own URL back.
    const QUrl url = QUrl::fromEncoded("file://" + folder.toPercentEncoding("/"));
    EXPECT_EQ(NativePath::FromUrl(url).Bytes(), folder);
    EXPECT_EQ(NativePath::FromUrl(NativePath(folder).Url()).Bytes(), folder);
    EXPECT_TRUE(NativePath(folder).Url().toString(QUrl::FullyEncoded).endsWith("/caf%E9"));

    // The text Qt's dialog shows for it (U+FFFD for the byte) finds it by its folder's listing.
    const QString shown = QFile::decodeName(folder);
    ASSERT_TRUE(shown.contains(QChar::ReplacementCharacter));
    EXPECT_EQ(NativePath::FromUserText(shown).Bytes(), folder);
    EXPECT_TRUE(NativePath::FromUserText(shown).IsDirectory());
    // A name that is not there under any spelling stays as typed.
    EXPECT_FALSE(NativePath::FromUserText(shown + QStringLiteral("/nothing")).Exists());
    // Two names that show alike: the text cannot choose between them.
    ASSERT_FALSE(files.MakeFolder(QFile::encodeName(parent.Path()), "caf\xe8").isEmpty());
    EXPECT_FALSE(NativePath::FromUserText(shown).Exists());
}

} // namespace

// What a failing read says is the system's own text; a file that reads says nothing.
TEST(NativePath, ReadProblemIsTheSystemsAnswer)
{
    testing_support::TempFolder folder;
    QFile file(folder.Path(QStringLiteral("clip.mp4")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(QByteArray(10000, 'x')); // a last block that is not the first
    file.close();
    EXPECT_EQ(NativePath(QFile::encodeName(file.fileName())).ReadProblem(), QString());
    EXPECT_EQ(NativePath(QFile::encodeName(folder.Path(QStringLiteral("gone.mp4")))).ReadProblem(),
              QStringLiteral("No such file or directory"));
    EXPECT_EQ(NativePath(QFile::encodeName(folder.Path())).ReadProblem(),
              QStringLiteral("Is a directory"));
}
