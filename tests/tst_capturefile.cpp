// The capture file: a run's file read back gives the run's log; a file cut off anywhere in its last record
// reads up to the last whole one; a capture file that cannot be written never stops the run.

#include "capture/CaptureFile.h"
#include "capture/CaptureRun.h"
#include "decode/Catalogue.h"
#include "testsupport/PtyUtil.h"
#include "testsupport/TestUtil.h"

#include <QBuffer>
#include <QProcess>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>

#include <csignal>

#include <sys/resource.h>

using namespace vornask;
using namespace ptytest;

namespace {

// A run whose lines are kept as the log shows them.
struct Run {
    Catalogue catalogue;
    CaptureRun run{catalogue};
    std::vector<FrameLine> lines;
    Run() {
        catalogue.loadFile(QStringLiteral(SHIPPED_CATALOGUE));
        QObject::connect(&run, &CaptureRun::linesReady, [this](const std::vector<FrameLine>& batch) {
            lines.insert(lines.end(), batch.begin(), batch.end());
        });
    }
    bool start(const PtyPair& host, const PtyPair& coordinator, const QString& captureFile) {
        RunSettings s;
        s.port1.endpoint = host.device();
        s.port2.endpoint = coordinator.device();
        s.captureFile = captureFile;
        s.catalogueName = QStringLiteral("Ins.xml");
        return run.start(s);
    }
};

std::vector<FrameLine> replay(QIODevice& file, const Catalogue& catalogue, CaptureReplay* info = nullptr,
                              QString* error = nullptr) {
    std::vector<FrameLine> lines;
    QString why;
    const bool ok = replayCaptureFile(
        file, catalogue, [&](FrameLine&& l) { lines.push_back(std::move(l)); }, error ? error : &why, info);
    if (!ok && !error) qWarning("replay failed: %s", qPrintable(why));
    return lines;
}

std::vector<FrameLine> replayFile(const QString& path, const Catalogue& catalogue,
                                  CaptureReplay* info = nullptr) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return {};
    return replay(file, catalogue, info);
}

QStringList texts(const std::vector<FrameLine>& lines) {
    QStringList t;
    for (const FrameLine& l : lines)
        t << l.text;
    return t;
}

} // namespace

class TestCaptureFile : public QObject {
    Q_OBJECT
private slots:
    // A whole run on pseudo-terminals, with traffic both ways arriving in many reads, a section marker and
    // a frame still waiting at Stop: its file gives back the very lines the run gave out, times included.
    void runReadBack() {
        QTemporaryDir dir;
        const QString path = dir.filePath("run.pcapng");
        Run r;
        PtyPair host, coordinator;
        QVERIFY(r.start(host, coordinator, path));
        QVERIFY(isCaptureFile(QByteArray("\x0a\x0d\x0d\x0a\x1c\0\0\0\x4d\x3c\x2b\x1a", 12)));
        QRandomGenerator rng(5);
        for (int round = 0; round < 30; ++round) {
            QByteArray up, down;
            for (int i = 0; i < 10; ++i) {
                up +=
                    rng.bounded(2) ? hexBytes("81 6059 7E") : ashWireFrame(hexBytes("22 05 01 00 5200 ABCD"));
                down += rng.bounded(2) ? hexBytes("1A C1 02 0B 0A52 7E")
                                       : ashWireFrame(hexBytes("23 05 81 01 5200 00 1A2B 00 ABCD"));
            }
            Flow a{host.master(), up, coordinator.master(), up.size()};
            Flow b{coordinator.master(), down, host.master(), down.size()};
            pump({&a, &b});
            QCOMPARE(a.in, up);
            QCOMPARE(b.in, down);
            if (round == 10) {
                QTRY_VERIFY(r.lines.size() > 20);
                r.run.insertLine(QStringLiteral("   =========== End of Init =========="));
            }
            QTest::qWait(rng.bounded(5));
        }
        const QByteArray pending = hexBytes("81 6059 7E 21 05");
        QCOMPARE(transfer(host.master(), pending, coordinator.master()), pending);
        QTest::qWait(50);
        r.run.stop();
        QVERIFY(texts(r.lines).contains("   =========== End of Init =========="));

        CaptureReplay info;
        const std::vector<FrameLine> back = replayFile(path, r.catalogue, &info);
        QCOMPARE(texts(back), texts(r.lines));
        QVERIFY(back == r.lines); // spans, colours, times and gaps as well
        QVERIFY(info.ended);
        QVERIFY(!info.cutOff);
        QCOMPARE(info.program, QStringLiteral("Vornask 0.2.0"));
        QCOMPARE(info.catalogue, QStringLiteral("Ins.xml"));

        // Decoded again with another catalogue: the same frames, the catalogue's own words.
        Catalogue none;
        const std::vector<FrameLine> plain = replayFile(path, none);
        QCOMPARE(plain.size(), back.size());
        QVERIFY(texts(plain).filter(" : No active document").size() > 10);
    }

