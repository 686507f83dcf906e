// vornask-capture run as a process, between two pseudo-terminals playing the host and the coordinator.

#include "testsupport/PtyUtil.h"
#include "testsupport/StartUpFrames.h"
#include "testsupport/TestUtil.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QRegularExpression>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>

#include <csignal>

using namespace ptytest;

namespace {

const QString Rule(64, u'*');

// The comparisons of a live run with vornask-decode name one catalogue for both: the version answers among
// random traffic would switch catalogues where the two directions happen to interleave, which differs
// between a live run and files read whole.
const QStringList oneCatalogue = {"--catalogue", SHIPPED_CATALOGUE};

// The program with its output read as it comes.
class Capture {
public:
    explicit Capture(const QStringList& args) {
        // No display of any kind: the program needs none.
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.remove(QStringLiteral("DISPLAY"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("no-such-platform"));
        // The default capture folder is in the user's data location: a folder of the test's own.
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_data.path());
        m_process.setProcessEnvironment(env);
        m_process.start(QStringLiteral(CAPTURE_EXE), args);
        m_process.waitForStarted();
        // Standard input closed at once: that is no request to stop.
        m_process.closeWriteChannel();
    }
    ~Capture() {
        if (m_process.state() != QProcess::NotRunning) {
            m_process.kill();
            m_process.waitForFinished();
        }
    }

    // Waits until a line of standard output satisfies pred (or the time is up).
    template <typename Pred> bool waitFor(Pred pred) {
        QElapsedTimer timer;
        timer.start();
        while (timer.elapsed() < waitMs) {
            for (const QString& line : lines())
                if (pred(line)) return true;
            if (!m_process.waitForReadyRead(200) && m_process.state() == QProcess::NotRunning) break;
        }
        for (const QString& line : lines())
            if (pred(line)) return true;
        return false;
    }
    bool waitForLine(const QString& text) {
        return waitFor([&](const QString& l) { return l == text; });
    }
    // Ready once both ports are open, which the program says on standard error.
    bool waitForStart() {
        QElapsedTimer timer;
        timer.start();
        while (!m_err.contains("vornask-capture: forwarding between ") && timer.elapsed() < waitMs) {
            if (!m_process.waitForReadyRead(200) && m_process.state() == QProcess::NotRunning) break;
            m_err += m_process.readAllStandardError();
        }
        return m_err.contains("vornask-capture: forwarding between ");
    }

    QString dataHome() const { return m_data.path(); }
    void signal(int sig) { ::kill(static_cast<pid_t>(m_process.processId()), sig); }
    int finish() {
        if (!m_process.waitForFinished(waitMs) && m_process.state() != QProcess::NotRunning) return -1;
        lines();
        return m_process.exitStatus() == QProcess::NormalExit ? m_process.exitCode() : -1;
    }

    QStringList lines() {
        m_out += m_process.readAllStandardOutput();
        QStringList result = QString::fromUtf8(m_out).split(u'\n');
        result.removeLast(); // what follows the last line end
        return result;
    }
    QString err() { return QString::fromUtf8(m_err += m_process.readAllStandardError()); }

private:
    QTemporaryDir m_data;
    QProcess m_process;
    QByteArray m_out, m_err;
};

QStringList runDecodeCapture(const QString& captureFile) {
    QProcess p;
    p.start(QStringLiteral(DECODE_EXE), {"--capture", captureFile});
    p.waitForFinished(60000);
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
    lines.removeLast();
    if (p.exitCode() != 0) qWarning("vornask-decode: %s", p.readAllStandardError().constData());
    return lines;
}

QStringList runDecode(const QString& hostFile, const QString& coordinatorFile, bool json) {
    QProcess p;
    QStringList args{"--host", hostFile};
    if (!coordinatorFile.isEmpty()) args << "--coordinator" << coordinatorFile;
    if (json) args << "--json";
    args << oneCatalogue;
    p.start(QStringLiteral(DECODE_EXE), args);
    p.waitForFinished(60000);
    QStringList lines = QString::fromUtf8(p.readAllStandardOutput()).split(u'\n');
    lines.removeLast();
    return lines;
}

// The lines of one direction: those whose text starts with its mark, in order. JSON lines keep the fields
// vornask-decode prints (text, span, colour).
QStringList direction(const QStringList& lines, const char* mark, bool json) {
    QStringList result;
    for (const QString& line : lines) {
        QJsonObject object = QJsonDocument::fromJson(line.toUtf8()).object();
        const QString text = json ? object.value("text").toString() : line;
        if (!text.startsWith(QLatin1String(mark))) continue;
        object.remove("time");
        object.remove("gap_ms");
        result << (json ? QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact)) : line);
    }
    return result;
}

