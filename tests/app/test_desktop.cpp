// The program as a desktop application on an X display (xvfb-run): a second start hands its
// paths to the running window, the window's place is remembered and fits the screen (also at
// a scale factor of 2), every control has an accessible name in the window's language, the
// English window shows no Korean text in any of its dialogs and boxes, and the Korean window's
// dialogs, Qt's own among them, read Korean and are as dark as the window.

#include "app/about_box.h"
#include "app/app.h"
#include "app/clip_dialog.h"
#include "app/commands.h"
#include "app/main_window.h"
#include "app_test_support.h"
#include "base/string_table.h"
#include "catalogue/file_loader.h"
#include "controls/bitmap_button.h"
#include "controls/bitmap_slider.h"
#include "controls/control_ids.h"
#include "controls/pane_splitter.h"
#include "controls/skin_list.h"
#include "list/video_list_control.h"
#include "playback/channel_view.h"
#include "playback/player_pane.h"
#include "settings_dialog/setup_dialog.h"
#include "support/temp_card.h"

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractSlider>
#include <QAccessible>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFontMetrics>
#include <QGroupBox>
#include <QGuiApplication>
#include <QLabel>
#include <QMenu>
#include <QMessageBox>
#include <QMouseEvent>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace velorina;
using app_testing::WaitUntil;

namespace {

constexpr int kWaitMs = 30000;

QString Card()
{
    return testing_support::TestCardsFolder() + QStringLiteral("/mixed");
}

const QRegularExpression kHangul(QStringLiteral("[\\x{1100}-\\x{11FF}\\x{3130}-\\x{318F}"
                                                "\\x{AC00}-\\x{D7AF}]"));

// The real program with the state report on, in folders of its own (config, runtime).
class Program
{
public:
    Program(const QString& home, const QStringList& args,
            const QList<std::pair<QString, QString>>& extraEnv = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("VELORINA_REPORT_STATE"), QStringLiteral("1"));
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home + QStringLiteral("/config"));
        env.insert(QStringLiteral("XDG_STATE_HOME"), home + QStringLiteral("/state"));
        env.insert(QStringLiteral("XDG_RUNTIME_DIR"), home + QStringLiteral("/runtime"));
        for (const auto& [name, value] : extraEnv) {
            if (value.isNull()) {
                env.remove(name); // a null value: the variable is not set
            } else {
                env.insert(name, value);
            }
        }
        process_.setProcessEnvironment(env);
        process_.start(QStringLiteral(VELORINA_PROGRAM), args);
    }
    ~Program()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // Waits for a line matching pattern; its captures (no match: the program ended or the
    // time ran out).
    QRegularExpressionMatch WaitFor(const QString& pattern, int limitMs = kWaitMs)
    {
        const QRegularExpression re(pattern);
        QRegularExpressionMatch match = re.match(last_);
        WaitUntil(
            [&] {
                process_.waitForReadyRead(20);
                while (process_.canReadLine()) {
                    last_ = QString::fromUtf8(process_.readLine()).trimmed();
                    if (const auto m = re.match(last_); m.hasMatch()) {
                        match = m;
                    }
                }
                return match.hasMatch() || process_.state() == QProcess::NotRunning;
            },
            limitMs);
        return match;
    }
    QProcess& Process() { return process_; }
    const QString& Last() const { return last_; }

private:
    QProcess process_;
    QString last_;
};

