#include "app/app.h"

#include "app/accessible_names.h"
#include "app/dark_theme.h"
#include "app/instance_channel.h"
#include "app/main_window.h"
#include "app/state_report.h"
#include "base/log.h"
#include "base/string_table.h"
#include "controls/resource_manager.h"
#include "playback/vlc_function_table.h"
#include "playback/vlc_warm_up.h"
#include "telemetry/map_control.h"
#include "telemetry/map_page.h"
#include "velorina_version.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QImage>
#include <QLibraryInfo>
#include <QLockFile>
#include <QMessageBox>
#include <QPointer>
#include <QStandardPaths>
#include <QTranslator>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <unistd.h>

namespace velorina {

namespace {

// The camera maker's own texts in the Korean window, English ones in the English window.
struct FixedText
{
    const char* korean;
    const char* english;
    QString Text() const
    {
        return QString::fromUtf8(StringTable::CurrentLanguage() == Language::Korean ? korean
                                                                                    : english);
    }
};
const FixedText kAlreadyRunning{"이미 실행되고 있습니다", "Velorina Player is already running."};
const FixedText kNoImageLibrary{"그림 라이브러리를 초기화할 수 없습니다.",
                                "The picture library cannot be started."};
const FixedText kNotice{"알림", "Notice"};
// How long a second start waits for the running copy to take its paths.
constexpr int kHandOverTimeoutMs = 5000;

void PrintLine(FILE* stream, const QString& text)
{
    const QByteArray bytes = text.toLocal8Bit();
    std::fprintf(stream, "%s\n", bytes.constData());
    std::fflush(stream);
}

// Graphics start-up that fails ends in Qt's fatal message (and an abort): say it in one line.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext& /*context*/,
                           const QString& message)
{
    if (type == QtFatalMsg) {
        PrintLine(
            stderr,
            QStringLiteral("velorina: cannot start the display: %1").arg(message.simplified()));
        ::_exit(1);
    }
    // The warnings that lead up to it would only repeat the cause.
}

// Whether PNG pictures can be decoded: one tiny picture is, rather than listing every image
// format (which loads every image plug-in at start-up).
bool PngReaderWorks()
{
    static const unsigned char kPixel[] = {
        0x89, 0x50, 0x4E, 0x47, 0x0D, 0x0A, 0x1A, 0x0A, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x48,
        0x44, 0x52, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00, 0x00, 0x01, 0x08, 0x06, 0x00, 0x00,
        0x00, 0x1F, 0x15, 0xC4, 0x89, 0x00, 0x00, 0x00, 0x0D, 0x49, 0x44, 0x41, 0x54, 0x78,
        0x9C, 0x63, 0xF8, 0xCF, 0xC0, 0xF0, 0x1F, 0x00, 0x05, 0x00, 0x01, 0xFF, 0x89, 0x99,
        0x3D, 0x1D, 0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4E, 0x44, 0xAE, 0x42, 0x60, 0x82};
    QImage image;
    return image.loadFromData(kPixel, sizeof(kPixel), "PNG") && image.width() == 1;
}

// A reason why no window can be shown, before Qt tries; empty when one may.
QString DisplayProblem()
{
    const QByteArray platform = qgetenv("QT_QPA_PLATFORM");
    const bool x11 = !qEnvironmentVariableIsEmpty("DISPLAY");
    const bool wayland = !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (!platform.isEmpty() && !platform.startsWith("xcb") && !platform.startsWith("wayland")) {
        return {}; // offscreen, vnc ...: Qt will say itself
    }
    if (!x11) {
        return wayland
                   ? QStringLiteral("velorina: no X display (DISPLAY is not set); the video "
                                    "needs X11 or XWayland")
                   : QStringLiteral("velorina: no display (DISPLAY is not set); start it from a "
                                    "desktop session");
    }
    return {};
}

InstanceLock TakeInstanceLock(QLockFile& lock)
{
    // A lock left by a copy that crashed names a dead process; tryLock takes it over.
    lock.setStaleLockTime(0);
    if (lock.tryLock(0)) {
        return InstanceLock::Acquired;
    }
    return lock.error() == QLockFile::LockFailedError ? InstanceLock::Running
                                                      : InstanceLock::Failed;
}

} // namespace

