#include "catalogue/mp4_file_parser.h"
#include "support/box_builder.h"
#include "support/qt_printers.h"
#include "support/temp_card.h"

#include <QDir>
#include <QFile>
#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <sys/stat.h>

using namespace velorina;
using namespace testing_support;

namespace {

const QString kFront = QStringLiteral("2014-03-21-18-05-09event_F_01.mp4");

QStringList Types(const MP4BoxList& boxes)
{
    QStringList out;
    for (const MP4Box& b : boxes) {
        out << b.Type();
    }
    return out;
}

class ParserTest : public ::testing::Test
{
protected:
    QString Write(const QByteArray& bytes, const QString& name = kFront)
    {
        return WriteFile(tmp.Path(name), bytes);
    }
    TempFolder tmp;
};

} // namespace

TEST_F(ParserTest, OpensRegularFilesOnlyAndNeverWaitsForAWriter)
{
    // The parser reads boxes; which names are recordings is the catalogue's rule.
    MP4FileParser any;
    EXPECT_TRUE(any.Open(Write(MinimalMovie(), QStringLiteral("rear_R_1.mp4"))));
    MP4FileParser missing;
    EXPECT_FALSE(missing.Open(tmp.Path("none_F_1.mp4")));
    MP4FileParser folder;
    ASSERT_TRUE(QDir().mkpath(tmp.Path("dir_F_1.mp4")));
    EXPECT_FALSE(folder.Open(tmp.Path("dir_F_1.mp4")));
    EXPECT_TRUE(folder.RefusedKind());
    // A FIFO would block a plain open until someone writes to it.
    const QByteArray fifo = QFile::encodeName(tmp.Path("fifo_F_1.mp4"));
    ASSERT_EQ(::mkfifo(fifo.constData(), 0600), 0);
    MP4FileParser pipe;
    EXPECT_FALSE(pipe.Open(fifo));
    EXPECT_TRUE(pipe.RefusedKind());
}

TEST_F(ParserTest, FinishedMovieNeedsAWholeMovieBox)
{
    const QByteArray ftyp = Box("ftyp", QByteArray(12, 'a'));
    const QByteArray moov = Box("moov", {Mvhd(1000, 1000)});
    const QByteArray mdat = Box("mdat", QByteArray(400, 'x'));
    const QByteArray cutMdat = (ftyp + mdat).left(200);
    const QByteArray moovFirst = ftyp + moov + mdat;
    using S = MovieState;
    struct Case
    {
        QByteArray bytes;
        MovieState state;
        qint64 headerCutAt;
        qint64 mediaCutAt;
    };
    const Case cases[] = {
        {ftyp + moov + mdat, S::Finished, -1, -1},
        {ftyp + mdat + moov, S::Finished, -1, -1},
        {ftyp + moov, S::NotMovie, -1, -1},
        {QByteArray(), S::NotMovie, -1, -1},
        // Media data without a movie box: the camera lost power while recording.
        {mdat + mdat, S::Unfinished, -1, -1},
        {cutMdat, S::Unfinished, -1, 200},
        {ftyp + mdat + moov.left(moov.size() - 4), S::Unfinished,
         ftyp.size() + mdat.size() + moov.size() - 4, -1},
        // A whole movie box with its media data cut short plays what is there.
        {moovFirst.left(moovFirst.size() - 100), S::Finished, -1, moovFirst.size() - 100},
        // A media data box with no payload byte holds nothing to recover.
        {ftyp + Box("mdat", QByteArray(400, 'x')).left(8), S::NotMovie, -1, ftyp.size() + 8},
    };
    for (const Case& c : cases) {
        MP4FileParser parser;
        const QString path = Write(c.bytes);
        EXPECT_EQ(parser.Open(path), c.state == S::Finished) << c.bytes.toHex().left(64).data();
        const MovieCheck check = parser.CheckMovie();
        EXPECT_EQ(check.state, c.state) << c.bytes.toHex().left(64).data();
        EXPECT_EQ(check.headerCutAt, c.headerCutAt);
        EXPECT_EQ(check.mediaCutAt, c.mediaCutAt);
        MP4FileParser top;
        top.OpenTopLevel(QFile::encodeName(path));
        EXPECT_EQ(top.CheckMovie().state, c.state);
    }
}