// A scratch home for the programs of one test, with a private runtime folder.
QString MakeHome(QTemporaryDir& dir)
{
    QDir(dir.path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(dir.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    return dir.path();
}

QString Xdotool(const QStringList& args)
{
    QProcess p;
    p.start(QStringLiteral("xdotool"), args);
    p.waitForFinished(10000);
    return QString::fromLocal8Bit(p.readAllStandardOutput()).trimmed();
}

// The X window's place in device pixels ("X=.. Y=.. WIDTH=.. HEIGHT=..").
QRect WindowRect(const QString& window)
{
    const QString shell =
        Xdotool({QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), window});
    const auto value = [&](const char* key) {
        const QRegularExpression re(QStringLiteral("%1=(-?\\d+)").arg(QLatin1String(key)));
        return re.match(shell).captured(1).toInt();
    };
    return QRect(value("X"), value("Y"), value("WIDTH"), value("HEIGHT"));
}

TEST(DesktopProgram, ASecondStartHandsItsPathsToTheRunningWindow)
{
    QTemporaryDir dir;
    const QString home = MakeHome(dir);
    Program first(home, {});
    ASSERT_TRUE(first.WaitFor(QStringLiteral("panes=1 recordings=0 ")).hasMatch())
        << first.Last().toStdString();

    // As a file manager opens a folder with the program: the running window opens it.
    Program second(home, {Card()});
    EXPECT_TRUE(second.WaitFor(QStringLiteral("handed-over paths=1")).hasMatch())
        << second.Last().toStdString();
    ASSERT_TRUE(second.Process().waitForFinished(kWaitMs));
    EXPECT_EQ(second.Process().exitCode(), 0);
    const int expected = static_cast<int>(CFileLoader().LoadFiles({Card()}, {}).recordings.size());
    EXPECT_TRUE(first.WaitFor(QStringLiteral("recordings=%1 ").arg(expected)).hasMatch())
        << first.Last().toStdString();

    // Without paths: the running window only comes to the front.
    Program third(home, {});
    ASSERT_TRUE(third.Process().waitForFinished(kWaitMs));
    EXPECT_EQ(third.Process().exitCode(), 0);
    EXPECT_TRUE(first.WaitFor(QStringLiteral("received paths=0")).hasMatch());
    EXPECT_EQ(first.Process().state(), QProcess::Running);
}

// Another user's lock, naming a live process of theirs, and a listening socket of theirs in
// each folder given, as that user ("nobody"; the tests run as root). Says "ready" once they
// are there and "connected" for every connection to one of the sockets.
class OtherUsersCopy
{
public:
    explicit OtherUsersCopy(const QStringList& folders)
    {
        static const char* const kScript = R"py(
import os, select, socket, sys
exe = os.path.basename(os.readlink("/proc/self/exe"))
listeners = []
for folder in sys.argv[1:]:
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "velorina.lock"), "w") as lock:
        lock.write("%d\n%s\n%s\n" % (os.getpid(), exe, socket.gethostname()))
    listener = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
    listener.bind(os.path.join(folder, "velorina.socket"))
    listener.listen(8)
    listeners.append(listener)
print("ready", flush=True)
while True:
    for ready in select.select(listeners + [sys.stdin], [], [])[0]:
        if ready is sys.stdin:
            if not sys.stdin.buffer.read1(1):
                sys.exit(0)
        else:
            ready.accept()[0].close()
            print("connected", flush=True)
)py";
        process_.start(
            QStringLiteral("setpriv"),
            QStringList{QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                        QStringLiteral("--clear-groups"), QStringLiteral("/usr/bin/python3"),
                        QStringLiteral("-c"), QString::fromUtf8(kScript)} +
                folders);
        WaitUntil(
            [&] {
                process_.waitForReadyRead(20);
                output_ += QString::fromUtf8(process_.readAll());
                return output_.contains(QStringLiteral("ready")) ||
                       process_.state() == QProcess::NotRunning;
            },
            kWaitMs);
    }
    ~OtherUsersCopy()
    {
        process_.kill();
        process_.waitForFinished(5000);
    }
    OtherUsersCopy(const OtherUsersCopy&) = delete;
    OtherUsersCopy& operator=(const OtherUsersCopy&) = delete;

    // Everything it printed (and its errors) so far.
    QString Output()
    {
        output_ += QString::fromUtf8(process_.readAll());
        return output_ + QString::fromUtf8(process_.readAllStandardError());
    }

private:
    QProcess process_;
    QString output_;
};

// The lock and the socket are only looked for in a runtime folder of the user's own that
// nobody else can enter. With none (the variable unset and the fallback in the temporary
// folder made by another user first, or a runtime folder of another user's or open to all),
// another user's lock and socket there must neither end this start nor receive its paths:
// the start says it runs without single-instance handling and shows its own window.
TEST(DesktopProgram, RunsOnItsOwnWithoutAPrivateRuntimeFolder)
{
    if (::geteuid() != 0 || QStandardPaths::findExecutable(QStringLiteral("setpriv")).isEmpty()) {
        GTEST_SKIP() << "needs root and setpriv to write files as another user";
    }
    QTemporaryDir dir;
    const QString home = MakeHome(dir);
    // A shared temporary folder as /tmp is: anyone may add to it, nobody removes others' files.
    const QString shared = home + QStringLiteral("/tmp");
    const QString open = shared + QStringLiteral("/open");
    ASSERT_TRUE(QDir().mkpath(open));
    ASSERT_EQ(::chmod(QFile::encodeName(home).constData(), 0755), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(shared).constData(), 01777), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(open).constData(), 0777), 0);

    struct Case
    {
        const char* name;
        QString runtime; // null: XDG_RUNTIME_DIR is not set
        QStringList planted;
    };
    const Case cases[] = {
        {"unset", QString(), {shared + QStringLiteral("/runtime-root"), shared}},
        {"another user's",
         shared + QStringLiteral("/theirs"),
         {shared + QStringLiteral("/theirs")}},
        {"open to all", open, {open}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OtherUsersCopy theirs(c.planted);
        ASSERT_TRUE(theirs.Output().contains(QStringLiteral("ready")))
            << theirs.Output().toStdString();
        Program start(
            home, {Card()},
            {{QStringLiteral("XDG_RUNTIME_DIR"), c.runtime}, {QStringLiteral("TMPDIR"), shared}});
        EXPECT_TRUE(start.WaitFor(QStringLiteral("panes=1 ")).hasMatch())
            << "no window of its own; last line: " << start.Last().toStdString();
        EXPECT_EQ(start.Process().state(), QProcess::Running);
        EXPECT_TRUE(QString::fromLocal8Bit(start.Process().readAllStandardError())
                        .contains(QStringLiteral("running without single-instance handling")));
        EXPECT_FALSE(theirs.Output().contains(QStringLiteral("connected")));
    }
}

