#include "decode/AshCodec.h"
#include "capture/CaptureSession.h"
#include "decode/Catalogue.h"
#include "capture/FrameStep.h"
#include "testsupport/TestUtil.h"

#include <QRandomGenerator>
#include <QTest>

using namespace vornask;

Q_DECLARE_METATYPE(vornask::Direction)
Q_DECLARE_METATYPE(vornask::LogColour)

namespace {

const char fixture[] = R"(<catalogue>
  <ins0017><name>N</name><cparam>2,4</cparam><rparam>2</rparam></ins0017>
  <ins0002><name>M</name><cparam>2,0</cparam><rparam>2</rparam><rascii>True</rascii></ins0002>
  <ins0010><name>X</name><cparam>2,,4</cparam></ins0010>
</catalogue>)";

const Catalogue& catalogue() {
    static const Catalogue c = [] {
        Catalogue cat;
        if (!cat.loadXml(QByteArray(fixture))) qFatal("fixture does not load");
        return cat;
    }();
    return c;
}

// A frame from the host or coordinator with a fixed CRC: the frame step never checks it.
QByteArray wireFrame(const QByteArray& plain) {
    return ashWireFrame(plain + hexBytes("9C 5A"));
}

struct Run {
    CaptureSession session{catalogue()};
    std::vector<FrameLine> lines;

    // Bytes arriving in one receive event, then passes until nothing more can be cut.
    void receive(Direction d, const QByteArray& bytes) {
        session.received(d, bytes);
        while (session.pass(lines)) {
        }
    }
    void stop() { session.endOfRun(lines); }
    QStringList texts() const {
        QStringList t;
        for (const FrameLine& l : lines)
            t << l.text;
        return t;
    }
};

FrameLine single(Direction d, const QByteArray& bytes) {
    Run run;
    run.receive(d, bytes);
    if (run.lines.empty()) qFatal("no line for %s", bytes.toHex(' ').constData());
    return run.lines.front();
}

} // namespace

class TestFrameStep : public QObject {
    Q_OBJECT
private slots:
    void lines_data() {
        QTest::addColumn<Direction>("direction");
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("offset");
        QTest::addColumn<int>("length");
        QTest::addColumn<LogColour>("colour");
        QTest::addColumn<bool>("emptyAfter");
        const auto P1 = Direction::Port1, P2 = Direction::Port2;
        const auto none = LogColour::None;
        QTest::newRow("reset") << P1 << hexBytes("1A C0 38BC 7E") << "< 1A C0 38BC 7E : Reset" << 17 << 6
                               << LogColour::Input << false;
        QTest::newRow("short reset shows zeros") << P1 << hexBytes("1A C0 7E") << "< 1A C0 7E00 00 : Reset"
                                                 << 17 << 6 << LogColour::Input << false;
        QTest::newRow("host ACK") << P1 << hexBytes("81 6059 7E") << "< 81 6059 7E" << 0 << 0 << none << true;
        QTest::newRow("host ERROR byte is control")
            << P1 << hexBytes("C2 0251 A8BD 7E") << "< C2 0251 A8" << 0 << 0 << none << true;
        QTest::newRow("answer to reset")
            << P2 << hexBytes("1A C1 02 0B 0A52 7E") << "> 1A C1020B 0A52 7E : Answer to Reset" << 21 << 16
            << LogColour::Output << true;
        QTest::newRow("error") << P2 << hexBytes("C2 02 51 A8BD 7E") << "> C2 0251 A8BD 7E : Error" << 0 << 0
                               << none << false;
        // Coordinator ACKs and an RSTACK without a Cancel byte go through DATA processing.
        QTest::newRow("coordinator ACK")
            << P2 << hexBytes("81 6059 7E") << "> 81  6059 7E : 22    :Unknown Ins" << 16 << 18
            << LogColour::Unknown << false;
        QTest::newRow("host version")
            << P1 << hexBytes("00 4221A852 1234 7E") << "< 00 4221A852 1234 7E : 00 00 00 06 Version format 4"
            << 24 << 28 << LogColour::Input << false;
        QTest::newRow("coordinator version")
            << P2 << hexBytes("01 42A1A852284 5D8 5566 7E")
            << "> 01 42A1A8522845D8 5566 7E : 00 0080 06 02 6A50 Version format 4" << 30 << 35
            << LogColour::Output << false;
        // One- and two-byte DATA frames: the CRC field shows the bytes the frame has; the zeros behind a
        // short host frame pass the version test.
        QTest::newRow("flag alone") << P1 << hexBytes("7E") << "< 7E   7E : 00 00 00 00 Version format 4"
                                    << 12 << 28 << LogColour::Input << false;
        QTest::newRow("one byte and flag")
            << P1 << hexBytes("05 7E") << "< 05  05 7E : 3C 00 00 00 Version format 4" << 14 << 28
            << LogColour::Input << false;
        QTest::newRow("coordinator flag alone") << P2 << hexBytes("7E") << "> 7E   7E :     :Unknown Ins"
                                                << 12 << 16 << LogColour::Unknown << false;
    }
    void lines() {
        QFETCH(Direction, direction);
        QFETCH(QByteArray, bytes);
        QFETCH(QString, text);
        QFETCH(int, offset);
        QFETCH(int, length);
        QFETCH(LogColour, colour);
        QFETCH(bool, emptyAfter);
        const FrameLine line = single(direction, bytes);
        QCOMPARE(line.text, text);
        QCOMPARE(line.colour, colour);
        if (colour != LogColour::None) {
            QCOMPARE(line.spanOffset, offset);
            QCOMPARE(line.spanLength, length);
        }
        QCOMPARE(line.emptyLineAfter, emptyAfter);
    }

