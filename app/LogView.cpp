/*
 * Draws and edits a log held in a LogLines store, on a scroll area whose vertical scroll bar
 * counts blocks and whose value is the first block shown. Frame lines are queued and moved into
 * the store by flush. The single-shot timer calls it, and so do appends, key presses, mouse
 * presses, the context menu and loading, so that positions always refer to a store with every
 * queued line in it. Every change of the store ends in appended or edited. These drop cached
 * layouts from the first touched block on, recompute the scroll range and repaint. Layouts are
 * built lazily per block by layout(), cached up to a limit and reset when the wrap width changes.
 */
#include "app/LogView.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMenu>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextLayout>

#include <algorithm>

namespace vornask {

namespace {

constexpr qreal kMargin = 4;             // between the frame and the text
constexpr std::size_t kMaxLayouts = 400; // lines kept laid out; more are laid out again when needed
// Characters of a line that are laid out and shown. Laying out costs more than linearly with a line's
// length (a line of a million characters without a space takes a minute), and no log line comes near this:
// the longest frame's line is a few thousand characters. Longer lines, which only files from elsewhere hold,
// are shown cut, with an ellipsis; they are kept, saved and edited whole.
constexpr qsizetype kShownLength = 20000;

// A column as the layout knows it.
int shown(qsizetype column) {
    // Columns past kShownLength map to the cut, where the ellipsis starts; the result is at most
    // 20000, so it fits an int.
    return int(std::min(column, kShownLength));
}

// Splits at LF, CR, CR LF and U+2029 into views of text, so text must outlive the result. A
// trailing empty piece is kept: "a\n" gives {"a", ""} and "" gives {""}. The result is therefore
// never empty, and its size less one is the number of line breaks.
QList<QStringView> splitLines(const QString& text) {
    QList<QStringView> parts;
    qsizetype from = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t c = text[i].unicode();
        if (c != u'\n' && c != u'\r' && c != 0x2029) continue;
        parts.push_back(QStringView(text).sliced(from, i - from));
        // A CR followed by LF is one break; this skips the LF and the loop's ++i steps past it.
        if (c == u'\r' && i + 1 < text.size() && text[i + 1] == u'\n') ++i;
        from = i + 1;
    }
    parts.push_back(QStringView(text).sliced(from));
    return parts;
}

// A colour as the log keeps it: an invalid colour is the default one.
Colour logColour(const QColor& colour) {
    return colour.isValid() ? Colour(colour.rgb()) : Colour();
}

// Letters, digits and underscore make words for word moves, word deletion and double-click
// selection; spaces and punctuation separate them.
bool isWordChar(QChar c) {
    return c.isLetterOrNumber() || c == u'_';
}

} // namespace

// The scroll bar steps one block per arrow click. The flush timer fires once, repaintIntervalMs
// after it is started. updateScrollRange sets a range for the empty log from the start.
LogView::LogView(QWidget* parent) : QAbstractScrollArea(parent) {
    setObjectName(QStringLiteral("rchLog"));
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setBackgroundRole(QPalette::Base);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff); // lines wrap at the view's width
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    verticalScrollBar()->setSingleStep(1);
    m_flushTimer.setSingleShot(true);
    m_flushTimer.setInterval(repaintIntervalMs);
    connect(&m_flushTimer, &QTimer::timeout, this, &LogView::flush);
    updateScrollRange();
}

LogView::~LogView() = default;

// Maps a frame line's colour class to a QColor; None falls through to an invalid QColor, which
// logColour turns into the default colour.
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

// ---- Appending ----

void LogView::appendLine(const QString& text) {
    // Length 0 colours nothing, and the invalid QColor becomes the default colour.
    appendColouredLine(text, 0, 0, QColor());
}

void LogView::appendColouredLine(const QString& text, qsizetype offset, qsizetype length,
                                 const QColor& colour) {
    // Queued frame lines go in first, so they keep their place before this line.
    flush();
    const bool wasAtEnd = atEnd();
    const qsizetype last = m_log.blockCount() - 1;
    // Only a bare caret at the end counts; a selection ending there is left where it is.
    const bool caretAtEnd = m_caret == endPosition() && m_anchor == m_caret;
    m_log.appendLine(text, offset, length, logColour(colour));
    appended(last, caretAtEnd, wasAtEnd);
}

// After lines were appended from block last on: a caret at the very end stays at the end, as in any text
// field when text is added there; a caret anywhere else stays where it is.
void LogView::appended(qsizetype last, bool caretAtEnd, bool wasAtEnd) {
    // endPosition is read after the append, so the caret lands on the new end.
    if (caretAtEnd) m_caret = m_anchor = endPosition();
    // Layouts from the old last block on are dropped; blocks before it are unchanged by an append,
    // so theirs stay valid.
    forgetLayouts(last);
    updateScrollRange();
    // followEnd reads the maximum just recomputed, so a view at the end reaches the new end.
    followEnd(wasAtEnd);
    viewport()->update();
}