    // A file cut off by a crash, anywhere in its last record: it reads up to the last whole record, then
    // ends as Stop would have.
    void cutOffAnywhereInTheLastRecord() {
        QTemporaryDir dir;
        const QString path = dir.filePath("cut.pcapng");
        CaptureFileWriter w;
        QVERIFY(w.open(path, QStringLiteral("Ins.xml"), nullptr));
        w.line(QStringLiteral("banner"));
        w.chunk(Direction::Port1, hexBytes("1A C0 38BC 7E"), 1'000'000);
        w.chunk(Direction::Port2, hexBytes("1A C1 02 0B 0A52 7E"), 2'000'000);
        w.passes(1);
        QVERIFY(w.flush(nullptr));
        const qint64 whole = QFileInfo(path).size();
        w.chunk(Direction::Port1, hexBytes("81 6059 7E"), 3'000'000);
        w.close();
        QFile full(path);
        QVERIFY(full.open(QIODevice::ReadOnly));
        const QByteArray bytes = full.readAll();
        QVERIFY(bytes.size() > whole);

        Catalogue catalogue;
        QVERIFY(catalogue.loadFile(QStringLiteral(SHIPPED_CATALOGUE)));
        QByteArray complete = bytes;
        QBuffer completeDevice(&complete);
        completeDevice.open(QIODevice::ReadOnly);
        const QStringList all = texts(replay(completeDevice, catalogue));
        QCOMPARE(all, QStringList({"banner", "< 1A C0 38BC 7E : Reset",
                                   "> 1A C1020B 0A52 7E : Answer to Reset", "", "< 81 6059 7E", ""}));
        const QStringList beforeLast = all.mid(0, 4);
        for (qint64 cut = whole; cut < bytes.size(); ++cut) {
            QByteArray part = bytes.left(cut);
            QBuffer device(&part);
            device.open(QIODevice::ReadOnly);
            CaptureReplay info;
            QString error;
            const QStringList got = texts(replay(device, catalogue, &info, &error));
            QVERIFY2(error.isEmpty(), qPrintable(error));
            QCOMPARE(got, beforeLast);
            QCOMPARE(info.cutOff, cut > whole);
            QVERIFY(!info.ended);
        }
    }

