#include "logfiles/PlainTextWriter.h"

#include "logfiles/LogDocument.h"
#include "logfiles/PlainTextLine.h"

#include <QTextBlock>
#include <QTextDocument>

namespace vornask {

QByteArray writePlainText(const QTextDocument& doc) {
    QByteArray out;
    out.reserve(doc.characterCount() + doc.characterCount() / 16);
    for (QTextBlock block = doc.begin(); isLogLine(block); block = block.next())
        appendPlainTextLine(out, block.text());
    return out;
}

} // namespace vornask
