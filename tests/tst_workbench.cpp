// The workbench around the log, through the window: port settings, log files and the hex calculator.

#include "tests/WindowFixture.h"
#include "testsupport/TestUtil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QProcess>
#include <QPushButton>
#include <QSerialPort>
#include <QStandardPaths>
#include <QTest>

#include <unistd.h>

using namespace vornask;

namespace {

// Tests pick ports by position in this list, so index 1 means "COM3" and index 2 means "COM1".
// savePort2CreatesFile relies on this: it selects index 2 and expects Port2=COM1 in the file.
const QStringList threePorts = {"COM7", "COM3", "COM1"}; // the system's order, not sorted

// Makes a folder unwritable even for root (chattr +i), and writable again when it goes.
class LockedFolder {
public:
    // m_locked is true only when chattr exits with 0. A chattr that fails, or one that cannot
    // start at all (QProcess::execute then returns a negative value), leaves the folder untouched
    // and m_locked false, so the test can fall back to permission bits.
    explicit LockedFolder(const QString& path) : m_path(path) {
        m_locked = QProcess::execute("chattr", {"+i", m_path}) == 0;
    }
    // Only a lock this object set is undone, so a folder that was never locked is never touched.
    // An immutable folder cannot have its entries deleted, so the lock has to be lifted before the
    // temporary folder is removed.
    ~LockedFolder() {
        if (m_locked) QProcess::execute("chattr", {"-i", m_path});
    }
    bool locked() const { return m_locked; }

private:
    QString m_path;
    // Stays false unless the chattr call in the constructor succeeded; the destructor and locked()
    // both read it.
    bool m_locked = false;
};

} // namespace

// Each test builds a WindowFixture and drives the window through its widgets. It then checks the
// widgets, the bytes of Vornask.ini read back with readFile, and the messages and dialogs the
// fixture collected. f.create rebuilds the window over the same folder, which is how a restart is
// simulated.
class TestWorkbench : public QObject {
    Q_OBJECT
private slots:
    // ---- Port settings ----

    void readSettings_data() {
        QTest::addColumn<QByteArray>("ini"); // null: no file
        QTest::addColumn<QStringList>("ports");
        QTest::addColumn<int>("index1");
        QTest::addColumn<QString>("popis1");
        QTest::addColumn<int>("index2");
        QTest::addColumn<QString>("popis2");
        // With no file, each box takes the first device. With no devices at all, both boxes are
        // left unselected (-1), and both descriptions are empty.
        QTest::newRow("no file, three devices") << QByteArray() << threePorts << 0 << "" << 0 << "";
        QTest::newRow("no file, no devices") << QByteArray() << QStringList() << -1 << "" << -1 << "";
        // Windows line ends are read. ComPort1=2 selects "COM1" and ComPort2=1 selects "COM3", in
        // the system's order kept by threePorts.
        QTest::newRow("third entry") << QByteArray("[Ports]\r\nComPort1=2\r\nComPort2=1\r\n") << threePorts
                                     << 2 << "" << 1 << "";
        // A stored position past the end of the current list is not clamped: port 1 ends
        // unselected (-1). Port 2 has no key, so it falls back to position 0.
        QTest::newRow("list now shorter")
            << QByteArray("[Ports]\nComPort1=2\n") << QStringList{"COM1", "COM2"} << -1 << "" << 0 << "";
        QTest::newRow("beyond the list")
            << QByteArray("[Ports]\nComPort1=5\n") << threePorts << -1 << "" << 0 << "";
        // A stored -1 is kept as "nothing selected". It does not fall back to the first device.
        QTest::newRow("none selected")
            << QByteArray("[Ports]\nComPort1=-1\nComPort2=-1\n") << threePorts << -1 << "" << -1 << "";
        // A value that is not an integer is treated like a missing key, so port 1 goes to position
        // 0.
        QTest::newRow("not an integer")
            << QByteArray("[Ports]\nComPort1=x\n") << threePorts << 0 << "" << 0 << "";
        // The lower-case section name is still found. A value keeps its commas, blanks and further
        // '=' and ';' characters after the first '='. For example, "Popis2=x=1; y=2" reads as
        // "x=1; y=2".
        QTest::newRow("hand-written descriptions") << QByteArray("[ports]\nPopis1=a, b\nPopis2=x=1; y=2\n")
                                                   << threePorts << 0 << "a, b" << 0 << "x=1; y=2";
        // The bytes \xe1 and \xf9 must come out as á and ů, so a file without UTF-8 is read in the
        // Windows-1250 code page.
        QTest::newRow("Windows-1250 file") << QByteArray("[Ports]\r\nPopis2=Koordin\xe1tor, st\xf9l 2\r\n")
                                           << threePorts << 0 << "" << 0 << "Koordinátor, stůl 2";
    }
    void readSettings() {
        QFETCH(QByteArray, ini);
        QFETCH(QStringList, ports);
        QFETCH(int, index1);
        QFETCH(QString, popis1);
        QFETCH(int, index2);
        QFETCH(QString, popis2);
        WindowFixture f(true, ports, ini);
        TFMain& w = *f.window;
        QCOMPARE(w.cbPort1->count(), ports.size());
        QCOMPARE(w.cbPort1->currentIndex(), index1);
        // An unselected box must show empty text rather than the first port's name, so the text is
        // only looked up in ports when the index is valid.
        QCOMPARE(w.cbPort1->currentText(), index1 >= 0 ? ports[index1] : QString());
        QCOMPARE(w.txPopis1->text(), popis1);
        QCOMPARE(w.cbPort2->currentIndex(), index2);
        QCOMPARE(w.txPopis2->text(), popis2);
    }

