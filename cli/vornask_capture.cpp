// vornask-capture: a capture run without a window. Forwards every byte between the host's port and the
// coordinator's, and prints every log line as the window would show it, as it happens.

#include "capture/CaptureFile.h"
#include "capture/CaptureRun.h"
#include "capture/LineTime.h"
#include "cli/CommandLine.h"
#include "cli/LinePrinter.h"
#include "cli/Program.h"
#include "cli/StopSignal.h"
#include "decode/Catalogue.h"
#include "decode/VersionCatalogues.h"
#include "logfiles/PlainTextLine.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <optional>

using namespace vornask;

namespace {

// Printed on stdout for --help, and on stderr before every usage error.
const char usage[] =
    "Usage: vornask-capture [OPTIONS] PORT1 PORT2\n"
    "\n"
    "Forwards every byte unchanged between PORT1, the side the host application talks to, and PORT2, the\n"
    "coordinator's side, and prints each ASH frame of either direction as a log line as it passes.\n"
    "Each port is one of:\n"
    "  DEVICE                      a serial device: /dev/ttyUSB0, /dev/serial/by-id/..., COM3\n"
    "  tcp://HOST:PORT             connect to a TCP server (a network coordinator, a serial-over-TCP "
    "server)\n"
    "  tcp-listen://[ADDR:]PORT    wait for one client (ADDR defaults to 127.0.0.1)\n"
    "  pty, pty:PATH               a pseudo-terminal, with a symbolic link to it at PATH\n"
    "Options:\n"
    "  --baud N, --baud1 N, --baud2 N          baud rate of both ports, of Port1, of Port2 (115200)\n"
    "  --flow F, --flow1 F, --flow2 F          flow control: none (RTS asserted), rtscts, xonxoff (none)\n"
    "  --format F, --format1 F, --format2 F    data bits, parity, stop bits: 8N1, 8E1, 7E2, ... (8N1)\n"
    "  --time              the time of day before each frame line\n"
    "  --json              one JSON object per log line: text, span [offset, length] or null, colour, and\n"
    "                      time (ISO 8601) and gap_ms (since the latest frame the other way) or null\n"
    "  --log FILE          also write the lines to FILE as plain text, as they are printed\n"
    "  --capture FILE      the capture file: every byte received, with times, written as it arrives (pcapng;\n"
    "                      default: a new file in the captures folder of the user's data location)\n"
    "  --no-capture        no capture file\n"
    "  --catalogue FILE    instruction catalogue for all frames (default: from the coordinator's version\n"
    "                      answer on, versions/Ins-vN.xml beside this program for its EZSP version; Ins.xml\n"
    "                      before it)\n"
    "SIGINT (Ctrl+C) or SIGTERM stops the run as the window's Stop does. Exit status: 0 after a stop, 1 when "
    "a\n"
    "port cannot be opened or fails, 2 for bad options or output that cannot be written.\n";

const Program program("vornask-capture", usage);

// The log file: every line as the window's plain-text Save Log writes it, handed to the system as it comes.
class LogFile {
public:
    // Decides once, at construction, whether every line written gets the time of day.
    explicit LogFile(bool timeOfDay) : m_timeOfDay(timeOfDay) {}
    bool open(const QString& path) {
        m_file.setFileName(path);
        // Truncate makes an existing file start empty.
        return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    QString errorString() const { return m_file.errorString(); }
    bool isOpen() const { return m_file.isOpen(); }

    bool write(const std::vector<FrameLine>& lines) {
        QByteArray bytes;
        for (const FrameLine& line : lines)
            appendPlainTextLine(bytes, m_timeOfDay ? withTimeOfDay(line).text : line.text);
        // Each batch is written and flushed at once. A short write or a failed flush both return
        // false.
        return m_file.write(bytes) == bytes.size() && m_file.flush();
    }
    void close() { m_file.close(); }

private:
    bool m_timeOfDay;
    QFile m_file;
};

// The serial settings of both ports from --baud, --flow and --format, then the per-port options.
bool serialOptions(const CommandLine& options, RunSettings& settings, QString* error) {
    // Runs the suffixes in the order "", "1", "2", so that a per-port option overrides the shared
    // one: "--baud 9600 --baud2 57600" gives Port1 9600 and Port2 57600.
    SerialSettings* ports[2] = {&settings.port1.serial, &settings.port2.serial};
    for (const char* suffix : {"", "1", "2"}) {
        for (int p = 0; p < 2; ++p) {
            // The shared options apply to both ports. "1" is kept only for p = 0 ('1' + 0) and "2"
            // only for p = 1.
            if (*suffix && *suffix != '1' + p) continue;
            SerialSettings& s = *ports[p];
            const QByteArray baud = QByteArray("--baud") + suffix, flow = QByteArray("--flow") + suffix,
                             format = QByteArray("--format") + suffix;
            if (options.isSet(baud.constData())) {
                bool ok = false;
                // A value that is not a number or is not above zero, such as "fast" or "0", is
                // refused.
                s.baudRate = options.value(baud.constData()).toInt(&ok);
                if (!ok || s.baudRate <= 0) {
                    *error = QStringLiteral("%1 needs a baud rate, not '%2'")
                                 .arg(baud, options.value(baud.constData()));
                    return false;
                }
            }
            if (options.isSet(flow.constData()) && !s.setFlow(options.value(flow.constData()))) {
                *error = QStringLiteral("%1 is none, rtscts or xonxoff, not '%2'")
                             .arg(flow, options.value(flow.constData()));
                return false;
            }
            if (options.isSet(format.constData()) && !s.setFormat(options.value(format.constData()))) {
                *error =
                    QStringLiteral("%1 is data bits (5-8), parity (N, E, O, M, S) and stop bits (1, 1.5, 2) "
                                   "like 8N1, not '%2'")
                        .arg(format, options.value(format.constData()));
                return false;
            }
        }
    }
    return true;
}

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    // These texts only fill CommandLine's messages about a missing value.
    const char* const flows = "none, rtscts or xonxoff";
    const char* const format = "a format like 8N1";
    CommandLine options({{"--help", nullptr},
                         {"-h", nullptr},
                         {"--json", nullptr},
                         {"--time", nullptr},
                         {"--catalogue", "a file"},
                         {"--log", "a file"},
                         {"--capture", "a file"},
                         {"--no-capture", nullptr},
                         {"--baud", "a baud rate"},
                         {"--baud1", "a baud rate"},
                         {"--baud2", "a baud rate"},
                         {"--flow", flows},
                         {"--flow1", flows},
                         {"--flow2", flows},
                         {"--format", format},
                         {"--format1", format},
                         {"--format2", format}});
    // This run parses the QStringList, so the native bytes stay null and --capture and --log are
    // opened by their text.
    if (const auto status = program.parse(options, app.arguments())) return *status;
    // Anything other than exactly two plain arguments is a usage error.
    if (options.arguments().size() != 2)
        return program.usageError(
            QStringLiteral("give two ports: PORT1 (the host's side) and PORT2 (the coordinator's)"));
    RunSettings settings;
    settings.port1.endpoint = options.arguments()[0];
    settings.port2.endpoint = options.arguments()[1];
    // The parse is done only to refuse a malformed endpoint before anything is opened; its result
    // is dropped.
    for (const QString& endpoint : options.arguments())
        if (QString error; !Endpoint::parse(endpoint, &error)) return program.usageError(error);
    if (QString error; !serialOptions(options, settings, &error)) return program.usageError(error);

