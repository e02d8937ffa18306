// The window's commands with the real panes and libvlc on an X display: the keys through real
// key events (before anything is opened, while playing, with the position slider disabled, at
// the volume limits), the context menu in both languages, the video surfaces surviving
// maximise and the map's pop-up, and their bands showing only the background.

#include "app/clip_dialog.h"
#include "app/commands.h"
#include "app/incident_report.h"
#include "app/main_window.h"
#include "app_test_support.h"
#include "base/string_table.h"
#include "base/viewer_options.h"
#include "catalogue/file_loader.h"
#include "controls/bitmap_slider.h"
#include "controls/control_ids.h"
#include "controls/enhanced_slider.h"
#include "controls/skin_list.h"
#include "evidence/still.h"
#include "list/list_rows_model.h"
#include "list/video_list_control.h"
#include "playback/channel_playback.h"
#include "playback/channel_view.h"
#include "playback/player_pane.h"
#include "support/qt_printers.h"
#include "support/temp_card.h"
#include "telemetry/gsensor_pane.h"
#include "telemetry/map_control.h"
#include "velorina_version.h"

#include <QApplication>
#include <QCheckBox>
#include <QContextMenuEvent>
#include <QDateTime>
#include <QDir>
#include <QDoubleSpinBox>
#include <QFile>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHeaderView>
#include <QHelpEvent>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QPageSize>
#include <QPrintDialog>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolTip>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <functional>
#include <linux/fs.h>
#include <memory>
#include <mutex>
#include <set>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

using namespace velorina;
using app_testing::BandPixelsNotBackground;
using app_testing::GrabScreen;
using app_testing::WaitUntil;

namespace {

constexpr int kWaitMs = 30000;
constexpr unsigned kNoOneHandles = 60000; // a message no pane handles, to see the queue drained

QString Card()
{
    return testing_support::TestCardsFolder() + QStringLiteral("/long");
}

// The second of the card's first recording in which the camera recorded its hard braking (the
// lowest longitudinal reading), and the recording's length in seconds, from the card's manifest.
std::pair<double, double> BrakingSecond()
{
    QFile f(Card() + QStringLiteral("/sample-card.json"));
    if (!f.open(QIODevice::ReadOnly)) {
        return {-1.0, 1.0};
    }
    const QJsonObject first = QJsonDocument::fromJson(f.readAll())
                                  .object()
                                  .value(QStringLiteral("recordings"))
                                  .toArray()
                                  .first()
                                  .toObject();
    const QJsonArray samples = first.value(QStringLiteral("gsensor")).toArray();
    qsizetype lowest = 0;
    for (qsizetype i = 1; i < samples.size(); ++i) {
        if (samples[i].toObject().value(QStringLiteral("y")).toDouble() <
            samples[lowest].toObject().value(QStringLiteral("y")).toDouble()) {
            lowest = i;
        }
    }
    return {static_cast<double>(lowest), first.value(QStringLiteral("seconds")).toDouble()};
}

// Counts what the bus delivers, by message.
class Counter : public IListener
{
public:
    void OnMessage(unsigned code, const MessagePayload* /*payload*/) override
    {
        const std::lock_guard lock(mutex_);
        seen_.push_back(code);
    }
    std::size_t Mark() const
    {
        const std::lock_guard lock(mutex_);
        return seen_.size();
    }
    // The messages delivered since mark.
    std::multiset<unsigned> Since(std::size_t mark) const
    {
        const std::lock_guard lock(mutex_);
        return {seen_.begin() + static_cast<std::ptrdiff_t>(mark), seen_.end()};
    }

private:
    mutable std::mutex mutex_;
    std::vector<unsigned> seen_;
};

// What the user sees change when a command acts.
struct Look
{
    int index = -1;
    bool playRequested = false;
    bool muted = false;
    int volume = 0;
    int speed = 0;
    int brightness = 0;
    bool maximised = false;
    bool mapFloating = false;

    bool operator==(const Look&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Look& l)
{
    return out << "{index " << l.index << ", play requested " << l.playRequested << ", muted "
               << l.muted << ", volume " << l.volume << ", speed " << l.speed << ", brightness "
               << l.brightness << ", maximised " << l.maximised << ", map floating "
               << l.mapFloating << "}";
}

// Messages that would mean a recording was played, moved or changed.
const std::set<unsigned> kTransport = {VIDEO_PLAY,        VIDEO_PAUSE, VIDEO_PREVIOUS,
                                       VIDEO_NEXT,        VIDEO_STOP,  CHANGE_VIDEO_FRAME_POSITION,
                                       CHANGE_VIDEO_INDEX};

class CommandsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus_ = std::make_unique<MessageBus>();
        window_ = std::make_unique<MainWindow>(*bus_);
        window_->OnInitDialog();
        window_->show();
        window_->CreatePanes();
        // Shortcuts act in the application's active window.
        ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
        Activate();
        bus_->AddListener(&counter_);
        ASSERT_NE(window_->Player(), nullptr);
    }
    void TearDown() override
    {
        bus_->RemoveListener(&counter_);
        window_->close();
        window_.reset();
        bus_->Shutdown();
    }

    // Gives the window the keyboard again (a closed box leaves no window active here: there
    // is no window manager to hand the focus back).
    void Activate()
    {
        window_->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    }

    PlayerPane& Player() const { return *window_->Player(); }

    // Whether every recording of the list has its metadata (events, fixes) read.
    bool AllMetadataLoaded() const
    {
        for (int i = 0; i < bus_->RecordingCount(); ++i) {
            const RecordingPtr r = bus_->Recordings().At(i);
            if (!r || !r->metadataLoaded) {
                return false;
            }
        }
        return true;
    }

    Look Now() const
    {
        Look l;
        l.index = bus_->CurrentIndex();
        l.playRequested = Player().Engine().PlayRequested();
        l.muted = Player().Muted();
        l.volume = Player().VolumeControl()->GetPos();
        l.speed = Player().SpeedSlider()->GetPos();
        l.brightness = Player().BrightnessSlider()->GetPos();
        l.maximised = window_->VideoMaximised();
        l.mapFloating = window_->Map()->IsFloating();
        return l;
    }

    // Serves events until the bus has delivered everything posted so far.
    void Settle()
    {
        Counter marker;
        bus_->AddListener(&marker);
        bus_->Post(kNoOneHandles);
        WaitUntil([&] { return marker.Mark() > 0; }, kWaitMs);
        bus_->RemoveListener(&marker);
        QCoreApplication::processEvents();
    }

    void OpenCardAndPlay()
    {
        window_->InstallRecordings(CFileLoader().LoadFiles({Card()}, {}).recordings);
        ASSERT_TRUE(WaitUntil(
            [&] { return Player().View(0)->IsShowingVideo() && Player().SliderEnabled(); },
            kWaitMs))
            << "waiting for the card to play";
        ASSERT_GE(bus_->RecordingCount(), 2);
    }

    struct Case
    {
        const char* name;
        QKeyCombination keys;
        std::function<void()> prepare;       // may be empty
        std::function<void(Look&)> expected; // from the look before; empty: nothing changes
        std::set<unsigned> posted;           // transport messages the key must post
        QWidget* target = nullptr;           // where the key goes; the window when null
    };

    void Run(const std::vector<Case>& cases)
    {
        bool pausedBefore = false; // the case before paused the player
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            if (c.prepare) {
                c.prepare();
            }
            Settle();
            const Look before = Now();
            Look want = before;
            const std::size_t mark = counter_.Mark();
            QWidget* target = c.target != nullptr ? c.target : window_.get();
            QTest::keyClick(target, c.keys.key(), c.keys.keyboardModifiers());
            if (c.expected) {
                c.expected(want);
            }
            WaitUntil([&] { return Now() == want; }, c.expected ? kWaitMs : 300);
            const bool paused = before.playRequested && !want.playRequested;
            Settle();
            EXPECT_EQ(Now(), want);
            std::set<unsigned> transport;
            for (const unsigned code : counter_.Since(mark)) {
                if (kTransport.count(code) != 0) {
                    transport.insert(code);
                }
            }
            // A key that pauses is answered by the player's own report that it paused
            // (libvlc's event, whenever it comes: in this case or in the next one); the key
            // did not post it.
            if ((paused || pausedBefore) && c.posted.count(VIDEO_PAUSE) == 0) {
                transport.erase(VIDEO_PAUSE);
            }
            EXPECT_EQ(transport, c.posted);
            pausedBefore = paused;
        }
    }

    std::unique_ptr<MessageBus> bus_;
    std::unique_ptr<MainWindow> window_;
    Counter counter_;
};