    // Another program reads the file as pcapng: three interfaces, the chunks with their direction flags and
    // times, the run's records on the log interface.
    void otherToolsReadIt() {
        const QString tshark = QStandardPaths::findExecutable(QStringLiteral("tshark"));
        if (tshark.isEmpty()) QSKIP("tshark is not installed");
        QTemporaryDir dir;
        const QString path = dir.filePath("run.pcapng");
        CaptureFileWriter w;
        QVERIFY(w.open(path, QStringLiteral("Ins.xml"), nullptr));
        w.line(QStringLiteral("banner"));
        w.chunk(Direction::Port1, hexBytes("1A C0 38BC 7E"), 1'700'000'000'000'001);
        w.chunk(Direction::Port2, hexBytes("1A C1 02 0B 0A52 7E"), 1'700'000'000'250'000);
        w.end();
        w.close();
        QProcess p;
        p.start(tshark, {"-r", path, "-T", "fields", "-E", "separator=;", "-e", "frame.interface_id", "-e",
                         "frame.interface_name", "-e", "frame.packet_flags", "-e", "frame.time_epoch", "-e",
                         "frame.len"});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 0);
        const QStringList rows =
            QString::fromUtf8(p.readAllStandardOutput()).split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(rows.size(), 4);
        QVERIFY2(rows[0].startsWith("2;Vornask log;"), qPrintable(rows[0]));
        QCOMPARE(rows[1], QStringLiteral("0;Port1 host;0x00000002;1700000000.000001000;5"));
        QCOMPARE(rows[2], QStringLiteral("1;Port2 coordinator;0x00000001;1700000000.250000000;7"));
        QVERIFY2(rows[3].startsWith("2;Vornask log;") && rows[3].endsWith(";1"), qPrintable(rows[3]));
    }

    // What is no capture file is said so.
    void notACaptureFile() {
        Catalogue catalogue;
        for (const QByteArray& bytes :
             {QByteArray("{\\rtf1 ..."), QByteArray("\x0a\x0d\x0d\x0a\x0c\0\0\0\0\0\0\0", 12),
              QByteArray("\x0a\x0d\x0d\x0a\xff\xff\xff\x7f\x4d\x3c\x2b\x1a", 12)}) {
            QByteArray copy = bytes;
            QBuffer device(&copy);
            device.open(QIODevice::ReadOnly);
            QString error;
            replay(device, catalogue, nullptr, &error);
            QVERIFY(!error.isEmpty());
        }
    }

    // A capture file that cannot be made or stops being written never stops the run: one line says so, and
    // bytes go on being forwarded and logged.
    void unwritableCaptureGoesOn_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QString>("line");
        QTest::addColumn<bool>("midway");
        QTest::newRow("folder that cannot be") << "/etc/hostname/run.pcapng"
                                               << "cannot be written: Not a directory" << false;
        QTest::newRow("full disk") << "/dev/full"
                                   << "cannot be written: No space left on device" << false;
        // The file may grow only so far (a limit on file size stands in for a disk that fills up during the
        // run).
        QTest::newRow("disk full during the run") << ""
                                                  << "stopped: File too large" << true;
    }
    void unwritableCaptureGoesOn() {
        QFETCH(QString, path);
        QFETCH(QString, line);
        QFETCH(bool, midway);
        QTemporaryDir dir;
        if (path.isEmpty()) path = dir.filePath("run.pcapng");
        Run r;
        PtyPair host, coordinator;
        rlimit saved{};
        ::getrlimit(RLIMIT_FSIZE, &saved);
        const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
        if (midway) {
            rlimit small = saved;
            small.rlim_cur = 2000;
            QCOMPARE(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        const bool started = r.start(host, coordinator, path);
        const auto restore = qScopeGuard([&] {
            ::setrlimit(RLIMIT_FSIZE, &saved);
            std::signal(SIGXFSZ, oldHandler);
        });
        QVERIFY(started);
        const QByteArray reset = hexBytes("1A C0 38BC 7E");
        for (int i = 0; i < 40; ++i) {
            QCOMPARE(transfer(host.master(), reset, coordinator.master()), reset);
            QTest::qWait(2);
        }
        QTRY_COMPARE(texts(r.lines).filter("Reset").size(), 40);
        QVERIFY(r.run.isRunning());
        r.run.stop();
        const QStringList said = texts(r.lines).filter("Capture file " + path + " ");
        QCOMPARE(said.size(), 1);
        QVERIFY2(said[0].contains(line), qPrintable(said[0]));
    }

    // Old capture files go, oldest first, once the folder holds more than its size; never the current one.
    void folderKeepsItsSize() {
        QTemporaryDir dir;
        QStringList made;
        for (int i = 0; i < 5; ++i) {
            QString path;
            QVERIFY(newCaptureFile(dir.path(), &path, nullptr));
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(QByteArray(1000, 'x'));
            f.flush();
            QVERIFY(f.setFileTime(QDateTime::currentDateTime().addSecs(i - 10),
                                  QFileDevice::FileModificationTime));
            f.close();
            made << path;
        }
        QCOMPARE(QSet<QString>(made.begin(), made.end()).size(), 5); // each run its own file
        pruneCaptureFolder(dir.path(), 2500, made[0]);
        QVERIFY(QFile::exists(made[0])); // kept though oldest
        QVERIFY(!QFile::exists(made[1]));
        QVERIFY(!QFile::exists(made[2]));
        QVERIFY(!QFile::exists(made[3]));
        QVERIFY(QFile::exists(made[4]));
    }
};

QTEST_GUILESS_MAIN(TestCaptureFile)
#include "tst_capturefile.moc"