    void decodedFrames_data() {
        QTest::addColumn<Direction>("direction");
        QTest::addColumn<QByteArray>("plain"); // control byte and EZSP frame, before randomising
        QTest::addColumn<QString>("decoded");
        QTest::addColumn<LogColour>("colour");
        QTest::newRow("host command") << Direction::Port1 << hexBytes("21 05 0001 1700 02 3412")
                                      << "05 0100 0017 02 1234  N" << LogColour::Input;
        QTest::newRow("coordinator response")
            << Direction::Port2 << hexBytes("21 05 8001 1700 00") << "05 0180 0017 00 " << LogColour::Output;
        QTest::newRow("text array") << Direction::Port1 << hexBytes("21 07 0001 0200 05 4865006C6F")
                                    << "07 0100 0002 05 4865006C6F Helo   M" << LogColour::Input;
        QTest::newRow("unknown id") << Direction::Port2 << hexBytes("21 05 9001 FF00 AABBCC")
                                    << "05 0190 00FF AABBCC9C :Unknown Ins" << LogColour::Unknown;
        // Bytes that need stuffing on the wire come back from de-stuffing intact.
        QTest::newRow("stuffed parameters") << Direction::Port1 << hexBytes("21 05 0001 1700 7E 117D")
                                            << "05 0100 0017 7E 7D11  N" << LogColour::Input;
    }
    void decodedFrames() {
        QFETCH(Direction, direction);
        QFETCH(QByteArray, plain);
        QFETCH(QString, decoded);
        QFETCH(LogColour, colour);
        const QByteArray wire = wireFrame(plain);
        const FrameLine line = single(direction, wire);
        const QString mark = direction == Direction::Port1 ? "< " : "> ";
        const QString hexPart = mark + wire.left(1).toHex().toUpper() + " " +
                                wire.mid(1, wire.size() - 4).toHex().toUpper() + " " +
                                wire.mid(wire.size() - 3, 2).toHex().toUpper() + " 7E : ";
        QCOMPARE(line.text, hexPart + decoded);
        QCOMPARE(line.spanOffset, hexPart.size());
        QCOMPARE(line.spanLength, decoded.size());
        QCOMPARE(line.colour, colour);
    }