TEST_F(CommandsTest, ListMenuRecoversAnUnfinishedRecordingWhichThenPlays)
{
    // A copy of the card's event folder: its cut file (no movie header) and the finished
    // recordings a recovery takes the codec set-up from.
    testing_support::TempFolder card;
    const QString folder = card.Path(QStringLiteral("CL_BLACKBOX/MP4_EVENT"));
    ASSERT_TRUE(QDir().mkpath(folder));
    const QDir source(testing_support::TestCardsFolder() +
                      QStringLiteral("/mixed/CL_BLACKBOX/MP4_EVENT"));
    ASSERT_FALSE(source.entryList(QDir::Files).isEmpty()) << qPrintable(source.path());
    for (const QString& name : source.entryList(QDir::Files)) {
        ASSERT_TRUE(QFile::copy(source.filePath(name), folder + u'/' + name));
    }
    QSignalSpy finished(window_.get(), &MainWindow::openFinished);
    ASSERT_TRUE(window_->OpenDropped({card.Path()}));
    ASSERT_TRUE(WaitUntil([&] { return finished.size() == 1; }, kWaitMs));
    ListPane* list = window_->List();
    ASSERT_TRUE(WaitUntil([&] { return list->RecordCount() == finished.first().first().toInt(); },
                          kWaitMs));

    // The cut file's row is marked; the menu's Recover Recording is offered for it alone.
    const auto recoverEnabled = [&](int row) {
        list->SetMenuRow(row);
        std::unique_ptr<QMenu> menu(list->MakeMenu(nullptr));
        for (QAction* a : menu->actions()) {
            if (a->data().toInt() == ListPane::kMenuRecover) {
                return a->isEnabled();
            }
        }
        return false;
    };
    int cutRow = -1;
    for (int row = 0; row < list->List()->RowCount(); ++row) {
        const bool unfinished = list->List()->Text(row, 3).endsWith(" (unfinished)");
        EXPECT_EQ(recoverEnabled(row), unfinished) << row;
        cutRow = unfinished ? row : cutRow;
    }
    ASSERT_GE(cutRow, 0);
    const int before = list->RecordCount();

    // Recovered off the user-interface thread; the list is opened again with the new file.
    list->SetMenuRow(cutRow);
    list->OnMenuCommand(ListPane::kMenuRecover);
    EXPECT_TRUE(list->Recovering());
    ASSERT_TRUE(WaitUntil([&] { return finished.size() == 2; }, kWaitMs)) << "the list again";
    EXPECT_FALSE(list->Recovering());
    ASSERT_TRUE(WaitUntil([&] { return list->RecordCount() == before + 1; }, kWaitMs));
    bool listed = false;
    for (const RecordingPtr& r : bus_->CopyRecordings()) {
        listed = listed || r->fileName().endsWith(QStringLiteral("_recovered.mp4"));
    }
    EXPECT_TRUE(listed);

    // Played, it shows the player pane's "Recovered video file." label.
    int recoveredRow = -1;
    for (int row = 0; row < list->List()->RowCount(); ++row) {
        const int number = list->List()->Text(row, 0).toInt();
        for (const RecordingPtr& r : bus_->CopyRecordings()) {
            if (r->listNumber == number &&
                r->fileName().endsWith(QStringLiteral("_recovered.mp4"))) {
                recoveredRow = row;
            }
        }
    }
    ASSERT_GE(recoveredRow, 0);
    const QWidget* label = Player().Control(ids::player_pane::kRecovered);
    list->PlayRow(recoveredRow);
    EXPECT_TRUE(WaitUntil([&] { return !label->isHidden(); }, kWaitMs));
    list->PlayRow(recoveredRow == 0 ? 1 : 0);
    EXPECT_TRUE(WaitUntil([&] { return label->isHidden(); }, kWaitMs));
}

TEST_F(CommandsTest, KeysBeforeAnythingIsOpened)
{
    const auto volumeTo = [this](int v) {
        return [this, v] {
            Player().VolumeControl()->SetPos(v);
        };
    };
    Run({
        {"Space", Qt::Key_Space, {}, {}, {}},
        {"Page Up", Qt::Key_PageUp, {}, {}, {}},
        {"Page Down", Qt::Key_PageDown, {}, {}, {}},
        {"Right", Qt::Key_Right, {}, {}, {}},
        {"Left", Qt::Key_Left, {}, {}, {}},
        {"Ctrl+P", Qt::CTRL | Qt::Key_P, {}, {}, {}},
        {"Ctrl+M", Qt::CTRL | Qt::Key_M, {}, {}, {}},
        {"Up at 100", Qt::Key_Up, volumeTo(100), [](Look&) {}, {}},
        {"Down at 0", Qt::Key_Down, volumeTo(0), [](Look&) {}, {}},
        {"Up", Qt::Key_Up, volumeTo(40), [](Look& l) { l.volume = 41; }, {}},
        {"Ctrl+R", Qt::CTRL | Qt::Key_R, {}, {}, {}},
        {"Escape", Qt::Key_Escape, {}, [](Look& l) { l.maximised = true; }, {}},
        {"Escape again", Qt::Key_Escape, {}, [](Look& l) { l.maximised = false; }, {}},
    });
}

TEST_F(CommandsTest, KeysWhilePlayingWhicheverPaneHasTheFocus)
{
    OpenCardAndPlay();
    PlayerPane& p = Player();
    QWidget* list = window_->List();
    QWidget* graph = window_->GSensor();
    // clang-format off
    Run({
        {"Space pauses", Qt::Key_Space, {}, [](Look& l) { l.playRequested = false; },
         {VIDEO_PLAY}},
        {"Space in the list resumes", Qt::Key_Space, {},
         [](Look& l) { l.playRequested = true; }, {VIDEO_PLAY}, list},
        {"Page Down", Qt::Key_PageDown, {}, [](Look& l) { l.index = 1; },
         {CHANGE_VIDEO_INDEX, VIDEO_NEXT}},
        {"Page Up in the graph", Qt::Key_PageUp, {}, [](Look& l) { l.index = 0; },
         {CHANGE_VIDEO_INDEX, VIDEO_PREVIOUS}, graph},
        {"Right", Qt::Key_Right, {}, [](Look&) {}, {CHANGE_VIDEO_FRAME_POSITION}},
        {"Left in the list", Qt::Key_Left, {}, [](Look&) {}, {CHANGE_VIDEO_FRAME_POSITION}, list},
        {"M mutes", Qt::Key_M, {}, [](Look& l) { l.muted = true, l.volume = 0; }, {}},
        {"Up un-mutes", Qt::Key_Up, {}, [](Look& l) { l.muted = false, l.volume = 1; }, {}},
        {"F", Qt::Key_F, [&p] { p.SpeedSlider()->SetPos(7); }, [](Look& l) { l.speed = 4; }, {}},
        {"B", Qt::Key_B, [&p] { p.BrightnessSlider()->SetPos(10); },
         [](Look& l) { l.brightness = 50; }, {}},
        {"Alt+Enter", Qt::ALT | Qt::Key_Return, {}, [](Look& l) { l.maximised = true; }, {}},
        {"Escape", Qt::Key_Escape, {}, [](Look& l) { l.maximised = false; }, {}},
        {"Ctrl+M floats the map", Qt::CTRL | Qt::Key_M, {}, [](Look& l) { l.mapFloating = true; }, {}},
        {"Ctrl+M docks it", Qt::CTRL | Qt::Key_M, {}, [](Look& l) { l.mapFloating = false; }, {}},
        {"W", Qt::Key_W, {}, {}, {}},
        {"A", Qt::Key_A, {}, {}, {}},
        {"S", Qt::Key_S, {}, {}, {}},
        {"D", Qt::Key_D, {}, {}, {}},
    });
    // clang-format on
}

// A card image mounted through a loop device (root only): an ext4 file system that can be made
// to answer every read with an I/O error, as a failing card or a pulled reader does.
class LoopCard
{
public:
    LoopCard()
    {
        image_ = folder_.Path(QStringLiteral("card.img"));
        mount_ = folder_.Path(QStringLiteral("card"));
        QDir().mkpath(mount_);
        QFile image(image_);
        if (!image.open(QIODevice::WriteOnly) || !image.resize(48LL << 20)) {
            why_ = QStringLiteral("no card image");
            return;
        }
        image.close();
        why_ = Run(QStringLiteral("mkfs.ext4"), {QStringLiteral("-q"), image_});
        if (why_.isEmpty()) {
            why_ = Run(QStringLiteral("mount"),
                       {QStringLiteral("-o"), QStringLiteral("loop"), image_, mount_});
        }
        mounted_ = why_.isEmpty();
    }
    ~LoopCard()
    {
        if (mounted_) {
            Run(QStringLiteral("umount"), {QStringLiteral("-l"), mount_});
        }
    }
    LoopCard(const LoopCard&) = delete;
    LoopCard& operator=(const LoopCard&) = delete;

    // Why there is no card (not root, no loop device), or empty.
    const QString& WhyNot() const { return why_; }
    const QString& Root() const { return mount_; }
    // Writes everything to the image, then has the file system fail every read from now on.
    bool FailFromNowOn() const
    {
        const int fd = ::open(QFile::encodeName(mount_).constData(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) {
            return false;
        }
        constexpr unsigned long kShutdown = _IOR('X', 125, __u32); // EXT4_IOC_SHUTDOWN
        __u32 flags = 2;                                           // no log flush: synced first
        const bool ok = ::syncfs(fd) == 0 && ::ioctl(fd, kShutdown, &flags) == 0;
        ::close(fd);
        return ok;
    }

private:
    static QString Run(const QString& program, const QStringList& arguments)
    {
        QProcess p;
        p.start(program, arguments);
        if (!p.waitForFinished(60000) || p.exitStatus() != QProcess::NormalExit ||
            p.exitCode() != 0) {
            return program + QStringLiteral(": ") +
                   QString::fromLocal8Bit(p.readAllStandardError()).trimmed() + p.errorString();
        }
        return {};
    }

    testing_support::TempFolder folder_;
    QString image_;
    QString mount_;
    QString why_;
    bool mounted_ = false;
};

// The card starts failing while a recording plays: playback stops on that recording instead of
// running on through black ones, and the user is told once; Page Down onto the next recording
// of the same card stops again without a second box.
TEST_F(CommandsTest, ACardThatStopsAnsweringStopsPlaybackAndIsToldOnce)
{
    if (::geteuid() != 0) {
        GTEST_SKIP() << "mounting a card image takes root";
    }
    const LoopCard card;
    if (!card.WhyNot().isEmpty()) {
        GTEST_SKIP() << "no loop-mounted card here: " << qPrintable(card.WhyNot());
    }
    const QDir source(Card() + QStringLiteral("/CL_BLACKBOX/MP4_INFINITE"));
    ASSERT_FALSE(source.entryList(QDir::Files).isEmpty()) << qPrintable(source.path());
    for (const QString& name : source.entryList(QDir::Files)) {
        ASSERT_TRUE(QFile::copy(source.filePath(name), card.Root() + u'/' + name));
    }
    QSignalSpy stopped(&window_->Engine(), &PlaybackEngine::cardUnreadable);
    RecordingList recordings = CFileLoader().LoadFiles({card.Root()}, {}).recordings;
    ASSERT_EQ(recordings.size(), 2U);
    window_->InstallRecordings(std::move(recordings));
    ASSERT_TRUE(WaitUntil([&] { return Player().PositionSlider()->GetPos() > 0; }, kWaitMs))
        << "waiting for the first recording to play";
    ASSERT_TRUE(card.FailFromNowOn());

    ASSERT_TRUE(WaitUntil([&] { return window_->CardUnreadableBox() != nullptr; }, kWaitMs))
        << "the user was not told";
    EXPECT_TRUE(
        window_->CardUnreadableBox()->text().contains(QStringLiteral("(Input/output error)")))
        << qPrintable(window_->CardUnreadableBox()->text());
    Settle();
    EXPECT_EQ(bus_->CurrentIndex(), 0) << "ran on to the next recording";
    EXPECT_FALSE(Player().Engine().VideoLoaded());
    window_->CardUnreadableBox()->done(QMessageBox::Ok);
    ASSERT_TRUE(WaitUntil([&] { return window_->CardUnreadableBox() == nullptr; }, kWaitMs));
    Activate();

    const qsizetype failures = stopped.count();
    QTest::keyClick(window_.get(), Qt::Key_PageDown);
    ASSERT_TRUE(WaitUntil([&] { return stopped.count() > failures; }, kWaitMs))
        << "the next recording on the failed card did not stop";
    Settle();
    EXPECT_EQ(bus_->CurrentIndex(), 1);
    EXPECT_FALSE(Player().Engine().VideoLoaded());
    EXPECT_EQ(window_->CardUnreadableBox(), nullptr) << "told again";
}

// Each of again is named as the file of first at its place, with " (2)" before the suffix: a
// second copy beside the first, which stays.
void ExpectSecondCopiesOf(const QStringList& first, const QStringList& again)
{
    ASSERT_EQ(first.size(), again.size());
    for (qsizetype i = 0; i < first.size(); ++i) {
        const QFileInfo one(first[i]);
        EXPECT_EQ(QFileInfo(again[i]).fileName(),
                  one.completeBaseName() + QStringLiteral(" (2).") + one.suffix());
    }
}

// Still pictures: the capture folder of the options holds a scratch folder.
class CaptureTest : public CommandsTest
{
protected:
    void SetUp() override
    {
        ViewerOptions options;
        options.saveDirectory = folder_.Path(QStringLiteral("captures"));
        ASSERT_TRUE(QDir().mkpath(options.saveDirectory));
        ASSERT_TRUE(ViewerOptions::Save(options, ViewerOptions::DefaultPath()).ok);
        CommandsTest::SetUp();
    }

