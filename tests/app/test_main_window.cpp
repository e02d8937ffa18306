// The main window on the offscreen platform, without its video panes: layout, keys, the bus
// handler, opening and closing.

#include "app/actions.h"
#include "app/commands.h"
#include "app/item_picker.h"
#include "app/loading_dialog.h"
#include "app/main_window.h"
#include "app_test_support.h"
#include "base/string_table.h"
#include "base/ui_thread.h"
#include "base/viewer_options.h"
#include "catalogue/file_loader.h"
#include "controls/control_ids.h"
#include "support/native_named_files.h"
#include "support/qt_printers.h"
#include "support/temp_card.h"
#include "telemetry/map_control.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QDialogButtonBox>
#include <QDir>
#include <QDropEvent>
#include <QFileInfo>
#include <QLineEdit>
#include <QMessageBox>
#include <QMimeData>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <vector>

using namespace velorina;
using app_testing::WaitUntil;

namespace {

// Runs the real MainWindow against a real MessageBus on the offscreen platform. It checks layout,
// keys and actions, the order in which bus messages are handled, dropped and picked paths, the
// recent list, and what closing and the settings command write. The fixture builds the bus, then
// the window on it, calls OnInitDialog and shows the window; TearDown closes and destroys the
// window before shutting the bus down. Bus delivery, folder scans and dialog listings finish
// later, so tests poll with WaitUntil for up to kWaitMs milliseconds. Modal dialogs block the call
// that opens them, so timers started beforehand close them from inside their own event loop.
constexpr int kWaitMs = 20000;

// The card folder whose recordings the open tests expect to find.
QString Card()
{
    return testing_support::TestCardsFolder() + QStringLiteral("/mixed");
}

// Reads the card with the loader directly, which gives the count that the window's own open should
// reach.
RecordingList CardRecordings()
{
    CFileLoader loader;
    return loader.LoadFiles({Card()}, {}).recordings;
}

// Records what it is delivered, with the play list as it stood then.
class Recorder : public IListener
{
public:
    explicit Recorder(MessageBus& bus) : bus_(bus) {}
    void OnMessage(unsigned code, const MessagePayload* /*payload*/) override
    {
        // OnMessage and Seen() share seen_ under this lock, so the test can poll while messages
        // are still arriving.
        const std::lock_guard lock(mutex_);
        seen_.push_back({code, bus_.RecordingCount(), bus_.CurrentIndex()});
    }
    struct Seen
    {
        unsigned code;
        int count;
        int index;
    };
    // Returns a copy, so callers can iterate without holding the lock.
    std::vector<Seen> Seen() const
    {
        const std::lock_guard lock(mutex_);
        return seen_;
    }

private:
    MessageBus& bus_;
    mutable std::mutex mutex_;
    // The member function Seen hides the struct's name in class scope, so the type is spelled
    // struct Seen here.
    std::vector<struct Seen> seen_;
};

class MainWindowTest : public ::testing::Test
{
protected:
    // OnInitDialog runs before show, so the window is built and laid out when it first appears.
    void SetUp() override
    {
        bus_ = std::make_unique<MessageBus>();
        window_ = std::make_unique<MainWindow>(*bus_);
        window_->OnInitDialog();
        window_->show();
    }
    // The window is closed and destroyed while the bus it was built on still exists; Shutdown
    // comes last.
    void TearDown() override
    {
        window_->close();
        window_.reset();
        bus_->Shutdown();
    }
    // Polls the recorder's snapshot until a message with this code has arrived, or gives up after
    // kWaitMs.
    bool WaitForDelivery(const Recorder& recorder, unsigned code)
    {
        return WaitUntil(
            [&] {
                for (const auto& s : recorder.Seen()) {
                    if (s.code == code) {
                        return true;
                    }
                }
                return false;
            },
            kWaitMs);
    }

