// UTF-8 validation and the built-in Windows-1250 table: every byte value, Czech text both ways, characters
// the code page lacks.

#include "encoding/TextEncoding.h"

#include <QRandomGenerator>
#include <QStringDecoder>
#include <QTest>

#include <optional>

using namespace vornask;

namespace {

// The characters of the bytes 0x80..0xFF, transcribed as text independently of the table in the unit. The
// five unassigned bytes stand for their own C1 controls.
const QString upperHalf = QStringLiteral("€\u0081‚\u0083„…†‡\u0088‰Š‹ŚŤŽŹ"
                                         "\u0090‘’“”•–—\u0098™š›śťžź"
                                         "\u00a0ˇ˘Ł¤Ą¦§¨©Ş«¬\u00ad®Ż"
                                         "°±˛ł´µ¶·¸ąş»Ľ˝ľż"
                                         "ŔÁÂĂÄĹĆÇČÉĘËĚÍÎĎ"
                                         "ĐŃŇÓÔŐÖ×ŘŮÚŰÜÝŢß"
                                         "ŕáâăäĺćçčéęëěíîď"
                                         "đńňóôőö÷řůúűüýţ˙");

// The byte of a character, -1 when the code page lacks it.
int byteOf(char16_t character) {
    // windows1250Byte gives an empty optional for a character outside the code page. Folding that
    // to -1 lets the rows compare plain ints.
    const std::optional<unsigned char> byte = windows1250Byte(character);
    return byte ? int(*byte) : -1;
}

} // namespace

class TestTextEncoding : public QObject {
    Q_OBJECT

private slots:
    void everyWindows1250Byte_data();
    void everyWindows1250Byte();
    void encodingInvertsDecoding();
    void czechText_data();
    void czechText();
    void unmappable_data();
    void unmappable();
    void validUtf8_data();
    void validUtf8();
    void validUtf8AgreesWithQt();
};

// There is one row per byte value. Below 0x80 the character is the byte itself; above it, the
// character comes from upperHalf at byte - 0x80, so 0x8A takes index 10, which is Š.
void TestTextEncoding::everyWindows1250Byte_data() {
    QTest::addColumn<int>("byte");
    QTest::addColumn<int>("character");
    // Checked here because every upper row indexes into the string: one character too many or too
    // few would shift all the later rows. Each listed character is a single UTF-16 unit.
    QCOMPARE(upperHalf.size(), 128);
    for (int byte = 0; byte <= 0xff; ++byte)
        QTest::addRow("0x%02X", byte) << byte << int(byte < 0x80 ? byte : upperHalf[byte - 0x80].unicode());
}

// Each byte is checked four ways: the table lookup, decoding a one-byte buffer, Qt's converter
// when present, and encoding the character back through byteOf, which must give the same byte.
void TestTextEncoding::everyWindows1250Byte() {
    QFETCH(int, byte);
    QFETCH(int, character);
    const char raw = static_cast<char>(byte);
    QCOMPARE(int(windows1250Character(static_cast<unsigned char>(byte))), character);
    QCOMPARE(decodeWindows1250(QByteArrayView(&raw, 1)), QString(QChar(char16_t(character))));
    // Qt's own converter, where this Qt has one (built with ICU), reads the byte the same way.
    QStringDecoder reference("windows-1250");
    if (reference.isValid())
        QCOMPARE(reference.decode(QByteArrayView(&raw, 1)), QString(QChar(char16_t(character))));
    QCOMPARE(byteOf(char16_t(character)), byte);
}

void TestTextEncoding::encodingInvertsDecoding() {
    // Over every UTF-16 unit: exactly the 256 characters of the table encode, each to its own byte.
    int mapped = 0;
    for (int unit = 0; unit <= 0xffff; ++unit) {
        const int byte = byteOf(char16_t(unit));
        if (byte < 0) continue;
        ++mapped;
        QVERIFY2(windows1250Character(static_cast<unsigned char>(byte)) == unit,
                 qPrintable(QStringLiteral("U+%1").arg(unit, 4, 16)));
    }
    QCOMPARE(mapped, 256);
}

