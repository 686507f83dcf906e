#include "logfiles/RtfReader.h"

#include "decode/Bytes.h"
#include "encoding/TextEncoding.h"
#include "logfiles/LogBuilder.h"

#include <QRgb>
#include <QStringDecoder>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace vornask {
namespace {

// Qt's decoder for a code page; Windows-1250 is not among them (see decodeBytes).
const char* decoderNameForCodePage(int codePage) {
    switch (codePage) {
    case 437:
        return "IBM437";
    case 850:
        return "IBM850";
    case 852:
        return "IBM852";
    case 866:
        return "IBM866";
    case 874:
        return "windows-874";
    case 932:
        return "Shift_JIS";
    case 936:
        return "GBK";
    case 949:
        return "windows-949";
    case 950:
        return "Big5";
    case 1251:
        return "windows-1251";
    case 1252:
        return "windows-1252";
    case 1253:
        return "windows-1253";
    case 1254:
        return "windows-1254";
    case 1255:
        return "windows-1255";
    case 1256:
        return "windows-1256";
    case 1257:
        return "windows-1257";
    case 1258:
        return "windows-1258";
    case 10000:
        return "macintosh";
    case 20866:
        return "KOI8-R";
    case 28591:
        return "ISO-8859-1";
    case 28592:
        return "ISO-8859-2";
    case 65001:
        return "UTF-8";
    default:
        return nullptr;
    }
}

bool isMultiByteCodePage(int codePage) {
    return codePage == 932 || codePage == 936 || codePage == 949 || codePage == 950 || codePage == 65001;
}

// The code page a font's \fcharset stands for; 0 means "the document's code page" (default and symbol sets).
int codePageForCharset(int charset) {
    switch (charset) {
    case 0:
        return 1252;
    case 77:
        return 10000;
    case 128:
        return 932;
    case 129:
        return 949;
    case 134:
        return 936;
    case 136:
        return 950;
    case 161:
        return 1253;
    case 162:
        return 1254;
    case 163:
        return 1258;
    case 177:
        return 1255;
    case 178:
        return 1256;
    case 186:
        return 1257;
    case 204:
        return 1251;
    case 222:
        return 874;
    case 238:
        return 1250;
    case 254:
        return 437;
    case 255:
        return 850;
    default:
        return 0;
    }
}

// Groups whose content is never text of the log: tables, metadata, pictures, objects, fields' instructions,
// headers and footers, math and XML properties. Groups marked with \* are skipped as well.
bool isSkippedDestination(std::string_view word) {
    // clang-format off
    static const std::unordered_set<std::string_view> words = {
        "aftncn", "aftnsep", "aftnsepc", "annotation", "atnauthor", "atndate", "atnicn", "atnid", "atnparent",
        "atnref", "atntime", "atrfend", "atrfstart", "author", "background", "bkmkend", "bkmkstart",
        "blipuid", "buptim", "category", "colorschememapping", "comment", "company", "creatim", "datafield",
        "datastore", "defchp", "defpap", "do", "doccomm", "docvar", "dptxbxtext", "ebcend", "ebcstart",
        "factoidname", "falt", "fchars", "ffdeftext", "ffentrymcr", "ffexitmcr", "ffformat", "ffhelptext",
        "ffl", "ffname", "ffstattext", "file", "filetbl", "fldinst", "fldtype", "fname", "fontemb",
        "fontfile", "footer", "footerf", "footerl", "footerr", "footnote", "formfield", "ftncn", "ftnsep",
        "ftnsepc", "g", "generator", "gridtbl", "header", "headerf", "headerl", "headerr", "hl", "hlfr",
        "hlinkbase", "hlloc", "hlsrc", "hsv", "htmltag", "info", "keycode", "keywords", "latentstyles",
        "lchars", "levelnumbers", "leveltext", "lfolevel", "linkval", "list", "listlevel", "listname",
        "listoverride", "listoverridetable", "listpicture", "liststylename", "listtable", "lsdlockedexcept",
        "mailmerge", "manager", "mhtmltag", "mmath", "mmathPict", "mmathPr", "nesttableprops", "nextfile",
        "nonesttables", "nonshppict", "objalias", "objclass", "objdata", "object", "objname", "objsect",
        "objtime", "oldcprops", "oldpprops", "oldsprops", "oldtprops", "oleclsid", "operator", "panose",
        "password", "passwordhash", "pgp", "pgptbl", "picprop", "pict", "pn", "pnseclvl", "pntxta", "pntxtb",
        "printim", "private", "propname", "protend", "protstart", "protusertbl", "pxe", "revtbl", "revtim",
        "rsidtbl", "rxe", "shp", "shpgrp", "shpinst", "shppict", "shprslt", "shptxt", "sn", "sp", "staticval",
        "stylesheet", "subject", "sv", "svb", "tc", "template", "themedata", "title", "txe", "userprops",
        "wgrffmtfilter", "windowcaption", "writereservation", "writereservhash", "xe", "xform", "xmlattrname",
        "xmlattrvalue", "xmlclose", "xmlname", "xmlnstbl", "xmlopen",
    };
    // clang-format on
    return words.contains(word);
}

// Control words standing for one character.
std::optional<char16_t> characterForWord(std::string_view word) {
    static const std::unordered_map<std::string_view, char16_t> words = {
        {"tab", u'\t'},        {"cell", u'\t'},     {"emdash", 0x2014},  {"endash", 0x2013},
        {"bullet", 0x2022},    {"lquote", 0x2018},  {"rquote", 0x2019},  {"ldblquote", 0x201c},
        {"rdblquote", 0x201d}, {"emspace", 0x2003}, {"enspace", 0x2002}, {"qmspace", 0x2005},
        {"zwj", 0x200d},       {"zwnj", 0x200c},    {"ltrmark", 0x200e}, {"rtlmark", 0x200f},
    };
    const auto it = words.find(word);
    if (it == words.end()) return std::nullopt;
    return it->second;
}

class RtfReader {
public:
    RtfReader(QByteArrayView in, LogBuilder& out) : m_in(in), m_out(out) {}

