// The serial bridge on real pseudo-terminals: each side of the link is a pty pair whose slave the bridge
// opens as its port, through the same QSerialPort code as a real serial port, and whose master plays the host
// or the coordinator.

#include "capture/SerialBridge.h"
#include "testsupport/PtyUtil.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

#include <optional>

#include <termios.h>
#include <unistd.h>

using vornask::Direction;
using vornask::joined;
using vornask::SerialBridge;
using OpenResult = vornask::SerialBridge::OpenResult;

using namespace ptytest;

namespace {

QByteArray allByteValues() {
    QByteArray bytes;
    for (int i = 0; i < 256; ++i)
        bytes.append(char(i));
    return bytes;
}

// Whether another program could open the device now: the bridge holds neither its lock nor its descriptor.
bool canBeOpened(const QString& device) {
    QSerialPort probe(device);
    const bool opened = probe.open(QIODevice::ReadWrite);
    probe.close();
    return opened;
}

// Takes the bridge's copies whenever it says there are bytes, as the window does.
class LogReader : public QObject {
public:
    explicit LogReader(SerialBridge& bridge) {
        connect(&bridge, &SerialBridge::bytesAvailable, this, [this, &bridge] {
            port1 += joined(bridge.takeReceived(Direction::Port1));
            port2 += joined(bridge.takeReceived(Direction::Port2));
        });
    }
    QByteArray port1;
    QByteArray port2;
};

} // namespace

class TestSerialBridge : public QObject {
    Q_OBJECT

private:
    std::optional<PtyPair> m_host;        // Port1's side: the master writes and reads as the host
    std::optional<PtyPair> m_coordinator; // Port2's side: the master writes and reads as the coordinator

private slots:
    void init() {
        m_host.emplace();
        m_coordinator.emplace();
        QVERIFY(m_host->isValid());
        QVERIFY(m_coordinator->isValid());
    }
    void cleanup() {
        m_host.reset();
        m_coordinator.reset();
    }

    void forwardsBytesUnchanged_data() {
        QTest::addColumn<Direction>("direction");
        QTest::addColumn<QByteArray>("bytes");

        const QByteArray everyValue = allByteValues();
        QTest::newRow("all byte values, host to coordinator") << Direction::Port1 << everyValue;
        QTest::newRow("all byte values, coordinator to host") << Direction::Port2 << everyValue;
        // Bytes a terminal would act on instead of passing: XON, XOFF, CR, LF, interrupt, end of file, erase.
        const QByteArray controls("\x11\x13\r\n\r\x03\x04\x7f\x11", 9);
        QTest::newRow("terminal control bytes, host to coordinator") << Direction::Port1 << controls;
        QTest::newRow("terminal control bytes, coordinator to host") << Direction::Port2 << controls;
        // No frames at all: a flag on its own, a cancel, a substitute, text, and a frame cut short.
        QTest::newRow("bytes that are no frames")
            << Direction::Port1 << QByteArray("\x7e\x1a\x18garbage\x7d\x7d\x7e\xc0\x38", 15);
        QTest::newRow("a single byte") << Direction::Port2 << QByteArray("\x7e", 1);
        QTest::newRow("64 KiB of random bytes") << Direction::Port2 << randomBytes(65536, 7);
    }
    void forwardsBytesUnchanged() {
        QFETCH(Direction, direction);
        QFETCH(QByteArray, bytes);

        SerialBridge bridge;
        LogReader log(bridge);
        QCOMPARE(bridge.open(m_host->device(), m_coordinator->device()), OpenResult::Ok);
        QVERIFY(bridge.isOpen());

        const bool fromHost = direction == Direction::Port1;
        const int from = fromHost ? m_host->master() : m_coordinator->master();
        const int to = fromHost ? m_coordinator->master() : m_host->master();
        QCOMPARE(transfer(from, bytes, to), bytes);

        QTRY_COMPARE_WITH_TIMEOUT(fromHost ? log.port1 : log.port2, bytes, waitMs);
        QCOMPARE(fromHost ? log.port2 : log.port1, QByteArray());
        // Nothing comes back on the side that sent.
        QCOMPARE(readFor(from, 50ms), QByteArray());
    }

