// The capture run without a window, on real pseudo-terminals: its lines, its end, and runs one after another.

#include "capture/CaptureRun.h"
#include "decode/Catalogue.h"
#include "decode/VersionCatalogues.h"
#include "testsupport/PtyUtil.h"
#include "testsupport/StartUpFrames.h"
#include "testsupport/TestUtil.h"

#include <QSerialPort>
#include <QSignalSpy>
#include <QTest>

using namespace vornask;
using namespace ptytest;

namespace {

// A run whose lines and ends are recorded as they come.
struct Recorder {
    Catalogue catalogue;
    CaptureRun run{catalogue};
    QStringList lines;
    std::vector<std::pair<CaptureRun::End, QString>> ends;
    qsizetype linesAtEnd = -1; // how many lines there were when the run said it ended

    Recorder() {
        catalogue.loadFile(QStringLiteral(SHIPPED_CATALOGUE));
        QObject::connect(&run, &CaptureRun::linesReady, [this](const std::vector<FrameLine>& batch) {
            for (const FrameLine& l : batch)
                lines << l.text;
        });
        QObject::connect(&run, &CaptureRun::ended, [this](CaptureRun::End how, const QString& reason) {
            ends.emplace_back(how, reason);
            linesAtEnd = lines.size();
        });
    }
    bool start(const QString& port1, const QString& port2) {
        RunSettings s;
        s.port1.endpoint = port1;
        s.port2.endpoint = port2;
        s.description1 = QStringLiteral("host");
        s.description2 = QStringLiteral("stick");
        return run.start(s);
    }
};

const QString Rule(64, u'*');

bool isOpeningBanner(const QStringList& lines, const QString& port1, const QString& port2) {
    return lines.size() >= 7 && lines[0] == Rule && lines[1] == "* " + Verze &&
           lines[2] == "* < " + port1 + " = host" && lines[3] == "* > " + port2 + " = stick" &&
           lines[4].startsWith("* Spuštění programu: ") && lines[5] == Rule && lines[6].isEmpty();
}

} // namespace

class TestCaptureRun : public QObject {
    Q_OBJECT
private slots:
    // Start, frames both ways as they arrive, Stop with what was waiting: the whole life of a run.
    void runAndStop() {
        Recorder r;
        PtyPair host, coordinator;
        QVERIFY(host.isValid() && coordinator.isValid());
        QVERIFY(r.start(host.device(), coordinator.device()));
        QVERIFY(r.run.isRunning());
        QVERIFY(isOpeningBanner(r.lines, host.device(), coordinator.device()));
        QVERIFY(r.ends.empty());

        const QByteArray reset = hexBytes("1A C0 38BC 7E"), rstack = hexBytes("1A C1 02 0B 0A52 7E");
        QCOMPARE(transfer(host.master(), reset, coordinator.master()), reset);
        QTRY_VERIFY(r.lines.contains("< 1A C0 38BC 7E : Reset"));
        QCOMPARE(transfer(coordinator.master(), rstack, host.master()), rstack);
        QTRY_VERIFY(r.lines.contains("> 1A C1020B 0A52 7E : Answer to Reset"));

        // A complete frame held back by the start of the next one: it waits for the end of the run.
        const QByteArray pending = hexBytes("81 6059 7E 21 05");
        QCOMPARE(transfer(host.master(), pending, coordinator.master()), pending);
        QTest::qWait(100);
        QVERIFY(!r.lines.contains("< 81 6059 7E"));

        r.run.stop();
        QVERIFY(!r.run.isRunning());
        QCOMPARE(r.ends.size(), std::size_t(1));
        QCOMPARE(r.ends[0].first, CaptureRun::End::Stopped);
        QVERIFY(r.ends[0].second.isEmpty());
        const QStringList tail = r.lines.mid(r.lines.size() - 6);
        QCOMPARE(tail, QStringList({"< 81 6059 7E", "", "< 2105 : Incomplete frame", Rule, tail[4], Rule}));
        QVERIFY(tail[4].startsWith("Ukončení programu: "));
        QCOMPARE(r.linesAtEnd, r.lines.size()); // nothing after the closing banner

        // Stopped means stopped: the ports are free, a second stop says nothing.
        QSerialPort probe(host.device());
        QVERIFY(probe.open(QIODevice::ReadWrite));
        probe.close();
        r.run.stop();
        QCOMPARE(r.ends.size(), std::size_t(1));
    }

    // A port that cannot be opened: the failure lines, the system's reason, and no run.
    void openFailure_data() {
        QTest::addColumn<bool>("port1Missing");
        QTest::addColumn<QString>("failureLine");
        QTest::newRow("Port1") << true << QStringLiteral("Port1 není dostupný.");
        QTest::newRow("Port2") << false << QStringLiteral("Port2 není dostupný.");
    }
    void openFailure() {
        QFETCH(bool, port1Missing);
        QFETCH(QString, failureLine);
        Recorder r;
        PtyPair present;
        const QString missing = QStringLiteral("/dev/vornask-no-such-port");
        const QString port1 = port1Missing ? missing : present.device();
        const QString port2 = port1Missing ? present.device() : missing;
        QVERIFY(!r.start(port1, port2));
        QVERIFY(!r.run.isRunning());
        QVERIFY(isOpeningBanner(r.lines, port1, port2));
        // The designed line, then the port and the system's reason.
        const QString reason = (port1Missing ? "Port1 " : "Port2 ") + missing + ": No such file or directory";
        QCOMPARE(r.lines.mid(7, 3), QStringList({failureLine, reason, Rule}));
        QVERIFY(r.lines[10].startsWith("* Ukončení programu: "));
        QCOMPARE(r.lines[11], Rule);
        QCOMPARE(r.lines.size(), 12);
        QCOMPARE(r.ends.size(), std::size_t(1));
        QCOMPARE(r.ends[0].first, CaptureRun::End::OpenFailed);
        QCOMPARE(r.ends[0].second, reason);
        // Neither port is left open.
        QSerialPort probe(present.device());
        QVERIFY(probe.open(QIODevice::ReadWrite));
    }

