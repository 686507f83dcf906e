// A whole capture run through the main window, on pseudo-terminals (POSIX only).
//
//   QT_QPA_PLATFORM=offscreen bench_capture_run --idle SECONDS
//       Start, no traffic, and the CPU the process uses meanwhile, as % of one core.
//   QT_QPA_PLATFORM=offscreen bench_capture_run --soak SECONDS [--rate BYTES_PER_S]
//       Random ASH frames both ways at once for that long (default 20,000 bytes a second each way, about
//       twice what 115,200 baud carries); then Stop. Checks that every byte was forwarded exactly and that
//       the log holds every frame's line once, in order, for each direction.

#include "testsupport/PtyUtil.h"
#include "testsupport/TestUtil.h"
#include "decode/AshCodec.h"
#include "capture/CaptureSession.h"
#include "app/LogView.h"
#include "app/Main.h"

#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>

#include <atomic>
#include <cstdio>
#include <thread>

#include <sys/resource.h>

using namespace vornask;
using namespace ptytest;

namespace {

// User plus system CPU time of the whole process in seconds; seconds and microseconds are summed
// separately, e.g. 1 s 600000 µs user and 0 s 500000 µs system give 1 + 1.1 = 2.1.
double cpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// A nested event loop, so timers and queued events keep being handled while the benchmark waits;
// seconds is cut to whole milliseconds.
void runFor(double seconds) {
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(seconds * 1000), &loop, &QEventLoop::quit);
    loop.exec();
}

// About one piece in three is the fixed four-byte frame, the rest are ASH frames of 8 to 99 random
// bytes whose first byte is below 0x80; the size is checked only before each append, so the result
// may exceed it by up to one frame.
QByteArray randomFrames(QRandomGenerator& rng, qsizetype size) {
    QByteArray s;
    while (s.size() < size) {
        if (rng.bounded(3) == 0) {
            s += QByteArray::fromHex("8160597E");
            continue;
        }
        QByteArray body(static_cast<qsizetype>(rng.bounded(8, 100)), '\0');
        for (auto& b : body)
            b = static_cast<char>(rng.bounded(256));
        body[0] = static_cast<char>(rng.bounded(0x80));
        s += ashWireFrame(body);
    }
    return s;
}