    // A megabyte each way at the same time, in chunks as large as the ptys take.
    void fullDuplex() {
        SerialBridge bridge;
        LogReader log(bridge);
        QCOMPARE(bridge.open(m_host->device(), m_coordinator->device()), OpenResult::Ok);

        const QByteArray fromHost = randomBytes(1 << 20, 1);
        const QByteArray fromCoordinator = randomBytes(1 << 20, 2);
        Flow up{m_host->master(), fromHost, m_coordinator->master(), fromHost.size()};
        Flow down{m_coordinator->master(), fromCoordinator, m_host->master(), fromCoordinator.size()};
        pump({&up, &down});

        QCOMPARE(up.in.size(), fromHost.size());
        QCOMPARE(down.in.size(), fromCoordinator.size());
        QVERIFY(up.in == fromHost);
        QVERIFY(down.in == fromCoordinator);
        QTRY_COMPARE_WITH_TIMEOUT(log.port1.size(), fromHost.size(), waitMs);
        QTRY_COMPARE_WITH_TIMEOUT(log.port2.size(), fromCoordinator.size(), waitMs);
        QVERIFY(log.port1 == fromHost);
        QVERIFY(log.port2 == fromCoordinator);
    }

    // The window is told once, however many reads happen before it takes the bytes, and told again after.
    void notificationIsCoalesced() {
        SerialBridge bridge;
        QSignalSpy available(&bridge, &SerialBridge::bytesAvailable);
        QCOMPARE(bridge.open(m_host->device(), m_coordinator->device()), OpenResult::Ok);

        QByteArray sent;
        for (int i = 0; i < 20; ++i) {
            // Each message arrives before the next is sent, so the bridge reads each on its own.
            const QByteArray message = QByteArray::number(i) + '\x7e';
            QCOMPARE(transfer(m_host->master(), message, m_coordinator->master()), message);
            sent += message;
        }
        QTRY_COMPARE_WITH_TIMEOUT(available.count(), 1, waitMs);
        QTest::qWait(200);
        QCOMPARE(available.count(), 1);
        QCOMPARE(joined(bridge.takeReceived(Direction::Port1)), sent);

        // A take of either direction re-arms the notification.
        QCOMPARE(transfer(m_coordinator->master(), "\x7e", m_host->master()), QByteArray("\x7e"));
        QTRY_COMPARE_WITH_TIMEOUT(available.count(), 2, waitMs);
        QCOMPARE(joined(bridge.takeReceived(Direction::Port2)), QByteArray("\x7e"));
    }

    // The ports run at 115,200 baud, 8N1, without hardware or software flow control, whatever the device had.
    void portSettings_data() {
        QTest::addColumn<Direction>("direction");
        QTest::newRow("host port") << Direction::Port1;
        QTest::newRow("coordinator port") << Direction::Port2;
    }
    void portSettings() {
        QFETCH(Direction, direction);
        const int slave = direction == Direction::Port1 ? m_host->slave() : m_coordinator->slave();

        // Start from settings that differ in every respect.
        termios before{};
        QCOMPARE(::tcgetattr(slave, &before), 0);
        ::cfsetspeed(&before, B9600);
        before.c_cflag = (before.c_cflag & ~CSIZE) | CS7 | PARENB | CSTOPB | CRTSCTS;
        before.c_iflag |= IXON | IXOFF;
        QCOMPARE(::tcsetattr(slave, TCSANOW, &before), 0);

        SerialBridge bridge;
        QCOMPARE(bridge.open(m_host->device(), m_coordinator->device()), OpenResult::Ok);

        termios tio{};
        QCOMPARE(::tcgetattr(slave, &tio), 0);
        QCOMPARE(::cfgetispeed(&tio), speed_t(B115200));
        QCOMPARE(::cfgetospeed(&tio), speed_t(B115200));
        QCOMPARE(tio.c_cflag & CSIZE, tcflag_t(CS8));
        QCOMPARE(tio.c_cflag & (PARENB | CSTOPB | CRTSCTS), tcflag_t(0));
        QCOMPARE(tio.c_iflag & (IXON | IXOFF), tcflag_t(0));
    }

