/*
 * Tests the Catalogue loader and lookups. XML fixtures go in through loadXml or loadFile; the
 * tests then check find and findFrameId, how a child element's text is read, and what happens when
 * the catalogue is not loaded. They also check that malformed or oversized input is refused
 * quickly and leaves the catalogue unloaded, and that the shipped catalogue files meet their shape
 * rules. Two helpers support this: loaded builds a fixture that must load, and errorOf turns a
 * thrown Error into its message so it can be compared.
 */
#include "decode/Catalogue.h"
#include "decode/Error.h"
#include "decode/ParseIns.h"
#include "testsupport/TestUtil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSet>
#include <QStringDecoder>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QTest>

#include <map>

using namespace vornask;

namespace {

// qFatal aborts the whole test process, so a fixture that does not load stops every test instead
// of failing one comparison.
Catalogue loaded(const char* xml) {
    Catalogue c;
    QString error;
    if (!c.loadXml(QByteArray(xml), &error)) qFatal("fixture does not load: %s", qPrintable(error));
    return c;
}

// Runs f and returns the message of any Error it throws. It returns an empty string when f returns
// normally, so comparing the result with a message also checks that f threw. Exceptions of other
// types pass through.
QString errorOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const Error& e) {
        return e.message();
    }
    return QString();
}

// What one "&e;" of entitiesWithinBounds expands to: two references to a 512-character entity.
constexpr int perReference = 1024;

} // namespace

// Each private slot is one test; a slot ending in _data supplies the rows that QFETCH reads in the
// slot of the same name without the suffix.
class TestCatalogue : public QObject {
    Q_OBJECT
private slots:
    void lookupRules() {
        // The fixture mixes a comment, a duplicate key, a lowercase hex key, an uppercase prefix,
        // a nested key and a non-instruction element, so that each lookup rule below is tested
        // against one of them.
        const Catalogue c = loaded(R"(<?xml version="1.0"?>
            <root>
              <!-- a comment among the elements -->
              <ins0017><name>first</name></ins0017>
              <ins0017><name>second</name></ins0017>
              <ins00a3><name>lowercase</name></ins00a3>
              <INS0004><name>uppercase prefix</name></INS0004>
              <group><ins0005><name>nested</name></ins0005></group>
              <other><name>x</name></other>
            </root>)");
        // Of the two ins0017 elements, find returns the first in document order.
        QCOMPARE(c.find(u"ins0017")->name.text, QStringLiteral("first"));
        // findFrameId returns the same element pointer as find, not a copy.
        QCOMPARE(c.findFrameId(0x0017), c.find(u"ins0017"));
        QVERIFY(!c.find(u"ins00A3"));
        QCOMPARE(c.find(u"ins00a3")->name.text, QStringLiteral("lowercase")); // names compare exactly
        // The element spelled ins00a3 exists, but findFrameId(0xA3) does not reach it; only exact
        // spellings are found.
        QVERIFY(!c.findFrameId(0x00A3));
        // INS0004 and the ins0005 nested inside group are not found: the prefix must be lowercase
        // and the element must sit directly under the root.
        QVERIFY(!c.find(u"ins0004"));
        QVERIFY(!c.find(u"ins0005"));
        QVERIFY(!c.find(u"ins9999"));
        // Six is the two ins0017, ins00a3, INS0004, group and other. elements() therefore keeps
        // duplicates and non-instruction elements, but the comment and the nested ins0005 are not
        // counted.
        QCOMPARE(c.elements().size(), std::size_t(6));
    }