    Catalogue catalogue;
    program.loadCatalogue(catalogue, options);
    VersionCatalogues versions;
    // The choice refers to catalogue and versions, so both are declared before it and live until
    // main() returns.
    const CatalogueChoice catalogues = Program::catalogueChoice(catalogue, versions, options);

    if (options.isSet("--capture") && options.isSet("--no-capture"))
        return program.usageError(QStringLiteral("give --capture or --no-capture, not both"));
    if (options.isSet("--capture")) {
        settings.captureFile = options.value("--capture");
    } else if (!options.isSet("--no-capture")) {
        // A capture is kept unless told otherwise: the run cannot be had again.
        if (QString error; !newCaptureFile(defaultCaptureFolder(), &settings.captureFile, &error))
            program.say(QStringLiteral("no capture file: %1").arg(error));
    }
    settings.catalogueName = options.isSet("--catalogue") ? options.value("--catalogue")
                                                          : QStringLiteral("automatic (Ins.xml, then by the EZSP version)");

    LogFile log(options.isSet("--time"));
    // A log file that cannot be opened ends the program with status 2 before any port is touched.
    if (options.isSet("--log") && !log.open(options.value("--log")))
        return program.fail(QStringLiteral("%1: %2").arg(options.value("--log"), log.errorString()));

#ifndef Q_OS_WIN
    // A reader that goes away is a write error to report, not a reason to die in the middle of a run.
    std::signal(SIGPIPE, SIG_IGN);
#endif

    // The program's own outputs never stop the forwarding: one that fails is said once and dropped, and the
    // exit status tells of it at the end.
    LinePrinter printer(stdout, LinePrinter::formFor(stdout, options.isSet("--json")));
    // Times are always asked for, but only the JSON form prints them; the text forms get the time
    // of day through withTimeOfDay() instead.
    printer.setTimes(true);
    const bool timeOfDay = options.isSet("--time");
    bool outputFailed = false;
    int status = 0;
    CaptureRun run(catalogues);
    // Each batch is flushed as soon as it arrives, so lines appear as they happen. After an output
    // failure, printing stops but the log file is still written.
    QObject::connect(&run, &CaptureRun::linesReady, [&](const std::vector<FrameLine>& lines) {
        if (!outputFailed) {
            for (const FrameLine& line : lines)
                printer.print(timeOfDay ? withTimeOfDay(line) : line);
            if (!printer.flush()) {
                program.say(QStringLiteral("cannot write the output: %1").arg(printer.error()));
                outputFailed = true;
            }
        }
        // Closing the log makes isOpen() false, so its failure is reported only once.
        if (log.isOpen() && !log.write(lines)) {
            program.say(QStringLiteral("%1: %2").arg(options.value("--log"), log.errorString()));
            log.close();
            outputFailed = true;
        }
    });
    QObject::connect(&run, &CaptureRun::ended, [&](CaptureRun::End how, const QString& reason) {
        // Any end other than a requested stop gives exit status 1.
        if (how != CaptureRun::End::Stopped) {
            program.say(reason);
            status = 1;
        }
        QCoreApplication::exit();
    });
    StopSignal stopSignal;
    QObject::connect(&stopSignal, &StopSignal::received, &run, &CaptureRun::stop);

    if (!settings.captureFile.isEmpty()) program.say(QStringLiteral("capture file: %1").arg(settings.captureFile));
    if (run.start(settings)) {
        for (Direction d : {Direction::Port1, Direction::Port2})
            if (const QString ready = run.readyText(d); !ready.isEmpty())
                program.say(QStringLiteral("Port%1: %2").arg(d == Direction::Port1 ? 1 : 2).arg(ready));
        program.say(QStringLiteral("forwarding between %1 and %2; Ctrl+C stops")
                        .arg(settings.port1.endpoint, settings.port2.endpoint));
        app.exec();
    }
    // A port failure, status 1, is kept over an output failure, which gives 2 only when the run
    // itself ended well.
    if (status == 0 && outputFailed) status = 2;
    return status;
}