// Without a sound device every recording's audio output fails, and libvlc said so on
// standard error in several lines per recording. The program says it once; playback goes on.
TEST(DesktopProgram, NoSoundDeviceIsSaidOnce)
{
    QTemporaryDir dir;
    const QString home = MakeHome(dir);
    // With the log on: libvlc's messages are kept there.
    const QString config = home + QStringLiteral("/config/velorina");
    ASSERT_TRUE(QDir().mkpath(config));
    QFile options(config + QStringLiteral("/option.ini"));
    ASSERT_TRUE(options.open(QIODevice::WriteOnly));
    options.write("[OPTION]\r\nUSE_LOG=TRUE\r\n");
    options.close();
    Program p(home, {Card()},
              {{QStringLiteral("ALSA_CONFIG_PATH"), QStringLiteral(VELORINA_NO_SOUND_CONFIG)},
               {QStringLiteral("PULSE_SERVER"), home + QStringLiteral("/no-pulse-server")}});
    // The third recording plays: two have been opened and played through.
    EXPECT_TRUE(p.WaitFor(QStringLiteral(" current=2 playing=1 ")).hasMatch())
        << p.Last().toStdString();
    const QStringList lines =
        QString::fromLocal8Bit(p.Process().readAllStandardError()).split(u'\n');
    // libvlc's lines and ALSA's own ("ALSA lib pcm.c:...: Unknown PCM default"), which its
    // library prints at every try of libvlc's ALSA output.
    QStringList sound;
    for (const QString& line : lines) {
        if (line.contains(QStringLiteral("audio"), Qt::CaseInsensitive) ||
            line.contains(QStringLiteral("sound"), Qt::CaseInsensitive) ||
            line.startsWith(QStringLiteral("ALSA"))) {
            sound << line;
        }
    }
    ASSERT_EQ(sound.size(), 1) << sound.join(u'\n').toStdString();
    EXPECT_TRUE(sound.front().startsWith(QStringLiteral("velorina: no sound: ")))
        << sound.front().toStdString();
    QString log;
    const QDir logs(home + QStringLiteral("/state/velorina/LOG"));
    for (const QString& name : logs.entryList(QDir::Files)) {
        QFile file(logs.filePath(name));
        if (file.open(QIODevice::ReadOnly)) {
            log += QString::fromUtf8(file.readAll());
        }
    }
    EXPECT_GE(log.count(QStringLiteral("libvlc audio output error")), 2)
        << "libvlc's messages are missing from the log";
    EXPECT_GE(log.count(QStringLiteral("ALSA ")), 1) << "ALSA's messages are missing from the log";
}

TEST(DesktopProgram, RemembersItsPlaceAndFitsTheScreen)
{
    if (QStandardPaths::findExecutable(QStringLiteral("xdotool")).isEmpty()) {
        GTEST_SKIP() << "xdotool is missing (scripts/install-deps.sh installs it)";
    }
    QTemporaryDir dir;
    const QString home = MakeHome(dir);
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    // The screen is lower than the window's least height: the window takes the whole height.
    const QRect moved(40, 0, 1150, std::min(screen.height(), 758));
    {
        Program p(home, {});
        const auto shown = p.WaitFor(QStringLiteral("shown window=(\\d+)"));
        ASSERT_TRUE(shown.hasMatch()) << p.Last().toStdString();
        const QString window = shown.captured(1);
        // The first start: inside the screen.
        EXPECT_TRUE(screen.contains(WindowRect(window)));
        Xdotool({QStringLiteral("windowsize"), QStringLiteral("--sync"), window,
                 QString::number(moved.width()), QString::number(moved.height())});
        Xdotool({QStringLiteral("windowmove"), QStringLiteral("--sync"), window,
                 QString::number(moved.x()), QString::number(moved.y())});
        ASSERT_TRUE(WaitUntil([&] { return WindowRect(window).size() == moved.size(); }, kWaitMs));
        Xdotool({QStringLiteral("windowfocus"), QStringLiteral("--sync"), window,
                 QStringLiteral("key"), QStringLiteral("alt+F4")});
        ASSERT_TRUE(p.Process().waitForFinished(kWaitMs));
    }
    {
        Program p(home, {});
        const auto shown = p.WaitFor(QStringLiteral("shown window=(\\d+)"));
        ASSERT_TRUE(shown.hasMatch()) << p.Last().toStdString();
        const QRect again = WindowRect(shown.captured(1));
        EXPECT_EQ(again.size(), moved.size());
        EXPECT_EQ(again.topLeft(), moved.topLeft());
    }
    // At a scale factor of 2 the window's least size is larger than the screen: the window
    // is made to fit it.
    {
        QTemporaryDir fresh;
        Program p(MakeHome(fresh), {}, {{QStringLiteral("QT_SCALE_FACTOR"), QStringLiteral("2")}});
        const auto shown = p.WaitFor(QStringLiteral("shown window=(\\d+)"));
        ASSERT_TRUE(shown.hasMatch()) << p.Last().toStdString();
        const QRect placed = WindowRect(shown.captured(1));
        EXPECT_TRUE(screen.contains(placed))
            << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
    }
}

