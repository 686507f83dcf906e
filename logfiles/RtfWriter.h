#pragma once

#include <QByteArray>
#include <QString>

namespace vornask {

class LogLines;

// The font the log is shown in: a family, and its size in points (0 when given in pixels).
struct RtfFont {
    QString family = QStringLiteral("Courier New");
    qreal points = 10;
};

// The log as RTF, which keeps the colours. Keeps the text, the lines (each line of the log ends with \par,
// the last one too; the empty block the view keeps after the last line is not a line, so an empty log has
// no \par at all), the font (Courier New when it has no family, 10 pt when its size is given in pixels) and
// the foreground colour of every character. Characters without a foreground are written in the automatic
// colour (\cf0). The output is 7-bit ASCII.
QByteArray writeRtf(const LogLines& log, const RtfFont& font = {});

} // namespace vornask