    // A data byte that is 7E once randomised travels as 7D 5E: the hex part shows both, the decoder gets the
    // one byte (6B here, which randomising turns into 7E at byte 6 of a frame).
    void escapedFlagInHexPart() {
        const QByteArray wire = wireFrame(hexBytes("21 05 0001 1700 6B 0000"));
        QCOMPARE(wire.mid(6, 2), hexBytes("7D 5E"));
        const FrameLine line = single(Direction::Port1, wire);
        QVERIFY(line.text.startsWith("< 21 " + wire.mid(1, 5).toHex().toUpper() + "7D5E"));
        QVERIFY(line.text.endsWith(" : 05 0100 0017 6B 0000  N"));
    }

    void unknownCountsOnlyInExactCase() {
        Catalogue c;
        QVERIFY(c.loadXml(QByteArray("<r><ins0017><name>unknownish</name></ins0017></r>")));
        const QByteArray wire = wireFrame(hexBytes("21 05 0001 1700"));
        const FrameLine lower =
            frameLine(Direction::Port1, reinterpret_cast<const std::uint8_t*>(wire.constData()),
                      static_cast<std::int32_t>(wire.size()), c);
        QCOMPARE(lower.colour, LogColour::Input);
        QVERIFY(c.loadXml(QByteArray("<r><ins0017><name>getUnknown</name></ins0017></r>")));
        const FrameLine upper =
            frameLine(Direction::Port1, reinterpret_cast<const std::uint8_t*>(wire.constData()),
                      static_cast<std::int32_t>(wire.size()), c);
        QCOMPARE(upper.colour, LogColour::Unknown);
        QCOMPARE(upper.spanLength, upper.text.size() - upper.spanOffset); // the whole decoded part
    }

    // A catalogue that cannot explain a frame spoils that frame's line only: the message stands in the line,
    // coloured as unknown, and the next frame decodes as usual. Without a catalogue every DATA line says so.
    void decoderErrorStaysInItsLine() {
        Run run;
        run.receive(Direction::Port1, wireFrame(hexBytes("21 05 0001 1000 01 0203")) +
                                          wireFrame(hexBytes("21 05 0001 1700 02 3412")));
        QCOMPARE(run.lines.size(), std::size_t(2));
        QVERIFY(run.lines[0].text.endsWith(" : '' is not a valid integer value"));
        QCOMPARE(run.lines[0].colour, LogColour::Unknown);
        QCOMPARE(run.lines[0].text.mid(run.lines[0].spanOffset),
                 QStringLiteral("'' is not a valid integer value"));
        QVERIFY(run.lines[1].text.endsWith(" : 05 0100 0017 02 1234  N"));

        Catalogue none;
        const QByteArray wire = wireFrame(hexBytes("21 05 0001 1700 02 3412"));
        const FrameLine line =
            frameLine(Direction::Port2, reinterpret_cast<const std::uint8_t*>(wire.constData()),
                      static_cast<std::int32_t>(wire.size()), none);
        QVERIFY(line.text.endsWith(" : No active document"));
        QCOMPARE(line.colour, LogColour::Unknown);
    }

    // Nothing is cut while the last byte received is not a flag; then frames come one per pass, in order.
    void holdBack() {
        CaptureSession session(catalogue());
        std::vector<FrameLine> lines;
        session.received(Direction::Port1, hexBytes("81 6059 7E 1A C0"));
        QVERIFY(!session.pass(lines));
        session.received(Direction::Port1, hexBytes("38BC"));
        QVERIFY(!session.pass(lines));
        session.received(Direction::Port1, hexBytes("7E"));
        QVERIFY(session.pass(lines));
        QCOMPARE(lines.size(), std::size_t(2)); // the control line and its empty line
        QCOMPARE(lines[0].text, QStringLiteral("< 81 6059 7E"));
        QCOMPARE(lines[1].text, QString());
        QVERIFY(session.pass(lines));
        QCOMPARE(lines.back().text, QStringLiteral("< 1A C0 38BC 7E : Reset"));
        QVERIFY(!session.pass(lines));
        QCOMPARE(session.buffer(Direction::Port1).outaddr(), 9);
        QCOMPARE(session.buffer(Direction::Port1).inAddr(), 9);
    }

