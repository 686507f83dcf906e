/*
 * Checks ParseIns, which turns a frame's hex text into one decoded line using instruction entries
 * looked up in a Catalogue. A single catalogue is loaded once from the embedded XML and shared by
 * every case. decodes compares output strings, errors expects an Error with a given message when
 * an entry's lists, rascii or name cannot be read, and reportsNode checks the optional out-pointer
 * to the matched entry.
 */
#include "decode/Catalogue.h"
#include "decode/Error.h"
#include "decode/ParseIns.h"
#include "testsupport/TestUtil.h"

#include <QTest>

using namespace vornask;

namespace {

// ins0017 and ins0002 are the two instructions of the worked examples; the others exercise one rule each.
const char fixture[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<catalogue>
  <ins0017><name>N</name><cparam>2,4</cparam><rparam>2</rparam></ins0017>
  <ins0002><name>M</name><cparam>2,0</cparam><rparam>2</rparam><rascii>True</rascii></ins0002>
  <ins0003><name>V</name><cparam>2</cparam><rparam>4</rparam></ins0003>
  <ins0005><name>nop</name></ins0005>
  <ins0006><name>short</name><cparam>2,4,8</cparam></ins0006>
  <ins0007><name>skips</name><cparam>1,3,32,-2,2</cparam></ins0007>
  <ins0008><name>A</name><cparam>2,0</cparam><rascii>0</rascii></ins0008>
  <ins0009><name>wide</name><cparam>8,16</cparam></ins0009>
  <ins00A3><name>hexkey</name><cparam>2</cparam></ins00A3>
  <ins0010><name>X</name><cparam>2,,4</cparam></ins0010>
  <ins0011><name>X</name><cparam>2,4,</cparam></ins0011>
  <ins0012><name>X</name><cparam>2 ,4</cparam><rparam> 2,4</rparam></ins0012>
  <ins0013><name>X</name><cparam>2,2,2,0</cparam><rascii>1</rascii></ins0013>
  <ins0014><name>X</name><cparam>2,0</cparam></ins0014>
  <ins0015><name>X</name><cparam>2,0</cparam><rascii>yes</rascii></ins0015>
  <ins0016><name>X<b/></name><cparam>2</cparam><rparam>2</rparam></ins0016>
  <ins0018><name>X</name><cparam>2,0</cparam><rascii><b/></rascii></ins0018>
  <ins0019><name>X</name><cparam>0,x</cparam></ins0019>
  <ins001A><name>X</name><cparam>x,0</cparam></ins001A>
  <ins001B><name>X</name><cparam><!-- none --></cparam></ins001B>
</catalogue>)";

// A function-local static, built by the lambda on first use. A fixture that fails to load aborts
// the whole run through qFatal instead of failing each case separately.
const Catalogue& catalogue() {
    static const Catalogue c = [] {
        Catalogue cat;
        QString error;
        if (!cat.loadXml(QByteArray(fixture), &error)) qFatal("fixture: %s", qPrintable(error));
        return cat;
    }();
    return c;
}

// The hex text of a frame given as spaced fields.
QString frameText(const char* spaced) {
    // Example: "21 05 0001" becomes "21050001", the unspaced form ParseIns takes.
    return QString::fromLatin1(spaced).remove(u' ');
}

} // namespace