// A batch is moved in whole when nothing waits and appended otherwise. The timer is started only
// if idle, so a steady stream of batches is flushed every repaintIntervalMs instead of having its
// deadline pushed back by each batch.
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
    // Stopping the timer first lets flush be called directly without a later timeout running
    // again; with nothing queued it returns before reading any view state.
    m_flushTimer.stop();
    if (m_pending.empty()) return;
    const bool wasAtEnd = atEnd();
    const qsizetype last = m_log.blockCount() - 1;
    const bool caretAtEnd = m_caret == endPosition() && m_anchor == m_caret;
    for (const FrameLine& line : m_pending)
        appendFrameLine(m_log, line);
    // Swapping with an empty vector frees the queue's storage as well as its elements, so a large
    // batch does not keep its capacity.
    std::vector<FrameLine>().swap(m_pending);
    appended(last, caretAtEnd, wasAtEnd);
}

void LogView::appendFrameLine(LogLines& log, const FrameLine& line) {
    // The colour class goes through colour() and logColour, so None lands as the default colour
    // and the span is coloured just as appendColouredLine would colour it.
    log.appendLine(line.text, line.spanOffset, line.spanLength, logColour(colour(line.colour)));
}

void LogView::clearLog() {
    // Queued lines are dropped first so a later flush cannot bring them back into the emptied log;
    // caret and view then go to the start.
    std::vector<FrameLine>().swap(m_pending);
    m_flushTimer.stop();
    m_log.clear();
    m_caret = m_anchor = Position{};
    forgetAllLayouts();
    updateScrollRange();
    verticalScrollBar()->setValue(0);
    viewport()->update();
}

bool LogView::load(const std::function<bool(LogLines&)>& read) {
    // Queued lines are flushed into the current log first, so whatever read does to the store
    // covers them too.
    flush();
    const quint64 before = m_log.revision();
    const bool ok = read(m_log);
    // The revision compare tells whether read changed the store at all; only then are the caret,
    // layouts and scroll position reset.
    if (m_log.revision() == before) return ok; // nothing read: the user's view stays as it was
    m_caret = m_anchor = Position{};
    forgetAllLayouts();
    updateScrollRange();
    verticalScrollBar()->setValue(0);
    viewport()->update();
    return ok;
}

// Copies each line's text, walking the whole store.
QStringList LogView::lines() const {
    QStringList result;
    for (qsizetype i = 0; i < m_log.lineCount(); ++i)
        result.push_back(m_log.text(i));
    return result;
}

// ---- Layout and scrolling ----

qreal LogView::wrapWidth() const {
    // Margins come off both sides; the result is at least 1, so a hidden or tiny viewport still
    // gives a positive width to wrap at.
    return std::max<qreal>(1, viewport()->width() - 2 * kMargin);
}

qreal LogView::availableHeight() const {
    return std::max<qreal>(1, viewport()->height() - 2 * kMargin);
}

// Returns a block's cached layout, building it on a miss. A new wrap width drops every cached
// layout, since each was wrapped at the old one. A full cache is emptied whole rather than evicted
// one by one. A returned reference is therefore valid only until the next call that may clear or
// erase the cache.
const QTextLayout& LogView::layout(qsizetype block) const {
    const qreal width = wrapWidth();
    if (width != m_layoutWidth) {
        m_layouts.clear();
        m_layoutWidth = width;
    }
    auto it = m_layouts.find(block);
    if (it != m_layouts.end()) return *it->second;
    if (m_layouts.size() >= kMaxLayouts) m_layouts.clear();

    const LogLine line = m_log.line(block);
    QString text = line.text;
    // A line longer than kShownLength is cut and ends in an ellipsis, so its layout holds
    // kShownLength + 1 characters; columns reach the layout only through shown().
    if (text.size() > kShownLength) {
        text.truncate(kShownLength);
        text += u'\u2026';
    }
    auto laid = std::make_unique<QTextLayout>(text, font());
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // Tab stops every eight spaces of the current font.
    option.setTabStopDistance(QFontMetricsF(font()).horizontalAdvance(u' ') * 8);
    laid->setTextOption(option);
    laid->setCacheEnabled(true);
    QList<QTextLayout::FormatRange> formats;
    // Runs are read in order and the loop stops at the first one that starts at or past the cut. A
    // run crossing the cut is shortened: one at 19990 of length 50 becomes 19990 to 19999, length
    // 10.
    for (const ColourRun& run : line.runs) {
        if (run.start >= kShownLength) break;
        QTextLayout::FormatRange range;
        range.start = int(run.start);
        range.length = shown(run.start + run.length) - range.start;
        range.format.setForeground(QColor::fromRgb(run.rgb));
        formats.push_back(range);
    }
    laid->setFormats(formats);
    laid->beginLayout();
    qreal y = 0;
    // Every row gets the full wrap width and is stacked under the previous row, starting at y 0.
    for (QTextLine textLine = laid->createLine(); textLine.isValid(); textLine = laid->createLine()) {
        textLine.setLineWidth(width);
        textLine.setPosition(QPointF(0, y));
        y += textLine.height();
    }
    laid->endLayout();
    // The block cannot be in the map yet, since find missed above, so emplace always inserts.
    return *m_layouts.emplace(block, std::move(laid)).first->second;
}

