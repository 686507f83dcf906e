// The bridge's ends other than plain serial ports, on real endpoints: TCP servers and clients on 127.0.0.1
// made in the test, pseudo-terminals of the bridge's own opened as a host would, serial settings as the port
// holds them, and a peer that stops reading.

#include "capture/Endpoint.h"
#include "capture/SerialBridge.h"
#include "testsupport/PtyUtil.h"

#include <QFile>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>

#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

using namespace vornask;
using namespace ptytest;
using OpenResult = SerialBridge::OpenResult;

namespace {

// A port on 127.0.0.1 that nothing listens on now.
quint16 freePort() {
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    return probe.serverPort();
}

// Reads from a socket until it holds `size` bytes or the time is up.
QByteArray readSocket(QTcpSocket& socket, qsizetype size) {
    QByteArray in;
    QElapsedTimer timer;
    timer.start();
    while (in.size() < size && timer.elapsed() < waitMs) {
        if (socket.bytesAvailable() == 0) socket.waitForReadyRead(100);
        in += socket.readAll();
    }
    return in;
}

// Opens a serial-port path as a host application does: raw, non-blocking.
int openAsHost(const QString& path) {
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return -1;
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

} // namespace

class TestEndpoints : public QObject {
    Q_OBJECT
private slots:
    void parse_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("kind"); // -1: refused
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("port");
        QTest::newRow("device") << "/dev/ttyUSB0" << int(Endpoint::Kind::Serial) << "/dev/ttyUSB0" << 0;
        QTest::newRow("Windows port") << "COM3" << int(Endpoint::Kind::Serial) << "COM3" << 0;
        QTest::newRow("tcp") << "tcp://192.168.1.20:6638" << int(Endpoint::Kind::TcpConnect) << "192.168.1.20"
                             << 6638;
        QTest::newRow("tcp by name") << "tcp://zigbee.local:6638" << int(Endpoint::Kind::TcpConnect)
                                     << "zigbee.local" << 6638;
        QTest::newRow("tcp IPv6") << "tcp://[::1]:6638" << int(Endpoint::Kind::TcpConnect) << "::1" << 6638;
        QTest::newRow("tcp without port") << "tcp://host" << -1 << "" << 0;
        QTest::newRow("tcp port 0") << "tcp://host:0" << -1 << "" << 0;
        QTest::newRow("tcp port too large") << "tcp://host:65536" << -1 << "" << 0;
        QTest::newRow("listen, loopback by default")
            << "tcp-listen://9999" << int(Endpoint::Kind::TcpListen) << "127.0.0.1" << 9999;
        QTest::newRow("listen on an address")
            << "tcp-listen://0.0.0.0:9999" << int(Endpoint::Kind::TcpListen) << "0.0.0.0" << 9999;
        QTest::newRow("listen without port") << "tcp-listen://" << -1 << "" << 0;
        QTest::newRow("pty") << "pty" << int(Endpoint::Kind::Pty) << "" << 0;
        QTest::newRow("pty with a link")
            << "pty:/tmp/ttyEZSP" << int(Endpoint::Kind::Pty) << "/tmp/ttyEZSP" << 0;
        QTest::newRow("pty with an empty link") << "pty:" << -1 << "" << 0;
        QTest::newRow("nothing") << "" << -1 << "" << 0;
    }
    void parse() {
        QFETCH(QString, text);
        QFETCH(int, kind);
        QFETCH(QString, where);
        QFETCH(int, port);
        QString error;
        const auto e = Endpoint::parse(text, &error);
        QCOMPARE(e.has_value(), kind >= 0);
        if (!e) {
            QVERIFY(!error.isEmpty());
            return;
        }
        QCOMPARE(int(e->kind), kind);
        QCOMPARE(e->kind == Endpoint::Kind::TcpConnect || e->kind == Endpoint::Kind::TcpListen ? e->host
                                                                                               : e->device,
                 where);
        QCOMPARE(int(e->port), port);
    }

