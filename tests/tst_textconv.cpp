/*
 * Checks the project's text-to-value conversions against tables of accepted and rejected input.
 * Each _data slot fills rows that Qt Test runs one at a time through its matching slot via QFETCH.
 * Integers go through both tryTextToInt, which returns an optional, and textToInt, which throws,
 * and the two must agree. Booleans go through textToBool alone. Rejected text must raise an Error
 * whose message quotes the text exactly as given.
 */
#include "decode/Error.h"
#include "testsupport/TestUtil.h"
#include "decode/TextConv.h"

#include <QTest>

using namespace vornask;

class TestTextConv : public QObject {
    Q_OBJECT
private slots:
    // The rows fix the accepted syntax: leading spaces, an optional sign, then decimal digits or
    // hex after $, 0x or 0X. Tabs, trailing blanks, a decimal point, and a prefix or sign with no
    // digits all fail. Hex is read as a 32-bit pattern, so $FFFFFFFF gives -1, but a ninth hex
    // digit or any decimal outside int fails.
    void integers_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("valid");
        QTest::addColumn<int>("value");
        QTest::newRow("decimal") << "16" << true << 16;
        QTest::newRow("leading blanks") << "  2" << true << 2;
        QTest::newRow("plus") << "+4" << true << 4;
        QTest::newRow("minus") << "-2" << true << -2;
        QTest::newRow("dollar hex") << "$1F" << true << 31;
        QTest::newRow("0x hex") << "0x10" << true << 16;
        QTest::newRow("0X hex") << "0X0a" << true << 10;
        QTest::newRow("negative hex") << "-$10" << true << -16;
        QTest::newRow("hex bit pattern") << "$FFFFFFFF" << true << -1;
        QTest::newRow("largest") << "2147483647" << true << 2147483647;
        // Written as -2147483647 - 1 because 2147483648 on its own does not fit in int.
        QTest::newRow("smallest") << "-2147483648" << true << int(-2147483647 - 1);
        QTest::newRow("empty") << "" << false << 0;
        QTest::newRow("blank only") << " " << false << 0;
        QTest::newRow("trailing blank") << "2 " << false << 0;
        QTest::newRow("letters") << "two" << false << 0;
        QTest::newRow("dollar alone") << "$" << false << 0;
        QTest::newRow("0x alone") << "0x" << false << 0;
        QTest::newRow("sign alone") << "-" << false << 0;
        QTest::newRow("overflow") << "2147483648" << false << 0;
        QTest::newRow("long overflow") << "99999999999999999999999" << false << 0;
        QTest::newRow("nine hex digits") << "$100000000" << false << 0;
        QTest::newRow("decimal point") << "2.0" << false << 0;
        QTest::newRow("tab is no blank") << "\t2" << false << 0;
    }
    void integers() {
        QFETCH(QString, text);
        QFETCH(bool, valid);
        QFETCH(int, value);
        const auto v = tryTextToInt(text);
        QCOMPARE(v.has_value(), valid);
        if (valid) {
            QCOMPARE(*v, value);
            QCOMPARE(textToInt(text), value);
        } else {
            try {
                textToInt(text);
                QFAIL("no error");
            } catch (const Error& e) {
                QCOMPARE(e.message(), QStringLiteral("'%1' is not a valid integer value").arg(text));
            }
        }
    }

    void booleans_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("expected"); // -1: invalid
        QTest::newRow("True") << "True" << 1;
        QTest::newRow("TRUE") << "TRUE" << 1;
        QTest::newRow("true") << "true" << 1;
        QTest::newRow("False") << "False" << 0;
        QTest::newRow("fALSE") << "fALSE" << 0;
        QTest::newRow("1") << "1" << 1;
        // Numbers count as booleans too, and -1 reads as true just like 1. Words match whatever
        // their case.
        QTest::newRow("-1") << "-1" << 1;
        QTest::newRow("0") << "0" << 0;
        QTest::newRow("yes") << "yes" << -1;
        QTest::newRow("empty") << "" << -1;
        QTest::newRow("True with blank") << "True " << -1;
    }
    void booleans() {
        QFETCH(QString, text);
        QFETCH(int, expected);
        if (expected >= 0) {
            QCOMPARE(textToBool(text), expected == 1);
        } else {
            try {
                textToBool(text);
                QFAIL("no error");
            } catch (const Error& e) {
                QCOMPARE(e.message(), QStringLiteral("'%1' is not a valid boolean value").arg(text));
            }
        }
    }
};

QTEST_GUILESS_MAIN(TestTextConv)
#include "tst_textconv.moc"