    // Each Save button writes only its own keys; what it writes comes back at the next start unchanged.
    void saveAndRestart() {
        // The hand-written comment line and port 2's keys come first. The startsWith check below
        // requires saving port 1 to leave that start byte for byte, so only port 1's keys may be
        // added or changed.
        WindowFixture f(true, threePorts,
                        QByteArray("; hand-written\r\n[Ports]\r\nComPort2=1\r\nPopis2=keep me\r\n"));
        TFMain& w = *f.window;
        w.cbPort1->setCurrentIndex(-1);
        // Leading blanks, '=', ';' and quotes must all come back exactly: the comparison after the
        // restart uses the same string.
        w.txPopis1->setText("  Koordinátor, stůl 2 = ; \"x\"");
        QTest::mouseClick(w.btnSavePort1, Qt::LeftButton);
        QVERIFY(f.messages.empty());
        const QByteArray file = f.readFile("Vornask.ini");
        QVERIFY(file.startsWith("; hand-written\r\n[Ports]\r\nComPort2=1\r\nPopis2=keep me\r\n"));
        QVERIFY(file.contains("ComPort1=-1\r\n"));
        // Rebuilds the window over the same folder. Everything checked from here on is read back
        // from the file written above.
        f.create(threePorts);
        QCOMPARE(f.window->cbPort1->currentIndex(), -1);
        QCOMPARE(f.window->txPopis1->text(), QStringLiteral("  Koordinátor, stůl 2 = ; \"x\""));
        // Port 2's keys were not touched by port 1's Save, so they come back as they were written
        // by hand.
        QCOMPARE(f.window->cbPort2->currentIndex(), 1);
        QCOMPARE(f.window->txPopis2->text(), QStringLiteral("keep me"));
    }

    void savePort2CreatesFile() {
        WindowFixture f(true, threePorts);
        TFMain& w = *f.window;
        w.cbPort2->setCurrentIndex(2);
        w.txPopis2->setText("coordinator on the desk");
        QTest::mouseClick(w.btnSavePort2, Qt::LeftButton);
        // Starting from no file, the save writes a [Ports] section with only port 2's keys, using
        // CRLF line ends. It also writes the port's name and its default serial settings (115200,
        // 8N1, no flow control).
        QCOMPARE(f.readFile("Vornask.ini"),
                 QByteArray("[Ports]\r\nComPort2=2\r\nPopis2=coordinator on the desk\r\n"
                            "Port2=COM1\r\nBaud2=115200\r\nFormat2=8N1\r\nFlow2=none\r\n"));
        f.create(threePorts);
        // Port 1 was never saved, so after the restart it falls back to position 0 and an empty
        // description.
        QCOMPARE(f.window->cbPort1->currentIndex(), 0);
        QCOMPARE(f.window->txPopis1->text(), QString());
        QCOMPARE(f.window->cbPort2->currentIndex(), 2);
    }

