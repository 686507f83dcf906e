#include "logfiles/DocumentBuilder.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>

namespace vornask {

namespace {

// The characters QTextCursor::insertText turns into block ends.
bool endsBlock(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x2029 || c == 0xfdd0 || c == 0xfdd1;
}

} // namespace

DocumentBuilder::DocumentBuilder(QTextDocument& doc) : m_doc(&doc) {}
DocumentBuilder::DocumentBuilder() : m_doc(nullptr) {}

DocumentBuilder::~DocumentBuilder() {
    if (m_started) finish();
}

void DocumentBuilder::count(QStringView text) {
    for (const QChar c : text) {
        if (endsBlock(c.unicode())) {
            ++m_lines;
            m_lineOpen = false;
        } else {
            m_lineOpen = true;
        }
    }
}

void DocumentBuilder::append(QStringView text, Colour colour) {
    if (text.isEmpty()) return;
    m_hasText = true;
    if (!m_doc) {
        count(text);
        return;
    }
    if (colour != m_runColour && !m_run.isEmpty()) insertRun();
    if (m_run.isEmpty()) m_runColour = colour;
    m_run.append(text);
    if (m_run.size() >= kRunLimit) insertRun();
}

void DocumentBuilder::appendLineEnds(qint64 count) {
    if (count <= 0) return;
    m_hasText = true;
    m_lines += count;
    m_lineOpen = false;
    if (!m_doc) return;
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
    if (!m_doc) return;
    insertRun();
    start();
    // Looked up in the document rather than in what was appended: the document also turns some other
    // characters into block ends.
    if (!m_doc->isEmpty() && m_doc->lastBlock().length() > 1) {
        m_cursor.movePosition(QTextCursor::End);
        m_cursor.insertBlock(QTextBlockFormat(), QTextCharFormat());
    }
    m_cursor.endEditBlock();
    m_doc->setUndoRedoEnabled(m_undoWasEnabled);
    m_doc->setModified(false);
}

void DocumentBuilder::start() {
    if (m_started) return;
    m_started = true;
    m_undoWasEnabled = m_doc->isUndoRedoEnabled();
    // Loading is not an edit the user can undo, and undo data would double the memory.
    m_doc->setUndoRedoEnabled(false);
    m_doc->clear();
    m_cursor = QTextCursor(m_doc);
    m_cursor.beginEditBlock();
}

void DocumentBuilder::insertRun() {
    if (m_run.isEmpty()) return;
    start();
    m_cursor.insertText(m_run, formatFor(m_runColour));
    m_run.clear();
}

} // namespace vornask