qreal LogView::blockHeight(qsizetype block) const {
    // Heights are at least 1, so every block takes room in the height sums of painting, hit
    // testing and the scroll range.
    return std::max<qreal>(1, layout(block).boundingRect().height());
}

void LogView::forgetLayouts(qsizetype fromBlock) {
    // Blocks from fromBlock on may have new text or new numbers, so their layouts go; earlier ones
    // are kept.
    std::erase_if(m_layouts, [fromBlock](const auto& entry) { return entry.first >= fromBlock; });
}

void LogView::forgetAllLayouts() {
    m_layouts.clear();
}

// The common tail of every edit: layouts from the first changed block on, the scroll range,
// keeping the caret in view, the blink and a repaint.
void LogView::edited(qsizetype fromBlock) {
    forgetLayouts(fromBlock);
    updateScrollRange();
    ensureCaretVisible();
    restartBlink();
    viewport()->update();
}

int LogView::top() const {
    // The scroll value clamped to existing blocks, so paint and hit testing always start on a
    // block the store has.
    return std::clamp(verticalScrollBar()->value(), 0, int(m_log.blockCount() - 1));
}

// The scroll bar's last value is the first line of the last screenful: the lines from it to the end fit.
void LogView::updateScrollRange() {
    // Walks up from the last block while the heights fit the room. With a room of 100, 12 blocks
    // of 20 each fit five, so first ends at 7 and the range is 0 to 7. The last block always
    // counts, even when it alone is taller than the room. This lays out at most about a screenful
    // of blocks at the end.
    const qreal room = availableHeight();
    qsizetype first = m_log.blockCount() - 1;
    qreal used = blockHeight(first);
    while (first > 0) {
        const qreal h = blockHeight(first - 1);
        if (used + h > room) break;
        used += h;
        --first;
    }
    QScrollBar* bar = verticalScrollBar();
    const qreal lineHeight = std::max<qreal>(1, QFontMetricsF(font()).lineSpacing());
    // A page is the whole lines that fit the room, less one line kept as context: a room of 100
    // and a spacing of 16 give 6 - 1 = 5.
    bar->setPageStep(std::max(1, int(room / lineHeight) - 1));
    // Capped at INT_MAX because the scroll bar holds an int.
    bar->setRange(0, int(std::min<qsizetype>(first, std::numeric_limits<int>::max())));
}

bool LogView::atEnd() const {
    // With an empty range, where value and maximum are both 0, the view counts as at the end.
    return verticalScrollBar()->value() >= verticalScrollBar()->maximum();
}

// Like a terminal: new lines scroll into view while the view is at the end; a user who has scrolled up to
// read stays where they are.
void LogView::followEnd(bool wasAtEnd) {
    if (wasAtEnd) verticalScrollBar()->setValue(verticalScrollBar()->maximum());
}

void LogView::ensureCaretVisible() {
    QScrollBar* bar = verticalScrollBar();
    const qsizetype block = m_caret.block;
    // A caret above the view scrolls so that its block becomes the first one shown.
    if (block < top()) {
        bar->setValue(int(block));
        return;
    }
    // Below the view: the first shown line becomes the one from which the caret's line is the last that fits.
    qreal used = 0;
    // Sums heights from the top block; if the caret's block is reached before the room is used up,
    // it is fully shown and nothing scrolls.
    for (qsizetype b = top(); b <= block; ++b) {
        used += blockHeight(b);
        if (used > availableHeight()) break;
        if (b == block) return; // shown already
    }
    // Walks up from the caret's block as updateScrollRange does, so the caret's block ends up the
    // last one that fits.
    qsizetype first = block;
    used = blockHeight(block);
    while (first > 0 && used + blockHeight(first - 1) <= availableHeight()) {
        used += blockHeight(first - 1);
        --first;
    }
    bar->setValue(int(first));
}

void LogView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    // Read before the range is recomputed for the new size, so it tells whether the view was at
    // the old end.
    const bool wasAtEnd = atEnd();
    forgetAllLayouts();
    updateScrollRange();
    followEnd(wasAtEnd);
}

void LogView::changeEvent(QEvent* event) {
    QAbstractScrollArea::changeEvent(event);
    // A new font changes every layout's glyphs and heights, and the tab distance and page step
    // come from the font too.
    if (event->type() == QEvent::FontChange) {
        forgetAllLayouts();
        updateScrollRange();
        viewport()->update();
    }
}

// Nothing is moved pixel-wise: painting reads the new top from the scroll bar, so a repaint is
// enough.
void LogView::scrollContentsBy(int, int) {
    viewport()->update();
}

// ---- Painting ----

