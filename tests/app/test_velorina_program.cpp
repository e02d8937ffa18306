// The real program on an X display (xvfb-run): a sample card playing in both channels, one
// copy at a time, a crashed copy's lock, no display; and the window closed during playback.

#include "app/main_window.h"
#include "app_test_support.h"
#include "catalogue/file_loader.h"
#include "playback/channel_video_pane.h"
#include "playback/player_pane.h"
#include "support/qt_printers.h"
#include "support/temp_card.h"
#include "telemetry/map_control.h"

#include <QApplication>
#include <QImage>
#include <QLockFile>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

using namespace velorina;
using app_testing::WaitUntil;

namespace {

constexpr int kWaitMs = 30000;

QString Card()
{
    return testing_support::TestCardsFolder() + QStringLiteral("/mixed");
}

struct Stats
{
    double luma = 0;
    double spread = 0;
};

Stats Measure(const QRect& area)
{
    const QImage image = QGuiApplication::primaryScreen()
                             ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                             .toImage()
                             .convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    double sumSq = 0;
    const int n = image.width() * image.height();
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const double l = qGray(image.pixel(x, y));
            sum += l;
            sumSq += l * l;
        }
    }
    Stats s;
    if (n > 0) {
        s.luma = sum / n;
        s.spread = std::sqrt(std::max(0.0, sumSq / n - s.luma * s.luma));
    }
    return s;
}

QRect ParseRect(const QString& text)
{
    const QStringList p = text.split(u',');
    return p.size() == 4 ? QRect(p[0].toInt(), p[1].toInt(), p[2].toInt(), p[3].toInt()) : QRect();
}

// The program, started with the state report on.
class Program
{
public:
    explicit Program(const QStringList& args)
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELORINA_REPORT_STATE"), QStringLiteral("1"));
        process_.setProcessEnvironment(env);
        process_.setProgram(QStringLiteral(VELORINA_PROGRAM));
        process_.setArguments(args);
        process_.setProcessChannelMode(QProcess::SeparateChannels);
        process_.start();
    }
    ~Program()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    // Waits for a state line matching pattern; its captures.
    QRegularExpressionMatch WaitForState(const QString& pattern, int limitMs)
    {
        const QRegularExpression re(pattern);
        QRegularExpressionMatch match;
        WaitUntil(
            [&] {
                process_.waitForReadyRead(20);
                while (process_.canReadLine()) {
                    const QString line = QString::fromUtf8(process_.readLine()).trimmed();
                    last_ = line;
                    if (const auto m = re.match(line); m.hasMatch()) {
                        match = m;
                    }
                }
                return match.hasMatch() || process_.state() == QProcess::NotRunning;
            },
            limitMs);
        return match;
    }
    QProcess& Process() { return process_; }
    const QString& LastLine() const { return last_; }

private:
    QProcess process_;
    QString last_;
};

const QString kPlaying = QStringLiteral(
    R"(panes=1 recordings=([1-9]\d*) current=\d+ playing=1 first=(\S+) second=(\S+))");

TEST(VelorinaProgram, PlaysTheCardInBothChannelsAndRunsOnce)
{
    Program first({Card()});
    const QRegularExpressionMatch m = first.WaitForState(kPlaying, kWaitMs);
    ASSERT_TRUE(m.hasMatch()) << "waiting for the card to play; last line: "
                              << first.LastLine().toStdString();
    EXPECT_EQ(m.captured(1).toInt(),
              static_cast<int>(CFileLoader().LoadFiles({Card()}, {}).recordings.size()));
    const QRect front = ParseRect(m.captured(2));
    const QRect rear = ParseRect(m.captured(3));
    // The front pattern is bright bars, the rear one dark ramps; both move.
    Stats f;
    Stats r;
    const bool pictures = WaitUntil(
        [&] {
            f = Measure(front);
            r = Measure(rear);
            return f.spread > 20 && r.spread > 10 && f.luma > r.luma + 20;
        },
        kWaitMs);
    EXPECT_TRUE(pictures) << "front luma " << f.luma << " spread " << f.spread << ", rear luma "
                          << r.luma << " spread " << r.spread;

    // A second copy is refused; the first goes on.
    {
        Program second({Card()});
        EXPECT_TRUE(second.WaitForState(QStringLiteral("already-running"), kWaitMs).hasMatch());
    }
    EXPECT_EQ(first.Process().state(), QProcess::Running);
    EXPECT_TRUE(first.WaitForState(QStringLiteral("current="), kWaitMs).hasMatch() ||
                first.Process().state() == QProcess::Running);

    // Killed, it leaves its lock behind; the next copy takes it over.
    first.Process().kill();
    first.Process().waitForFinished(5000);
    Program third({});
    EXPECT_TRUE(third.WaitForState(QStringLiteral("panes=1"), kWaitMs).hasMatch())
        << "a stale lock was not taken over; last line: " << third.LastLine().toStdString();
}

