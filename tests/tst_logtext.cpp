// The plain-text form of the log without the GUI module: lines as Save Log and the command-line capture
// write them, and plain-text log files decoded whole and piece by piece.

#include "logfiles/PlainTextDecoder.h"
#include "logfiles/PlainTextLine.h"

#include <QTest>

using namespace vornask;

namespace {

// The line end that plainTextLine writes on this platform; test data is written with "\n" and
// widened to it before comparing.
QByteArray lineEnd() {
#ifdef Q_OS_WIN
    return "\r\n";
#else
    return "\n";
#endif
}

// Little-endian UTF-16 with its byte order mark.
QByteArray utf16le(const QString& text) {
    QByteArray bytes("\xff\xfe");
    // Each QChar is one UTF-16 code unit, so a character outside the basic plane is written as its
    // two surrogates, e.g. U+1F600 is D83D DE00 and becomes the bytes 3D D8 00 DE after the mark.
    for (const QChar ch : text)
        bytes.append(char(ch.unicode() & 0xff)).append(char(ch.unicode() >> 8));
    return bytes;
}

// Big-endian counterpart of utf16le: the same code units after FE FF, high byte first.
QByteArray utf16be(const QString& text) {
    QByteArray bytes("\xfe\xff");
    for (const QChar ch : text)
        bytes.append(char(ch.unicode() >> 8)).append(char(ch.unicode() & 0xff));
    return bytes;
}

} // namespace

class TestLogText : public QObject {
    Q_OBJECT

private slots:
    void plainTextLine_data();
    void plainTextLine();
    void decodePlain_data();
    void decodePlain();
    void decoderPieces_data();
    void decoderPieces();
    void binaryData_data();
    void binaryData();
};

void TestLogText::plainTextLine_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<QByteArray>("expected"); // "\n" for the platform's line end
    QTest::newRow("frame line") << "< 1A C0 38BC 7E : Reset" << QByteArray("< 1A C0 38BC 7E : Reset\n");
    QTest::newRow("empty line") << "" << QByteArray("\n");
    QTest::newRow("utf-8 without bom") << "žluťoučký kůň"
                                       << QByteArray("\xc5\xbelu\xc5\xa5ou\xc4\x8dk\xc3\xbd "
                                                     "k\xc5\xaf\xc5\x88\n");
    QTest::newRow("outside the basic plane") << "\U0001F600" << QByteArray("\xf0\x9f\x98\x80\n");
    QTest::newRow("blanks and tabs kept") << " \ta  " << QByteArray(" \ta  \n");
    // U+2028 inside a log line is written as a line end, so one log line becomes two text lines;
    // at the very end it leaves an empty last line.
    QTest::newRow("line break inside") << QStringLiteral("a\u2028b") << QByteArray("a\nb\n");
    QTest::newRow("line break at the end") << QStringLiteral("a\u2028") << QByteArray("a\n\n");
}

void TestLogText::plainTextLine() {
    QFETCH(QString, line);
    QFETCH(QByteArray, expected);
    // On Windows this turns "a\nb\n" into "a\r\nb\r\n", so one table serves every platform.
    expected.replace("\n", lineEnd());
    QCOMPARE(vornask::plainTextLine(line), expected);
    // appendPlainTextLine must add exactly the bytes plainTextLine returns and keep what the
    // buffer already holds.
    QByteArray out("before\n");
    appendPlainTextLine(out, line);
    QCOMPARE(out, "before\n" + expected);
}

void TestLogText::decodePlain_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    QTest::newRow("ascii") << QByteArray("abc") << "abc";
    QTest::newRow("empty") << QByteArray() << "";
    QTest::newRow("utf-8") << QStringLiteral("Ukončení").toUtf8() << "Ukončení";
    QTest::newRow("utf-8 with bom") << QByteArray("\xef\xbb\xbf"
                                                  "Ukon\xc4\x8d")
                                    << "Ukonč";
    QTest::newRow("bom alone") << QByteArray("\xef\xbb\xbf") << "";
    // Only a leading byte order mark is dropped; a second one stays in the text as U+FEFF.
    QTest::newRow("second bom is text")
        << QByteArray("\xef\xbb\xbf\xef\xbb\xbfx") << QStringLiteral("\ufeffx");
    QTest::newRow("utf-16le with bom") << QByteArray("\xff\xfeU\0k\0\x0d\x01", 8) << "Ukč";
    QTest::newRow("utf-16be with bom") << QByteArray("\xfe\xff\0U\0k\x01\x0d", 8) << "Ukč";
    QTest::newRow("utf-16le pair") << QByteArray("\xff\xfe\x3d\xd8\x00\xde", 6) << "\U0001F600";
    QTest::newRow("utf-16be pair") << QByteArray("\xfe\xff\xd8\x3d\xde\x00", 6) << "\U0001F600";
    QTest::newRow("windows-1250") << QByteArray("Ukon\xe8"
                                                "en\xed programu")
                                  << "Ukončení programu";
    QTest::newRow("windows-1250 upper half")
        << QByteArray("\x9e\xe1rovkou \x8a\x8e\x9a\x8d\x9d") << "žárovkou ŠŽšŤť";
    // One invalid sequence makes the whole input fall back to windows-1250, where the cut-off lead
    // byte C4 reads as Ä.
    QTest::newRow("utf-8 cut at the end is not utf-8") << QByteArray("Ukon\xc4") << "UkonÄ";
    QTest::newRow("overlong utf-8 is not utf-8") << QByteArray("\xc0\xaf") << "ŔŻ";
    QTest::newRow("utf-8 surrogate is not utf-8") << QByteArray("\xed\xa0\x80") << QStringLiteral("í\u00a0€");
    // Whole-file decoding keeps every line end as it is, while the piecewise decoder below turns
    // each of them into "\n".
    QTest::newRow("line ends untouched") << QByteArray("a\r\nb\rc\n") << "a\r\nb\rc\n";
}