// The window with its real panes in one language; gone before the language changes.
struct Window
{
    explicit Window(Language language)
    {
        StringTable::SetLanguage(language);
        bus = std::make_unique<MessageBus>();
        window = std::make_unique<MainWindow>(*bus);
        window->OnInitDialog();
        window->show();
        window->CreatePanes();
    }
    ~Window()
    {
        window->close();
        WaitUntil([&] { return !bus->IsRunning(); }, kWaitMs);
        window.reset();
        bus->Shutdown();
    }
    Window(const Window&) = delete;
    Window& operator=(const Window&) = delete;

    std::unique_ptr<MessageBus> bus;
    std::unique_ptr<MainWindow> window;
};

bool IsControl(const QWidget* w)
{
    return qobject_cast<const QAbstractButton*>(w) != nullptr ||
           qobject_cast<const QAbstractSlider*>(w) != nullptr ||
           qobject_cast<const CBitmapSlider*>(w) != nullptr ||
           qobject_cast<const QAbstractItemView*>(w) != nullptr;
}

// Maximised when closed, maximised when started again; back to normal, remembered as normal.
// (No window manager here: the window's own state is what it asked for and what it saves.)
TEST(DesktopProgram, RemembersTheMaximisedState)
{
    QTemporaryDir config;
    const QByteArray before = qgetenv("XDG_CONFIG_HOME");
    qputenv("XDG_CONFIG_HOME", config.path().toUtf8());
    const QString placeFile = MainWindow::PlaceFilePath();
    QFile::remove(placeFile);
    const auto remembered = [&] {
        return QSettings(placeFile, QSettings::IniFormat)
            .value(QStringLiteral("window/maximised"))
            .toString();
    };
    const auto start = [](Window& w) {
        w.window->hide();
        w.window->ShowAsRemembered();
        QCoreApplication::processEvents();
    };
    {
        Window w(Language::English);
        start(w);
        EXPECT_FALSE(w.window->windowState() & Qt::WindowMaximized);
        w.window->ToggleMaximised();
        EXPECT_TRUE(w.window->windowState() & Qt::WindowMaximized);
    }
    EXPECT_EQ(remembered(), QStringLiteral("true"));
    {
        Window w(Language::English);
        start(w);
        EXPECT_TRUE(w.window->windowState() & Qt::WindowMaximized);
        w.window->ToggleMaximised();
        EXPECT_FALSE(w.window->windowState() & Qt::WindowMaximized);
    }
    EXPECT_EQ(remembered(), QStringLiteral("false"));
    if (before.isNull()) {
        qunsetenv("XDG_CONFIG_HOME");
    } else {
        qputenv("XDG_CONFIG_HOME", before);
    }
}

TEST(Accessibility, EveryControlHasANameAndDescriptionInTheWindowsLanguage)
{
    for (const Language language : {Language::English, Language::Korean}) {
        SCOPED_TRACE(language == Language::Korean ? "Korean" : "English");
        Window w(language);
        ASSERT_NE(w.window->Player(), nullptr);
        int controls = 0;
        for (QWidget* c : w.window->findChildren<QWidget*>()) {
            if (!IsControl(c) || !c->isVisibleTo(w.window.get())) {
                continue;
            }
            ++controls;
            const std::string what = std::string(c->metaObject()->className()) + " id " +
                                     std::to_string(c->property("velorinaControlId").toInt()) +
                                     " \"" + c->objectName().toStdString() + "\"";
            EXPECT_FALSE(c->accessibleName().trimmed().isEmpty()) << what;
            // What the accessibility bridge (AT-SPI) hands a screen reader.
            if (QAccessibleInterface* a = QAccessible::queryAccessibleInterface(c)) {
                EXPECT_EQ(a->text(QAccessible::Name), c->accessibleName()) << what;
                EXPECT_EQ(a->text(QAccessible::Description), c->accessibleDescription()) << what;
            } else {
                ADD_FAILURE() << what << " has no accessible interface";
            }
            EXPECT_FALSE(c->accessibleDescription().trimmed().isEmpty()) << what;
            if (language == Language::English) {
                EXPECT_FALSE(c->accessibleName().contains(kHangul))
                    << what << ": " << c->accessibleName().toStdString();
                EXPECT_FALSE(c->accessibleDescription().contains(kHangul)) << what;
            } else {
                EXPECT_TRUE(c->accessibleDescription().contains(kHangul)) << what;
            }
        }
        EXPECT_GT(controls, 20); // the transport, sliders, toolbar, list and its filters
    }
}