    void openFails_data() {
        // How each port's device is given to the bridge.
        QTest::addColumn<QString>("port1");
        QTest::addColumn<QString>("port2");
        QTest::addColumn<OpenResult>("result");

        const QString pty = QStringLiteral("pty");
        const QString missing = QStringLiteral("missing");
        const QString held = QStringLiteral("held");
        QTest::newRow("Port1 missing") << missing << pty << OpenResult::Port1Failed;
        QTest::newRow("both missing: Port1 is opened first") << missing << missing << OpenResult::Port1Failed;
        QTest::newRow("Port1 held elsewhere") << held << pty << OpenResult::Port1Failed;
        QTest::newRow("Port2 missing") << pty << missing << OpenResult::Port2Failed;
        QTest::newRow("Port2 held elsewhere") << pty << held << OpenResult::Port2Failed;
        QTest::newRow("same device for both") << pty << QStringLiteral("port1") << OpenResult::Port2Failed;
    }
    void openFails() {
        QFETCH(QString, port1);
        QFETCH(QString, port2);
        QFETCH(OpenResult, result);

        const QString missingDevice = QStringLiteral("/dev/vornask-no-such-port");
        QSerialPort holder;
        auto device = [&](const QString& how, PtyPair& pty) {
            if (how == QLatin1String("missing")) return missingDevice;
            if (how == QLatin1String("port1")) return m_host->device();
            if (how == QLatin1String("held")) {
                holder.setPortName(pty.device());
                if (!holder.open(QIODevice::ReadWrite)) qWarning() << "cannot hold" << pty.device();
            }
            return pty.device();
        };
        const QString device1 = device(port1, *m_host);
        const QString device2 = device(port2, *m_coordinator);
        QVERIFY((port1 != QLatin1String("held") && port2 != QLatin1String("held")) || holder.isOpen());

        // Bytes waiting for Port2: opening a port purges its queue, so they are still there only if Port2 was
        // left alone.
        const QByteArray waiting("\x1a\xc0\x38\xbc\x7e", 5);
        QCOMPARE(::write(m_coordinator->master(), waiting.constData(), waiting.size()), waiting.size());

        SerialBridge bridge;
        QSignalSpy failed(&bridge, &SerialBridge::portFailed);
        QString reason;
        QCOMPARE(bridge.open(device1, device2, &reason), result);
        QVERIFY(!bridge.isOpen());
        QVERIFY2(!reason.isEmpty(), "the system's reason is passed on");
        QCOMPARE(failed.count(), 0); // a failed open is an answer, not a failure during a run

        holder.close();
        // Nothing stays open: a Port1 that opened is closed again when Port2 fails.
        QVERIFY(canBeOpened(m_host->device()));
        if (result == OpenResult::Port1Failed && device2 == m_coordinator->device())
            QCOMPARE(readFor(m_coordinator->slave(), 100ms), waiting);
        QVERIFY(canBeOpened(m_coordinator->device()));
    }

    void deviceGoneDuringRun_data() {
        QTest::addColumn<Direction>("gone");
        QTest::newRow("host side gone") << Direction::Port1;
        QTest::newRow("coordinator side gone") << Direction::Port2;
    }
    void deviceGoneDuringRun() {
        QFETCH(Direction, gone);

        SerialBridge bridge;
        QSignalSpy failed(&bridge, &SerialBridge::portFailed);
        QSignalSpy available(&bridge, &SerialBridge::bytesAvailable);
        QCOMPARE(bridge.open(m_host->device(), m_coordinator->device()), OpenResult::Ok);

        const QByteArray up("\x00\x42\x21\xa8\x52\xcd\x6e\x7e", 8);
        const QByteArray down("\x01\x42\xa1\xa8\x53\x28\x15\x7e", 8);
        QCOMPARE(transfer(m_host->master(), up, m_coordinator->master()), up);
        QCOMPARE(transfer(m_coordinator->master(), down, m_host->master()), down);

        PtyPair& lost = gone == Direction::Port1 ? *m_host : *m_coordinator;
        PtyPair& kept = gone == Direction::Port1 ? *m_coordinator : *m_host;
        lost.closeMaster();

        QTRY_COMPARE_WITH_TIMEOUT(failed.count(), 1, waitMs);
        QCOMPARE(failed.at(0).at(0).value<Direction>(), gone);
        QVERIFY(!failed.at(0).at(1).toString().isEmpty());
        QVERIFY(!bridge.isOpen());
        // A device that is gone reports errors without pause; they must not turn into more reports.
        QTest::qWait(300);
        QCOMPARE(failed.count(), 1);

        QVERIFY2(canBeOpened(kept.device()), "the port on the side still there is closed");
        QCOMPARE(joined(bridge.takeReceived(Direction::Port1)), up);
        QCOMPARE(joined(bridge.takeReceived(Direction::Port2)), down);
        QVERIFY(available.count() >= 1);

        bridge.close(); // no-op after the failure

        // The bridge runs again on a new device.
        PtyPair replacement;
        QVERIFY(replacement.isValid());
        const bool hostGone = gone == Direction::Port1;
        QCOMPARE(bridge.open(hostGone ? replacement.device() : kept.device(),
                             hostGone ? kept.device() : replacement.device()),
                 OpenResult::Ok);
        QCOMPARE(transfer(replacement.master(), up, kept.master()), up);
        QCOMPARE(failed.count(), 1);
    }

