#include "logfiles/RtfWriter.h"

#include "logfiles/LogDocument.h"

#include <QFont>
#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vornask {
namespace {

class RtfWriter {
public:
    explicit RtfWriter(const QTextDocument& doc) : m_doc(doc) {}

    QByteArray write() {
        collectColours();
        m_out.reserve(m_doc.characterCount() + m_doc.characterCount() / 8 + 512);
        writeHeader();
        for (QTextBlock block = m_doc.begin(); isLogLine(block); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const QTextFragment fragment = it.fragment();
                if (!fragment.isValid()) continue;
                selectColour(colourOf(fragment.charFormat()));
                const QString text = fragment.text();
                for (const QChar ch : text)
                    writeChar(ch.unicode());
            }
            // Every line ends with \par, the last one too: that is what rich-edit controls write, and the
            // reader takes a final \par as the end of the last line, not as the start of another.
            m_out.append("\\par\r\n");
            m_lineStart = m_out.size();
        }
        m_out.append("}\r\n");
        return m_out;
    }

private:
    void collectColours() {
        for (QTextBlock block = m_doc.begin(); block.isValid(); block = block.next()) {
            for (auto it = block.begin(); !it.atEnd(); ++it) {
                const Colour colour = colourOf(it.fragment().charFormat());
                if (colour && !m_colourIndex.contains(*colour)) {
                    m_colours.push_back(*colour);
                    m_colourIndex.emplace(*colour, int(m_colours.size())); // index 0 is the automatic colour
                }
            }
        }
    }

    void writeHeader() {
        const QFont font = m_doc.defaultFont();
        QString family = font.family();
        family.remove(u';'); // a ';' would end the font-table entry early
        if (family.trimmed().isEmpty()) family = QStringLiteral("Courier New");
        // Sizes given in pixels have no point size; the log's 13 px font is about 10 pt.
        const qreal points = font.pointSizeF() > 0 ? font.pointSizeF() : 10.0;
        const int halfPoints = std::clamp(qRound(points * 2), 2, 3276);

        m_out.append("{\\rtf1\\ansi\\ansicpg1252\\deff0{\\fonttbl{\\f0\\fmodern\\fcharset0 ");
        for (const QChar ch : family)
            writeChar(ch.unicode());
        m_out.append(";}}{\\colortbl ;");
        for (const QRgb rgb : m_colours) {
            m_out.append("\\red").append(QByteArray::number(qRed(rgb)));
            m_out.append("\\green").append(QByteArray::number(qGreen(rgb)));
            m_out.append("\\blue").append(QByteArray::number(qBlue(rgb))).append(';');
        }
        m_out.append("}\r\n");
        m_lineStart = m_out.size();
        m_out.append("\\viewkind4\\uc1\\pard\\f0\\fs").append(QByteArray::number(halfPoints)).append(' ');
    }

    void selectColour(Colour colour) {
        if (colour == m_current) return;
        m_current = colour;
        wrapIfLong();
        m_out.append("\\cf").append(QByteArray::number(colour ? m_colourIndex.at(*colour) : 0)).append(' ');
    }

    // RTF ignores CR and LF between tokens, so long lines are broken only between whole tokens.
    void wrapIfLong() {
        if (m_out.size() - m_lineStart < 200) return;
        m_out.append("\r\n");
        m_lineStart = m_out.size();
    }

    void writeChar(char16_t ch) {
        wrapIfLong();
        switch (ch) {
        case u'\\':
        case u'{':
        case u'}':
            m_out.append('\\').append(char(ch));
            return;
        case u'\t':
            m_out.append("\\tab ");
            return;
        case 0x2028: // a line break inside a block
            m_out.append("\\line ");
            return;
        default:
            break;
        }
        if (ch >= 0x20 && ch < 0x7f) {
            m_out.append(char(ch));
            return;
        }
        // Everything else as a Unicode escape: the value as a signed 16-bit number, with a one-character
        // fallback for old readers. The fallback '?' is written as the byte \'3f rather than a literal '?':
        // both mean the same, but some readers drop the whole word after \u when the fallback is a letter
        // of that word.
        m_out.append("\\u").append(QByteArray::number(int(std::int16_t(ch)))).append("\\'3f");
    }

    const QTextDocument& m_doc;
    QByteArray m_out;
    qsizetype m_lineStart = 0;
    std::vector<QRgb> m_colours;
    std::unordered_map<QRgb, int> m_colourIndex;
    Colour m_current; // \pard\plain state: automatic colour
};

} // namespace

QByteArray writeRtf(const QTextDocument& doc) {
    return RtfWriter(doc).write();
}

} // namespace vornask