    void childValues() {
        // Each fixture element tries one way a child can fail or pass the single-text-node rule:
        // entities, CDATA, comments, child elements, processing instructions, repeats and empty
        // elements.
        const Catalogue c = loaded(R"(<r>
            <ins0001><name>a &amp; b</name><cparam><![CDATA[2,4]]></cparam></ins0001>
            <ins0002><cparam>2<!-- why --></cparam><rparam><x/></rparam><name>n<?pi?></name></ins0002>
            <ins0003><cparam>2</cparam><cparam>4</cparam><rparam/><rascii>TRUE</rascii></ins0003>
            <ins0004><rascii> 1</rascii></ins0004>
            <ins0005><name><![CDATA[a]]>b</name></ins0005>
        </r>)");
        const InsElement* e1 = c.find(u"ins0001");
        QCOMPARE(e1->name.read("name"), QStringLiteral("a & b")); // entities resolved
        // A CDATA section alone counts as one text node.
        QCOMPARE(e1->cparam.read("cparam"), QStringLiteral("2,4"));
        QVERIFY(!e1->rparam.present);
        QCOMPARE(e1->rparam.read("rparam"), QString()); // missing reads as empty
        // The cparam text "2,4" gives two items, one per comma-separated value.
        QCOMPARE(e1->cparamItems.size(), std::size_t(2));

        const InsElement* e2 = c.find(u"ins0002");
        // In ins0002, cparam has a comment after its text, rparam holds an element, and name has a
        // processing instruction. All three are refused, even though the text is plain.
        QCOMPARE(errorOf([&] { e2->cparam.read("cparam"); }),
                 QStringLiteral("Element \"cparam\" does not contain a single text node"));
        QCOMPARE(errorOf([&] { e2->rparam.read("rparam"); }),
                 QStringLiteral("Element \"rparam\" does not contain a single text node"));
        QCOMPARE(errorOf([&] { e2->name.read("name"); }),
                 QStringLiteral("Element \"name\" does not contain a single text node"));

        const InsElement* e3 = c.find(u"ins0003");
        QCOMPARE(e3->cparam.read("cparam"), QStringLiteral("2")); // the first child of a name counts
        QVERIFY(e3->rparam.present);
        QCOMPARE(e3->rascii.read("rascii"), QStringLiteral("TRUE"));
        QCOMPARE(e3->rasciiValue, std::optional<bool>(true));
        // The value " 1" still counts as true.
        QCOMPARE(c.find(u"ins0004")->rasciiValue, std::optional<bool>(true)); // leading blank before a number
        // A CDATA section followed by plain text counts as two nodes, not one.
        QCOMPARE(errorOf([&] { c.find(u"ins0005")->name.read("name"); }),
                 QStringLiteral("Element \"name\" does not contain a single text node"));
    }

    // A default-constructed Catalogue has never loaded. Lookups through it, and ParseIns on either
    // frame, throw "No active document" rather than returning null.
    void notLoaded() {
        Catalogue c;
        QVERIFY(!c.isLoaded());
        QCOMPARE(errorOf([&] { c.find(u"ins0017"); }), QStringLiteral("No active document"));
        QCOMPARE(errorOf([&] { ParseIns(u"2105000117000234129C", c); }),
                 QStringLiteral("No active document"));
        QCOMPARE(errorOf([&] { ParseIns(u"8122", c); }), QStringLiteral("No active document"));
    }

