// Forwarding latency and idle CPU of the serial bridge, on pseudo-terminals.
//
// Two pty pairs stand for the two serial links: the host writes on the first master, the coordinator reads on
// the second, and the bridge sits between the two slaves. A measuring thread sends small frames one at a time
// and times each from its write to its last byte at the far end.
//
//   bench_forward_latency --bridge vornask [--block-window MS] [-n N] [--gap-us US]
//   bench_forward_latency --bridge vornask-capture [-n N]       the headless program as the bridge
//   bench_forward_latency --bridge socat [-n N] [--gap-us US]   socat between the slaves, for comparison
//   bench_forward_latency --bridge none [-n N]                  one pty hop, no bridge: the floor
//   bench_forward_latency --idle-cpu SECONDS [--bridge vornask-capture]
//                                                               CPU used by an open bridge (or by the whole
//                                                               headless program) with no traffic
//
// Each result is one line of key=value pairs.

#include "capture/SerialBridge.h"

#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QStringList>
#include <QTimer>

#include "bench/Latency.h"
#include "testsupport/PtyUtil.h"
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>

#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

namespace {

using namespace bench;

using ptytest::PtyPair;

double cpuSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    auto seconds = [](const timeval& t) { return double(t.tv_sec) + double(t.tv_usec) / 1e6; };
    return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

int usage() {
    std::fprintf(
        stderr,
        "usage: bench_forward_latency --bridge vornask|vornask-capture|socat|none [--block-window MS] [-n N] "
        "[--gap-us US]\n       bench_forward_latency --idle-cpu SECONDS [--bridge vornask-capture]\n");
    return 2;
}

// CPU seconds (user and system) a process has used so far, from /proc.
double processCpuSeconds(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly)) return 0;
    const QByteArray text = stat.readAll();
    // The fields after the command name (which may hold blanks) in parentheses; utime and stime are the 12th
    // and 13th of them.
    const QList<QByteArray> fields = text.mid(text.lastIndexOf(')') + 2).split(' ');
    if (fields.size() < 13) return 0;
    return double(fields[11].toLongLong() + fields[12].toLongLong()) / double(::sysconf(_SC_CLK_TCK));
}

