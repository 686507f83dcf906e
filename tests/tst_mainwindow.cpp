// The main window under the offscreen platform, with pseudo-terminals as the two serial ports.

#include "app/LogView.h"
#include "app/Main.h"
#include "tests/WindowFixture.h"
#include "testsupport/PtyUtil.h"
#include "testsupport/StartUpFrames.h"
#include "testsupport/TestUtil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QScrollBar>
#include <QSerialPort>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTest>

using namespace vornask;
using namespace ptytest;

namespace {

using Fixture = WindowFixture;

// Forwards to the shared helper on the view's underlying log, so tests can pass the LogView
// pointer straight in; lineStart below does the same.
QColor colourAt(const LogView* log, int pos) {
    return ::colourAt(log->log(), pos);
}
int lineStart(const LogView* log, const QString& text) {
    return ::lineStart(log->log(), text);
}

// Sixty-four asterisks: the top and bottom border of every banner, which isBanner and the
// end-of-run checks compare against exactly.
const QString Rule(64, u'*');

// Starts a run between the two pseudo-terminals.
void startRun(TFMain& w, const PtyPair& host, const PtyPair& coordinator) {
    // Setting the edit text rather than picking an item lets any device path be used, listed or
    // not. Start is triggered through btnStartClick directly, so a run can begin without the
    // window being shown.
    w.cbPort1->setEditText(host.device());
    w.cbPort2->setEditText(coordinator.device());
    w.btnStartClick();
}

// Matches the seven-line opening banner that begins at index at: rule, version, the two port
// lines, start time, rule, blank. The size test comes first so the indexed reads stay inside the
// list. Each port line must end exactly in "= ", so this only matches runs whose descriptions are
// empty.
bool isBanner(const QStringList& lines, qsizetype at, const QString& port1, const QString& port2) {
    return lines.size() >= at + 7 && lines[at] == Rule && lines[at + 1] == "* " + Verze &&
           lines[at + 2] == "* < " + port1 + " = " && lines[at + 3] == "* > " + port2 + " = " &&
           lines[at + 4].startsWith("* Spuštění programu: ") && lines[at + 5] == Rule &&
           lines[at + 6].isEmpty();
}

} // namespace

class TestMainWindow : public QObject {
    Q_OBJECT
private slots:
    // A fresh window with its catalogue present: Start enabled, Stop disabled, no messages raised,
    // an empty log, and both port boxes offering the same list.
    void creation() {
        Fixture f;
        TFMain& w = *f.window;
        QCOMPARE(w.windowTitle(), QStringLiteral("Vornask ver.0.2.0 written by Dravik"));
        QVERIFY(w.btnStart->isEnabled());
        QVERIFY(!w.btnStop->isEnabled());
        QVERIFY(f.messages.empty());
        QVERIFY(w.catalogue().isLoaded());
        QCOMPARE(w.rchLog->log().isEmpty(), true);
        QVERIFY(w.cbPort1->isEditable());
        QCOMPARE(w.cbPort1->count(), w.cbPort2->count());
        for (int i = 0; i < w.cbPort1->count(); ++i)
            QCOMPARE(w.cbPort1->itemText(i), w.cbPort2->itemText(i));
        // Captions and places of a few controls, and the tab order through the window.
        QCOMPARE(w.btnUnstuff->text(), QStringLiteral("Unstuff ($7D)"));
        QCOMPARE(w.lbCom2->text(), QStringLiteral("> Port2 Koordinator"));
        // The marker button sits at a fixed pixel rectangle, not one computed from the layout.
        QCOMPARE(w.btnInsertEDeviceInfo->geometry(), QRect(112, 579, 95, 25));
        QCOMPARE(w.findChild<QPushButton*>("btnInsertEZarovka")->text(), QStringLiteral("End Bulb"));
        // Walks the focus chain from cbPort1 and records eight names. It skips widgets with no
        // focus policy (NoFocus is zero), unnamed ones, and children of the two port boxes such as
        // their inner line edits, so only designed controls count.
        QWidget* next = w.cbPort1;
        QStringList chain;
        for (int i = 0; i < 8; ++i) {
            chain << next->objectName();
            next = next->nextInFocusChain();
            while (!next->focusPolicy() || next->objectName().isEmpty() ||
                   next->parentWidget() == w.cbPort1 || next->parentWidget() == w.cbPort2)
                next = next->nextInFocusChain();
        }
        QCOMPARE(chain, QStringList({"cbPort1", "btnSavePort1", "txPopis1", "cbPort2", "btnSavePort2",
                                     "txPopis2", "rchLog", "btnSaveLog"}));
        // The fixed log colours: dark red for input, dark green for output and full red for
        // unknown frames.
        QCOMPARE(LogView::colour(LogColour::Input), QColor(0x80, 0, 0));
        QCOMPARE(LogView::colour(LogColour::Output), QColor(0, 0x80, 0));
        QCOMPARE(LogView::colour(LogColour::Unknown), QColor(0xFF, 0, 0));
    }

