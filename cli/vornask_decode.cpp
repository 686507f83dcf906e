// vornask-decode: the log lines of bytes captured elsewhere, exactly as a capture run would write them.

#include "capture/CaptureFile.h"
#include "capture/LineTime.h"
#include "capture/OfflineDecoder.h"
#include "cli/CommandLine.h"
#include "cli/LinePrinter.h"
#include "cli/Program.h"
#include "decode/Catalogue.h"
#include "decode/VersionCatalogues.h"

#include <QCoreApplication>
#include <QStringList>

#include <cstdio>

using namespace vornask;

namespace {

// Printed on stdout for --help, and on stderr before every usage error.
const char usage[] =
    "Usage: vornask-decode [--catalogue FILE] [--hex] [--json] [--host FILE] [--coordinator FILE]\n"
    "       vornask-decode [--catalogue FILE] [--json] --capture FILE\n"
    "\n"
    "Prints the log lines of ASH traffic captured elsewhere, as a capture run would write them.\n"
    "  --host FILE         bytes received from the host (Port1); - for standard input\n"
    "  --coordinator FILE  bytes received from the coordinator (Port2); - for standard input\n"
    "  --hex               the files hold hex text (pairs of hex digits, white space ignored)\n"
    "  --json              one JSON object per log line: text, span [offset, length] or null, colour\n"
    "  --catalogue FILE    instruction catalogue for all frames (default: from the coordinator's version\n"
    "                      answer on, versions/Ins-vN.xml beside this program for its EZSP version; Ins.xml\n"
    "                      before it)\n"
    "  --capture FILE      the capture file of a run: its log, with times, decoded with the catalogue of now\n"
    "At least one of --host and --coordinator is needed, or --capture alone.\n";

const Program program("vornask-decode", usage);

// The log of a recorded run, as the run wrote it, with the time of day before each frame line (JSON: "time"
// and "gap_ms").
int decodeCapture(const CommandLine& options, const CatalogueChoice& catalogues) {
    const QString path = options.value("--capture");
    QString why;
    const auto file = Program::openFile(path, options.nativeValue("--capture"), &why);
    if (!file) return program.fail(QStringLiteral("%1: %2").arg(path, why));
    const bool json = options.isSet("--json");
    LinePrinter printer(stdout, LinePrinter::formFor(stdout, json));
    printer.setTimes(json);
    CaptureReplay replay;
    const bool ok = replayCaptureFile(
        *file, catalogues, [&](FrameLine&& line) { printer.print(json ? line : withTimeOfDay(std::move(line))); }, &why,
        &replay);
    // The output is flushed before the replay's result is checked, so lines decoded before a
    // failure are still written.
    if (!printer.flush()) return program.fail(QStringLiteral("cannot write the output: %1").arg(printer.error()));
    if (!ok) return program.fail(QStringLiteral("%1: %2").arg(path, why));
    // A cut-off file still ends with status 0, after a note on stderr.
    if (replay.cutOff) program.say(QStringLiteral("%1 ends inside a record (cut off); read up to its last whole one").arg(path));
    return 0;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    CommandLine options({{"--help", nullptr},
                         {"-h", nullptr},
                         {"--hex", nullptr},
                         {"--json", nullptr},
                         {"--catalogue", "a file"},
                         {"--host", "a file"},
                         {"--coordinator", "a file"},
                         {"--capture", "a file"}});
    // Parsing from argv keeps each value's bytes on POSIX, for openFile().
    if (const auto status = program.parse(options, argc, argv)) return *status;
    if (!options.arguments().isEmpty())
        return program.usageError(
            QStringLiteral("unexpected argument '%1'").arg(options.arguments().front()));
    const QString hostPath = options.value("--host");
    const QString coordinatorPath = options.value("--coordinator");
    const bool hex = options.isSet("--hex");
    const bool capture = options.isSet("--capture");
    // CommandLine refuses empty values, so an empty path here means the option was not given.
    if (capture && (!hostPath.isEmpty() || !coordinatorPath.isEmpty() || hex))
        return program.usageError(QStringLiteral("--capture goes without --host, --coordinator and --hex"));
    if (!capture && hostPath.isEmpty() && coordinatorPath.isEmpty())
        return program.usageError(QStringLiteral("give --host or --coordinator (or both), or --capture"));
    // Standard input can be read only once, so "-" for both sides is refused.
    if (hostPath == QLatin1String("-") && coordinatorPath == QLatin1String("-"))
        return program.fail(QStringLiteral("standard input can feed only one direction"));

    Catalogue catalogue;
    program.loadCatalogue(catalogue, options);
    VersionCatalogues versions;
    const CatalogueChoice catalogues = Program::catalogueChoice(catalogue, versions, options);

    // For a capture the host and coordinator sources are never opened.
    if (capture) return decodeCapture(options, catalogues);

    QString error;
    // File names go to the system as they were given; "-" is standard input, decoded as it arrives.
    const auto open = [&](const char* option) -> std::optional<OpenedSource> {
        const QString path = options.value(option);
        if (path == QLatin1String("-")) return openStandardInput(hex);
        QString why;
        auto file = Program::openFile(path, options.nativeValue(option), &why);
        if (!file) {
            error = QStringLiteral("%1: %2").arg(path, why);
            return std::nullopt;
        }
        return openSource(std::move(file), path, hex, &error);
    };
    std::optional<OpenedSource> host, coordinator;
    // The host is opened before the coordinator, and the first failure ends the program with
    // status 2.
    if (!hostPath.isEmpty() && !(host = open("--host"))) return program.fail(error);
    if (!coordinatorPath.isEmpty() && !(coordinator = open("--coordinator"))) return program.fail(error);

    LinePrinter printer(stdout, LinePrinter::formFor(stdout, options.isSet("--json")));
    // Lines of standard input are handed on after each read of it, so a live source is shown as it comes;
    // output that cannot be written stops the reading.
    const bool ok = decodeOffline(
        catalogues, host ? host->source.get() : nullptr, coordinator ? coordinator->source.get() : nullptr,
        [&](const FrameLine& line) { printer.print(line); }, &error, [&] { return printer.flush(); });
    // The final flush runs whether or not the decoding succeeded, so an output failure is reported
    // ahead of a decoding error.
    if (!printer.flush())
        return program.fail(QStringLiteral("cannot write the output: %1").arg(printer.error()));
    if (!ok) return program.fail(error);
    return 0;
}
