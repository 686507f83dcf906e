#pragma once

#include <QByteArray>

class QTextDocument;

namespace vornask {

// The log as RTF, which keeps the colours. Keeps the text, the lines (each line of the log ends with \par,
// the last one too; the empty block the view keeps after the last line is not a line, so an empty log has
// no \par at all), the font (family and size of the document's default font, Courier New when it has no
// family, 10 pt when its size is given in pixels) and the foreground colour of every character. Characters
// without a foreground are written in the automatic colour (\cf0). The output is 7-bit ASCII.
QByteArray writeRtf(const QTextDocument& doc);

} // namespace vornask
