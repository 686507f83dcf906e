/*
 * Tests the offline decoder and the vornask-decode command-line tool. In-process tests build
 * ByteSource objects over a QBuffer or a ScriptedStream and pass them to decodeOffline. They
 * compare the lines it emits with those from a CaptureSession that received each stream whole
 * (captureRunLines), using seeded random streams and many patterns of read sizes. Process tests
 * start DECODE_EXE through QProcess (runDecode) or through /bin/sh (runShell), then check standard
 * output, standard error and exit status. They cover hex and raw input, text encodings, JSON
 * output, file names, and errors, which end with status 2.
 */
#include "capture/CaptureSession.h"
#include "capture/OfflineDecoder.h"
#include "decode/AshCodec.h"
#include "decode/Catalogue.h"
#include "testsupport/TestUtil.h"

#include <QBuffer>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <algorithm>
#include <cstring>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <unistd.h>
#endif

using namespace vornask;

namespace {

// exitCode stays -1 unless the process exited normally, so a crashed run never matches an expected
// status.
struct Result {
    int exitCode = -1;
    QString out, err;
};

// Input is written only when non-empty. The write channel is always closed so the tool sees end of
// input, and the run may take up to 60 seconds.
Result runDecode(const QStringList& args, const QByteArray& input = {}) {
    QProcess p;
    p.start(QStringLiteral(DECODE_EXE), args);
    p.waitForStarted();
    if (!input.isEmpty()) p.write(input);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

// A write failure aborts the test process. The returned name is the full path inside dir.
QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(name));
    return f.fileName();
}

// A random stream of frames, noise and flagless runs, as a busy or noisy link gives.
QByteArray randomStream(QRandomGenerator& rng, qsizetype size) {
    // The result may exceed size by the last piece added; it is never shorter.
    QByteArray s;
    while (s.size() < size) {
        // Draws 0 and 1 add one of two fixed frames, each ending in a flag. Draw 2 adds a flagless
        // run of up to 1999 copies of one byte below 0x7E. Draws 3 to 5 (the default) add a random
        // body.
        switch (rng.bounded(6)) {
        case 0:
            s += hexBytes("81 6059 7E");
            break;
        case 1:
            s += hexBytes("1A C0 38BC 7E");
            break;
        case 2:
            s += QByteArray(static_cast<qsizetype>(rng.bounded(1, 2000)),
                            static_cast<char>(rng.bounded(0, 0x7E)));
            break;
        default: {
            QByteArray body(static_cast<qsizetype>(rng.bounded(3, 120)), '\0');
            for (auto& b : body)
                b = static_cast<char>(rng.bounded(256));
            // Any 0x7E inside the random body becomes 0x7F, so the appended 0x7E is its only flag.
            s += body.replace('\x7E', '\x7F') + '\x7E';
        }
        }
    }
    return s;
}

// What a capture run writes when each stream arrives in one receive event and the run is then stopped.
QStringList captureRunLines(const QByteArray& host, const QByteArray& coordinator, const Catalogue& c) {
    // This is the reference result. The host goes to Port1 and the coordinator to Port2, each in a
    // single received call. pass runs until it reports no more work, and endOfRun then adds the
    // frames still held back.
    CaptureSession session(c);
    std::vector<FrameLine> lines;
    session.received(Direction::Port1, host);
    session.received(Direction::Port2, coordinator);
    while (session.pass(lines)) {
    }
    session.endOfRun(lines);
    QStringList texts;
    for (const FrameLine& l : lines)
        texts << l.text;
    return texts;
}