class TestParseIns : public QObject {
    Q_OBJECT
private slots:
    void decodes_data() {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("expected");
        // The worked examples.
        QTest::newRow("command with parameters")
            << frameText("21 05 0001 1700 02 3412 9C") << "05 0100 0017 02 1234  N";
        QTest::newRow("response without name") << frameText("21 05 8001 1700 00 00") << "05 0180 0017 00 ";
        // Only "05" remains where code 4 wants four digits, so the value is what is left.
        QTest::newRow("code 4 cut at the end")
            << frameText("21 06 0001 1700 00 05") << "06 0100 0017 00 05  N";
        // Code 0 after the length byte 05 takes five bytes, shown as hex and, because rascii is
        // True, as text; the zero byte among them does not appear in the text.
        QTest::newRow("byte array as text")
            << frameText("21 07 0001 0200 05 4865006C6F 9C") << "07 0100 0002 05 4865006C6F Helo   M";
        QTest::newRow("unknown instruction")
            << frameText("21 05 0001 FF00 AABBCC 9C") << "05 0100 00FF AABBCC9C :Unknown Ins";
        // Frame control low byte: below 0x80 command list and name; 0x80-0x8F response list, no name; above,
        // both.
        QTest::newRow("fc 7F") << frameText("21 05 7F01 0300 AA BB 9C") << "05 017F 0003 AA BB V";
        QTest::newRow("fc 80") << frameText("21 05 8001 0300 AA BB 9C") << "05 0180 0003 BBAA ";
        QTest::newRow("fc 8F") << frameText("21 05 8F01 0300 AA BB 9C") << "05 018F 0003 BBAA ";
        QTest::newRow("fc 90") << frameText("21 05 9001 0300 AA BB 9C") << "05 0190 0003 BBAA  V";
        QTest::newRow("fc FF") << frameText("21 05 FF01 0300 AA BB 9C") << "05 01FF 0003 BBAA  V";
        QTest::newRow("no parameters") << frameText("21 05 0000 0500 112233 9C") << "05 0000 0005 112233 nop";
        // ins0006 wants 2,4,8, but only 0A and then 9C are left, so the last code gets nothing.
        QTest::newRow("more codes than bytes")
            << frameText("21 05 0001 0600 0A 9C") << "05 0100 0006 0A 9C   short";
        QTest::newRow("unknown codes skipped")
            << frameText("21 05 0001 0700 77 88 9C") << "05 0100 0007 77 88 skips";
        // Codes 8 and 16 read that many digits and reverse them byte by byte, so 78563412 shows as
        // 12345678.
        QTest::newRow("wide values") << frameText("21 05 0001 0900 78563412 0807060504030201 9C")
                                     << "05 0100 0009 12345678 0102030405060708  wide";
        // A zero length byte gives an empty text, and the unread bytes follow as one block.
        QTest::newRow("empty array as text")
            << frameText("21 05 0001 0200 00 1122 9C") << "05 0100 0002 00    1122 M";
        // rascii 0 suppresses the text column.
        QTest::newRow("array not as text")
            << frameText("21 07 0001 0800 05 4865006C6F 9C") << "07 0100 0008 05 4865006C6F  A";
        // Bytes go into the text column as characters, so a line break appears inside the output.
        QTest::newRow("text keeps control characters")
            << frameText("21 07 0001 0200 06 41007F800A7E 9C") << "07 0100 0002 06 41007F800A7E A\n~   M";
        // A length of 9 with only five bytes left takes what remains, the 9C included.
        QTest::newRow("array past the end")
            << frameText("21 07 0001 0200 09 41424344 9C") << "07 0100 0002 09 414243449C ABCD   M";
        // Hex letters in the element name match frame id 00A3.
        QTest::newRow("hex letters in key")
            << frameText("21 05 0001 A300 42 9C") << "05 0100 00A3 42  hexkey";
        // ins0012's rparam " 2,4" has its blank before a code and reads for a response. Its cparam
        // "2 ,4" fails for a command, as the errors table shows.
        QTest::newRow("blank before a code")
            << frameText("21 05 8001 1200 01 0302 9C") << "05 0180 0012 01 0203 ";
        // ins0017 has no rascii, but since no array code comes up the missing value is never read.
        QTest::newRow("rascii unread without array")
            << frameText("21 05 0001 1700 02 3412 9C") << "05 0100 0017 02 1234  N";
        // ins0016's name holds an element, which matters only when a name is shown, and responses
        // show none.
        QTest::newRow("bad name unread for responses")
            << frameText("21 05 8001 1600 07 9C") << "05 0180 0016 07 ";
        // Texts too short for a frame header name no instruction; their pieces are cut at the end.
        QTest::newRow("empty text") << QString() << "    :Unknown Ins";
        QTest::newRow("coordinator ACK") << "8122"
                                         << "22    :Unknown Ins";
        QTest::newRow("ten characters") << "2105000117"
                                        << "05 0100 17  :Unknown Ins";
    }
    void decodes() {
        QFETCH(QString, hex);
        QFETCH(QString, expected);
        QCOMPARE(ParseIns(hex, catalogue()), expected);
    }

    // Each row names an entry whose catalogue data cannot be used; the expected text is the Error
    // message exactly.
    void errors_data() {
        QTest::addColumn<QString>("hex");
        QTest::addColumn<QString>("message");
        // An empty item between commas (2,,4) and a trailing comma (2,4,) both reach the integer
        // parse as an empty string.
        QTest::newRow("empty item") << frameText("21 05 0001 1000 01 0203 9C")
                                    << "'' is not a valid integer value";
        QTest::newRow("trailing comma")
            << frameText("21 05 0001 1100 01 0203 9C") << "'' is not a valid integer value";
        QTest::newRow("blank after a code")
            << frameText("21 05 0001 1200 01 0203 9C") << "'2 ' is not a valid integer value";
        QTest::newRow("length byte beyond the text")
            << frameText("21 05 0001 1300 AA 9C") << "'$' is not a valid integer value";
        // True, 0 and 1 are accepted elsewhere in the fixture; a missing rascii and "yes" are not.
        QTest::newRow("rascii missing")
            << frameText("21 05 0001 1400 01 41 9C") << "'' is not a valid boolean value";
        QTest::newRow("rascii no boolean")
            << frameText("21 05 0001 1500 01 41 9C") << "'yes' is not a valid boolean value";
        QTest::newRow("rascii holds an element") << frameText("21 05 0001 1800 01 41 9C")
                                                 << "Element \"rascii\" does not contain a single text node";
        QTest::newRow("name holds an element")
            << frameText("21 05 0001 1600 07 9C") << "Element \"name\" does not contain a single text node";
        QTest::newRow("list holds a comment")
            << frameText("21 05 0001 1B00 07 9C") << "Element \"cparam\" does not contain a single text node";
        // Items are taken in order: the first that cannot be used decides the error.
        QTest::newRow("array before bad item")
            << frameText("21 05 0001 1900 41 9C") << "'' is not a valid boolean value";
        QTest::newRow("bad item before array")
            << frameText("21 05 0001 1A00 01 41 9C") << "'x' is not a valid integer value";
    }
    void errors() {
        QFETCH(QString, hex);
        QFETCH(QString, message);
        // A normal return fails the row. Only Error is caught, so any other exception type escapes
        // the test function.
        try {
            const QString result = ParseIns(hex, catalogue());
            QFAIL(qPrintable("no error, result: " + result));
        } catch (const Error& e) {
            QCOMPARE(e.message(), message);
        }
    }

    void reportsNode() {
        const InsElement* node = nullptr;
        // The out-pointer receives the catalogue's own entry for 0x0017. On an unknown id it is
        // set back to null even though it held an entry from the previous call.
        ParseIns(frameText("21 05 0001 1700 02 3412 9C"), catalogue(), &node);
        QCOMPARE(node, catalogue().findFrameId(0x0017));
        ParseIns(frameText("21 05 0001 FF00 9C"), catalogue(), &node);
        QCOMPARE(node, nullptr);
    }
};

// No widgets are used here, so a GUI-less application suffices.
QTEST_GUILESS_MAIN(TestParseIns)
#include "tst_parseins.moc"
