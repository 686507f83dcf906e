/*
 * Maps character formats to the log's optional colours and back, and tells which document blocks
 * are log lines.
 */
#include "logfiles/LogDocument.h"

#include <QBrush>
#include <QColor>
#include <QTextBlock>

namespace vornask {

Colour colourOf(const QTextCharFormat& format) {
    if (!format.hasProperty(QTextFormat::ForegroundBrush)) return std::nullopt;
    const QBrush brush = format.foreground();
    if (brush.style() == Qt::NoBrush) return std::nullopt;
    return brush.color().rgb(); // opaque: RTF has no alpha
}

QTextCharFormat formatFor(Colour colour) {
    QTextCharFormat format;
    if (colour) format.setForeground(QColor::fromRgb(*colour));
    return format;
}

// Example: text "a" followed by one block end gives block "a" (length 2, a line) and a last block
// of length 1, which is not a line.
bool isLogLine(const QTextBlock& block) {
    return block.isValid() && (block.next().isValid() || block.length() > 1); // length counts the block end
}

} // namespace vornask
