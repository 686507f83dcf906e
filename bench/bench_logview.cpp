// The log view on a long run: how many frame lines per second it takes, what a line costs in memory as the
// log grows to millions of lines, and whether scrolling, selecting and typing stay quick there.
//
//   QT_QPA_PLATFORM=offscreen bench_logview [--lines N] [--batch B] [--widget
//   logview|document|document-plain]
//
// Feeds real frame lines (made by the frame step from a mixed stream) to a shown log in batches of B (300:
// 10,000 lines a second at one batch per 30 ms repaint interval), each batch followed by a repaint, as a
// capture run on a busy link does. At 1,000, 100,000, 1, 2 and 5 million lines it reports the cost per line
// over the next 2,000 lines, the memory per line (growth of the resident set since the start, divided by the
// lines), and the time to scroll to the middle of the log, to select 1,000 lines there and to type a
// character there, each with its repaint.
//
// --widget document runs the same on a plain QPlainTextEdit filled the way a rich-text log is usually filled
// (one edit block per batch, a block per line, the span coloured with a char format), for comparison;
// --widget document-plain inserts each batch's text at once without colours, the least a document costs.

#include "app/LogView.h"
#include "capture/FrameStep.h"
#include "decode/Catalogue.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QPlainTextEdit>
#include <QRandomGenerator>
#include <QScrollBar>
#include <QTextBlock>

#include <cstdio>
#include <functional>

using namespace vornask;

namespace {

long rssKiB() {
    QFile f(QStringLiteral("/proc/self/status"));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("VmRSS:")) return line.mid(6).trimmed().split(' ').front().toLong();
    return -1;
}

std::vector<FrameLine> sampleLines(const Catalogue& catalogue, int count) {
    QRandomGenerator rng(11);
    std::vector<FrameLine> lines;
    while (static_cast<int>(lines.size()) < count) {
        QByteArray frame;
        const auto kind = rng.bounded(10);
        if (kind < 4) {
            frame = QByteArray::fromHex("8160597E");
        } else {
            frame.resize(static_cast<qsizetype>(rng.bounded(10, 60)));
            for (auto& b : frame)
                b = static_cast<char>(rng.bounded(0x7E));
            frame[0] = 0x21;
            frame[4] = static_cast<char>(rng.bounded(0x30));
            frame[5] = 0;
            frame.append('\x7E');
        }
        const Direction d = rng.bounded(2) ? Direction::Port1 : Direction::Port2;
        FrameLine line = frameLine(d, reinterpret_cast<const std::uint8_t*>(frame.constData()),
                                   static_cast<std::int32_t>(frame.size()), catalogue);
        const bool empty = line.emptyLineAfter;
        lines.push_back(std::move(line));
        if (empty) lines.push_back(FrameLine{});
    }
    return lines;
}

// What the benchmark does with a log widget.
struct Subject {
    QAbstractScrollArea* widget;
    std::function<void(std::vector<FrameLine>&&)> append;
    std::function<void(int line)> scrollTo;
    std::function<void(int from, int to)> select;
    std::function<void(int line)> type;
};

// A plain QPlainTextEdit filled as a rich-text log usually is; or, colourless, with one insertion of the
// whole batch's text: the least a document can cost for these lines.
Subject documentSubject(QPlainTextEdit& edit, bool colourless) {
    edit.document()->setUndoRedoEnabled(false);
    Subject s;
    s.widget = &edit;
    s.append = [&edit, colourless](std::vector<FrameLine>&& lines) {
        QTextCursor cursor(edit.document());
        if (colourless) {
            QString text;
            for (const FrameLine& line : lines)
                text += line.text + u'\n';
            cursor.movePosition(QTextCursor::End);
            cursor.insertText(text);
            return;
        }
        cursor.beginEditBlock();
        for (const FrameLine& line : lines) {
            cursor.movePosition(QTextCursor::End);
            const int start = cursor.position();
            cursor.insertText(line.text, QTextCharFormat());
            cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
            const QColor c = LogView::colour(line.colour);
            if (line.spanLength > 0 && c.isValid()) {
                QTextCursor span(edit.document());
                span.setPosition(start + int(line.spanOffset));
                span.setPosition(start + int(line.spanOffset + line.spanLength), QTextCursor::KeepAnchor);
                QTextCharFormat f;
                f.setForeground(c);
                span.mergeCharFormat(f);
            }
        }
        cursor.endEditBlock();
    };
    s.scrollTo = [&edit](int line) { edit.verticalScrollBar()->setValue(line); };
    s.select = [&edit](int from, int to) {
        QTextCursor c(edit.document()->findBlockByNumber(from));
        c.setPosition(edit.document()->findBlockByNumber(to).position(), QTextCursor::KeepAnchor);
        edit.setTextCursor(c);
    };
    s.type = [&edit](int line) {
        QTextCursor c(edit.document()->findBlockByNumber(line));
        edit.setTextCursor(c);
        edit.insertPlainText(QStringLiteral("x"));
    };
    return s;
}