TEST_F(ParserTest, SixtyFourBitAndOpenEndedSizesAreRead)
{
    // A camera that writes its media data with the 64-bit size form, and a movie whose
    // last box runs to the end of the file, are recordings like any other.
    const QByteArray ftyp = Box("ftyp", QByteArray(12, 'a'));
    const QByteArray moov = Box("moov", {Mvhd(1000, 2000), Box("trak", {Tkhd(640, 360)})});
    {
        MP4FileParser parser;
        ASSERT_TRUE(parser.Open(Write(ftyp + LargeBox("mdat", QByteArray(100, 'v')) + moov)));
        EXPECT_EQ(Types(parser.Root()), (QStringList{"ftyp", "mdat", "moov"}));
        EXPECT_EQ(parser.Root()[1].size, 116);
        EXPECT_EQ(parser.FindBoxes(u"tkhd").size(), 1u);
    }
    {
        MP4FileParser parser;
        ASSERT_TRUE(parser.Open(Write(ftyp + moov + OpenEndedBox("mdat", QByteArray(50, 'v')))));
        EXPECT_EQ(Types(parser.Root()), (QStringList{"ftyp", "moov", "mdat"}));
        EXPECT_EQ(parser.Root()[2].size, 58);
    }
}

TEST_F(ParserTest, RecordingOfMoreThanTwoGibibytesIsRead)
{
    // A sparse file: 3 GiB of media data, the movie box behind it.
    const QString path = tmp.Path(kFront);
    const qint64 mdatSize = 3LL << 30;
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(Box("ftyp", QByteArray(12, 'a')));
    f.write(Be32(1) + QByteArray("mdat") + Be64(mdatSize));
    ASSERT_TRUE(f.seek(20 + mdatSize));
    f.write(Box("moov", {Mvhd(1000, 5000), Box("trak", {Co64({20, 1LL << 31})})}));
    f.close();

    MP4FileParser parser;
    ASSERT_TRUE(parser.Open(path));
    ASSERT_EQ(parser.FindBoxes(u"moov").size(), 1u);
    EXPECT_EQ(parser.FindBoxes(u"moov")[0]->offset, 20 + mdatSize);
    const MP4Box* co64 = parser.FindBoxes(u"co64").at(0);
    EXPECT_EQ(parser.ReadUInt32(*co64, 12), 2u);
    EXPECT_EQ(parser.ReadUInt32(*co64, 28), 0x80000000u); // not negative
}

TEST_F(ParserTest, WalkStopsWhereTheBoxesStop)
{
    const QByteArray ftyp = Box("ftyp", QByteArray(12, 'a'));
    const QByteArray moov = Box("moov", {Mvhd(1000, 1000)});
    const QByteArray mdat = Box("mdat", QByteArray(16, 'x'));
    {
        // A type starting with a zero byte ends its level.
        MP4FileParser parser;
        parser.Open(
            Write(ftyp + Be32(16) + QByteArray("\0abc", 4) + QByteArray(8, 'z') + moov + mdat));
        EXPECT_EQ(Types(parser.Root()), QStringList{"ftyp"});
    }
    {
        // Cut inside the media data: the media box, larger than what is left of the file, is
        // kept as the last box: it is where the camera stopped.
        MP4FileParser parser;
        const QByteArray full = ftyp + Box("mdat", QByteArray(400, 'v')) + moov;
        EXPECT_FALSE(parser.Open(Write(full.left(200))));
        EXPECT_EQ(Types(parser.Root()), (QStringList{"ftyp", "mdat"}));
    }
    {
        // A size below 8 ends its level.
        MP4FileParser parser;
        EXPECT_FALSE(parser.Open(Write(ftyp + Be32(4) + QByteArray("free") + moov + mdat)));
        EXPECT_EQ(Types(parser.Root()), QStringList{"ftyp"});
    }
    {
        // A truncated file keeps the boxes wholly inside it; a box pointing past the end is
        // kept without contents, and a cut movie box makes no finished movie.
        MP4FileParser parser;
        const QByteArray full = ftyp + mdat + Box("moov", {Mvhd(1000, 1000), Mvhd(1, 1)});
        EXPECT_FALSE(parser.Open(Write(full.left(full.size() - 20))));
        EXPECT_EQ(Types(parser.Root()), (QStringList{"ftyp", "mdat", "moov"}));
        EXPECT_TRUE(parser.Root()[2].children.empty());
    }
}