void LogView::paintEvent(QPaintEvent*) {
    // Paints blocks from the top down until y passes the viewport's bottom, so only shown blocks
    // are laid out.
    QPainter painter(viewport());
    const QPalette& pal = palette();
    painter.fillRect(viewport()->rect(), pal.color(QPalette::Base));
    painter.setPen(pal.color(QPalette::Text));
    const auto [from, to] = selection();
    const qreal bottom = viewport()->height();
    qreal y = kMargin;
    for (qsizetype block = top(); block < m_log.blockCount() && y < bottom; ++block) {
        const QTextLayout& laid = layout(block);
        QList<QTextLayout::FormatRange> selected;
        // For a block inside the selection, the range runs from the selection's start column (or
        // 0) to its end column (or the line's end), mapped through shown(). An empty range, such
        // as a selection that starts at a line's end, adds no format.
        if (from != to && block >= from.block && block <= to.block) {
            const qsizetype start = block == from.block ? from.column : 0;
            const qsizetype end = block == to.block ? to.column : m_log.textLength(block);
            QTextLayout::FormatRange range;
            range.start = shown(start);
            range.length = shown(end) - range.start;
            range.format.setBackground(pal.brush(QPalette::Highlight));
            range.format.setForeground(pal.brush(QPalette::HighlightedText));
            if (range.length > 0) selected.push_back(range);
            if (block != to.block) {
                // The line end is selected too: a narrow mark after the last character.
                const QTextLine lastLine = laid.lineAt(laid.lineCount() - 1);
                const qreal x = kMargin + lastLine.cursorToX(shown(m_log.textLength(block)));
                painter.fillRect(
                    QRectF(x, y + lastLine.y(), QFontMetricsF(font()).averageCharWidth(), lastLine.height()),
                    pal.brush(QPalette::Highlight));
            }
        }
        // The selection formats are drawn over the colour runs set on the layout.
        laid.draw(&painter, QPointF(kMargin, y), selected);
        // The one-pixel caret is drawn only while the blink shows it and the view has focus.
        if (m_caretShown && block == m_caret.block && hasFocus())
            laid.drawCursor(&painter, QPointF(kMargin, y), shown(m_caret.column), 1);
        // Advances by blockHeight, the same height positionAt and caretRect add, so the three
        // agree on where each block is.
        y += blockHeight(block);
    }
}

// ---- Positions ----

LogView::Position LogView::endPosition() const {
    const qsizetype last = m_log.blockCount() - 1;
    return Position{last, m_log.textLength(last)};
}

// The block is clamped to existing blocks and the column to that block's length, so callers may
// pass positions past the end: column 50 on a line of 10 becomes 10.
void LogView::setCaret(Position position, bool keepAnchor) {
    position.block = std::clamp<qsizetype>(position.block, 0, m_log.blockCount() - 1);
    position.column = std::clamp<qsizetype>(position.column, 0, m_log.textLength(position.block));
    m_caret = position;
    if (!keepAnchor) m_anchor = position;
    ensureCaretVisible();
    restartBlink();
    viewport()->update();
}

std::pair<LogView::Position, LogView::Position> LogView::selection() const {
    // The defaulted <=> compares block first and then column, so the pair is start then end
    // whichever way the selection was made.
    return m_anchor < m_caret ? std::pair{m_anchor, m_caret} : std::pair{m_caret, m_anchor};
}

// Walks blocks from the top with the same heights painting uses. Points above the top margin give
// the start of the top block. Inside a block, the first row whose bottom lies below the point, or
// else the last row, is hit-tested by x.
LogView::Position LogView::positionAt(QPointF point) const {
    qreal y = kMargin;
    if (point.y() < y) return Position{top(), 0};
    for (qsizetype block = top(); block < m_log.blockCount(); ++block) {
        const QTextLayout& laid = layout(block);
        const qreal h = blockHeight(block);
        if (point.y() < y + h) {
            for (int i = 0; i < laid.lineCount(); ++i) {
                const QTextLine line = laid.lineAt(i);
                // The column is capped at the shown length, so a click on a cut line's ellipsis
                // gives at most kShownLength.
                if (point.y() < y + line.y() + line.height() || i == laid.lineCount() - 1)
                    return Position{block,
                                    std::min<qsizetype>(line.xToCursor(point.x() - kMargin),
                                                        std::min(kShownLength, m_log.textLength(block)))};
            }
        }
        y += h;
        // Once the walk passes the viewport's bottom, the point lies below everything shown and
        // maps to the end of the last block reached; this is how a drag below the view selects up
        // to there.
        if (y > viewport()->height()) return Position{block, m_log.textLength(block)};
    }
    // Below the last block: the end of the log.
    return endPosition();
}

// Adds block heights from the top to the caret's block and stops once past the viewport, so a
// caret far below gives a rectangle just under the view without walking further. When no row holds
// the column, the result is a one-pixel rectangle of the font's height at the margin.
QRectF LogView::caretRect() const {
    qreal y = kMargin;
    for (qsizetype block = top(); block < m_caret.block && block < m_log.blockCount(); ++block) {
        y += blockHeight(block);
        if (y > viewport()->height()) break;
    }
    const QTextLayout& laid = layout(m_caret.block);
    const QTextLine line = laid.lineForTextPosition(shown(m_caret.column));
    if (!line.isValid()) return QRectF(kMargin, y, 1, QFontMetricsF(font()).height());
    return QRectF(kMargin + line.cursorToX(shown(m_caret.column)), y + line.y(), 1, line.height());
}

// Skips separators left of the column, then the word before them. In "foo  bar", from column 5 it
// goes back over the two spaces to 3, then over foo to 0.
LogView::Position LogView::wordStart(Position p) const {
    const QString text = m_log.text(p.block);
    qsizetype c = p.column;
    while (c > 0 && !isWordChar(text[c - 1]))
        --c;
    while (c > 0 && isWordChar(text[c - 1]))
        --c;
    return Position{p.block, c};
}