    // Each row is input that loadXml must refuse; refusedFiles checks that it fails with a
    // message, within five seconds, and stays unloaded.
    void refusedFiles_data() {
        QTest::addColumn<QByteArray>("xml");
        QTest::newRow("empty") << QByteArray();
        QTest::newRow("not xml") << QByteArray("ins0017=2,4");
        QTest::newRow("unclosed") << QByteArray("<r><ins0017><name>x</name></r>");
        QTest::newRow("two roots") << QByteArray("<r/><r/>");
        QTest::newRow("undeclared entity") << QByteArray("<r><ins0001><name>&nope;</name></ins0001></r>");
        // An entity that names a system resource must not be fetched; the load fails instead.
        QTest::newRow("external entity")
            << QByteArray("<!DOCTYPE r [<!ENTITY ext SYSTEM "
                          "\"file:///etc/passwd\">]><r><ins0001><name>&ext;</name></ins0001></r>");
        // a0 has 30 characters and each a1 to a11 holds ten references to the one before, so &a11;
        // would expand to 30 × 10^11 characters.
        QByteArray bomb =
            "<?xml version=\"1.0\"?><!DOCTYPE r [<!ENTITY a0 \"lollollollollollollollollollol\">";
        for (int i = 1; i < 12; ++i)
            bomb += QStringLiteral("<!ENTITY a%1 \"%2\">")
                        .arg(i)
                        .arg(QStringLiteral("&a%1;").arg(i - 1).repeated(10))
                        .toUtf8();
        bomb += "]><r><ins0001><name>&a11;</name></ins0001></r>";
        QTest::newRow("entity bomb") << bomb;
        // Each entity is small enough; together their references would expand to 300 million characters,
        // in the text and in the document type declaration alike.
        QTest::newRow("many references to one entity")
            << "<!DOCTYPE r [<!ENTITY e \"" + QByteArray(3000, 'x') + "\">]><r><ins0001><name>" +
                   QByteArray("&e;").repeated(100000) + "</name></ins0001></r>";
        // "&#38;" becomes "&" when the entity is declared: each reference to h is one to e.
        QTest::newRow("references made by character references")
            << "<!DOCTYPE r [<!ENTITY e \"" + QByteArray(3000, 'x') + "\"><!ENTITY h \"&#38;e;\">]><r>" +
                   QByteArray("&h;").repeated(100000) + "</r>";
        // The same 300-million-character total, but reached inside an attribute value.
        QTest::newRow("many references in an attribute") << "<!DOCTYPE r [<!ENTITY e \"" +
                                                                QByteArray(3000, 'x') + "\">]><r a=\"" +
                                                                QByteArray("&e;").repeated(100000) + "\"/>";
        // Here the total is reached by parameter entities: each %p; declares q again, with 3000
        // characters.
        QTest::newRow("many parameter entity references")
            << "<!DOCTYPE r [<!ENTITY % p \"<!ENTITY q '" + QByteArray(3000, 'y') + "'>\">" +
                   QByteArray("%p;").repeated(100000) + "]><r/>";
        // The same text as the row above it, encoded as UTF-16 with a byte order mark, so the
        // bound must also hold for non-UTF-8 input.
        QTest::newRow("many references in UTF-16") << QByteArray(
            QStringEncoder(QStringConverter::Utf16LE, QStringConverter::Flag::WriteBom)
                .encode(QString::fromLatin1("<!DOCTYPE r [<!ENTITY e \"" + QByteArray(3000, 'x') +
                                            "\">]><r>" + QByteArray("&e;").repeated(100000) + "</r>")));
        // A million open elements, never closed: both unclosed and far deeper than any bound.
        QTest::newRow("unclosed nesting") << QByteArray("<r>") + QByteArray("<a>").repeated(1000000);
        // Well-formed and closed, so only the depth bound can refuse it.
        QTest::newRow("nesting one too deep") << QByteArray("<a>").repeated(Catalogue::maxDepth + 1) +
                                                     QByteArray("</a>").repeated(Catalogue::maxDepth + 1);
    }
    // A file that is not well-formed, or that asks for more than a catalogue needs, is a failed load:
    // reported, quickly, and the catalogue stays not loaded.
    void refusedFiles() {
        QFETCH(QByteArray, xml);
        Catalogue c;
        QString error;
        QElapsedTimer timer;
        timer.start();
        QVERIFY(!c.loadXml(xml, &error));
        // The time limit shows that refusal happens before the expansion or nesting is carried out
        // in full.
        QVERIFY(timer.elapsed() < 5000);
        QVERIFY(!error.isEmpty());
        QVERIFY(!c.isLoaded());
    }

