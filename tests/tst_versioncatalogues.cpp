// Decoding each coordinator by its own EZSP version: the catalogues per version of a folder, and a capture
// session that switches to the one for the version the coordinator announces, with the shipped catalogues.

#include "capture/CaptureSession.h"
#include "decode/Catalogue.h"
#include "decode/VersionCatalogues.h"
#include "testsupport/StartUpFrames.h"
#include "testsupport/TestUtil.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

using namespace vornask;

namespace {

using namespace startup;

struct Event {
    Direction direction;
    const char* frame;
};
const Direction Host = Direction::Port1, Coordinator = Direction::Port2;

// A start-up as a host and its coordinator go through it, each frame a receive event of its own.
std::vector<Event> hostStartUp(const char* answer, const char* hostCommand, const char* response) {
    return {{Host, hostReset}, {Coordinator, rstack}, {Host, versionCommand}, {Coordinator, answer},
            {Host, hostAck},   {Host, hostCommand},   {Coordinator, response}};
}

// The lines of a run of the events, frame by frame as a live run cuts them, then stopped.
QStringList run(CaptureSession& session, const std::vector<Event>& events) {
    std::vector<FrameLine> lines;
    session.start();
    for (const Event& e : events) {
        session.received(e.direction, hexBytes(e.frame));
        while (session.pass(lines)) {
        }
    }
    session.endOfRun(lines);
    QStringList texts;
    for (const FrameLine& line : lines)
        if (!line.text.isEmpty()) texts << line.text;
    return texts;
}

// The decoded part of the line of a frame.
QString decoded(const QStringList& lines, const char* frame, Direction d, int occurrence = 0) {
    const QString hex = (d == Host ? "< " : "> ") + QString::fromLatin1(frame);
    for (const QString& line : lines)
        if (line.startsWith(hex + " : ") && occurrence-- == 0) return line.mid(hex.size() + 3);
    return QStringLiteral("(no line for %1)").arg(hex);
}

const Catalogue& shipped() {
    static const Catalogue c = [] {
        Catalogue cat;
        QString error;
        if (!cat.loadFile(QStringLiteral(SHIPPED_CATALOGUE), &error)) qFatal("%s", qPrintable(error));
        return cat;
    }();
    return c;
}

QStringList versionLines(const QStringList& lines) {
    return lines.filter(QRegularExpression(QStringLiteral("^EZSP version ")));
}

void writeFile(const QTemporaryDir& dir, const QString& name, const QByteArray& content) {
    QFile f(dir.filePath(name));
    if (!f.open(QIODevice::WriteOnly) || f.write(content) != content.size())
        qFatal("cannot write %s", qPrintable(name));
}

} // namespace