// A stream whose reads return the pieces given: each read is one receive event of the decoder.
class ScriptedStream : public QIODevice {
public:
    // Unbuffered keeps QIODevice from reading ahead, so each read the decoder makes reaches
    // readData and gets exactly one scripted piece.
    ScriptedStream(QByteArray data, std::vector<qsizetype> pieces)
        : m_data(std::move(data)), m_pieces(std::move(pieces)) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    // Sequential, so ByteSource treats the device as a stream (streamEqualsFile checks isStream).
    bool isSequential() const override { return true; }
    // How many bytes the decoder has taken so far; the held-back test samples it when the first
    // line arrives.
    qsizetype consumed() const { return m_pos; }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        // Once the pieces run out, the rest of the data comes in one read, and reads at the end
        // return 0.
        qsizetype piece = m_next < m_pieces.size() ? m_pieces[m_next++] : m_data.size() - m_pos;
        piece = std::min<qsizetype>({piece, maxSize, m_data.size() - m_pos});
        std::memcpy(data, m_data.constData() + m_pos, static_cast<std::size_t>(piece));
        m_pos += piece;
        return piece;
    }
    // Writes always fail; the device is read-only.
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    QByteArray m_data;
    std::vector<qsizetype> m_pieces;
    std::size_t m_next = 0;
    qsizetype m_pos = 0;
};

// Read sizes for a stream of the given size: "one" byte at a time, "random" sizes, or "midframe": random
// sizes moved so that no read ends on a flag.
std::vector<qsizetype> readSizes(const QByteArray& data, const QString& kind, quint32 seed) {
    // The same seed gives the same sizes; the "one" kind never draws from the generator.
    QRandomGenerator rng(seed);
    std::vector<qsizetype> sizes;
    for (qsizetype pos = 0; pos < data.size();) {
        qsizetype n = kind == "one" ? 1 : rng.bounded(1, 70000);
        n = std::min(n, data.size() - pos);
        // While the read would end just after a flag byte, it grows by one byte. The last read may
        // still end on a flag when the data itself does.
        if (kind == "midframe")
            while (pos + n < data.size() && data[pos + n - 1] == '\x7E')
                ++n;
        sizes.push_back(n);
        pos += n;
    }
    return sizes;
}

// The lines of one direction, empty lines left out.
QStringList linesOf(const QStringList& lines, const char* mark) {
    QStringList out;
    // The separator lines are empty, so they never start with a mark and drop out.
    for (const QString& l : lines)
        if (l.startsWith(QLatin1String(mark))) out << l;
    return out;
}

Result runShell(const QString& script, const QStringList& args) {
    QProcess p;
    // "sh" becomes $0, so the extra args are $1, $2 and so on in the script.
    p.start(QStringLiteral("/bin/sh"), QStringList{"-c", script, "sh"} + args);
    p.closeWriteChannel();
    p.waitForFinished(60000);
    return {p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1,
            QString::fromUtf8(p.readAllStandardOutput()), QString::fromUtf8(p.readAllStandardError())};
}

} // namespace

class TestDecodeCli : public QObject {
    Q_OBJECT
private slots:
    // The streaming replay reads its inputs in chunks, yet gives exactly the lines of a capture run that
    // received each input whole; including inputs that do not end on a flag (their frames wait for the end of
    // the run).
    void replayEqualsCaptureRun_data() {
        QTest::addColumn<int>("seed");
        QTest::addColumn<bool>("hostEndsOnFlag");
        QTest::addColumn<bool>("coordinatorEndsOnFlag");
        QTest::newRow("both end on flags") << 1 << true << true;
        QTest::newRow("host held back") << 2 << false << true;
        QTest::newRow("coordinator held back") << 3 << true << false;
        QTest::newRow("both held back") << 4 << false << false;
    }
    void replayEqualsCaptureRun() {
        QFETCH(int, seed);
        QFETCH(bool, hostEndsOnFlag);
        QFETCH(bool, coordinatorEndsOnFlag);
        QRandomGenerator rng(static_cast<quint32>(seed));
        // The two streams have different sizes, so one direction runs on after the other has
        // ended.
        QByteArray host = randomStream(rng, 700000);
        QByteArray coordinator = randomStream(rng, 500000);
        // These tails contain no flag, so the frames at the end stay held back until the end of
        // the run.
        if (!hostEndsOnFlag) host += hexBytes("21 05");
        if (!coordinatorEndsOnFlag) coordinator += hexBytes("33");
        Catalogue c;
        QVERIFY(c.loadFile(QStringLiteral(SHIPPED_CATALOGUE)));

        QBuffer hostDevice(&host), coordinatorDevice(&coordinator);
        hostDevice.open(QIODevice::ReadOnly);
        coordinatorDevice.open(QIODevice::ReadOnly);
        // The false argument selects raw bytes; hexSource passes true for hex text.
        ByteSource hostSource(&hostDevice, false), coordinatorSource(&coordinatorDevice, false);
        // prepare must succeed with no place to put an error.
        QVERIFY(hostSource.prepare(nullptr));
        QVERIFY(coordinatorSource.prepare(nullptr));
        QStringList replayed;
        QString error;
        QVERIFY(decodeOffline(
            c, &hostSource, &coordinatorSource, [&](const FrameLine& l) { replayed << l.text; }, &error));
        // The replay reads each device in chunks, while the reference receives each stream whole;
        // the lines must still match one for one.
        const QStringList expected = captureRunLines(host, coordinator, c);
        QCOMPARE(replayed.size(), expected.size());
        QCOMPARE(replayed, expected);
    }