TEST(VelorinaProgram, WithoutADisplayOneLineAndAnExitStatus)
{
    QProcess p;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.remove(QStringLiteral("DISPLAY"));
    env.remove(QStringLiteral("WAYLAND_DISPLAY"));
    env.remove(QStringLiteral("QT_QPA_PLATFORM"));
    p.setProcessEnvironment(env);
    p.start(QStringLiteral(VELORINA_PROGRAM), {Card()});
    ASSERT_TRUE(p.waitForFinished(kWaitMs));
    EXPECT_EQ(p.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(p.exitCode(), 1);
    const QString err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    EXPECT_EQ(err.count(u'\n'), 0) << err.toStdString();
    EXPECT_TRUE(err.contains(QStringLiteral("display"))) << err.toStdString();
}

TEST(VelorinaProgram, CommandLine)
{
    struct Case
    {
        QStringList args;
        int exitCode;
        const char* out;
    };
    const Case cases[] = {{{"--version"}, 0, "velorina 0.1"},
                          {{"--help"}, 0, "--lang"},
                          {{"--bogus"}, 2, "bogus"},
                          {{"--lang", "fr"}, 2, "en or ko"}};
    for (const Case& c : cases) {
        QProcess p;
        p.start(QStringLiteral(VELORINA_PROGRAM), c.args);
        ASSERT_TRUE(p.waitForFinished(kWaitMs));
        EXPECT_EQ(p.exitCode(), c.exitCode) << c.args.join(' ').toStdString();
        const QString out =
            QString::fromLocal8Bit(p.readAllStandardOutput() + p.readAllStandardError());
        EXPECT_TRUE(out.contains(QString::fromLatin1(c.out))) << out.toStdString();
    }
}

// Closing while both channels play and messages pour in never hangs, fifty times in a row.
TEST(MainWindowPlayback, CloseDuringPlaybackNeverHangs)
{
    for (int round = 0; round < 50; ++round) {
        SCOPED_TRACE(round);
        auto bus = std::make_unique<MessageBus>();
        auto window = std::make_unique<CVedorEraRoruduNewDlg>(*bus);
        window->OnInitDialog();
        window->show();
        window->CreatePanes();
        ASSERT_NE(window->Player(), nullptr);
        CFileLoader loader;
        window->InstallRecordings(loader.LoadFiles({Card()}, {}).recordings);
        ASSERT_TRUE(
            WaitUntil([&] { return window->Player()->FirstChannel()->IsShowingVideo(); }, kWaitMs))
            << "waiting for channel 1 to play";
        // A burst: positions, index changes and reloads, as the panes post them.
        for (int i = 0; i < 200; ++i) {
            bus->Post(VIDEO_FRAME_POSITION_CHANGED, PositionPayload(static_cast<float>(i) / 400));
            if (i % 50 == 0) {
                bus->Post(CHANGE_VIDEO_INDEX, IndexPayload(i / 50));
                bus->Post(VIDEO_RELOAD);
                bus->Post(NEW_VIDEO_PLAY);
            }
        }
        QSignalSpy closed(window.get(), &CVedorEraRoruduNewDlg::closed);
        window->close();
        ASSERT_TRUE(WaitUntil([&] { return !closed.isEmpty(); }, kWaitMs))
            << "waiting for the close";
        EXPECT_FALSE(bus->IsRunning());
        window.reset();
        bus->Shutdown();
    }
}

} // namespace

int main(int argc, char** argv)
{
    app_testing::UseScratchUserFolders();
    velorina::PrepareWebEngine();
    if (qEnvironmentVariableIsEmpty("QTWEBENGINE_CHROMIUM_FLAGS")) {
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu"); // no GPU under Xvfb
    }
    QApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velorina-test"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
