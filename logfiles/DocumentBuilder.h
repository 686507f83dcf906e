#pragma once

#include "logfiles/LogDocument.h"

#include <QString>
#include <QStringView>
#include <QTextCursor>

class QTextDocument;

namespace vornask {

// Fills the log document for the readers. Collects read characters into runs of one colour and inserts every
// run with one insertText call, so that a large file costs one document operation per colour change, not one
// per character. The document is cleared only when the first text arrives, so a reader that fails before that
// leaves the document untouched.
//
// The result has the view's form (see LogDocument.h): every line is followed by a block end, the last one
// too, so that lines appended after an opened log go after it and saving writes the lines that were read.
//
// Without a document it builds nothing and only counts: the readers run through it first, so that a file too
// large for the log is refused before the document is touched.
class DocumentBuilder {
public:
    explicit DocumentBuilder(QTextDocument& doc);
    DocumentBuilder();
    DocumentBuilder(const DocumentBuilder&) = delete;
    DocumentBuilder& operator=(const DocumentBuilder&) = delete;
    ~DocumentBuilder(); // an unfinished load still ends its edit block and restores undo

    // Text may hold '\n', which ends a line.
    void append(QStringView text, Colour colour);
    // Block ends take the colour of the text before them; their colour is never shown.
    void appendLineEnds(qint64 count);

    bool hasText() const { return m_hasText; }

    // The lines the document gets (or would get): block ends, the last line's included once finished.
    qint64 lines() const { return m_lines + (m_finished && m_lineOpen ? 1 : 0); }

    // Puts the rest into the document and ends its last line if that has no end; a document that received
    // nothing is cleared now.
    void finish();

private:
    static constexpr qsizetype kRunLimit = qsizetype(1) << 20;

    void start();
    void insertRun();

    void count(QStringView text);

    QTextDocument* m_doc; // nullptr: counting only
    QTextCursor m_cursor;
    QString m_run;
    Colour m_runColour;
    bool m_started = false;
    bool m_hasText = false;
    qint64 m_lines = 0;
    bool m_lineOpen = false; // text came after the last block end
    bool m_finished = false;
    bool m_undoWasEnabled = true;
};

} // namespace vornask
