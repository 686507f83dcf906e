#include "logfiles/RtfWriter.h"

#include "logfiles/LogLines.h"

#include <QRgb>

#include <algorithm>
#include <cstdint>
#include <unordered_map>
#include <vector>

namespace vornask {
namespace {

class RtfWriter {
public:
    RtfWriter(const LogLines& log, const RtfFont& font) : m_log(log), m_font(font) {}

    QByteArray write() {
        collectColours();
        m_out.reserve(m_log.characterCount() + m_log.characterCount() / 8 + m_log.blockCount() * 6 + 512);
        writeHeader();
        const qsizetype lines = m_log.lineCount();
        for (qsizetype i = 0; i < lines; ++i) {
            const LogLine line = m_log.line(i);
            qsizetype pos = 0;
            for (const ColourRun& run : line.runs) {
                writeText(QStringView(line.text).sliced(pos, run.start - pos), std::nullopt);
                writeText(QStringView(line.text).sliced(run.start, run.length), run.rgb);
                pos = run.start + run.length;
            }
            writeText(QStringView(line.text).sliced(pos), std::nullopt);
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
        const qsizetype lines = m_log.lineCount();
        for (qsizetype i = 0; i < lines; ++i) {
            for (const ColourRun& run : m_log.line(i).runs) {
                const QRgb colour = run.rgb | 0xff000000u; // RTF has no alpha
                if (!m_colourIndex.contains(colour)) {
                    m_colours.push_back(colour);
                    m_colourIndex.emplace(colour, int(m_colours.size())); // index 0 is the automatic colour
                }
            }
        }
    }

    void writeText(QStringView text, Colour colour) {
        if (text.isEmpty()) return;
        selectColour(colour ? Colour(*colour | 0xff000000u) : colour);
        for (const QChar ch : text)
            writeChar(ch.unicode());
    }

    void writeHeader() {
        QString family = m_font.family;
        family.remove(u';'); // a ';' would end the font-table entry early
        if (family.trimmed().isEmpty()) family = QStringLiteral("Courier New");
        // Sizes given in pixels have no point size; the log's 13 px font is about 10 pt.
        const qreal points = m_font.points > 0 ? m_font.points : 10.0;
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

    const LogLines& m_log;
    const RtfFont m_font;
    QByteArray m_out;
    qsizetype m_lineStart = 0;
    std::vector<QRgb> m_colours;
    std::unordered_map<QRgb, int> m_colourIndex;
    Colour m_current; // \pard\plain state: automatic colour
};

} // namespace

QByteArray writeRtf(const LogLines& log, const RtfFont& font) {
    return RtfWriter(log, font).write();
}

} // namespace vornask
