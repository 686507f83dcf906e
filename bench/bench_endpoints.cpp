// Forwarding through the endpoints of one machine's set-up: the host application on a pseudo-terminal of the
// bridge's own (opened through its link), the coordinator behind a TCP server on 127.0.0.1. The same hop is
// measured with vornask-capture or with socat as the bridge, so the two can be run side by side.
//
//   bench_endpoints --bridge vornask|socat [-n N] [--mbytes M]
//
// Latency: N frames of 8 bytes, one at a time, each way (p50/p90/p99). Throughput: M MiB of frames each way,
// written as fast as the bridge takes them. Each result is one line of key=value pairs.

#include "bench/Latency.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QStringList>
#include <QTemporaryDir>

#include <cstdio>
#include <thread>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <termios.h>

using namespace bench;

namespace {

int usage() {
    std::fprintf(stderr, "usage: bench_endpoints --bridge vornask|socat [-n N] [--mbytes M]\n");
    return 2;
}

void report(const char* bridge, const char* path, const Measurement& m) {
    std::vector<double> sorted = m.latenciesUs;
    std::sort(sorted.begin(), sorted.end());
    std::printf("latency bridge=%s path=%s n=%zu p50_us=%.0f p90_us=%.0f p99_us=%.0f max_us=%.0f errors=%d\n",
                bridge, path, sorted.size(), percentile(sorted, 0.5), percentile(sorted, 0.9),
                percentile(sorted, 0.99), sorted.empty() ? 0.0 : sorted.back(), m.errors);
}

// Sends size bytes of small frames from one descriptor and reads them on the other; MiB per second.
double throughput(int writeFd, int readFd, qsizetype size) {
    QByteArray frames;
    const QByteArray frame = QByteArray::fromHex("0042 21A8 52CD 6E7E");
    while (frames.size() < size)
        frames += frame;
    const auto start = Clock::now();
    std::thread writer([&] { writeAll(writeFd, frames.constData(), std::size_t(frames.size())); });
    QByteArray in(frames.size(), Qt::Uninitialized);
    const bool ok = readExactly(readFd, in.data(), std::size_t(in.size()), Clock::now() + 120s);
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
    writer.join();
    if (!ok || in != frames) return -1;
    return double(frames.size()) / (1024.0 * 1024.0) / seconds;
}

} // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QString bridge;
    int n = 3000;
    int mbytes = 16;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const bool hasValue = i + 1 < args.size();
        if (args[i] == "--bridge" && hasValue)
            bridge = args[++i];
        else if (args[i] == "-n" && hasValue)
            n = args[++i].toInt();
        else if (args[i] == "--mbytes" && hasValue)
            mbytes = args[++i].toInt();
        else
            return usage();
    }
    if ((bridge != "vornask" && bridge != "socat") || n <= 0 || mbytes <= 0) return usage();

    // The coordinator: a TCP server on a free port of 127.0.0.1.
    const int server = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (::bind(server, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(server, 1) != 0 ||
        ::getsockname(server, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        std::perror("coordinator server");
        return 1;
    }
    const int port = ntohs(address.sin_port);

    QTemporaryDir dir;
    const QString link = dir.filePath("ttyEZSP");
    QProcess process;
    process.setStandardOutputFile(QProcess::nullDevice());
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    if (bridge == "vornask")
        process.start(QStringLiteral(CAPTURE_EXE), {"pty:" + link, QStringLiteral("tcp://127.0.0.1:%1").arg(port)});
    else
        process.start(QStringLiteral("socat"), {QStringLiteral("PTY,link=%1,raw,echo=0").arg(link),
                                                QStringLiteral("TCP:127.0.0.1:%1,nodelay").arg(port)});
    if (!process.waitForStarted()) {
        std::fprintf(stderr, "cannot start the bridge\n");
        return 1;
    }
    pollfd accepting{server, POLLIN, 0};
    if (::poll(&accepting, 1, 10000) != 1) {
        std::fprintf(stderr, "the bridge did not connect\n");
        return 1;
    }
    const int coordinator = ::accept4(server, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
    const int one = 1;
    ::setsockopt(coordinator, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    for (int i = 0; i < 100 && !QFileInfo::exists(link); ++i)
        std::this_thread::sleep_for(50ms);
    const int host = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (host < 0) {
        std::perror("host side");
        return 1;
    }
    termios tio{};
    ::tcgetattr(host, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(host, TCSANOW, &tio);

    const QByteArray name = bridge.toLatin1();
    report(name.constData(), "host-to-coordinator", measure(host, coordinator, n, 0));
    report(name.constData(), "coordinator-to-host", measure(coordinator, host, n, 0));
    const qsizetype size = qsizetype(mbytes) * 1024 * 1024;
    std::printf("throughput bridge=%s path=host-to-coordinator mib=%d mib_per_s=%.1f\n", name.constData(), mbytes,
                throughput(host, coordinator, size));
    std::printf("throughput bridge=%s path=coordinator-to-host mib=%d mib_per_s=%.1f\n", name.constData(), mbytes,
                throughput(coordinator, host, size));

    ::close(host);
    ::close(coordinator);
    process.terminate();
    process.waitForFinished(5000);
    return 0;
}
