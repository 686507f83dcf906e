// The log view as the user works with it: typing, selecting, copying and pasting, the mouse, scrolling a long
// log, with the colours of the lines kept through every edit.

#include "app/LogView.h"
#include "logfiles/LogFile.h"

#include <QApplication>
#include <QClipboard>
#include <QScrollBar>
#include <QStyleHints>
#include <QTest>

using namespace vornask;

namespace {

const QColor Maroon(0x80, 0, 0);

// The colours of a line as a string, one character per character: '.' default, 'm' maroon, 'g' green.
QString colours(const LogView& view, qsizetype block) {
    const LogLine line = view.log().line(block);
    QString out;
    for (qsizetype i = 0; i < line.text.size(); ++i) {
        const Colour c = line.colourAt(i);
        out += !c ? u'.' : *c == Maroon.rgb() ? u'm' : u'g';
    }
    return out;
}

// A shown view with three lines: "abc def" with "def" maroon, "second", and the empty block after them.
struct Shown {
    LogView view;
    Shown() {
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        view.setFocus();
        view.appendColouredLine("abc def", 4, 3, Maroon);
        view.appendLine("second");
    }
};

} // namespace

class TestLogView : public QObject {
    Q_OBJECT
private slots:
    // Keys edit the text where the caret is; colours stay on their characters, and typed text takes the
    // colour of the character before it.
    void keysEdit_data() {
        QTest::addColumn<int>("block");
        QTest::addColumn<int>("column");
        QTest::addColumn<QString>("typed"); // text typed; '\n' presses Enter, '\b' Backspace, '\x7f' Delete
        QTest::addColumn<QStringList>("lines");
        QTest::addColumn<QString>("firstColours");
        QTest::newRow("type before the span")
            << 0 << 1 << "XY" << QStringList{"aXYbc def", "second"} << "......mmm";
        QTest::newRow("type inside the span")
            << 0 << 5 << "Z" << QStringList{"abc dZef", "second"} << "....mmmm";
        QTest::newRow("Enter splits a coloured line") << 0 << 5 << "\n"
                                                      << QStringList{"abc d", "ef", "second"} << "....m";
        QTest::newRow("Backspace at a line start joins")
            << 1 << 0 << "\b" << QStringList{"abc defsecond"} << "....mmm......";
        QTest::newRow("Delete at a line end joins")
            << 0 << 7 << "\x7f" << QStringList{"abc defsecond"} << "....mmm......";
        QTest::newRow("Backspace inside the span")
            << 0 << 6 << "\b\b" << QStringList{"abc f", "second"} << "....m";
        QTest::newRow("typing at the end of the log")
            << 2 << 0 << "note" << QStringList{"abc def", "second", "note"} << "....mmm";
        QTest::newRow("Czech text") << 1 << 6 << u"ěščř"_qs << QStringList{"abc def", u"seconděščř"_qs}
                                    << "....mmm";
    }
    void keysEdit() {
        QFETCH(int, block);
        QFETCH(int, column);
        QFETCH(QString, typed);
        QFETCH(QStringList, lines);
        QFETCH(QString, firstColours);
        Shown s;
        s.view.setCaret({block, column});
        for (const QChar c : typed) {
            if (c == u'\n')
                QTest::keyClick(&s.view, Qt::Key_Return);
            else if (c == u'\b')
                QTest::keyClick(&s.view, Qt::Key_Backspace);
            else if (c == u'\x7f')
                QTest::keyClick(&s.view, Qt::Key_Delete);
            else if (c.unicode() < 0x80)
                QTest::keyClicks(&s.view, QString(c));
            else // a key of a Czech keyboard: no key code, only its text
                QTest::sendKeyEvent(QTest::Click, &s.view, Qt::Key_unknown, QString(c), Qt::NoModifier);
        }
        QCOMPARE(s.view.lines(), lines);
        QCOMPARE(colours(s.view, 0), firstColours);
    }