    // Hex text is checked and its last byte learned before the replay, whether or not the caller wants a
    // reason.
    void hexSource() {
        QByteArray text("1A C0 38BC\n7E  81 60");
        QBuffer device(&text);
        device.open(QIODevice::ReadOnly);
        ByteSource source(&device, true);
        // prepare reads the whole hex text, so lastByte is known before any read. Whitespace and
        // line breaks are ignored, and "38BC" gives two bytes.
        QVERIFY(source.prepare(nullptr));
        QCOMPARE(source.lastByte(), std::optional<std::uint8_t>(0x60));
        QByteArray bytes;
        // Each read appends up to 3 bytes, until read reports nothing left.
        while (source.read(bytes, 3)) {
        }
        QCOMPARE(bytes, hexBytes("1A C0 38BC 7E 81 60"));
        QVERIFY(source.error().isEmpty());

        QByteArray odd("7E 8");
        QBuffer oddDevice(&odd);
        oddDevice.open(QIODevice::ReadOnly);
        ByteSource oddSource(&oddDevice, true);
        // An odd count of hex digits fails in prepare itself, even with no error sink.
        QVERIFY(!oddSource.prepare(nullptr));
    }

    // A stream is decoded read by read: whatever the reads, each direction gets the lines a file of the same
    // bytes gives. A file for the other direction arrived whole at the start, so its lines come first when it
    // ends on a flag.
    void streamEqualsFile_data() {
        QTest::addColumn<QString>("reads");
        QTest::addColumn<bool>("withFile");
        QTest::addColumn<bool>("fileEndsOnFlag");
        QTest::newRow("one byte per read") << "one" << false << true;
        QTest::newRow("random reads") << "random" << false << true;
        QTest::newRow("no read ends on a flag") << "midframe" << false << true;
        QTest::newRow("random reads, file too") << "random" << true << true;
        QTest::newRow("no read ends on a flag, file too") << "midframe" << true << true;
        QTest::newRow("file held back") << "random" << true << false;
    }
    void streamEqualsFile() {
        QFETCH(QString, reads);
        QFETCH(bool, withFile);
        QFETCH(bool, fileEndsOnFlag);
        QRandomGenerator rng(11);
        // One-byte reads get a short stream to keep the run brief. The unterminated "21 05" tail
        // ensures the host does not end on a flag.
        const QByteArray host = randomStream(rng, reads == "one" ? 40000 : 3000000) + hexBytes("21 05");
        QByteArray coordinator = withFile ? randomStream(rng, 300000) : QByteArray();
        // The coordinator file either ends on a flag or ends with a held-back byte, depending on
        // the row.
        if (withFile) coordinator += hexBytes(fileEndsOnFlag ? "7E" : "33");
        Catalogue c;
        QVERIFY(c.loadFile(QStringLiteral(SHIPPED_CATALOGUE)));

        // The fixed seed 5 makes the read pattern the same on every run.
        ScriptedStream stream(host, readSizes(host, reads, 5));
        QBuffer file(&coordinator);
        file.open(QIODevice::ReadOnly);
        ByteSource hostSource(&stream, false), fileSource(&file, false);
        QVERIFY(hostSource.isStream());
        QVERIFY(hostSource.prepare(nullptr) && fileSource.prepare(nullptr));
        QStringList lines;
        QString error;
        int events = 0;
        QVERIFY(decodeOffline(
            c, &hostSource, withFile ? &fileSource : nullptr, [&](const FrameLine& l) { lines << l.text; },
            &error, [&] { return ++events > 0; }));
        QVERIFY(events > 1);
        // The reference decodes each direction alone, so the comparison holds however the two
        // directions interleave.
        const QStringList hostLines = linesOf(captureRunLines(host, {}, c), "< ");
        const QStringList fileLines = linesOf(captureRunLines({}, coordinator, c), "> ");
        QCOMPARE(linesOf(lines, "< "), hostLines);
        QCOMPARE(linesOf(lines, "> "), fileLines);
        if (withFile && fileEndsOnFlag)
            QCOMPARE(QStringList(lines).filter(QRegularExpression("^[<>] ")), fileLines + hostLines);
    }