    std::unique_ptr<MessageBus> bus_;
    std::unique_ptr<MainWindow> window_;
};

TEST_F(MainWindowTest, SizeAndLayout)
{
    // The window opens at the origin at its least size, 1065 x 758.
    EXPECT_EQ(window_->geometry(), QRect(0, 0, 1065, 758));
    window_->resize(800, 600);
    EXPECT_EQ(window_->size(), QSize(1065, 758)) << "never below the minimum";

    window_->resize(1280, 900);
    // At 1280 x 900 the map is 900 / 3 + 50 = 350 high, and the list is 600 - 99 = 501 high below
    // it.
    EXPECT_EQ(window_->ListArea()->geometry(), QRect(1280 - 285, 46 + 350, 280, 600 - 99));
    EXPECT_EQ(window_->MapArea()->geometry(), QRect(1280 - 285, 46, 280, 350));

    // Video maximise hides the side column, and the player then follows each resize at the full
    // window size.
    window_->OnBnClickedVideoMaximizeBtn();
    EXPECT_TRUE(window_->VideoMaximised());
    EXPECT_FALSE(window_->ListArea()->isVisible());
    window_->resize(1300, 900);
    EXPECT_EQ(window_->CurrentLayout().player, QRect(0, 0, 1300, 900));
    window_->OnBnClickedVideoMaximizeBtn();
    EXPECT_FALSE(window_->VideoMaximised());
    EXPECT_TRUE(window_->ListArea()->isVisible());
}

TEST_F(MainWindowTest, EnterAndEscapeNeverClose)
{
    // Accelerators act in the active window.
    QApplication::setActiveWindow(window_.get());
    ASSERT_TRUE(QTest::qWaitForWindowActive(window_.get()));
    // Return and Enter must neither close the window nor toggle video maximise.
    QTest::keyClick(window_.get(), Qt::Key_Return);
    QTest::keyClick(window_.get(), Qt::Key_Enter);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_FALSE(window_->VideoMaximised());
    // Escape toggles video maximise.
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    EXPECT_TRUE(window_->isVisible());
    EXPECT_TRUE(window_->VideoMaximised());
    QTest::keyClick(window_.get(), Qt::Key_Escape);
    EXPECT_FALSE(window_->VideoMaximised());
}

// Every key of the key table, every command line of the context menu and every toolbar and
// caption button reaches one action, and a button's click triggers it.
TEST_F(MainWindowTest, KeysMenuLinesAndButtonsShareTheActions)
{
    // Each accelerator's key must sit on exactly one of the window's actions, because Qt reports a
    // shortcut held by two actions as ambiguous instead of triggering either.
    Actions& commands = window_->Commands();
    for (const Accelerator& a : Accelerators()) {
        const QKeySequence key(a.keys);
        QAction* action = commands.Find(a.command);
        ASSERT_NE(action, nullptr) << a.command;
        EXPECT_TRUE(action->shortcuts().contains(key)) << qPrintable(key.toString());
        int holders = 0;
        for (const QAction* other : window_->actions()) {
            holders += other->shortcuts().contains(key) ? 1 : 0;
        }
        EXPECT_EQ(holders, 1) << qPrintable(key.toString());
    }
    for (const MenuLine& line : ContextMenuLines()) {
        if (line.kind == MenuLine::Command) {
            QAction* action = commands.Find(line.command);
            ASSERT_NE(action, nullptr) << line.english;
            // A command line's action carries its command id as data and shows the text of the
            // current language.
            EXPECT_EQ(action->data().toInt(), line.command) << line.english;
            const bool korean = StringTable::CurrentLanguage() == Language::Korean;
            EXPECT_EQ(action->text(), QString::fromUtf8(korean ? line.korean : line.english));
        }
    }
    namespace mw = ids::main_window;
    for (const int id :
         {mw::kOpen, mw::kVideoMaximise, mw::kSettings, mw::kAbout, mw::kImageCapture,
          mw::kVideoCapture, mw::kPrint, mw::kMinimise, mw::kMaximise, mw::kClose}) {
        EXPECT_NE(commands.Find(id), nullptr) << id;
    }
    // Without a recording the evidence commands do nothing, but their buttons reach them.
    for (const char* name : {"imageCapture", "videoCapture", "print"}) {
        // Buttons are found by object name, and ControlId gives the command id their action is
        // stored under.
        auto* button = window_->findChild<QAbstractButton*>(QString::fromLatin1(name));
        ASSERT_NE(button, nullptr) << name;
        QAction* action = commands.Find(ControlId(button));
        ASSERT_NE(action, nullptr) << name;
        QSignalSpy triggered(action, &QAction::triggered);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(triggered.size(), 1) << name;
    }
    // Clicking the three buttons opened no clip dialog.
    EXPECT_EQ(window_->ClipDialogBox(), nullptr);
}

TEST_F(MainWindowTest, FirstListenerInstallsTheOpenedList)
{
    // The recorder is added after the window was built, so each snapshot shows whether the window
    // had already acted on the message.
    Recorder recorder(*bus_);
    bus_->AddListener(&recorder);
    RecordingList records = CardRecordings();
    ASSERT_GE(records.size(), 3U);
    const int count = static_cast<int>(records.size());
    window_->InstallRecordings(std::move(records));
    ASSERT_TRUE(WaitForDelivery(recorder, NEW_VIDEO_PLAY)) << "waiting for the open sequence";
    bus_->Post(CHANGE_VIDEO_INDEX, IndexPayload(2));
    ASSERT_TRUE(WaitUntil([&] { return recorder.Seen().size() >= 6; }, kWaitMs))
        << "waiting for the index change";
    const auto seen = recorder.Seen();
    ASSERT_GE(seen.size(), 6U);
    // For each of these five messages the count is already the full list. The index change posted
    // next arrives sixth with the index already 2.
    const unsigned order[] = {VIDEO_FILES_LOADED, VIDEO_FILES_OPENED, CHANGE_VIDEO_INDEX,
                              VIDEO_RELOAD, NEW_VIDEO_PLAY};
    for (std::size_t i = 0; i < 5; ++i) {
        EXPECT_EQ(seen[i].code, order[i]);
        EXPECT_EQ(seen[i].count, count)
            << "the window installed the list before the others saw " << seen[i].code;
    }
    EXPECT_EQ(seen[5].index, 2) << "the window changed the index before the next listener";
    bus_->RemoveListener(&recorder);
}

TEST_F(MainWindowTest, OpeningNothingKeepsListAndPosition)
{
    Recorder recorder(*bus_);
    bus_->AddListener(&recorder);
    window_->InstallRecordings(CardRecordings());
    // The open sequence ends with 16, which flushes the queue: post after it.
    ASSERT_TRUE(WaitForDelivery(recorder, NEW_VIDEO_PLAY));
    bus_->RemoveListener(&recorder);
    const int count = bus_->RecordingCount();
    // Index 1 and position 0.5 are the state that the empty drop below must leave untouched.
    bus_->Post(CHANGE_VIDEO_INDEX, IndexPayload(1));
    bus_->Post(VIDEO_FRAME_POSITION_CHANGED, PositionPayload(0.5F));
    // 0.5F is exact in binary floating point, so comparing with == holds once the position has
    // arrived.
    ASSERT_TRUE(WaitUntil([&] { return window_->Engine().ReportedPosition() == 0.5F; }, kWaitMs));

    testing_support::TempFolder empty;
    QSignalSpy finished(window_.get(), &MainWindow::openFinished);
    // OpenDropped returns true when it starts a scan. The scan of an empty folder finishes with 0
    // recordings.
    ASSERT_TRUE(window_->OpenDropped({empty.Path()}));
    EXPECT_FALSE(window_->OpenDropped({Card()})) << "a second drop while one scans is refused";
    ASSERT_TRUE(WaitUntil([&] { return !finished.isEmpty(); }, kWaitMs));
    EXPECT_EQ(finished.first().first().toInt(), 0);
    // An empty result closes the loading window and keeps the list, the index and the position as
    // they were.
    EXPECT_EQ(window_->LoadingWindow(), nullptr);
    EXPECT_EQ(bus_->RecordingCount(), count);
    EXPECT_EQ(bus_->CurrentIndex(), 1);
    EXPECT_EQ(window_->Engine().ReportedPosition(), 0.5F);
}

TEST_F(MainWindowTest, DropOpensACard)
{
    QSignalSpy finished(window_.get(), &MainWindow::openFinished);
    ASSERT_TRUE(window_->OpenDropped({Card()}));
    // The loading window already exists when OpenDropped returns, so the scan runs on after the
    // call.
    EXPECT_NE(window_->LoadingWindow(), nullptr);
    ASSERT_TRUE(WaitUntil([&] { return !finished.isEmpty(); }, kWaitMs)) << "waiting for the scan";
    const int count = finished.first().first().toInt();
    // The scan finds as many recordings as the loader does for the same card, and the first one
    // becomes current.
    EXPECT_EQ(static_cast<std::size_t>(count), CardRecordings().size());
    EXPECT_TRUE(WaitUntil([&] { return bus_->RecordingCount() == count; }, kWaitMs));
    EXPECT_EQ(bus_->CurrentIndex(), 0);
}

// A card in a folder another system named (Latin-1 "caf\xe9"), dropped from a file manager: the
// folder itself and its parent both list the recording, found by the name's bytes.
TEST_F(MainWindowTest, DropKeepsTheBytesOfNamesThatAreNotUtf8)
{
    testing_support::TempFolder parent;
    testing_support::NativeNamedFiles files;
    // MakeFolder and CopyInto take byte paths, so the folder's name is never turned into a QString
    // here.
    const QByteArray folder = files.MakeFolder(QFile::encodeName(parent.Path()), "caf\xe9");
    ASSERT_FALSE(folder.isEmpty());
    ASSERT_FALSE(files.CopyInto(CardRecordings().front()->filePath(), folder).isEmpty());
    for (const QByteArray& dropped : {folder, QFile::encodeName(parent.Path())}) {
        SCOPED_TRACE(dropped.toStdString());
        // toPercentEncoding keeps the slashes as separators and escapes the name's other bytes, so
        // the URL carries them unchanged.
        QMimeData data;
        // A file manager's URL: every byte of the name, percent-encoded.
        data.setUrls({QUrl::fromEncoded("file://" + dropped.toPercentEncoding("/"))});
        // Through the window system's way in: the enter picks the target, the drop reaches it.
        window_->show();
        QWindow* handle = window_->windowHandle();
        ASSERT_NE(handle, nullptr);
        const QPoint at(window_->width() / 2, window_->height() / 2);
        // The drag enter goes first because Qt delivers a drop only to a widget that accepted the
        // enter.
        QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(handle, &enter);
        QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QSignalSpy finished(window_.get(), &MainWindow::openFinished);
        QApplication::sendEvent(handle, &drop);
        ASSERT_TRUE(WaitUntil([&] { return !finished.isEmpty(); }, kWaitMs));
        // Both the folder and its parent yield the one recording, and it replaces the list.
        EXPECT_EQ(finished.first().first().toInt(), 1);
        EXPECT_TRUE(WaitUntil([&] { return bus_->RecordingCount() == 1; }, kWaitMs));
    }
}

// A drop (or a second start's hand-over) of a great many paths: the recent list takes the first
// ones, each once and newest first, then the items from before, at most kMaxRecent in all.
TEST_F(MainWindowTest, ADropOfManyPathsKeepsTheRecentListShort)
{
    testing_support::TempFolder folder;
    // Folders a0, a1, a2, a10 and a11 exist; no gone-N name ever does.
    const auto item = [&](const QString& name) {
        return folder.Path(name);
    };
    for (const char* name : {"a0", "a1", "a2", "a10", "a11"}) {
        ASSERT_TRUE(QDir().mkpath(item(QString::fromLatin1(name))));
    }
    // Reads back the recent list as the last open saved it in the place file.
    const auto saved = [] {
        return QSettings(MainWindow::PlaceFilePath(), QSettings::IniFormat)
            .value(QStringLiteral("open/recent"))
            .toStringList();
    };
    const auto open = [&](const QStringList& paths) {
        QSignalSpy finished(window_.get(), &MainWindow::openFinished);
        ASSERT_TRUE(window_->OpenDropped(paths));
        ASSERT_TRUE(WaitUntil([&] { return !finished.isEmpty(); }, kWaitMs));
    };
    // This first open puts a10 and a11 on the list; the large drop below pushes both off.
    open({item(QStringLiteral("a10")), item(QStringLiteral("a11"))});

    // Each path once (also when written differently), then 300,000 names of nothing.
    QStringList many = {item(QStringLiteral("a0")), item(QStringLiteral("a1")),
                        item(QStringLiteral("a0")), item(QStringLiteral("a2/../a1/")),
                        item(QStringLiteral("a2"))};
    for (int i = 0; i < 300000; ++i) {
        many.push_back(item(QStringLiteral("gone-%1").arg(i)));
    }
    // a0 repeats and a2/../a1/ names a1 again, so only a0, a1 and a2 are new. gone-0 to gone-4
    // fill the rest, eight entries in all.
    open(many);
    const QStringList gone = {item(QStringLiteral("gone-0")), item(QStringLiteral("gone-1")),
                              item(QStringLiteral("gone-2")), item(QStringLiteral("gone-3")),
                              item(QStringLiteral("gone-4"))};
    const QStringList first = QStringList{item(QStringLiteral("a0")), item(QStringLiteral("a1")),
                                          item(QStringLiteral("a2"))} +
                              gone;
    EXPECT_EQ(saved(), first);
    EXPECT_EQ(window_->RecentItems(), first.mid(0, 3)); // only what still exists is offered

    // Fewer new paths than the list holds: the items from before follow.
    open({item(QStringLiteral("a11")), item(QStringLiteral("a0"))});
    // a11 and a0 move to the front, and a0 leaves its old place. The rest keep their order up to
    // eight entries, which drops gone-4.
    EXPECT_EQ(saved(), (QStringList{item(QStringLiteral("a11")), item(QStringLiteral("a0")),
                                    item(QStringLiteral("a1")), item(QStringLiteral("a2")), gone[0],
                                    gone[1], gone[2], gone[3]}));
}

TEST_F(MainWindowTest, CloseStopsTheBusThenWritesOptions)
{
    const QString options = ViewerOptions::DefaultPath();
    // option.ini is removed first, so its existence afterwards shows that close wrote it.
    QFile::remove(options);
    QSignalSpy closed(window_.get(), &MainWindow::closed);
    EXPECT_TRUE(window_->close());
    EXPECT_EQ(closed.size(), 1);
    EXPECT_FALSE(bus_->IsRunning());
    EXPECT_TRUE(QFileInfo::exists(options)) << options.toStdString();
}

// The settings command, cancelled: it paused, rewrote option.ini with unchanged values and
// posted the step again. The about command pauses and shows the box until OK.
TEST_F(MainWindowTest, SettingsCancelledStillSavesAndPostsTheStepAboutPauses)
{
    Recorder recorder(*bus_);
    bus_->AddListener(&recorder);
    const QString options = ViewerOptions::DefaultPath();
    QFile::remove(options);
    const ViewerOptions before = window_->Options();
    int dialogs = 0;
    // The modal call it guards runs its own event loop, so the timer is armed before each call.
    // After 50 ms it rejects whatever modal dialog is active and counts it.
    const auto closeTheDialog = [&] {
        QTimer::singleShot(50, [&] {
            if (auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
                ++dialogs;
                dialog->reject();
            }
        });
    };
    closeTheDialog();
    window_->OnBnClickedOptionBtn();
    EXPECT_EQ(dialogs, 1);
    EXPECT_TRUE(QFileInfo::exists(options)) << options.toStdString();
    // Cancelling keeps the option values even though the file is rewritten.
    EXPECT_EQ(window_->Options().playValue, before.playValue);
    ASSERT_TRUE(WaitForDelivery(recorder, VIDEO_FRAME_POSITION_SLIDER_INTERVAL_VALUE_CHANGED))
        << "the step was not posted";
    ASSERT_TRUE(WaitForDelivery(recorder, VIDEO_PAUSE));

    closeTheDialog();
    window_->OnBnClickedHelpBtn();
    EXPECT_EQ(dialogs, 2) << "the about box did not show";
    bus_->RemoveListener(&recorder);
}

// option.ini cannot be written (here a folder stands in its place; a read-only file or a full
// disk answer alike): the settings command says so in a box naming the file and the reason the
// first time, and only the log and standard error afterwards.
TEST_F(MainWindowTest, AFailedSaveOfTheOptionsIsSaidOnce)
{
    const QString options = ViewerOptions::DefaultPath();
    QFile::remove(options);
    // A folder at the file's path makes the save fail.
    ASSERT_TRUE(QDir().mkpath(options));
    QStringList boxes;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* modal = QApplication::activeModalWidget();
        // The message box is tested first because QMessageBox is a QDialog: the other branch would
        // reject it without recording its text.
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            boxes.push_back(box->text());
            box->accept();
        } else if (auto* dialog = qobject_cast<QDialog*>(modal)) {
            dialog->reject(); // the settings dialog, cancelled: the options are saved
        }
    });
    poll.start(20);
    // Both settings commands fail to save, yet only one box is expected.
    window_->OnBnClickedOptionBtn();
    window_->OnBnClickedOptionBtn();
    poll.stop();
    // The folder is removed before the assertions, since a failed ASSERT returns from the test.
    QDir(options).removeRecursively();
    ASSERT_EQ(boxes.size(), 1) << boxes.join(u'|').toStdString();
    // The box text names the file and the reason, a folder in its place.
    EXPECT_TRUE(boxes.first().contains(options)) << boxes.first().toStdString();
    EXPECT_TRUE(boxes.first().contains(QStringLiteral("folder"))) << boxes.first().toStdString();
}