    // The port as typed and its serial settings: saved beside the list position older versions read, and
    // restored as they were, even a path the list does not hold (instead of another adapter at position 0).
    void portSettingsRoundTrip() {
        WindowFixture f(true, threePorts);
        TFMain& w = *f.window;
        // Before any settings dialog, the label shows baud rate and format. Flow control is left
        // out while it is none.
        QCOMPARE(w.lbSettings1->text(), QStringLiteral("115200 8N1"));
        SerialSettings fast;
        fast.baudRate = 460800;
        fast.flowControl = QSerialPort::HardwareControl;
        // The settings dialog result handed out at the next click; after the click it becomes port
        // 1's settings, as the next comparison checks.
        f.nextSerial = fast;
        w.btnSettings1->click();
        QCOMPARE(w.serialSettings(1), fast);
        // Hardware flow control adds "RTS/CTS" to the label and is written to the file as
        // Flow1=rtscts.
        QCOMPARE(w.lbSettings1->text(), QStringLiteral("460800 8N1 RTS/CTS"));
        // A path typed into the box that is none of threePorts. ComPort1 therefore gets -1, and
        // the path itself goes under Port1.
        w.cbPort1->setEditText("/dev/serial/by-id/usb-stick-if00-port0");
        QTest::mouseClick(w.btnSavePort1, Qt::LeftButton);
        w.btnSettings2->click(); // cancelled: nothing changes
        QCOMPARE(w.serialSettings(2), SerialSettings{});
        QVERIFY(f.messages.empty());
        const QByteArray file = f.readFile("Vornask.ini");
        QVERIFY2(file.contains("ComPort1=-1\r\n"), file.constData()); // not in the list: no position
        QVERIFY(
            file.contains("Port1=/dev/serial/by-id/usb-stick-if00-port0\r\nBaud1=460800\r\nFormat1=8N1\r\n"
                          "Flow1=rtscts\r\n"));

        f.create(threePorts);
        // The restart restores the typed path, not whatever device sits at position 0 of the list.
        QCOMPARE(f.window->cbPort1->currentText(), QStringLiteral("/dev/serial/by-id/usb-stick-if00-port0"));
        QCOMPARE(f.window->serialSettings(1), fast);
        QCOMPARE(f.window->lbSettings1->text(), QStringLiteral("460800 8N1 RTS/CTS"));
        QCOMPARE(f.window->serialSettings(2), SerialSettings{});

        // A port of the list is selected in it.
        f.window->cbPort2->setEditText("COM3");
        // "COM3" is typed as text but is in the list, so it is stored as position 1. The count
        // check below shows the key is written once and not duplicated.
        QTest::mouseClick(f.window->btnSavePort2, Qt::LeftButton);
        f.create(threePorts);
        QCOMPARE(f.window->cbPort2->currentIndex(), 1);
        QCOMPARE(f.readFile("Vornask.ini").count("ComPort2=1\r\n"), 1);
    }