// The mirror of wordStart: from column 3 of "foo  bar" it skips the two spaces to 5, then bar, and
// ends at 8.
LogView::Position LogView::wordEnd(Position p) const {
    const QString text = m_log.text(p.block);
    qsizetype c = p.column;
    while (c < text.size() && !isWordChar(text[c]))
        ++c;
    while (c < text.size() && isWordChar(text[c]))
        ++c;
    return Position{p.block, c};
}

// Gives where a horizontal key would take the caret, without moving it. At a line's start or end,
// Left and Right cross to the end of the previous block or the start of the next, and they stay
// put at the log's edges. With word set, Home and End reach the log's start and end instead of the
// line's.
LogView::Position LogView::moved(Position from, int key, bool word) const {
    switch (key) {
    case Qt::Key_Left:
        if (from.column == 0)
            return from.block > 0 ? Position{from.block - 1, m_log.textLength(from.block - 1)} : from;
        if (word) return wordStart(from);
        // Past the cut, the layout holds no such column, so the move steps back one UTF-16 unit;
        // inside it, the layout's cursor positions keep a move from splitting a character.
        if (from.column > kShownLength) return Position{from.block, from.column - 1};
        return Position{from.block, layout(from.block).previousCursorPosition(int(from.column))};
    case Qt::Key_Right:
        if (from.column >= m_log.textLength(from.block))
            return from.block + 1 < m_log.blockCount() ? Position{from.block + 1, 0} : from;
        if (word) return wordEnd(from);
        // At or past the cut, the move steps one unit forward rather than letting the layout move
        // onto the ellipsis.
        if (from.column >= kShownLength) return Position{from.block, from.column + 1};
        return Position{from.block, layout(from.block).nextCursorPosition(int(from.column))};
    case Qt::Key_Home:
        return word ? Position{0, 0} : Position{from.block, 0};
    case Qt::Key_End:
        return word ? endPosition() : Position{from.block, m_log.textLength(from.block)};
    default:
        return from;
    }
}

// Up and down go by rows as shown, wrapped rows included, keeping the caret's x over a run of moves.
LogView::Position LogView::movedVertically(Position from, int rows) const {
    Position p = from;
    const QTextLayout* laid = &layout(p.block);
    QTextLine line = laid->lineForTextPosition(shown(p.column));
    // m_desiredX keeps the x from the first move of a run; horizontal moves, edits and clicks
    // reset it to -1, and an unset value is taken here from the starting column.
    if (m_desiredX < 0 && line.isValid()) m_desiredX = line.cursorToX(shown(p.column));
    const qreal x = std::max<qreal>(0, m_desiredX);
    int row = line.isValid() ? line.lineNumber() : 0;
    // Each step moves one wrapped row, crossing to the last row of the previous block or the first
    // row of the next. Running off the log returns its start or end at once, ignoring x.
    while (rows != 0) {
        if (rows < 0) {
            if (row > 0) {
                --row;
            } else if (p.block > 0) {
                --p.block;
                laid = &layout(p.block);
                row = std::max(0, laid->lineCount() - 1);
            } else {
                return Position{0, 0};
            }
            ++rows;
        } else {
            if (row + 1 < laid->lineCount()) {
                ++row;
            } else if (p.block + 1 < m_log.blockCount()) {
                ++p.block;
                laid = &layout(p.block);
                row = 0;
            } else {
                return endPosition();
            }
            --rows;
        }
    }
    const QTextLine target = laid->lineAt(row);
    // The column under the kept x in the target row, capped at the line's length.
    p.column = target.isValid() ? std::min<qsizetype>(target.xToCursor(x), m_log.textLength(p.block)) : 0;
    return p;
}

// ---- Editing ----

QString LogView::selectedText() const {
    // Pieces are joined with '\n' whatever line ends the log came with: the start block from its
    // start column, the whole blocks between, and the end block up to its end column.
    const auto [from, to] = selection();
    if (from == to) return QString();
    if (from.block == to.block) return m_log.text(from.block).mid(from.column, to.column - from.column);
    QString text = m_log.text(from.block).mid(from.column);
    for (qsizetype b = from.block + 1; b < to.block; ++b)
        text += u'\n' + m_log.text(b);
    text += u'\n' + m_log.text(to.block).left(to.column);
    return text;
}

// Works on LogLine copies: the first block is cut at the start column, and the last block's rest
// after the end column is appended to it with its colours. The joined line then replaces the first
// block, and the caret and anchor collapse to the start. Callers run edited themselves.
void LogView::removeSelection() {
    const auto [from, to] = selection();
    if (from == to) return;
    LogLine first = m_log.line(from.block);
    if (from.block == to.block) {
        first.remove(from.column, to.column - from.column);
    } else {
        first.remove(from.column, first.text.size());
        LogLine last = m_log.line(to.block);
        last.remove(0, to.column);
        first.append(last);
        // Removes the blocks after the first, up to and including the last: a selection from block
        // 2 to 5 removes blocks 3, 4 and 5.
        m_log.remove(from.block + 1, to.block - from.block);
    }
    m_log.replace(from.block, first);
    m_caret = m_anchor = from;
}