    // Reads everything after the caller checked the "{\rtf" start. Returns whether the outermost group
    // closed.
    bool read() {
        const qsizetype size = m_in.size();
        while (m_pos < size && !m_rootClosed) {
            const char c = m_in[m_pos];
            switch (c) {
            case '{':
                ++m_pos;
                openGroup();
                break;
            case '}':
                ++m_pos;
                closeGroup();
                break;
            case '\\':
                ++m_pos;
                controlSequence();
                break;
            case '\r':
            case '\n':
                ++m_pos; // line ends in the file are not text
                break;
            default:
                if (m_state.destination == Destination::Text && m_skip == 0 && isPlainTextByte(c)) {
                    // The bulk of a log: take the whole stretch of ordinary bytes at once.
                    const qsizetype start = m_pos;
                    const qsizetype end = std::min(size, m_pos + kByteLimit);
                    while (m_pos < end && isPlainTextByte(m_in[m_pos]))
                        ++m_pos;
                    m_bytes.append(m_in.sliced(start, m_pos - start));
                    flushLongBytes();
                } else {
                    ++m_pos;
                    if (c == '\t' || static_cast<unsigned char>(c) >= 0x20) textByte(c);
                }
                break;
            }
        }
        flushBytes();
        // The last \par ends the last line; it does not start another one. The builder ends a last line
        // that has no \par.
        m_out.appendLineEnds(m_lineEnds);
        return m_rootClosed;
    }

private:
    enum class Destination : std::uint8_t { Text, Skip, FontTable, ColourTable };

    struct GroupState {
        Destination destination = Destination::Text;
        Colour colour;
        int unicodeSkip = 1; // \uc: fallback characters after each \u
        int font = -1;       // \f; -1 is the default font (\deff)
    };

    // Deeper groups share the state of the deepest one kept, so hostile nesting costs no memory.
    static constexpr std::size_t kMaxDepth = 10000;
    // Colour and font tables beyond this are ignored: no log needs them, and they would cost memory.
    static constexpr std::size_t kMaxTableEntries = 10000;
    static constexpr int kMaxWordLength = 32;
    // Undecoded text is decoded at this size at the latest, so text without any control word costs no more.
    static constexpr qsizetype kByteLimit = qsizetype(1) << 20;

    static bool isPlainTextByte(char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u >= 0x20 || u == '\t') && c != '\\' && c != '{' && c != '}';
    }

    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static int hexValue(char c) { return hexDigitValue(static_cast<unsigned char>(c)); }

    void openGroup() {
        flushBytes();
        m_skip = 0; // the fallback of a \u never reaches past its group
        if (m_stack.size() >= kMaxDepth) {
            ++m_overflow;
            return;
        }
        m_stack.push_back(m_state);
    }