CommandLine ParseCommandLine(const QStringList& arguments, const QList<QByteArray>& nativeArguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Plays the recordings of a two-channel dashcam card."));
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();
    const QCommandLineOption lang(QStringLiteral("lang"),
                                  QStringLiteral("Language of the texts: en or ko."),
                                  QStringLiteral("en|ko"));
    parser.addOption(lang);
    parser.addPositionalArgument(QStringLiteral("paths"),
                                 QStringLiteral("Folders and recordings to open, as if dropped."),
                                 QStringLiteral("[PATH...]"));

    CommandLine out;
    if (!parser.parse(arguments)) {
        out.exitCode = 2;
        out.output = parser.errorText();
        return out;
    }
    if (parser.isSet(help)) {
        out.exitCode = 0;
        // Without an application object Qt cannot name the program; the command line can.
        out.output = parser.helpText().trimmed().replace(
            QStringLiteral("<executable_name>"), arguments.isEmpty()
                                                     ? QStringLiteral("velorina")
                                                     : QFileInfo(arguments.first()).fileName());
        return out;
    }
    if (parser.isSet(version)) {
        out.exitCode = 0;
        out.output = QStringLiteral("%1 %2").arg(QCoreApplication::applicationName(),
                                                 QCoreApplication::applicationVersion());
        return out;
    }
    if (parser.isSet(lang)) {
        const QString value = parser.value(lang);
        if (value != QLatin1String("en") && value != QLatin1String("ko")) {
            out.exitCode = 2;
            out.output = QStringLiteral("--lang takes en or ko, not \"%1\"").arg(value);
            return out;
        }
        out.lang = value;
    }
    // Each path's own bytes: the argument the text came from, in order (a name that is not
    // valid UTF-8 has lost its bytes in the text).
    QList<bool> used(nativeArguments.size(), false);
    for (const QString& path : parser.positionalArguments()) {
        QByteArray bytes = QFile::encodeName(path);
        for (qsizetype i = 1; i < nativeArguments.size(); ++i) {
            if (!used[i] && QFile::decodeName(nativeArguments[i]) == path) {
                used[i] = true;
                bytes = nativeArguments[i];
                break;
            }
        }
        out.paths.push_back(NativePath(bytes).Absolute());
    }
    return out;
}

