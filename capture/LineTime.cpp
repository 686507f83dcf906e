#include "capture/LineTime.h"

#include <QDateTime>

namespace vornask {

namespace {

QDateTime localTime(qint64 timeUs) {
    return QDateTime::fromMSecsSinceEpoch(timeUs / 1000);
}

} // namespace

QString timeOfDayText(qint64 timeUs) {
    return localTime(timeUs).time().toString(QStringLiteral("HH:mm:ss.zzz"));
}

QString isoTimeText(qint64 timeUs) {
    const QDateTime local = localTime(timeUs);
    // With the offset written out, so the text says the same wherever it is read.
    return local.toOffsetFromUtc(local.offsetFromUtc()).toString(Qt::ISODateWithMs);
}

FrameLine withTimeOfDay(FrameLine line) {
    if (line.timeUs < 0) return line;
    const QString prefix = timeOfDayText(line.timeUs) + u' ';
    line.text.prepend(prefix);
    if (line.colour != LogColour::None) line.spanOffset += prefix.size();
    return line;
}

} // namespace vornask