    void missingCatalogue() {
        // With the false argument the window comes up without a readable catalogue and reports
        // exactly one message.
        Fixture f(false);
        QCOMPARE(f.messages.size(), std::size_t(1));
        // The designed text, then the reason on a line of its own.
        const QStringList message = f.messages[0].text.split(u'\n');
        QCOMPARE(message.size(), 2);
        QCOMPARE(message[0], QStringLiteral("Nejde načíst soubor Ins.xml."));
        QVERIFY(!message[1].isEmpty());
        QVERIFY(!f.window->catalogue().isLoaded());
        // A missing catalogue does not block runs: Start stays enabled.
        QVERIFY(f.window->btnStart->isEnabled());

        // Broken XML: where the parser stopped.
        f.writeFile("Ins.xml", "<Ins>\n  <ins0000>\n</Ins>\n");
        // Clearing first means the count that follows covers only the window that create builds
        // from the rewritten file.
        f.messages.clear();
        f.create();
        QCOMPARE(f.messages.size(), std::size_t(1));
        QVERIFY2(
            f.messages[0].text.startsWith(QStringLiteral("Nejde načíst soubor Ins.xml.\nline 3, column ")),
            qPrintable(f.messages[0].text));
    }

    // Tab leaves the log in the designed order, as it does every other control; Ctrl+Tab types a tab.
    void tabLeavesTheLog() {
        // The window is shown and made active so that key clicks move real focus. Plain Tab goes
        // to btnSaveLog, the control after rchLog in the chain creation checks. Ctrl+Tab keeps
        // focus and leaves one tab character as the log's only line.
        Fixture f;
        TFMain& w = *f.window;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.rchLog->setFocus();
        QTest::keyClick(w.rchLog, Qt::Key_Tab);
        QCOMPARE(QApplication::focusWidget(), w.btnSaveLog);
        w.rchLog->setFocus();
        QTest::keyClick(w.rchLog, Qt::Key_Tab, Qt::ControlModifier);
        QCOMPARE(QApplication::focusWidget(), w.rchLog);
        QCOMPARE(w.rchLog->lines(), QStringList({QStringLiteral("\t")}));
    }

    // Stop is red while it can be pressed; disabled, it looks as every disabled button does.
    void stopButtonLook() {
        Fixture f;
        // Only the active text colour is special; the disabled colour is compared with Start's, so
        // both buttons look alike once disabled.
        const QPalette stop = f.window->btnStop->palette();
        QCOMPARE(stop.color(QPalette::Active, QPalette::ButtonText), QColor(Qt::red));
        QCOMPARE(stop.color(QPalette::Disabled, QPalette::ButtonText),
                 f.window->btnStart->palette().color(QPalette::Disabled, QPalette::ButtonText));
    }

    void resizeDocksTheLog_data() {
        QTest::addColumn<int>("width");
        QTest::newRow("1000") << 1000;
        QTest::newRow("1500") << 1500;
        // At 300 the frame is narrower than the fixed 480-pixel column, so the expected log width
        // is clamped to zero.
        QTest::newRow("narrower than the column") << 300;
    }
    void resizeDocksTheLog() {
        QFETCH(int, width);
        Fixture f;
        TFMain& w = *f.window;
        w.show();
        w.resize(width, 600);
        QTRY_COMPARE(w.width(), width);
        // The log takes whatever the frame has beyond 480 pixels. Example: a frame 1000 wide
        // leaves 520, while a 300-wide frame gives max(0, -180), which is 0.
        const int expected = std::max(0, w.frameGeometry().width() - 480);
        QCOMPARE(w.rchLog->width(), expected);
        // The log is docked to the right edge; Start keeps its fixed rectangle whatever the width.
        QCOMPARE(w.rchLog->geometry().right(), w.width() - 1);
        QCOMPARE(w.btnStart->geometry(), QRect(219, 8, 75, 25));
    }

    void focusOnActivation() {
        Fixture f;
        TFMain& w = *f.window;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        // Focus is left on txPopis1, then another top-level widget takes activation. Reactivating
        // the main window must put focus on the log rather than restore it to txPopis1.
        w.txPopis1->setFocus();
        QTRY_VERIFY(w.txPopis1->hasFocus());
        QWidget other;
        other.show();
        other.activateWindow();
        QTRY_VERIFY(other.isActiveWindow());
        w.activateWindow();
        QTRY_VERIFY(w.rchLog->hasFocus());
    }