// Checks the times of JSON lines: every frame line has one, within [from, to], never going back within a
// direction; gap_ms is the time since a frame the other way, so never negative and never more than the
// time since the run began.
void checkTimes(const QStringList& lines, const QDateTime& from, const QDateTime& to) {
    QDateTime last[2];
    int frames = 0, gaps = 0;
    const QRegularExpression iso8601(
        QStringLiteral("^\\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d\\.\\d{3}[+-]\\d\\d:\\d\\d$"));
    for (const QString& line : lines) {
        const QJsonObject o = QJsonDocument::fromJson(line.toUtf8()).object();
        QVERIFY2(o.contains("time") && o.contains("gap_ms"), qPrintable(line));
        const QString text = o.value("text").toString();
        const int d = text.startsWith("< ") ? 0 : text.startsWith("> ") ? 1 : -1;
        if (d < 0) {
            QVERIFY(o.value("time").isNull());
            continue;
        }
        ++frames;
        // Milliseconds and the UTC offset written out.
        const QString iso = o.value("time").toString();
        QVERIFY2(iso8601.match(iso).hasMatch(), qPrintable(iso));
        const QDateTime when = QDateTime::fromString(iso, Qt::ISODateWithMs);
        QVERIFY2(when >= from.addMSecs(-1) && when <= to.addMSecs(1), qPrintable(iso));
        QVERIFY2(!last[d].isValid() || when >= last[d], qPrintable(line));
        last[d] = when;
        if (!o.value("gap_ms").isNull()) {
            ++gaps;
            const double gap = o.value("gap_ms").toDouble();
            QVERIFY2(gap >= 0 && gap <= double(from.msecsTo(to)) + 1, qPrintable(line));
        }
    }
    QVERIFY(frames > 0);
    QVERIFY(gaps > 0);
}

// Frames of a host start-up and their answers, with noise and a flagless run.
QByteArray traffic(quint32 seed, bool host) {
    QRandomGenerator rng(seed);
    QByteArray s;
    for (int i = 0; i < 300; ++i) {
        switch (rng.bounded(5)) {
        case 0:
            s += host ? hexBytes("1A C0 38BC 7E") : hexBytes("1A C1 02 0B 0A52 7E");
            break;
        case 1:
            s += hexBytes("81 6059 7E");
            break;
        case 2:
            s += ashWireFrame(hexBytes(host ? "00 00 00 00 0D 1234" : "01 00 80 00 0D 02 3074 1234"));
            break;
        case 3:
            s += ashWireFrame(hexBytes(host ? "22 05 01 00 5200 ABCD" : "23 05 81 01 5200 00 1A2B 00 ABCD"));
            break;
        default:
            for (int k = rng.bounded(1, 40); k > 0; --k)
                s += char(rng.bounded(0x7E));
            s += '\x7E';
        }
    }
    return s;
}

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(name));
    return f.fileName();
}

} // namespace

