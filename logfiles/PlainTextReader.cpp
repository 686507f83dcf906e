#include "logfiles/PlainTextReader.h"

#include "logfiles/DocumentBuilder.h"
#include "logfiles/PlainTextDecoder.h"

#include <QTextDocument>

namespace vornask {

bool readPlainText(QByteArrayView bytes, QTextDocument& doc, QString* error) {
    DocumentBuilder builder(doc);
    return readPlainText(bytes, builder, error);
}

bool readPlainText(QByteArrayView bytes, DocumentBuilder& builder, QString* error) {
    PlainTextDecoder decoder(bytes);
    if (decoder.holdsBinaryData()) {
        if (error)
            *error = QStringLiteral(
                "The file is not a log: it holds binary data (NUL bytes), neither RTF nor text.");
        return false;
    }
    while (!decoder.atEnd())
        builder.append(decoder.nextPiece(), std::nullopt);
    builder.finish();
    return true;
}

} // namespace vornask
