// velorina-inspect: the viewer's catalogue and metadata on the command line, as JSON.

#include "base/string_table.h"
#include "cli/commands.h"
#include "velorina_version.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QTextStream>

#include <csignal>

namespace {

// Printed after Qt's option list: given to Qt as the argument's description it would be
// rewrapped into a column and its table lost.
constexpr const char* kCommands =
    "Commands:\n"
    "  scan PATH...         list the recordings of folders and files as the viewer opens them\n"
    "  info FILE...         the metadata of front-channel recordings\n"
    "  gpx FILE             the GPS track of a recording as GPX 1.1\n"
    "  csv FILE             the G-sensor samples as CSV (utc, time_s, x_g, y_g, z_g)\n"
    "  at FILE POSITION     the G-sensor sample and GPS fix of a play position (0 to 1)\n"
    "  recover FILE         a playable recording rebuilt from one the camera never finished,\n"
    "                       written beside it (or into --out DIR) as NAME_recovered.mp4\n"
    "  clip FILE FROM TO    the range FROM..TO (seconds from the recording's start; put \"--\"\n"
    "                       before a negative time) into --out DIR: front and rear copied\n"
    "                       without re-encoding, the GPX track and the G-sensor CSV\n"
    "                       (--side-by-side: also both channels in one re-encoded video)\n"
    "  snapshot FILE TIME   both channels' pictures TIME seconds into the recording as PNG,\n"
    "                       with the moment's GPS fix, speed and G-sensor sample as JSON,\n"
    "                       into the current folder (or --out DIR)\n";

struct Command
{
    const char* name;
    int minArgs;
    int maxArgs; // -1: any number
    const char* usage;
};

constexpr Command kTable[] = {
    {"scan", 0, -1, "scan PATH..."},
    {"info", 1, -1, "info FILE..."},
    {"gpx", 1, 1, "gpx FILE"},
    {"csv", 1, 1, "csv FILE"},
    {"at", 2, 2, "at FILE POSITION"},
    {"recover", 1, 1, "recover FILE [--out DIR]"},
    {"clip", 3, 3, "clip FILE FROM TO --out DIR [--side-by-side]"},
    {"snapshot", 2, 2, "snapshot FILE TIME [--out DIR]"},
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    velorina::inspect::SetRawArguments(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("velorina-inspect"));
    QCoreApplication::setApplicationVersion(QStringLiteral("%1 (Build %2)")
                                                .arg(QString::fromLatin1(VELORINA_VERSION_TEXT))
                                                .arg(VELORINA_BUILD_NUMBER));
    QTextStream out(stdout);
    QTextStream err(stderr);
    namespace inspect = velorina::inspect;

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("The catalogue and metadata of dashcam recordings as the viewer reads "
                       "them; JSON, GPX or CSV on standard output."));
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
        QStringLiteral("gpx, csv: the camera clock's offset from UTC (for example +09:00), for "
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
        err << "velorina-inspect: " << inspect::Printable(message)
            << " (see velorina-inspect --help)\n";
        return 2;
    };
    if (!parser.parse(QCoreApplication::arguments())) {
        return fail(parser.errorText());
    }
    if (parser.isSet(QStringLiteral("help"))) {
        out << parser.helpText() << '\n' << kCommands;
        return 0;
    }
    if (parser.isSet(QStringLiteral("version"))) {
        out << "velorina-inspect " << QCoreApplication::applicationVersion() << '\n';
        return 0;
    }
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

    if (parser.isSet(cameraOffset)) {
        const std::optional<int> seconds = inspect::ParseUtcOffset(parser.value(cameraOffset));
        if (!seconds) {
            return fail(QStringLiteral("--camera-utc-offset takes +HH:MM or -HH:MM, not '%1'")
                            .arg(parser.value(cameraOffset)));
        }
        inspect::SetCameraUtcOffset(seconds);
    }

    QStringList args = parser.positionalArguments();
    if (args.isEmpty()) {
        return fail(QStringLiteral("missing command"));
    }
    const QString name = args.takeFirst();
    for (const Command& c : kTable) {
        if (name != QLatin1String(c.name)) {
            continue;
        }
        const auto n = static_cast<int>(args.size());
        if (n < c.minArgs || (c.maxArgs >= 0 && n > c.maxArgs)) {
            return fail(QStringLiteral("usage: velorina-inspect %1").arg(QLatin1String(c.usage)));
        }
        if (name == QLatin1String("scan")) {
            return inspect::Scan(args, out, err);
        }
        if (name == QLatin1String("info")) {
            return inspect::Info(args, out, err);
        }
        if (name == QLatin1String("gpx")) {
            return inspect::Gpx(args.first(), out, err);
        }
        if (name == QLatin1String("csv")) {
            return inspect::Csv(args.first(), out, err);
        }
        if (name == QLatin1String("clip")) {
            // A cancel (Ctrl+C, a stop from a script) leaves no partial file.
            std::signal(SIGINT, [](int) { inspect::CancelFlag().store(true); });
            std::signal(SIGTERM, [](int) { inspect::CancelFlag().store(true); });
            return inspect::Clip(args.at(0), args.at(1), args.at(2), parser.value(outDir),
                                 parser.isSet(sideBySide), out, err);
        }
        if (name == QLatin1String("snapshot")) {
            return inspect::Snapshot(args.at(0), args.at(1), parser.value(outDir), out, err);
        }
        if (name == QLatin1String("recover")) {
            return inspect::Recover(args.first(), parser.value(outDir), out, err);
        }
        return inspect::At(args.first(), args.at(1), out, err);
    }
    return fail(QStringLiteral("unknown command '%1'").arg(name));
}