    // Appending, colouring and the user's own typing in the log.
    void logView() {
        // A standalone view with no main window. Appending an empty string still adds a line, so
        // the log holds two lines.
        LogView log;
        log.resize(200, 300);
        log.appendLine("abc");
        log.appendLine("");
        QCOMPARE(log.lines(), QStringList({"abc", ""}));
        log.clearLog();
        // The start and length arguments colour offsets 3 and 4 only, the "CD" of "AB CD EF". The
        // loop checks all eight characters; an invalid QColor means no colour was set there.
        log.appendColouredLine("AB CD EF", 3, 2, QColor(0x80, 0, 0));
        for (int i = 0; i < 8; ++i)
            QCOMPARE(colourAt(&log, i), (i == 3 || i == 4) ? QColor(0x80, 0, 0) : QColor());
        log.appendLine("next");
        // The colour does not carry on into the next appended line.
        QCOMPARE(colourAt(&log, lineStart(&log, "next")), QColor());
        // A line wider than the view is coloured at the same characters as a short one.
        const QString wide = QString(300, u'x');
        log.appendColouredLine(wide, 250, 5, QColor(0xFF, 0, 0));
        const int start = lineStart(&log, wide);
        QCOMPARE(colourAt(&log, start + 249), QColor());
        QCOMPARE(colourAt(&log, start + 250), QColor(0xFF, 0, 0));
        QCOMPARE(colourAt(&log, start + 254), QColor(0xFF, 0, 0));
        QCOMPARE(colourAt(&log, start + 255), QColor());
        // Text the user typed after the last line end stays; the next line starts on a row of its own.
        log.setCaret(log.endPosition());
        log.insertText("xyz");
        log.appendLine("after");
        QCOMPARE(log.lines().mid(log.lines().size() - 2), QStringList({"xyz", "after"}));
        log.appendLine("more");
        QCOMPARE(log.lines().back(), QStringLiteral("more"));
    }

    // The view follows new lines while it is at the end, and stays where the user scrolled to otherwise.
    void followsTheEnd() {
        // Two hundred numbered lines overflow a shown 200-pixel view. QTRY waits for layout to
        // give the scrollbar a range, and the view starts pinned to the end.
        LogView log;
        log.resize(300, 200);
        log.show();
        for (int i = 0; i < 200; ++i)
            log.appendLine(QString::number(i));
        QScrollBar* bar = log.verticalScrollBar();
        QTRY_VERIFY(bar->maximum() > 0);
        QCOMPARE(bar->value(), bar->maximum());
        bar->setValue(10);
        log.appendLine("while reading");
        // A FrameLine holds the text, then the start and length of its coloured span as in
        // appendColouredLine, then the colour. Neither a direct line nor a flushed queued one may
        // move a view the user has scrolled away from the end.
        log.queueFrameLines({FrameLine{"< 81 6059 7E", 0, 0, LogColour::None, false}});
        log.flush();
        QCOMPARE(bar->value(), 10);
        bar->setValue(bar->maximum());
        log.appendLine("at the end again");
        QCOMPARE(bar->value(), bar->maximum());
    }

    // Frame lines arrive in batches and keep their order with lines appended directly.
    void batchedFrameLines() {
        // Example span: start 17 and length 6 cover " Reset", the space after the colon and the
        // name, in this 23-character line. Positions 17 and 16 are checked below.
        LogView log;
        std::vector<FrameLine> lines;
        lines.push_back({"< 1A C0 38BC 7E : Reset", 17, 6, LogColour::Input, false});
        lines.push_back({"< 81 6059 7E", 0, 0, LogColour::None, false});
        lines.push_back({});
        log.queueFrameLines(std::move(lines));
        // No flush is called, yet the three queued lines come before this marker, so the queue is
        // drained before a direct line lands. An empty FrameLine yields an empty line.
        log.appendLine("   =========== End of Init ==========");
        QCOMPARE(log.lines(), QStringList({"< 1A C0 38BC 7E : Reset", "< 81 6059 7E", "",
                                           "   =========== End of Init =========="}));
        QCOMPARE(colourAt(&log, 17), QColor(0x80, 0, 0));
        QCOMPARE(colourAt(&log, 16), QColor());
    }