    // Pauses, then Ctrl+P: pdf is the saved report; the print dialog it offers is turned down.
    void PauseAndPrint(QString& pdf)
    {
        QTest::keyClick(window_.get(), Qt::Key_Space);
        ASSERT_TRUE(WaitUntil([&] { return !Player().Engine().PlayRequested(); }, kWaitMs));
        Settle();
        QSignalSpy saved(window_.get(), &MainWindow::reportSaved);
        QTest::keyClick(window_.get(), Qt::Key_P, Qt::ControlModifier);
        ASSERT_TRUE(WaitUntil([&] { return saved.count() == 1; }, kWaitMs));
        pdf = saved.at(0).at(0).toString();
        ASSERT_FALSE(pdf.isEmpty()) << saved.at(0).at(1).toString().toStdString();
        ASSERT_TRUE(WaitUntil([&] { return window_->PrintDialogBox() != nullptr; }, kWaitMs));
        window_->PrintDialogBox()->reject();
    }

    testing_support::TempFolder folder_;
};

// Ctrl+R while paused writes both channels' pictures at their own size and the moment beside
// them, named from the recording and the position, and says so without blocking the window;
// while playing, the same at the moment of the key, and the video plays on.
TEST_F(CaptureTest, CtrlRWritesBothPicturesOfThePausedAndThePlayingPosition)
{
    OpenCardAndPlay();
    ASSERT_TRUE(WaitUntil([&] { return window_->Engine().ReportedPosition() > 0.05F; }, kWaitMs));
    QTest::keyClick(window_.get(), Qt::Key_Space);
    ASSERT_TRUE(WaitUntil([&] { return !Player().Engine().PlayRequested(); }, kWaitMs));
    Settle();
    QSignalSpy captured(window_.get(), &MainWindow::stillsCaptured);
    const float position =
        Player().Channel(0)->Vlc()->mediaPlayerGetPosition(Player().Channel(0)->Player());
    QTest::keyClick(window_.get(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([&] { return captured.count() == 1; }, kWaitMs));
    const QStringList files = captured.at(0).at(0).toStringList();
    ASSERT_EQ(files.size(), 3) << captured.at(0).at(1).toString().toStdString();
    const QString stamp = QFileInfo(bus_->CurrentRecording()->fileName()).fileName().left(19);
    const QString name = QString(stamp).remove(u'-').insert(8, u'_');
    EXPECT_TRUE(QFileInfo(files[0]).fileName().startsWith(name + QStringLiteral("_F+")));
    EXPECT_TRUE(QFileInfo(files[1]).fileName().startsWith(name + QStringLiteral("_R+")));
    EXPECT_EQ(QDir(folder_.Path(QStringLiteral("captures"))).entryList(QDir::Files).size(), 3);
    for (int i = 0; i < 2; ++i) {
        QImage picture(files[i]);
        EXPECT_EQ(picture.size(), QSize(320, 180)) << files[i].toStdString();
    }
    QFile sidecar(files[2]);
    ASSERT_TRUE(sidecar.open(QIODevice::ReadOnly));
    const QJsonObject moment = QJsonDocument::fromJson(sidecar.readAll()).object();
    // The paused player's position on the 40 s recording.
    EXPECT_NEAR(moment.value(QStringLiteral("seconds")).toDouble(), position * 40.0, 0.001);
    EXPECT_EQ(moment.value(QStringLiteral("recording")).toString(),
              bus_->CurrentRecording()->filePath());
    QMessageBox* box = window_->CapturedBox();
    ASSERT_NE(box, nullptr);
    EXPECT_FALSE(box->isModal());
    EXPECT_TRUE(box->text().contains(QFileInfo(files[0]).fileName()));
    EXPECT_EQ(box->buttons().size(), 2); // Open Folder, OK
    box->close();

    // The same picture again: three files of their own beside the first three, which stay.
    QTest::keyClick(window_.get(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([&] { return captured.count() == 2; }, kWaitMs));
    const QStringList again = captured.at(1).at(0).toStringList();
    ASSERT_EQ(again.size(), 3) << captured.at(1).at(1).toString().toStdString();
    ExpectSecondCopiesOf(files, again);
    EXPECT_EQ(QDir(folder_.Path(QStringLiteral("captures"))).entryList(QDir::Files).size(), 6);

    QTest::keyClick(window_.get(), Qt::Key_Space);
    ASSERT_TRUE(
        WaitUntil([&] { return window_->Engine().ReportedPosition() > position + 0.02F; }, kWaitMs))
        << "playing again";
    const double before = window_->Engine().ReportedPosition() * 40.0;
    QTest::keyClick(window_.get(), Qt::Key_R, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([&] { return captured.count() == 3; }, kWaitMs));
    const QStringList playing = captured.at(2).at(0).toStringList();
    ASSERT_EQ(playing.size(), 3) << captured.at(2).at(1).toString().toStdString();
    QFile second(playing[2]);
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    const double at = QJsonDocument::fromJson(second.readAll())
                          .object()
                          .value(QStringLiteral("seconds"))
                          .toDouble();
    EXPECT_GE(at, before - 0.5);
    EXPECT_LE(at, window_->Engine().ReportedPosition() * 40.0 + 0.5);
    EXPECT_EQ(QImage(playing[0]).size(), QSize(320, 180));
    EXPECT_TRUE(Player().Engine().PlayRequested()) << "the capture stopped the video";
    EXPECT_EQ(QDir(folder_.Path(QStringLiteral("captures"))).entryList(QDir::Files).size(), 9);
}

// A click on a list header re-sorts the list while a recording plays.
struct SortCase
{
    const char* name;
    int playing;              // the row played first, in the card's order
    std::vector<int> columns; // the headers clicked, one after the other
    Qt::Key key;              // then Page Down or Page Up
};

std::ostream& operator<<(std::ostream& out, const SortCase& c)
{
    return out << c.name;
}

class SortWhilePlayingTest : public CaptureTest, public ::testing::WithParamInterface<SortCase>
{};

// The long card, in its order: Always 18:05:09, Event 18:15:49, Always 18:16:29 (one day).
// Whatever the order, the recording that plays stays current: the blue row, the still's
// sidecar and the next Page Down or Page Up all go by its place in the new order, and the
// sort itself plays nothing.
TEST_P(SortWhilePlayingTest, TheRecordingThatPlaysStaysCurrent)
{
    const SortCase& c = GetParam();
    OpenCardAndPlay();
    ListPane* pane = window_->List();
    CSkinListCtrl* list = pane->List();
    const auto paths = [&] {
        QStringList out;
        for (const RecordingPtr& r : bus_->CopyRecordings()) {
            out << r->filePath();
        }
        return out;
    };
    if (c.playing != 0) {
        QTest::mouseDClick(list->viewport(), Qt::LeftButton, {}, list->RowRect(c.playing).center());
        ASSERT_TRUE(WaitUntil(
            [&] {
                return bus_->CurrentIndex() == c.playing && Player().View(0)->IsShowingVideo() &&
                       Player().SliderEnabled();
            },
            kWaitMs))
            << "playing row " << c.playing;
    }
    Settle();
    const QString playing = bus_->CurrentRecording()->filePath();
    QSignalSpy captured(window_.get(), &MainWindow::stillsCaptured);

    for (const int column : c.columns) {
        SCOPED_TRACE("header " + std::to_string(column));
        const std::size_t mark = counter_.Mark();
        QHeaderView* header = list->header();
        const QPoint title(header->sectionViewportPosition(column) +
                               header->sectionSize(column) / 2,
                           header->height() / 2);
        QTest::mouseClick(header->viewport(), Qt::LeftButton, {}, title);
        Settle();
        for (const unsigned code : {CHANGE_VIDEO_INDEX, VIDEO_RELOAD, NEW_VIDEO_PLAY}) {
            EXPECT_EQ(counter_.Since(mark).count(code), 0U) << MessageName(code);
        }
        const int place = static_cast<int>(paths().indexOf(playing));
        ASSERT_GE(place, 0);
        EXPECT_EQ(bus_->CurrentIndex(), place);
        // The blue row is the playing recording's, numbered by its new place.
        EXPECT_EQ(pane->HighlightRow(), place);
        EXPECT_EQ(list->CurrentNumber(), place + 1);
        EXPECT_EQ(list->Text(place, 0), QString::number(place + 1));
        ASSERT_NE(pane->Rows()->RecordAt(place), nullptr);
        EXPECT_EQ(pane->Rows()->RecordAt(place)->filePath(), playing);

        const qsizetype before = captured.count();
        QTest::keyClick(window_.get(), Qt::Key_R, Qt::ControlModifier);
        ASSERT_TRUE(WaitUntil([&] { return captured.count() > before; }, kWaitMs));
        const QStringList files = captured.last().at(0).toStringList();
        ASSERT_EQ(files.size(), 3) << captured.last().at(1).toString().toStdString();
        QFile sidecar(files[2]);
        ASSERT_TRUE(sidecar.open(QIODevice::ReadOnly));
        EXPECT_EQ(QJsonDocument::fromJson(sidecar.readAll())
                      .object()
                      .value(QStringLiteral("recording"))
                      .toString(),
                  playing);
        const QString stamp = QFileInfo(playing).fileName().left(19);
        EXPECT_TRUE(QFileInfo(files[0]).fileName().startsWith(
            QString(stamp).remove(u'-').insert(8, u'_') + QStringLiteral("_F+")))
            << files[0].toStdString();
        if (QMessageBox* box = window_->CapturedBox()) {
            box->close();
        }
        Activate();
    }

    const QStringList order = paths();
    const int next =
        static_cast<int>(order.indexOf(playing)) + (c.key == Qt::Key_PageDown ? 1 : -1);
    ASSERT_TRUE(next >= 0 && next < order.size()) << "the case steps off the list";
    QTest::keyClick(window_.get(), c.key);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return bus_->CurrentIndex() == next && Player().View(0)->IsShowingVideo() &&
                   Player().SliderEnabled();
        },
        kWaitMs))
        << "stepping to row " << next;
    Settle();
    EXPECT_EQ(bus_->CurrentRecording()->filePath(), order[next]);
    EXPECT_EQ(pane->HighlightRow(), next);
    EXPECT_EQ(list->CurrentNumber(), next + 1);
}

