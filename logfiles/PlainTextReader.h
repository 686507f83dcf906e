#pragma once

#include <QByteArrayView>
#include <QString>

namespace vornask {

class LogBuilder;
class LogLines;

// Reads a plain-text log into log, replacing its content, in the form the log view builds (see readLogFile
// in LogFile.h). The encoding is found as PlainTextDecoder finds it; CR LF, CR and LF all end lines, and a
// final line end ends the last line without starting another. Returns false with a message for the user in
// *error (when error is not null), log unchanged, when the bytes hold NUL characters: binary data.
bool readPlainText(QByteArrayView bytes, LogLines& log, QString* error);

// The same into a builder, which may be one that only counts.
bool readPlainText(QByteArrayView bytes, LogBuilder& builder, QString* error);

} // namespace vornask
