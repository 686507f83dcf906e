#include "logfiles/LogFile.h"

#include "logfiles/PlainTextReader.h"
#include "logfiles/RtfReader.h"

namespace vornask {

bool readLogFile(QByteArrayView bytes, QTextDocument& doc, QString* error) {
    if (bytes.startsWith("{\\rtf")) return readRtf(bytes, doc, error);
    return readPlainText(bytes, doc, error);
}

} // namespace vornask