// Each header from a recording that moves under it: Type puts the Event first; Time and Date
// then sort what Type left (Date keeps it: one day).
INSTANTIATE_TEST_SUITE_P(
    Columns, SortWhilePlayingTest,
    ::testing::Values(SortCase{"first Always, by type", 0, {3}, Qt::Key_PageDown},
                      SortCase{"the Event, by type then time", 1, {3, 2}, Qt::Key_PageUp},
                      SortCase{"last Always, by type then date", 2, {3, 1}, Qt::Key_PageUp},
                      SortCase{"index and peak sort nothing", 1, {0, 4}, Qt::Key_PageDown}),
    [](const ::testing::TestParamInfo<SortCase>& param) {
        return "case" + std::to_string(param.index);
    });

// What the screen shows where a pane is, whichever of its windows is on top.
QImage ScreenOf(const QWidget* pane)
{
    const QPoint at = pane->mapToGlobal(QPoint(0, 0));
    return QGuiApplication::primaryScreen()
        ->grabWindow(0, at.x(), at.y(), pane->width(), pane->height())
        .toImage();
}

// A picture made small for comparing: the 16:9 picture inside, 160x90, grey.
QImage Thumbnail(const QImage& picture)
{
    const int height = picture.width() * 9 / 16;
    return picture.copy(0, (picture.height() - height) / 2, picture.width(), height)
        .scaled(160, 90, Qt::IgnoreAspectRatio, Qt::SmoothTransformation)
        .convertToFormat(QImage::Format_Grayscale8);
}

double MeanDifference(const QImage& a, const QImage& b)
{
    double sum = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            sum += std::abs(qGray(a.pixel(x, y)) - qGray(b.pixel(x, y)));
        }
    }
    return sum / (a.width() * a.height());
}

// Right while paused steps one picture at a time (the long card: 10 pictures a second, 400 in
// all): the screen moves on by one picture a press, and Ctrl+R writes the picture the steps
// reached from the one libvlc's place named at the pause, not that first one (libvlc's place
// does not move on a step). Left then seeks back to the picture before.
TEST_F(CaptureTest, RightWhilePausedStepsPicturesAndCtrlRWritesTheSteppedOne)
{
    OpenCardAndPlay();
    const RecordingPtr recording = bus_->CurrentRecording();
    ASSERT_EQ(recording->videoChunkCount, 400);
    ASSERT_TRUE(WaitUntil([&] { return window_->Engine().ReportedPosition() > 0.1F; }, kWaitMs));
    QTest::keyClick(window_.get(), Qt::Key_Space);
    ASSERT_TRUE(WaitUntil([&] { return Player().Engine().Paused(); }, kWaitMs)) << "pausing";
    Settle();
    const ChannelPlayback* const front = Player().Channel(0);
    const ChannelView* const frontView = Player().View(0);
    const auto picture = [&](int index) {
        QString error;
        const auto still = evidence::PictureAt(recording->nativePath(), index / 10.0, {}, error);
        return still ? QImage::fromData(still->png) : QImage();
    };
    // The index of the picture the front pane shows, from those near around.
    const auto onScreen = [&](int around) {
        const QImage screen = Thumbnail(ScreenOf(frontView));
        int best = -1;
        double least = 1e9;
        for (int i = around - 6; i <= around + 10; ++i) {
            const double d = MeanDifference(screen, Thumbnail(picture(i)));
            if (d < least) {
                least = d;
                best = i;
            }
        }
        return best;
    };
    QSignalSpy captured(window_.get(), &MainWindow::stillsCaptured);
    // Ctrl+R: the front still and its moment's seconds.
    const auto capture = [&]() -> std::pair<QImage, double> {
        const qsizetype before = captured.count();
        QTest::keyClick(window_.get(), Qt::Key_R, Qt::ControlModifier);
        if (!WaitUntil([&] { return captured.count() > before; }, kWaitMs) ||
            captured.last().at(0).toStringList().size() != 3) {
            return {};
        }
        const QStringList files = captured.last().at(0).toStringList();
        QFile sidecar(files[2]);
        sidecar.open(QIODevice::ReadOnly);
        const QJsonObject moment = QJsonDocument::fromJson(sidecar.readAll()).object();
        return {QImage(files[0]), moment.value(QStringLiteral("seconds")).toDouble()};
    };

    const float paused =
        front->Vlc()->mediaPlayerGetPosition(front->Player()); // what a still read before
    const int named = static_cast<int>(std::floor(paused * 400.0F + 1e-3F));
    const int first = onScreen(named);
    const int slider = Player().PositionSlider()->GetPos();
    QImage shown = ScreenOf(frontView);
    for (int step = 1; step <= 3; ++step) {
        QTest::keyClick(window_.get(), Qt::Key_Right);
        Settle();
        EXPECT_TRUE(WaitUntil([&] { return ScreenOf(frontView) != shown; }, kWaitMs)) << step;
        shown = ScreenOf(frontView);
    }
    EXPECT_EQ(onScreen(first + 3), first + 3) << "three presses, three pictures on";
    // Each press moves the slider by a picture's share (truncated on the way).
    EXPECT_NEAR(Player().PositionSlider()->GetPos(), slider + 3 * 25, 2);
    const auto [still, seconds] = capture();
    EXPECT_NEAR(seconds, (named + 3) / 10.0, 1e-3);
    ASSERT_FALSE(still.isNull());
    EXPECT_EQ(still, picture(named + 3));
    EXPECT_NE(still, picture(named));

    // Left is a seek again, back by a picture's share of the slider: the picture that starts
    // at or before that place (libvlc's own place then names where its reading stopped).
    const int target = static_cast<int>(
        std::floor((Player().PositionSlider()->GetPos() - 25) / 10000.0 * 400 + 1e-3));
    QTest::keyClick(window_.get(), Qt::Key_Left);
    Settle();
    EXPECT_TRUE(WaitUntil([&] { return onScreen(target) == target; }, kWaitMs))
        << "shows " << onScreen(target) << " after Left, not " << target;
    const auto [back, backSeconds] = capture();
    EXPECT_NEAR(backSeconds, target / 10.0, 1e-3);
    EXPECT_EQ(back, picture(target));
    // Right after that seek: the next picture, by a seek.
    QTest::keyClick(window_.get(), Qt::Key_Right);
    Settle();
    EXPECT_TRUE(WaitUntil([&] { return onScreen(target + 1) == target + 1; }, kWaitMs));
    EXPECT_EQ(capture().first, picture(target + 1));
}

// The video capture button opens the clip dialog beside the playing window: the range it
// offers lies around the play position, Save writes the chosen outputs on a worker thread,
// and Cancel part way leaves nothing of that job behind.
TEST_F(CaptureTest, VideoCaptureWritesTheRangeAndCancelLeavesNothing)
{
    OpenCardAndPlay();
    ASSERT_TRUE(WaitUntil([&] { return window_->Engine().ReportedPosition() > 0.05F; }, kWaitMs));
    auto* button = window_->findChild<QAbstractButton*>(QStringLiteral("videoCapture"));
    ASSERT_NE(button, nullptr);
    ASSERT_TRUE(button->isVisible());
    button->click();
    ClipDialog* dialog = window_->ClipDialogBox();
    ASSERT_NE(dialog, nullptr);
    EXPECT_FALSE(dialog->isModal());
    const double now = window_->PlaySeconds();
    // The spin boxes hold milliseconds.
    EXPECT_LE(dialog->From()->value(), now + 0.001);
    EXPECT_GE(dialog->To()->value(), now - 0.001);
    EXPECT_LE(dialog->To()->value() - dialog->From()->value(), 20.0);
    dialog->OutButton()->click();
    EXPECT_GE(dialog->To()->value(), now - 0.001);

    dialog->From()->setValue(2.0);
    dialog->To()->setValue(4.5);
    QSignalSpy finished(dialog, &ClipDialog::finished);
    dialog->SaveButton()->click();
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 1; }, kWaitMs));
    const QStringList files = finished.at(0).at(0).toStringList();
    EXPECT_EQ(files.size(), 4) << finished.at(0).at(2).toString().toStdString();
    const QDir captures(folder_.Path(QStringLiteral("captures")));
    const auto everything = [&] {
        return captures.entryList(QDir::Files | QDir::Hidden, QDir::Name);
    };
    EXPECT_EQ(everything().size(), 4);
    EXPECT_TRUE(Player().Engine().PlayRequested()) << "playback went on";

    // The same range again: four files of their own, numbered alike; the first four stay.
    const QDateTime firstWritten = QFileInfo(files[0]).lastModified();
    dialog->SaveButton()->click();
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 2; }, kWaitMs));
    const QStringList again = finished.at(1).at(0).toStringList();
    ASSERT_EQ(again.size(), 4) << finished.at(1).at(2).toString().toStdString();
    ExpectSecondCopiesOf(files, again);
    EXPECT_EQ(QFileInfo(files[0]).lastModified(), firstWritten);
    const QStringList written = everything();
    EXPECT_EQ(written.size(), 8);

    // A long side-by-side job, cancelled once it reports progress.
    dialog->Output(ClipDialog::kSideBySide)->setChecked(true);
    dialog->From()->setValue(0.0);
    dialog->To()->setValue(40.0);
    QSignalSpy progressed(dialog, &ClipDialog::progressed);
    dialog->SaveButton()->click();
    ASSERT_TRUE(
        WaitUntil([&] { return progressed.count() > 0 || finished.count() == 3; }, kWaitMs));
    dialog->CancelButton()->click();
    ASSERT_TRUE(WaitUntil([&] { return finished.count() == 3; }, kWaitMs));
    EXPECT_TRUE(finished.at(2).at(1).toBool()) << "cancelled";
    EXPECT_TRUE(finished.at(2).at(0).toStringList().isEmpty());
    EXPECT_EQ(everything(), written);
    EXPECT_FALSE(dialog->Result()->text().isEmpty());
    dialog->close();
}

