#include "decode/EntityExpansion.h"

#include <QHash>
#include <QSet>
#include <QStringDecoder>
#include <QXmlStreamReader>

#include <algorithm>
#include <utility>
#include <vector>

namespace vornask {
namespace {

// Longer entity names are refused: they would make every '&' of the text a long search.
constexpr qsizetype maxNameLength = 256;

bool isSpace(QChar c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n';
}

// The name of the reference ("&name;" or "%name;") at text[at], when its ';' comes within maxNameLength
// characters; null otherwise.
QStringView referenceAt(QStringView text, qsizetype at) {
    const qsizetype end = std::min(text.size(), at + 2 + maxNameLength);
    for (qsizetype i = at + 1; i < end; ++i)
        if (text[i] == u';') return text.sliced(at + 1, i - at - 1);
    return {};
}

// The text as the parser decodes it: a byte order mark or the shape of the first "<" decides, then the
// encoding the XML declaration names, then UTF-8. Nothing when the named encoding is unknown.
std::optional<QString> decodeDocument(QByteArrayView xml, QString* encodingName) {
    if (const auto detected = QStringConverter::encodingForData(xml, u'<'))
        return QStringDecoder(*detected).decode(xml);
    // The first token is the XML declaration (or the start, when there is none): nothing after it is read.
    QXmlStreamReader head(QByteArray::fromRawData(xml.data(), xml.size()));
    if (head.readNext() == QXmlStreamReader::StartDocument)
        *encodingName = head.documentEncoding().toString();
    if (encodingName->isEmpty()) return QString::fromUtf8(xml);
    QStringDecoder decoder(encodingName->toLatin1().constData());
    if (!decoder.isValid()) return std::nullopt;
    return decoder.decode(xml);
}

// An entity value as the parser stores it: character references are replaced when the entity is declared,
// so "&#38;e;" in a value becomes a reference to e when the entity is expanded.
QString withCharacterReferences(QStringView literal) {
    QString out;
    out.reserve(literal.size());
    for (qsizetype i = 0; i < literal.size(); ++i) {
        if (literal[i] == u'&' && i + 2 < literal.size() && literal[i + 1] == u'#') {
            const QStringView ref = referenceAt(literal, i);
            if (!ref.isNull()) {
                bool ok = false;
                const uint code = ref.size() > 1 && ref[1] == u'x' ? ref.sliced(2).toUInt(&ok, 16)
                                                                   : ref.sliced(1).toUInt(&ok, 10);
                if (ok && code > 0 && code <= 0x10ffff) {
                    const char32_t point = code;
                    out += QString::fromUcs4(&point, 1);
                    i += ref.size() + 1;
                    continue;
                }
            }
        }
        out += literal[i];
    }
    return out;
}

struct Declarations {
    QHash<QString, QString> values;                        // a name declared twice has both values
    std::vector<std::pair<qsizetype, qsizetype>> literals; // where the values stand in the text
    bool nameTooLong = false;
};

// Every "<!ENTITY name 'value'>" and "<!ENTITY % name 'value'>" in the text, wherever it stands: a
// declaration inside a comment counts too, which only makes the bound stricter.
Declarations findDeclarations(QStringView text) {
    Declarations found;
    const QStringView keyword = u"<!ENTITY";
    qsizetype pos = 0;
    for (;;) {
        const qsizetype at = text.indexOf(keyword, pos);
        if (at < 0) break;
        qsizetype i = at + keyword.size();
        pos = i;
        const auto skipSpace = [&] {
            while (i < text.size() && isSpace(text[i]))
                ++i;
        };
        skipSpace();
        if (i < text.size() && text[i] == u'%') {
            ++i;
            skipSpace();
        }
        const qsizetype nameStart = i;
        while (i < text.size() && !isSpace(text[i]) && text[i] != u'"' && text[i] != u'\'' &&
               text[i] != u'<' && text[i] != u'>')
            ++i;
        const QStringView name = text.sliced(nameStart, i - nameStart);
        skipSpace();
        if (i >= text.size() || (text[i] != u'"' && text[i] != u'\''))
            continue; // external, or no declaration
        const qsizetype close = text.indexOf(text[i], i + 1);
        if (close < 0) break; // the rest of the text is one unclosed value
        if (name.size() > maxNameLength) found.nameTooLong = true;
        found.literals.emplace_back(i + 1, close);
        found.values[name.toString()] += withCharacterReferences(text.sliced(i + 1, close - i - 1));
        pos = close + 1;
    }
    return found;
}

// What each declared entity expands to, the entities its value refers to included, capped at cap + 1 (an
// entity that refers to itself counts cap + 1).
QHash<QString, qint64> expansionSizes(const QHash<QString, QString>& values, qint64 cap) {
    QHash<QString, qint64> sizes;
    // Depth first with a stack of its own: a long chain of declarations must not exhaust the call stack.
    struct Frame {
        QString name;
        qsizetype pos = 0; // where reading its value goes on
        qint64 size = 0;
    };
    QSet<QString> onStack;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (sizes.contains(it.key())) continue;
        std::vector<Frame> stack{{it.key()}};
        onStack.insert(it.key());
        while (!stack.empty()) {
            Frame& f = stack.back();
            const QString& value = values[f.name];
            bool descended = false;
            while (f.pos < value.size() && f.size <= cap) {
                const QChar c = value[f.pos];
                const QStringView ref = c == u'&' || c == u'%' ? referenceAt(value, f.pos) : QStringView();
                if (ref.isNull()) {
                    ++f.size;
                    ++f.pos;
                    continue;
                }
                f.pos += ref.size() + 2;
                const QString name = ref.toString();
                if (const auto known = sizes.constFind(name); known != sizes.cend()) {
                    f.size += *known;
                } else if (onStack.contains(name)) {
                    f.size = cap + 1;
                } else if (values.contains(name)) {
                    stack.push_back({name}); // f is not used again until that one is done
                    onStack.insert(name);
                    descended = true;
                    break;
                } else {
                    f.size += ref.size() + 2; // a predefined entity, or no entity: at most its own length
                }
            }
            if (descended) continue;
            const qint64 size = std::min(f.size, cap + 1);
            const QString name = f.name;
            stack.pop_back();
            onStack.remove(name);
            sizes.insert(name, size);
            if (!stack.empty()) stack.back().size += size;
        }
    }
    return sizes;
}

} // namespace