    // Reads that never end on a flag hold back every frame (the hold-back rule); the waiting bytes are cut
    // once they reach the bound, so lines come while the stream goes on and memory stays bounded.
    void heldBackStreamIsCutAtTheBound() {
        // 600000 frames of three bytes, 1.8 million bytes in all, each frame ending in a flag.
        const QByteArray frames = hexBytes("01 02 7E").repeated(600000);
        // No read ends on a flag, so the hold-back rule alone would keep every frame waiting until
        // the end of the stream.
        ScriptedStream stream(frames, readSizes(frames, "midframe", 3));
        ByteSource source(&stream, false);
        // The catalogue is never loaded; the lines still come, just without catalogue names.
        Catalogue c;
        qsizetype consumedAtFirstLine = -1;
        qsizetype lines = 0;
        QString error;
        QVERIFY(decodeOffline(
            c, &source, nullptr,
            [&](const FrameLine& l) {
                if (consumedAtFirstLine < 0) consumedAtFirstLine = stream.consumed();
                lines += l.text.isEmpty() ? 0 : 1;
            },
            &error));
        // Every frame still gives one non-empty line, so cutting the held-back bytes loses no
        // frame.
        QCOMPARE(lines, qsizetype(600000));
        // The first line must come before the decoder has read more than the bound plus about one
        // read. A single midframe read is drawn below 70000 bytes and grows only past a flag.
        QVERIFY2(consumedAtFirstLine >= 0 && consumedAtFirstLine <= maxHeldBack + 70000,
                 qPrintable(QString::number(consumedAtFirstLine)));
    }