Subject logViewSubject(LogView& view) {
    Subject s;
    s.widget = &view;
    s.append = [&view](std::vector<FrameLine>&& lines) {
        view.queueFrameLines(std::move(lines));
        view.flush();
    };
    s.scrollTo = [&view](int line) { view.verticalScrollBar()->setValue(line); };
    s.select = [&view](int from, int to) {
        view.setCaret({from, 0});
        view.setCaret({to, 0}, true);
    };
    s.type = [&view](int line) {
        view.setCaret({line, 0});
        view.insertText(QStringLiteral("x"));
    };
    return s;
}

double millisecondsOf(QAbstractScrollArea* widget, const std::function<void()>& action) {
    QElapsedTimer timer;
    timer.start();
    action();
    widget->viewport()->repaint();
    return double(timer.nsecsElapsed()) / 1e6;
}

} // namespace

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    int total = 5'000'000, batch = 300;
    QString widgetName = QStringLiteral("logview");
    const QStringList args = app.arguments();
    for (qsizetype i = 1; i + 1 < args.size(); i += 2) {
        if (args[i] == "--lines")
            total = args[i + 1].toInt();
        else if (args[i] == "--batch")
            batch = args[i + 1].toInt();
        else if (args[i] == "--widget")
            widgetName = args[i + 1];
    }
    Catalogue catalogue;
    catalogue.loadFile(Catalogue::defaultPath());
    const std::vector<FrameLine> pool = sampleLines(catalogue, 10007);

    LogView view;
    QPlainTextEdit edit;
    const bool document = widgetName.startsWith(QStringLiteral("document"));
    Subject subject = document ? documentSubject(edit, widgetName == QStringLiteral("document-plain"))
                               : logViewSubject(view);
    QAbstractScrollArea* widget = subject.widget;
    widget->setFont(QFont(QStringLiteral("Courier New"), 10));
    widget->resize(720, 738);
    widget->show();
    app.processEvents();

    const long rssBefore = rssKiB();
    std::vector<int> checkpoints;
    for (int c : {1000, 100'000, 1'000'000, 2'000'000, 5'000'000})
        if (c <= total) checkpoints.push_back(c);
    std::printf("widget=%s batch=%d\n", qPrintable(widgetName), batch);
    QElapsedTimer all;
    all.start();
    int appended = 0;
    std::size_t next = 0;
    qint64 chars = 0;
    std::size_t checkpoint = 0;
    double measuredNs = 0;
    int measuredLines = 0;
    while (appended < total + 2000) { // a little past the last checkpoint, to measure there too
        QElapsedTimer timer;
        timer.start();
        std::vector<FrameLine> lines;
        for (int i = 0; i < batch; ++i) {
            lines.push_back(pool[next]);
            chars += pool[next].text.size();
            next = (next + 1) % pool.size();
        }
        subject.append(std::move(lines));
        app.processEvents(); // the repaint of this interval
        appended += batch;
        if (checkpoint < checkpoints.size() && appended > checkpoints[checkpoint]) {
            measuredNs += double(timer.nsecsElapsed());
            measuredLines += batch;
            if (measuredLines >= 2000) {
                const int c = checkpoints[checkpoint++];
                const double memory = (rssKiB() - rssBefore) * 1024.0 / appended;
                const int middle = appended / 2;
                const double scroll = millisecondsOf(widget, [&] { subject.scrollTo(middle); });
                const double select = millisecondsOf(widget, [&] { subject.select(middle, middle + 1000); });
                const double type = millisecondsOf(widget, [&] { subject.type(middle + 10); });
                subject.scrollTo(appended); // back to the end, which the log follows
                std::printf(
                    "at %d lines: %.1f us per line, %.0f bytes per line; scroll %.1f ms, select 1000 lines "
                    "%.1f ms, type %.1f ms\n",
                    c, measuredNs / 1000.0 / measuredLines, memory, scroll, select, type);
                std::fflush(stdout);
                measuredNs = 0;
                measuredLines = 0;
            }
        }
    }
    const double seconds = static_cast<double>(all.nsecsElapsed()) / 1e9;
    std::printf(
        "lines=%d avg_chars=%.0f seconds=%.1f lines_per_s=%.0f rss_total_MiB=%.0f bytes_per_line=%.0f\n",
        appended, static_cast<double>(chars) / appended, seconds, appended / seconds,
        (rssKiB() - rssBefore) / 1024.0, (rssKiB() - rssBefore) * 1024.0 / appended);
    return 0;
}