std::optional<QString> checkEntityExpansion(QByteArrayView xml, qint64 maxPerEntity, qint64 maxTotal) {
    QString encodingName;
    const std::optional<QString> decoded = decodeDocument(xml, &encodingName);
    if (!decoded) return QStringLiteral("unknown encoding \"%1\"").arg(encodingName);
    const QString& text = *decoded;
    const Declarations declarations = findDeclarations(text);
    if (declarations.values.isEmpty())
        return std::nullopt; // predefined entities and character references only
    if (declarations.nameTooLong)
        return QStringLiteral("an entity name is longer than %1 characters").arg(maxNameLength);
    const QHash<QString, qint64> sizes = expansionSizes(declarations.values, maxPerEntity);

    // Values of declarations are not expanded where they stand; every other reference is counted.
    qint64 total = 0;
    auto literal = declarations.literals.cbegin();
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (literal != declarations.literals.cend() && i >= literal->first) {
            i = literal->second;
            ++literal;
            continue;
        }
        if (text[i] != u'&' && text[i] != u'%') continue;
        const QStringView ref = referenceAt(text, i);
        if (ref.isNull()) continue;
        const auto it = sizes.constFind(ref.toString());
        if (it == sizes.cend()) continue;
        total += *it;
        if (total > maxTotal)
            return QStringLiteral("its entities would add more than %1 characters").arg(maxTotal);
        i += ref.size() + 1;
    }
    return std::nullopt;
}

} // namespace vornask