// The transport without a mouse: Tab reaches the play button, Return presses it.
TEST(Keyboard, TheTransportIsReachedWithTabAndPressedWithReturn)
{
    Window w(Language::English);
    w.window->InstallRecordings(CFileLoader().LoadFiles({Card()}, {}).recordings);
    ASSERT_TRUE(WaitUntil([&] { return w.window->Player()->View(0)->IsShowingVideo(); }, kWaitMs));
    w.window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.window.get()));
    auto* play =
        qobject_cast<QAbstractButton*>(w.window->Player()->Control(ids::player_pane::kPlay));
    ASSERT_NE(play, nullptr);
    bool reached = false;
    for (int i = 0; i < 100 && !reached; ++i) {
        QWidget* focus = w.window->focusWidget();
        QTest::keyClick(focus != nullptr ? focus : w.window.get(), Qt::Key_Tab);
        reached = w.window->focusWidget() == play;
    }
    ASSERT_TRUE(reached) << "Tab never reached the play button";
    const bool before = w.window->Player()->Engine().PlayRequested();
    QSignalSpy clicked(play, &QAbstractButton::clicked);
    QTest::keyClick(play, Qt::Key_Return);
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_NE(w.window->Player()->Engine().PlayRequested(), before);
}

// F11 and a double click on the video: the video alone on the whole screen, and back.
TEST(FullScreen, F11AndADoubleClickOnTheVideo)
{
    Window w(Language::English);
    MainWindow& window = *w.window;
    window.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
    const auto fullScreen = [&](bool on) {
        return WaitUntil(
            [&] { return window.isFullScreen() == on && window.VideoMaximised() == on; }, kWaitMs);
    };
    QTest::keyClick(&window, Qt::Key_F11);
    EXPECT_TRUE(fullScreen(true));
    QTest::keyClick(&window, Qt::Key_F11);
    EXPECT_TRUE(fullScreen(false));

    QWidget* video = window.Player()->View(0);
    QTest::mouseDClick(video, Qt::LeftButton, Qt::NoModifier, video->rect().center());
    EXPECT_TRUE(fullScreen(true));
    // Escape leaves full screen first, as video players do.
    QTest::keyClick(&window, Qt::Key_Escape);
    EXPECT_TRUE(fullScreen(false));
}

// Every text a widget tree shows or reads out.
QStringList TextsOf(QWidget* root)
{
    QStringList texts{root->windowTitle(), root->toolTip(), root->accessibleName(),
                      root->accessibleDescription()};
    for (QWidget* w : root->findChildren<QWidget*>()) {
        texts << w->toolTip() << w->accessibleName() << w->accessibleDescription();
        if (const auto* label = qobject_cast<QLabel*>(w)) {
            texts << label->text();
        } else if (const auto* button = qobject_cast<QAbstractButton*>(w)) {
            texts << button->text();
        } else if (const auto* group = qobject_cast<QGroupBox*>(w)) {
            texts << group->title();
        }
    }
    if (const auto* box = qobject_cast<QMessageBox*>(root)) {
        texts << box->text();
    }
    std::function<void(const QMenu*)> menuTexts = [&](const QMenu* menu) {
        for (const QAction* a : menu->actions()) {
            texts << a->text();
            if (a->menu() != nullptr) {
                menuTexts(a->menu());
            }
        }
    };
    if (const auto* menu = qobject_cast<QMenu*>(root)) {
        menuTexts(menu);
    }
    texts.removeAll(QString());
    return texts;
}

// Opens a modal dialog with open(), collects its texts once it shows, then closes it.
QStringList TextsOfModal(const std::function<void()>& open)
{
    QStringList texts;
    QTimer::singleShot(0, [&] {
        WaitUntil([] { return QApplication::activeModalWidget() != nullptr; }, kWaitMs);
        if (QWidget* modal = QApplication::activeModalWidget()) {
            texts = TextsOf(modal);
            texts << QString::fromLatin1(modal->metaObject()->className());
            modal->close();
        }
    });
    open();
    return texts;
}