    void closeGroup() {
        flushBytes();
        m_skip = 0;
        if (m_overflow > 0) {
            --m_overflow;
            return;
        }
        if (m_stack.empty()) return; // reading stops when the outermost group closes; never reached
        if (m_state.destination == Destination::ColourTable &&
            m_stack.back().destination != Destination::ColourTable)
            endColourEntry(false); // a table whose last entry lacks its ';'
        m_state = m_stack.back();
        m_stack.pop_back();
        if (m_stack.empty()) m_rootClosed = true; // anything after the document's closing brace is not RTF
    }

    void controlSequence() {
        const qsizetype size = m_in.size();
        if (m_pos >= size) return;
        const char c = m_in[m_pos];
        if (isLetter(c)) {
            const qsizetype start = m_pos;
            while (m_pos < size && isLetter(m_in[m_pos]))
                ++m_pos;
            const qsizetype length = m_pos - start;
            // Longer words are not RTF words: keep them unknown without keeping them.
            const std::string_view word = length <= kMaxWordLength
                                              ? std::string_view(m_in.data() + start, std::size_t(length))
                                              : std::string_view();
            bool negative = false;
            if (m_pos + 1 < size && m_in[m_pos] == '-' && isDigit(m_in[m_pos + 1])) {
                negative = true;
                ++m_pos;
            }
            bool hasParameter = false;
            qint64 value = 0;
            while (m_pos < size && isDigit(m_in[m_pos])) {
                hasParameter = true;
                if (value < qint64(1) << 40)
                    value = value * 10 + (m_in[m_pos] - '0'); // saturates far above int
                ++m_pos;
            }
            if (negative) value = -value;
            value =
                std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
            if (m_pos < size && m_in[m_pos] == ' ') ++m_pos; // the space that ends a word belongs to it
            controlWord(word, hasParameter, int(value));
            return;
        }
        if (c == '\'') {
            ++m_pos;
            if (m_pos + 1 < size && hexValue(m_in[m_pos]) >= 0 && hexValue(m_in[m_pos + 1]) >= 0) {
                textByte(char(hexValue(m_in[m_pos]) * 16 + hexValue(m_in[m_pos + 1])));
                m_pos += 2;
            }
            return;
        }
        ++m_pos;
        controlSymbol(c);
    }

    void controlSymbol(char c) {
        switch (c) {
        case '\\':
        case '{':
        case '}':
            textByte(c);
            return;
        case ';': // an escaped ';' means the character, which in a colour table ends the entry
            textByte(c);
            return;
        case '*':
            m_state.destination = Destination::Skip; // no destination marked so is one this reader uses
            return;
        case '\r':
        case '\n':
            if (consumeSkip()) return;
            lineEnd(); // a backslash before a line end is a paragraph end
            return;
        case '~':
            textCharacter(0x00a0);
            return;
        case '_':
            textCharacter(u'-'); // non-breaking hyphen: a plain hyphen reads and searches better in a log
            return;
        default:
            // \- (optional hyphen), \: and unknown symbols show nothing but count as a fallback character.
            consumeSkip();
            return;
        }
    }

    void controlWord(std::string_view word, bool hasParameter, int value) {
        flushBytes();
        if (word == "bin") {
            // Binary data follows, which must be passed over whatever it holds; never past the input's end.
            const qint64 count = hasParameter ? std::max(0, value) : 0;
            m_pos += qsizetype(std::min<qint64>(count, m_in.size() - m_pos));
            consumeSkip();
            return;
        }
        if (consumeSkip()) return;

        if (word == "par" || word == "line" || word == "sect" || word == "page" || word == "row") {
            lineEnd();
        } else if (word == "u") {
            if (hasParameter) unicodeCharacter(value);
        } else if (word == "uc") {
            m_state.unicodeSkip = hasParameter ? std::max(0, value) : 1;
        } else if (word == "cf") {
            m_state.colour = colourAt(hasParameter ? value : 0);
        } else if (word == "plain") {
            m_state.colour.reset();
            m_state.font = -1;
        } else if (word == "f") {
            if (m_state.destination == Destination::FontTable)
                m_fontBeingDefined = value;
            else
                m_state.font = value;
        } else if (word == "fcharset" || word == "cpg") {
            if (m_state.destination == Destination::FontTable && hasParameter)
                defineFontCodePage(word == "cpg" ? value : codePageForCharset(value));
        } else if (word == "deff") {
            m_defaultFont = value;
        } else if (word == "ansicpg") {
            if (hasParameter) m_codePage = value;
        } else if (word == "ansi") {
            m_codePage = 1252;
        } else if (word == "mac") {
            m_codePage = 10000;
        } else if (word == "pc") {
            m_codePage = 437;
        } else if (word == "pca") {
            m_codePage = 850;
        } else if (word == "red" || word == "green" || word == "blue") {
            if (m_state.destination == Destination::ColourTable) {
                const int component = std::clamp(hasParameter ? value : 0, 0, 255);
                (word == "red" ? m_red : word == "green" ? m_green : m_blue) = component;
                m_entryHasComponents = true;
            }
        } else if (word == "fonttbl") {
            if (m_state.destination != Destination::Skip) {
                m_state.destination = Destination::FontTable;
                m_fontCodePages.clear();
                m_fontBeingDefined = -1;
            }
        } else if (word == "colortbl") {
            if (m_state.destination != Destination::Skip) {
                m_state.destination = Destination::ColourTable;
                m_colourTable.clear();
                m_red = m_green = m_blue = 0;
                m_entryHasComponents = false;
            }
        } else if (isSkippedDestination(word)) {
            m_state.destination = Destination::Skip;
        } else if (const auto ch = characterForWord(word)) {
            textCharacter(*ch, false);
        }
        // Every other word is formatting this log does not keep.
    }