// Decodes one direction's bytes with a fresh CaptureSession and the window's catalogue, so the
// expected lines come from the same decoder as the log; pass runs until it returns false, then
// endOfRun adds what the run's end yields, and lines with empty text are dropped.
QStringList expectedLines(Direction d, const QByteArray& bytes, const Catalogue& catalogue) {
    CaptureSession session(catalogue);
    std::vector<FrameLine> lines;
    session.received(d, bytes);
    while (session.pass(lines)) {
    }
    session.endOfRun(lines);
    QStringList texts;
    for (const FrameLine& l : lines)
        if (!l.text.isEmpty()) texts << l.text;
    return texts;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments();
    double idle = 0, soak = 0, rate = 20000;
    // Arguments are read as name and value pairs; an unknown name is skipped along with its value,
    // and a trailing name without a value is ignored.
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--idle")
            idle = args[i + 1].toDouble();
        else if (args[i] == "--soak")
            soak = args[i + 1].toDouble();
        else if (args[i] == "--rate")
            rate = args[i + 1].toDouble();
    }
    PtyPair host, coordinator;
    TFMain::Options options;
    // Messages go to stderr rather than a modal box, so an error cannot stop an offscreen run
    // waiting for a click.
    options.message = [](TFMain::MessageKind, const QString& text) {
        std::fprintf(stderr, "message: %s\n", qPrintable(text));
    };
    TFMain window(options);
    window.show();
    // The window opens the pseudo-terminals' device names; the benchmark works on their master
    // ends.
    window.cbPort1->setEditText(host.device());
    window.cbPort2->setEditText(coordinator.device());
    window.btnStartClick();
    if (!window.isRunning()) {
        std::fprintf(stderr, "the run did not start\n");
        return 1;
    }

    if (idle > 0) {
        // One second first lets the start of the run settle; then CPU time over wall time gives
        // the share of one core, e.g. 0.05 s used over 10 s is 0.5 %.
        runFor(1);
        const double before = cpuSeconds();
        QElapsedTimer t;
        t.start();
        runFor(idle);
        const double used = cpuSeconds() - before;
        std::printf("idle_run seconds=%.1f cpu_ms=%.1f cpu_percent_of_core=%.3f\n", t.elapsed() / 1000.0,
                    used * 1000, 100.0 * used / (t.elapsed() / 1000.0));
    }

    int failures = 0;
    if (soak > 0) {
        QRandomGenerator rng(99);
        // With the default 20000 bytes a second and a 30-second soak, 600000 bytes each way.
        const auto size = static_cast<qsizetype>(rate * soak);
        const QByteArray toCoordinator = randomFrames(rng, size), toHost = randomFrames(rng, size);
        Flow up{host.master(), {}, coordinator.master(), toCoordinator.size()};
        Flow down{coordinator.master(), {}, host.master(), toHost.size()};
        std::atomic<bool> done{false};
        // The link: both ends write at the given rate and read what the bridge passes on, in a thread of
        // their own, while the window's thread runs the event loop as in real use.
        std::thread link([&] {
            QElapsedTimer t;
            t.start();
            // Runs until both ends have read all that was sent, or until 60 s past the soak time;
            // each pass sets out to the prefix due by now, e.g. after 2.5 s at 20000 bytes a
            // second, the first 50000 bytes.
            while (up.in.size() < up.expected || down.in.size() < down.expected) {
                const auto due = static_cast<qsizetype>(rate * static_cast<double>(t.elapsed()) / 1000.0);
                up.out = toCoordinator.left(due);
                down.out = toHost.left(due);
                pump({&up, &down}, 20ms);
                if (t.elapsed() > (soak + 60) * 1000) break;
            }
            done = true;
        });
        QElapsedTimer t;
        t.start();
        QEventLoop loop;
        QTimer poll;
        // The window's thread polls the atomic flag every 50 ms, so the loop is quit from its own
        // thread and not from the link thread.
        QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
            if (done) loop.quit();
        });
        poll.start(50);
        loop.exec();
        // The link thread is joined before Stop, so no bytes are still being written while the run
        // ends.
        link.join();
        window.btnStopClick();
        const double seconds = t.elapsed() / 1000.0;

        const QStringList log = window.rchLog->lines();
        // Each direction's lines are told apart by their prefix and compared, in order, with what
        // the decoder gives for the bytes sent that way.
        const QStringList hostLines = log.filter(QRegularExpression("^< ")),
                          coordinatorLines = log.filter(QRegularExpression("^> "));
        const QStringList expectedHost = expectedLines(Direction::Port1, toCoordinator, window.catalogue());
        const QStringList expectedCoordinator = expectedLines(Direction::Port2, toHost, window.catalogue());
        const bool forwarded = up.in == toCoordinator && down.in == toHost;
        const bool logged = hostLines == expectedHost && coordinatorLines == expectedCoordinator;
        // Each failed check adds one, so failures runs from 0 to 2, and any failure gives exit
        // status 1.
        failures += !forwarded + !logged;
        std::printf("soak seconds=%.0f bytes_each_way=%lld forwarded_exactly=%s frames_host=%lld "
                    "frames_coordinator=%lld "
                    "log_lines_match=%s\n",
                    seconds, static_cast<long long>(size), forwarded ? "yes" : "NO",
                    static_cast<long long>(expectedHost.size()),
                    static_cast<long long>(expectedCoordinator.size()), logged ? "yes" : "NO");
        if (!forwarded)
            std::printf("forwarded: to coordinator %lld of %lld, to host %lld of %lld bytes\n",
                        static_cast<long long>(up.in.size()), static_cast<long long>(toCoordinator.size()),
                        static_cast<long long>(down.in.size()), static_cast<long long>(toHost.size()));
        if (!logged)
            std::printf("log: host %lld of %lld, coordinator %lld of %lld lines\n",
                        static_cast<long long>(hostLines.size()), static_cast<long long>(expectedHost.size()),
                        static_cast<long long>(coordinatorLines.size()),
                        static_cast<long long>(expectedCoordinator.size()));
    } else {
        // Without a soak the run is only started and stopped.
        window.btnStopClick();
    }
    return failures == 0 ? 0 : 1;
}
