#include "app/LogView.h"

#include <QKeyEvent>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

namespace vornask {

LogView::LogView(QWidget* parent) : QPlainTextEdit(parent) {
    setObjectName(QStringLiteral("rchLog"));
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The log grows for hours; an undo history of every appended line would double its memory.
    document()->setUndoRedoEnabled(false);
    setTabChangesFocus(true);
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(repaintIntervalMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &LogView::flush);
}

QColor LogView::colour(LogColour c) {
    switch (c) {
    case LogColour::Input:
        return QColor(0x80, 0x00, 0x00); // maroon
    case LogColour::Output:
        return QColor(0x00, 0x80, 0x00); // green
    case LogColour::Unknown:
        return QColor(0xFF, 0x00, 0x00); // red
    case LogColour::None:
        break;
    }
    return QColor();
}

void LogView::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::ControlModifier) {
        insertPlainText(QStringLiteral("\t"));
        event->accept();
        return;
    }
    QPlainTextEdit::keyPressEvent(event);
}

bool LogView::atEnd() const {
    const QScrollBar* bar = verticalScrollBar();
    return bar->value() >= bar->maximum() - 2;
}

void LogView::followEnd(bool wasAtEnd) {
    // Like a terminal: new lines scroll into view while the view is at the end; a user who has scrolled up to
    // read stays where they are.
    if (wasAtEnd) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

// Inserts text as a line of its own at the end of the document and returns the position of its first
// character: normally the document ends with a line end and the text goes after it; when the user typed after
// the last line end, a line end goes first.
int LogView::insertLine(QTextCursor& cursor, const QString& text) {
    cursor.movePosition(QTextCursor::End);
    const QTextCharFormat plain; // appended text always has the default colour
    if (!document()->isEmpty() && !cursor.block().text().isEmpty()) {
        cursor.insertBlock(QTextBlockFormat(), plain);
        const int start = cursor.position();
        cursor.insertText(text, plain);
        return start;
    }
    const int start = cursor.position();
    cursor.insertText(text, plain);
    cursor.insertBlock(QTextBlockFormat(), plain);
    return start;
}

void LogView::colourRange(int from, qsizetype length, const QColor& colour) {
    if (length <= 0 || !colour.isValid()) return;
    QTextCursor span(document());
    span.setPosition(from);
    span.setPosition(from + static_cast<int>(length), QTextCursor::KeepAnchor);
    QTextCharFormat f;
    f.setForeground(colour);
    span.mergeCharFormat(f);
}

void LogView::appendLine(const QString& text) {
    appendColouredLine(text, 0, 0, QColor());
}

void LogView::appendColouredLine(const QString& text, qsizetype offset, qsizetype length,
                                 const QColor& colour) {
    flush();
    const bool wasAtEnd = atEnd();
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    // The span counts from the first character of the line just appended, wherever the view wraps it.
    const int start = insertLine(cursor, text);
    colourRange(start + static_cast<int>(offset), length, colour);
    cursor.endEditBlock();
    followEnd(wasAtEnd);
}

void LogView::queueFrameLines(std::vector<FrameLine>&& lines) {
    if (lines.empty()) return;
    if (m_pending.empty()) {
        m_pending = std::move(lines);
    } else {
        m_pending.insert(m_pending.end(), std::make_move_iterator(lines.begin()),
                         std::make_move_iterator(lines.end()));
    }
    if (!m_flushTimer.isActive()) m_flushTimer.start();
}

void LogView::flush() {
    m_flushTimer.stop();
    if (m_pending.empty()) return;
    const bool wasAtEnd = atEnd();
    QTextCursor cursor(document());
    cursor.beginEditBlock();
    for (const FrameLine& line : m_pending) {
        const int start = insertLine(cursor, line.text);
        colourRange(start + static_cast<int>(line.spanOffset), line.spanLength, colour(line.colour));
    }
    cursor.endEditBlock();
    m_pending.clear();
    followEnd(wasAtEnd);
}

void LogView::clearLog() {
    m_pending.clear();
    m_flushTimer.stop();
    clear();
}

QStringList LogView::lines() const {
    QStringList result = toPlainText().split(u'\n');
    if (!result.isEmpty() && result.back().isEmpty()) result.removeLast();
    return result;
}

} // namespace vornask