    // vornask-decode shows the lines of standard input as the bytes come, before the input ends.
    void standardInputAsItArrives() {
        QProcess p;
        p.start(QStringLiteral(DECODE_EXE), {"--host", "-"});
        QVERIFY(p.waitForStarted());
        QByteArray out;
        // Each frame is written alone, and the test waits up to 10 seconds for a new line before
        // writing the next one, while standard input is still open.
        for (const char* frame : {"1A C0 38BC 7E", "81 6059 7E"}) {
            p.write(hexBytes(frame));
            p.waitForBytesWritten();
            QElapsedTimer timer;
            timer.start();
            const qsizetype before = out.count('\n');
            while (out.count('\n') == before && timer.elapsed() < 10000) {
                p.waitForReadyRead(100);
                out += p.readAllStandardOutput();
            }
        }
        // The second frame's line is followed by an empty line.
        QCOMPARE(out, QByteArray("< 1A C0 38BC 7E : Reset\n< 81 6059 7E\n\n"));
        p.closeWriteChannel();
        QVERIFY(p.waitForFinished(10000));
        QCOMPARE(p.exitCode(), 0);
    }

#ifdef Q_OS_LINUX
    // Standard input without end: lines keep coming, and neither memory nor a temporary file grows.
    void endlessStandardInput() {
        QProcess p;
        // /dev/zero supplies zero bytes without end and without a flag, so the output depends on
        // the held-back bytes being cut.
        p.setStandardInputFile(QStringLiteral("/dev/zero"));
        p.start(QStringLiteral(DECODE_EXE), {"--host", "-"});
        QVERIFY(p.waitForStarted());
        qint64 lines = 0;
        QElapsedTimer timer;
        timer.start();
        while (lines < 50000 && timer.elapsed() < 30000) {
            p.waitForReadyRead(100);
            // Counts line feeds, including those of empty lines.
            lines += p.readAllStandardOutput().count('\n');
        }
        // VmRSS is read while the process is still running, before it is killed.
        QFile status(QStringLiteral("/proc/%1/status").arg(p.processId()));
        QVERIFY(status.open(QIODevice::ReadOnly));
        QByteArray rss;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:")) rss = line;
        p.kill();
        p.waitForFinished();
        QVERIFY2(lines >= 50000, qPrintable(QString::number(lines)));
        // For example, "VmRSS:   5120 kB" becomes 5120: the first field after the label, in kiB.
        const qint64 kiB = rss.mid(6).trimmed().split(' ').value(0).toLongLong();
#ifndef __SANITIZE_ADDRESS__ // AddressSanitizer keeps freed memory aside, by the hundred megabytes
        // The bound is 100 MiB.
        QVERIFY2(kiB > 0 && kiB < 100 * 1024, rss.constData());
#else
        QVERIFY(kiB > 0);
#endif
    }
#endif