TEST(EnglishWindow, NoKoreanTextInAnyDialogOrBox)
{
    Window w(Language::English);
    MainWindow& window = *w.window;
    struct Case
    {
        const char* name;
        std::function<QStringList()> texts;
    };
    const Case cases[] = {
        {"main window",
         [&] {
             return TextsOf(&window);
         }},
        {"context menu",
         [&] {
             window.ShowContextMenu(window.mapToGlobal(QPoint(200, 200)));
             WaitUntil([&] { return window.ContextMenu() != nullptr; }, kWaitMs);
             QStringList t = TextsOf(window.ContextMenu());
             window.ContextMenu()->close();
             return t;
         }},
        {"about box",
         [&] {
             return TextsOfModal([&] { window.OnBnClickedHelpBtn(); });
         }},
        {"settings dialog",
         [&] {
             return TextsOfModal([&] { window.OnBnClickedOptionBtn(); });
         }},
        {"open dialog",
         [&] {
             return TextsOfModal([&] { window.OnBnClickedOpenVideoBtn(); });
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QStringList texts = c.texts();
        EXPECT_FALSE(texts.isEmpty());
        for (const QString& text : texts) {
            EXPECT_FALSE(text.contains(kHangul)) << text.toStdString();
        }
    }
    // The menu's spelling.
    window.ShowContextMenu(window.mapToGlobal(QPoint(200, 200)));
    EXPECT_TRUE(TextsOf(window.ContextMenu()).contains(QStringLiteral("Previous (Page Up)")));
    window.ContextMenu()->close();
}

// The per-user folders of one test: a fresh config folder (no remembered place), the one before
// back afterwards.
class FreshConfig
{
public:
    FreshConfig() : before_(qgetenv("XDG_CONFIG_HOME"))
    {
        qputenv("XDG_CONFIG_HOME", dir_.path().toUtf8());
    }
    ~FreshConfig()
    {
        if (before_.isNull()) {
            qunsetenv("XDG_CONFIG_HOME");
        } else {
            qputenv("XDG_CONFIG_HOME", before_);
        }
    }
    FreshConfig(const FreshConfig&) = delete;
    FreshConfig& operator=(const FreshConfig&) = delete;

private:
    QTemporaryDir dir_;
    QByteArray before_;
};

// Every text of the list pane against the rectangle it is drawn in (its font's metrics): the
// column titles, every row's cells (a trip's header in bold), the filter buttons' captions;
// none under the scroll bar, the pane inside the window.
void ExpectListTextsWhole(const MainWindow& window)
{
    ListPane* pane = window.List();
    CSkinListCtrl* list = pane->List();
    EXPECT_TRUE(window.rect().contains(QRect(pane->mapTo(&window, QPoint()), pane->size())));
    const int visibleEnd = list->ScrollBar()->geometry().left(); // in the pane
    const auto end = [&](const QWidget* from, const QRect& r) {
        return from->mapTo(pane, r.topLeft()).x() + r.width();
    };
    CSkinHeaderCtrl* header = list->SkinHeader();
    const QFontMetrics titles(header->font());
    for (int column = 0; column <= ListPane::kPeakColumn; ++column) {
        const QString text = list->HeaderText(column);
        const QRect r = header->TitleRect(column);
        EXPECT_LE(titles.horizontalAdvance(text), r.width()) << text.toStdString();
        EXPECT_LE(end(header->viewport(), r), visibleEnd) << text.toStdString();
    }
    QFont boldFont = list->font();
    boldFont.setBold(true);
    ASSERT_GT(list->RowCount(), 0);
    for (int row = 0; row < list->RowCount(); ++row) {
        const QFontMetrics cells(pane->IsTripHeader(row) ? boldFont : list->font());
        for (int column = 0; column <= ListPane::kPeakColumn; ++column) {
            const QString text = list->Text(row, column);
            if (text.isEmpty()) {
                continue;
            }
            const QRect r = list->TextRect(row, column);
            EXPECT_LE(cells.horizontalAdvance(text), r.width())
                << "row " << row << ": " << text.toStdString();
            EXPECT_LE(end(list->viewport(), r), visibleEnd)
                << "row " << row << ": " << text.toStdString();
        }
    }
    for (int f = 0; f < ListPane::kFilterCount; ++f) {
        const CMyBitmapButton* button = pane->Button(static_cast<ListPane::Filter>(f));
        if (!button->isVisibleTo(pane)) {
            continue;
        }
        EXPECT_LE(QFontMetrics(button->font()).horizontalAdvance(button->text()), button->width())
            << button->text().toStdString();
        EXPECT_TRUE(pane->rect().contains(button->geometry())) << button->text().toStdString();
    }
}

// Opens the mixed card and waits for its rows.
void OpenCard(MainWindow& window)
{
    QSignalSpy opened(&window, &MainWindow::openFinished);
    ASSERT_TRUE(window.OpenDropped({Card()}));
    ASSERT_TRUE(WaitUntil(
        [&] {
            return !opened.isEmpty() && window.Bus().RecordingCount() > 0 &&
                   window.List()->List()->RowCount() == window.Bus().RecordingCount();
        },
        kWaitMs));
}

// The list can be read: every text whole in both languages, in the window of the first start
// (here also its least size: the screen is lower than the window's least height) and as large
// as the screen, with the rows grouped by trip and not, on the card with every kind of
// recording (an unfinished one's type is the longest text).
TEST(ListPane, EveryTextFitsWhereItIsDrawn)
{
    for (const Language language : {Language::English, Language::Korean}) {
        SCOPED_TRACE(language == Language::Korean ? "Korean" : "English");
        const FreshConfig config; // the first start
        Window w(language);
        MainWindow& window = *w.window;
        window.hide();
        window.ShowAsRemembered();
        OpenCard(window);
        CSkinListCtrl* list = window.List()->List();
        ASSERT_GT(list->RowCount(), 10);
        // The peaks, once the pass behind playback has read every recording.
        EXPECT_TRUE(WaitUntil(
            [&] {
                for (int row = 0; row < list->RowCount(); ++row) {
                    if (!list->Text(row, ListPane::kPeakColumn).isEmpty()) {
                        return true;
                    }
                }
                return false;
            },
            kWaitMs));
        const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
        const QRect sizes[] = {window.geometry(), screen};
        EXPECT_EQ(sizes[0].size(), MinimumWindowSize(screen));
        for (const QRect& size : sizes) {
            window.setGeometry(size);
            QCoreApplication::processEvents();
            for (const bool grouped : {false, true}) {
                SCOPED_TRACE(std::to_string(window.width()) + "x" +
                             std::to_string(window.height()) + (grouped ? ", by trip" : ""));
                window.List()->SetGroupByTrip(grouped);
                QCoreApplication::processEvents();
                ExpectListTextsWhole(window);
            }
        }
    }
}

// The splitter between the player and the map and list column: dragged left, it widens the
// column (the list's columns share the room), never past the player's least width; the width
// comes back with the window.
TEST(ListPane, TheSplitterWidensTheColumnAndIsRemembered)
{
    const FreshConfig config;
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    int chosen = 0;
    {
        Window w(Language::English);
        MainWindow& window = *w.window;
        window.hide();
        window.ShowAsRemembered();
        window.setGeometry(screen);
        OpenCard(window);
        const int before = window.SideWidth();
        EXPECT_EQ(window.List()->width(), before);
        const int dateColumn = window.List()->List()->columnWidth(1);
        PaneSplitter* bar = window.Splitter();
        ASSERT_NE(bar, nullptr);
        const auto drag = [&](int by) {
            const QPoint grip(bar->width() / 2, bar->height() / 2);
            QTest::mousePress(bar, Qt::LeftButton, {}, grip);
            QMouseEvent move(QEvent::MouseMove, grip + QPoint(by, 0),
                             bar->mapToGlobal(grip + QPoint(by, 0)), Qt::NoButton, Qt::LeftButton,
                             Qt::NoModifier);
            QApplication::sendEvent(bar, &move);
            QTest::mouseRelease(bar, Qt::LeftButton, {}, grip + QPoint(by, 0));
            QCoreApplication::processEvents();
        };
        drag(-100);
        EXPECT_EQ(window.SideWidth(), before + 100);
        EXPECT_EQ(window.List()->width(), before + 100);
        EXPECT_EQ(window.MapArea()->width(), before + 100);
        EXPECT_EQ(window.Player()->width(), window.width() - 15 - (before + 100));
        EXPECT_GT(window.List()->List()->columnWidth(1), dateColumn);
        ExpectListTextsWhole(window);
        // As far as the player's least width.
        drag(-window.width());
        EXPECT_EQ(window.Player()->width(), kMinimumPlayerWidth);
        drag(window.width() - window.Player()->width() - 15 - (before + 100));
        chosen = window.SideWidth();
        EXPECT_EQ(chosen, before + 100);
    }
    Window again(Language::English);
    again.window->hide();
    again.window->ShowAsRemembered();
    QCoreApplication::processEvents();
    EXPECT_EQ(again.window->SideWidth(), chosen);
    EXPECT_EQ(again.window->List()->width(), chosen);
}

// The average grey of what a widget shows, as it is drawn.
double MeanGrey(QWidget* widget)
{
    const QImage image = widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    double sum = 0;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            sum += qGray(image.pixel(x, y));
        }
    }
    return image.isNull() ? 255.0 : sum / (image.width() * image.height());
}

