/*
 * Checks the ASH helpers of decode/AshCodec: the CRC table and CRC16_HQX over byte runs, unstuff
 * removing escape bytes in place, XorRandom masking a run with RandomSequence, and HexToByte on
 * every character below 0x180. Each slot is independent; a slot ending in _data fills a table
 * whose rows QFETCH hands to the slot of the same name, and byte inputs are written as spaced hex
 * through hexBytes.
 */
#include "decode/AshCodec.h"
#include "decode/Error.h"
#include "testsupport/TestUtil.h"

#include <QTest>

using namespace vornask;

class TestAshCodec : public QObject {
    Q_OBJECT
private slots:
    // Spot checks of four fixed entries of CRCTable, the first and the last among them.
    void crcTable() {
        QCOMPARE(CRCTable[0], 0x0000);
        QCOMPARE(CRCTable[1], 0x1021);
        QCOMPARE(CRCTable[2], 0x2042);
        QCOMPARE(CRCTable[255], 0x1EF0);
    }

    void crc_data() {
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<int>("initial");
        QTest::addColumn<int>("expected");
        // The two digit rows differ only in the start value, so the result depends on it; the
        // empty row shows that no bytes leave the start value unchanged.
        QTest::newRow("digits from FFFF") << QByteArray("123456789") << 0xFFFF << 0x29B1;
        QTest::newRow("digits from 0000") << QByteArray("123456789") << 0x0000 << 0x31C3;
        QTest::newRow("RST control byte") << hexBytes("C0") << 0xFFFF << 0x38BC;
        QTest::newRow("RSTACK body") << hexBytes("C1 02 0B") << 0xFFFF << 0x0A52;
        QTest::newRow("empty keeps start") << QByteArray() << 0x1234 << 0x1234;
    }
    void crc() {
        QFETCH(QByteArray, data);
        QFETCH(int, initial);
        QFETCH(int, expected);
        // QByteArray holds char, so the bytes are reinterpreted as unsigned and the size narrowed
        // to the int32 count the function takes.
        const auto* p = reinterpret_cast<const std::uint8_t*>(data.constData());
        QCOMPARE(CRC16_HQX(p, static_cast<std::int32_t>(data.size()), static_cast<std::uint16_t>(initial)),
                 expected);
    }
    // A negative count acts as no bytes: the start value comes back as is.
    void crcNegativeCountIsEmpty() {
        const std::uint8_t b = 0x55;
        QCOMPARE(CRC16_HQX(&b, -3, 0xABCD), 0xABCD);
    }

    void unstuffs_data() {
        QTest::addColumn<QByteArray>("input");
        QTest::addColumn<QByteArray>("front");
        QTest::addColumn<QByteArray>("after"); // the whole array after the call
        // Each row gives the unescaped bytes written at the front, and the whole array afterwards,
        // which keeps its old bytes past the returned count; e.g. 41 7D 31 42 becomes 41 11 42
        // with the old 42 still at index 3. A trailing escape is dropped, and a run of escapes
        // counts as one.
        QTest::newRow("escaped flag") << hexBytes("7D 5E") << hexBytes("7E") << hexBytes("7E 5E");
        QTest::newRow("escaped escape") << hexBytes("7D 5D") << hexBytes("7D") << hexBytes("7D 5D");
        QTest::newRow("escaped XON") << hexBytes("7D 31") << hexBytes("11") << hexBytes("11 31");
        QTest::newRow("tail keeps input")
            << hexBytes("41 7D 31 42") << hexBytes("41 11 42") << hexBytes("41 11 42 42");
        QTest::newRow("flags pass") << hexBytes("7E 41 7E") << hexBytes("7E 41 7E") << hexBytes("7E 41 7E");
        QTest::newRow("trailing escape dropped") << hexBytes("41 7D") << hexBytes("41") << hexBytes("41 7D");
        QTest::newRow("run of escapes is one")
            << hexBytes("7D 7D 31") << hexBytes("11") << hexBytes("11 7D 31");
        QTest::newRow("empty") << QByteArray() << QByteArray() << QByteArray();
    }
    void unstuffs() {
        QFETCH(QByteArray, input);
        QFETCH(QByteArray, front);
        QFETCH(QByteArray, after);
        // The copy is unstuffed in place, so it is compared both at its first n bytes and as a
        // whole.
        QByteArray data = input;
        const std::int32_t n =
            unstuff(reinterpret_cast<std::uint8_t*>(data.data()), static_cast<std::int32_t>(data.size()));
        QCOMPARE(n, front.size());
        QCOMPARE(data.left(n), front);
        QCOMPARE(data, after);
    }
    // Every byte value, escaped, comes back XORed with 0x20, and the count drops by the escape bytes; also
    // far beyond 1024 bytes, where the result is the same as for short runs.
    void unstuffEveryByteLongRun() {
        QByteArray stuffed, expected;
        for (int round = 0; round < 20; ++round) {
            for (int b = 0; b < 256; ++b) {
                if (b == 0x7D || (b ^ 0x20) == 0x7D)
                    continue; // an escaped 0x5D would read as a second escape
                // Each value adds three bytes to stuffed (escape, masked value, raw value) and two
                // to expected.
                stuffed.append('\x7D').append(static_cast<char>(b ^ 0x20));
                expected.append(static_cast<char>(b));
                stuffed.append(static_cast<char>(b));
                expected.append(static_cast<char>(b));
            }
        }
        // Twenty rounds of 254 values give 15240 stuffed bytes.
        QVERIFY(stuffed.size() > 10000);
        const std::int32_t n = unstuff(reinterpret_cast<std::uint8_t*>(stuffed.data()),
                                       static_cast<std::int32_t>(stuffed.size()));
        QCOMPARE(n, expected.size());
        QCOMPARE(stuffed.left(n), expected);
    }