// The report's picture area of a page rendered by pdftoppm (area in fractions of the page): its
// middle, where the picture lies whatever its shape. Mean grey level and spread.
std::pair<double, double> AreaLevels(const QImage& page, const QRectF& area)
{
    const QRect r(static_cast<int>((area.x() + area.width() * 0.1) * page.width()),
                  static_cast<int>((area.y() + area.height() * 0.3) * page.height()),
                  static_cast<int>(area.width() * 0.8 * page.width()),
                  static_cast<int>(area.height() * 0.4 * page.height()));
    double sum = 0.0;
    double squares = 0.0;
    int n = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const double v = qGray(page.pixel(x, y));
            sum += v;
            squares += v * v;
            ++n;
        }
    }
    const double mean = sum / n;
    return {mean, std::sqrt(squares / n - mean * mean)};
}

QString Output(const QString& program, const QStringList& arguments)
{
    QProcess process;
    process.start(program, arguments);
    process.waitForFinished(60000);
    return QString::fromUtf8(process.readAllStandardOutput());
}

// The tallest band of blank rows between the first and the last mark on a rendered page, as a
// share of the page's height.
double TallestBlankBand(const QImage& page)
{
    std::vector<bool> blank;
    for (int y = 0; y < page.height(); ++y) {
        bool empty = true;
        for (int x = 0; x < page.width() && empty; ++x) {
            empty = qGray(page.pixel(x, y)) > 245;
        }
        blank.push_back(empty);
    }
    const auto first = std::find(blank.begin(), blank.end(), false);
    const auto last = std::find(blank.rbegin(), blank.rend(), false).base();
    int tallest = 0;
    int run = 0;
    for (auto it = first; it < last; ++it) {
        run = *it ? run + 1 : 0;
        tallest = std::max(tallest, run);
    }
    return static_cast<double>(tallest) / page.height();
}

// Where the offered report put its pictures and map, in fractions of an A4 page.
ReportLayout PageFractions(const IncidentReport& report)
{
    const QSizeF a4 = QPageSize(QPageSize::A4).size(QPageSize::Point);
    const ReportLayout l = LayOutIncidentReport(report, a4);
    const auto fraction = [&](const QRectF& r) {
        return QRectF(r.x() / a4.width(), r.y() / a4.height(), r.width() / a4.width(),
                      r.height() / a4.height());
    };
    return {fraction(l.front), fraction(l.rear), fraction(l.map)};
}