TEST_F(ParserTest, ChildNeverReadsPastItsParent)
{
    // The inner box claims 200 bytes, but its parent ends after 24: the walk keeps the inner
    // box without looking into the bytes that belong to the next top-level box.
    const QByteArray inner = Be32(200) + QByteArray("trak") + QByteArray(8, 'q');
    const QByteArray bytes = Box("ftyp", QByteArray(12, 'a')) + Box("moov", inner) +
                             Box("mdat", Box("udta", QByteArray(4, 'u')) + QByteArray(200, 'm'));
    MP4FileParser parser;
    ASSERT_TRUE(parser.Open(Write(bytes)));
    const MP4BoxRefs traks = parser.FindBoxes(u"trak");
    ASSERT_EQ(traks.size(), 1u);
    EXPECT_TRUE(traks[0]->children.empty());
    EXPECT_EQ(parser.Root()[1].children.size(), 1u);
}

TEST_F(ParserTest, FindBoxesIsDocumentOrderAndStopsAtAMatch)
{
    const QByteArray moov =
        Box("moov", {Mvhd(1000, 1000), Box("trak", {Tkhd(1, 1)}), Box("trak", {Tkhd(2, 2)}),
                     Box("udta", {Box("moov", QByteArray(8, 'n'))})});
    MP4FileParser parser;
    ASSERT_TRUE(parser.Open(Write(Box("ftyp", QByteArray(12, 'a')) + moov + MinimalMovie())));
    const MP4BoxRefs traks = parser.FindBoxes(u"trak");
    ASSERT_EQ(traks.size(), 2u);
    EXPECT_LT(traks[0]->offset, traks[1]->offset);
    // The movie box inside the first one is not searched for.
    EXPECT_EQ(parser.FindBoxes(u"moov").size(), 2u); // the first file's and MinimalMovie's
    EXPECT_EQ(parser.FindBoxes(parser.Root()[1].children, u"moov").size(), 1u);
    EXPECT_EQ(MP4FileParser::ChildBoxes(parser.Root()[1], u"trak").size(), 2u);
    EXPECT_TRUE(MP4FileParser::ChildBoxes(parser.Root()[1], u"tkhd").empty());
}

TEST_F(ParserTest, ReadsAreBigEndianAndBoundedByTheFile)
{
    MP4FileParser parser;
    ASSERT_TRUE(parser.Open(Write(MinimalMovie() + Be32(0xFEDCBA98) + Be16(0x1234))));
    const qint64 size = parser.FileSize();
    EXPECT_EQ(parser.ReadUInt32(size - 6), 0xFEDCBA98u);
    EXPECT_EQ(parser.ReadUInt32(size - 2), std::nullopt);
    char buffer[4] = {'k', 'e', 'e', 'p'};
    EXPECT_FALSE(parser.ReadBytes(size - 2, 4, buffer));
    EXPECT_FALSE(parser.ReadBytes(0, 0, buffer));
    EXPECT_EQ(QByteArray(buffer, 4), QByteArray("keep"));
    EXPECT_EQ(parser.ReadType(4), QStringLiteral("ftyp"));
}

TEST_F(ParserTest, FieldReadsStayInsideTheirBox)
{
    // A movie header cut to 20 bytes, followed by a box whose bytes would pass for its
    // time scale and duration.
    const QByteArray shortHeader = Box("mvhd", QByteArray(12, '\0'));
    const QByteArray neighbour = Box("free", Be32(1000) + Be32(60000));
    MP4FileParser parser;
    ASSERT_TRUE(parser.Open(Write(Box("moov", shortHeader + neighbour) + Box("mdat"))));
    const MP4Box& mvhd = *parser.FindBoxes(u"mvhd").at(0);
    EXPECT_EQ(parser.ReadUInt32(mvhd, 16), 0u);           // the last word it holds
    EXPECT_EQ(parser.ReadUInt32(mvhd, 20), std::nullopt); // past its end: no value
    EXPECT_EQ(parser.ReadUInt16(mvhd, 19), std::nullopt); // straddles its end
    EXPECT_EQ(parser.ReadUInt8(mvhd, -1), std::nullopt);
    EXPECT_EQ(parser.ReadUInt64(mvhd, 12), 0u);
    char four[4];
    EXPECT_FALSE(parser.ReadInBox(mvhd, 18, 4, four));
}

