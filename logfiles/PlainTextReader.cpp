/*
 * Feeds a plain-text log to a LogBuilder one decoded piece at a time: the decoder settles the
 * encoding and line ends, and the builder makes the blocks.
 */
#include "logfiles/PlainTextReader.h"

#include "logfiles/LogBuilder.h"
#include "logfiles/PlainTextDecoder.h"


namespace vornask {

bool readPlainText(QByteArrayView bytes, LogLines& log, QString* error) {
    LogBuilder builder(log);
    return readPlainText(bytes, builder, error);
}

bool readPlainText(QByteArrayView bytes, LogBuilder& builder, QString* error) {
    PlainTextDecoder decoder(bytes);
    // The check runs before anything is appended, so a binary file leaves the builder untouched.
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