// Opens a modal window with open(); once it shows (in front of any shown before), look sees
// it, then it is closed.
void InModal(const std::function<void()>& open, const std::function<void(QWidget*)>& look)
{
    QWidget* const before = QApplication::activeModalWidget();
    bool seen = false;
    QTimer::singleShot(0, [&] {
        WaitUntil(
            [&] {
                QWidget* modal = QApplication::activeModalWidget();
                return modal != nullptr && modal != before && modal->isVisible();
            },
            kWaitMs);
        if (QWidget* modal = QApplication::activeModalWidget(); modal != before) {
            seen = true;
            look(modal);
            modal->close();
        }
    });
    open();
    EXPECT_TRUE(seen) << "no modal window showed";
}

// The texts of a dialog's standard buttons.
QStringList StandardButtonTexts(QWidget* dialog)
{
    QStringList texts;
    for (const QDialogButtonBox* box : dialog->findChildren<QDialogButtonBox*>()) {
        for (QAbstractButton* button : box->buttons()) {
            if (box->standardButton(button) != QDialogButtonBox::NoButton) {
                texts << button->text();
            }
        }
    }
    return texts;
}

// The Korean window as the program makes it: Qt's own buttons read Korean, and the dialogs,
// Qt's own among them, the menu and the folder chooser are drawn in the window's dark colours.
TEST(KoreanWindow, QtsOwnTextsReadKoreanAndEveryDialogIsDark)
{
    ASSERT_TRUE(UseLanguageAndLook(Language::Korean)) << "Qt's Korean translations are missing "
                                                         "(scripts/install-deps.sh installs them)";
    struct English // the next tests' window is English again
    {
        ~English() { UseLanguageAndLook(Language::English); }
    } english;
    Window w(Language::Korean);
    MainWindow& window = *w.window;
    w.window->InstallRecordings(CFileLoader().LoadFiles({Card()}, {}).recordings);
    ASSERT_TRUE(WaitUntil([&] { return w.bus->CurrentRecording() != nullptr; }, kWaitMs));
    constexpr double kDark = 100; // the light system colours average above 200
    const auto expectKoreanAndDark = [&](QWidget* shown, const char* what) {
        SCOPED_TRACE(what);
        const QStringList buttons = StandardButtonTexts(shown);
        for (const QString& text : buttons) {
            EXPECT_TRUE(text.contains(kHangul)) << text.toStdString();
        }
        EXPECT_LT(MeanGrey(shown), kDark);
        return buttons.size();
    };

    // The player pane's captions.
    for (const int id : {ids::player_pane::kSpanCaption, ids::player_pane::kPlaySpeedCaption}) {
        EXPECT_TRUE(window.Player()->LabelText(id).contains(kHangul))
            << window.Player()->LabelText(id).toStdString();
    }
    // Qt's open dialog, the picker, with its file types.
    InModal([&] { window.OnBnClickedOpenVideoBtn(); },
            [&](QWidget* picker) {
                EXPECT_GE(expectKoreanAndDark(picker, "picker"), 2);
                auto* files = qobject_cast<QFileDialog*>(picker);
                ASSERT_NE(files, nullptr);
                for (const QString& filter : files->nameFilters()) {
                    EXPECT_TRUE(filter.contains(kHangul)) << filter.toStdString();
                }
            });
    // The about box's credits: a standard Close button.
    InModal([&] { window.OnBnClickedHelpBtn(); },
            [&](QWidget* about) {
                auto* box = qobject_cast<AboutBox*>(about);
                ASSERT_NE(box, nullptr);
                InModal([&] { box->CreditsButton()->click(); },
                        [&](QWidget* credits) {
                            EXPECT_EQ(expectKoreanAndDark(credits, "credits"), 1);
                        });
            });
    // The settings dialog's folder chooser, Qt's own folder dialog.
    InModal([&] { window.OnBnClickedOptionBtn(); },
            [&](QWidget* settings) {
                auto* change = settings->findChild<QPushButton*>(
                    QString::number(ids::settings_dialog::kChangeDirectory));
                ASSERT_NE(change, nullptr);
                EXPECT_TRUE(TextsOf(settings).contains(QStringLiteral("X축, Y축, Z축")));
                InModal([&] { change->click(); },
                        [&](QWidget* chooser) {
                            EXPECT_GE(expectKoreanAndDark(chooser, "folder chooser"), 2);
                        });
            });
    // The clip dialog and the context menu.
    window.ShowClipDialog();
    auto* clip = window.findChild<ClipDialog*>();
    ASSERT_NE(clip, nullptr);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(clip));
    expectKoreanAndDark(clip, "clip dialog");
    clip->close();
    window.ShowContextMenu(window.mapToGlobal(QPoint(200, 200)));
    ASSERT_TRUE(WaitUntil(
        [&] { return window.ContextMenu() != nullptr && window.ContextMenu()->isVisible(); },
        kWaitMs));
    expectKoreanAndDark(window.ContextMenu(), "context menu");
    window.ContextMenu()->close();
}