    // A link whose receive events never end on a flag cannot hold back without end: once the bound waits,
    // frames are cut, and what waits stays near the bound.
    void holdBackIsBounded() {
        CaptureSession session(catalogue());
        std::vector<FrameLine> lines;
        const QByteArray event = hexBytes("01 02 7E").repeated(1000) + hexBytes("01"); // ends inside a frame
        qint64 most = 0;
        for (int i = 0; i < 700; ++i) {
            session.received(Direction::Port1, event);
            while (session.pass(lines)) {
            }
            const CaptureBuffer& b = session.buffer(Direction::Port1);
            most = std::max<qint64>(most, b.inAddr() - b.outaddr());
        }
        QVERIFY(!lines.empty());
        QVERIFY2(most < maxHeldBack + event.size(), qPrintable(QString::number(most)));
    }

    // One frame per direction and pass, Port1 first.
    void passOrder() {
        CaptureSession session(catalogue());
        std::vector<FrameLine> lines;
        session.received(Direction::Port2, hexBytes("C2 0251 A8BD 7E C2 0252 A8BD 7E"));
        session.received(Direction::Port1, hexBytes("1A C0 38BC 7E 1A C0 38BD 7E"));
        QVERIFY(session.pass(lines));
        QVERIFY(session.pass(lines));
        QVERIFY(!session.pass(lines));
        QStringList texts;
        for (const auto& l : lines)
            texts << l.text;
        QCOMPARE(texts, QStringList({"< 1A C0 38BC 7E : Reset", "> C2 0251 A8BD 7E : Error",
                                     "< 1A C0 38BD 7E : Reset", "> C2 0252 A8BD 7E : Error"}));
    }

    // The end of a run cuts what the hold-back rule kept, alternating directions, then the incomplete tails.
    void endOfRun() {
        Run run;
        run.receive(Direction::Port1, hexBytes("1A C0 38BC 7E 1A C0 38BD 7E 1A C0"));
        run.receive(Direction::Port2, hexBytes("C2 0251 A8BD 7E C2 0252 A8BD 7E 00"));
        QVERIFY(run.lines.empty());
        run.stop();
        QCOMPARE(run.texts(), QStringList({"< 1A C0 38BC 7E : Reset", "> C2 0251 A8BD 7E : Error",
                                           "< 1A C0 38BD 7E : Reset", "> C2 0252 A8BD 7E : Error",
                                           "< 1AC0 : Incomplete frame", "> 00 : Incomplete frame"}));
        QCOMPARE(run.lines[4].spanOffset, 9);
        QCOMPARE(run.lines[4].spanLength, 16);
        QCOMPARE(run.lines[4].colour, LogColour::Unknown);
        std::vector<FrameLine> more;
        run.session.endOfRun(more);
        QVERIFY(more.empty());
    }

    // Bytes without a flag are cut in pieces of 1024 once 1025 are waiting, whatever the last byte is; a
    // frame of exactly 1025 bytes still fits the work frame.
    void runsWithoutFlag() {
        Run run;
        run.receive(Direction::Port1, QByteArray(1024, '\x00'));
        QVERIFY(run.lines.empty());
        run.receive(Direction::Port1, QByteArray(1, '\x01'));
        QCOMPARE(run.lines.size(), std::size_t(1));
        const QString expected = "< " + repeated("00", 1024) + " : No flag in 1024 bytes";
        QCOMPARE(run.lines[0].text, expected);
        QCOMPARE(run.lines[0].spanOffset, 2 + 2048 + 3);
        QCOMPARE(run.lines[0].spanLength, 21);
        QCOMPARE(run.lines[0].colour, LogColour::Unknown);
        run.stop();
        QCOMPARE(run.lines.back().text, QStringLiteral("< 01 : Incomplete frame"));

        Run longest;
        longest.receive(Direction::Port2, QByteArray(1024, '\x05') + '\x7E');
        QCOMPARE(longest.lines.size(), std::size_t(1));
        QVERIFY(longest.lines[0].text.startsWith("> 05 " + repeated("05", 1021) + " 0505 7E : "));

        Run noisy;
        noisy.receive(Direction::Port1, QByteArray(5000, '\x33') + hexBytes("1A C0 38BC 7E"));
        QCOMPARE(noisy.lines.size(), std::size_t(5));
        QVERIFY(noisy.lines[3].text.endsWith(" : No flag in 1024 bytes"));
        QVERIFY(noisy.lines[4].text.startsWith("< 33 " + repeated("33", 900)));
    }

