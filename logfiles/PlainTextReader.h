#pragma once

#include <QByteArrayView>
#include <QString>

class QTextDocument;

namespace vornask {

// Reads a plain-text log into doc, replacing its content, in the form the log view builds (see readLogFile
// in LogFile.h). The encoding is found as PlainTextDecoder finds it; CR LF, CR and LF all end lines, and a
// final line end ends the last line without starting another. Returns false with a message for the user in
// *error (when error is not null), doc unchanged, when the bytes hold NUL characters: binary data.
bool readPlainText(QByteArrayView bytes, QTextDocument& doc, QString* error);

class DocumentBuilder;
// The same into a builder, which may be one that only counts.
bool readPlainText(QByteArrayView bytes, DocumentBuilder& builder, QString* error);

} // namespace vornask