    void xorRandomSequence() {
        QByteArray data(8, '\0');
        // Masking zeros from offset 0 leaves the sequence itself, which must also match the first
        // 16 bytes of RandomSequence.
        XorRandom(reinterpret_cast<std::uint8_t*>(data.data()), 0, 8);
        QCOMPARE(data, hexBytes("42 21 A8 54 2A 15 B2 59"));
        QCOMPARE(QByteArray(reinterpret_cast<const char*>(RandomSequence.data()), 16),
                 hexBytes("42 21 A8 54 2A 15 B2 59 94 4A 25 AA 55 92 49 9C"));
    }
    void xorRandomProperties() {
        QByteArray data(600, '\0');
        for (int i = 0; i < data.size(); ++i)
            data[i] = static_cast<char>(i * 7);
        const QByteArray original = data;
        auto* p = reinterpret_cast<std::uint8_t*>(data.data());
        // The second argument is the start index and the third the count: bytes 1 through 256
        // change, byte 0 and those from 257 on stay.
        XorRandom(p, 1, 256);
        QCOMPARE(data[0], original[0]); // outside the run
        QCOMPARE(static_cast<std::uint8_t>(data[1] ^ original[1]), 0x42);
        QCOMPARE(static_cast<std::uint8_t>(data[256] ^ original[256]),
                 0x42); // the sequence repeats every 255
        QCOMPARE(data.mid(257), original.mid(257));
        XorRandom(p, 1, 256);
        QCOMPARE(data, original); // applied twice it is the identity
        // No sequence byte is zero, so every masked byte differs from its input.
        for (std::uint8_t b : RandomSequence)
            QVERIFY(b != 0);
    }

    // Every character below 0x180: the hex digits give their value, U+0000 gives 0, everything else throws.
    void hexToByteEveryCharacter() {
        for (char16_t c = 0; c < 0x180; ++c) {
            int expected = -1;
            if (c == 0)
                expected = 0;
            else if (c >= u'0' && c <= u'9')
                expected = c - u'0';
            else if (c >= u'A' && c <= u'F')
                expected = c - u'A' + 10;
            else if (c >= u'a' && c <= u'f')
                expected = c - u'a' + 10;
            if (expected >= 0) {
                QCOMPARE(int(HexToByte(QChar(c))), expected);
            } else {
                // Any other character must throw vornask::Error with exactly this message;
                // reaching QFAIL means nothing was thrown.
                try {
                    HexToByte(QChar(c));
                    QFAIL(
                        qPrintable(QStringLiteral("no error for U+%1").arg(int(c), 4, 16, QLatin1Char('0'))));
                } catch (const Error& e) {
                    QCOMPARE(
                        e.message(),
                        QStringLiteral("Data contains invalid characters, cannot be converted to a number."));
                }
            }
        }
        // Above 0x180 only this one character is tried.
        QVERIFY_THROWS_EXCEPTION(Error, HexToByte(QChar(0xFF11))); // a full-width digit is no hex digit
    }
};

// The moc include is needed because the Q_OBJECT class is defined in this .cpp file; the slots run
// without a GUI application.
QTEST_GUILESS_MAIN(TestAshCodec)
#include "tst_ashcodec.moc"