class TestVersionCatalogues : public QObject {
    Q_OBJECT
private slots:
    // From the coordinator's answer on, both directions decode with the catalogue for its version, and one
    // line says which; frames before it decode with Ins.xml, as they always did.
    void startUp_data() {
        QTest::addColumn<QByteArray>("answer");
        QTest::addColumn<QByteArray>("hostCommand");
        QTest::addColumn<QByteArray>("response");
        QTest::addColumn<QString>("versionLine");
        QTest::addColumn<QString>("hostDecoded");
        QTest::addColumn<QString>("responseDecoded");
        QTest::newRow("v13 coordinator")
            << QByteArray(answerV13) << QByteArray(getConfiguration) << QByteArray(configurationV13)
            << "EZSP version 13, stack 7.4.1.0: decoding with Ins-v13.xml"
            << "01 0100 0052 01  getConfigurationValue" << configurationV13Decoded;
        // The v14 response read with v13's layout would show status 00, value 0000 and a rest of 00FF00.
        QTest::newRow("v14 coordinator: four-byte status")
            << QByteArray(answerV14) << QByteArray(getConfiguration) << QByteArray(configurationV14)
            << "EZSP version 14, stack 8.0.2.0: decoding with Ins-v14.xml"
            << "01 0100 0052 01  getConfigurationValue" << configurationV14Decoded;
        // networkInit's layout in v8 is in doubt, so Ins-v8.xml leaves it out: its bytes show as unknown.
        QTest::newRow("v8 coordinator: an id its catalogue does not know")
            << QByteArray(answerV8) << QByteArray(networkInit) << QByteArray(configurationV13)
            << "EZSP version 8, stack 6.7.8.0: decoding with Ins-v8.xml"
            << "02 0100 0017 0B :Unknown Ins" << configurationV13Decoded;
        QTest::newRow("v7 coordinator: no catalogue, Ins.xml goes on")
            << QByteArray(answerV7) << QByteArray(networkInit) << QByteArray(configurationV13)
            << "EZSP version 7, stack 6.5.5.0: no catalogue for this version, decoding with Ins.xml"
            << "02 0100 0017 0B  networkInit" << configurationV13Decoded;
        QTest::newRow("v15 coordinator: the file below it")
            << QByteArray(answerV15) << QByteArray(getConfiguration) << QByteArray(configurationV14)
            << "EZSP version 15, stack 8.0.3.0: decoding with Ins-v14.xml"
            << "01 0100 0052 01  getConfigurationValue" << configurationV14Decoded;
        QTest::newRow("v20 coordinator: the latest file")
            << QByteArray(answerV20) << QByteArray(getConfiguration) << QByteArray(configurationV14)
            << "EZSP version 20, stack 9.0.1.0: decoding with Ins-v19.xml"
            << "01 0100 0052 01  getConfigurationValue" << configurationV14Decoded;
    }
    void startUp() {
        QFETCH(QByteArray, answer);
        QFETCH(QByteArray, hostCommand);
        QFETCH(QByteArray, response);
        QFETCH(QString, versionLine);
        QFETCH(QString, hostDecoded);
        QFETCH(QString, responseDecoded);
        VersionCatalogues versions{QStringLiteral(SHIPPED_VERSIONS)};
        CaptureSession session(CatalogueChoice(shipped(), QStringLiteral("Ins.xml"), &versions));
        QCOMPARE(session.catalogueName(), QStringLiteral("Ins.xml"));
        const QStringList lines =
            run(session, hostStartUp(answer.constData(), hostCommand.constData(), response.constData()));
        // The version line of the answer, then the line that names the catalogue.
        const qsizetype at =
            lines.indexOf("> " + answer + " : " + decoded(lines, answer.constData(), Coordinator));
        QVERIFY(at > 0 && lines[at].endsWith(" Version format 4"));
        QCOMPARE(lines[at + 1], versionLine);
        QCOMPARE(versionLines(lines).size(), 1);
        QCOMPARE(decoded(lines, hostCommand.constData(), Host), hostDecoded);
        QCOMPARE(decoded(lines, response.constData(), Coordinator), responseDecoded);
        QCOMPARE(session.catalogueName(), versionLine.section(u' ', -1));
    }

    // Until the answer, Ins.xml decodes as it always did, even a frame laid out for a later version.
    void beforeTheAnswer() {
        VersionCatalogues versions{QStringLiteral(SHIPPED_VERSIONS)};
        CaptureSession session(CatalogueChoice(shipped(), QStringLiteral("Ins.xml"), &versions));
        const QStringList lines =
            run(session,
                {{Coordinator, configurationV14}, {Coordinator, answerV14}, {Coordinator, configurationV14}});
        QCOMPARE(decoded(lines, configurationV14, Coordinator, 0), QString(configurationV14AsV13));
        QCOMPARE(decoded(lines, configurationV14, Coordinator, 1), QString(configurationV14Decoded));
    }

