#include "logfiles/LogBuilder.h"

#include <new>

namespace vornask {

namespace {

bool endsBlock(char16_t c) {
    return c == u'\n' || c == u'\r' || c == 0x2029 || c == 0xfdd0 || c == 0xfdd1;
}

} // namespace

LogBuilder::LogBuilder(LogLines& log) : m_log(&log) {}
LogBuilder::LogBuilder() : m_log(nullptr) {}

LogBuilder::~LogBuilder() {
    if (!m_started) return;
    // Left unfinished only when reading threw, out of memory: finishing may run out of memory as well, and
    // that must not leave a destructor during the unwinding (the caller clears the log then).
    try {
        finish();
    } catch (const std::bad_alloc&) {
    }
}

void LogBuilder::append(QStringView text, Colour colour) {
    if (text.isEmpty()) return;
    m_hasText = true;
    if (m_log) start();
    qsizetype from = 0;
    for (qsizetype i = 0; i <= text.size(); ++i) {
        const bool end = i < text.size() && endsBlock(text[i].unicode());
        if (!end && i < text.size()) continue;
        const qsizetype length = i - from;
        if (length > 0) {
            m_lineOpen = true;
            if (m_log) {
                const qsizetype start = m_line.text.size();
                m_line.text.append(text.sliced(from, length));
                if (colour) {
                    if (!m_line.runs.empty() && m_line.runs.back().rgb == *colour &&
                        m_line.runs.back().start + m_line.runs.back().length == start)
                        m_line.runs.back().length += length;
                    else
                        m_line.runs.push_back(ColourRun{start, length, *colour});
                }
            }
        }
        if (end) endLine();
        from = i + 1;
    }
}

void LogBuilder::appendLineEnds(qint64 count) {
    if (count <= 0) return;
    m_hasText = true;
    if (!m_log) {
        m_lines += count;
        m_lineOpen = false;
        return;
    }
    start();
    while (count-- > 0)
        endLine();
}

void LogBuilder::endLine() {
    ++m_lines;
    m_lineOpen = false;
    if (!m_log) return;
    m_log->insert(m_log->blockCount(), m_line);
    m_line = LogLine();
}

void LogBuilder::finish() {
    if (m_finished) return;
    m_finished = true;
    if (!m_log) return;
    start();
    if (m_lineOpen) {
        m_log->insert(m_log->blockCount(), m_line);
        m_line = LogLine();
    }
    // The view's form: the empty block after the last line; clear() left one before the first.
    m_log->insert(m_log->blockCount(), LogLine());
    m_log->remove(0, 1);
}

void LogBuilder::start() {
    if (m_started) return;
    m_started = true;
    m_log->clear();
}

} // namespace vornask