void TestTextEncoding::czechText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("bytes");
    // Each row is checked in both directions. Here ž is 0x9E, ť is 0x9D, č is 0xE8, ý is 0xFD, ů
    // is 0xF9 and ň is 0xF2, all in the upper half.
    QTest::newRow("žluťoučký kůň") << "žluťoučký kůň" << QByteArray("\x9elu\x9dou\xe8k\xfd k\xf9\xf2");
    QTest::newRow("pangram") << "Příliš žluťoučký kůň úpěl ďábelské ódy"
                             << QByteArray("P\xf8\xedli\x9a \x9elu\x9dou\xe8k\xfd k\xf9\xf2 \xfap\xecl "
                                           "\xef\xe1\x62\x65lsk\xe9 \xf3\x64y");
    QTest::newRow("capitals") << "ŽLUŤOUČKÝ KŮŇ ÚĚČŘŠĎŇ"
                              << QByteArray("\x8eLU\x8dOU\xc8K\xdd K\xd9\xd2 \xda\xcc\xc8\xd8\x8a\xcf\xd2");
    QTest::newRow("log line") << "   ===== Komunikace se žárovkou ====="
                              << QByteArray("   ===== Komunikace se \x9e\xe1rovkou =====");
    QTest::newRow("typographic marks")
        << "„Koordinátor“ – 5 €" << QByteArray("\x84Koordin\xe1tor\x93 \x96 5 \x80");
    QTest::newRow("empty") << "" << QByteArray("");
}

void TestTextEncoding::czechText() {
    QFETCH(QString, text);
    QFETCH(QByteArray, bytes);
    QCOMPARE(decodeWindows1250(bytes), text);
    // value_or turns a failed encode into marker text, so a failure can never pass as the empty
    // row's bytes.
    QCOMPARE(encodeWindows1250(text).value_or("(not encodable)"), bytes);
}

void TestTextEncoding::unmappable_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("at"); // index of the first unit the code page lacks
    // The arrow sits at index 5, after s, t, ů, l and a space.
    QTest::newRow("arrow") << "stůl → 2" << 5;
    QTest::newRow("Western è is not Czech č") << "č è" << 2;
    QTest::newRow("C1 control of a byte that holds €") << QStringLiteral("a\u0080") << 1;
    // The emoji is a surrogate pair, and the reported index is that of its high half, 3.
    QTest::newRow("pair outside the basic plane") << "ok \U0001F600" << 3;
    QTest::newRow("lone low surrogate") << QString(QChar(0xdc00)) << 0;
    QTest::newRow("replacement character") << QStringLiteral("\ufffd") << 0;
    // With two unmappable characters, the index of the first one, 0, is reported.
    QTest::newRow("first of two") << "ñ ✓" << 0;
}

void TestTextEncoding::unmappable() {
    QFETCH(QString, text);
    QFETCH(int, at);
    qsizetype reported = -1;
    // The out-parameter receives the index of the first unit that cannot be encoded, and the call
    // without it must fail the same way. The prefix before that index must still encode, which
    // shows that no earlier unit was the culprit.
    QVERIFY(!encodeWindows1250(text, &reported).has_value());
    QCOMPARE(reported, qsizetype(at));
    QVERIFY(!encodeWindows1250(text).has_value());
    QVERIFY(encodeWindows1250(text.first(at)).has_value()); // everything before it encodes
}