    // The catalogue: automatic by default; a file chosen through "a file…" is remembered at once and
    // decodes the next runs; a cancelled or failed choice changes nothing; a file that is gone at the next
    // start is said, and the choice is automatic again.
    void catalogueChoice() {
        WindowFixture f(true, threePorts);
        QComboBox* combo = f.window->cbCatalogue;
        // QComboBox emits activated only on user interaction, not on setCurrentIndex. The lambda
        // emits it by hand so the window reacts as if the user had chosen. It captures combo by
        // reference, so reassigning combo later redirects it.
        const auto pick = [&](int index) {
            combo->setCurrentIndex(index);
            emit combo->activated(index);
        };
        QCOMPARE(combo->currentText(), QStringLiteral("Catalogue: automatic"));
        QCOMPARE(f.window->lbCatalogueInUse->text(), QStringLiteral("Decoding with Ins.xml"));

        // A copy of the shipped v14 catalogue serves as a file the user picks, placed in the
        // fixture's folder.
        QVERIFY(QFile::copy(QStringLiteral(SHIPPED_VERSIONS "/Ins-v14.xml"), f.path("mine.xml")));
        // The dialog's next answer: the file and the filter type, where type 1 is the first entry
        // of the filter.
        f.nextChoice = TFMain::FileChoice{f.path("mine.xml"), 1};
        // The last entry of the box is the one that opens the file dialog.
        pick(combo->count() - 1);
        QCOMPARE(f.dialogs.back().kind, TFMain::FileDialog::Open);
        // The window's own filter form: description and pattern pairs separated by '|'.
        QCOMPARE(f.dialogs.back().filter, QStringLiteral("Catalogue *.xml|*.xml|Všechno *.*|*.*"));
        QCOMPARE(combo->currentText(), QStringLiteral("Catalogue: mine.xml"));
        QCOMPARE(f.window->lbCatalogueInUse->text(), QStringLiteral("Decoding with mine.xml"));
        // The file is remembered at once, without any Save button: the [Catalogue] section already
        // holds the full path.
        const QByteArray remembered = "[Catalogue]\r\nFile=" + f.path("mine.xml").toUtf8() + "\r\n";
        QVERIFY(f.readFile("Vornask.ini").contains(remembered));

        // Cancelled, then a file that is no catalogue: the choice stays, the failure is said.
        pick(combo->count() - 1);
        // An unclosed XML document, so loading it fails and produces the one message counted
        // below.
        f.writeFile("broken.xml", "<Ins><ins0017>");
        f.nextChoice = TFMain::FileChoice{f.path("broken.xml"), 1};
        pick(combo->count() - 1);
        QCOMPARE(f.messages.size(), std::size_t(1));
        QVERIFY2(f.messages[0].text.startsWith("Cannot load catalogue \"" + f.path("broken.xml") + "\". "),
                 qPrintable(f.messages[0].text));
        QCOMPARE(combo->currentText(), QStringLiteral("Catalogue: mine.xml"));
        // Still three entries (automatic, mine.xml and the one that opens the dialog). Neither the
        // cancelled choice nor the failed broken.xml added one.
        QCOMPARE(combo->count(), 3);

        f.create(threePorts);
        QCOMPARE(f.window->cbCatalogue->currentText(), QStringLiteral("Catalogue: mine.xml"));
        QCOMPARE(f.window->lbCatalogueInUse->text(), QStringLiteral("Decoding with mine.xml"));
        // create replaced the window, so the old pointer belongs to the destroyed one. Because
        // pick captures combo by reference, reassigning it here makes pick act on the new box.
        combo = f.window->cbCatalogue;
        pick(0);
        QCOMPARE(f.window->lbCatalogueInUse->text(), QStringLiteral("Decoding with Ins.xml"));
        // The automatic choice is remembered as an empty File value.
        QVERIFY(f.readFile("Vornask.ini").contains("[Catalogue]\r\nFile=\r\n"));
        pick(1); // the file chosen last is still offered
        QCOMPARE(f.window->lbCatalogueInUse->text(), QStringLiteral("Decoding with mine.xml"));

        QVERIFY(QFile::remove(f.path("mine.xml")));
        // Cleared so that the count checked below holds only what the next start reports.
        f.messages.clear();
        f.create(threePorts);
        QCOMPARE(f.messages.size(), std::size_t(1));
        QVERIFY(f.messages[0].text.startsWith("Cannot load catalogue \"" + f.path("mine.xml") + "\". "));
        QCOMPARE(f.window->cbCatalogue->currentText(), QStringLiteral("Catalogue: automatic"));
        QCOMPARE(f.window->lbCatalogueInUse->text(), QStringLiteral("Decoding with Ins.xml"));
    }

    // The Time check box is off by default and remembered at once.
    void timeChoiceRemembered() {
        WindowFixture f(true, threePorts);
        QVERIFY(!f.window->chkTime->isChecked());
        QTest::mouseClick(f.window->chkTime, Qt::LeftButton);
        // Written when the box is clicked, with no Save step.
        QVERIFY(f.readFile("Vornask.ini").contains("[Log]\r\nTime=1\r\n"));
        f.create(threePorts);
        QVERIFY(f.window->chkTime->isChecked());
    }

