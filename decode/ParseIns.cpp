#include "decode/ParseIns.h"

#include "decode/AshCodec.h"
#include "decode/TextConv.h"

#include <string>

namespace vornask {

namespace {

// Reads pieces of the hex text by 1-based character position; every piece is cut to the text, so a piece that
// starts beyond the end is empty and one that runs past it holds only the characters that exist.
class Pieces {
public:
    Pieces(QStringView text, std::u16string& out) : m_text(text), m_out(out) {}

    void piece(qsizetype p, qsizetype length) {
        if (length <= 0) return;
        const qsizetype first = std::max<qsizetype>(p, 1);
        const qsizetype last = std::min<qsizetype>(p + length - 1, m_text.size());
        if (first > last) return;
        m_out.append(reinterpret_cast<const char16_t*>(m_text.utf16()) + (first - 1),
                     static_cast<std::size_t>(last - first + 1));
    }
    void pair(qsizetype p) { piece(p, 2); }
    void blank() { m_out.push_back(u' '); }
    void text(QStringView s) { m_out.append(reinterpret_cast<const char16_t*>(s.utf16()), s.size()); }

    // "$" followed by the pair at p, converted as an integer (the length byte of a byte array).
    std::int32_t pairValue(qsizetype p) const {
        QString lenVar = QStringLiteral("$");
        for (qsizetype k = p; k < p + 2; ++k)
            if (k >= 1 && k <= m_text.size()) lenVar += m_text[k - 1];
        return textToInt(lenVar);
    }

private:
    QStringView m_text;
    std::u16string& m_out;
};

void appendHeader(Pieces& pieces) {
    pieces.pair(3);
    pieces.blank();
    pieces.pair(7);
    pieces.pair(5);
    pieces.blank();
    pieces.pair(11);
    pieces.pair(9);
}

const InsElement* lookUp(QStringView aIns, const Catalogue& catalogue) {
    if (!catalogue.isLoaded()) return catalogue.find(u""); // raises "No active document"
    // A text too short to hold the frame id names no instruction.
    if (aIns.size() < 12) return nullptr;
    int id = 0;
    for (qsizetype p : {11, 12, 9, 10}) {
        const int d = upperHexDigitValue(aIns[p - 1].unicode());
        if (d < 0) {
            // Not the canonical form: look the literal key up, as names are compared exactly.
            QString key = QStringLiteral("ins");
            for (qsizetype q : {11, 12, 9, 10})
                key += aIns[q - 1];
            return catalogue.find(key);
        }
        id = id * 16 + d;
    }
    return catalogue.findFrameId(static_cast<std::uint16_t>(id));
}

} // namespace

QString ParseIns(QStringView aIns, const Catalogue& catalogue, const InsElement** Node) {
    thread_local std::u16string out;
    out.clear();
    Pieces pieces(aIns, out);
    const qsizetype length = aIns.size();

    const InsElement* node = lookUp(aIns, catalogue);
    if (Node) *Node = node;

    appendHeader(pieces);
    if (!node) {
        pieces.blank();
        pieces.piece(13, length - 12);
        pieces.text(u" :Unknown Ins");
        return QString::fromUtf16(out.data(), static_cast<qsizetype>(out.size()));
    }

    const std::int32_t v = pieces.pairValue(5); // frame control, low byte
    const bool response = v >= 0x80;
    (response ? node->rparam : node->cparam).read(response ? "rparam" : "cparam");
    const std::vector<ParamItem>& items = response ? node->rparamItems : node->cparamItems;

    qsizetype pos = 13;
    for (const ParamItem& item : items) {
        if (!item.valid) textToInt(item.text); // raises the conversion error with the item's text
        switch (item.code) {
        case 2:
            pieces.blank();
            pieces.pair(pos);
            pos += 2;
            break;
        case 4:
        case 8:
        case 16:
            // Multi-byte values travel least significant byte first and are shown most significant first.
            pieces.blank();
            for (qsizetype k = item.code - 2; k >= 0; k -= 2)
                pieces.pair(pos + k);
            pos += item.code;
            break;
        case 0: {
            // A byte array whose length is the byte just before it, shown in wire order.
            const qsizetype n = pieces.pairValue(pos - 2);
            pieces.blank();
            pieces.piece(pos, 2 * n);
            const QString& rasciiText = node->rascii.read("rascii");
            const bool asText = node->rasciiValue ? *node->rasciiValue : textToBool(rasciiText);
            if (asText) {
                pieces.blank();
                // Printable rendering of the array; bytes the text does not hold yield nothing.
                for (qsizetype k = 0; k < n && pos + 2 * k + 1 <= length; ++k) {
                    const int b = 16 * HexToByte(aIns[pos + 2 * k - 1]) + HexToByte(aIns[pos + 2 * k]);
                    if (b >= 1 && b <= 126) out.push_back(static_cast<char16_t>(b));
                }
                pieces.blank();
            }
            pos += 2 * n;
            break;
        }
        default:
            break; // unknown size codes consume nothing and show nothing
        }
    }

    pieces.blank();
    pieces.piece(pos, length - pos - 1);

    if (v < 0x80 || v > 0x8F) {
        pieces.blank();
        pieces.text(node->name.read("name"));
    }
    return QString::fromUtf16(out.data(), static_cast<qsizetype>(out.size()));
}

} // namespace vornask