// Ctrl+P saves the incident report of the paused position as PDF in the capture folder, in the
// window's language, then offers the print dialog: its texts name the moment and the files,
// its picture areas hold the front (bright bars) and the rear (dark ramps) pictures with the
// map under them down to the page's foot, and "print to file" offers the saved report's own
// folder and whole name.
TEST_F(CaptureTest, CtrlPSavesTheIncidentReportAndOffersPrinting)
{
    OpenCardAndPlay();
    ASSERT_TRUE(WaitUntil([&] { return window_->Engine().ReportedPosition() > 0.05F; }, kWaitMs));
    QTest::keyClick(window_.get(), Qt::Key_Space);
    ASSERT_TRUE(WaitUntil([&] { return !Player().Engine().PlayRequested(); }, kWaitMs));
    Settle();
    QSignalSpy saved(window_.get(), &MainWindow::reportSaved);
    QTest::keyClick(window_.get(), Qt::Key_P, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([&] { return saved.count() == 1; }, kWaitMs));
    const QString pdf = saved.at(0).at(0).toString();
    ASSERT_FALSE(pdf.isEmpty()) << saved.at(0).at(1).toString().toStdString();
    EXPECT_EQ(QFileInfo(pdf).absolutePath(), folder_.Path(QStringLiteral("captures")));
    ASSERT_TRUE(WaitUntil([&] { return window_->PrintDialogBox() != nullptr; }, kWaitMs));
    // The name has dots of its own ("+00m02.300s"): the whole of it, in the capture folder.
    auto* dialog = qobject_cast<QPrintDialog*>(window_->PrintDialogBox());
    ASSERT_NE(dialog, nullptr);
    const auto* toFile = dialog->findChild<QLineEdit*>(QStringLiteral("filename"));
    ASSERT_NE(toFile, nullptr);
    EXPECT_EQ(toFile->text(), pdf);
    window_->PrintDialogBox()->reject();

    const RecordingPtr r = bus_->CurrentRecording();
    const QString text = Output(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    for (const QString& want :
         {QStringLiteral("Incident Report"), QStringLiteral("Strongest event (±10 s)"),
          QStringLiteral(" km/h"), QFileInfo(r->filePath()).fileName(),
          QFileInfo(r->channels.at(1).path.Text()).fileName(),
          r->recordedAt().WallClock()->date.toString(Qt::ISODate)}) {
        EXPECT_TRUE(text.contains(want)) << want.toStdString() << " in\n" << text.toStdString();
    }
    const QString png = folder_.Path(QStringLiteral("page"));
    Output(QStringLiteral("pdftoppm"),
           {QStringLiteral("-r"), QStringLiteral("40"), QStringLiteral("-png"),
            QStringLiteral("-singlefile"), pdf, png});
    const QImage page(png + QStringLiteral(".png"));
    ASSERT_FALSE(page.isNull());
    ASSERT_NE(window_->OfferedReport(), nullptr);
    const ReportLayout areas = PageFractions(*window_->OfferedReport());
    const auto [frontMean, frontSpread] = AreaLevels(page, areas.front);
    const auto [rearMean, rearSpread] = AreaLevels(page, areas.rear);
    EXPECT_GT(frontSpread, 20.0) << "front picture area blank";
    EXPECT_GT(rearSpread, 5.0) << "rear picture area blank";
    EXPECT_LT(frontMean, 200.0);
    EXPECT_LT(rearMean, frontMean - 30.0) << "the rear's dark ramps are not where they belong";
    // The lines, the pictures and the map follow each other down to the bottom margin.
    EXPECT_LT(TallestBlankBand(page), 0.035) << "a blank gap on the page";
    EXPECT_GT(areas.map.bottom(), 0.93);
    EXPECT_GT(AreaLevels(page, areas.map).second, 2.0) << "map area blank";

    // In the Korean window, in Korean.
    StringTable::SetLanguage(Language::Korean);
    window_->PrintReport();
    ASSERT_TRUE(WaitUntil([&] { return saved.count() == 2; }, kWaitMs));
    StringTable::SetLanguage(Language::English);
    ASSERT_TRUE(WaitUntil([&] { return window_->PrintDialogBox() != nullptr; }, kWaitMs));
    window_->PrintDialogBox()->reject();
    const QString korean =
        Output(QStringLiteral("pdftotext"), {saved.at(1).at(0).toString(), QStringLiteral("-")});
    for (const QString& want : {QStringLiteral("사고 보고서"), QStringLiteral("카메라 시계"),
                                QStringLiteral("가장 강한 이벤트 (±10초)")}) {
        EXPECT_TRUE(korean.contains(want)) << want.toStdString() << " in\n" << korean.toStdString();
    }
    // The same moment: a report of its own beside the first, which stays as it was.
    EXPECT_EQ(QFileInfo(saved.at(1).at(0).toString()).fileName(),
              QFileInfo(pdf).completeBaseName() + QStringLiteral(" (2).pdf"));
    EXPECT_EQ(Output(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")}), text);
}

// The images of a PDF in the order they were drawn (pdfimages), as pictures.
std::vector<QImage> PdfImages(const QString& pdf, const QString& prefix)
{
    Output(QStringLiteral("pdfimages"), {QStringLiteral("-png"), pdf, prefix});
    std::vector<QImage> images;
    for (int i = 0;; ++i) {
        const QImage image(prefix + QStringLiteral("-%1.png").arg(i, 3, 10, QChar(u'0')));
        if (image.isNull()) {
            return images;
        }
        images.push_back(image.convertToFormat(QImage::Format_RGB32));
    }
}

// The grey levels' spread over r, and how many of its pixels lie within tolerance of colour.
std::pair<double, int> Region(const QImage& image, const QRect& r, const QColor& colour,
                              int tolerance)
{
    double sum = 0.0;
    double squares = 0.0;
    int n = 0;
    int near = 0;
    for (int y = r.top(); y <= r.bottom(); ++y) {
        for (int x = r.left(); x <= r.right(); ++x) {
            const QRgb c = image.pixel(x, y);
            const double v = qGray(c);
            sum += v;
            squares += v * v;
            ++n;
            near += std::abs(qRed(c) - colour.red()) <= tolerance &&
                    std::abs(qGreen(c) - colour.green()) <= tolerance &&
                    std::abs(qBlue(c) - colour.blue()) <= tolerance;
        }
    }
    const double mean = sum / n;
    return {std::sqrt(std::max(0.0, squares / n - mean * mean)), near};
}

const QColor kMarkerOrange(0xFF, 0xA5, 0x00);

// The report of the long card's recording with the GPS's own time (its second), a moment 8 s
// before its hard braking: the event is named with the list's Peak and its time (it lies
// outside ±5 s), the moment with the camera's clock and UTC, the files with their SHA-256, the
// program with its version; the map is the route and the marker with no control of the pane
// on it.
TEST_F(CaptureTest, TheReportNamesTheEventNearbyBothClocksAndTheFilesHashes)
{
    OpenCardAndPlay();
    ASSERT_TRUE(WaitUntil([&] { return AllMetadataLoaded(); }, kWaitMs));
    int index = -1;
    for (int i = 0; i < bus_->RecordingCount() && index < 0; ++i) {
        const RecordingPtr r = bus_->Recordings().At(i);
        if (!r->gpsFixes.empty() && r->gpsFixes.front().HasUtc()) {
            index = i;
        }
    }
    ASSERT_GE(index, 0) << "no recording with the GPS's time on the long card";
    bus_->Post(CHANGE_VIDEO_INDEX, IndexPayload(index));
    bus_->Post(VIDEO_RELOAD);
    bus_->Post(NEW_VIDEO_PLAY);
    ASSERT_TRUE(WaitUntil(
        [&] {
            return bus_->CurrentIndex() == index && window_->Engine().ReportedPosition() > 0.01F &&
                   Player().SliderEnabled();
        },
        kWaitMs));
    const RecordingPtr r = bus_->CurrentRecording();
    ASSERT_TRUE(r->gpsFixes.front().HasUtc());
    // The list's Peak of the recording, and the event it names (the timeline's mark).
    const ListRowsModel* rows = window_->List()->Rows();
    QString peak;
    for (int row = 0; row < rows->rowCount(); ++row) {
        if (rows->RecordAt(row) && rows->RecordAt(row)->nativePath() == r->nativePath()) {
            peak = rows->data(rows->index(row, ListRowsModel::kPeakColumn)).toString();
        }
    }
    ASSERT_TRUE(peak.endsWith(QStringLiteral(" g"))) << peak.toStdString();
    const std::vector<DriveEvent> events = DetectEvents(*r, kDefaultEventThresholdG);
    ASSERT_FALSE(events.empty());
    const DriveEvent strongest = *std::max_element(
        events.begin(), events.end(),
        [](const DriveEvent& a, const DriveEvent& b) { return a.peakG < b.peakG; });
    ASSERT_EQ(QStringLiteral("%1 g").arg(strongest.peakG, 0, 'f', 2), peak);

    // Paused a little over 8 s before the event (the seek lands while playing).
    const float target = static_cast<float>((strongest.seconds - 8.7) / r->durationSeconds);
    bus_->Post(CHANGE_VIDEO_FRAME_POSITION, PositionPayload(target));
    ASSERT_TRUE(WaitUntil(
        [&] {
            const float now = window_->Engine().ReportedPosition();
            return now >= target - 0.005F && now < target + 0.05F;
        },
        kWaitMs))
        << "at " << window_->Engine().ReportedPosition() << ", not " << target;
    QString pdf;
    ASSERT_NO_FATAL_FAILURE(PauseAndPrint(pdf));

    // The moment, from the report's name ("..._+00m12.300s_report.pdf").
    const QRegularExpressionMatch name =
        QRegularExpression(QStringLiteral("_\\+(\\d\\d)m(\\d\\d\\.\\d\\d\\d)s_report\\.pdf$"))
            .match(pdf);
    ASSERT_TRUE(name.hasMatch()) << pdf.toStdString();
    const double moment = name.captured(1).toInt() * 60 + name.captured(2).toDouble();
    const double apart = strongest.seconds - moment;
    ASSERT_GT(apart, 5.0);
    ASSERT_LT(apart, 10.0);
    const auto wall = r->recordedAt().WallClock();
    const QDateTime start(wall->date, wall->time, Qt::UTC);
    const QDateTime camera = start.addMSecs(std::llround(moment * 1000.0));
    // The card's camera runs on Seoul's time; its GPS gives UTC.
    const QDateTime utc = camera.addSecs(-9 * 3600);
    const QString stamp = QStringLiteral("yyyy-MM-dd HH:mm:ss.zzz");
    const auto sha256 = [](const QString& path) {
        return Output(QStringLiteral("sha256sum"), {path}).left(64);
    };
    const QString text = Output(QStringLiteral("pdftotext"), {pdf, QStringLiteral("-")});
    for (const QString& want : {
             QStringLiteral("%1 at %2, %3 s later")
                 .arg(peak, start.addMSecs(std::llround(strongest.seconds * 1000.0))
                                .toString(QStringLiteral("HH:mm:ss.zzz")))
                 .arg(apart, 0, 'f', 1),
             camera.toString(stamp),
             utc.toString(stamp) + QStringLiteral(" UTC"),
             sha256(r->filePath()),
             sha256(r->channels.at(1).path.Text()),
             QStringLiteral("Velorina Player %1 (Build %2)")
                 .arg(QStringLiteral(VELORINA_VERSION_TEXT))
                 .arg(VELORINA_BUILD_NUMBER),
         }) {
        ASSERT_FALSE(want.isEmpty());
        EXPECT_TRUE(text.contains(want)) << want.toStdString() << " in\n" << text.toStdString();
    }

    // The map: front, rear and map are the page's pictures, in that order. No tile server
    // here: a plain background where the pane has its zoom buttons (top left) and its
    // "offline" note (top right); the marker; the scale's bar and text at the bottom left.
    const std::vector<QImage> images = PdfImages(pdf, folder_.Path(QStringLiteral("images")));
    ASSERT_EQ(images.size(), 3U);
    const QImage& map = images[2];
    ASSERT_GT(map.width(), 800);
    const int w = map.width();
    const int h = map.height();
    EXPECT_LT(Region(map, QRect(0, 0, w / 10, h / 10), Qt::black, 0).first, 1.5)
        << "something on the map's top left";
    EXPECT_LT(Region(map, QRect(w * 3 / 4, 0, w / 4, h / 10), Qt::black, 0).first, 1.5)
        << "something on the map's top right";
    EXPECT_GT(Region(map, QRect(w / 10, h / 10, w * 8 / 10, h * 8 / 10), kMarkerOrange, 40).second,
              100)
        << "no marker";
    EXPECT_GT(Region(map, QRect(0, h * 9 / 10, w / 4, h / 10), Qt::black, 0).first, 10.0)
        << "no scale";
}

// A map tile server on this machine (tests/support/tile_server.py) whose tiles are all one
// colour, and the window pointed at it.
class OnlineCaptureTest : public CaptureTest
{
protected:
    static constexpr QRgb kTile = qRgb(220, 40, 220);

    void SetUp() override
    {
        server_.start(QStringLiteral("python3"),
                      {QStringLiteral(VELORINA_TILE_SERVER), QStringLiteral("--colour"),
                       QStringLiteral("220,40,220")});
        ASSERT_TRUE(server_.waitForReadyRead(10000));
        const int port = QString::fromLatin1(server_.readLine()).trimmed().toInt();
        ASSERT_GT(port, 0);
        qputenv("VELORINA_TILE_URL",
                QStringLiteral("http://127.0.0.1:%1/{z}/{x}/{y}.png").arg(port).toLatin1());
        qputenv("VELORINA_MAP_PROBE", QStringLiteral("127.0.0.1:%1").arg(port).toLatin1());
        CaptureTest::SetUp();
    }
    void TearDown() override
    {
        CaptureTest::TearDown();
        qunsetenv("VELORINA_TILE_URL");
        qunsetenv("VELORINA_MAP_PROBE");
        server_.closeWriteChannel(); // it stops when its input closes
        server_.waitForFinished(5000);
    }
    QProcess server_;
};

// With the tile server answering, the report's map lies on its tiles, corner to corner, with
// their attribution at the bottom right and still none of the pane's controls.
TEST_F(OnlineCaptureTest, TheReportsMapShowsTheTilesWithoutThePanesControls)
{
    OpenCardAndPlay();
    ASSERT_TRUE(WaitUntil([&] { return window_->Map()->Connected(); }, kWaitMs));
    QString pdf;
    ASSERT_NO_FATAL_FAILURE(PauseAndPrint(pdf));

    const std::vector<QImage> images = PdfImages(pdf, folder_.Path(QStringLiteral("images")));
    ASSERT_EQ(images.size(), 3U);
    const QImage& map = images[2];
    const int w = map.width();
    const int h = map.height();
    const QColor tile = QColor::fromRgb(kTile);
    for (const QRect& corner : {QRect(0, 0, w / 10, h / 10), QRect(w * 3 / 4, 0, w / 4, h / 10)}) {
        const auto [spread, near] = Region(map, corner, tile, 12);
        EXPECT_EQ(near, corner.width() * corner.height()) << "not all tile at " << corner.x();
        EXPECT_LT(spread, 1.5);
    }
    EXPECT_GT(Region(map, QRect(w * 3 / 4, h * 19 / 20, w / 4, h / 20), Qt::black, 0).first, 10.0)
        << "no attribution";
}

// The next recording is gone from the card ("Could Not Find File."): the list empties, and the
// last recording's position, G-sensor values, speed and place go from the screen with it.
TEST_F(CommandsTest, AMissingFileClearsWhatTheLastRecordingShowed)
{
    testing_support::TempFolder folder;
    const RecordingList card = CFileLoader().LoadFiles({Card()}, {}).recordings;
    ASSERT_GE(card.size(), 2U);
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_TRUE(QFile::copy(card[i]->filePath(), folder.Path(card[i]->fileName())));
    }
    window_->InstallRecordings(CFileLoader().LoadFiles({folder.Path()}, {}).recordings);
    GSensorPane* graph = window_->GSensor();
    const auto speed = [&]() -> QLabel* {
        for (QLabel* label : graph->findChildren<QLabel*>()) {
            if (ControlId(label) == ids::gsensor_pane::kSpeedValue) {
                return label;
            }
        }
        return nullptr;
    };
    ASSERT_TRUE(WaitUntil(
        [&] {
            return Player().PositionSlider()->GetPos() > 0 &&
                   graph->ValueLabel(0)->text() != QStringLiteral("-") &&
                   window_->Map()->LatitudeText() != QStringLiteral("-");
        },
        kWaitMs))
        << "waiting for the first recording's values";
    ASSERT_TRUE(QFile::remove(folder.Path(card[1]->fileName())));
    bus_->Post(CHANGE_VIDEO_INDEX, IndexPayload(1));
    bus_->Post(VIDEO_RELOAD);
    bus_->Post(NEW_VIDEO_PLAY);
    // The box is answered from a timer while it shows.
    bool boxShown = false;
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [&] {
        if (QMessageBox* box = window_->NotFoundBox()) {
            boxShown = true;
            box->done(QMessageBox::Ok);
        }
    });
    answer.start(20);
    ASSERT_TRUE(WaitUntil([&] { return boxShown; }, kWaitMs)) << "no \"Could Not Find File.\"";
    answer.stop();
    Settle();
    EXPECT_TRUE(WaitUntil(
        [&] {
            return Player().PositionSlider()->GetPos() == 0 &&
                   graph->ValueLabel(0)->text() == QStringLiteral("-") &&
                   window_->Map()->LatitudeText().trimmed() == QStringLiteral("-");
        },
        kWaitMs))
        << "position " << Player().PositionSlider()->GetPos() << ", x "
        << graph->ValueLabel(0)->text().toStdString() << ", latitude "
        << window_->Map()->LatitudeText().toStdString();
    ASSERT_NE(speed(), nullptr);
    EXPECT_EQ(speed()->text(), GSensorPane::SpeedText(std::nan("")));
    EXPECT_EQ(bus_->RecordingCount(), 0);
}

// One drive in two recordings, played through the change without a hand on it: the list, the
// map and the G-sensor pane move on to the second recording as with any change (the channels'
// own part, no black picture, is ChannelPanes.ATripPlaysOnWithoutABlackPicture).
TEST_F(CommandsTest, ATripPlaysOnIntoItsSecondRecording)
{
    const QString trip = testing_support::TestCardsFolder() + QStringLiteral("/trip");
    window_->InstallRecordings(CFileLoader().LoadFiles({trip}, {}).recordings);
    GSensorPane* graph = window_->GSensor();
    ASSERT_TRUE(WaitUntil(
        [&] {
            return bus_->RecordingCount() == 2 && Player().View(0)->IsShowingVideo() &&
                   window_->Map()->LatitudeText() != QStringLiteral("-") &&
                   graph->ValueLabel(0)->text() != QStringLiteral("-");
        },
        kWaitMs))
        << "waiting for the first recording's values";
    const int firstRow = window_->List()->HighlightRow();

    ASSERT_TRUE(WaitUntil([&] { return bus_->CurrentIndex() == 1; }, kWaitMs))
        << "the first recording did not run on into the second";
    QString latitude;
    QString x;
    EXPECT_TRUE(WaitUntil(
        [&] {
            latitude = window_->Map()->LatitudeText();
            x = graph->ValueLabel(0)->text();
            return window_->List()->HighlightRow() != firstRow && Player().SliderEnabled() &&
                   latitude.trimmed() != QStringLiteral("-") && x != QStringLiteral("-") &&
                   Player().View(0)->IsShowingVideo();
        },
        kWaitMs))
        << "row " << window_->List()->HighlightRow() << " (first " << firstRow << "), latitude "
        << latitude.toStdString() << ", x " << x.toStdString();
    EXPECT_EQ(window_->List()->CurrentNumber(), 2);
}

TEST_F(CommandsTest, ForwardAndRewindNeedTheEnabledSlider)
{
    OpenCardAndPlay();
    const auto pausedWithoutSlider = [this] {
        if (Player().Engine().PlayRequested()) {
            const std::size_t mark = counter_.Mark();
            window_->OnCommand(command::kPlayPause);
            // The player's own report that it paused comes later and changes the pane:
            // the slider is taken away after it.
            WaitUntil([&] { return counter_.Since(mark).count(VIDEO_PAUSE) > 0; }, kWaitMs);
            Settle();
        }
        Player().EnablePlayerSliderUi(false);
    };
    Run({
        {"Right", Qt::Key_Right, pausedWithoutSlider, {}, {}},
        {"Left", Qt::Key_Left, pausedWithoutSlider, {}, {}},
    });
}

// Right while paused moves the recording on by the step: playing resumes from the new place.
TEST_F(CommandsTest, RightWhilePausedSeeks)
{
    OpenCardAndPlay();
    ASSERT_TRUE(WaitUntil([&] { return window_->Engine().ReportedPosition() > 0.02F; }, kWaitMs));
    QTest::keyClick(window_.get(), Qt::Key_Space);
    ASSERT_TRUE(WaitUntil([&] { return !Player().Engine().PlayRequested(); }, kWaitMs));
    QTest::qWait(500);
    const float before = window_->Engine().ReportedPosition();
    QTest::keyClick(window_.get(), Qt::Key_Right);
    QTest::qWait(500);
    QTest::keyClick(window_.get(), Qt::Key_Space);
    // The step is 5 s of a 40 s recording.
    EXPECT_TRUE(
        WaitUntil([&] { return window_->Engine().ReportedPosition() > before + 0.1F; }, 5000))
        << "position " << before << " then " << window_->Engine().ReportedPosition();
}

// Keys, menu and buttons resize the channel panes; the surfaces libvlc draws into stay.
TEST_F(CommandsTest, MaximiseAndThePopUpKeepTheVideoSurfaces)
{
    OpenCardAndPlay();
    QWidget* front = Player().View(0)->Surface();
    QWidget* rear = Player().View(1)->Surface();
    const WId frontId = front->winId();
    const WId rearId = rear->winId();
    QWidget* const frontParent = front->parentWidget();
    const QSize normal = front->size();
    for (const int id : {command::kVideoMaximiseEscape, command::kMapPopup,
                         command::kVideoMaximiseEscape, command::kMapPopup}) {
        window_->OnCommand(id);
        QCoreApplication::processEvents();
    }
    window_->OnCommand(command::kVideoMaximiseAltEnter);
    QCoreApplication::processEvents();
    EXPECT_GT(front->width(), normal.width()) << "maximised, the channel panes grow";
    window_->OnCommand(command::kVideoMaximiseAltEnter);
    QCoreApplication::processEvents();
    EXPECT_EQ(front->size(), normal);
    EXPECT_EQ(front->winId(), frontId);
    EXPECT_EQ(rear->winId(), rearId);
    EXPECT_EQ(front->parentWidget(), frontParent);
    EXPECT_TRUE(Player().View(0)->IsShowingVideo());
}

// The video area's bands show only its background after the channel view, full screen, a box
// and a tool tip changed what covered them; a box in front of the video shows only itself.
TEST_F(CommandsTest, TheVideoBandsShowOnlyTheBackground)
{
    OpenCardAndPlay();
    PlayerPane& player = Player();
    const auto expectClean = [&](const char* after) {
        SCOPED_TRACE(after);
        for (int channel = 0; channel < player.ChannelCount(); ++channel) {
            const ChannelView* pane = player.View(channel);
            if (!pane->isVisible()) {
                continue;
            }
            int other = 0;
            // Once the pictures are drawn at the new size, the bands stay as they are.
            WaitUntil(
                [&] {
                    other = BandPixelsNotBackground(
                        QRect(pane->mapToGlobal(QPoint(0, 0)), pane->size()));
                    return other == 0;
                },
                3000);
            EXPECT_EQ(other, 0) << "pixels of channel " << channel + 1
                                << "'s bands that are not the background";
        }
    };
    expectClean("playing channel 1");
    player.OnBnClickedAllChannelVideoBtn();
    expectClean("channel 1 to both");
    window_->OnCommand(command::kFullScreen);
    ASSERT_TRUE(WaitUntil([&] { return window_->isFullScreen(); }, kWaitMs));
    expectClean("full screen");
    window_->OnCommand(command::kFullScreen);
    ASSERT_TRUE(WaitUntil([&] { return !window_->isFullScreen(); }, kWaitMs));
    expectClean("full screen left");

    // A box over the rear channel's band and picture: on screen it is itself, with no picture
    // over it; closed, it leaves nothing behind.
    ChannelView* rear = player.View(1);
    QMessageBox box(QMessageBox::Information, QStringLiteral("Velorina"),
                    QStringLiteral("A box in front of the video."), QMessageBox::Ok, window_.get());
    box.move(rear->mapToGlobal(QPoint(20, 10)));
    box.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&box));
    QTest::qWait(300); // pictures go on being drawn behind it
    const QImage drawn = box.grab().toImage().convertToFormat(QImage::Format_RGB32);
    const QImage seen = GrabScreen(QRect(box.mapToGlobal(QPoint(0, 0)), box.size()));
    ASSERT_EQ(seen.size(), drawn.size());
    int differing = 0;
    for (int y = 0; y < seen.height(); ++y) {
        for (int x = 0; x < seen.width(); ++x) {
            differing += qGray(seen.pixel(x, y)) != qGray(drawn.pixel(x, y)) ? 1 : 0;
        }
    }
    EXPECT_LT(differing, seen.width() * seen.height() / 100) << "the box on screen is not itself";
    // The surfaces libvlc draws into are children of the main window's X window, never of a
    // window in front of it.
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    ASSERT_NE(x11, nullptr);
    for (int channel = 0; channel < player.ChannelCount(); ++channel) {
        const ChannelView* pane = player.View(channel);
        xcb_query_tree_reply_t* tree = xcb_query_tree_reply(
            x11->connection(),
            xcb_query_tree(x11->connection(),
                           static_cast<xcb_window_t>(pane->Surface()->NativeId())),
            nullptr);
        ASSERT_NE(tree, nullptr);
        EXPECT_EQ(tree->parent, static_cast<xcb_window_t>(window_->winId())) << channel + 1;
        std::free(tree);
    }
    box.close();
    expectClean("a box closed");

    QToolTip::showText(rear->mapToGlobal(QPoint(rear->width() / 2, 4)),
                       QStringLiteral("A tool tip over the band"), rear);
    ASSERT_TRUE(WaitUntil([] { return QToolTip::isVisible(); }, kWaitMs));
    QTest::qWait(300);
    QToolTip::hideText();
    ASSERT_TRUE(WaitUntil([] { return !QToolTip::isVisible(); }, kWaitMs));
    expectClean("a tool tip closed");
}