    void markers_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QString>("line");
        QTest::newRow("End of Init") << "btnInsertEndInit"
                                     << "   =========== End of Init ==========";
        QTest::newRow("End") << "btnInsertEnd"
                             << "   =========== *** End *** ==========";
        QTest::newRow("Device Info") << "btnInsertDevInfo"
                                     << "   =========== Device Info ==========";
        QTest::newRow("End Device Info") << "btnInsertEDeviceInfo"
                                         << "   ========= End Device Info ========";
        QTest::newRow("Pairing") << "btnInsertPairing"
                                 << "   ============= Pairing ============";
        QTest::newRow("End Pairing") << "btnInsertEPairing"
                                     << "   =========== End Pairing ==========";
        QTest::newRow("Send Command") << "btnInsertCommand"
                                      << "   ========== Send Command ==========";
        QTest::newRow("End Command") << "btnInsertECommand"
                                     << "   ======== End Send Command ========";
        QTest::newRow("List Attributes") << "btnInsertAttr"
                                         << "   ========= List Attributes ========";
        QTest::newRow("End List Attr") << "btnInsertEAttr"
                                       << "   ======= End List Attributes ======";
        QTest::newRow("Bulb") << "btnInsertZarovka"
                              << "   ===== Komunikace se žárovkou =====";
        QTest::newRow("End Bulb") << "btnInsertEZarovka"
                                  << "   ========== End žárovka ===========";
    }
    // Each marker button appends one fixed line, 37 characters in every row. Focus starts on the
    // button and must end up back on the log.
    void markers() {
        QFETCH(QString, button);
        QFETCH(QString, line);
        Fixture f;
        TFMain& w = *f.window;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.rchLog->appendLine("before");
        QPushButton* b = w.findChild<QPushButton*>(button);
        QVERIFY(b);
        b->setFocus();
        QTest::mouseClick(b, Qt::LeftButton);
        QCOMPARE(f.log(), QStringList({"before", line}));
        QCOMPARE(line.size(), 37);
        QVERIFY(w.rchLog->hasFocus());
    }

    void clearLog() {
        // Unlike the marker buttons, Clear Log keeps focus on itself. A second click on an already
        // empty log leaves it empty.
        Fixture f;
        TFMain& w = *f.window;
        w.show();
        QVERIFY(QTest::qWaitForWindowActive(&w));
        w.rchLog->appendLine("x");
        w.btnClearLog->setFocus();
        QTest::mouseClick(w.btnClearLog, Qt::LeftButton);
        QVERIFY(w.rchLog->log().isEmpty());
        QVERIFY(w.btnClearLog->hasFocus());
        QTest::mouseClick(w.btnClearLog, Qt::LeftButton);
        QVERIFY(w.rchLog->log().isEmpty());
    }

    void bannerDateTime() {
        // The banner date is the system locale's short date followed by a space, then a time with
        // zero-padded fields (minutes 7 give "07") and no zone abbreviation. At exactly midnight
        // the time part is left out and the date stands alone.
        const QDateTime when(QDate(2025, 3, 5), QTime(14, 7, 9));
        const QString text = CaptureRun::dateTimeText(when);
        QVERIFY(text.startsWith(QLocale::system().toString(when.date(), QLocale::ShortFormat) + " "));
        QVERIFY(text.contains("07"));
        QVERIFY(!text.contains(when.timeZoneAbbreviation()));
        QCOMPARE(CaptureRun::dateTimeText(QDateTime(QDate(2025, 3, 5), QTime(0, 0))),
                 QLocale::system().toString(QDate(2025, 3, 5), QLocale::ShortFormat));
    }

    // ---- Capture runs on pseudo-terminals ----

    void port1CannotBeOpened() {
        Fixture f;
        TFMain& w = *f.window;
        PtyPair coordinator;
        // A Port1 path that does not exist makes the log twelve lines: the seven-line banner, the
        // designed line, the port with the system's error text, then rule, end time and rule.
        w.cbPort1->setEditText("/nonexistent/ttyVORNASK");
        w.cbPort2->setEditText(coordinator.device());
        w.btnStartClick();
        const QStringList log = f.log();
        QVERIFY(isBanner(log, 0, "/nonexistent/ttyVORNASK", coordinator.device()));
        // The designed line, then the port and the system's reason.
        QCOMPARE(log.size(), 12);
        QCOMPARE(log[7], QStringLiteral("Port1 není dostupný."));
        QCOMPARE(log[8], QStringLiteral("Port1 /nonexistent/ttyVORNASK: No such file or directory"));
        QCOMPARE(log[9], Rule);
        QVERIFY(log[10].startsWith("* Ukončení programu: "));
        QCOMPARE(log[11], Rule);
        QVERIFY(w.btnStart->isEnabled());
        QVERIFY(!w.btnStop->isEnabled());
        QVERIFY(!w.isRunning());
        QSerialPort probe(coordinator.device()); // Port2 was never touched
        QVERIFY(probe.open(QIODevice::ReadWrite));
    }

    void port2CannotBeOpened() {
        Fixture f;
        TFMain& w = *f.window;
        PtyPair host;
        w.cbPort1->setEditText(host.device());
        // Port1 opens before Port2 fails, so this checks that the same twelve-line layout appears
        // and that Port1 is released again.
        w.cbPort2->setEditText("/nonexistent/ttyVORNASK");
        w.btnStartClick();
        const QStringList log = f.log();
        QCOMPARE(log.size(), 12);
        QCOMPARE(log[7], QStringLiteral("Port2 není dostupný."));
        QCOMPARE(log[8], QStringLiteral("Port2 /nonexistent/ttyVORNASK: No such file or directory"));
        QVERIFY(log[10].startsWith("* Ukončení programu: "));
        QVERIFY(w.btnStart->isEnabled());
        QVERIFY(!w.btnStop->isEnabled());
        // Port1 is closed again, so the host's bytes are not swallowed by a half-open bridge.
        QSerialPort probe(host.device());
        QVERIFY(probe.open(QIODevice::ReadWrite));
    }

    // A whole run: bytes pass both ways unchanged, frame lines appear with their colours, and Stop writes
    // what is still waiting before the closing banner.
    void captureRun() {
        Fixture f;
        TFMain& w = *f.window;
        PtyPair host, coordinator;
        // Each PtyPair gives a device path for the window and a master descriptor for the test.
        // transfer's result is compared with the bytes written, so the bridge must pass every
        // frame unchanged in both directions.
        QVERIFY(host.isValid() && coordinator.isValid());
        w.txPopis1->setText("host");
        startRun(w, host, coordinator);
        QVERIFY(w.isRunning());
        QVERIFY(!w.btnStart->isEnabled());
        QVERIFY(w.btnStop->isEnabled());

        const QByteArray reset = hexBytes("1A C0 38BC 7E");
        const QByteArray rstack = hexBytes("1A C1 02 0B 0A52 7E");
        QCOMPARE(transfer(host.master(), reset, coordinator.master()), reset);
        QCOMPARE(transfer(coordinator.master(), rstack, host.master()), rstack);
        QTRY_VERIFY(f.log().contains("> 1A C1020B 0A52 7E : Answer to Reset"));
        QVERIFY(f.log().contains("< 1A C0 38BC 7E : Reset"));
        // The colour starts at the space after the colon: offset 17 in the Reset line and offset
        // 21 in the longer answer line, and the character before it stays uncoloured.
        const int resetAt = lineStart(w.rchLog, "< 1A C0 38BC 7E : Reset");
        QCOMPARE(colourAt(w.rchLog, resetAt + 17), LogView::colour(LogColour::Input));
        QCOMPARE(colourAt(w.rchLog, resetAt + 16), QColor());
        const int answerAt = lineStart(w.rchLog, "> 1A C1020B 0A52 7E : Answer to Reset");
        QCOMPARE(colourAt(w.rchLog, answerAt + 21), LogView::colour(LogColour::Output));

        // Random binary data, no frames at all, both ways at once: forwarded byte for byte.
        const QByteArray toCoordinator = randomBytes(200000, 1), toHost = randomBytes(150000, 2);
        Flow up{host.master(), toCoordinator, coordinator.master(), toCoordinator.size()};
        Flow down{coordinator.master(), toHost, host.master(), toHost.size()};
        pump({&up, &down});
        QCOMPARE(up.in.size(), toCoordinator.size());
        QCOMPARE(down.in.size(), toHost.size());
        QCOMPARE(up.in, toCoordinator);
        QCOMPARE(down.in, toHost);

        // A complete frame held back by a partial one behind it, at Stop: both appear before the banner.
        const QByteArray flag = hexBytes("7E");
        // A lone flag goes down first. Then the upstream bytes hold a complete frame between two
        // flags and a trailing "21 05" with no closing flag. The 200 ms wait lets the bytes reach
        // the window before Stop.
        QCOMPARE(transfer(coordinator.master(), flag, host.master()), flag);
        const QByteArray pending = hexBytes("7E 81 6059 7E 21 05");
        QCOMPARE(transfer(host.master(), pending, coordinator.master()), pending);
        QTest::qWait(200);
        w.btnStopClick();
        QVERIFY(!w.isRunning());
        QVERIFY(w.btnStart->isEnabled());
        QVERIFY(!w.btnStop->isEnabled());
        const QStringList log = f.log();
        // Stop must write the held-back complete frame, its blank line and the incomplete
        // remainder before the closing rule, end line and rule. The end line itself is taken from
        // the log, since its time varies.
        QCOMPARE(log.mid(log.size() - 6), QStringList({"< 81 6059 7E", "", "< 2105 : Incomplete frame", Rule,
                                                       log[log.size() - 2], Rule}));
        // The random downstream bytes must have produced at least one line marked unknown.
        QVERIFY(!log.filter(QRegularExpression("^> .* : Unknown|^> .*Unknown Ins$")).isEmpty());
        QVERIFY(log[log.size() - 2].startsWith("Ukončení programu: "));
        // The description typed into txPopis1 follows "= " on the Port1 line; Port2's empty
        // description leaves nothing after it.
        QCOMPARE(log[2], "* < " + host.device() + " = host");
        QCOMPARE(log[3], "* > " + coordinator.device() + " = ");
        // The ports are free again.
        QSerialPort probe(host.device());
        QVERIFY(probe.open(QIODevice::ReadWrite));
    }

    // With Time checked, each frame line starts with its time of day and its colour moves with its text;
    // banners keep their form, and a saved log keeps what the log shows.
    void timeOnFrameLines() {
        Fixture f;
        TFMain& w = *f.window;
        // With Time checked, frame lines gain a "HH:mm:ss.zzz" stamp and a space, 13 characters.
        // The 23-character reset line therefore becomes 36, and its colour moves from offset 17 to
        // 30.
        w.chkTime->setChecked(true);
        PtyPair host, coordinator;
        const QTime before = QTime::currentTime();
        startRun(w, host, coordinator);
        const QByteArray reset = hexBytes("1A C0 38BC 7E"), rstack = hexBytes("1A C1 02 0B 0A52 7E");
        QCOMPARE(transfer(host.master(), reset, coordinator.master()), reset);
        // The 30 ms gap between the two frames must show up as at least 20 ms between their
        // stamps. Both stamps must also fall between the readings taken before and after, with 1
        // ms of slack.
        QTest::qWait(30);
        QCOMPARE(transfer(coordinator.master(), rstack, host.master()), rstack);
        QTRY_VERIFY(!f.log().filter("Answer to Reset").isEmpty());
        w.btnStopClick();
        const QTime after = QTime::currentTime();
        const QStringList log = f.log();
        QVERIFY(isBanner(log, 0, host.device(), coordinator.device()));
        QVERIFY(log[log.size() - 2].startsWith("Ukončení programu: "));

        const QString resetLine = log.filter(" < 1A C0 38BC 7E : Reset").value(0);
        const QString answerLine = log.filter(" > 1A C1020B 0A52 7E : Answer to Reset").value(0);
        QCOMPARE(resetLine.size(), 13 + 23);
        const QTime t1 = QTime::fromString(resetLine.left(12), "HH:mm:ss.zzz");
        const QTime t2 = QTime::fromString(answerLine.left(12), "HH:mm:ss.zzz");
        QVERIFY2(t1.isValid() && t2.isValid(), qPrintable(resetLine + " / " + answerLine));
        QVERIFY(before.msecsTo(t1) >= -1 && t1.msecsTo(t2) >= 20 && t2.msecsTo(after) >= -1);
        const int at = lineStart(w.rchLog, resetLine);
        QCOMPARE(colourAt(w.rchLog, at + 13 + 16), QColor());
        QCOMPARE(colourAt(w.rchLog, at + 13 + 17), LogView::colour(LogColour::Input));

        // The choice is set before the click, so saving writes timed.txt in the fixture folder.
        // That file must contain the stamped reset line as a whole line.
        f.nextChoice = TFMain::FileChoice{f.path("timed.txt"), 2};
        QTest::mouseClick(w.btnSaveLog, Qt::LeftButton);
        QVERIFY(QString::fromUtf8(f.readFile("timed.txt")).contains("\n" + resetLine + "\n"));
    }

    // Every run writes a capture file into the captures folder (its path in the status bar while it runs);
    // Open Log recognises it by its content and shows the very log of that run, markers and times included.
    void captureFileOpenedAgain() {
        Fixture f;
        TFMain& w = *f.window;
        w.chkTime->setChecked(true);
        PtyPair host, coordinator;
        startRun(w, host, coordinator);
        QVERIFY(w.isRunning());
        // Starting a run creates exactly one .pcapng file in the captures folder, and the status
        // bar shows its native path.
        const QStringList files = QDir(f.path("captures")).entryList({"*.pcapng"}, QDir::Files);
        QCOMPARE(files.size(), 1);
        const QString capture = f.path("captures/" + files[0]);
        QVERIFY2(w.StatusBar1->currentMessage().contains("Capture: " + QDir::toNativeSeparators(capture)),
                 qPrintable(w.StatusBar1->currentMessage()));
        const QByteArray reset = hexBytes("1A C0 38BC 7E"), rstack = hexBytes("1A C1 02 0B 0A52 7E");
        QCOMPARE(transfer(host.master(), reset, coordinator.master()), reset);
        QTRY_VERIFY(!f.log().filter("Reset").isEmpty());
        // A marker inserted during the run goes into the capture; End is inserted after Stop and
        // so appears only in the log.
        w.btnInsertEndInit->click();
        QCOMPARE(transfer(coordinator.master(), rstack, host.master()), rstack);
        QTRY_VERIFY(!f.log().filter("Answer to Reset").isEmpty());
        w.btnStopClick();
        w.btnInsertEnd->click(); // after the run: in the log only
        const QStringList shown = f.log();
        QVERIFY(shown.contains("   =========== End of Init =========="));

        // Reopening the capture must raise no message and rebuild the shown log without the final
        // End marker, with the stamps and the input colour at offset 30 restored.
        f.nextChoice = TFMain::FileChoice{capture, 3};
        QTest::mouseClick(w.btnOpenLog, Qt::LeftButton);
        QVERIFY(f.messages.empty());
        QCOMPARE(f.log(), shown.mid(0, shown.size() - 1));
        const int at = lineStart(w.rchLog, f.log().filter(" < 1A C0 38BC 7E : Reset").value(0));
        QCOMPARE(colourAt(w.rchLog, at + 13 + 17), LogView::colour(LogColour::Input));
    }

    // A captures folder that cannot be made never stops a run: one line says so.
    void captureFolderCannotBeMade() {
        Fixture f;
        // A plain file named captures keeps the folder from being made. The run must still start
        // and bridge bytes, and exactly one log line reports the unwritable capture.
        f.writeFile("captures", "a file where the folder should be");
        TFMain& w = *f.window;
        PtyPair host, coordinator;
        startRun(w, host, coordinator);
        QVERIFY(w.isRunning());
        const QByteArray reset = hexBytes("1A C0 38BC 7E");
        QCOMPARE(transfer(host.master(), reset, coordinator.master()), reset);
        QTRY_VERIFY(!f.log().filter("Reset").isEmpty());
        w.btnStopClick();
        QCOMPARE(f.log().filter(QRegularExpression("^Capture file .* cannot be written: ")).size(), 1);
    }

    // A device that goes away under a running capture ends the run once, with the reason in the log.
    void portGoneDuringRun() {
        Fixture f;
        TFMain& w = *f.window;
        PtyPair host, coordinator;
        startRun(w, host, coordinator);
        QVERIFY(w.isRunning());
        const QByteArray reset = hexBytes("1A C0 38BC 7E");
        QCOMPARE(transfer(host.master(), reset, coordinator.master()), reset);
        // Closing the coordinator's master makes Port2 fail under the running bridge. The run may
        // take up to 20 s to end, and the extra 300 ms leaves room for any second report before
        // counting.
        coordinator.closeMaster();
        QTRY_VERIFY_WITH_TIMEOUT(!w.isRunning(), 20000);
        QTest::qWait(300);
        // One warning, starting with the port name and device. The same text is the log line just
        // before the closing rule, end line and rule, and only one end line is written.
        QCOMPARE(f.messages.size(), std::size_t(1));
        QCOMPARE(f.messages[0].kind, TFMain::MessageKind::Warning);
        QVERIFY(f.messages[0].text.startsWith("Port2 " + coordinator.device() + ": "));
        const QStringList log = f.log();
        QCOMPARE(log.filter("Ukončení programu").size(), 1);
        QCOMPARE(log[log.size() - 4], f.messages[0].text);
        QVERIFY(log.contains("< 1A C0 38BC 7E : Reset"));
        QVERIFY(w.btnStart->isEnabled());
    }

    // Automatic: the coordinator's version answer switches the catalogue, and the status bar says which one
    // decodes, beside the run's state (a pseudo-terminal's path), never in its place. The choice cannot
    // change during a run. A chosen file decodes the whole run whatever the coordinator answers.
    void catalogueInTheStatusBar() {
        using namespace startup;
        Fixture f;
        // The shipped version catalogues are copied into a versions folder and the window is
        // rebuilt, so create sees them beside Ins.xml.
        QVERIFY(QDir(f.dir.path()).mkdir("versions"));
        for (const char* file : {"Ins-v13.xml", "Ins-v14.xml"})
            QVERIFY(QFile::copy(QStringLiteral(SHIPPED_VERSIONS "/") + file, f.path("versions/") + file));
        f.create();
        TFMain& w = *f.window;
        QVERIFY(w.StatusBar1->isAncestorOf(w.lbCatalogueInUse));
        QTemporaryDir links;
        PtyPair coordinator;
        // With the pty: prefix, Port1 is a pseudo-terminal the window makes itself, reachable at
        // the given path. The status message says so, and the test opens that path as the host
        // application would.
        w.cbPort1->setEditText("pty:" + links.filePath("ttyEZSP"));
        w.cbPort2->setEditText(coordinator.device());
        w.btnStartClick();
        QVERIFY(w.isRunning());
        // The catalogue box stays disabled while a run is active, and decoding starts with
        // Ins.xml.
        QVERIFY(!w.cbCatalogue->isEnabled());
        const QString runState = w.StatusBar1->currentMessage();
        QVERIFY2(runState.startsWith("Port1: pseudo-terminal "), qPrintable(runState));
        QCOMPARE(w.lbCatalogueInUse->text(), QStringLiteral("Decoding with Ins.xml"));
        // Bytes flow once the host application has opened its side.
        const int host = ::open(QFile::encodeName(links.filePath("ttyEZSP")).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(host >= 0);

        // The three startup frames are written in one go from the coordinator's side. The label
        // must switch to Ins-v14.xml while the status message keeps the run's state unchanged.
        const QByteArray answer = hexBytes(rstack) + hexBytes(answerV14) + hexBytes(configurationV14);
        QCOMPARE(::write(coordinator.master(), answer.constData(), std::size_t(answer.size())),
                 ssize_t(answer.size()));
        QTRY_COMPARE(w.lbCatalogueInUse->text(), QStringLiteral("Decoding with Ins-v14.xml"));
        QCOMPARE(w.StatusBar1->currentMessage(), runState);
        const QString response = "> " + QLatin1String(configurationV14) + " : ";
        QTRY_VERIFY(f.log().contains(response + configurationV14Decoded));
        QVERIFY(f.log().contains("EZSP version 14, stack 8.0.2.0: decoding with Ins-v14.xml"));
        ::close(host);
        // Stopping the run enables the catalogue choice again.
        w.btnStopClick();
        QVERIFY(w.cbCatalogue->isEnabled());

        // The same answer with Ins.xml chosen as a file: nothing switches.
        f.nextChoice = TFMain::FileChoice{f.path("Ins.xml"), 1};
        // setCurrentIndex alone does not emit activated, which Qt emits only for user picks, so
        // the signal is emitted by hand. The prepared nextChoice then selects Ins.xml as a file.
        w.cbCatalogue->setCurrentIndex(w.cbCatalogue->count() - 1);
        emit w.cbCatalogue->activated(w.cbCatalogue->count() - 1);
        w.btnStartClick();
        QVERIFY(w.isRunning());
        const int again = ::open(QFile::encodeName(links.filePath("ttyEZSP")).constData(), O_RDWR | O_NOCTTY);
        QVERIFY(again >= 0);
        QCOMPARE(::write(coordinator.master(), answer.constData(), std::size_t(answer.size())),
                 ssize_t(answer.size()));
        // With a chosen file the same frames decode by Ins.xml's entries: no version line is
        // logged and the label does not change.
        QTRY_VERIFY(f.log().contains(response + configurationV14AsV13));
        QVERIFY(f.log().filter("EZSP version").isEmpty());
        QCOMPARE(w.lbCatalogueInUse->text(), QStringLiteral("Decoding with Ins.xml"));
        ::close(again);
        w.btnStopClick();
    }

    // Closing the window during a run ends the run as Stop does.
    void closeDuringRun() {
        Fixture f;
        TFMain& w = *f.window;
        PtyPair host, coordinator;
        // Shown, so that close goes through the window's close handling. Close must be accepted
        // and end the run as Stop does: the log ends with a rule and Port2 can be opened again.
        w.show();
        startRun(w, host, coordinator);
        QVERIFY(w.isRunning());
        QVERIFY(w.close());
        QVERIFY(!w.isRunning());
        QVERIFY(f.log().back() == Rule);
        QSerialPort probe(coordinator.device());
        QVERIFY(probe.open(QIODevice::ReadWrite));
    }
};

// QTEST_MAIN builds a QApplication here, which the widget tests need.
QTEST_MAIN(TestMainWindow)
#include "tst_mainwindow.moc"