class TestCaptureCli : public QObject {
    Q_OBJECT
private slots:
    // Lines appear while the run goes on; SIGINT and SIGTERM end it as Stop does: what was waiting, the
    // incomplete tail, the closing banner, exit status 0.
    void linesAsTheyComeAndStopBySignal_data() {
        QTest::addColumn<int>("sig");
        QTest::newRow("SIGINT") << SIGINT;
        QTest::newRow("SIGTERM") << SIGTERM;
    }
    void linesAsTheyComeAndStopBySignal() {
        QFETCH(int, sig);
        PtyPair host, coordinator;
        Capture c({host.device(), coordinator.device()});
        QVERIFY(c.waitForStart());
        QCOMPARE(c.lines().mid(0, 4),
                 QStringList({Rule, "* Vornask ver.0.2.0 written by Dravik", "* < " + host.device() + " = ",
                              "* > " + coordinator.device() + " = "}));

        const QByteArray reset = hexBytes("1A C0 38BC 7E"), rstack = hexBytes("1A C1 02 0B 0A52 7E");
        QCOMPARE(transfer(host.master(), reset, coordinator.master()), reset);
        QVERIFY(c.waitForLine("< 1A C0 38BC 7E : Reset"));
        QCOMPARE(transfer(coordinator.master(), rstack, host.master()), rstack);
        QVERIFY(c.waitForLine("> 1A C1020B 0A52 7E : Answer to Reset"));

        const QByteArray pending = hexBytes("81 6059 7E 21 05");
        QCOMPARE(transfer(host.master(), pending, coordinator.master()), pending);
        QTest::qWait(100);
        c.signal(sig);
        QCOMPARE(c.finish(), 0);
        const QStringList lines = c.lines();
        QCOMPARE(lines.mid(lines.size() - 6), QStringList({"< 81 6059 7E", "", "< 2105 : Incomplete frame",
                                                           Rule, lines[lines.size() - 2], Rule}));
        QVERIFY(lines[lines.size() - 2].startsWith("Ukončení programu: "));
        QVERIFY(!lines.join('\n').contains(u'\x1b')); // no colours when the output is no terminal
    }