    // The same stream gives the same lines however it is cut into receive events.
    void chunking_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("whole") << "whole";
        QTest::newRow("byte by byte") << "bytes";
        QTest::newRow("split inside frames") << "inside";
        QTest::newRow("split right after flags") << "flags";
        QTest::newRow("random chunks") << "random";
    }
    void chunking() {
        QFETCH(QString, how);
        // A mix of frame kinds, noise, a flagless run and a tail, as the same stream for both directions.
        QByteArray stream = hexBytes("55 AA 7E 1A C0 38BC 7E 81 6059 7E C2 0251 A8BD 7E 1A C1 02 0B 0A52 7E");
        stream += wireFrame(hexBytes("21 05 0001 1700 02 3412"));
        stream += wireFrame(hexBytes("21 05 8001 1700 00"));
        stream += wireFrame(hexBytes("21 05 0001 FF00 AABBCC 7E7D11"));
        stream += QByteArray(1500, '\x42') + hexBytes("7E 7E 05 7E");
        stream += wireFrame(hexBytes("21 07 0001 0200 05 4865006C6F"));
        stream += hexBytes("21 05 00");

        Run whole;
        whole.receive(Direction::Port1, stream);
        whole.receive(Direction::Port2, stream);
        whole.stop();

        QList<qsizetype> cuts;
        QRandomGenerator rng(7);
        for (qsizetype i = 1; i < stream.size(); ++i) {
            if (how == "bytes" || (how == "flags" && stream[i - 1] == '\x7E') ||
                (how == "inside" && i % 5 == 3) || (how == "random" && rng.bounded(9) == 0))
                cuts << i;
        }
        cuts << stream.size();
        Run chunked;
        qsizetype from = 0;
        for (qsizetype to : cuts) {
            if (how == "whole" && to != stream.size()) continue;
            chunked.receive(Direction::Port1, stream.mid(from, to - from));
            chunked.receive(Direction::Port2, stream.mid(from, to - from));
            from = to;
        }
        chunked.stop();

        // Between the directions the interleaving follows arrival; within each direction nothing may differ.
        auto ofDirection = [](const Run& r, QChar mark) {
            QStringList t;
            for (const FrameLine& l : r.lines)
                if (l.text.startsWith(mark))
                    t << l.text + QString::number(int(l.colour)) + QString::number(l.spanOffset);
            return t;
        };
        QCOMPARE(ofDirection(chunked, u'<'), ofDirection(whole, u'<'));
        QCOMPARE(ofDirection(chunked, u'>'), ofDirection(whole, u'>'));
        QCOMPARE(chunked.lines.size(), whole.lines.size());
        QVERIFY(ofDirection(whole, u'<').size() > 12);
    }

    // Memory: bytes cut into frames are released, so a long run keeps only what is waiting.
    void longRunReleasesBytes() {
        CaptureSession session(catalogue());
        std::vector<FrameLine> lines;
        const QByteArray frame = hexBytes("81 6059 7E");
        QByteArray chunk;
        for (int i = 0; i < 4096; ++i)
            chunk += frame;
        for (int round = 0; round < 200; ++round) { // 3.2 MB
            session.received(Direction::Port1, chunk);
            while (session.pass(lines)) {
            }
            lines.clear();
        }
        QCOMPARE(session.buffer(Direction::Port1).outaddr(), std::int64_t(200) * chunk.size());
    }
};

QTEST_GUILESS_MAIN(TestFrameStep)
#include "tst_framestep.moc"
