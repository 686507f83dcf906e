#include "logfiles/DocumentBuilder.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace vornask {

DocumentBuilder::DocumentBuilder(QTextDocument& doc) : m_doc(doc) {}

DocumentBuilder::~DocumentBuilder() {
    if (m_started) finish();
}

void DocumentBuilder::append(QStringView text, Colour colour) {
    if (text.isEmpty()) return;
    if (colour != m_runColour && !m_run.isEmpty()) insertRun();
    if (m_run.isEmpty()) m_runColour = colour;
    m_run.append(text);
    if (m_run.size() >= kRunLimit) insertRun();
}

void DocumentBuilder::appendLineEnds(qint64 count) {
    while (count > 0) {
        const auto now = qsizetype(std::min<qint64>(count, 4096));
        m_run.append(QString(now, u'\n'));
        count -= now;
        if (m_run.size() >= kRunLimit) insertRun();
    }
}

void DocumentBuilder::finish() {
    if (m_finished) return;
    m_finished = true;
    insertRun();
    start();
    // Looked up in the document rather than in what was appended: the document also turns some other
    // characters into block ends.
    if (!m_doc.isEmpty() && m_doc.lastBlock().length() > 1) {
        m_cursor.movePosition(QTextCursor::End);
        m_cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    }
    m_cursor.endEditBlock();
    m_doc.setUndoRedoEnabled(m_undoWasEnabled);
    m_doc.setModified(false);
}

void DocumentBuilder::start() {
    if (m_started) return;
    m_started = true;
    m_undoWasEnabled = m_doc.isUndoRedoEnabled();
    // Loading is not an edit the user can undo, and undo data would double the memory.
    m_doc.setUndoRedoEnabled(false);
    m_doc.clear();
    m_cursor = QTextCursor(&m_doc);
    m_cursor.beginEditBlock();
}

void DocumentBuilder::insertRun() {
    if (m_run.isEmpty()) return;
    start();
    m_cursor.insertText(m_run, formatFor(m_runColour));
    m_run.clear();
}

} // namespace vornask
