/*
 * Turns log lines into text in one of three forms and writes them to a C stream in batches.
 * print() appends each line to m_out and calls flush() once the buffer reaches bufferSize. flush()
 * writes and flushes the stream, and keeps the reason for its first failure in m_error. From then
 * on print() and flush() do nothing. formFor() picks JSON when asked for, otherwise ANSI colours
 * for a terminal and plain text for anything else.
 */
#include "cli/LinePrinter.h"

#include "capture/LineTime.h"

#include <cerrno>
#include <cstring>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vornask {

namespace {

// This is 1048576 bytes, a threshold rather than a cap: print() checks it after appending, so the
// buffer can grow past it by one line.
constexpr std::size_t bufferSize = 1 << 20;

// Returns JSON literals, quotes included, so the result goes straight into the object; None gives
// null.
const char* colourName(LogColour c) {
    switch (c) {
    case LogColour::Input:
        return "\"input\"";
    case LogColour::Output:
        return "\"output\"";
    case LogColour::Unknown:
        return "\"unknown\"";
    case LogColour::None:
        break;
    }
    return "null";
}

const char* ansiColour(LogColour c) {
    switch (c) {
    case LogColour::Input:
        return "\x1b[31m"; // maroon
    case LogColour::Output:
        return "\x1b[32m"; // green
    case LogColour::Unknown:
        return "\x1b[1;91m"; // bright red
    case LogColour::None:
        break;
    }
    return "";
}

void appendUtf8(std::string& out, QStringView text) {
    out += text.toUtf8().toStdString();
}

void appendJsonString(std::string& out, const QString& text) {
    out += '"';
    for (unsigned char c : text.toUtf8()) {
        switch (c) {
        case '"':
            out += "\\\"";
            break;
        case '\\':
            out += "\\\\";
            break;
        case '\n':
            out += "\\n";
            break;
        case '\r':
            out += "\\r";
            break;
        case '\t':
            out += "\\t";
            break;
        default:
            if (c < 0x20 || c == 0x7F) {
                char esc[8];
                std::snprintf(esc, sizeof esc, "\\u%04x", c);
                out += esc;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    out += '"';
}

// "time" (ISO 8601 with milliseconds and the UTC offset) and "gap_ms", or null where the line has none.
void appendTimes(std::string& out, const FrameLine& line) {
    out += ", \"time\": ";
    if (line.timeUs >= 0)
        appendJsonString(out, isoTimeText(line.timeUs));
    else
        out += "null";
    out += ", \"gap_ms\": ";
    // A negative value means there is none. A gap of 1500 microseconds is printed as 1.500.
    if (line.gapUs >= 0) {
        char gap[32];
        std::snprintf(gap, sizeof gap, "%.3f", double(line.gapUs) / 1000.0);
        out += gap;
    } else {
        out += "null";
    }
}

} // namespace

LinePrinter::Form LinePrinter::formFor(std::FILE* stream, bool json) {
    if (json) return Form::Json;
#ifdef _WIN32
    const bool terminal = _isatty(_fileno(stream));
#else
    const bool terminal = isatty(fileno(stream));
#endif
    return terminal ? Form::Ansi : Form::Plain;
}

void LinePrinter::print(const FrameLine& line) {
    if (!m_error.isEmpty()) return;
    switch (m_form) {
    case Form::Json:
        m_out += "{\"text\": ";
        appendJsonString(m_out, line.text);
        // A line without a colour has no span either, so both fields are null.
        if (line.colour == LogColour::None) {
            m_out += ", \"span\": null, \"colour\": null";
        } else {
            // A span at offset 4 with length 3 is written as "span": [4, 3].
            m_out += ", \"span\": [" + std::to_string(line.spanOffset) + ", " +
                     std::to_string(line.spanLength) + "], \"colour\": ";
            m_out += colourName(line.colour);
        }
        if (m_times) appendTimes(m_out, line);
        m_out += "}\n";
        break;
    case Form::Ansi:
        if (line.colour != LogColour::None) {
            const QStringView text(line.text);
            // The span counts UTF-16 units of the QString, so the text is cut before it is
            // converted to UTF-8. For "EZSP send" with offset 5 and length 4, "EZSP " stays
            // uncoloured, "send" is coloured, and the reset ends the colour before the empty rest.
            appendUtf8(m_out, text.left(line.spanOffset));
            m_out += ansiColour(line.colour);
            appendUtf8(m_out, text.mid(line.spanOffset, line.spanLength));
            m_out += "\x1b[0m";
            appendUtf8(m_out, text.mid(line.spanOffset + line.spanLength));
            m_out += '\n';
            break;
        }
        // An ANSI line without a colour is printed exactly as plain text.
        [[fallthrough]];
    case Form::Plain:
        appendUtf8(m_out, line.text);
        m_out += '\n';
        break;
    }
    // The result is not checked here: a failure stays in m_error and stops later prints.
    if (m_out.size() >= bufferSize) flush();
}

bool LinePrinter::flush() {
    if (!m_error.isEmpty()) return false;
    // errno is cleared so that a value left over from earlier calls is not reported; with no errno
    // the message falls back to a generic text.
    errno = 0;
    const bool written =
        std::fwrite(m_out.data(), 1, m_out.size(), m_stream) == m_out.size() && std::fflush(m_stream) == 0;
    // The buffer is emptied even when the write fails, so it never grows after a failure.
    m_out.clear();
    if (!written) {
        m_error = errno ? QString::fromLocal8Bit(std::strerror(errno)) : QStringLiteral("write error");
        return false;
    }
    return true;
}

} // namespace vornask