    // Everything the host and the coordinator say is forwarded exactly, and the lines of each direction
    // are those vornask-decode gives for the same bytes; in plain text and in JSON, and in the --log file.
    void agreesWithDecode_data() {
        QTest::addColumn<bool>("json");
        QTest::newRow("plain") << false;
        QTest::newRow("json") << true;
    }
    void agreesWithDecode() {
        QFETCH(bool, json);
        QTemporaryDir dir;
        PtyPair host, coordinator;
        QStringList args = oneCatalogue + QStringList{"--log", dir.filePath("run.txt"), host.device(),
                                                      coordinator.device()};
        if (json) args.prepend("--json");
        const QDateTime started = QDateTime::currentDateTime();
        Capture c(args);
        QVERIFY(c.waitForStart());
        const QByteArray up = traffic(1, true), down = traffic(2, false);
        Flow toCoordinator{host.master(), up, coordinator.master(), up.size()};
        Flow toHost{coordinator.master(), down, host.master(), down.size()};
        pump({&toCoordinator, &toHost});
        QCOMPARE(toCoordinator.in, up);
        QCOMPARE(toHost.in, down);
        QTest::qWait(200);
        c.signal(SIGINT);
        QCOMPARE(c.finish(), 0);
        const QStringList lines = c.lines();
        if (json) checkTimes(lines, started, QDateTime::currentDateTime());

        const QStringList decoded =
            runDecode(writeFile(dir, "host.bin", up), writeFile(dir, "coordinator.bin", down), json);
        for (const char* mark : {"< ", "> "}) {
            const QStringList live = direction(lines, mark, json), offline = direction(decoded, mark, json);
            QVERIFY(live.size() > 100);
            QCOMPARE(live, offline);
        }

        // The log file holds the same lines as plain text, whatever standard output's form.
        QFile log(dir.filePath("run.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QStringList logLines = QString::fromUtf8(log.readAll()).split(u'\n');
        logLines.removeLast();
        QCOMPARE(logLines.size(), lines.size());
        if (!json) QCOMPARE(logLines, lines);
        if (json) QCOMPARE(logLines.last(), Rule);
    }

    // --time: the time of day before each frame line, on standard output and in the log file alike; the
    // banners keep their form.
    void timeOfDay() {
        QTemporaryDir dir;
        PtyPair host, coordinator;
        Capture c({"--time", "--log", dir.filePath("run.txt"), host.device(), coordinator.device()});
        QVERIFY(c.waitForStart());
        const QByteArray reset = hexBytes("1A C0 38BC 7E"), rstack = hexBytes("1A C1 02 0B 0A52 7E");
        QCOMPARE(transfer(host.master(), reset, coordinator.master()), reset);
        QTest::qWait(30);
        QCOMPARE(transfer(coordinator.master(), rstack, host.master()), rstack);
        QVERIFY(c.waitFor([](const QString& l) { return l.endsWith("Answer to Reset"); }));
        c.signal(SIGTERM);
        QCOMPARE(c.finish(), 0);
        const QStringList lines = c.lines();
        const QRegularExpression timed("^(\\d\\d):(\\d\\d):(\\d\\d)\\.(\\d{3}) (.*)$");
        const QStringList frames = lines.filter(timed);
        QCOMPARE(frames.size(), 2);
        const auto reset1 = timed.match(frames[0]), answer = timed.match(frames[1]);
        QCOMPARE(reset1.captured(5), QStringLiteral("< 1A C0 38BC 7E : Reset"));
        QCOMPARE(answer.captured(5), QStringLiteral("> 1A C1020B 0A52 7E : Answer to Reset"));
        const QTime t1 = QTime::fromString(frames[0].left(12), "HH:mm:ss.zzz");
        const QTime t2 = QTime::fromString(frames[1].left(12), "HH:mm:ss.zzz");
        QVERIFY(t1.isValid() && t2.isValid());
        QVERIFY2(t1.msecsTo(t2) >= 20 && t1.msecsTo(t2) < 5000, qPrintable(frames.join('\n')));
        QVERIFY(lines.first() == Rule && lines.last() == Rule);
        QFile log(dir.filePath("run.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(log.readAll()), lines.join('\n') + '\n');
    }

    // By default the coordinator's version answer picks the catalogue from the versions folder beside the
    // program; a catalogue named with --catalogue decodes the whole run. vornask-decode does the same with
    // the same bytes.
    void catalogueByVersion_data() {
        QTest::addColumn<QStringList>("options");
        QTest::addColumn<QString>("versionLine"); // empty: none
        QTest::addColumn<QString>("responseDecoded");
        QTest::newRow("automatic") << QStringList()
                                   << "EZSP version 14, stack 8.0.2.0: decoding with Ins-v14.xml"
                                   << QString(startup::configurationV14Decoded);
        QTest::newRow("--catalogue Ins.xml")
            << QStringList({"--catalogue", SHIPPED_CATALOGUE}) << QString()
            << QString(startup::configurationV14AsV13);
    }
    void catalogueByVersion() {
        using namespace startup;
        QFETCH(QStringList, options);
        QFETCH(QString, versionLine);
        QFETCH(QString, responseDecoded);
        PtyPair host, coordinator;
        Capture c(options + QStringList{host.device(), coordinator.device()});
        QVERIFY(c.waitForStart());
        QByteArray up, down;
        const auto send = [&](const PtyPair& from, const char* frames, const PtyPair& to) {
            const QByteArray bytes = hexBytes(frames);
            (&from == &host ? up : down) += bytes;
            return transfer(from.master(), bytes, to.master()) == bytes;
        };
        QVERIFY(send(host, hostReset, coordinator) && send(coordinator, rstack, host));
        QVERIFY(send(host, versionCommand, coordinator) && send(coordinator, answerV14, host));
        QVERIFY(send(coordinator, configurationV14, host));
        const QString response = "> " + QLatin1String(configurationV14) + " : " + responseDecoded;
        QVERIFY(c.waitForLine(response));
        c.signal(SIGINT);
        QCOMPARE(c.finish(), 0);
        const QStringList lines = c.lines();
        const QString answerLine = "> " + QLatin1String(answerV14) + " : 00 0080 0E 02 8020 Version format 4";
        const qsizetype at = lines.indexOf(answerLine);
        QVERIFY(at > 0);
        QCOMPARE(lines.filter(QRegularExpression("^EZSP version ")),
                 versionLine.isEmpty() ? QStringList() : QStringList{versionLine});
        if (!versionLine.isEmpty()) QCOMPARE(lines[at + 1], versionLine);

        QTemporaryDir dir;
        QProcess decode;
        decode.start(QStringLiteral(DECODE_EXE),
                     options + QStringList{"--host", writeFile(dir, "host.bin", up), "--coordinator",
                                           writeFile(dir, "coordinator.bin", down)});
        QVERIFY(decode.waitForFinished(waitMs));
        const QStringList decoded = QString::fromUtf8(decode.readAllStandardOutput()).split(u'\n');
        QVERIFY(decoded.contains(response));
        QCOMPARE(decoded.filter(QRegularExpression("^EZSP version ")),
                 versionLine.isEmpty() ? QStringList() : QStringList{versionLine});
        if (!versionLine.isEmpty()) QCOMPARE(decoded[decoded.indexOf(answerLine) + 1], versionLine);
    }

    // The one-machine set-up: the host application opens a pseudo-terminal of Vornask's by its link, the
    // coordinator sits behind a TCP server. Every byte passes both ways, and each direction's lines are
    // those vornask-decode gives for its bytes.
    void ptyHostAndTcpCoordinator() {
        QTemporaryDir dir;
        QTcpServer server;
        QVERIFY(server.listen(QHostAddress::LocalHost, 0));
        const QString link = dir.filePath("ttyEZSP");
        Capture c(oneCatalogue +
                  QStringList{"pty:" + link, QStringLiteral("tcp://127.0.0.1:%1").arg(server.serverPort())});
        QVERIFY(c.waitForStart());
        QVERIFY(c.err().contains("vornask-capture: Port1: pseudo-terminal /dev/pts/"));
        QVERIFY(c.err().contains("(link " + link + ")"));
        QVERIFY(server.waitForNewConnection(waitMs));
        QTcpSocket* coordinator = server.nextPendingConnection();

        const int host = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        QVERIFY(host >= 0);
        termios tio{};
        ::tcgetattr(host, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(host, TCSANOW, &tio);

        const QByteArray up = traffic(3, true), down = traffic(4, false);
        QByteArray atCoordinator, atHost;
        qsizetype upWritten = 0, downWritten = 0;
        QElapsedTimer timer;
        timer.start();
        while ((atCoordinator.size() < up.size() || atHost.size() < down.size()) && timer.elapsed() < waitMs) {
            if (upWritten < up.size()) {
                const auto n = ::write(host, up.constData() + upWritten, std::size_t(std::min<qsizetype>(512, up.size() - upWritten)));
                if (n > 0) upWritten += n;
            }
            if (downWritten < down.size()) downWritten += coordinator->write(down.mid(downWritten, 512));
            coordinator->waitForBytesWritten(1);
            coordinator->waitForReadyRead(1);
            atCoordinator += coordinator->readAll();
            char buffer[4096];
            for (ssize_t n; (n = ::read(host, buffer, sizeof buffer)) > 0;)
                atHost.append(buffer, n);
        }
        QCOMPARE(atCoordinator, up);
        QCOMPARE(atHost, down);
        ::close(host);
        c.signal(SIGINT);
        QCOMPARE(c.finish(), 0);
        QVERIFY(!QFileInfo(link).isSymLink()); // gone with the run

        const QStringList lines = c.lines();
        const QStringList decoded = runDecode(writeFile(dir, "host.bin", up), writeFile(dir, "coordinator.bin", down), false);
        for (const char* mark : {"< ", "> "}) {
            const QStringList live = direction(lines, mark, false), offline = direction(decoded, mark, false);
            QVERIFY(live.size() > 100);
            QCOMPARE(live, offline);
        }
    }

    // The capture file: by default a new one in the user's data location, said on standard error; read back
    // by vornask-decode --capture, it gives the lines of the run with their times.
    void captureFileReadBack() {
        PtyPair host, coordinator;
        Capture c({"--time", host.device(), coordinator.device()});
        QVERIFY(c.waitForStart());
        const QRegularExpression said("vornask-capture: capture file: (\\S+/Vornask/captures/\\d{8}-\\d{6}\\.pcapng)\n");
        const auto match = said.match(c.err());
        QVERIFY2(match.hasMatch(), qPrintable(c.err()));
        QVERIFY(match.captured(1).startsWith(c.dataHome()));
        const QByteArray up = traffic(7, true), down = traffic(8, false);
        Flow a{host.master(), up, coordinator.master(), up.size()};
        Flow b{coordinator.master(), down, host.master(), down.size()};
        pump({&a, &b});
        QTest::qWait(100);
        c.signal(SIGINT);
        QCOMPARE(c.finish(), 0);
        QCOMPARE(runDecodeCapture(match.captured(1)), c.lines());
    }

    // Killed without warning, the program leaves a capture that holds every frame received more than a
    // second before (in practice: all it had taken).
    void killedCaptureKeepsWhatCame() {
        QTemporaryDir dir;
        const QString file = dir.filePath("killed.pcapng");
        PtyPair host, coordinator;
        Capture c({"--capture", file, host.device(), coordinator.device()});
        QVERIFY(c.waitForStart());
        const QByteArray up = traffic(9, true);
        QCOMPARE(transfer(host.master(), up, coordinator.master()), up);
        QTest::qWait(1100);
        c.signal(SIGKILL);
        c.finish();
        QStringList decoded = runDecodeCapture(file);
        decoded.replaceInStrings(QRegularExpression("^\\d\\d:\\d\\d:\\d\\d\\.\\d{3} "), QString()); // the times
        const QStringList expected = direction(runDecode(writeFile(dir, "up.bin", up), QString(), false), "< ", false);
        QVERIFY(expected.size() > 100);
        QCOMPARE(direction(decoded, "< ", false), expected);
    }

    // --log is written as lines come, so it is of use while the run goes on.
    void logFileWhileRunning() {
        QTemporaryDir dir;
        PtyPair host, coordinator;
        Capture c({"--log", dir.filePath("run.txt"), host.device(), coordinator.device()});
        QVERIFY(c.waitForStart());
        const QByteArray reset = hexBytes("1A C0 38BC 7E");
        QCOMPARE(transfer(host.master(), reset, coordinator.master()), reset);
        QVERIFY(c.waitForLine("< 1A C0 38BC 7E : Reset"));
        const auto content = [&] {
            QFile log(dir.filePath("run.txt"));
            return log.open(QIODevice::ReadOnly) ? log.readAll() : QByteArray();
        };
        QTRY_VERIFY_WITH_TIMEOUT(content().endsWith("\n< 1A C0 38BC 7E : Reset\n"), waitMs);
        QVERIFY(content().startsWith(Rule.toUtf8() + "\n* Vornask ver.0.2.0 written by Dravik\n"));
    }

    // A port that cannot be opened: the failure lines as the window writes them, the system's reason on
    // standard error, exit status 1.
    void portCannotBeOpened() {
        PtyPair coordinator;
        Capture c({"/dev/vornask-no-such-port", coordinator.device()});
        QCOMPARE(c.finish(), 1);
        const QStringList lines = c.lines();
        QCOMPARE(lines.size(), 12);
        QCOMPARE(lines[7], QStringLiteral("Port1 není dostupný."));
        QCOMPARE(lines[8], QStringLiteral("Port1 /dev/vornask-no-such-port: No such file or directory"));
        QVERIFY(lines[10].startsWith("* Ukončení programu: "));
        const QString err = c.err();
        QVERIFY2(err.endsWith("\nvornask-capture: Port1 /dev/vornask-no-such-port: No such file or directory\n"),
                 qPrintable(err));
    }

    // A port that fails during the run: the run ends as the window ends it, the reason on standard error,
    // exit status 1.
    void portFailsDuringRun() {
        PtyPair host, coordinator;
        Capture c({host.device(), coordinator.device()});
        QVERIFY(c.waitForStart());
        coordinator.closeMaster();
        QCOMPARE(c.finish(), 1);
        const QStringList lines = c.lines();
        QCOMPARE(lines.last(), Rule);
        QVERIFY(lines[lines.size() - 4].startsWith("Port2 " + coordinator.device() + ": "));
        QVERIFY(c.err().contains("vornask-capture: Port2 " + coordinator.device() + ": "));
    }

    void badUse_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        QTest::newRow("no ports") << QStringList{} << "give two ports";
        QTest::newRow("one port") << QStringList{"PTY"} << "give two ports";
        QTest::newRow("three ports") << QStringList{"PTY", "PTY", "PTY"} << "give two ports";
        QTest::newRow("unknown option") << QStringList{"--fast", "PTY", "PTY"} << "--fast";
        QTest::newRow("missing value") << QStringList{"PTY", "PTY", "--log"} << "--log needs a file";
        QTest::newRow("empty value") << QStringList{"--log=", "PTY", "PTY"} << "--log needs a file";
        QTest::newRow("repeated option") << QStringList{"--json", "--json", "PTY", "PTY"} << "more than once";
        QTest::newRow("bad baud rate") << QStringList{"--baud", "fast", "PTY", "PTY"} << "--baud needs a baud rate";
        QTest::newRow("bad flow control") << QStringList{"--flow2", "cts", "PTY", "PTY"} << "--flow2 is none, rtscts or xonxoff";
        QTest::newRow("bad format") << QStringList{"--format1", "9N1", "PTY", "PTY"} << "--format1 is data bits";
        QTest::newRow("bad endpoint") << QStringList{"tcp://nowhere", "PTY"} << "tcp://HOST:PORT";
        QTest::newRow("log not writable")
            << QStringList{"--log", "/nonexistent/run.txt", "PTY", "PTY"} << "/nonexistent/run.txt";
    }
    void badUse() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        PtyPair a, b;
        int n = 0;
        for (QString& arg : args)
            if (arg == "PTY") arg = (n++ % 2 ? b : a).device();
        Capture c(args);
        QCOMPARE(c.finish(), 2);
        const QString err = c.err();
        QVERIFY2(err.contains(message), qPrintable(err));
        QVERIFY(c.lines().isEmpty());
        // Nothing was opened, nothing forwarded.
        QVERIFY(readFor(a.master(), 50ms).isEmpty());
    }

    // Output that cannot be written is said on standard error and ends in exit status 2, but never stops
    // the forwarding.
    void outputCannotBeWritten() {
        PtyPair host, coordinator;
        QTemporaryDir dir;
        QProcess p;
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(QStringLiteral(CAPTURE_EXE),
                {"--log", dir.filePath("run.txt"), host.device(), coordinator.device()});
        QVERIFY(p.waitForStarted());
        QByteArray err;
        QTRY_VERIFY_WITH_TIMEOUT((err += p.readAllStandardError()).contains("forwarding between"), waitMs);
        const QByteArray frames = hexBytes("1A C0 38BC 7E 81 6059 7E");
        QCOMPARE(transfer(host.master(), frames, coordinator.master()), frames);
        QTest::qWait(100);
        ::kill(static_cast<pid_t>(p.processId()), SIGINT);
        QVERIFY(p.waitForFinished(waitMs));
        QCOMPARE(p.exitCode(), 2);
        err += p.readAllStandardError();
        QVERIFY2(err.contains("vornask-capture: cannot write the output: No space left on device"),
                 err.constData());
        QFile log(dir.filePath("run.txt"));
        QVERIFY(log.open(QIODevice::ReadOnly));
        QVERIFY(log.readAll().contains("< 1A C0 38BC 7E : Reset\n"));
    }
};

QTEST_GUILESS_MAIN(TestCaptureCli)
#include "tst_capturecli.moc"
