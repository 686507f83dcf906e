// A long full-duplex run through vornask-capture at a serial line's full rate: every byte must be forwarded,
// every frame's line written once, and the program's memory must not grow with the run.
//
//   bench_capture_cli [--seconds S] [--baud B] [--capture FILE] [--program PATH]
//
// Two pseudo-terminals stand for the host's and the coordinator's lines; each side sends ASH frames as fast
// as the baud rate allows (B / 10 bytes per second, 8N1), built from a seeded generator that the other side
// runs too, so every byte received is checked. Once a minute (and at the end) a line with the program's
// resident memory; at the end, the totals and the peak (VmHWM).

#include "testsupport/PtyUtil.h"
#include "testsupport/TestUtil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>
#include <cstring>

#include <cstdio>

using namespace ptytest;

namespace {

// An endless stream of frames, the same for the sender and the checker.
class FrameStream {
public:
    FrameStream(quint32 seed, bool host) : m_rng(seed), m_host(host) {}
    QByteArray next() {
        switch (m_rng.bounded(4)) {
        case 0:
            return m_host ? hexBytes("81 6059 7E") : hexBytes("1A C1 02 0B 0A52 7E");
        case 1:
            return ashWireFrame(
                hexBytes(m_host ? "22 05 01 00 5200 ABCD" : "23 05 81 01 5200 00 1A2B 00 ABCD"));
        default: {
            QByteArray body(int(m_rng.bounded(6, 60)), Qt::Uninitialized);
            for (char& c : body)
                c = char(m_rng.bounded(256));
            body[0] = char(m_rng.bounded(8)); // a DATA frame's control byte, which travels unstuffed
            return ashWireFrame(body);
        }
        }
    }

private:
    QRandomGenerator m_rng;
    bool m_host;
};

struct Side {
    Side(quint32 seed, bool host) : out(seed, host), check(seed, host) {}
    FrameStream out, check;
    QByteArray pending, expected;
    qint64 sent = 0, received = 0, frames = 0, mismatches = 0;
};

qint64 statusKb(qint64 pid, const char* key) {
    QFile f(QStringLiteral("/proc/%1/status").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith(key))
            return line.mid(int(qstrlen(key))).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    int seconds = 3600, baud = 921600;
    QString capture, program = QStringLiteral(CAPTURE_EXE);
    const QStringList args = app.arguments();
    for (int i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--seconds")
            seconds = args[i + 1].toInt();
        else if (args[i] == "--baud")
            baud = args[i + 1].toInt();
        else if (args[i] == "--capture")
            capture = args[i + 1];
        else if (args[i] == "--program")
            program = args[i + 1];
        else
            return std::fprintf(stderr, "usage: bench_capture_cli [--seconds S] [--baud B] [--capture FILE] "
                                        "[--program PATH]\n"),
                   2;
    }
    QTemporaryDir dir;
    if (capture.isEmpty()) capture = dir.filePath("run.pcapng");

    PtyPair host, coordinator;
    QProcess process;
    process.start(program, {"--capture", capture, host.device(), coordinator.device()});
    process.setReadChannel(QProcess::StandardError);
    QByteArray err;
    while (!err.contains("forwarding between") && process.waitForReadyRead(10000))
        err += process.readAllStandardError();
    if (!err.contains("forwarding between")) return std::fprintf(stderr, "no run: %s\n", err.constData()), 1;
    process.setReadChannel(QProcess::StandardOutput);

    Side up(1, true), down(2, false); // host to coordinator, coordinator to host
    const double bytesPerSecond = baud / 10.0;
    QByteArray outText;
    qint64 lines[2] = {0, 0};
    QElapsedTimer clock;
    clock.start();
    qint64 nextReport = 60000;
    char buffer[65536];
    auto run = [&](Side& s, int writeFd, int readFd, qint64 elapsedMs, bool drain = false) {
        const qint64 due = qint64(bytesPerSecond * double(elapsedMs) / 1000.0);
        while (s.sent + s.pending.size() < due) {
            const QByteArray f = s.out.next();
            s.pending += f;
            ++s.frames;
        }
        const qint64 allowed = drain ? s.pending.size() : std::min<qint64>(s.pending.size(), due - s.sent);
        if (allowed > 0) {
            const auto n = ::write(writeFd, s.pending.constData(), std::size_t(allowed));
            if (n > 0) {
                s.sent += n;
                s.pending.remove(0, n);
            }
        }
        for (ssize_t n; (n = ::read(readFd, buffer, sizeof buffer)) > 0;) {
            s.received += n;
            s.expected.reserve(s.expected.size() + n);
            while (s.expected.size() < n)
                s.expected += s.check.next();
            if (std::memcmp(buffer, s.expected.constData(), std::size_t(n)) != 0) ++s.mismatches;
            s.expected.remove(0, n);
        }
    };
    auto countLines = [&] {
        outText += process.readAllStandardOutput();
        qsizetype start = 0;
        for (qsizetype end; (end = outText.indexOf('\n', start)) >= 0; start = end + 1) {
            if (outText.at(start) == '<') ++lines[0];
            if (outText.at(start) == '>') ++lines[1];
        }
        outText.remove(0, start);
    };
    while (clock.elapsed() < qint64(seconds) * 1000) {
        const qint64 now = clock.elapsed();
        run(up, host.master(), coordinator.master(), now);
        run(down, coordinator.master(), host.master(), now);
        process.waitForReadyRead(5);
        countLines();
        if (now >= nextReport) {
            std::printf("minute=%lld rss_kb=%lld lines=%lld/%lld\n", now / 60000,
                        statusKb(process.processId(), "VmRSS:"), lines[0], lines[1]);
            std::fflush(stdout);
            nextReport += 60000;
        }
    }
    // Let the last bytes arrive, then stop the run as Ctrl+C does.
    for (QElapsedTimer drain; drain.isValid() || (drain.start(), true);) {
        run(up, host.master(), coordinator.master(), qint64(seconds) * 1000, true);
        run(down, coordinator.master(), host.master(), qint64(seconds) * 1000, true);
        if ((up.received == up.sent && down.received == down.sent) || drain.elapsed() > 10000) break;
        QThread::msleep(10);
    }
    const qint64 peak = statusKb(process.processId(), "VmHWM:");
    ::kill(pid_t(process.processId()), SIGINT);
    while (process.state() != QProcess::NotRunning) {
        process.waitForReadyRead(100);
        countLines();
    }
    countLines();
    const qint64 framesUp = up.frames, framesDown = down.frames;
    std::printf("seconds=%d baud=%d sent_bytes=%lld/%lld received_bytes=%lld/%lld mismatches=%lld/%lld "
                "frames=%lld/%lld frame_lines=%lld/%lld peak_rss_kb=%lld capture_bytes=%lld exit=%d\n",
                seconds, baud, up.sent, down.sent, up.received, down.received, up.mismatches, down.mismatches,
                framesUp, framesDown, lines[0], lines[1], peak, QFileInfo(capture).size(),
                process.exitCode());
    const bool ok = up.received == up.sent && down.received == down.sent && up.mismatches == 0 &&
                    down.mismatches == 0 && lines[0] == framesUp && lines[1] == framesDown;
    std::printf("%s\n", ok ? "every byte forwarded, every frame's line written once" : "MISMATCH");
    return ok ? 0 : 1;
}