// Starts vornask-capture between the two slaves and waits until it says it forwards.
bool startCapture(QProcess& capture, const PtyPair& host, const PtyPair& coordinator) {
    capture.setStandardOutputFile(QProcess::nullDevice());
    capture.setReadChannel(QProcess::StandardError);
    capture.start(QStringLiteral(CAPTURE_EXE), {host.device(), coordinator.device()});
    QByteArray err;
    while (capture.waitForReadyRead(10000)) {
        err += capture.readAllStandardError();
        if (err.contains("forwarding between")) return true;
    }
    std::fprintf(stderr, "vornask-capture did not start: %s\n", err.constData());
    return false;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);

    QString bridgeKind = QStringLiteral("vornask");
    int n = 3000;
    int blockWindowMs = 0;
    int gapUs = 0;
    int idleSeconds = 0;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& arg = args[i];
        const bool hasValue = i + 1 < args.size();
        if (arg == QLatin1String("--bridge") && hasValue)
            bridgeKind = args[++i];
        else if (arg == QLatin1String("-n") && hasValue)
            n = args[++i].toInt();
        else if (arg == QLatin1String("--block-window") && hasValue)
            blockWindowMs = args[++i].toInt();
        else if (arg == QLatin1String("--gap-us") && hasValue)
            gapUs = args[++i].toInt();
        else if (arg == QLatin1String("--idle-cpu") && hasValue)
            idleSeconds = args[++i].toInt();
        else
            return usage();
    }
    if (n <= 0 || blockWindowMs < 0 || gapUs < 0 || idleSeconds < 0) return usage();
    if (bridgeKind != QLatin1String("vornask") && bridgeKind != QLatin1String("vornask-capture") &&
        bridgeKind != QLatin1String("socat") && bridgeKind != QLatin1String("none"))
        return usage();

    PtyPair host;
    PtyPair coordinator;
    if (!host.isValid() || !coordinator.isValid()) {
        std::fprintf(stderr, "cannot create pseudo-terminals\n");
        return 1;
    }

    vornask::SerialBridge bridge;
    qint64 loggedBytes = 0;
    // The window's part: take the copies whenever the bridge says there are some.
    QObject::connect(&bridge, &vornask::SerialBridge::bytesAvailable, &app, [&] {
        loggedBytes += vornask::joined(bridge.takeReceived(vornask::Direction::Port1)).size();
        loggedBytes += vornask::joined(bridge.takeReceived(vornask::Direction::Port2)).size();
    });

    QProcess capture;
    if (bridgeKind == QLatin1String("vornask-capture") && !startCapture(capture, host, coordinator)) return 1;

    if (idleSeconds > 0 && bridgeKind == QLatin1String("vornask-capture")) {
        const double cpuBefore = processCpuSeconds(capture.processId());
        const auto wallBefore = Clock::now();
        std::this_thread::sleep_for(std::chrono::seconds(idleSeconds));
        const double cpu = processCpuSeconds(capture.processId()) - cpuBefore;
        const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
        std::printf("idle_cpu bridge=vornask-capture seconds=%.1f cpu_ms=%.2f cpu_percent_of_core=%.3f\n",
                    wall, cpu * 1000, 100 * cpu / wall);
        capture.terminate();
        capture.waitForFinished(3000);
        return 0;
    }

    if (idleSeconds > 0) {
        QString reason;
        if (bridge.open(host.device(), coordinator.device(), &reason) !=
            vornask::SerialBridge::OpenResult::Ok) {
            std::fprintf(stderr, "cannot open the bridge: %s\n", qPrintable(reason));
            return 1;
        }
        const double cpuBefore = cpuSeconds();
        const auto wallBefore = Clock::now();
        QTimer::singleShot(idleSeconds * 1000, Qt::PreciseTimer, &app, &QCoreApplication::quit);
        app.exec();
        const double cpu = cpuSeconds() - cpuBefore;
        const double wall = std::chrono::duration<double>(Clock::now() - wallBefore).count();
        std::printf("idle_cpu bridge=vornask seconds=%.1f cpu_ms=%.2f cpu_percent_of_core=%.3f\n", wall,
                    cpu * 1000, 100 * cpu / wall);
        return 0;
    }

    int writeFd = host.master();
    int readFd = coordinator.master();
    QProcess socat;
    if (bridgeKind == QLatin1String("vornask")) {
        QString reason;
        if (bridge.open(host.device(), coordinator.device(), &reason) !=
            vornask::SerialBridge::OpenResult::Ok) {
            std::fprintf(stderr, "cannot open the bridge: %s\n", qPrintable(reason));
            return 1;
        }
    } else if (bridgeKind == QLatin1String("socat")) {
        socat.setProcessChannelMode(QProcess::ForwardedChannels);
        socat.start(QStringLiteral("socat"),
                    {QStringLiteral("FILE:%1,raw,echo=0").arg(host.device()),
                     QStringLiteral("FILE:%1,raw,echo=0").arg(coordinator.device())});
        if (!socat.waitForStarted()) {
            std::fprintf(stderr, "cannot start socat\n");
            return 1;
        }
    } else if (bridgeKind == QLatin1String("none")) {
        readFd = host.slave();
    }

    // While frames are measured, the window either idles in its event loop or is blocked again and again,
    // with only a brief look at its events in between.
    QTimer blocker;
    if (blockWindowMs > 0) {
        blocker.setInterval(0);
        QObject::connect(&blocker, &QTimer::timeout, &app, [blockWindowMs] {
            std::this_thread::sleep_for(std::chrono::milliseconds(blockWindowMs));
        });
        blocker.start();
    }

    Measurement result;
    std::thread measuring([&] {
        result = measure(writeFd, readFd, n, gapUs);
        QMetaObject::invokeMethod(&app, &QCoreApplication::quit, Qt::QueuedConnection);
    });
    app.exec();
    measuring.join();
    blocker.stop();

    for (QProcess* peer : {&socat, &capture}) {
        if (peer->state() == QProcess::NotRunning) continue;
        peer->terminate();
        peer->waitForFinished(3000);
    }
    bridge.close();
    loggedBytes += vornask::joined(bridge.takeReceived(vornask::Direction::Port1)).size();
    loggedBytes += vornask::joined(bridge.takeReceived(vornask::Direction::Port2)).size();

    if (!result.linkUp) {
        std::fprintf(stderr, "the link did not come up\n");
        return 1;
    }
    std::vector<double> sorted = result.latenciesUs;
    std::sort(sorted.begin(), sorted.end());
    std::printf("latency bridge=%s block_window_ms=%d gap_us=%d n=%zu p50_us=%.0f p90_us=%.0f p99_us=%.0f "
                "max_us=%.0f errors=%d",
                qPrintable(bridgeKind), blockWindowMs, gapUs, sorted.size(), percentile(sorted, 0.50),
                percentile(sorted, 0.90), percentile(sorted, 0.99), sorted.empty() ? 0.0 : sorted.back(),
                result.errors);
    if (bridgeKind == QLatin1String("vornask"))
        std::printf(" logged_bytes=%lld", static_cast<long long>(loggedBytes));
    std::printf("\n");
    return result.errors == 0 && int(sorted.size()) == n ? 0 : 1;
}