bool UseLanguageAndLook(Language language)
{
    StringTable::SetLanguage(language);
    ApplyDarkTheme();
    // Owned by the application; the one installed by an earlier call goes.
    static QPointer<QTranslator> gQtTexts;
    delete gQtTexts;
    if (language == Language::English) {
        return true; // Qt's own texts are English
    }
    auto* texts = new QTranslator(QCoreApplication::instance());
    if (!texts->load(QStringLiteral("qtbase_ko"),
                     QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete texts;
        return false;
    }
    QCoreApplication::installTranslator(texts);
    gQtTexts = texts;
    return true;
}

QString InstanceLockPath(const QString& folder)
{
    return folder + QStringLiteral("/velorina.lock");
}

int Application::Main(int argc, char** argv)
{
    // The name first: the option file's folder and the log's file name come from it.
    QCoreApplication::setApplicationName(QStringLiteral("velorina"));
    QCoreApplication::setApplicationVersion(QStringLiteral("%1 (Build %2)")
                                                .arg(QString::fromLatin1(VELORINA_VERSION_TEXT))
                                                .arg(VELORINA_BUILD_NUMBER));

    QStringList arguments;
    QList<QByteArray> nativeArguments;
    for (int i = 0; i < argc; ++i) {
        nativeArguments.push_back(QByteArray(argv[i]));
        arguments.push_back(QFile::decodeName(nativeArguments.back()));
    }
    const CommandLine command = ParseCommandLine(arguments, nativeArguments);
    if (command.exitCode >= 0) {
        PrintLine(command.exitCode == 0 ? stdout : stderr, command.output);
        return command.exitCode;
    }

    // libvlc draws into X11 windows: under Wayland the program runs on XWayland.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") &&
        !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    if (const QString problem = DisplayProblem(); !problem.isEmpty()) {
        PrintLine(stderr, problem);
        return 1;
    }
    PrepareWebEngine();
    const QtMessageHandler previous = qInstallMessageHandler(StartupMessageHandler);
    QApplication app(argc, argv);
    qInstallMessageHandler(previous);
    // The desktop entry's id: desktops match the window to its entry and icon by it.
    QGuiApplication::setDesktopFileName(QStringLiteral("org.velorina.player"));
    // Names for screen readers on the controls of every window as it is shown.
    AccessibleNamer namer;
    app.installEventFilter(&namer);
    QApplication::setQuitOnLastWindowClosed(false);

    const Language language =
        command.lang ? (*command.lang == QLatin1String("ko") ? Language::Korean : Language::English)
                     : StringTable::SystemLanguage();
    if (!UseLanguageAndLook(language)) {
        PrintLine(stderr, QStringLiteral("velorina: Qt's own Korean texts are not installed "
                                         "(qt6-translations-l10n); its standard buttons and "
                                         "dialogs stay English"));
    }
    const bool reportState = !qEnvironmentVariableIsEmpty("VELORINA_REPORT_STATE");
    if (reportState) {
        // Where the pictures and the map page were found (the installed program: share/).
        const QString skin = ResourceManager::Instance().ContainerPath();
        const QString page = FindMapPage();
        PrintLine(stdout, QStringLiteral("velorina-state data skin=%1 map=%2")
                              .arg(skin.isEmpty() ? QStringLiteral("-") : skin,
                                   page.isEmpty() ? QStringLiteral("-") : page));
    }

    // One copy at a time, through a lock and a socket in the user's private runtime folder.
    // Without one this copy runs on its own: a lock or socket where others can write would let
    // them end this start or receive its paths.
    const RuntimeFolder runtime = PrivateRuntimeFolder();
    std::unique_ptr<QLockFile> lock;
    InstanceLock held = InstanceLock::Failed;
    if (runtime.path.isEmpty()) {
        const QString text =
            QStringLiteral("no private runtime folder (%1): running without single-instance "
                           "handling")
                .arg(runtime.problem);
        PrintLine(stderr, QStringLiteral("velorina: ") + text);
        LogEvent(text, "CVedorEraRoruduApp", "Main");
    } else {
        lock = std::make_unique<QLockFile>(InstanceLockPath(runtime.path));
        held = TakeInstanceLock(*lock);
    }
    if (held == InstanceLock::Running) {
        if (reportState) {
            PrintLine(stdout, QStringLiteral("velorina-state already-running"));
        }
        // A file manager's second start: the paths go to the running window, which comes to
        // the front. Only a copy that does not answer gets the box.
        if (HandOverToRunningCopy(InstanceSocketPath(runtime.path), command.paths,
                                  kHandOverTimeoutMs)) {
            if (reportState) {
                PrintLine(stdout, QStringLiteral("velorina-state handed-over paths=%1")
                                      .arg(command.paths.size()));
            }
            return 0;
        }
        QMessageBox::information(nullptr, QString(), kAlreadyRunning.Text());
        return 1;
    }

    // The pictures are PNG: without a PNG reader no window can be drawn.
    if (!PngReaderWorks()) {
        QMessageBox::information(nullptr, kNotice.Text(), kNoImageLibrary.Text());
        return 1;
    }

    // libvlc's plug-in bank loads on a thread of its own while the window, the scan and the
    // map page start; kept until the end, so the channels' instances find it loaded.
    auto warmUp = std::make_unique<VlcWarmUp>();

    MessageBus& bus = MessageBus::Instance();
    auto* window = new MainWindow(bus);
    window->OnInitDialog();
    QObject::connect(window, &MainWindow::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);
    // The panes (and libvlc with them) come once the window is on screen; then the paths.
    const NativePaths paths = command.paths;
    QObject::connect(
        window, &MainWindow::firstPainted, window,
        [window, paths] {
            window->CreatePanes();
            if (!paths.isEmpty()) {
                window->OpenDropped(paths);
            }
        },
        Qt::QueuedConnection);
    // Paths from later starts of the program.
    auto instances = std::make_unique<InstanceServer>();
    if (held == InstanceLock::Acquired) {
        // Only the lock's holder: listening replaces the socket file that is there.
        instances->Listen(InstanceSocketPath(runtime.path));
    }
    QObject::connect(
        instances.get(), &InstanceServer::pathsReceived, window,
        [window, reportState](const NativePaths& handed) {
            if (reportState) {
                PrintLine(stdout,
                          QStringLiteral("velorina-state received paths=%1").arg(handed.size()));
            }
            window->OpenFromAnotherStart(handed);
        });
    if (reportState) {
        StartStateReport(*window);
    }
    window->ShowAsRemembered();
    const int status = QApplication::exec();

    // Shut-down: the panes, then the bus, then libvlc and the pictures.
    delete window;
    // The socket goes before the lock: closing removes the socket file by name, which would
    // be the next copy's once that copy holds the lock.
    instances.reset();
    bus.Shutdown();
    warmUp.reset();
    UnloadSharedVlcFunctions();
    ResourceManager::Release();
    if (lock) {
        lock->unlock();
    }
    return status;
}

} // namespace velorina