TEST_F(CommandsTest, ContextMenuInBothLanguages)
{
    OpenCardAndPlay();
    struct Lang
    {
        Language language;
        const char* first;
        const char* volume;
    };
    for (const Lang& lang : {Lang{Language::English, "File Open (ctrl+o)", "Volume Up (Up Key)"},
                             Lang{Language::Korean, "파일오픈 (ctrl+o)", "볼륩 업 (Up Key)"}}) {
        StringTable::SetLanguage(lang.language);
        // A right click in the player pane, which has no menu of its own, reaches the window.
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(10, 10),
                                Player().mapToGlobal(QPoint(10, 10)));
        QApplication::sendEvent(&Player(), &event);
        QMenu* menu = window_->ContextMenu();
        ASSERT_NE(menu, nullptr);
        ASSERT_TRUE(WaitUntil([&] { return menu->isVisible(); }, kWaitMs));
        const QList<QAction*> top = menu->actions();
        // Open, separator, five (play, previous, next, the two event jumps), separator, three
        // pop-ups, separator, the image and video captures and print, separator, the map's
        // pop-up and full screen; then the recent items' pop-up once something was opened.
        ASSERT_GE(top.size(), 18);
        ASSERT_LE(top.size(), 19);
        EXPECT_EQ(top[12]->data().toInt(), command::kImageCaptureKey);
        EXPECT_EQ(top[13]->data().toInt(), command::kClip);
        EXPECT_EQ(top[14]->data().toInt(), command::kPrintKey);
        EXPECT_TRUE(top[15]->isSeparator());
        EXPECT_EQ(top[16]->data().toInt(), command::kMapPopup);
        EXPECT_EQ(top[17]->data().toInt(), command::kFullScreen);
        EXPECT_EQ(top[0]->text(), QString::fromUtf8(lang.first));
        EXPECT_EQ(top[5]->data().toInt(), command::kPreviousEvent);
        EXPECT_EQ(top[6]->data().toInt(), command::kNextEvent);
        ASSERT_NE(top[10]->menu(), nullptr);
        EXPECT_EQ(top[10]->menu()->actions().value(0)->text(), QString::fromUtf8(lang.volume));
        for (const int i : {8, 9, 10}) {
            EXPECT_EQ(top[i]->menu()->actions().size(), 3) << i;
        }
        menu->close();
    }
    StringTable::SetLanguage(Language::English);

    // The menu's commands act as the keys do.
    const auto choose = [this](int id) {
        QContextMenuEvent event(QContextMenuEvent::Mouse, QPoint(5, 5),
                                window_->mapToGlobal(QPoint(5, 5)));
        QApplication::sendEvent(window_.get(), &event);
        QMenu* menu = window_->ContextMenu();
        ASSERT_NE(menu, nullptr);
        std::function<QAction*(QMenu*)> find = [&](QMenu* m) -> QAction* {
            for (QAction* a : m->actions()) {
                if (a->menu() != nullptr) {
                    if (QAction* inner = find(a->menu())) {
                        return inner;
                    }
                } else if (a->data().toInt() == id) {
                    return a;
                }
            }
            return nullptr;
        };
        QAction* action = find(menu);
        ASSERT_NE(action, nullptr) << id;
        action->trigger();
        menu->close();
        QCoreApplication::processEvents();
    };
    PlayerPane& p = Player();
    p.SpeedSlider()->SetPos(7);
    choose(command::kFaster);
    EXPECT_EQ(p.SpeedSlider()->GetPos(), 7) << "the speed slider keeps its range";
    choose(command::kSlower);
    EXPECT_EQ(p.SpeedSlider()->GetPos(), 6);
    p.BrightnessSlider()->SetPos(50);
    choose(command::kDarker);
    EXPECT_EQ(p.BrightnessSlider()->GetPos(), 48);
    choose(command::kBrighter);
    choose(command::kBrighter);
    EXPECT_EQ(p.BrightnessSlider()->GetPos(), 52);
    choose(command::kMute);
    EXPECT_TRUE(p.Muted());
    choose(command::kMapPopup);
    EXPECT_TRUE(window_->Map()->IsFloating());
    choose(command::kMapPopup);
    EXPECT_FALSE(window_->Map()->IsFloating());
    choose(command::kClip);
    auto* clip = window_->findChild<ClipDialog*>();
    ASSERT_NE(clip, nullptr) << "the menu's video capture opens the clip dialog";
    EXPECT_TRUE(clip->isVisible());
    clip->close();
    Activate();
    choose(command::kNext);
    EXPECT_TRUE(WaitUntil([&] { return bus_->CurrentIndex() == 1; }, kWaitMs));

    // The list pane keeps its own menu.
    delete window_->ContextMenu();
    QContextMenuEvent inList(QContextMenuEvent::Mouse, QPoint(20, 60),
                             window_->List()->mapToGlobal(QPoint(20, 60)));
    QApplication::sendEvent(window_->List(), &inList);
    EXPECT_EQ(window_->ContextMenu(), nullptr);
    if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
    }
}

