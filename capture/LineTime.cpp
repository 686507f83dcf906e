/*
 * Turns microsecond timestamps into local-time text for log lines: a time of day, or an ISO form
 * with the UTC offset written out. withTimeOfDay puts the time of day in front of a line and moves
 * its coloured span along.
 */
#include "capture/LineTime.h"

#include <QDateTime>

#include <cstdlib>

namespace vornask {

namespace {

QDateTime localTime(qint64 timeUs) {
    // Integer division drops the sub-millisecond part: 1500 µs becomes 1 ms.
    return QDateTime::fromMSecsSinceEpoch(timeUs / 1000);
}

} // namespace

QString timeOfDayText(qint64 timeUs) {
    return localTime(timeUs).time().toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString isoTimeText(qint64 timeUs) {
    const QDateTime local = localTime(timeUs);
    // With the offset written out (also +00:00), so the text says the same wherever it is read.
    const int offset = local.offsetFromUtc();
    // The sign is written separately, so the minutes come from the absolute offset: -19800 s gives
    // 330 minutes and "-05:30".
    const int minutes = std::abs(offset) / 60;
    return local.toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz")) + (offset < 0 ? u'-' : u'+') +
           QStringLiteral("%1:%2").arg(minutes / 60, 2, 10, QChar(u'0')).arg(minutes % 60, 2, 10, QChar(u'0'));
}

FrameLine withTimeOfDay(FrameLine line) {
    // A negative time marks a line without a time.
    if (line.timeUs < 0) return line;
    const QString prefix = timeOfDayText(line.timeUs) + u' ';
    line.text.prepend(prefix);
    // Lines coloured None have no span, so their offset stays as it is.
    if (line.colour != LogColour::None) line.spanOffset += prefix.size();
    return line;
}

} // namespace vornask
