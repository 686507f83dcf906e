#pragma once

#include <QByteArray>

namespace vornask {

class LogLines;

// The log as plain text, which keeps only the characters: every line of the log in the form of
// plainTextLine (PlainTextLine.h), UTF-8 without BOM, each followed by a line end. The empty block the view
// keeps after the last line is not a line, so an empty log gives no bytes.
QByteArray writePlainText(const LogLines& log);

} // namespace vornask
