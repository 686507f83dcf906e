/*
 * Joins the log's lines into one byte array, each written as appendPlainTextLine writes it.
 */
#include "logfiles/PlainTextWriter.h"

#include "logfiles/LogLines.h"
#include "logfiles/PlainTextLine.h"

namespace vornask {

QByteArray writePlainText(const LogLines& log) {
    QByteArray out;
    // Reserves the characters, plus a sixteenth for multi-byte UTF-8, plus one byte per block for
    // line ends; the array grows beyond that if needed.
    out.reserve(log.characterCount() + log.characterCount() / 16 + log.blockCount());
    const qsizetype lines = log.lineCount();
    for (qsizetype i = 0; i < lines; ++i)
        appendPlainTextLine(out, log.text(i));
    return out;
}

} // namespace vornask