    // Hex dumps as editors save them: with a UTF-8 byte order mark, or as UTF-16 (with its byte order mark,
    // as Windows writes it), from a file or from standard input.
    void hexTextForms_data() {
        QTest::addColumn<QByteArray>("text");
        QTest::addColumn<bool>("viaStdin");
        QTest::addColumn<QString>("message"); // empty: decodes as the ASCII text does
        const QString dump = QStringLiteral("1A C0 38BC 7E\r\n81 6059 7E\r\n");
        const auto utf16 = [&](QStringConverter::Encoding e, const QString& text) {
            return QByteArray(QStringEncoder(e, QStringConverter::Flag::WriteBom).encode(text));
        };
        for (const bool viaStdin : {false, true}) {
            const char* from = viaStdin ? ", standard input" : ", file";
            // Every form is tried both as a file and through standard input.
            QTest::addRow("ASCII%s", from) << dump.toLatin1() << viaStdin << "";
            QTest::addRow("UTF-8 byte order mark%s", from)
                << "\xef\xbb\xbf" + dump.toUtf8() << viaStdin << "";
            QTest::addRow("UTF-16LE%s", from) << utf16(QStringConverter::Utf16LE, dump) << viaStdin << "";
            QTest::addRow("UTF-16BE%s", from) << utf16(QStringConverter::Utf16BE, dump) << viaStdin << "";
            QTest::addRow("UTF-16 cut in half a character%s", from)
                << utf16(QStringConverter::Utf16LE, dump).chopped(1) << viaStdin << "half a character";
            QTest::addRow("UTF-16 non-hex character%s", from)
                << utf16(QStringConverter::Utf16LE, dump + QStringLiteral("→")) << viaStdin
                << "character 0x2192 at offset 27 is no hex digit";
            // A byte order mark with no text is accepted and gives no lines.
            QTest::addRow("byte order mark alone%s", from) << QByteArray("\xff\xfe") << viaStdin << "";
            QTest::addRow("start of a byte order mark%s", from)
                << QByteArray("\xef\xbb") << viaStdin << "character 0xef at offset 0";
        }
    }
    void hexTextForms() {
        QFETCH(QByteArray, text);
        QFETCH(bool, viaStdin);
        QFETCH(QString, message);
        QTemporaryDir dir;
        const Result r = viaStdin ? runDecode({"--hex", "--host", "-"}, text)
                                  : runDecode({"--hex", "--host", writeFile(dir, "dump.hex", text)});
        if (!message.isEmpty()) {
            QCOMPARE(r.exitCode, 2);
            QVERIFY2(r.err.contains(message), qPrintable(r.err));
            return;
        }
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        QCOMPARE(r.out,
                 text.size() > 4 ? QStringLiteral("< 1A C0 38BC 7E : Reset\n< 81 6059 7E\n\n") : QString());
    }

#ifdef Q_OS_UNIX
    // A file name that is not valid UTF-8 names a file the system has: it must reach the system as given.
    void fileNamesAsGiven_data() {
        QTest::addColumn<QString>("option");
        QTest::newRow("--host") << "--host";
        QTest::newRow("--catalogue") << "--catalogue";
    }
    void fileNamesAsGiven() {
        QFETCH(QString, option);
        QTemporaryDir dir;
        // Bytes 0xFF and 0xC3 followed by "(" are not valid UTF-8.
        const QByteArray path = QFile::encodeName(dir.path()) + "/capture\xff\xc3(.bin";
        const QByteArray content = option == "--host"
                                       ? hexBytes("1A C0 38BC 7E")
                                       : QByteArray("<r><ins0017><name>N</name></ins0017></r>");
        // The file is created with POSIX open so the name reaches the file system as raw bytes.
        const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        QVERIFY(fd >= 0);
        QCOMPARE(::write(fd, content.constData(), size_t(content.size())), ssize_t(content.size()));
        ::close(fd);
        // The shell turns the octal escapes into the bytes; QProcess would pass the name as text.
        const QString name = QStringLiteral("\"$2/capture$(printf '\\377\\303(').bin\"");
        const QString host = writeFile(dir, "host.bin", hexBytes("1A C0 38BC 7E"));
        // $1 is the tool, $2 the directory and $3 the plain host file. The --catalogue row still
        // needs a host input to decode.
        const Result r = runShell(option == "--host"
                                      ? QStringLiteral("exec \"$1\" --host ") + name
                                      : QStringLiteral("exec \"$1\" --catalogue ") + name + " --host \"$3\"",
                                  {QStringLiteral(DECODE_EXE), dir.path(), host});
        ::unlink(path.constData()); // QTemporaryDir cannot name it
        // The file is removed before any check, since a failing QCOMPARE returns from the slot
        // early.
        QCOMPARE(r.exitCode, 0);
        QVERIFY2(r.err.isEmpty(), qPrintable(r.err));
        // A single frame gives its line with no empty line after it.
        QCOMPARE(r.out, QStringLiteral("< 1A C0 38BC 7E : Reset\n"));
    }
#endif

    void plainAndJsonOutput() {
        QTemporaryDir dir;
        const QString host = writeFile(dir, "host.hex", "1A C0 38BC 7E\n81 6059 7E\n");
        const QString coord = writeFile(dir, "coord.hex", "1AC1020B0A527E C2 02 51 A8 BD 7E");
        const Result plain = runDecode({"--hex", "--host", host, "--coordinator", coord});
        QCOMPARE(plain.exitCode, 0);
        // Host and coordinator lines interleave, and an empty line comes before each host line
        // after the first and before the coordinator's last line.
        QCOMPARE(plain.out,
                 QStringLiteral("< 1A C0 38BC 7E : Reset\n> 1A C1020B 0A52 7E : Answer to Reset\n\n"
                                "< 81 6059 7E\n\n> C2 0251 A8BD 7E : Error\n"));
        QVERIFY(!plain.out.contains(u'\x1b')); // no colours when the output is no terminal

        const Result json = runDecode({"--json", "--hex", "--host", host, "--coordinator", coord});
        QCOMPARE(json.exitCode, 0);
        const QStringList objects = json.out.split(u'\n', Qt::SkipEmptyParts);
        // Six objects: the four frame lines and the two empty lines, each empty line also written
        // as an object.
        QCOMPARE(objects.size(), 6);
        QCOMPARE(QJsonDocument::fromJson(objects[0].toUtf8()).object(),
                 QJsonDocument::fromJson(
                     R"({"text": "< 1A C0 38BC 7E : Reset", "span": [17, 6], "colour": "input"})")
                     .object());
        // objects[2] is the first empty line, with null span and colour.
        QCOMPARE(QJsonDocument::fromJson(objects[2].toUtf8()).object(),
                 QJsonDocument::fromJson(R"({"text": "", "span": null, "colour": null})").object());
        // Host lines are coloured "input" and coordinator lines "output".
        QCOMPARE(QJsonDocument::fromJson(objects[1].toUtf8()).object().value("colour").toString(), "output");
    }