    // A reset and a new session with another coordinator in one stream: each answer switches, and every frame
    // decodes with the catalogue of the session it belongs to; fed as a live run cuts it, or whole as
    // vornask-decode reads its files.
    void resetAndSecondExchange_data() {
        QTest::addColumn<bool>("whole");
        QTest::newRow("frame by frame") << false;
        QTest::newRow("whole streams") << true;
    }
    void resetAndSecondExchange() {
        QFETCH(bool, whole);
        std::vector<Event> events = hostStartUp(answerV13, getConfiguration, configurationV13);
        for (const Event& e : hostStartUp(answerV14, getConfiguration, configurationV14))
            events.push_back(e);
        VersionCatalogues versions{QStringLiteral(SHIPPED_VERSIONS)};
        CaptureSession session(CatalogueChoice(shipped(), QStringLiteral("Ins.xml"), &versions));
        QStringList lines;
        if (whole) {
            QByteArray host, coordinator;
            for (const Event& e : events)
                (e.direction == Host ? host : coordinator) += hexBytes(e.frame);
            std::vector<FrameLine> cut;
            session.start();
            session.received(Host, host);
            session.received(Coordinator, coordinator);
            session.finish(cut);
            for (const FrameLine& line : cut)
                if (!line.text.isEmpty()) lines << line.text;
        } else {
            lines = run(session, events);
        }
        QCOMPARE(versionLines(lines),
                 QStringList({"EZSP version 13, stack 7.4.1.0: decoding with Ins-v13.xml",
                              "EZSP version 14, stack 8.0.2.0: decoding with Ins-v14.xml"}));
        QCOMPARE(decoded(lines, configurationV13, Coordinator), QString(configurationV13Decoded));
        QCOMPARE(decoded(lines, configurationV14, Coordinator), QString(configurationV14Decoded));
        // Each coordinator's response comes after its own answer and before the next one.
        const auto indexOf = [&](const QString& start) {
            for (qsizetype i = 0; i < lines.size(); ++i)
                if (lines[i].startsWith(start)) return i;
            return qsizetype(-1);
        };
        QVERIFY(indexOf("EZSP version 13") < indexOf("> " + QLatin1String(configurationV13)));
        QVERIFY(indexOf("> " + QLatin1String(configurationV13)) < indexOf("EZSP version 14"));
        QVERIFY(indexOf("EZSP version 14") < indexOf("> " + QLatin1String(configurationV14)));

        // A new run starts with Ins.xml again.
        const QStringList next = run(session, {{Coordinator, configurationV14}});
        QCOMPARE(decoded(next, configurationV14, Coordinator), QString(configurationV14AsV13));
    }

    // A catalogue the user named decodes the whole run: an answer changes nothing and says nothing.
    void userCatalogueNeverSwitched() {
        Catalogue v14;
        QVERIFY(v14.loadFile(QStringLiteral(SHIPPED_VERSIONS "/Ins-v14.xml")));
        CaptureSession session(CatalogueChoice(v14, QStringLiteral("mine.xml")));
        std::vector<Event> events = hostStartUp(answerV13, getConfiguration, configurationV14);
        events.push_back({Coordinator, answerV8});
        events.push_back({Coordinator, configurationV14});
        const QStringList lines = run(session, events);
        QVERIFY2(versionLines(lines).isEmpty(), qPrintable(lines.join('\n')));
        QCOMPARE(decoded(lines, configurationV14, Coordinator, 0), QString(configurationV14Decoded));
        QCOMPARE(decoded(lines, configurationV14, Coordinator, 1), QString(configurationV14Decoded));
        QCOMPARE(session.catalogueName(), QStringLiteral("mine.xml"));
    }

    // Only a frame of exactly the answer's length is one: noise that happens to start like an answer
    // switches nothing. Its line is shown as ever.
    void noAnswerSwitchesNothing_data() {
        QTest::addColumn<QByteArray>("frame");
        QTest::addColumn<QString>("line");
        // 00 80 00 | 0D 02: the CRC where the stack version would be
        QTest::newRow("cut short") << QByteArray("01 42A1A85928 87E9 7E")
                                   << "00 0080 0D 02 5B92 Version format 4";
        // 00 80 00 | 0D 02 1074 | 00
        QTest::newRow("one byte too many") << QByteArray("01 42A1A8592805C659 883E 7E")
                                           << "00 0080 0D 02 7410 Version format 4";
    }
    void noAnswerSwitchesNothing() {
        QFETCH(QByteArray, frame);
        QFETCH(QString, line);
        VersionCatalogues versions{QStringLiteral(SHIPPED_VERSIONS)};
        CaptureSession session(CatalogueChoice(shipped(), QStringLiteral("Ins.xml"), &versions));
        const QStringList lines =
            run(session, {{Coordinator, frame.constData()}, {Coordinator, configurationV14}});
        QCOMPARE(decoded(lines, frame.constData(), Coordinator), line);
        QVERIFY(versionLines(lines).isEmpty());
        QCOMPARE(decoded(lines, configurationV14, Coordinator), QString(configurationV14AsV13));
    }

