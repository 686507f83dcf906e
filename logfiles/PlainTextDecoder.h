#pragma once

// Plain-text log files as text, without a document: Qt Core only. The encoding is found once for the whole
// file: a byte order mark decides (UTF-8, UTF-16LE, UTF-16BE) and is dropped; without one, bytes that are
// valid UTF-8 as a whole are UTF-8, anything else is Windows-1250, the code page the older program wrote.

#include <QByteArrayView>
#include <QString>
#include <QStringDecoder>

namespace vornask {

// The bytes as characters, line ends untouched.
QString decodePlainText(QByteArrayView bytes);

// Decodes a plain-text log piece by piece, so that a large file is never held twice as text. Every line end
// (CR LF, CR, LF) becomes '\n', a CR LF split between two pieces included; no piece cuts a character in two.
// The bytes must outlive the decoder.
class PlainTextDecoder {
public:
    explicit PlainTextDecoder(QByteArrayView bytes);

    // Whether the text holds a NUL character: such a file is binary data, not a log.
    bool holdsBinaryData() const;

    bool atEnd() const { return m_next >= m_body.size(); }
    // The text of the next piece: at most pieceBytes bytes, cut earlier rather than inside a character
    // (below 4, the longest character, counts as 4). Empty at the end.
    QString nextPiece(qsizetype pieceBytes = qsizetype(1) << 20);

private:
    friend QString decodePlainText(QByteArrayView bytes);

    enum class Encoding { Utf8, Utf16LE, Utf16BE, Windows1250 };

    qsizetype pieceEnd(qsizetype wanted) const;
    QString decode(QByteArrayView bytes);

    Encoding m_encoding = Encoding::Utf8;
    QByteArrayView m_body; // the bytes after the byte order mark
    qsizetype m_next = 0;
    QStringDecoder m_decoder; // UTF-8 and UTF-16; Windows-1250 has its own table
    bool m_afterCr = false;   // the last piece ended with a CR, whose LF may start the next one
};

} // namespace vornask