void LogView::insertText(const QString& text) {
    // Flushing first makes the caret's block numbers refer to the store as it is about to be
    // edited.
    flush();
    removeSelection();
    const qsizetype block = m_caret.block;
    LogLine line = m_log.line(block);
    const qsizetype column = std::min(m_caret.column, line.text.size());
    // Typed text takes the colour of the character before it, as in a rich-text field.
    const Colour colour = line.colourAt(column > 0 ? column - 1 : 0);
    // A single piece goes in place. With several, the line splits at the column: the first piece
    // ends the current line, each further piece becomes a new line, and the old tail follows the
    // last one. Inserting "a\nb" at column 3 of "xyzw" gives "xyza" and "bw", with the caret at
    // column 1 of the next block.
    const QList<QStringView> parts = splitLines(text);
    if (parts.size() == 1) {
        line.insert(column, parts.front(), colour);
        m_log.replace(block, line);
        m_caret = m_anchor = Position{block, column + parts.front().size()};
    } else {
        LogLine tail = line.split(column);
        line.insert(column, parts.front(), colour);
        std::vector<LogLine> added;
        for (qsizetype i = 1; i < parts.size(); ++i) {
            LogLine next;
            next.insert(0, parts[i], colour);
            added.push_back(std::move(next));
        }
        const qsizetype lastColumn = added.back().text.size();
        added.back().append(tail);
        m_log.replace(block, line);
        m_log.insert(block + 1, added);
        m_caret = m_anchor = Position{block + qsizetype(added.size()), lastColumn};
    }
    // Typing ends a run of vertical moves, so the next up or down takes x from the new caret.
    m_desiredX = -1;
    // Starting from the caret's original block covers both the changed line and every block
    // shifted after it.
    edited(block);
}

// A selection is deleted whatever the direction. Otherwise the anchor goes where the key move
// would take the caret, which makes the stretch to delete a selection for removeSelection. At the
// log's edges the move returns the caret itself and nothing is deleted. Backspace at a line's
// start therefore joins the line to the previous one.
void LogView::deleteAt(bool forward, bool word) {
    if (hasSelection()) {
        const qsizetype block = selection().first.block;
        removeSelection();
        edited(block);
        return;
    }
    const Position other = moved(m_caret, forward ? Qt::Key_Right : Qt::Key_Left, word);
    if (other == m_caret) return;
    m_anchor = other;
    const qsizetype block = selection().first.block;
    removeSelection();
    m_desiredX = -1;
    edited(block);
}

void LogView::selectAll() {
    // Anchor at the log's start and caret at its end; the view does not scroll.
    m_anchor = Position{};
    m_caret = endPosition();
    restartBlink();
    viewport()->update();
}

void LogView::copy() const {
    // With no selection the clipboard keeps what it held.
    if (hasSelection()) QGuiApplication::clipboard()->setText(selectedText());
}

void LogView::cut() {
    if (!hasSelection()) return;
    copy();
    // With a selection present, deleteAt only removes it, so the direction passed does not matter.
    deleteAt(true, false);
}

void LogView::paste() {
    // Plain text only; line ends in it become new blocks through insertText.
    const QString text = QGuiApplication::clipboard()->text();
    if (!text.isEmpty()) insertText(text);
}

// ---- Keys ----