void TestLogText::decodePlain() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    QCOMPARE(decodePlainText(bytes), expected);
}

void TestLogText::decoderPieces_data() {
    // Every piece size from one byte up: no character, pair or CR LF may be cut where two pieces meet.
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("expected");
    const QString mixed = QStringLiteral("aé€\U0001F600č\r\nž\r\r\nx\n\ry\r");
    // Each CR LF and each lone CR becomes "\n": "\r\r\n" gives two line ends, "\n\r" two, and the
    // trailing "\r" one.
    const QString normalised = QStringLiteral("aé€\U0001F600č\nž\n\nx\n\ny\n");
    QTest::newRow("utf-8") << mixed.toUtf8() << normalised;
    QTest::newRow("utf-8 with bom") << "\xef\xbb\xbf" + mixed.toUtf8() << normalised;
    QTest::newRow("utf-16le") << utf16le(mixed) << normalised;
    QTest::newRow("utf-16be") << utf16be(mixed) << normalised;
    QTest::newRow("windows-1250") << QByteArray("\x9elu\x9dou\xe8k\xfd\r\nk\xf9\xf2\r\r\n\x81\r")
                                  << QStringLiteral("žluťoučký\nkůň\n\n\u0081\n");
    // Malformed UTF-8 after a byte order mark: one U+FFFD per byte, and the characters before a run of stray
    // continuation bytes stay whole however long the run.
    QTest::newRow("utf-8 stray continuation bytes")
        << QByteArray("\xef\xbb\xbf\xe2\x82\xac\x80\x80\x80\x80\x80\xc5\xbe\x80\x80\x80x")
        << QStringLiteral("€\ufffd\ufffd\ufffd\ufffd\ufffdž\ufffd\ufffd\ufffdx");
    // Each byte of a cut-off sequence gives its own U+FFFD: F0 9F 98 before x gives three, E2 82
    // before a whole E2 82 AC gives two, and the final C5 gives one.
    QTest::newRow("utf-8 cut-off sequences")
        << QByteArray("\xef\xbb\xbf\xf0\x9f\x98x\xe2\x82\xe2\x82\xac\xc5")
        << QStringLiteral("\ufffd\ufffd\ufffdx\ufffd\ufffd€\ufffd");
    // A byte left over after whole UTF-16 units decodes to one U+FFFD, and the surrogate pair
    // before it stays whole.
    QTest::newRow("utf-16le odd last byte")
        << utf16le(QStringLiteral("ab\U0001F600")) + "c" << QStringLiteral("ab\U0001F600\ufffd");
    QTest::newRow("utf-16be odd byte alone") << QByteArray("\xfe\xff\x00", 3) << QStringLiteral("\ufffd");
}

void TestLogText::decoderPieces() {
    QFETCH(QByteArray, bytes);
    QFETCH(QString, expected);
    // The last size is one byte more than the input, so the whole file is read in a single piece
    // with room to spare.
    for (qsizetype size = 1; size <= bytes.size() + 1; ++size) {
        // A new decoder for each size, since reading consumes its input.
        PlainTextDecoder decoder(bytes);
        QString text;
        // The guard stops after bytes.size() + 1 calls, so a decoder that never reaches its end
        // fails the comparison instead of hanging the test.
        for (int guard = 0; !decoder.atEnd() && guard <= bytes.size(); ++guard)
            text += decoder.nextPiece(size);
        QVERIFY2(text == expected, qPrintable(QStringLiteral("pieces of %1 bytes").arg(size)));
    }
}

void TestLogText::binaryData_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("binary");
    QTest::newRow("text") << QByteArray("< 1A C0\n") << false;
    QTest::newRow("NUL byte") << QByteArray("a\0b", 3) << true;
    QTest::newRow("windows-1250 with NUL") << QByteArray("\xe8\0", 2) << true;
    QTest::newRow("utf-16 text") << QByteArray("\xff\xfex\0y\0", 6) << false;
    // For UTF-16 the check looks at code units, not bytes: 01 00 00 02 holds zero bytes but only
    // the units 0x0001 and 0x0200, so it is not binary.
    QTest::newRow("utf-16 zero bytes across two units") << QByteArray("\xff\xfe\x01\0\0\x02", 6) << false;
    // After a big-endian mark, 00 61 is "a" and 00 00 is the character U+0000, which counts as
    // binary.
    QTest::newRow("utf-16 NUL character") << QByteArray("\xfe\xff\0a\0\0", 6) << true;
}

void TestLogText::binaryData() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, binary);
    QCOMPARE(PlainTextDecoder(bytes).holdsBinaryData(), binary);
}

// A QCoreApplication is enough here, so these tests run without a display.
QTEST_GUILESS_MAIN(TestLogText)
#include "tst_logtext.moc"
