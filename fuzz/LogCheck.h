#pragma once

// The check the two log readers' targets share: a reader run through a builder that only counts, and into
// a log, must agree on success and on the number of lines, since Open Log refuses files by that count before
// it builds anything; a failed read says why and leaves the log alone; a read log has the view's form, and
// its blocks keep the store's rules.

#include "fuzz/FuzzSupport.h"
#include "logfiles/LogBuilder.h"
#include "logfiles/LogLines.h"

namespace vornask::fuzz {

// Lines of a log in the view's form: every line followed by a block end, so a log with lines ends with an
// empty block. No block holds a character the log takes for a line end, every colour is opaque and every
// block's colour runs are in order, not overlapping, none empty and all inside its text.
inline qint64 logLines(const LogLines& log) {
    if (log.textLength(log.blockCount() - 1) != 0) broken("a read log ends with an empty block");
    qint64 characters = 0;
    for (qsizetype i = 0; i < log.blockCount(); ++i) {
        const LogLine line = log.line(i);
        characters += line.text.size();
        for (const QChar c : line.text) {
            const char16_t u = c.unicode();
            if (u == u'\n' || u == u'\r' || u == 0x2029 || u == 0xfdd0 || u == 0xfdd1)
                broken("no line end inside a line",
                       QStringLiteral("block %1: U+%2").arg(i).arg(uint(u), 4, 16, QLatin1Char('0')));
        }
        qsizetype end = 0;
        for (const ColourRun& run : line.runs) {
            if (run.start < end || run.length <= 0 || run.start + run.length > line.text.size())
                broken("colour runs in order, not empty, inside the text",
                       QStringLiteral("block %1 of %2 characters: run at %3, length %4, after %5")
                           .arg(i)
                           .arg(line.text.size())
                           .arg(run.start)
                           .arg(run.length)
                           .arg(end));
            if ((run.rgb >> 24) != 0xff) broken("colours are opaque", QString::number(run.rgb, 16));
            end = run.start + run.length;
        }
    }
    if (log.characterCount() != characters)
        broken("the log counts the characters it holds",
               QStringLiteral("counted %1, held %2").arg(log.characterCount()).arg(characters));
    return log.blockCount() - 1;
}

template <typename Read> void checkCountAgreesWithLog(QByteArrayView bytes, Read read) {
    LogBuilder counter;
    QString countError;
    const bool counted = read(bytes, counter, &countError);

    LogLines log;
    log.appendLine(u"before");
    const quint64 revision = log.revision();
    QString error;
    bool built;
    {
        LogBuilder builder(log);
        built = read(bytes, builder, &error);
    }
    if (counted != built) broken("counting and building agree on success");
    if (!built) {
        if (error.isEmpty() || error != countError) broken("a failed read says why, the same both times");
        if (log.revision() != revision || log.blockCount() != 2 || log.text(0) != QStringLiteral("before") ||
            log.textLength(1) != 0)
            broken("a failed read leaves the log alone");
        return;
    }
    const qint64 lines = logLines(log);
    if (counter.lines() != lines)
        broken("counted lines are the log's lines",
               QStringLiteral("counted %1, log %2").arg(counter.lines()).arg(lines));
}

} // namespace vornask::fuzz
