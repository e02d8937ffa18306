// velorina-inspect: the viewer's catalogue and metadata on the command line, as JSON.

#include "base/string_table.h"
#include "inspect/cli_commands.h"

#include <QCoreApplication>
#include <QTextStream>

#include <cstdio>

namespace {

// Printed to stderr when no command remains after the language option, and again after an unknown
// command or a wrong number of operands.
constexpr const char* kUsage =
    "usage: velorina-inspect [--lang en|ko] COMMAND ARGS...\n"
    "commands:\n"
    "  scan PATH...         list the recordings of folders and files as the viewer opens them\n"
    "  info FILE...         the metadata of front-channel recordings\n"
    "  gpx FILE             the GPS track of a recording as GPX 1.1\n"
    "  csv FILE             the G-sensor samples of a recording as CSV (time, x, y, z)\n"
    "  at FILE POSITION     the G-sensor sample and GPS fix of a play position (0 to 1)\n";

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QTextStream out(stdout);
    QTextStream err(stderr);

    // mid(1) drops the program's own name, so args holds only what the user typed, as QStrings.
    QStringList args = QCoreApplication::arguments().mid(1);
    // The language option is recognised only as the first two arguments; anywhere else "--lang"
    // reaches the command as an ordinary operand, so "scan --lang ko x" passes three paths to
    // Scan.
    if (args.size() >= 2 && args.first() == QLatin1String("--lang")) {
        const QString lang = args.at(1);
        if (lang == QLatin1String("ko")) {
            velorina::StringTable::SetLanguage(velorina::Language::Korean);
        } else if (lang == QLatin1String("en")) {
            velorina::StringTable::SetLanguage(velorina::Language::English);
        } else {
            err << "velorina-inspect: unknown language '" << lang << "' (use en or ko)\n";
            // Exit code 2 marks a usage error here, as for a missing or unknown command; other
            // exit codes come from the commands themselves.
            return 2;
        }
        args = args.mid(2);
    }
    if (args.isEmpty()) {
        err << kUsage;
        return 2;
    }
    // takeFirst removes the command, so args holds only its operands.
    const QString command = args.takeFirst();
    namespace inspect = velorina::inspect;
    // scan takes any number of paths, none included; each other command checks its operand count
    // in its own condition.
    if (command == QLatin1String("scan")) {
        return inspect::Scan(args, out, err);
    }
    if (command == QLatin1String("info") && !args.isEmpty()) {
        return inspect::Info(args, out, err);
    }
    if (command == QLatin1String("gpx") && args.size() == 1) {
        return inspect::Gpx(args.first(), out, err);
    }
    if (command == QLatin1String("csv") && args.size() == 1) {
        return inspect::Csv(args.first(), out, err);
    }
    if (command == QLatin1String("at") && args.size() == 2) {
        return inspect::At(args.first(), args.at(1), out, err);
    }
    // A known command with the wrong number of operands also ends here, so "gpx a b" is reported
    // as unknown command 'gpx'.
    err << "velorina-inspect: unknown command '" << command << "'\n" << kUsage;
    return 2;
}