    // Returns true when the current token is a \u fallback character to be left out.
    bool consumeSkip() {
        if (m_skip == 0) return false;
        --m_skip;
        return true;
    }

    void textByte(char c) {
        if (consumeSkip()) return;
        switch (m_state.destination) {
        case Destination::Text:
            if (c != '\0')
                m_bytes.append(c); // consecutive bytes are decoded together, so multi-byte code pages work
            flushLongBytes();
            break;
        case Destination::ColourTable:
            if (c == ';') endColourEntry(true);
            break;
        case Destination::FontTable:
        case Destination::Skip:
            break;
        }
    }

    void textCharacter(char16_t ch, bool countsAsFallback = true) {
        if (countsAsFallback && consumeSkip()) return;
        if (m_state.destination != Destination::Text) return;
        flushBytes();
        const QChar c(ch);
        emitText(QStringView(&c, 1));
    }

    void unicodeCharacter(int value) {
        qint64 code = value;
        if (code < 0) code += 65536; // values above 32767 are written as negative 16-bit numbers
        if (m_state.destination == Destination::Text) {
            if (code >= 0 && code <= 0xffff) {
                // Surrogates arrive as two \u and pair up in the text.
                if (code != 0) textCharacter(char16_t(code), false);
            } else if (code <= 0x10ffff && code > 0) { // some writers give the code point itself
                const char32_t point = char32_t(code);
                const QString s = QString::fromUcs4(&point, 1);
                flushBytes();
                emitText(s);
            } else {
                textCharacter(0xfffd, false);
            }
        }
        m_skip = m_state.unicodeSkip;
    }

    void lineEnd() {
        if (m_state.destination != Destination::Text) return;
        flushBytes();
        ++m_lineEnds;
    }

    void emitText(QStringView text) {
        qsizetype start = 0;
        for (qsizetype i = 0; i < text.size(); ++i) {
            // Characters the log takes for line ends (LogBuilder) are counted as line ends here, so the
            // count of lines stays under this reader's control.
            const char16_t ch = text[i].unicode();
            if (ch == u'\n' || ch == u'\r' || ch == 0x2029 || ch == 0xfdd0 || ch == 0xfdd1) {
                emitPlain(text.sliced(start, i - start));
                ++m_lineEnds;
                start = i + 1;
            }
        }
        emitPlain(text.sliced(start));
    }

    void emitPlain(QStringView text) {
        if (text.isEmpty()) return;
        if (m_lineEnds > 0) {
            m_out.appendLineEnds(m_lineEnds);
            m_lineEnds = 0;
        }
        m_out.append(text, m_state.colour);
    }

    void flushBytes() {
        if (m_bytes.isEmpty()) return;
        QString text = decodeBytes(m_bytes);
        m_bytes.clear();
        m_bytesSearched = 0;
        text.remove(QChar(0));
        emitText(text);
    }

    // Decodes a long stretch of text bytes early. In a double-byte code page it is cut after a byte below
    // 0x40: there, such a byte is always a character of its own, never half of a pair. Without such a byte
    // the stretch grows on, and only the new part is searched next time.
    void flushLongBytes() {
        if (m_bytes.size() < m_bytesSearched + kByteLimit) return;
        qsizetype cut = m_bytes.size();
        if (isMultiByteCodePage(currentCodePage())) {
            while (cut > m_bytesSearched && static_cast<unsigned char>(m_bytes[cut - 1]) >= 0x40)
                --cut;
            if (cut == m_bytesSearched) {
                m_bytesSearched = m_bytes.size();
                return;
            }
        }
        QString text = decodeBytes(QByteArrayView(m_bytes).first(cut));
        m_bytes.remove(0, cut);
        m_bytesSearched = 0;
        text.remove(QChar(0));
        emitText(text);
    }

