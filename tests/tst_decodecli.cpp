#include "capture/CaptureSession.h"
#include "capture/OfflineDecoder.h"
#include "decode/AshCodec.h"
#include "decode/Catalogue.h"
#include "testsupport/TestUtil.h"

#include <QBuffer>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTest>

using namespace vornask;

namespace {

struct Result {
    int exitCode = -1;
    QString out, err;
};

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

QString writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(name));
    return f.fileName();
}

// A random stream of frames, noise and flagless runs, as a busy or noisy link gives.
QByteArray randomStream(QRandomGenerator& rng, qsizetype size) {
    QByteArray s;
    while (s.size() < size) {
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
            s += body.replace('\x7E', '\x7F') + '\x7E';
        }
        }
    }
    return s;
}

// What a capture run writes when each stream arrives in one receive event and the run is then stopped.
QStringList captureRunLines(const QByteArray& host, const QByteArray& coordinator, const Catalogue& c) {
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
        QByteArray host = randomStream(rng, 700000);
        QByteArray coordinator = randomStream(rng, 500000);
        if (!hostEndsOnFlag) host += hexBytes("21 05");
        if (!coordinatorEndsOnFlag) coordinator += hexBytes("33");
        Catalogue c;
        QVERIFY(c.loadFile(QStringLiteral(SHIPPED_CATALOGUE)));

        QBuffer hostDevice(&host), coordinatorDevice(&coordinator);
        hostDevice.open(QIODevice::ReadOnly);
        coordinatorDevice.open(QIODevice::ReadOnly);
        ByteSource hostSource(&hostDevice, false), coordinatorSource(&coordinatorDevice, false);
        QVERIFY(hostSource.prepare(nullptr));
        QVERIFY(coordinatorSource.prepare(nullptr));
        QStringList replayed;
        QString error;
        QVERIFY(decodeOffline(
            c, &hostSource, &coordinatorSource, [&](const FrameLine& l) { replayed << l.text; }, &error));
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
        QVERIFY(source.prepare(nullptr));
        QCOMPARE(source.lastByte(), std::optional<std::uint8_t>(0x60));
        QByteArray bytes;
        while (source.read(bytes, 3)) {
        }
        QCOMPARE(bytes, hexBytes("1A C0 38BC 7E 81 60"));
        QVERIFY(source.error().isEmpty());

        QByteArray odd("7E 8");
        QBuffer oddDevice(&odd);
        oddDevice.open(QIODevice::ReadOnly);
        ByteSource oddSource(&oddDevice, true);
        QVERIFY(!oddSource.prepare(nullptr));
    }

    void plainAndJsonOutput() {
        QTemporaryDir dir;
        const QString host = writeFile(dir, "host.hex", "1A C0 38BC 7E\n81 6059 7E\n");
        const QString coord = writeFile(dir, "coord.hex", "1AC1020B0A527E C2 02 51 A8 BD 7E");
        const Result plain = runDecode({"--hex", "--host", host, "--coordinator", coord});
        QCOMPARE(plain.exitCode, 0);
        QCOMPARE(plain.out,
                 QStringLiteral("< 1A C0 38BC 7E : Reset\n> 1A C1020B 0A52 7E : Answer to Reset\n\n"
                                "< 81 6059 7E\n\n> C2 0251 A8BD 7E : Error\n"));
        QVERIFY(!plain.out.contains(u'\x1b')); // no colours when the output is no terminal

        const Result json = runDecode({"--json", "--hex", "--host", host, "--coordinator", coord});
        QCOMPARE(json.exitCode, 0);
        const QStringList objects = json.out.split(u'\n', Qt::SkipEmptyParts);
        QCOMPARE(objects.size(), 6);
        QCOMPARE(QJsonDocument::fromJson(objects[0].toUtf8()).object(),
                 QJsonDocument::fromJson(
                     R"({"text": "< 1A C0 38BC 7E : Reset", "span": [17, 6], "colour": "input"})")
                     .object());
        QCOMPARE(QJsonDocument::fromJson(objects[2].toUtf8()).object(),
                 QJsonDocument::fromJson(R"({"text": "", "span": null, "colour": null})").object());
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
        const QString hex = writeFile(dir, "frame.hex", frame.toHex(' ') + "\r\n");
        const Result fromRaw = runDecode({"--json", "--host", raw});
        const Result fromHex = runDecode({"--json", "--hex", "--host", hex});
        const Result fromStdin = runDecode({"--json", "--coordinator", "-"}, frame);
        QCOMPARE(fromRaw.exitCode, 0);
        QCOMPARE(fromHex.out, fromRaw.out);
        QCOMPARE(QString(fromStdin.out).replace("\"> ", "\"< ").replace("\"output\"", "\"input\""),
                 fromRaw.out);
        QCOMPARE(fromRaw.out.count(u'\n'), 1);
        const QJsonObject line = QJsonDocument::fromJson(fromRaw.out.toUtf8()).object();
        QVERIFY2(line.value("text").toString().endsWith(" A\nB   debugWrite"), qPrintable(fromRaw.out));
    }

    void missingCatalogueGoesOn() {
        QTemporaryDir dir;
        const QString host = writeFile(dir, "h.hex", "00 4221A852 1234 7E 21 42 A9 55 3D 15 9C 5A 7E");
        const Result r = runDecode({"--hex", "--catalogue", dir.filePath("none.xml"), "--host", host});
        QCOMPARE(r.exitCode, 0);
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
        const QString host = writeFile(dir, "host.bin", randomStream(rng, 3000000));
        QProcess p;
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
        QTest::newRow("no input") << QStringList{"--hex"} << "--host or --coordinator";
        QTest::newRow("unknown option") << QStringList{"--host", "x", "--fast"} << "--fast";
        QTest::newRow("missing value") << QStringList{"--host"} << "--host needs a file";
        QTest::newRow("missing file")
            << QStringList{"--host", "/nonexistent/capture.bin"} << "/nonexistent/capture.bin";
        QTest::newRow("a folder") << QStringList{"--host", "/"} << "/";
        QTest::newRow("odd hex") << QStringList{"--hex", "--host", "ODD"} << "odd number of hex digits";
        QTest::newRow("not hex") << QStringList{"--hex", "--coordinator", "NOTHEX"} << "no hex digit";
        QTest::newRow("empty value") << QStringList{"--host="} << "--host needs a file";
        QTest::newRow("repeated option")
            << QStringList{"--host", "a", "--host", "b"} << "--host is given more than once";
        QTest::newRow("flag with a value") << QStringList{"--hex=1", "--host", "a"} << "--hex takes no value";
        QTest::newRow("stdin twice") << QStringList{"--host", "-", "--coordinator", "-"} << "standard input";
    }
    void badUse() {
        QFETCH(QStringList, args);
        QFETCH(QString, message);
        QTemporaryDir dir;
        for (QString& a : args) {
            if (a == "ODD") a = writeFile(dir, "odd.hex", "1A C0 38BC 7");
            if (a == "NOTHEX") a = writeFile(dir, "nothex.hex", "1A C0 38BC 7E 0x12");
        }
        const Result r = runDecode(args);
        QCOMPARE(r.exitCode, 2);
        QVERIFY2(r.err.contains(message), qPrintable(r.err));
        QVERIFY(r.out.isEmpty());
    }
};

QTEST_GUILESS_MAIN(TestDecodeCli)
#include "tst_decodecli.moc"