// What was opened comes back: the recent list in the context menu, and the open dialog starting
// in the folder it showed last, also in a window made afterwards.
TEST(RecentItems, OpenedItemsAndTheLastFolderAreKept)
{
    const QString other = testing_support::TestCardsFolder() + QStringLiteral("/long");
    {
        Window w(Language::English);
        QSignalSpy opened(w.window.get(), &MainWindow::openFinished);
        ASSERT_TRUE(w.window->OpenDropped({Card()}));
        ASSERT_TRUE(WaitUntil([&] { return !opened.isEmpty(); }, kWaitMs));
        EXPECT_EQ(w.window->RecentItems().value(0), Card());

        // The picker, shown the other card's folder and accepted with nothing selected.
        QTimer::singleShot(0, [&] {
            WaitUntil([] { return QApplication::activeModalWidget() != nullptr; }, kWaitMs);
            if (auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
                picker->setDirectory(other);
                emit picker->directoryEntered(other);
                QMetaObject::invokeMethod(picker, "accept");
            }
        });
        opened.clear();
        w.window->OnBnClickedOpenVideoBtn();
        ASSERT_TRUE(WaitUntil([&] { return !opened.isEmpty(); }, kWaitMs));
        EXPECT_EQ(w.window->RecentItems(), (QStringList{other, Card()}));
    }
    Window later(Language::English);
    MainWindow& window = *later.window;
    window.ShowContextMenu(window.mapToGlobal(QPoint(200, 200)));
    const QList<QAction*> top = window.ContextMenu()->actions();
    ASSERT_FALSE(top.isEmpty());
    ASSERT_NE(top.back()->menu(), nullptr);
    EXPECT_EQ(top.back()->text(), QStringLiteral("Recent"));
    QStringList entries;
    for (const QAction* a : top.back()->menu()->actions()) {
        entries << a->text();
    }
    EXPECT_EQ(entries, (QStringList{other, Card()}));
    window.ContextMenu()->close();

    QString shownFolder;
    QTimer::singleShot(0, [&] {
        WaitUntil([] { return QApplication::activeModalWidget() != nullptr; }, kWaitMs);
        if (auto* picker = qobject_cast<QFileDialog*>(QApplication::activeModalWidget())) {
            shownFolder = picker->directory().absolutePath();
            picker->reject();
        }
    });
    window.OnBnClickedOpenVideoBtn();
    EXPECT_EQ(shownFolder, other);
}

} // namespace