    void serialSettingsText_data() {
        QTest::addColumn<QString>("format");
        QTest::addColumn<QString>("flow");
        QTest::addColumn<int>("baud");
        QTest::addColumn<QString>("text");
        QTest::newRow("default") << "8N1"
                                 << "none" << 115200 << "115200 8N1";
        QTest::newRow("fast with hardware flow control") << "8N1"
                                                         << "rtscts" << 460800 << "460800 8N1 RTS/CTS";
        QTest::newRow("old stick") << "8N1"
                                   << "xonxoff" << 57600 << "57600 8N1 XON/XOFF";
        QTest::newRow("seven bits, even, two stop bits") << "7E2"
                                                         << "none" << 9600 << "9600 7E2";
        QTest::newRow("one and a half stop bits") << "5O1.5"
                                                  << "none" << 9600 << "9600 5O1.5";
    }
    void serialSettingsText() {
        QFETCH(QString, format);
        QFETCH(QString, flow);
        QFETCH(int, baud);
        QFETCH(QString, text);
        SerialSettings s;
        s.baudRate = baud;
        QVERIFY(s.setFormat(format));
        QVERIFY(s.setFlow(flow));
        QCOMPARE(s.text(), text);
        QCOMPARE(s.formatText(), format);
        QCOMPARE(s.flowName(), flow);
        for (const char* bad : {"9N1", "8X1", "8N3", "8N", ""})
            QVERIFY(!SerialSettings(s).setFormat(QLatin1String(bad)));
        QVERIFY(!s.setFlow(QStringLiteral("cts")));
    }

    // The settings reach the device: what the port holds afterwards, read back from the system.
    void settingsReachThePort_data() {
        QTest::addColumn<int>("baud");
        QTest::addColumn<QString>("flow");
        QTest::addColumn<speed_t>("speed");
        QTest::newRow("57600 XON/XOFF") << 57600 << "xonxoff" << speed_t(B57600);
        QTest::newRow("460800 RTS/CTS") << 460800 << "rtscts" << speed_t(B460800);
        QTest::newRow("115200 none") << 115200 << "none" << speed_t(B115200);
    }
    void settingsReachThePort() {
        QFETCH(int, baud);
        QFETCH(QString, flow);
        QFETCH(speed_t, speed);
        PtyPair host, coordinator;
        PortConfig port1{host.device(), {}};
        port1.serial.baudRate = baud;
        QVERIFY(port1.serial.setFlow(flow));
        QVERIFY(port1.serial.setFormat(QStringLiteral("7E2")));
        SerialBridge bridge;
        QCOMPARE(bridge.open(port1, PortConfig{coordinator.device(), {}}), OpenResult::Ok);
        termios tio{};
        QCOMPARE(::tcgetattr(host.slave(), &tio), 0);
        QCOMPARE(::cfgetospeed(&tio), speed);
        QCOMPARE(bool(tio.c_cflag & CRTSCTS), flow == "rtscts");
        QCOMPARE(bool(tio.c_iflag & IXON), flow == "xonxoff");
        QCOMPARE(bool(tio.c_iflag & IXOFF), flow == "xonxoff");
        // (A pseudo-terminal keeps 8 data bits and no parity whatever it is told; stop bits it keeps.)
        QVERIFY(tio.c_cflag & CSTOPB);
        // The other port kept the defaults.
        QCOMPARE(::tcgetattr(coordinator.slave(), &tio), 0);
        QCOMPARE(::cfgetospeed(&tio), speed_t(B115200));
        QVERIFY(!(tio.c_cflag & CRTSCTS));
    }

    // A coordinator behind a TCP server: bytes both ways, the server going away is a failure of Port2 with
    // the system's reason; a server that is not there is a Port2 that cannot be opened.
    void tcpCoordinator() {
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        PtyPair host;
        SerialBridge bridge;
        QSignalSpy failed(&bridge, &SerialBridge::portFailed);
        const QString endpoint = QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort());
        QCOMPARE(bridge.open(PortConfig{host.device(), {}}, PortConfig{endpoint, {}}), OpenResult::Ok);
        QVERIFY(server.waitForNewConnection(waitMs));
        QTcpSocket* coordinator = server.nextPendingConnection();