    // Raw bytes, hex text, and standard input give the same lines; control characters from a text array are
    // escaped in JSON.
    void inputForms() {
        QTemporaryDir dir;
        // A debugWrite (0x0012) frame, whose message the shipped catalogue shows as text: "A", line feed,
        // "B".
        const QByteArray frame = ashWireFrame(hexBytes("21 05 0001 1200 01 03 410A42 9C 5A"));
        const QString raw = writeFile(dir, "raw.bin", frame);
        // The hex form is the same bytes as space-separated hex, with a CR LF ending.
        const QString hex = writeFile(dir, "frame.hex", frame.toHex(' ') + "\r\n");
        const Result fromRaw = runDecode({"--json", "--host", raw});
        const Result fromHex = runDecode({"--json", "--hex", "--host", hex});
        // Standard input is given as the coordinator, so its lines carry "> " and "output". These
        // are swapped back before comparing with the host runs.
        const Result fromStdin = runDecode({"--json", "--coordinator", "-"}, frame);
        QCOMPARE(fromRaw.exitCode, 0);
        QCOMPARE(fromHex.out, fromRaw.out);
        QCOMPARE(QString(fromStdin.out).replace("\"> ", "\"< ").replace("\"output\"", "\"input\""),
                 fromRaw.out);
        // Only the final line feed appears in the raw output, so the line feed inside the text
        // must have been escaped in the JSON.
        QCOMPARE(fromRaw.out.count(u'\n'), 1);
        const QJsonObject line = QJsonDocument::fromJson(fromRaw.out.toUtf8()).object();
        // After parsing, the text holds the real line feed between "A" and "B".
        QVERIFY2(line.value("text").toString().endsWith(" A\nB   debugWrite"), qPrintable(fromRaw.out));
    }

