#pragma once

// The log view's document as the log files see it. The view (a QPlainTextEdit) ends every line it appends
// with a block end, so its document normally ends with an empty block: the place of the next line, not a line
// of the log. Lines are blocks in the document's default font; some spans carry a foreground colour.

#include <QRgb>
#include <QTextCharFormat>

#include <optional>

class QTextBlock;

namespace vornask {

// A character's colour: nothing means the view's default colour (no foreground property at all).
using Colour = std::optional<QRgb>;

Colour colourOf(const QTextCharFormat& format);
QTextCharFormat formatFor(Colour colour);

// Whether a block is a line of the log: every block is, except a last block that is empty. So an empty
// document has no line, and a log whose last line is empty ends with two empty blocks.
bool isLogLine(const QTextBlock& block);

} // namespace vornask