    // Which file serves a version: the highest-numbered one not above it. Only names "Ins-vN.xml" count, N
    // without leading zeros, so one version never has two files.
    void fileForVersion_data() {
        QTest::addColumn<int>("version");
        QTest::addColumn<QString>("file"); // empty: none
        QTest::newRow("below the lowest") << 7 << QString();
        QTest::newRow("the lowest") << 8 << "Ins-v8.xml";
        QTest::newRow("between two files") << 13 << "Ins-v8.xml";
        QTest::newRow("a file of its own") << 14 << "Ins-v14.xml";
        QTest::newRow("above the highest") << 255 << "Ins-v14.xml";
    }
    void fileForVersion() {
        QFETCH(int, version);
        QFETCH(QString, file);
        QTemporaryDir dir;
        for (const char* name : {"Ins-v8.xml", "Ins-v14.xml", "Ins-v09.xml", "ins-v10.xml", "Ins-v11.xml.bak",
                                 "Ins-v12a.xml", "Ins-v13.XML", "Ins.xml"})
            writeFile(dir, name, QByteArray("<r><ins0000><name>") + name + "</name></ins0000></r>");
        QVERIFY(QDir(dir.path()).mkdir("Ins-v10.xml")); // a folder is no file
        VersionCatalogues versions(dir.path());
        const VersionCatalogues::Pick pick = versions.forVersion(version);
        QCOMPARE(pick.fileName, file);
        if (file.isEmpty()) {
            QVERIFY(!pick.catalogue);
            return;
        }
        QVERIFY(pick.catalogue);
        QCOMPARE(pick.catalogue->findFrameId(0)->name.text, file);        // that file's content, loaded
        QCOMPARE(versions.forVersion(version).catalogue, pick.catalogue); // loaded once, then kept
    }

    // A file that cannot be loaded is said in the log, and Ins.xml decodes; mended, it is used at the next
    // answer. A missing folder has no catalogues.
    void fileThatCannotBeLoaded() {
        QTemporaryDir dir;
        writeFile(dir, "Ins-v13.xml", "<r><ins0052>");
        VersionCatalogues versions(dir.path());
        CaptureSession session(CatalogueChoice(shipped(), QStringLiteral("Ins.xml"), &versions));
        QStringList lines = run(session, {{Coordinator, answerV13}, {Coordinator, configurationV13}});
        QCOMPARE(versionLines(lines).size(), 1);
        QVERIFY2(versionLines(lines)[0].startsWith(
                     "EZSP version 13, stack 7.4.1.0: Ins-v13.xml cannot be loaded (") &&
                     versionLines(lines)[0].endsWith("), decoding with Ins.xml"),
                 qPrintable(versionLines(lines)[0]));
        QCOMPARE(decoded(lines, configurationV13, Coordinator), QString(configurationV13Decoded));
        QCOMPARE(session.catalogueName(), QStringLiteral("Ins.xml"));

        writeFile(dir, "Ins-v13.xml", "<r><ins0052><name>mended</name><rparam>8</rparam></ins0052></r>");
        lines = run(session, {{Coordinator, answerV13}, {Coordinator, configurationV13}});
        QCOMPARE(versionLines(lines),
                 QStringList({"EZSP version 13, stack 7.4.1.0: decoding with Ins-v13.xml"}));
        QCOMPARE(decoded(lines, configurationV13, Coordinator), QStringLiteral("01 0180 0052 7900FF00 "));

        VersionCatalogues none(dir.filePath("no-such-folder"));
        QCOMPARE(none.forVersion(13).fileName, QString());
    }
};

QTEST_GUILESS_MAIN(TestVersionCatalogues)
#include "tst_versioncatalogues.moc"