    // Entities within the bounds expand as before; the bound on all references counts what each entity
    // expands to, references to other entities included.
    void entitiesWithinBounds_data() {
        QTest::addColumn<int>("references");
        QTest::addColumn<bool>("loads");
        // The row count comes from integer division. If maxTotalExpansion is not a multiple of
        // 1024, this row is the largest count that stays within the bound.
        QTest::newRow("exactly the bound") << int(Catalogue::maxTotalExpansion / perReference) << true;
        QTest::newRow("one reference more") << int(Catalogue::maxTotalExpansion / perReference) + 1 << false;
    }
    void entitiesWithinBounds() {
        QFETCH(int, references);
        QFETCH(bool, loads);
        // Each &e; holds two &f; of 512 characters each. Every reference therefore counts 1024
        // characters toward the bound, not the six characters of &e;&f; text.
        const QByteArray xml = "<!DOCTYPE r [<!ENTITY f \"" + QByteArray(512, 'f') +
                               "\"><!ENTITY e \"&f;&f;\">]><r><ins00AB><name>" +
                               QByteArray("&e;").repeated(references) + "</name></ins00AB></r>";
        Catalogue c;
        QString error;
        QCOMPARE(c.loadXml(xml, &error), loads);
        if (!loads) {
            // The refusal message must state the bound's value.
            QVERIFY2(error.contains(QString::number(Catalogue::maxTotalExpansion)), qPrintable(error));
            return;
        }
        // For example, 3 references would give a name of 3 × 1024 = 3072 characters.
        QCOMPARE(c.findFrameId(0xAB)->name.text.size(), qsizetype(references) * perReference);

        // A name from an entity reaches the decoded frame.
        const Catalogue named = loaded("<!DOCTYPE r [<!ENTITY n \"getValue\">]><r><ins00AA><name>&n;</name>"
                                       "<cparam>2</cparam></ins00AA></r>");
        // The decoded line must start with the given byte fields and end with the name that the
        // entity n expanded to.
        const QString decoded = ParseIns(u"21050001AA00079C", named);
        QVERIFY2(decoded.startsWith("05 0100 00AA 07") && decoded.endsWith(" getValue"), qPrintable(decoded));
    }

    // The size bound holds for what is read, whatever size the file system gives: a device or a pipe (whose
    // size is 0) is read no further than the bound either.
    void fileSizeBound_data() {
        QTest::addColumn<QString>("source");
        QTest::addColumn<bool>("loads");
        QTest::newRow("exactly the bound") << "padded" << true;
        QTest::newRow("one byte more") << "padded+1" << false;
#ifdef Q_OS_UNIX
        QTest::newRow("/dev/zero") << "/dev/zero" << false;
        QTest::newRow("/dev/urandom") << "/dev/urandom" << false;
#endif
    }
    void fileSizeBound() {
        QFETCH(QString, source);
        QFETCH(bool, loads);
        // The directory is only used by the padded rows; device paths are read in place.
        QTemporaryDir dir;
        QString path = source;
        if (source.startsWith("padded")) {
            const QByteArray xml("<r><ins0017><name>N</name></ins0017></r>");
            const qsizetype size = Catalogue::maxFileSize + (source.endsWith("+1") ? 1 : 0);
            path = dir.filePath("Ins.xml");
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            // The file is the XML followed by spaces up to the target size. Trailing whitespace
            // after the root is allowed, so only the size decides the outcome.
            QVERIFY(f.write(xml + QByteArray(size - xml.size(), ' ')) == size);
        }
        Catalogue c;
        QString error;
        QElapsedTimer timer;
        timer.start();
        QCOMPARE(c.loadFile(path, &error), loads);
        QVERIFY(timer.elapsed() < 5000);
        // The devices report size 0 and never end. They must still fail with the size message, and
        // within the time limit, which shows that reading stops at the bound.
        if (!loads) QVERIFY2(error.contains("larger than"), qPrintable(error));
    }

    void fileLoading() {
        QTemporaryDir dir;
        Catalogue c;
        QString error;
        // The file does not exist yet, so this first load must fail with a message.
        QVERIFY(!c.loadFile(dir.filePath("Ins.xml"), &error));
        QVERIFY(!error.isEmpty());
        QFile f(dir.filePath("Ins.xml"));
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write("<r><ins0017><name>N</name></ins0017></r>");
        f.close();
        QVERIFY(c.loadFile(dir.filePath("Ins.xml"), &error));
        QCOMPARE(c.findFrameId(0x17)->name.text, QStringLiteral("N"));
        // A later failed load leaves no half catalogue behind.
        QVERIFY(!c.loadXml("<r>", &error));
        // After the failed load, lookups throw as if nothing had ever loaded, so the earlier
        // ins0017 is gone too.
        QCOMPARE(errorOf([&] { c.findFrameId(0x17); }), QStringLiteral("No active document"));
    }

