#pragma once

// Log lines on a stream, as the command-line programs print them: plain text, plain text with ANSI colours
// (for a terminal), or one JSON object per line. Output is buffered; flush() says whether it reached the
// stream.

#include "capture/FrameLine.h"

#include <QString>

#include <cstdio>
#include <string>

namespace vornask {

class LinePrinter {
public:
    enum class Form { Plain, Ansi, Json };

    LinePrinter(std::FILE* stream, Form form) : m_stream(stream), m_form(form) {}

    // Plain text with colours when the stream is a terminal; JSON when asked for.
    static Form formFor(std::FILE* stream, bool json);

    // JSON objects also carry "time" (ISO 8601 with milliseconds and the UTC offset) and "gap_ms" (since the
    // latest frame of the other direction), null where the line has none.
    void setTimes(bool on) { m_times = on; }

    // Adds a line to the buffer; writes the buffer out when it is large.
    void print(const FrameLine& line);
    // Writes what is buffered. Returns false, with the system's reason in error(), once a write has failed;
    // nothing more is written after that.
    bool flush();
    const QString& error() const { return m_error; }

private:
    std::FILE* m_stream;
    Form m_form;
    bool m_times = false;
    std::string m_out;
    QString m_error;
};

} // namespace vornask