    // Bytes received before close() are kept for the window; after it, the link is cut and nothing is taken.
    void closeKeepsWhatWasReceived() {
        SerialBridge bridge;
        QCOMPARE(bridge.open(m_host->device(), m_coordinator->device()), OpenResult::Ok);

        const QByteArray up = randomBytes(3000, 3);
        const QByteArray down = randomBytes(5000, 4);
        Flow upFlow{m_host->master(), up, m_coordinator->master(), up.size()};
        Flow downFlow{m_coordinator->master(), down, m_host->master(), down.size()};
        pump({&upFlow, &downFlow});
        QVERIFY(upFlow.in == up);
        QVERIFY(downFlow.in == down);

        bridge.close();
        QVERIFY(!bridge.isOpen());
        QVERIFY(joined(bridge.takeReceived(Direction::Port1)) == up);
        QVERIFY(joined(bridge.takeReceived(Direction::Port2)) == down);
        QCOMPARE(joined(bridge.takeReceived(Direction::Port1)), QByteArray()); // taken means gone

        const QByteArray late("\x7e\x7e", 2);
        QCOMPARE(::write(m_host->master(), late.constData(), late.size()), late.size());
        QCOMPARE(readFor(m_coordinator->master(), 200ms), QByteArray());
        QCOMPARE(joined(bridge.takeReceived(Direction::Port1)), QByteArray());

        bridge.close(); // a second close is a no-op
        QVERIFY(canBeOpened(m_host->device()));
        QVERIFY(canBeOpened(m_coordinator->device()));
    }

    void reopenAfterClose() {
        SerialBridge bridge;
        bridge.close(); // closing a bridge that never opened is a no-op
        const QByteArray message("\x1a\xc0\x38\xbc\x7e", 5);
        for (int run = 0; run < 3; ++run) {
            QCOMPARE(bridge.open(m_host->device(), m_coordinator->device()), OpenResult::Ok);
            QCOMPARE(transfer(m_host->master(), message, m_coordinator->master()), message);
            QCOMPARE(transfer(m_coordinator->master(), message, m_host->master()), message);
            bridge.close();
            QCOMPARE(joined(bridge.takeReceived(Direction::Port1)), message);
            QCOMPARE(joined(bridge.takeReceived(Direction::Port2)), message);
        }
    }

    // A bridge opened again moves to the new devices, releases the old ones, and starts with an empty copy.
    void openWhileOpen() {
        PtyPair otherHost;
        PtyPair otherCoordinator;
        QVERIFY(otherHost.isValid());
        QVERIFY(otherCoordinator.isValid());

        SerialBridge bridge;
        QCOMPARE(bridge.open(m_host->device(), m_coordinator->device()), OpenResult::Ok);
        QCOMPARE(transfer(m_host->master(), "old", m_coordinator->master()), QByteArray("old"));
        QCOMPARE(bridge.open(otherHost.device(), otherCoordinator.device()), OpenResult::Ok);
        QVERIFY(canBeOpened(m_host->device()));
        QVERIFY(canBeOpened(m_coordinator->device()));
        QCOMPARE(transfer(otherHost.master(), "new", otherCoordinator.master()), QByteArray("new"));
        bridge.close();
        QCOMPARE(joined(bridge.takeReceived(Direction::Port1)), QByteArray("new"));
    }

    void destroyingReleasesThePorts() {
        {
            SerialBridge bridge;
            QCOMPARE(bridge.open(m_host->device(), m_coordinator->device()), OpenResult::Ok);
            QCOMPARE(transfer(m_host->master(), "x", m_coordinator->master()), QByteArray("x"));
        }
        QVERIFY(canBeOpened(m_host->device()));
        QVERIFY(canBeOpened(m_coordinator->device()));
    }
};

QTEST_GUILESS_MAIN(TestSerialBridge)
#include "tst_serialbridge.moc"
