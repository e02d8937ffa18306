// velorina-inspect: the viewer's catalogue and metadata on the command line, as JSON.

#include "base/string_table.h"
#include "cli/commands.h"
#include "evidence/track_formats.h"
#include "velorina_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <algorithm>
#include <csignal>
#include <vector>

namespace {

namespace evidence = velorina::evidence;

// One row of the command table. main matches the first positional argument against name, checks
// how many arguments follow against minArgs..maxArgs, and prints Usage() when that count is wrong.
struct Command
{
    QString name;
    int minArgs;
    int maxArgs; // -1: any number
    QString arguments;
    QString options;
    QString help; // lines after the first start in the help's second column
    // Set only for commands built from a track format; main dispatches these to Track through this
    // pointer instead of by name.
    const evidence::TrackFormat* track = nullptr;

    // options carries its own leading space, so an empty one adds nothing. Example: "clip" + " " +
    // "FILE FROM TO" + " --out DIR [--side-by-side]".
    QString Usage() const { return name + u' ' + arguments + options; }
};

// A literal form of Command with Latin-1 C strings, so the tables can be constexpr; the add lambda
// in Commands() turns each row into a Command.
struct CommandText
{
    const char* name;
    int minArgs;
    int maxArgs;
    const char* arguments;
    const char* options;
    const char* help; // "{tracks}": what a clip holds of the track formats
};

// The commands before and after the track formats' own.
constexpr CommandText kFirst[] = {
    {"scan", 0, -1, "PATH...", "",
     "list the recordings of folders and files as the viewer opens them"},
    {"info", 1, -1, "FILE...", "", "the metadata of front-channel recordings"},
};
// main's dispatch ends by calling At for any matched command that no earlier branch took, so "at"
// must stay the only command here without a branch of its own there.
constexpr CommandText kLast[] = {
    {"at", 2, 2, "FILE POSITION", "",
     "the G-sensor sample and GPS fix of a play position (0 to 1)"},
    {"recover", 1, 1, "FILE", " [--out DIR]",
     "a playable recording rebuilt from one the camera never finished,\n"
     "written beside it (or into --out DIR) as NAME_recovered.mp4"},
    {"clip", 3, 3, "FILE FROM TO", " --out DIR [--side-by-side]",
     "the range FROM..TO (seconds from the recording's start; put \"--\"\n"
     "before a negative time) into --out DIR: front and rear copied\n"
     "without re-encoding, {tracks}\n"
     "(--side-by-side: also both channels in one re-encoded video)"},
    {"snapshot", 2, 2, "FILE TIME", " [--out DIR]",
     "both channels' pictures TIME seconds into the recording as PNG,\n"
     "with the moment's GPS fix, speed and G-sensor sample as JSON,\n"
     "into the current folder (or --out DIR)"},
};

// "a, b and c"
QString Enumeration(const QStringList& items, const QString& last)
{
    // With no items the join gives an empty string, and with one item it gives that item; in
    // neither case is a separator added.
    if (items.size() < 2) {
        return items.join(QString());
    }
    // Example: {"A", "B", "C"} with " and " gives "A, B" + " and " + "C" = "A, B and C"; two items
    // give "A and B".
    return items.mid(0, items.size() - 1).join(QStringLiteral(", ")) + last + items.last();
}

// Every command, the track formats' among them, in the order of the help.
std::vector<Command> Commands()
{
    // The whole list is gathered before any row is added, because every "{tracks}" is replaced by
    // the enumeration of all formats. Example: formats whose inClip texts are x and y give "x and
    // y".
    QStringList inClip;
    for (const evidence::TrackFormat& f : evidence::TrackFormats()) {
        inClip.append(QString::fromLatin1(f.inClip));
    }
    std::vector<Command> commands;
    const auto add = [&](const CommandText& c) {
        commands.push_back(
            {QString::fromLatin1(c.name), c.minArgs, c.maxArgs, QString::fromLatin1(c.arguments),
             QString::fromLatin1(c.options),
             QString::fromLatin1(c.help).replace(QStringLiteral("{tracks}"),
                                                 Enumeration(inClip, QStringLiteral(" and ")))});
    };
    std::for_each(std::begin(kFirst), std::end(kFirst), add);
    for (const evidence::TrackFormat& f : evidence::TrackFormats()) {
        // Each track format becomes a command taking exactly one FILE and no options, named by its
        // id; its pointer lets main send it to Track.
        commands.push_back({QString::fromLatin1(f.id),
                            1,
                            1,
                            QStringLiteral("FILE"),
                            {},
                            QString::fromLatin1(f.help),
                            &f});
    }
    // The table is built as kFirst, then the track formats, then kLast. This order is both the
    // help's order and the order main searches by name.
    std::for_each(std::begin(kLast), std::end(kLast), add);
    return commands;
}

// Printed after Qt's option list: given to Qt as the argument's description it would be
// rewrapped into a column and its table lost.
QString CommandsHelp(const std::vector<Command>& commands)
{
    // Names with their arguments are padded to 20 characters. Continuation lines of a help text
    // are indented by 23 (2 leading spaces, 20 columns and 1 separating space), so they line up
    // under its first line. A longer name and arguments push only that first line to the right.
    constexpr int kColumn = 20;
    QString text = QStringLiteral("Commands:\n");
    for (const Command& c : commands) {
        text += QStringLiteral("  ") + (c.name + u' ' + c.arguments).leftJustified(kColumn) + u' ' +
                QString(c.help).replace(u'\n', QStringLiteral("\n") + QString(kColumn + 3, u' ')) +
                u'\n';
    }
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    // The raw argv bytes are stored before any command runs, so NativePathOf can use them for path
    // arguments.
    velorina::inspect::SetRawArguments(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velorina-inspect"));
    QCoreApplication::setApplicationVersion(QStringLiteral("%1 (Build %2)")
                                                .arg(QString::fromLatin1(VELORINA_VERSION_TEXT))
                                                .arg(VELORINA_BUILD_NUMBER));
    QTextStream out(stdout);
    QTextStream err(stderr);
    namespace inspect = velorina::inspect;

    // Built once and used both for the help table and for dispatch, so the two cannot disagree.
    const std::vector<Command> commands = Commands();
    QStringList trackIds;
    QStringList trackNames;
    for (const evidence::TrackFormat& f : evidence::TrackFormats()) {
        trackIds.append(QString::fromLatin1(f.id));
        // The upper-cased ids go into the description. Example: ids a and b make it read "JSON, A
        // or B on standard output".
        trackNames.append(QString::fromLatin1(f.id).toUpper());
    }

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The catalogue and metadata of dashcam recordings as the viewer reads "
                       "them; %1 on standard output.")
            .arg(Enumeration(QStringList{QStringLiteral("JSON")} + trackNames,
                             QStringLiteral(" or "))));
    const QCommandLineOption lang(QStringLiteral("lang"),
                                  QStringLiteral("Language of the texts: en (default) or ko."),
                                  QStringLiteral("en|ko"));
    parser.addOption(lang);
    const QCommandLineOption outDir(
        QStringLiteral("out"), QStringLiteral("recover, clip, snapshot: the folder to write into."),
        QStringLiteral("DIR"));
    parser.addOption(outDir);
    const QCommandLineOption sideBySide(
        QStringLiteral("side-by-side"),
        QStringLiteral("clip: also write both channels side by side, re-encoded in H.264, with "
                       "a line of date, time, speed and position."));
    parser.addOption(sideBySide);
    const QCommandLineOption cameraOffset(
        QStringLiteral("camera-utc-offset"),
        trackIds.join(QStringLiteral(", ")) +
            QStringLiteral(": the camera clock's offset from UTC (for example +09:00), for "
                           "recordings whose fixes carry no UTC time of their own. Default: the "
                           "system's time zone."),
        QStringLiteral("+HH:MM"));
    parser.addOption(cameraOffset);
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("command"),
                                 QStringLiteral("one of the commands below, with its arguments"),
                                 QStringLiteral("COMMAND ARGS..."));

    // Options are taken anywhere on the line: "scan --lang ko DIR" as "--lang ko scan DIR".
    const auto fail = [&](const QString& message) {
        // Printable keeps the message on one line even when it quotes an argument with control
        // characters. Exit code 2 tells usage errors apart from the commands' own 0 and 1.
        err << "velorina-inspect: " << inspect::Printable(message)
            << " (see velorina-inspect --help)\n";
        return 2;
    };
    // parse reports errors instead of exiting, so they go through fail with code 2. It also does
    // not act on --help and --version, which are therefore handled just below.
    if (!parser.parse(QCoreApplication::arguments())) {
        return fail(parser.errorText());
    }
    if (parser.isSet(QStringLiteral("help"))) {
        // Qt's help comes first and the command table after it, as plain text.
        out << parser.helpText() << '\n' << CommandsHelp(commands);
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        out << "velorina-inspect " << QCoreApplication::applicationVersion() << '\n';
        return 0;
    }
    // The language is set before any command runs, so all of its texts come out in that language.
    if (parser.isSet(lang)) {
        const QString value = parser.value(lang);
        if (value == QLatin1String("ko")) {
            velorina::StringTable::SetLanguage(velorina::Language::Korean);
        } else if (value == QLatin1String("en")) {
            velorina::StringTable::SetLanguage(velorina::Language::English);
        } else {
            return fail(QStringLiteral("unknown language '%1' (use en or ko)").arg(value));
        }
    }

    // An offset that does not parse stops the program before any command runs. Without the option,
    // SetCameraUtcOffset is never called.
    if (parser.isSet(cameraOffset)) {
        const std::optional<int> seconds = inspect::ParseUtcOffset(parser.value(cameraOffset));
        if (!seconds) {
            return fail(QStringLiteral("--camera-utc-offset takes +HH:MM or -HH:MM, not '%1'")
                            .arg(parser.value(cameraOffset)));
        }
        inspect::SetCameraUtcOffset(seconds);
    }

    // Options have already been removed wherever they stood. A "--" ends the options, so a
    // negative clip time after it stays positional.
    QStringList args = parser.positionalArguments();
    if (args.isEmpty()) {
        return fail(QStringLiteral("missing command"));
    }
    // After takeFirst, args holds only the command's own arguments, which the count check below
    // measures.
    const QString name = args.takeFirst();
    for (const Command& c : commands) {
        if (name != c.name) {
            continue;
        }
        const auto n = static_cast<int>(args.size());
        // A maxArgs of -1 skips the upper bound. Example: "clip FILE 5" has n = 2 < 3 and prints
        // the clip usage.
        if (n < c.minArgs || (c.maxArgs >= 0 && n > c.maxArgs)) {
            return fail(QStringLiteral("usage: velorina-inspect %1").arg(c.Usage()));
        }
        if (name == QLatin1String("scan")) {
            // scan has a minimum of 0, so Scan may receive an empty list.
            return inspect::Scan(args, out, err);
        }
        if (name == QLatin1String("info")) {
            return inspect::Info(args, out, err);
        }
        if (c.track != nullptr) {
            return inspect::Track(*c.track, args.first(), out, err);
        }
        if (name == QLatin1String("clip")) {
            // A cancel (Ctrl+C, a stop from a script) leaves no partial file.
            std::signal(SIGINT, [](int) { inspect::CancelFlag().store(true); });
            std::signal(SIGTERM, [](int) { inspect::CancelFlag().store(true); });
            // at(0)..at(2) are in range because clip's count is fixed at exactly 3.
            return inspect::Clip(args.at(0), args.at(1), args.at(2), parser.value(outDir),
                                 parser.isSet(sideBySide), out, err);
        }
        if (name == QLatin1String("snapshot")) {
            return inspect::Snapshot(args.at(0), args.at(1), parser.value(outDir), out, err);
        }
        if (name == QLatin1String("recover")) {
            return inspect::Recover(args.first(), parser.value(outDir), out, err);
        }
        // Only "at" reaches here, and its fixed count of 2 guarantees args.at(1).
        return inspect::At(args.first(), args.at(1), out, err);
    }
    // No command in the table has this name.
    return fail(QStringLiteral("unknown command '%1'").arg(name));
}