    void missingCatalogueGoesOn() {
        QTemporaryDir dir;
        const QString host = writeFile(dir, "h.hex", "00 4221A852 1234 7E 21 42 A9 55 3D 15 9C 5A 7E");
        // The catalogue path does not exist.
        const Result r = runDecode({"--hex", "--catalogue", dir.filePath("none.xml"), "--host", host});
        QCOMPARE(r.exitCode, 0);
        // The failed catalogue load is reported on standard error, naming the file, while decoding
        // still goes on with status 0.
        QVERIFY(r.err.contains("none.xml"));
        const QStringList lines = r.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), 2);
        QVERIFY(lines[0].endsWith(" : 00 00 00 06 Version format 4")); // version lines need no catalogue
        QVERIFY(lines[1].endsWith(" : No active document"));
    }

    // Output that cannot be written is an error, not a success: a message and exit status 2.
    void outputCannotBeWritten() {
        QTemporaryDir dir;
        QRandomGenerator rng(7);
        // Three megabytes of random frames give enough output for writes to really happen, not
        // just to be buffered.
        const QString host = writeFile(dir, "host.bin", randomStream(rng, 3000000));
        QProcess p;
        // Every write to /dev/full fails with "No space left on device".
        p.setStandardOutputFile(QStringLiteral("/dev/full"));
        p.start(QStringLiteral(DECODE_EXE), {"--host", host});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 2);
        QVERIFY(p.readAllStandardError().contains(
            "vornask-decode: cannot write the output: No space left on device"));
    }

    // Standard input that cannot be read is reported as such (not as the temporary copy's failure).
    void unreadableStandardInput() {
        QProcess p;
        // A directory as standard input can be opened but not read as data.
        p.setStandardInputFile(QStringLiteral("/"));
        p.start(QStringLiteral(DECODE_EXE), {"--host", "-"});
        QVERIFY(p.waitForFinished(60000));
        QCOMPARE(p.exitCode(), 2);
        const QByteArray err = p.readAllStandardError();
        QVERIFY2(err.startsWith("vornask-decode: standard input: "), err.constData());
    }

    void badUse_data() {
        QTest::addColumn<QStringList>("args");
        QTest::addColumn<QString>("message");
        // Each row pairs arguments with text that standard error must contain; badUse also
        // requires status 2 and empty standard output.
        QTest::newRow("no input") << QStringList{"--hex"} << "--host or --coordinator";
        QTest::newRow("unknown option") << QStringList{"--host", "x", "--fast"} << "--fast";
        QTest::newRow("missing value") << QStringList{"--host"} << "--host needs a file";
        QTest::newRow("missing file")
            << QStringList{"--host", "/nonexistent/capture.bin"} << "/nonexistent/capture.bin";
        QTest::newRow("a folder") << QStringList{"--host", "/"} << "/";
        // ODD and NOTHEX are placeholders that badUse replaces with paths of files it writes.
        QTest::newRow("odd hex") << QStringList{"--hex", "--host", "ODD"} << "odd number of hex digits";
        QTest::newRow("not hex") << QStringList{"--hex", "--coordinator", "NOTHEX"} << "no hex digit";
        QTest::newRow("empty value") << QStringList{"--host="} << "--host needs a file";
        QTest::newRow("repeated option")
            << QStringList{"--host", "a", "--host", "b"} << "--host is given more than once";
        QTest::newRow("flag with a value") << QStringList{"--hex=1", "--host", "a"} << "--hex takes no value";
        // Standard input can feed only one of the two inputs.
        QTest::newRow("stdin twice") << QStringList{"--host", "-", "--coordinator", "-"} << "standard input";
        QTest::newRow("empty value with the other input")
            << QStringList{"--host=", "--coordinator", "a"} << "--host needs a file";
        QTest::newRow("empty catalogue")
            << QStringList{"--catalogue=", "--host", "a"} << "--catalogue needs a file";
        QTest::newRow("catalogue without value")
            << QStringList{"--host", "a", "--catalogue"} << "--catalogue needs a file";
        QTest::newRow("repeated catalogue")
            << QStringList{"--catalogue", "x", "--catalogue", "y", "--host", "a"}
            << "--catalogue is given more than once";
        QTest::newRow("repeated coordinator") << QStringList{"--coordinator=a", "--coordinator", "b"}
                                              << "--coordinator is given more than once";
        QTest::newRow("repeated flag")
            << QStringList{"--hex", "--hex", "--host", "a"} << "--hex is given more than once";
    }
    void badUse() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QTemporaryDir dir;
        for (QString& a : args) {
            // The odd file has nine hex digits; the not-hex file ends with "0x12", whose "x" is no
            // hex digit.
            if (a == "ODD") a = writeFile(dir, "odd.hex", "1A C0 38BC 7");
            if (a == "NOTHEX") a = writeFile(dir, "nothex.hex", "1A C0 38BC 7E 0x12");
        }
        const Result r = runDecode(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        // A usage error prints nothing to standard output.
        QVERIFY(r.out.isEmpty());
    }
};

// Builds a main that runs the tests under a QCoreApplication; the moc include is needed for the
// Q_OBJECT class declared in this file.
QTEST_GUILESS_MAIN(TestDecodeCli)
#include "tst_decodecli.moc"