    // Shift with the arrows selects across lines; what is typed replaces the selection; Ctrl+C and Ctrl+V
    // go through the clipboard; Select All and Delete empty the log.
    void selectCopyPaste() {
        Shown s;
        s.view.setCaret({0, 4});
        QTest::keyClick(&s.view, Qt::Key_Down, Qt::ShiftModifier);
        QTest::keyClick(&s.view, Qt::Key_Left, Qt::ShiftModifier);
        QCOMPARE(s.view.selectedText(), QStringLiteral("def\nsec"));
        QTest::keyClick(&s.view, Qt::Key_C, Qt::ControlModifier);
        QCOMPARE(QGuiApplication::clipboard()->text(), QStringLiteral("def\nsec"));
        QTest::keyClicks(&s.view, "#");
        QCOMPARE(s.view.lines(), QStringList({"abc #ond"}));
        QTest::keyClick(&s.view, Qt::Key_End);
        QTest::keyClick(&s.view, Qt::Key_V, Qt::ControlModifier);
        QCOMPARE(s.view.lines(), QStringList({"abc #onddef", "sec"}));
        QCOMPARE(s.view.caret(), (LogView::Position{1, 3}));
        QTest::keyClick(&s.view, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(&s.view, Qt::Key_X, Qt::ControlModifier);
        QVERIFY(s.view.log().isEmpty());
        QCOMPARE(QGuiApplication::clipboard()->text(),
                 QStringLiteral("abc #onddef\nsec\n")); // and the last line end
        // Lines appended after everything was deleted start the log again.
        s.view.appendLine("new");
        QCOMPARE(s.view.lines(), QStringList({"new"}));
    }

    // The mouse: a click puts the caret under the pointer, a double click selects the word, a drag selects
    // from where it started.
    void mouse() {
        Shown s;
        const QFontMetricsF metrics(s.view.font());
        const auto at = [&](int row, qreal column) {
            return QPointF(4 + metrics.horizontalAdvance(u'x') * column,
                           4 + metrics.lineSpacing() * (row + 0.5))
                .toPoint();
        };
        QTest::mouseClick(s.view.viewport(), Qt::LeftButton, {}, at(1, 2.1));
        QCOMPARE(s.view.caret(), (LogView::Position{1, 2}));
        QTest::mouseDClick(s.view.viewport(), Qt::LeftButton, {}, at(0, 5.5));
        QCOMPARE(s.view.selectedText(), QStringLiteral("def"));
        // A third click soon after a double click selects the whole line.
        QTest::mouseClick(s.view.viewport(), Qt::LeftButton, {}, at(0, 5.5));
        QCOMPARE(s.view.selectedText(), QStringLiteral("abc def\n"));
        QTest::qWait(QGuiApplication::styleHints()->mouseDoubleClickInterval() + 50);
        QTest::mousePress(s.view.viewport(), Qt::LeftButton, {}, at(0, 1.2));
        QTest::mouseMove(s.view.viewport(), at(1, 3));
        QTest::mouseRelease(s.view.viewport(), Qt::LeftButton, {}, at(1, 3));
        QCOMPARE(s.view.selectedText(), QStringLiteral("bc def\nsec"));
    }

    // Lines appended while the user edits go after everything: the caret, the selection and the text being
    // typed stay where they are.
    void appendsLeaveTheUserAlone() {
        Shown s;
        s.view.setCaret({0, 2});
        s.view.setCaret({1, 3}, true);
        s.view.queueFrameLines({FrameLine{"< 81 6059 7E", 0, 0, LogColour::None, false}});
        s.view.flush();
        s.view.appendLine("banner");
        QCOMPARE(s.view.anchor(), (LogView::Position{0, 2}));
        QCOMPARE(s.view.caret(), (LogView::Position{1, 3}));
        QTest::keyClicks(&s.view, "!");
        QCOMPARE(s.view.lines(), QStringList({"ab!ond", "< 81 6059 7E", "banner"}));
    }

    // A long log: the scroll bar counts lines, the end is followed, and the keys scroll to the caret.
    void longLog() {
        LogView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        std::vector<FrameLine> lines;
        for (int i = 0; i < 100000; ++i)
            lines.push_back(
                FrameLine{QStringLiteral("> 81 6059 7E line %1").arg(i), 2, 2, LogColour::Output, false});
        view.queueFrameLines(std::move(lines));
        view.flush();
        QScrollBar* bar = view.verticalScrollBar();
        QCOMPARE(bar->value(), bar->maximum());
        QVERIFY(bar->maximum() > 99900 && bar->maximum() < 100000);
        view.setFocus();
        QTest::keyClick(&view, Qt::Key_Home, Qt::ControlModifier);
        QCOMPARE(bar->value(), 0);
        QTest::keyClick(&view, Qt::Key_PageDown);
        QVERIFY(bar->value() > 5);
        QVERIFY(view.caret().block >= bar->value());
        bar->setValue(50000);
        QVERIFY(!view.grab().isNull()); // paints the middle of the log
        QTest::keyClick(&view, Qt::Key_End, Qt::ControlModifier);
        QCOMPARE(view.caret(), view.endPosition());
        QCOMPARE(bar->value(), bar->maximum());
        QCOMPARE(view.log().text(50000), QStringLiteral("> 81 6059 7E line 50000"));
    }

    // A line of millions of characters (only a file from elsewhere has one) is shown cut at once instead of
    // being laid out for minutes, and is still kept, moved through and edited whole.
    void hugeLine() {
        LogView view;
        view.resize(400, 300);
        view.show();
        QVERIFY(QTest::qWaitForWindowExposed(&view));
        const QString huge(3'000'000, u'A');
        view.appendColouredLine(huge, 2'999'990, 10, Maroon);
        view.appendLine("next");
        QVERIFY(!view.grab().isNull());
        view.setFocus();
        view.setCaret({0, 0});
        QTest::keyClick(&view, Qt::Key_End);
        QCOMPARE(view.caret(), (LogView::Position{0, 3'000'000}));
        QTest::keyClick(&view, Qt::Key_Left);
        QTest::keyClicks(&view, "b");
        QTest::keyClick(&view, Qt::Key_Right);
        QTest::keyClick(&view, Qt::Key_Right);
        QCOMPARE(view.caret(), (LogView::Position{1, 0}));
        QVERIFY(!view.grab().isNull());
        const LogLine line = view.log().line(0);
        QCOMPARE(line.text.size(), 3'000'001);
        QCOMPARE(line.text.mid(2'999'998), QStringLiteral("AbA"));
        QCOMPARE(line.runs, (std::vector<ColourRun>{{2'999'990, 11, Maroon.rgb()}}));
    }

    // What the user typed and changed is what Save Log writes, colours included.
    void editsAreSaved() {
        Shown s;
        s.view.setCaret({1, 0});
        QTest::keyClicks(&s.view, "my remark: ");
        const QByteArray plain = writePlainText(s.view.log());
        QCOMPARE(plain, QByteArray("abc def\nmy remark: second\n").replace("\n", lineEnd()));
        LogLines read;
        QString error;
        QVERIFY(readLogFile(writeRtf(s.view.log()), read, &error));
        QCOMPARE(read.line(0), s.view.log().line(0));
        QCOMPARE(read.text(1), QStringLiteral("my remark: second"));
    }

private:
    static QByteArray lineEnd() {
#ifdef Q_OS_WIN
        return "\r\n";
#else
        return "\n";
#endif
    }
};

QTEST_MAIN(TestLogView)
#include "tst_logview.moc"