    // A device that goes away during the run ends it once, with the port and the reason as a line of its own
    // before the closing banner.
    void portFailure() {
        Recorder r;
        PtyPair host, coordinator;
        QVERIFY(r.start(host.device(), coordinator.device()));
        const QByteArray reset = hexBytes("1A C0 38BC 7E");
        QCOMPARE(transfer(host.master(), reset, coordinator.master()), reset);
        coordinator.closeMaster();
        QTRY_VERIFY_WITH_TIMEOUT(!r.ends.empty(), waitMs);
        QTest::qWait(200);
        QCOMPARE(r.ends.size(), std::size_t(1));
        QCOMPARE(r.ends[0].first, CaptureRun::End::PortFailed);
        QVERIFY2(r.ends[0].second.startsWith("Port2 " + coordinator.device() + ": "),
                 qPrintable(r.ends[0].second));
        QCOMPARE(r.lines[r.lines.size() - 4], r.ends[0].second);
        QVERIFY(r.lines.contains("< 1A C0 38BC 7E : Reset"));
        QCOMPARE(r.linesAtEnd, r.lines.size());
        QVERIFY(!r.run.isRunning());
    }

    // On real pseudo-terminals: the coordinator's version answer switches the catalogue for the rest of the
    // run, with a line that says so; a v14 coordinator's four-byte status then reads right. The next run
    // starts with Ins.xml again.
    void followsTheCoordinatorsVersion() {
        using namespace startup;
        Recorder r;
        VersionCatalogues versions(QStringLiteral(SHIPPED_VERSIONS));
        r.run.setCatalogues(CatalogueChoice(r.catalogue, QStringLiteral("Ins.xml"), &versions));
        PtyPair host, coordinator;
        QVERIFY(r.start(host.device(), coordinator.device()));
        QCOMPARE(r.run.catalogueName(), QStringLiteral("Ins.xml"));
        const auto send = [](const PtyPair& from, const char* frames, const PtyPair& to) {
            const QByteArray bytes = hexBytes(frames);
            return transfer(from.master(), bytes, to.master()) == bytes;
        };
        QVERIFY(send(host, hostReset, coordinator) && send(coordinator, rstack, host));
        QVERIFY(send(host, versionCommand, coordinator) && send(coordinator, answerV14, host));
        const QString switched = QStringLiteral("EZSP version 14, stack 8.0.2.0: decoding with Ins-v14.xml");
        QTRY_VERIFY(r.lines.contains(switched));
        QCOMPARE(r.lines[r.lines.indexOf(switched) - 1],
                 "> " + QLatin1String(answerV14) + " : 00 0080 0E 02 8020 Version format 4");
        QCOMPARE(r.run.catalogueName(), QStringLiteral("Ins-v14.xml"));
        QVERIFY(send(coordinator, configurationV14, host));
        const QString response = "> " + QLatin1String(configurationV14) + " : ";
        QTRY_VERIFY(r.lines.contains(response + configurationV14Decoded));
        r.run.stop();

        QVERIFY(r.start(host.device(), coordinator.device()));
        QCOMPARE(r.run.catalogueName(), QStringLiteral("Ins.xml"));
        QVERIFY(send(coordinator, configurationV14, host));
        QTRY_VERIFY(r.lines.contains(response + configurationV14AsV13));
        r.run.stop();
    }

    // Runs one after another on the same ports: each begins afresh, nothing of the last one carries over.
    void runAfterRun() {
        Recorder r;
        PtyPair host, coordinator;
        for (int round = 0; round < 3; ++round) {
            r.lines.clear();
            QVERIFY(r.start(host.device(), coordinator.device()));
            QVERIFY(isOpeningBanner(r.lines, host.device(), coordinator.device()));
            // Half a frame at the end of a round is that round's tail, never the next round's start.
            const QByteArray reset = hexBytes("1A C0 38BC 7E"), half = hexBytes("81 60");
            QCOMPARE(transfer(host.master(), reset, coordinator.master()), reset);
            QTRY_VERIFY(r.lines.contains("< 1A C0 38BC 7E : Reset"));
            QCOMPARE(transfer(host.master(), half, coordinator.master()), half);
            QTest::qWait(50);
            r.run.stop();
            QCOMPARE(r.lines.filter("Reset").size(), 1);
            QCOMPARE(r.lines.filter("Incomplete frame"), QStringList({"< 8160 : Incomplete frame"}));
        }
        QCOMPARE(r.ends.size(), std::size_t(3));
        // A second start while running is refused and changes nothing.
        QVERIFY(r.start(host.device(), coordinator.device()));
        const qsizetype lines = r.lines.size();
        QVERIFY(!r.start(host.device(), coordinator.device()));
        QCOMPARE(r.lines.size(), lines);
        QVERIFY(r.run.isRunning());
    }
};

QTEST_GUILESS_MAIN(TestCaptureRun)
#include "tst_capturerun.moc"