// The long card brakes hard once half way through each recording: one mark there, its peak in
// its tool tip, and the event keys move the play position to it, from recording to recording.
TEST_F(CommandsTest, EventMarksOnThePositionSliderAndTheJumpKeys)
{
    // Opened as a drop is, through the scan.
    ASSERT_TRUE(window_->OpenDropped(QStringList{Card()}));
    ASSERT_TRUE(WaitUntil(
        [&] { return Player().View(0)->IsShowingVideo() && Player().SliderEnabled(); }, kWaitMs));
    CMySliderControl* slider = Player().PositionSlider();
    ASSERT_TRUE(WaitUntil([&] { return !slider->Marks().empty(); }, kWaitMs));
    ASSERT_EQ(slider->Marks().size(), 1U);
    const SliderMark mark = slider->Marks().front();
    const double at = static_cast<double>(mark.value) / slider->GetRangeMax();
    EXPECT_GT(at, 0.45);
    EXPECT_LT(at, 0.6);
    // Where the braking begins: in the second the camera recorded it, not a second later on
    // the return to normal.
    const auto [brake, seconds] = BrakingSecond();
    EXPECT_GE(at, brake / seconds - 1e-3);
    EXPECT_LT(at, (brake + 1) / seconds - 1e-3);
    // "0:20  0.71 g": the time in the recording and the change of acceleration.
    const QRegularExpression tip(QStringLiteral("^0:2[0-3]  (\\d\\.\\d\\d) g$"));
    const QRegularExpressionMatch match = tip.match(mark.toolTip);
    ASSERT_TRUE(match.hasMatch()) << mark.toolTip.toStdString();
    EXPECT_GE(match.captured(1).toDouble(), 0.5);
    // The tick shows its text when the pointer rests on it, and nothing a few pixels away.
    const int x = slider->MarkX(mark.value);
    QHelpEvent onTick(QEvent::ToolTip, QPoint(x, 12), slider->mapToGlobal(QPoint(x, 12)));
    QApplication::sendEvent(slider, &onTick);
    EXPECT_TRUE(WaitUntil([&] { return QToolTip::isVisible(); }, kWaitMs));
    EXPECT_EQ(QToolTip::text(), mark.toolTip);
    EXPECT_EQ(slider->MarkAt(x + 20), nullptr);
    QToolTip::hideText();

    // From the start, the next event key goes to the mark.
    Settle();
    QTest::keyClick(window_.get(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_TRUE(
        WaitUntil([&] { return window_->Engine().ReportedPosition() >= at - 0.01; }, kWaitMs));
    EXPECT_LT(window_->Engine().ReportedPosition(), at + 0.1);

    // Past the last event of a recording the keys go on through the list: to the next
    // recording's first event, back to the previous one's last, both channels at the mark.
    // Past the last recording's last event the key posts nothing.
    const auto atMarkOf = [&](int index) {
        const ChannelPlayback* rear = Player().Channel(1);
        const float p = window_->Engine().ReportedPosition();
        const float q =
            rear->Player() != nullptr ? rear->Vlc()->mediaPlayerGetPosition(rear->Player()) : -1.0F;
        return bus_->CurrentIndex() == index && p >= at - 0.01 && p < at + 0.1 && q >= at - 0.02 &&
               q < at + 0.1;
    };
    const auto nearTheEnd = [&] {
        bus_->Post(CHANGE_VIDEO_FRAME_POSITION, PositionPayload(0.9F));
        ASSERT_TRUE(
            WaitUntil([&] { return window_->Engine().ReportedPosition() >= 0.89; }, kWaitMs));
        Settle();
    };
    ASSERT_TRUE(WaitUntil([&] { return AllMetadataLoaded(); }, kWaitMs));
    nearTheEnd();
    QTest::keyClick(window_.get(), Qt::Key_Right, Qt::ControlModifier);
    EXPECT_TRUE(WaitUntil([&] { return atMarkOf(1); }, kWaitMs));
    Settle();
    QTest::keyClick(window_.get(), Qt::Key_Left, Qt::ControlModifier);
    EXPECT_TRUE(WaitUntil([&] { return atMarkOf(0); }, kWaitMs));
    Settle();
    QTest::keyClick(window_.get(), Qt::Key_Right, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([&] { return atMarkOf(1); }, kWaitMs));
    Settle();
    QTest::keyClick(window_.get(), Qt::Key_Right, Qt::ControlModifier);
    ASSERT_TRUE(WaitUntil([&] { return atMarkOf(2); }, kWaitMs));
    nearTheEnd();
    const std::size_t before = counter_.Mark();
    QTest::keyClick(window_.get(), Qt::Key_Right, Qt::ControlModifier);
    Settle();
    EXPECT_EQ(counter_.Since(before).count(CHANGE_VIDEO_FRAME_POSITION), 0U);
    EXPECT_EQ(bus_->CurrentIndex(), 2);

    // The list shows each recording's strongest peak, once every recording's metadata has
    // been read behind the first one's playing.
    CSkinListCtrl* list = window_->List()->List();
    EXPECT_EQ(list->HeaderText(ListPane::kPeakColumn), QStringLiteral("Peak"));
    const QRegularExpression peak(QStringLiteral("^\\d\\.\\d\\d g$"));
    EXPECT_TRUE(WaitUntil(
        [&] {
            if (list->RowCount() != bus_->RecordingCount()) {
                return false;
            }
            for (int row = 0; row < list->RowCount(); ++row) {
                const QString text = list->Text(row, ListPane::kPeakColumn);
                if (!peak.match(text).hasMatch()) {
                    return false;
                }
            }
            return true;
        },
        kWaitMs))
        << "a row without its peak";
    EXPECT_EQ(list->Text(0, ListPane::kPeakColumn), mark.toolTip.section(u' ', -2));
}

TEST_F(CommandsTest, OpenKeyShowsThePickerAndAltF4Closes)
{
    bool picker = false;
    QTimer::singleShot(100, [&] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            picker = true;
            dialog->reject();
        }
    });
    QTest::keyClick(window_.get(), Qt::Key_O, Qt::ControlModifier);
    EXPECT_TRUE(picker);
    Activate();

    QSignalSpy closed(window_.get(), &MainWindow::closed);
    QTest::keyClick(window_.get(), Qt::Key_F4, Qt::AltModifier);
    EXPECT_TRUE(WaitUntil([&] { return !closed.isEmpty(); }, kWaitMs));
}

} // namespace
