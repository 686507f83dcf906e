#pragma once

// The log: an editable view over the log's lines (LogLines), which are the only store of the log. A day of a
// busy network is millions of lines, so the view keeps nothing per line: it lays out only the lines it shows,
// and the lines themselves are packed text with their colour runs. Frame lines arrive in batches and are put
// into the log once per repaint interval, so a busy link costs one update per batch, not one per line.
//
// Lines wrap at the view's width. The vertical scroll bar counts lines of the log, its value the first line
// shown. The user can select, copy, cut, paste and type anywhere, as in any text field; appended lines never
// move the caret or the selection, and the view follows new lines only while it shows the end.

#include "capture/FrameLine.h"
#include "logfiles/LogLines.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QColor>
#include <QElapsedTimer>
#include <QTimer>

#include <compare>
#include <functional>
#include <memory>
#include <unordered_map>
#include <vector>

class QTextLayout;

namespace vornask {

class LogView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit LogView(QWidget* parent = nullptr);
    ~LogView() override;

    // The three log colours: decoded host frames, decoded coordinator frames, what the catalogue cannot
    // explain.
    static QColor colour(LogColour c);

    // Appends one line (without line ends of its own) after everything in the log, in the default colour.
    // Frame lines still waiting for the screen go first, so lines keep the order in which they were made.
    void appendLine(const QString& text);
    // Appends a line and colours offset..offset+length-1 of it (counted from its first character).
    void appendColouredLine(const QString& text, qsizetype offset, qsizetype length, const QColor& colour);
    // Queues frame lines (with their empty lines); they reach the log within one repaint interval.
    void queueFrameLines(std::vector<FrameLine>&& lines);
    // Appends a frame line to log as the view appends it: its span in its colour.
    static void appendFrameLine(LogLines& log, const FrameLine& line);
    // Puts every queued frame line into the log now.
    void flush();
    // Removes all text and colours, queued lines included.
    void clearLog();

    // The log's lines, for saving them.
    const LogLines& log() const { return m_log; }
    // Lets read replace the log's lines (a log file being opened) and shows the result from its start.
    // Returns what read returns; a reader leaves the lines as they were when it fails.
    bool load(const std::function<bool(LogLines&)>& read);

    // Lines of the log as the user sees them (for checks; a copy of the whole text).
    QStringList lines() const;

    // A place in the log: a block (line) and a character in it (UTF-16 units, 0 to the line's length).
    struct Position {
        qsizetype block = 0;
        qsizetype column = 0;
        friend auto operator<=>(const Position&, const Position&) = default;
    };
    Position caret() const { return m_caret; }
    Position anchor() const { return m_anchor; }
    Position endPosition() const;
    // Moves the caret; with keepAnchor the selection then runs from the anchor to it.
    void setCaret(Position position, bool keepAnchor = false);
    bool hasSelection() const { return m_caret != m_anchor; }
    // The selected text, lines joined with '\n'.
    QString selectedText() const;
    // Types text at the caret, replacing the selection: what the user types or pastes.
    void insertText(const QString& text);
    void selectAll();
    void copy() const;
    void cut();
    void paste();

    static constexpr int repaintIntervalMs = 30;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;
    void keyPressEvent(QKeyEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    void timerEvent(QTimerEvent* event) override;

private:
    // One line laid out at the view's width; lines are laid out only while they are shown or walked over.
    const QTextLayout& layout(qsizetype block) const;
    qreal blockHeight(qsizetype block) const;
    void forgetLayouts(qsizetype fromBlock);
    void forgetAllLayouts();

    int top() const;
    qreal availableHeight() const;
    qreal wrapWidth() const;
    void updateScrollRange();
    bool atEnd() const;
    void followEnd(bool wasAtEnd);
    void ensureCaretVisible();

    Position positionAt(QPointF point) const;
    QRectF caretRect() const;
    std::pair<Position, Position> selection() const; // in order
    void removeSelection();
    void deleteAt(bool forward, bool word);
    Position moved(Position from, int key, bool word) const;
    Position movedVertically(Position from, int lines) const;
    Position wordStart(Position p) const;
    Position wordEnd(Position p) const;
    void edited(qsizetype fromBlock);
    void appended(qsizetype last, bool caretAtEnd, bool wasAtEnd);
    void restartBlink();
    void selectWordAt(Position p);

    LogLines m_log;
    std::vector<FrameLine> m_pending;
    QTimer m_flushTimer;

    Position m_caret;
    Position m_anchor;
    mutable qreal m_desiredX = -1; // the caret's x kept over a run of up and down moves
    bool m_caretShown = false;
    QBasicTimer m_blinkTimer;
    QBasicTimer m_autoScrollTimer;
    bool m_selecting = false;
    QPointF m_lastMouse;
    QElapsedTimer m_sinceDoubleClick;

    mutable std::unordered_map<qsizetype, std::unique_ptr<QTextLayout>> m_layouts;
    mutable qreal m_layoutWidth = -1;
};

} // namespace vornask
