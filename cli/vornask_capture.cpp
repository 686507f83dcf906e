// vornask-capture: a capture run without a window. Forwards every byte between the host's port and the
// coordinator's, and prints every log line as the window would show it, as it happens.

#include "capture/CaptureRun.h"
#include "cli/CommandLine.h"
#include "cli/LinePrinter.h"
#include "cli/Program.h"
#include "cli/StopSignal.h"
#include "decode/Catalogue.h"
#include "logfiles/PlainTextLine.h"

#include <QCoreApplication>
#include <QFile>

#include <csignal>
#include <cstdio>
#include <optional>

using namespace vornask;

namespace {

const char usage[] =
    "Usage: vornask-capture [--catalogue FILE] [--json] [--log FILE] PORT1 PORT2\n"
    "\n"
    "Forwards every byte unchanged between PORT1, the device the host application talks to, and PORT2, the\n"
    "coordinator's device, and prints each ASH frame of either direction as a log line as it passes.\n"
    "  --json              one JSON object per log line: text, span [offset, length] or null, colour\n"
    "  --log FILE          also write the lines to FILE as plain text, as they are printed\n"
    "  --catalogue FILE    instruction catalogue (default: Ins.xml beside this program)\n"
    "SIGINT (Ctrl+C) or SIGTERM stops the run as the window's Stop does. Exit status: 0 after a stop, 1 when "
    "a\n"
    "port cannot be opened or fails, 2 for bad options or output that cannot be written.\n";

const Program program("vornask-capture", usage);

// The log file: every line as the window's plain-text Save Log writes it, handed to the system as it comes.
class LogFile {
public:
    bool open(const QString& path) {
        m_file.setFileName(path);
        return m_file.open(QIODevice::WriteOnly | QIODevice::Truncate);
    }
    QString errorString() const { return m_file.errorString(); }
    bool isOpen() const { return m_file.isOpen(); }

    bool write(const std::vector<FrameLine>& lines) {
        QByteArray bytes;
        for (const FrameLine& line : lines)
            appendPlainTextLine(bytes, line.text);
        return m_file.write(bytes) == bytes.size() && m_file.flush();
    }
    void close() { m_file.close(); }

private:
    QFile m_file;
};

} // namespace

int main(int argc, char* argv[]) {
    QCoreApplication app(argc, argv);
    CommandLine options({{"--help", nullptr},
                         {"-h", nullptr},
                         {"--json", nullptr},
                         {"--catalogue", "a file"},
                         {"--log", "a file"}});
    if (const auto status = program.parse(options, app.arguments())) return *status;
    if (options.arguments().size() != 2)
        return program.usageError(
            QStringLiteral("give two ports: PORT1 (the host's side) and PORT2 (the coordinator's)"));

    Catalogue catalogue;
    program.loadCatalogue(catalogue, options);

    LogFile log;
    if (options.isSet("--log") && !log.open(options.value("--log")))
        return program.fail(QStringLiteral("%1: %2").arg(options.value("--log"), log.errorString()));

#ifndef Q_OS_WIN
    // A reader that goes away is a write error to report, not a reason to die in the middle of a run.
    std::signal(SIGPIPE, SIG_IGN);
#endif

    // The program's own outputs never stop the forwarding: one that fails is said once and dropped, and the
    // exit status tells of it at the end.
    LinePrinter printer(stdout, LinePrinter::formFor(stdout, options.isSet("--json")));
    bool outputFailed = false;
    int status = 0;
    CaptureRun run(catalogue);
    QObject::connect(&run, &CaptureRun::linesReady, [&](const std::vector<FrameLine>& lines) {
        if (!outputFailed) {
            for (const FrameLine& line : lines)
                printer.print(line);
            if (!printer.flush()) {
                program.say(QStringLiteral("cannot write the output: %1").arg(printer.error()));
                outputFailed = true;
            }
        }
        if (log.isOpen() && !log.write(lines)) {
            program.say(QStringLiteral("%1: %2").arg(options.value("--log"), log.errorString()));
            log.close();
            outputFailed = true;
        }
    });
    QObject::connect(&run, &CaptureRun::ended, [&](CaptureRun::End how, const QString& reason) {
        if (how != CaptureRun::End::Stopped) {
            program.say(reason);
            status = 1;
        }
        QCoreApplication::exit();
    });
    StopSignal stopSignal;
    QObject::connect(&stopSignal, &StopSignal::received, &run, &CaptureRun::stop);

    RunSettings settings;
    settings.port1 = options.arguments()[0];
    settings.port2 = options.arguments()[1];
    if (run.start(settings)) {
        program.say(
            QStringLiteral("forwarding between %1 and %2; Ctrl+C stops").arg(settings.port1, settings.port2));
        app.exec();
    }
    if (status == 0 && outputFailed) status = 2;
    return status;
}