    void saveFailureNamesTheFile() {
        WindowFixture f(true, threePorts);
        // Declared after f, so it is destroyed first and unlocks the folder while the fixture
        // still exists.
        LockedFolder lock(f.dir.path());
        // If chattr could not lock the folder, read and execute bits alone block writes for a
        // normal user. Root ignores permission bits, so as root without chattr the write cannot be
        // made to fail and the test is skipped.
        if (!lock.locked()) {
            if (::geteuid() == 0) QSKIP("chattr cannot lock the folder here");
            QFile::setPermissions(f.dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        }
        f.window->txPopis1->setText("x");
        QTest::mouseClick(f.window->btnSavePort1, Qt::LeftButton);
        // Write permission is restored right after the click, before any check. A failing QCOMPARE
        // returns from the test early and would otherwise leave the folder unremovable.
        QFile::setPermissions(f.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QCOMPARE(f.messages.size(), std::size_t(1)); // the description is not tried after the failed position
        QCOMPARE(f.messages[0].kind, TFMain::MessageKind::Error);
        QVERIFY2(f.messages[0].text.contains("Vornask.ini"), qPrintable(f.messages[0].text));
        // The failed save leaves no file behind.
        QVERIFY(!QFile::exists(f.path("Vornask.ini")));
    }

    // ---- Log files ----

    void saveDialogSettings() {
        WindowFixture f;
        QTest::mouseClick(f.window->btnSaveLog, Qt::LeftButton); // cancelled: nothing written
        QCOMPARE(f.dialogs.size(), std::size_t(1));
        QCOMPARE(f.dialogs[0].kind, TFMain::FileDialog::Save);
        QCOMPARE(f.dialogs[0].filter, QStringLiteral("Data *.doc|*.doc|Data *.txt|*.txt|Všechno *.*|*.*"));
        QCOMPARE(f.dialogs[0].suffix, QStringLiteral("doc"));
        // The proposed name is today's date followed by "_LogEZSP_". The fixed dates below check
        // the same form apart from today: month and day are zero-padded to two digits.
        QCOMPARE(f.dialogs[0].proposedName, QDate::currentDate().toString("yyyyMMdd") + "_LogEZSP_");
        QCOMPARE(TFMain::proposedLogName(QDate(2025, 3, 5)), QStringLiteral("20250305_LogEZSP_"));
        QCOMPARE(TFMain::proposedLogName(QDate(2024, 7, 16)), QStringLiteral("20240716_LogEZSP_"));
        // Only the fixture's Ins.xml is in the folder, so the cancelled dialog wrote nothing.
        QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files), QStringList({"Ins.xml"}));
    }

    // The chosen file type decides the form, never the name; rich text keeps the coloured spans, plain text
    // the characters; both read back through Open Log, which decides by content.
    void saveAndOpen_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::addColumn<bool>("rich");
        // Type 1 is the .doc filter, so the file is written as RTF even though its name ends in
        // .txt.
        QTest::newRow("rich text named .txt") << "x.txt" << 1 << true;
        QTest::newRow("plain text named .doc") << "y.doc" << 2 << false;
        // Type 3 is the all-files entry, and it writes plain text.
        QTest::newRow("all files type is plain") << "z.log" << 3 << false;
        QTest::newRow("name without extension") << "log" << 2 << false;
    }
    void saveAndOpen() {
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(bool, rich);
        WindowFixture f;
        TFMain& w = *f.window;
        std::vector<FrameLine> lines;
        // The two numbers are the start and length of the coloured span. Here it starts at index
        // 17, the blank before "Reset", and covers the 6 characters of " Reset". The checks after
        // Open test those same positions.
        lines.push_back({"< 1A C0 38BC 7E : Reset", 17, 6, LogColour::Input, false});
        lines.push_back({"> 81  6059 7E : 22    :Unknown Ins", 16, 18, LogColour::Unknown, false});
        lines.push_back({"> 1A C1020B 0A52 7E : Answer to Reset", 21, 16, LogColour::Output, true});
        lines.push_back({});
        w.rchLog->queueFrameLines(std::move(lines));
        w.btnInsertZarovka->click();
        // The log as shown on screen. It is the reference both for the plain file's lines and for
        // what Open must restore.
        const QStringList before = f.log();

        f.nextChoice = TFMain::FileChoice{f.path(name), type};
        QTest::mouseClick(w.btnSaveLog, Qt::LeftButton);
        QVERIFY(f.messages.empty());
        const QByteArray saved = f.readFile(name);
        QCOMPARE(saved.startsWith("{\\rtf"), rich);
        if (rich) QVERIFY(saved.contains("Courier New")); // the log's font goes with it
        // Plain text is compared line by line, split at CRLF or LF, with empty lines dropped on
        // both sides. Only blank lines may therefore differ.
        if (!rich)
            QCOMPARE(QString::fromUtf8(saved).split(QRegularExpression("\r?\n"), Qt::SkipEmptyParts),
                     QStringList(before).filter(QRegularExpression(".")));

        // This extra line must be gone after Open, which shows that Open replaces the log rather
        // than appending to it.
        w.rchLog->appendLine("to be replaced");
        // Open is always given type 1. It reads the file by its content, so a plain file opened
        // with this type is still read as plain.
        f.nextChoice = TFMain::FileChoice{f.path(name), 1};
        QTest::mouseClick(w.btnOpenLog, Qt::LeftButton);
        QVERIFY(f.messages.empty());
        QCOMPARE(f.log(), before);
        const LogLines& doc = w.rchLog->log();
        const int reset = lineStart(doc, "< 1A C0 38BC 7E : Reset");
        const int answer = lineStart(doc, "> 1A C1020B 0A52 7E : Answer to Reset");
        const int unknown = lineStart(doc, "> 81  6059 7E : 22    :Unknown Ins");
        // Index 16 is the ':' just before the span and keeps no colour. Index 17 is the span's
        // first character. After a plain round trip no colour survives, so both give an invalid
        // QColor.
        QCOMPARE(colourAt(doc, reset + 16), QColor());
        QCOMPARE(colourAt(doc, reset + 17), rich ? QColor(0x80, 0, 0) : QColor());
        QCOMPARE(colourAt(doc, answer + 21), rich ? QColor(0, 0x80, 0) : QColor());
        QCOMPARE(colourAt(doc, unknown + 33), rich ? QColor(0xFF, 0, 0) : QColor());
        // Lines appended after an opened log go after it.
        w.btnInsertEnd->click();
        QCOMPARE(f.log().back(), QStringLiteral("   =========== *** End *** =========="));
    }

    void openFailures() {
        WindowFixture f;
        TFMain& w = *f.window;
        w.rchLog->appendLine("kept");
        QTest::mouseClick(w.btnOpenLog, Qt::LeftButton); // cancelled
        QCOMPARE(f.log(), QStringList({"kept"}));
        f.nextChoice = TFMain::FileChoice{f.path("missing.doc"), 1};
        QTest::mouseClick(w.btnOpenLog, Qt::LeftButton);
        QCOMPARE(f.messages.size(), std::size_t(1));
        QVERIFY(f.messages[0].text.contains("missing.doc"));
        QCOMPARE(f.log(), QStringList({"kept"})); // a file that cannot be read leaves the log as it was
        // A file containing a NUL byte is refused with a second message, and the log stays as it
        // was.
        f.writeFile("binary", QByteArray("a\0b", 3));
        f.nextChoice = TFMain::FileChoice{f.path("binary"), 1};
        QTest::mouseClick(w.btnOpenLog, Qt::LeftButton);
        QCOMPARE(f.messages.size(), std::size_t(2));
        QCOMPARE(f.log(), QStringList({"kept"}));
    }

    // A file that would cost the window more than a day's log is refused with a message before the log is
    // touched: the log and the window go on as they were.
    void openTooLarge_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("message");
        // The message gives the line count in the current locale's number format, so the expected
        // text is built with QLocale instead of being written out.
        QTest::newRow("more lines than the log holds")
            << "lines.txt" << QLocale().toString(qint64(16'000'001)) + " lines";
