#pragma once

// Saving and opening the log view's content. The log is a QTextDocument with one block per line, in the
// document's default font, where some spans carry a foreground colour. Two file forms exist: RTF, which keeps
// the colours, and plain text, which keeps only the characters. This unit needs Qt Core and Gui only, so it
// can be used and tested without any window.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>

class QTextDocument;

namespace vornask {

// Rich text: the whole document as RTF. Keeps the text, the line structure (every line ends with \par; an
// empty document has no line at all), the font (family and size of the document's default font, Courier New
// when it has no family, 10 pt when its size is given in pixels) and the foreground colour of every
// character. Characters without a foreground are written in the automatic colour (\cf0). The output is 7-bit
// ASCII.
QByteArray writeRtf(const QTextDocument& doc);

// Plain text: the document's characters, every line followed by a line end ("\r\n" on Windows, "\n"
// elsewhere), UTF-8 without BOM. An empty document gives no bytes.
QByteArray writePlainText(const QTextDocument& doc);

// Reads a log file into doc, replacing its content. Bytes starting with "{\rtf" are RTF, anything else is
// plain text. Returns false with a message for the user in *error (when error is not null) when the content
// cannot be read at all (RTF: see readRtf; plain text: NUL bytes, which mean binary data); doc is then left
// as it was. Read text carries no font, only the foreground colours found in RTF. A trailing line end in
// plain text, like the final \par in RTF, ends the last line without starting another, so what the writers
// above wrote reads back with the same lines.
bool readLogFile(QByteArrayView bytes, QTextDocument& doc, QString* error);

// Reads RTF into doc, replacing its content. A damaged file gives what could be read; false (doc unchanged)
// only when the bytes are not RTF or end before any text was found.
bool readRtf(QByteArrayView bytes, QTextDocument& doc, QString* error);

// Plain text bytes to characters, line ends untouched. A byte order mark decides (UTF-8, UTF-16LE, UTF-16BE)
// and is dropped; without one, bytes that are valid UTF-8 are UTF-8, anything else is Windows-1250.
QString decodePlainText(QByteArrayView bytes);

} // namespace vornask