TEST_F(MainWindowTest, CloseWhileAHandlersBoxIsOpen)
{
    QSignalSpy closed(window_.get(), &MainWindow::closed);
    // The bus holds while the box is open; the close comes meanwhile.
    QTimer poll;
    // closeAsked limits the close to one call, though the timer keeps firing while the window
    // closes.
    bool closeAsked = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (window_->NotFoundBox() != nullptr && !closeAsked) {
            closeAsked = true;
            window_->close();
        }
    });
    poll.start(10);
    // VIDEO_FILE_NOT_FOUND makes the window show NotFoundBox. The close arrives while that box is
    // open and must still finish and stop the bus.
    bus_->Post(VIDEO_FILE_NOT_FOUND);
    ASSERT_TRUE(WaitUntil([&] { return !closed.isEmpty(); }, kWaitMs))
        << "waiting for the window to close (box shown: " << closeAsked << ")";
    EXPECT_TRUE(closeAsked);
    EXPECT_FALSE(bus_->IsRunning());
}

TEST(ItemPicker, FoldersFromTheListFilesFromTheNameBox)
{
    // root holds a folder called card and two empty files, a.mp4 and b.mp4.
    testing_support::TempFolder root;
    QDir(root.Path()).mkpath(QStringLiteral("card"));
    for (const char* name : {"a.mp4", "b.mp4"}) {
        QFile f(root.Path(QString::fromLatin1(name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    // pick opens a picker on root, selects the rows whose text is in names, presses Open and
    // returns the chosen items.
    const auto pick = [&](const QStringList& names) {
        ItemPicker picker(nullptr, root.Path());
        picker.setNameFilter(QStringLiteral("*"));
        picker.show();
        auto* view = picker.findChild<QAbstractItemView*>(QStringLiteral("listView"));
        EXPECT_NE(view, nullptr);
        if (view == nullptr) {
            return QStringList{};
        }
        const auto rows = [&] {
            return view->model()->rowCount(view->rootIndex());
        };
        // The listing fills in after show, and three rows means card, a.mp4 and b.mp4 are all
        // there.
        EXPECT_TRUE(WaitUntil([&] { return rows() >= 3; }, kWaitMs))
            << "waiting for the folder listing";
        for (int row = 0; row < rows(); ++row) {
            const QModelIndex index = view->model()->index(row, 0, view->rootIndex());
            if (names.contains(index.data().toString())) {
                view->selectionModel()->select(index, QItemSelectionModel::Select |
                                                          QItemSelectionModel::Rows);
            }
        }
        // Pending events are processed so the selection reaches the picker before the Open button
        // is checked.
        QCoreApplication::processEvents();
        auto* ok = picker.findChild<QDialogButtonBox*>(QStringLiteral("buttonBox"))
                       ->button(QDialogButtonBox::Open);
        WaitUntil([&] { return ok->isEnabled(); }, 1000);
        EXPECT_TRUE(ok->isEnabled()) << "OK is always possible";
        ok->click();
        EXPECT_EQ(picker.result(), QDialog::Accepted);
        return picker.ChosenItems();
    };
    const QString f = root.Path();
    // Nothing selected chooses the shown folder itself, with a trailing slash. When rows are
    // selected, the folder comes before the files.
    EXPECT_EQ(pick({}), QStringList{f + "/"});
    EXPECT_EQ(pick({"a.mp4", "b.mp4", "card"}),
              (QStringList{f + "/card", f + "/a.mp4", f + "/b.mp4"}));
}

// A path typed into the name box, then Enter, opens what was typed: a full path, or a name
// in the folder shown.
TEST(ItemPicker, EnterOpensWhatWasTyped)
{
    testing_support::TempFolder root;
    testing_support::TempFolder elsewhere;
    QDir(elsewhere.Path()).mkpath(QStringLiteral("card"));
    struct Case
    {
        QString typed;
        QString chosen;
    };
    // b.mp4 does not exist in root, yet the typed name is still joined onto the shown folder.
    const Case cases[] = {
        {elsewhere.Path() + QStringLiteral("/card"), elsewhere.Path() + QStringLiteral("/card")},
        {QStringLiteral("b.mp4"), root.Path() + QStringLiteral("/b.mp4")},
    };
    for (const Case& c : cases) {
        ItemPicker picker(nullptr, root.Path());
        picker.show();
        auto* nameBox = picker.findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        ASSERT_NE(nameBox, nullptr);
        nameBox->setFocus();
        QTest::keyClicks(nameBox, c.typed);
        QTest::keyClick(nameBox, Qt::Key_Return);
        // Enter accepts the picker, which then hides; the chosen item is read afterwards.
        EXPECT_TRUE(WaitUntil([&] { return !picker.isVisible(); }, kWaitMs))
            << c.typed.toStdString();
        EXPECT_EQ(picker.ChosenItems(), QStringList{c.chosen}) << c.typed.toStdString();
    }
}

} // namespace