// The rows sit at the edges of well-formed UTF-8: the highest code point, both ends of the
// surrogate range, overlong forms of each length, truncations and stray continuation bytes. The
// byte order mark and noncharacters are valid encodings and pass.
void TestTextEncoding::validUtf8_data() {
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("valid");
    QTest::newRow("empty") << QByteArray() << true;
    QTest::newRow("ascii") << QByteArray("< 1A C0 38BC 7E") << true;
    QTest::newRow("two bytes") << QByteArray("\xc5\xbe") << true;
    QTest::newRow("three bytes") << QByteArray("\xe2\x82\xac") << true;
    QTest::newRow("four bytes") << QByteArray("\xf0\x9f\x98\x80") << true;
    QTest::newRow("byte order mark") << QByteArray("\xef\xbb\xbf") << true;
    QTest::newRow("last before surrogates") << QByteArray("\xed\x9f\xbf") << true;
    QTest::newRow("first after surrogates") << QByteArray("\xee\x80\x80") << true;
    QTest::newRow("U+10FFFF") << QByteArray("\xf4\x8f\xbf\xbf") << true;
    QTest::newRow("noncharacter U+FFFE") << QByteArray("\xef\xbf\xbe") << true;
    // F4 90 80 80 would encode U+110000, one past the last code point.
    QTest::newRow("above U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << false;
    QTest::newRow("lead byte F5") << QByteArray("\xf5\x80\x80\x80") << false;
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << false;
    QTest::newRow("overlong two bytes") << QByteArray("\xc0\xaf") << false;
    QTest::newRow("overlong C1") << QByteArray("\xc1\xbf") << false;
    QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << false;
    QTest::newRow("overlong four bytes") << QByteArray("\xf0\x80\x80\xaf") << false;
    QTest::newRow("continuation without lead") << QByteArray("a\x80") << false;
    QTest::newRow("cut off at the end") << QByteArray("Ukon\xc4") << false;
    QTest::newRow("three bytes cut off") << QByteArray("\xe2\x82") << false;
    QTest::newRow("ascii where a continuation belongs") << QByteArray("\xe2\x82x") << false;
    // Windows-1250 text fails because č is the single byte 0xE8, a three-byte lead that is
    // followed here by ASCII.
    QTest::newRow("windows-1250 č") << QByteArray("Ukon\xe8it") << false;
    QTest::newRow("byte FF") << QByteArray("\xff") << false;
}

void TestTextEncoding::validUtf8() {
    QFETCH(QByteArray, bytes);
    QFETCH(bool, valid);
    QCOMPARE(isValidUtf8(bytes), valid);
}

void TestTextEncoding::validUtf8AgreesWithQt() {
    // Short strings drawn mostly from lead and continuation bytes, compared with Qt's stateless decoder,
    // which reports the same faults.
    QRandomGenerator random(20240611);
    // Each round builds 1 to 6 bytes, since the upper limit of bounded is exclusive. A quarter of
    // the draws are any byte. The rest are continuation bytes 0x80–0xBF, two-byte leads 0xC0–0xDF
    // (overlong C0 and C1 included), or 0xE0–0xFF, which covers three- and four-byte leads and the
    // invalid F5–FF. The fixed seed makes every run draw the same inputs.
    for (int round = 0; round < 200000; ++round) {
        QByteArray bytes;
        const int length = random.bounded(1, 7);
        for (int i = 0; i < length; ++i) {
            switch (random.bounded(4)) {
            case 0:
                bytes.append(char(random.bounded(256)));
                break;
            case 1:
                bytes.append(char(0x80 + random.bounded(64)));
                break;
            case 2:
                bytes.append(char(0xc0 + random.bounded(32)));
                break;
            default:
                bytes.append(char(0xe0 + random.bounded(32)));
                break;
            }
        }
        // A fresh stateless decoder is made each round. A sequence cut off at the end counts as an
        // error instead of being held for a later call, and no state carries over between rounds.
        QStringDecoder qt(QStringConverter::Utf8, QStringConverter::Flag::Stateless);
        const QString decoded = qt.decode(bytes);
        QVERIFY2(isValidUtf8(bytes) == !qt.hasError(), bytes.toHex(' ').constData());
    }
}

QTEST_GUILESS_MAIN(TestTextEncoding)
#include "tst_textencoding.moc"
