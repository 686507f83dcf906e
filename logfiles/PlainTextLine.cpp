/*
 * Writes a line as UTF-8 followed by the platform's line end, splitting it at each U+2028 so that
 * every piece gets its own line end.
 */
#include "logfiles/PlainTextLine.h"

#include <QChar>

namespace vornask {
namespace {

#ifdef Q_OS_WIN
constexpr char kLineEnd[] = "\r\n";
#else
constexpr char kLineEnd[] = "\n";
#endif

} // namespace

void appendPlainTextLine(QByteArray& out, QStringView line) {
    // The last piece always gets a line end, even when empty; for example, "a", U+2028, "b" gives
    // "a", line end, "b", line end.
    for (qsizetype start = 0;;) {
        const qsizetype lineBreak = line.indexOf(QChar(QChar::LineSeparator), start);
        const QStringView piece = line.sliced(start, (lineBreak < 0 ? line.size() : lineBreak) - start);
        out.append(piece.toUtf8());
        out.append(kLineEnd);
        if (lineBreak < 0) return;
        start = lineBreak + 1;
    }
}

QByteArray plainTextLine(QStringView line) {
    QByteArray out;
    out.reserve(line.size() + line.size() / 2 + 2);
    appendPlainTextLine(out, line);
    return out;
}

} // namespace vornask