#ifdef Q_OS_UNIX
        // An endless device. Its size is refused against the 512 MB limit named in the message,
        // before any reading fills the log.
        QTest::newRow("a device") << "/dev/zero"
                                  << "It is larger than 512 MB";
#endif
    }
    void openTooLarge() {
        QFETCH(QString, name);
        QFETCH(QString, message);
        WindowFixture f;
        TFMain& w = *f.window;
        w.rchLog->appendLine("kept");
        if (name == "lines.txt") f.writeFile(name, QByteArray(16'000'001, '\n'));
        // An absolute name such as /dev/zero is used as it is; any other name is placed in the
        // fixture's folder.
        f.nextChoice = TFMain::FileChoice{name.startsWith('/') ? name : f.path(name), 1};
        QTest::mouseClick(w.btnOpenLog, Qt::LeftButton);
        QCOMPARE(f.messages.size(), std::size_t(1));
        QVERIFY2(f.messages[0].text.contains(message), qPrintable(f.messages[0].text));
        QCOMPARE(f.log(), QStringList({"kept"}));
        // After the refusal, the log still accepts lines after the kept one.
        w.rchLog->appendLine("after");
        QCOMPARE(f.log(), QStringList({"kept", "after"}));
    }

    // The real dialogs: each file type shows its description once, and only Save adds the default extension
    // (Open opens a name typed without one as it is).
    void logFileDialogs() {
        for (auto kind : {TFMain::FileDialog::Save, TFMain::FileDialog::Open}) {
            // A real QFileDialog is built here, not the fixture's recorded one, so Qt's own name
            // filters and suffix can be checked.
            const auto dialog =
                TFMain::logFileDialog(nullptr, kind, TFMain::logFileFilter, "doc", "20250101_LogEZSP_");
            QVERIFY(dialog->testOption(QFileDialog::HideNameFilterDetails));
            // Each '|' pair becomes a Qt filter of the form "description (pattern)": "Data
            // *.doc|*.doc" gives "Data *.doc (*.doc)".
            QCOMPARE(dialog->nameFilters(),
                     QStringList({"Data *.doc (*.doc)", "Data *.txt (*.txt)", "Všechno *.* (*.*)"}));
            QCOMPARE(dialog->defaultSuffix(),
                     kind == TFMain::FileDialog::Save ? QStringLiteral("doc") : QString());
        }
    }

    // A log written by the Windows rich-edit control: code page 1250, \'hh and \u characters, colour table.
    void openWindowsRichText() {
        WindowFixture f;
        f.writeFile(
            "old.doc",
            "{\\rtf1\\ansi\\ansicpg1250\\deff0\\nouicompat\\deflang1029{\\fonttbl{\\f0\\fnil\\fcharset238 "
            "Courier New;}}\r\n"
            "{\\colortbl ;\\red128\\green0\\blue0;\\red0\\green128\\blue0;\\red255\\green0\\blue0;}\r\n"
            "{\\*\\generator Riched20 10.0.19041}\\viewkind4\\uc1 \r\n"
            "\\pard\\f0\\fs20\\lang1029 < 1A C0 38BC 7E\\cf1  Reset\\cf0\\par\r\n"
            "   ===== Komunikace se \\'9e\\'e1rovkou =====\\par\r\n"
            "Ukon\\u269?en\\'ed programu\\par\r\n}");
        f.nextChoice = TFMain::FileChoice{f.path("old.doc"), 1};
        QTest::mouseClick(f.window->btnOpenLog, Qt::LeftButton);
        QVERIFY(f.messages.empty());
        QCOMPARE(f.log(), QStringList({"< 1A C0 38BC 7E Reset",
                                       "   ===== Komunikace se žárovkou =====", "Ukončení programu"}));
        // Index 15 is the blank that follows \cf1, coloured with the first colour table entry
        // (128, 0, 0). Index 14, the 'E' before \cf1, stays uncoloured.
        QCOMPARE(colourAt(f.window->rchLog->log(), 15), QColor(0x80, 0, 0)); // " Reset"
        QCOMPARE(colourAt(f.window->rchLog->log(), 14), QColor());
    }

    void saveFailure() {
        WindowFixture f;
        f.window->rchLog->appendLine("line");
        // The folder does not exist, so the save fails. The message must name the file, and the
        // log must stay untouched.
        f.nextChoice = TFMain::FileChoice{f.path("no/such/folder/x.doc"), 1};
        QTest::mouseClick(f.window->btnSaveLog, Qt::LeftButton);
        QCOMPARE(f.messages.size(), std::size_t(1));
        QCOMPARE(f.messages[0].kind, TFMain::MessageKind::Error);
        QVERIFY(f.messages[0].text.contains("x.doc"));
        QCOMPARE(f.log(), QStringList({"line"}));
    }

    // ---- Hex calculator ----

    void calculator_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("input");
        QTest::addColumn<QString>("crcText");    // txCrc afterwards
        QTest::addColumn<QString>("resultText"); // txResultCrc afterwards ("before" was "old")
        QTest::addColumn<bool>("error");
        // No bytes at all give FFFF, the value before any byte is added.
        QTest::newRow("CRC of nothing") << "btnCrc"
                                        << ""
                                        << ""
                                        << "FFFF" << false;
        // A single hex digit left over at the end is ignored. "C" therefore hashes no bytes and
        // gives FFFF, just like empty input.
        QTest::newRow("CRC of one character") << "btnCrc"
                                              << "C"
                                              << "C"
                                              << "FFFF" << false;
        QTest::newRow("CRC of RST") << "btnCrc"
                                    << "C0"
                                    << "C0"
                                    << "38BC" << false;
        QTest::newRow("CRC lower case") << "btnCrc"
                                        << "c0"
                                        << "c0"
                                        << "38BC" << false;
        // A blank at the end is ignored too, like an odd trailing character.
        QTest::newRow("CRC odd blank ignored") << "btnCrc"
                                               << "C0 "
                                               << "C0 "
                                               << "38BC" << false;
        QTest::newRow("CRC of digits") << "btnCrc"
                                       << "313233343536373839"
                                       << "313233343536373839"
                                       << "29B1" << false;
        QTest::newRow("CRC of RSTACK") << "btnCrc"
                                       << "C1020B"
                                       << "C1020B"
                                       << "0A52" << false;
        // A blank between pairs is an error: the message appears and the result keeps "old".
        QTest::newRow("CRC with a blank") << "btnCrc"
                                          << "C0 02"
                                          << "C0 02"
                                          << "old" << true;
        // 3000 zero bytes, far past 1024, are accepted and give a CRC without error.
        QTest::newRow("CRC past 1024 bytes")
            << "btnCrc" << repeated("00", 3000) << repeated("00", 3000) << "79B0" << false;
        // Unstuffing rewrites txCrc in place and leaves the result field alone. 7D escapes the
        // next byte, which is XORed with 20: 5E gives 7E, 31 gives 11 and 5D gives 7D.
        QTest::newRow("unstuff flag") << "btnUnstuff"
                                      << "7D5E"
                                      << "7E"
                                      << "old" << false;
        QTest::newRow("unstuff XON") << "btnUnstuff"
                                     << "C07D31"
                                     << "C011"
                                     << "old" << false;
        // A 7E that is not escaped is copied as it is, not treated as a frame boundary.
        QTest::newRow("unstuff escape") << "btnUnstuff"
                                        << "7E7D5D7E"
                                        << "7E7D7E"
                                        << "old" << false;
        // A trailing 7D with nothing after it is dropped.
        QTest::newRow("unstuff trailing escape") << "btnUnstuff"
                                                 << "417D"
                                                 << "41"
                                                 << "old" << false;
        QTest::newRow("unstuff odd character") << "btnUnstuff"
                                               << "7D5E7"
                                               << "7E"
                                               << "old" << false;
        QTest::newRow("unstuff empty") << "btnUnstuff"
                                       << ""
                                       << ""
                                       << "old" << false;
        // A pair that is not hex is an error, and the input is left as typed.
        QTest::newRow("unstuff bad pair") << "btnUnstuff"
                                          << "zz"
                                          << "zz"
                                          << "old" << true;
        // 1500 escaped pairs (3000 input bytes) give 1500 bytes of 7E, so long input is not cut
        // short.
        QTest::newRow("unstuff past 1024 bytes")
            << "btnUnstuff" << repeated("7D5E", 1500) << repeated("7E", 1500) << "old" << false;
        // XOR never outputs the first byte, so empty input or a single byte gives an empty result.
        QTest::newRow("XOR nothing") << "btnXor"
                                     << ""
                                     << ""
                                     << "" << false;
        QTest::newRow("XOR one byte") << "btnXor"
                                      << "00"
                                      << "00"
                                      << "" << false;
        // Each byte after the first is XORed with a fixed sequence. Zeros therefore show that
        // sequence, 42 21 A8 54, and XORing it back gives zeros.
        QTest::newRow("XOR zeros") << "btnXor"
                                   << "0000000000"
                                   << "0000000000"
                                   << "4221A854" << false;
        QTest::newRow("XOR back") << "btnXor"
                                  << "C04221A854"
                                  << "C04221A854"
                                  << "00000000" << false;
        // The first pair is skipped without being read, so "ZZ" there is no error and 00 gives 42.
        QTest::newRow("XOR first pair unread") << "btnXor"
                                               << "ZZ00"
                                               << "ZZ00"
                                               << "42" << false;
        // A blank inside the input is an error, as it is for the CRC.
        QTest::newRow("XOR bad pair") << "btnXor"
                                      << "00 0"
                                      << "00 0"
                                      << "old" << true;
    }
    void calculator() {
        QFETCH(QString, button);
        QFETCH(QString, input);
        QFETCH(QString, crcText);
        QFETCH(QString, resultText);
        QFETCH(bool, error);
        WindowFixture f;
        TFMain& w = *f.window;
        w.txCrc->setText(input);
        // The result field is preset to "old", so an untouched result can be told apart from one
        // written as empty.
        w.txResultCrc->setText("old");
        // The button is looked up by its object name from the data column.
        QTest::mouseClick(w.findChild<QPushButton*>(button), Qt::LeftButton);
        QCOMPARE(w.txCrc->text(), crcText);
        QCOMPARE(w.txResultCrc->text(), resultText);
        QCOMPARE(f.messages.size(), std::size_t(error ? 1 : 0));
        if (error)
            QCOMPARE(f.messages[0].text,
                     QStringLiteral("Data contains invalid characters, cannot be converted to a number."));
    }
};

// A full application object is needed here, unlike the GUI-less main of the catalogue tests,
// because these tests build real widgets and dialogs.
QTEST_MAIN(TestWorkbench)
#include "tst_workbench.moc"