    // The catalogues we ship: every element is an instruction key, once, with size codes the decoder knows
    // and a valid "rascii" wherever a list holds a byte array.
    void shippedCatalogue_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<int>("elements");
        // The expected counts are exact element totals; any element added to or dropped from a
        // shipped file fails this row.
        QTest::newRow("Ins.xml (EZSP v13)") << QStringLiteral(SHIPPED_CATALOGUE) << 358;
        QTest::newRow("Ins-v14.xml") << QStringLiteral(SHIPPED_CATALOGUE_V14) << 327;
        // Every catalogue per EZSP version: those of this table and those the folder holds. One missing from
        // the folder fails to load, one the table does not know fails for want of its size.
        std::map<QString, int> versionSizes = {
            {"Ins-v8.xml", 270},  {"Ins-v9.xml", 271},  {"Ins-v10.xml", 271}, {"Ins-v11.xml", 271},
            {"Ins-v12.xml", 276}, {"Ins-v13.xml", 270}, {"Ins-v14.xml", 325}, {"Ins-v16.xml", 325},
            {"Ins-v17.xml", 322}, {"Ins-v18.xml", 321}, {"Ins-v19.xml", 321}};
        const QDir versions(QStringLiteral(SHIPPED_VERSIONS));
        for (const QString& file : versions.entryList(QDir::Files))
            versionSizes.try_emplace(file, -1);
        for (const auto& [file, size] : versionSizes)
            QTest::newRow(qPrintable("versions/" + file)) << versions.filePath(file) << size;
    }
    void shippedCatalogue() {
        QFETCH(QString, path);
        QFETCH(int, elements);
        Catalogue c;
        QString error;
        QVERIFY2(c.loadFile(path, &error), qPrintable(error));
        // Compared as int, so a -1 row always fails here, after a successful load.
        QCOMPARE(int(c.elements().size()), elements);
        // Keys must be "ins" followed by exactly four uppercase hex digits; ins00a3 from
        // lookupRules would fail.
        static const QRegularExpression keyShape(QStringLiteral("^ins[0-9A-F]{4}$"));
        QSet<QString> keys;
        for (const InsElement& e : c.elements()) {
            const QString where = e.elementName;
            QVERIFY2(keyShape.match(e.elementName).hasMatch(), qPrintable(where));
            QVERIFY2(!keys.contains(e.elementName), qPrintable(where + " twice"));
            keys.insert(e.elementName);
            QVERIFY2(e.name.present && e.name.singleText && !e.name.text.isEmpty(), qPrintable(where));
            bool hasArray = false;
            for (const CatalogueChild* list : {&e.cparam, &e.rparam})
                QVERIFY2(list->present && list->singleText, qPrintable(where));
            for (const auto* items : {&e.cparamItems, &e.rparamItems}) {
                for (const ParamItem& item : *items) {
                    QVERIFY2(item.valid, qPrintable(where + ": " + item.text));
                    // The allowed size codes are 0, 2, 4, 8 and 16; code 0 is what marks the
                    // element as holding a byte array.
                    QVERIFY2(QList<int>({0, 2, 4, 8, 16}).contains(item.code), qPrintable(where));
                    hasArray = hasArray || item.code == 0;
                }
            }
            if (hasArray)
                QVERIFY2(e.rascii.singleText && e.rasciiValue.has_value(), qPrintable(where + ": rascii"));
            // find must return this very element, which also confirms that no earlier element
            // shares its name.
            QCOMPARE(c.find(e.elementName), &e);
        }
    }
};

// Builds a main that runs the tests under a QCoreApplication; the moc include is needed because
// the Q_OBJECT class is declared in this source file.
QTEST_GUILESS_MAIN(TestCatalogue)
#include "tst_catalogue.moc"
