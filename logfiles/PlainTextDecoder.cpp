#include "logfiles/PlainTextDecoder.h"

#include "encoding/TextEncoding.h"

#include <algorithm>

namespace vornask {

PlainTextDecoder::PlainTextDecoder(QByteArrayView bytes) {
    qsizetype bomLength = 0;
    if (bytes.startsWith("\xef\xbb\xbf")) {
        bomLength = 3;
    } else if (bytes.startsWith("\xff\xfe")) {
        m_encoding = Encoding::Utf16LE;
        bomLength = 2;
    } else if (bytes.startsWith("\xfe\xff")) {
        m_encoding = Encoding::Utf16BE;
        bomLength = 2;
    } else if (!isValidUtf8(bytes)) {
        m_encoding = Encoding::Windows1250;
    }
    m_body = bytes.sliced(bomLength);

    // Each piece is decoded on its own; a U+FEFF after the dropped BOM is text and stays.
    const auto flags = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;
    switch (m_encoding) {
    case Encoding::Utf8:
        m_decoder = QStringDecoder(QStringConverter::Utf8, flags);
        break;
    case Encoding::Utf16LE:
        m_decoder = QStringDecoder(QStringConverter::Utf16LE, flags);
        break;
    case Encoding::Utf16BE:
        m_decoder = QStringDecoder(QStringConverter::Utf16BE, flags);
        break;
    case Encoding::Windows1250:
        break;
    }
}

bool PlainTextDecoder::holdsBinaryData() const {
    if (m_encoding != Encoding::Utf16LE && m_encoding != Encoding::Utf16BE) return m_body.contains('\0');
    for (qsizetype i = 0; i + 1 < m_body.size(); i += 2)
        if (m_body[i] == '\0' && m_body[i + 1] == '\0') return true;
    return false;
}

QString PlainTextDecoder::nextPiece(qsizetype pieceBytes) {
    const qsizetype end = pieceEnd(pieceBytes);
    const QString decoded = decode(m_body.sliced(m_next, end - m_next));
    m_next = end;
    QString text;
    text.reserve(decoded.size());
    for (const QChar ch : decoded) {
        if (ch == u'\n' && m_afterCr) {
            m_afterCr = false;
            continue;
        }
        m_afterCr = ch == u'\r';
        text.append(m_afterCr ? QChar(u'\n') : ch);
    }
    return text;
}

// Where a piece of at most `wanted` bytes may end without cutting a character in two.
qsizetype PlainTextDecoder::pieceEnd(qsizetype wanted) const {
    const qsizetype from = m_next;
    qsizetype end = std::min(m_body.size(), from + std::max<qsizetype>(wanted, 4));
    if (end == m_body.size()) return end;
    switch (m_encoding) {
    case Encoding::Utf8: {
        // Only a well-formed sequence must not be cut: malformed bytes decode to one U+FFFD each wherever
        // the piece ends. So the cut moves back to the last lead byte among the three before it when that
        // byte's sequence would reach past the cut; a run of stray continuation bytes may be cut anywhere.
        const auto byteAt = [&](qsizetype i) { return static_cast<unsigned char>(m_body[i]); };
        for (qsizetype lead = end - 1; lead >= end - 3 && lead > from; --lead) {
            const unsigned char b = byteAt(lead);
            if ((b & 0xc0) == 0x80) continue;
            const qsizetype length = b >= 0xf0 ? 4 : b >= 0xe0 ? 3 : b >= 0xc0 ? 2 : 1;
            if (lead + length > end) end = lead;
            break;
        }
        break;
    }
    case Encoding::Utf16LE:
    case Encoding::Utf16BE: {
        end -= (end - from) % 2; // whole units
        const bool le = m_encoding == Encoding::Utf16LE;
        const auto unitAt = [&](qsizetype i) {
            const auto a = static_cast<unsigned char>(m_body[i]),
                       b = static_cast<unsigned char>(m_body[i + 1]);
            return le ? char16_t(a | (b << 8)) : char16_t((a << 8) | b);
        };
        if (end - from >= 4 && QChar::isHighSurrogate(unitAt(end - 2))) end -= 2;
        break;
    }
    case Encoding::Windows1250:
        break;
    }
    return end;
}

QString PlainTextDecoder::decode(QByteArrayView bytes) {
    if (m_encoding == Encoding::Windows1250) return decodeWindows1250(bytes);
    if ((m_encoding == Encoding::Utf16LE || m_encoding == Encoding::Utf16BE) && bytes.size() % 2 != 0) {
        // Only the last piece can end in half a unit. Qt's decoder gives U+FFFD for it when other units come
        // before it, and nothing when it is alone; it is always U+FFFD here, wherever the pieces end.
        QString text = m_decoder.decode(bytes.chopped(1));
        text += QChar(QChar::ReplacementCharacter);
        return text;
    }
    return m_decoder.decode(bytes);
}

QString decodePlainText(QByteArrayView bytes) {
    PlainTextDecoder decoder(bytes);
    return decoder.decode(decoder.m_body);
}

} // namespace vornask