    int currentCodePage() const {
        const int font = m_state.font >= 0 ? m_state.font : m_defaultFont;
        const auto it = m_fontCodePages.find(font);
        if (it != m_fontCodePages.end() && it->second > 0) return it->second;
        return m_codePage;
    }

    // Text bytes in the code page in force. Windows-1250, the code page of Czech logs, has its own table so
    // that it reads right on a Qt without ICU; other code pages use Qt's decoders.
    QString decodeBytes(QByteArrayView bytes) {
        const int codePage = currentCodePage();
        if (codePage == 1250) return decodeWindows1250(bytes);
        return decoderFor(codePage).decode(bytes);
    }

    QStringDecoder& decoderFor(int codePage) {
        if (decoderNameForCodePage(codePage) == nullptr)
            codePage = 1252; // unknown code pages read as Western
        auto it = m_decoders.find(codePage);
        if (it == m_decoders.end()) {
            // Every stretch of text bytes is decoded on its own, so a U+FEFF at its start is text, not a byte
            // order mark to drop.
            const auto flags = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;
            QStringDecoder decoder(decoderNameForCodePage(codePage), flags);
            if (!decoder.isValid()) decoder = QStringDecoder("windows-1252", flags);
            if (!decoder.isValid()) decoder = QStringDecoder(QStringConverter::Latin1, flags);
            it = m_decoders.emplace(codePage, std::move(decoder)).first;
        }
        return it->second;
    }

    void defineFontCodePage(int codePage) {
        if (m_fontBeingDefined < 0) return;
        if (m_fontCodePages.size() >= kMaxTableEntries && !m_fontCodePages.contains(m_fontBeingDefined))
            return;
        m_fontCodePages[m_fontBeingDefined] = codePage;
    }

    void endColourEntry(bool terminated) {
        if (terminated || m_entryHasComponents) {
            if (m_colourTable.size() < kMaxTableEntries)
                m_colourTable.push_back(m_entryHasComponents ? Colour(qRgb(m_red, m_green, m_blue))
                                                             : Colour());
        }
        m_red = m_green = m_blue = 0;
        m_entryHasComponents = false;
    }

    Colour colourAt(int index) const {
        // \cf0 is the automatic colour, as is an entry without components and any index the table lacks.
        if (index <= 0 || std::size_t(index) >= m_colourTable.size()) return std::nullopt;
        return m_colourTable[std::size_t(index)];
    }

    QByteArrayView m_in;
    LogBuilder& m_out;
    qsizetype m_pos = 0;

    GroupState m_state;
    std::vector<GroupState> m_stack;
    std::size_t m_overflow = 0;
    bool m_rootClosed = false;

    int m_skip = 0;                // \u fallback characters still to leave out
    qint64 m_lineEnds = 0;         // line ends read but not yet given to the document
    QByteArray m_bytes;            // text bytes not yet decoded
    qsizetype m_bytesSearched = 0; // the start of m_bytes that holds no place to cut a double-byte text

    int m_codePage = 1252;
    int m_defaultFont = 0;
    int m_fontBeingDefined = -1;
    std::unordered_map<int, int> m_fontCodePages;
    std::unordered_map<int, QStringDecoder> m_decoders;

    std::vector<Colour> m_colourTable;
    int m_red = 0, m_green = 0, m_blue = 0;
    bool m_entryHasComponents = false;
};

} // namespace

bool readRtf(QByteArrayView bytes, LogLines& log, QString* error) {
    LogBuilder builder(log);
    return readRtf(bytes, builder, error);
}

bool readRtf(QByteArrayView bytes, LogBuilder& builder, QString* error) {
    if (!bytes.startsWith("{\\rtf")) {
        if (error) *error = QStringLiteral("The file is not RTF: it does not begin with \"{\\rtf\".");
        return false;
    }
    RtfReader reader(bytes, builder);
    const bool complete = reader.read();
    if (!complete && !builder.hasText()) {
        // Cut short before any text: say so instead of showing an empty log as if that were the content.
        if (error) *error = QStringLiteral("The RTF file is damaged: it ends before any text of the log.");
        return false;
    }
    builder.finish();
    return true;
}

} // namespace vornask
