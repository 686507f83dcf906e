#pragma once

// The log: a rich-text view whose text is the only store of the log. Lines are appended at the end in the
// default colour; frame lines carry one coloured span. Frame lines arrive in batches and are put on screen in
// one edit block per repaint interval, so a busy link costs one layout per batch, not one per line.

#include "capture/FrameLine.h"

#include <QColor>
#include <QPlainTextEdit>
#include <QTimer>

#include <vector>

namespace vornask {

class LogView : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit LogView(QWidget* parent = nullptr);

    // The three log colours: decoded host frames, decoded coordinator frames, what the catalogue cannot
    // explain.
    static QColor colour(LogColour c);

    // Appends one line (without line ends of its own) after everything in the log, in the default colour.
    // Frame lines still waiting for the screen go first, so lines keep the order in which they were made.
    void appendLine(const QString& text);
    // Appends a line and colours offset..offset+length-1 of it (counted from its first character).
    void appendColouredLine(const QString& text, qsizetype offset, qsizetype length, const QColor& colour);
    // Queues frame lines (with their empty lines); they reach the document within one repaint interval.
    void queueFrameLines(std::vector<FrameLine>&& lines);
    // Puts every queued frame line into the document now.
    void flush();
    // Removes all text and colours, queued lines included.
    void clearLog();

    // Lines of the log as the user sees them: the text split at line ends, the empty row after a final line
    // end not counted.
    QStringList lines() const;

    static constexpr int repaintIntervalMs = 30;

protected:
    // Tab moves the focus on, as in every other control; Ctrl+Tab types a tab character.
    void keyPressEvent(QKeyEvent* event) override;

private:
    int insertLine(QTextCursor& cursor, const QString& text);
    void colourRange(int from, qsizetype length, const QColor& colour);
    void followEnd(bool wasAtEnd);
    bool atEnd() const;

    std::vector<FrameLine> m_pending;
    QTimer m_flushTimer;
};

} // namespace vornask