        const QByteArray up = randomBytes(300000, 1), down = randomBytes(200000, 2);
        QCOMPARE(::write(host.master(), up.constData(), 4096), 4096);
        QCOMPARE(readSocket(*coordinator, 4096), up.left(4096));
        coordinator->write(down);
        coordinator->flush();
        QCOMPARE(readFor(host.master(), 300ms).size() > 0, true);

        coordinator->close();
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, waitMs);
        QCOMPARE(failed[0][0].value<Direction>(), Direction::Port2);
        QCOMPARE(failed[0][1].toString(), QStringLiteral("the peer closed the connection"));

        // Nothing listens there any more.
        server.close();
        QString reason;
        QCOMPARE(bridge.open(PortConfig{host.device(), {}}, PortConfig{endpoint, {}}, &reason),
                 OpenResult::Port2Failed);
        QCOMPARE(reason, QStringLiteral("Connection refused"));
    }

    // A host application that connects to Vornask: one client at a time, a second is refused and said so,
    // the client leaving ends the run.
    void tcpHostClient() {
        const quint16 port = freePort();
        PtyPair coordinator;
        SerialBridge bridge;
        QSignalSpy notes(&bridge, &SerialBridge::note);
        QSignalSpy failed(&bridge, &SerialBridge::portFailed);
        const QString endpoint = QStringLiteral("tcp-listen://%1").arg(port);
        QCOMPARE(bridge.open(PortConfig{endpoint, {}}, PortConfig{coordinator.device(), {}}), OpenResult::Ok);
        QCOMPARE(bridge.readyText(Direction::Port1), QStringLiteral("listening on 127.0.0.1:%1").arg(port));

        // The coordinator speaks before the host is there: its bytes wait for the host, none is lost.
        const QByteArray early = QByteArray("\x1a\xc1\x02\x0b\x0a\x52\x7e", 7);
        QCOMPARE(::write(coordinator.master(), early.constData(), early.size()), early.size());

        QTcpSocket host;
        host.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(host.waitForConnected(waitMs));
        QCOMPARE(readSocket(host, early.size()), early);
        const QByteArray up = randomBytes(100000, 3);
        host.write(up);
        host.flush();
        QCOMPARE(readFor(coordinator.master(), 2000ms), up);

        QTcpSocket second;
        second.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(second.waitForConnected(waitMs));
        QVERIFY(second.waitForDisconnected(waitMs));
        QTRY_VERIFY(!notes.isEmpty());
        QVERIFY2(notes.last()[1].toString().startsWith("Port1 " + endpoint +
                                                       ": refused a second client from 127.0.0.1:"),
                 qPrintable(notes.last()[1].toString()));
        QVERIFY(failed.isEmpty());
        // The first client is still served.
        host.write("more");
        host.flush();
        QCOMPARE(readFor(coordinator.master(), 1000ms), QByteArray("more"));

        host.close();
        QTRY_COMPARE_WITH_TIMEOUT(failed.size(), 1, waitMs);
        QCOMPARE(failed[0][0].value<Direction>(), Direction::Port1);
        bridge.close();
        // The port is free again.
        QTcpServer again;
        QVERIFY(again.listen(QHostAddress::LocalHost, port));
    }

    // pty:PATH: the host application opens the link as its serial port; bytes flow from then on, and the
    // link goes with the run. A stale link of an earlier run is replaced; another file never is.
    void ptyForTheHost() {
        QTemporaryDir dir;
        const QString link = dir.filePath("ttyEZSP");
        // What a run killed before it could clean up leaves: a link to a pseudo-terminal that is gone.
        QVERIFY(QFile::link(QStringLiteral("/dev/pts/999999"), link));
        PtyPair coordinator;
        SerialBridge bridge;
        QCOMPARE(bridge.open(PortConfig{"pty:" + link, {}}, PortConfig{coordinator.device(), {}}),
                 OpenResult::Ok);
        const QString slave = QFileInfo(link).symLinkTarget();
        QVERIFY(slave.startsWith("/dev/pts/"));
        QCOMPARE(bridge.readyText(Direction::Port1),
                 QStringLiteral("pseudo-terminal %1 (link %2)").arg(slave, link));

        const int host = openAsHost(link);
        QVERIFY(host >= 0);
        const QByteArray up = randomBytes(50000, 4), down = randomBytes(40000, 5);
        Flow toCoordinator{host, up, coordinator.master(), up.size()};
        Flow toHost{coordinator.master(), down, host, down.size()};
        pump({&toCoordinator, &toHost});
        QCOMPARE(toCoordinator.in, up);
        QCOMPARE(toHost.in, down);
        QCOMPARE(joined(bridge.takeReceived(Direction::Port1)), up);

        // The host closes the port and opens it again (an application restarting): the run goes on.
        ::close(host);
        QTest::qWait(200);
        const int again = openAsHost(link);
        QVERIFY(again >= 0);
        QCOMPARE(transfer(again, "again", coordinator.master()), QByteArray("again"));
        ::close(again);

        bridge.close();
        QVERIFY(!QFileInfo(link).isSymLink()); // the link goes with the run

        // Anything but a stale link stays, and the run does not start.
        QFile other(link);
        QVERIFY(other.open(QIODevice::WriteOnly));
        other.write("keep me");
        other.close();
        QString reason;
        QCOMPARE(bridge.open(PortConfig{"pty:" + link, {}}, PortConfig{coordinator.device(), {}}, &reason),
                 OpenResult::Port1Failed);
        QVERIFY2(reason.contains("exists"), qPrintable(reason));
        QVERIFY(other.open(QIODevice::ReadOnly));
        QCOMPARE(other.readAll(), QByteArray("keep me"));
    }

    // A peer that stops reading: the bridge holds at most its bound for it and stops reading the sender, so
    // memory stays bounded; once the peer reads again, every byte arrives, once and in order.
    void backpressure() {
        const quint16 port = freePort();
        PtyPair coordinator;
        SerialBridge bridge;
        QCOMPARE(bridge.open(PortConfig{QStringLiteral("tcp-listen://%1").arg(port), {}},
                             PortConfig{coordinator.device(), {}}),
                 OpenResult::Ok);
        QTcpSocket host;
        host.setReadBufferSize(4096); // a host that takes almost nothing
        host.connectToHost(QHostAddress::LocalHost, port);
        QVERIFY(host.waitForConnected(waitMs));

        // The coordinator sends far more than the bound and the system's buffers together can hold.
        const QByteArray down = randomBytes(16 * 1024 * 1024, 6);
        qsizetype written = 0;
        QElapsedTimer quiet;
        quiet.start();
        while (quiet.elapsed() < 1000) {
            const auto n = ::write(coordinator.master(), down.constData() + written,
                                   std::size_t(std::min<qsizetype>(65536, down.size() - written)));
            if (n > 0) {
                written += n;
                quiet.restart();
            } else {
                QTest::qWait(20);
            }
        }
        // The sender was held back well before the end, and what the bridge took is bounded.
        qInfo("held back after %lld bytes", static_cast<long long>(written));
        QVERIFY2(written < 12 * 1024 * 1024, qPrintable(QString::number(written)));
        const qsizetype taken = joined(bridge.takeReceived(Direction::Port2)).size();
        QVERIFY(taken <= written);

        // The host reads again: everything written arrives, the rest follows.
        host.setReadBufferSize(0);
        QByteArray in;
        QElapsedTimer timer;
        timer.start();
        while (in.size() < down.size() && timer.elapsed() < 60000) {
            while (written < down.size()) {
                const auto n = ::write(coordinator.master(), down.constData() + written,
                                       std::size_t(std::min<qsizetype>(65536, down.size() - written)));
                if (n <= 0) break;
                written += n;
            }
            if (host.bytesAvailable() == 0) host.waitForReadyRead(5);
            in += host.readAll();
        }
        QCOMPARE(in.size(), down.size());
        QVERIFY(in == down);
    }
};

QTEST_GUILESS_MAIN(TestEndpoints)
#include "tst_endpoints.moc"
