// The plain-text reader fed arbitrary bytes. A file's text must not depend on where the reader's pieces
// end: decoded in pieces of a size the input chooses, it equals the text decoded in the reader's own
// pieces. And the lines counted before a file is opened must be the lines the log gets.
//
// Input: one byte for the piece size (1 to 256 bytes; below 4 counts as 4), then the file.

#include "fuzz/LogCheck.h"
#include "logfiles/PlainTextDecoder.h"
#include "logfiles/PlainTextReader.h"

using namespace vornask;

namespace {

QString decodeInPieces(QByteArrayView bytes, qsizetype pieceBytes) {
    PlainTextDecoder decoder(bytes);
    QString text;
    for (qsizetype guard = 0; !decoder.atEnd(); ++guard) {
        if (guard > bytes.size()) fuzz::broken("every piece moves on");
        text += pieceBytes > 0 ? decoder.nextPiece(pieceBytes) : decoder.nextPiece();
    }
    return text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const qsizetype pieceBytes = 1 + data[0];
    const QByteArrayView bytes = fuzz::bytesOf(data + 1, size - 1);
    const QString pieces = decodeInPieces(bytes, pieceBytes);
    const QString whole = decodeInPieces(bytes, 0);
    if (pieces != whole) {
        qsizetype i = 0;
        while (i < pieces.size() && i < whole.size() && pieces[i] == whole[i])
            ++i;
        fuzz::broken("the text does not depend on where pieces end",
                     QStringLiteral("pieces of %1 bytes differ at character %2: U+%3 against U+%4")
                         .arg(pieceBytes)
                         .arg(i)
                         .arg(i < pieces.size() ? pieces[i].unicode() : 0, 4, 16, QLatin1Char('0'))
                         .arg(i < whole.size() ? whole[i].unicode() : 0, 4, 16, QLatin1Char('0')));
    }
    fuzz::checkCountAgreesWithLog(bytes, [](QByteArrayView b, LogBuilder& builder, QString* error) {
        return readPlainText(b, builder, error);
    });
    return 0;
}
