#pragma once

#include "logfiles/LogLines.h"

#include <QString>
#include <QStringView>

namespace vornask {

// Fills the log for the readers, line by line as the characters arrive. The log is cleared only when the
// first text arrives, so a reader that fails before that leaves it untouched.
//
// The result has the view's form (see LogLines.h): every line is followed by a block end, the last one too,
// so that lines appended after an opened log go after it and saving writes the lines that were read.
//
// Without a log it builds nothing and only counts: the readers run through it first, so that a file too
// large for the log is refused before the log is touched.
class LogBuilder {
public:
    explicit LogBuilder(LogLines& log);
    LogBuilder();
    LogBuilder(const LogBuilder&) = delete;
    LogBuilder& operator=(const LogBuilder&) = delete;
    ~LogBuilder(); // an unfinished load still puts its last line in

    // Text may hold line ends: LF, CR and U+2029, and U+FDD0 and U+FDD1, which the log has always read as
    // line ends too.
    void append(QStringView text, Colour colour);
    void appendLineEnds(qint64 count);

    bool hasText() const { return m_hasText; }

    // The lines the log gets (or would get): block ends, the last line's included once finished.
    qint64 lines() const { return m_lines + (m_finished && m_lineOpen ? 1 : 0); }

    // Ends the last line if it has no end and adds the empty block after it; a log that received nothing is
    // cleared now.
    void finish();

private:
    void start();
    void endLine();

    LogLines* m_log; // nullptr: counting only
    LogLine m_line;
    bool m_started = false;
    bool m_hasText = false;
    qint64 m_lines = 0;
    bool m_lineOpen = false; // text came after the last block end
    bool m_finished = false;
};

} // namespace vornask