void LogView::keyPressEvent(QKeyEvent* event) {
    // Flushing first makes moves and edits see every queued line.
    flush();
    // Each entry maps a standard key either to a horizontal move through moved(), with direction a
    // Qt key, or to a vertical move through movedVertically(), with direction 0 and rows its
    // count.
    struct Move {
        QKeySequence::StandardKey key;
        int direction; // a key for moved(), or 0 for rows
        int rows;
        bool word;
        bool select;
    };
    // Page moves go by the scroll bar's page step, counted in rows, at least 1.
    const int page = std::max(1, verticalScrollBar()->pageStep());
    const Move moves[] = {
        {QKeySequence::MoveToNextChar, Qt::Key_Right, 0, false, false},
        {QKeySequence::MoveToPreviousChar, Qt::Key_Left, 0, false, false},
        {QKeySequence::MoveToNextWord, Qt::Key_Right, 0, true, false},
        {QKeySequence::MoveToPreviousWord, Qt::Key_Left, 0, true, false},
        {QKeySequence::MoveToNextLine, 0, 1, false, false},
        {QKeySequence::MoveToPreviousLine, 0, -1, false, false},
        {QKeySequence::MoveToNextPage, 0, page, false, false},
        {QKeySequence::MoveToPreviousPage, 0, -page, false, false},
        {QKeySequence::MoveToStartOfLine, Qt::Key_Home, 0, false, false},
        {QKeySequence::MoveToEndOfLine, Qt::Key_End, 0, false, false},
        {QKeySequence::MoveToStartOfDocument, Qt::Key_Home, 0, true, false},
        {QKeySequence::MoveToEndOfDocument, Qt::Key_End, 0, true, false},
        {QKeySequence::SelectNextChar, Qt::Key_Right, 0, false, true},
        {QKeySequence::SelectPreviousChar, Qt::Key_Left, 0, false, true},
        {QKeySequence::SelectNextWord, Qt::Key_Right, 0, true, true},
        {QKeySequence::SelectPreviousWord, Qt::Key_Left, 0, true, true},
        {QKeySequence::SelectNextLine, 0, 1, false, true},
        {QKeySequence::SelectPreviousLine, 0, -1, false, true},
        {QKeySequence::SelectNextPage, 0, page, false, true},
        {QKeySequence::SelectPreviousPage, 0, -page, false, true},
        {QKeySequence::SelectStartOfLine, Qt::Key_Home, 0, false, true},
        {QKeySequence::SelectEndOfLine, Qt::Key_End, 0, false, true},
        {QKeySequence::SelectStartOfDocument, Qt::Key_Home, 0, true, true},
        {QKeySequence::SelectEndOfDocument, Qt::Key_End, 0, true, true},
    };
    // The table is tried in order, and the first matching key wins.
    for (const Move& move : moves) {
        if (!event->matches(move.key)) continue;
        if (move.direction == 0) {
            const Position to = movedVertically(m_caret, move.rows);
            const qreal keepX = m_desiredX;
            // Page moves first scroll the view by the same count, in blocks, so the caret keeps
            // roughly its place on the screen; setCaret then scrolls further only when the caret
            // would be hidden.
            if (move.rows == page || move.rows == -page)
                verticalScrollBar()->setValue(verticalScrollBar()->value() + move.rows);
            setCaret(to, move.select);
            // The x that movedVertically kept is carried across setCaret, so the next vertical
            // move reuses it.
            m_desiredX = keepX;
        } else {
            setCaret(moved(m_caret, move.direction, move.word), move.select);
            // Any horizontal move ends a run of vertical moves.
            m_desiredX = -1;
        }
        event->accept();
        return;
    }
    if (event->matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (event->matches(QKeySequence::Copy)) {
        copy();
    } else if (event->matches(QKeySequence::Cut)) {
        cut();
    } else if (event->matches(QKeySequence::Paste)) {
        paste();
    } else if (event->matches(QKeySequence::Delete)) {
        deleteAt(true, false);
    } else if (event->matches(QKeySequence::DeleteEndOfWord)) {
        deleteAt(true, true);
    } else if (event->matches(QKeySequence::DeleteStartOfWord)) {
        deleteAt(false, true);
    } else if (event->key() == Qt::Key_Backspace && !(event->modifiers() & ~Qt::ShiftModifier)) {
        deleteAt(false, false);
    } else if (event->matches(QKeySequence::InsertParagraphSeparator) ||
               event->matches(QKeySequence::InsertLineSeparator)) {
        insertText(QStringLiteral("\n"));
    } else if (event->key() == Qt::Key_Tab && event->modifiers() == Qt::ControlModifier) {
        // Tab moves the focus on, as in every other control; Ctrl+Tab types a tab character.
        insertText(QStringLiteral("\t"));
    } else if (const QString text = event->text();
               !text.isEmpty() && (text.front().isPrint() || text.front() == u'\t') &&
               !(event->modifiers() & (Qt::ControlModifier | Qt::MetaModifier))) {
        insertText(text);
    } else {
        // Anything else goes to the base class and returns without being accepted here.
        QAbstractScrollArea::keyPressEvent(event);
        return;
    }
    event->accept();
}

void LogView::inputMethodEvent(QInputMethodEvent* event) {
    // Only committed text is inserted; preedit text is never shown.
    if (!event->commitString().isEmpty()) insertText(event->commitString());
    event->accept();
}

// Tells the input method about the caret: its rectangle in the widget's coordinates (the
// viewport's offset added), its column, and the text of its line.
QVariant LogView::inputMethodQuery(Qt::InputMethodQuery query) const {
    switch (query) {
    case Qt::ImEnabled:
        return true;
    case Qt::ImCursorRectangle:
        return caretRect().translated(viewport()->pos()).toRect();
    case Qt::ImCursorPosition:
        return int(m_caret.column);
    case Qt::ImSurroundingText:
        return m_log.text(m_caret.block);
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

// ---- Mouse ----

void LogView::mousePressEvent(QMouseEvent* event) {
    flush();
    setFocus(Qt::MouseFocusReason);
    const Position p = positionAt(event->position());
    if (event->button() == Qt::LeftButton) {
        // A left press within the double-click interval after a double click counts as a triple
        // click and selects the whole block. The selection runs to the start of the next block, so
        // the line end is included, or to the line's end on the last block. Every left press
        // invalidates the timer, so a fourth press starts over.
        const bool triple =
            m_sinceDoubleClick.isValid() &&
            m_sinceDoubleClick.elapsed() < QGuiApplication::styleHints()->mouseDoubleClickInterval();
        m_sinceDoubleClick.invalidate();
        if (triple) {
            m_anchor = Position{p.block, 0};
            m_caret = p.block + 1 < m_log.blockCount() ? Position{p.block + 1, 0}
                                                       : Position{p.block, m_log.textLength(p.block)};
            viewport()->update();
        } else {
            // Shift extends the selection from the anchor instead of moving it.
            setCaret(p, event->modifiers() & Qt::ShiftModifier);
        }
        m_desiredX = -1;
        // While set, moves with the button held drag the caret and leave the anchor at the press.
        m_selecting = true;
        m_lastMouse = event->position();
    } else if (event->button() == Qt::MiddleButton && QGuiApplication::clipboard()->supportsSelection()) {
        setCaret(p);
        const QString text = QGuiApplication::clipboard()->text(QClipboard::Selection);
        if (!text.isEmpty()) insertText(text);
    }
    event->accept();
}

void LogView::mouseMoveEvent(QMouseEvent* event) {
    if (!m_selecting || !(event->buttons() & Qt::LeftButton)) return;
    m_lastMouse = event->position();
    // Vertically outside the viewport, the 50 ms auto-scroll timer starts and scrolls toward the
    // pointer; back inside, it stops. Only the caret moves, so the selection keeps its start at
    // the press.
    const bool outside = m_lastMouse.y() < 0 || m_lastMouse.y() > viewport()->height();
    if (outside && !m_autoScrollTimer.isActive()) m_autoScrollTimer.start(50, this);
    if (!outside) m_autoScrollTimer.stop();
    m_caret = positionAt(m_lastMouse);
    restartBlink();
    viewport()->update();
}

void LogView::mouseReleaseEvent(QMouseEvent* event) {
    m_selecting = false;
    m_autoScrollTimer.stop();
    // The selection is offered to the platform's selection clipboard when the button is released.
    if (hasSelection() && QGuiApplication::clipboard()->supportsSelection())
        QGuiApplication::clipboard()->setText(selectedText(), QClipboard::Selection);
    event->accept();
}

// Grows from the column over word characters both ways, so a click just after a word selects that
// word. When neither neighbour is a word character, the one character after the column is taken;
// at a line's end that leaves nothing selected.
void LogView::selectWordAt(Position p) {
    const QString text = m_log.text(p.block);
    qsizetype from = p.column, to = p.column;
    while (from > 0 && isWordChar(text[from - 1]))
        --from;
    while (to < text.size() && isWordChar(text[to]))
        ++to;
    if (from == to && to < text.size()) ++to; // not on a word: the one character
    m_anchor = Position{p.block, from};
    m_caret = Position{p.block, to};
    restartBlink();
    viewport()->update();
}

void LogView::mouseDoubleClickEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    selectWordAt(positionAt(event->position()));
    // Starts the timer that mousePressEvent reads to tell a triple click.
    m_sinceDoubleClick.start();
    event->accept();
}

// Cut and copy are enabled only with a selection and paste only with clipboard text; exec blocks
// until the menu closes, and its actions call the same slots as the keys.
void LogView::contextMenuEvent(QContextMenuEvent* event) {
    flush();
    QMenu menu(this);
    QAction* cutAction = menu.addAction(tr("Cu&t"), this, &LogView::cut);
    QAction* copyAction = menu.addAction(tr("&Copy"), this, &LogView::copy);
    QAction* pasteAction = menu.addAction(tr("&Paste"), this, &LogView::paste);
    menu.addSeparator();
    menu.addAction(tr("Select All"), this, &LogView::selectAll);
    cutAction->setEnabled(hasSelection());
    copyAction->setEnabled(hasSelection());
    pasteAction->setEnabled(!QGuiApplication::clipboard()->text().isEmpty());
    menu.exec(event->globalPos());
}

// ---- Focus and the caret's blinking ----

void LogView::restartBlink() {
    // Shows the caret at once and restarts the blink, toggling it every half of the style's flash
    // time. A flash time of 0 or less means no blinking: the caret stays shown while focused.
    m_caretShown = hasFocus();
    const int flash = QGuiApplication::styleHints()->cursorFlashTime();
    if (hasFocus() && flash > 0)
        m_blinkTimer.start(flash / 2, this);
    else
        m_blinkTimer.stop();
}

void LogView::focusInEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusInEvent(event);
    restartBlink();
    viewport()->update();
}

void LogView::focusOutEvent(QFocusEvent* event) {
    QAbstractScrollArea::focusOutEvent(event);
    // Without focus the blink stops and the caret stays hidden.
    m_blinkTimer.stop();
    m_caretShown = false;
    viewport()->update();
}

void LogView::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_blinkTimer.timerId()) {
        // Each blink tick toggles the caret and repaints only its rectangle, widened by a pixel on
        // each side.
        m_caretShown = !m_caretShown;
        viewport()->update(caretRect().toAlignedRect().adjusted(-1, -1, 1, 1));
    } else if (event->timerId() == m_autoScrollTimer.timerId()) {
        // Each auto-scroll tick scrolls one block toward the pointer and moves the caret under it,
        // extending the selection while the drag lasts.
        QScrollBar* bar = verticalScrollBar();
        bar->setValue(bar->value() + (m_lastMouse.y() < 0 ? -1 : 1));
        m_caret = positionAt(m_lastMouse);
        viewport()->update();
    } else {
        QAbstractScrollArea::timerEvent(event);
    }
}

} // namespace vornask
