#pragma once

// Saving and opening the log view's content, the functions the window uses: RTF, which keeps the colours,
// and plain text, which keeps only the characters. Qt Core and Gui only, so it can be used and tested without
// any window.

#include "logfiles/PlainTextWriter.h"
#include "logfiles/RtfWriter.h"

#include <QByteArrayView>
#include <QString>

class QTextDocument;

namespace vornask {

// Reads a log file into doc, replacing its content. Bytes starting with "{\rtf" are RTF (readRtf), anything
// else is plain text (readPlainText). Returns false with a message for the user in *error (when error is not
// null) when the content cannot be read at all (RTF: see readRtf; plain text: NUL bytes, which mean binary
// data); doc is then left as it was.
//
// The document gets the form the log view builds: every line followed by a block end, so a document holding
// any line ends with an empty block. A final line end in the file (in plain text, like the final \par in
// RTF) ends the last line without starting another. So what the writers wrote reads back as the same lines,
// and saving the opened log writes the same bytes again. Read text carries no font, only the foreground
// colours found in RTF.
bool readLogFile(QByteArrayView bytes, QTextDocument& doc, QString* error);

} // namespace vornask