TEST_F(ParserTest, MalformedInputNeverCrashesOrHangs)
{
    // Deep nesting: each box holds one more, far beyond any real file.
    QByteArray nested = Box("mdat", QByteArray(8, 'x'));
    for (int i = 0; i < 2000; ++i) {
        nested = Box("moov", nested);
    }
    MP4FileParser deep;
    EXPECT_TRUE(deep.Open(Write(Box("mdat") + nested)));

    // A movie box packed with the smallest boxes there are.
    QByteArray many;
    for (int i = 0; i < 100000; ++i) {
        many += Box("free");
    }
    MP4FileParser wide;
    EXPECT_TRUE(wide.Open(Write(Box("moov", many) + Box("mdat"))));

    // Random bytes and random mutations of a real-looking movie.
    QRandomGenerator rng(1234);
    const QByteArray base = MinimalMovie() + Box("moov", {Box("trak", {Tkhd(3, 4), Co64({1, 2})})});
    for (int i = 0; i < 300; ++i) {
        QByteArray bytes = base;
        for (int k = 0; k < 6; ++k) {
            bytes[rng.bounded(static_cast<int>(bytes.size()))] =
                static_cast<char>(rng.bounded(256));
        }
        if (i % 3 == 0) {
            bytes.truncate(rng.bounded(static_cast<int>(bytes.size())));
        }
        MP4FileParser parser;
        parser.Open(Write(bytes));
        for (const MP4Box* b : parser.FindBoxes(u"trak")) {
            EXPECT_LE(b->offset + 8, parser.FileSize());
        }
    }
}

TEST_F(ParserTest, CataloguingReadsAFewBlocksNotTheMediaData)
{
    // 8 MiB of media data before the movie box, as the camera writes it.
    const QByteArray bytes = Box("ftyp", QByteArray(12, 'a')) +
                             Box("mdat", QByteArray(8 << 20, '\0')) +
                             Box("moov", {Mvhd(1000, 60000), Box("trak", {Tkhd(1920, 1080)})});
    MP4FileParser parser;
    ASSERT_TRUE(parser.Open(Write(bytes)));
    EXPECT_LE(parser.SystemReads(), 4);
}

TEST_F(ParserTest, TopLevelWalkTellsTheSameMovieWithFewReads)
{
    const QByteArray ftyp = Box("ftyp", QByteArray(12, 'a'));
    const QByteArray moov = Box("moov", {Mvhd(1000, 5000), Box("trak", {Tkhd(2, 2)})});
    const QByteArray mdat = Box("mdat", QByteArray(300'000, '\0'));
    const QByteArray inputs[] = {
        ftyp + mdat + moov,
        ftyp + LargeBox("mdat", QByteArray(100, 'v')) + moov,
        ftyp + moov + OpenEndedBox("mdat", QByteArray(50, 'v')),
        (ftyp + mdat + moov).left(300'030), // the movie box cut off
        ftyp + Be32(4) + QByteArray("free") + moov + mdat,
        moov + Box("mdat", QByteArray(4, 'v')),
    };
    for (const QByteArray& bytes : inputs) {
        const QString path = Write(bytes);
        MP4FileParser full;
        MP4FileParser top;
        const bool fullMovie = full.Open(path);
        EXPECT_EQ(top.OpenTopLevel(QFile::encodeName(path)), fullMovie);
        EXPECT_EQ(Types(top.Root()), Types(full.Root()));
        for (const MP4Box& box : top.Root()) {
            EXPECT_TRUE(box.children.empty());
        }
        EXPECT_LE(top.SystemReads(), 3);
    }
}
