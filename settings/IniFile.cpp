#include "settings/IniFile.h"

#include "decode/Error.h"
#include "encoding/TextEncoding.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QList>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringView>

#include <algorithm>
#include <optional>
#include <utility>

namespace vornask {
namespace {

enum class Encoding { Utf8, Windows1250 };

QString decode(QByteArrayView bytes, Encoding encoding) {
    if (encoding == Encoding::Windows1250) return decodeWindows1250(bytes);
    // QString::fromUtf8 drops a U+FEFF at the start of what it decodes, which here is the start of a value,
    // not of the file (the file's byte order mark is taken off before).
    QStringDecoder utf8(QStringConverter::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    return utf8.decode(bytes);
}

// Nothing when the text has a character the encoding cannot represent.
std::optional<QByteArray> encode(QStringView text, Encoding encoding) {
    if (encoding == Encoding::Utf8) return text.toUtf8();
    return encodeWindows1250(text);
}

struct Line {
    QByteArray text; // as stored, without the line end
    QByteArray end;  // "\r\n" or "\n"; "\r" or nothing for a last line that has no "\n"
};

// The file split into lines, kept as bytes so that lines nobody changes are written back unchanged.
struct Document {
    QByteArray byteOrderMark;
    Encoding encoding = Encoding::Utf8;
    QList<Line> lines;
    QByteArray lineEnd = "\r\n"; // for added lines
};

constexpr QByteArrayView utf8ByteOrderMark("\xEF\xBB\xBF");

Document parse(QByteArrayView bytes) {
    Document document;
    if (bytes.startsWith(utf8ByteOrderMark)) {
        document.byteOrderMark = utf8ByteOrderMark.toByteArray();
        bytes = bytes.sliced(utf8ByteOrderMark.size());
    } else if (!isValidUtf8(bytes)) {
        document.encoding = Encoding::Windows1250;
    }
    // Splitting the bytes before decoding is safe in both encodings: '\r' and '\n' bytes are never part of
    // another character.
    while (!bytes.isEmpty()) {
        const qsizetype newline = bytes.indexOf('\n');
        if (newline < 0) {
            // A CR at the very end is the line's end, not part of its value: once a line is added after it,
            // it is followed by a line end, and the value must read the same before and after.
            const qsizetype textEnd = bytes.endsWith('\r') ? bytes.size() - 1 : bytes.size();
            document.lines.append(
                Line{bytes.first(textEnd).toByteArray(), bytes.sliced(textEnd).toByteArray()});
            break;
        }
        const qsizetype textEnd = newline > 0 && bytes[newline - 1] == '\r' ? newline - 1 : newline;
        document.lines.append(Line{bytes.first(textEnd).toByteArray(),
                                   bytes.sliced(textEnd, newline + 1 - textEnd).toByteArray()});
        bytes = bytes.sliced(newline + 1);
    }
    for (const Line& line : std::as_const(document.lines)) {
        if (line.end.endsWith('\n')) {
            document.lineEnd = line.end;
            break;
        }
    }
    return document;
}

QByteArray serialize(const Document& document) {
    QByteArray bytes = document.byteOrderMark;
    for (const Line& line : document.lines)
        bytes += line.text + line.end;
    return bytes;
}

// With a byte order mark: without one, the file would be taken for Windows-1250 again as soon as the older
// program or an editor in that code page adds a line, and then every converted value would read wrong.
void convertToUtf8(Document& document) {
    for (Line& line : document.lines)
        line.text = decode(line.text, document.encoding).toUtf8();
    document.encoding = Encoding::Utf8;
    document.byteOrderMark = utf8ByteOrderMark.toByteArray();
}

bool isAscii(QByteArrayView bytes) {
    return std::all_of(bytes.begin(), bytes.end(),
                       [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// The position of the first unpaired surrogate, or -1: such a text has no UTF-8 form and no Windows-1250 one.
qsizetype unpairedSurrogate(QStringView text) {
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate())
            ++i;
        else if (text[i].isSurrogate())
            return i;
    }
    return -1;
}

bool isBlank(const Line& line) {
    return line.text.trimmed().isEmpty();
}

bool sameName(QStringView a, QStringView b) {
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

struct Entry {
    enum Kind { Other, Section, Key } kind = Other;
    QString name;
    qsizetype valueStart = 0; // byte offset of the value in a key line
};

// '[', ']', ';' and '=' are looked for in the bytes; in both encodings such a byte is always that character.
Entry classify(const Line& line, Encoding encoding) {
    const QByteArray& text = line.text;
    const QByteArray content = text.trimmed();
    if (content.startsWith('[')) {
        // A header without ']' still starts a section, so that the keys below it do not count as belonging
        // to the section above.
        const qsizetype close = content.indexOf(']');
        return {Entry::Section, decode(content.sliced(1, (close < 0 ? content.size() : close) - 1), encoding),
                0};
    }
    if (content.startsWith(';')) return {};
    const qsizetype equals = text.indexOf('=');
    if (equals < 0) return {};
    return {Entry::Key, decode(text.first(equals), encoding), equals + 1};
}

struct Location {
    qsizetype header = -1; // the section's header line; -1 when there is no such section
    qsizetype end = 0;     // one past the section's last line
    qsizetype key = -1;    // the key's line; -1 when the section has no such key
    qsizetype valueStart = 0;
};

Location locate(const Document& document, QStringView section, QStringView key) {
    Location at;
    for (qsizetype i = 0; i < document.lines.size(); ++i) {
        const Entry entry = classify(document.lines[i], document.encoding);
        if (entry.kind == Entry::Section) {
            if (at.header >= 0) {
                at.end = i;
                return at;
            }
            if (sameName(entry.name, section)) at.header = i;
        } else if (entry.kind == Entry::Key && at.header >= 0 && at.key < 0 && sameName(entry.name, key)) {
            at.key = i;
            at.valueStart = entry.valueStart;
        }
    }
    at.end = document.lines.size();
    return at;
}

std::optional<QString> lookup(const QString& path, QStringView section, QStringView key) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
    const QByteArray bytes = file.readAll();
    if (file.error() != QFileDevice::NoError) return std::nullopt;
    const Document document = parse(bytes);
    const Location at = locate(document, section, key);
    if (at.key < 0) return std::nullopt;
    return decode(QByteArrayView(document.lines[at.key].text).sliced(at.valueStart), document.encoding);
}

// A value must stay on its line. A "\r\n" pair becomes one space, like any other line break.
QString singleLine(QString value) {
    value.replace(QLatin1String("\r\n"), QLatin1String(" "));
    value.replace(QLatin1Char('\r'), QLatin1Char(' '));
    value.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return value;
}

} // namespace

IniFile::IniFile(QString path) : m_path(std::move(path)) {}

int IniFile::readInteger(const QString& section, const QString& key, int defaultValue) const {
    const std::optional<QString> text = lookup(m_path, section, key);
    if (!text) return defaultValue;
    bool ok = false;
    const int value = QStringView(*text).trimmed().toInt(&ok, 10);
    return ok ? value : defaultValue;
}

QString IniFile::readString(const QString& section, const QString& key, const QString& defaultValue) const {
    return lookup(m_path, section, key).value_or(defaultValue);
}

void IniFile::writeInteger(const QString& section, const QString& key, int value) {
    writeString(section, key, QString::number(value));
}

void IniFile::writeString(const QString& section, const QString& key, const QString& value) {
    const auto failure = [this](const QString& reason) {
        return Error(
            QStringLiteral("Unable to write to \"%1\": %2").arg(QDir::toNativeSeparators(m_path), reason));
    };

    QByteArray original;
    QFile file(m_path);
    const bool existed = file.exists();
    if (existed) {
        // A file that is there but cannot be read must not be replaced by one holding only the new value.
        if (!file.open(QIODevice::ReadOnly)) throw failure(file.errorString());
        original = file.readAll();
        if (file.error() != QFileDevice::NoError) throw failure(file.errorString());
        file.close();
    }
    Document document = parse(original);

    const QString sectionName = section.trimmed();
    const QString keyName = key.trimmed();
    // Names that would make the line something else, and text that has no encoded form, are refused rather
    // than written as something that reads back differently.
    if (sectionName.contains(u']') || sectionName.contains(u'\r') || sectionName.contains(u'\n'))
        throw failure(QStringLiteral("\"%1\" cannot be a section name").arg(sectionName));
    if (keyName.contains(u'=') || keyName.contains(u'\r') || keyName.contains(u'\n') ||
        keyName.startsWith(u'[') || keyName.startsWith(u';'))
        throw failure(QStringLiteral("\"%1\" cannot be a key name").arg(keyName));
    for (const QString* text : {&sectionName, &keyName, &value})
        if (const qsizetype at = unpairedSurrogate(*text); at >= 0)
            throw failure(QStringLiteral("the text has an unpaired surrogate at position %1").arg(at));
    const QString text = singleLine(value);
    const QString header = QLatin1Char('[') + sectionName + QLatin1Char(']');
    const QString keyLine = keyName + QLatin1Char('=') + text;
    // Rather than lose characters the older program's code page lacks, the file becomes UTF-8: the older
    // program then shows some characters wrongly, but this program reads everything back as written.
    if (document.encoding == Encoding::Windows1250 &&
        !(encode(header, document.encoding) && encode(keyLine, document.encoding)))
        convertToUtf8(document);

    const Location at = locate(document, sectionName, keyName);
    if (at.key >= 0) {
        Line& line = document.lines[at.key];
        line.text = line.text.first(at.valueStart) + *encode(text, document.encoding);
    } else {
        QList<Line> added;
        qsizetype insertAt = document.lines.size();
        if (at.header >= 0) {
            // Blank lines that end the section keep separating it from the next one.
            insertAt = at.end;
            while (insertAt - 1 > at.header && isBlank(document.lines[insertAt - 1]))
                --insertAt;
        } else {
            if (!document.lines.isEmpty() && !isBlank(document.lines.last()))
                added.append(Line{{}, document.lineEnd});
            added.append(Line{*encode(header, document.encoding), document.lineEnd});
        }
        added.append(Line{*encode(keyLine, document.encoding), document.lineEnd});
        if (insertAt > 0 && !document.lines[insertAt - 1].end.endsWith('\n'))
            document.lines[insertAt - 1].end = document.lineEnd;
        for (qsizetype i = 0; i < added.size(); ++i)
            document.lines.insert(insertAt + i, added[i]);
    }

    QByteArray bytes = serialize(document);
    // A Windows-1250 file is recognised by not being UTF-8. If the new value took away its only bytes that
    // are not, the other values would read as UTF-8: such a file is converted instead.
    if (document.encoding == Encoding::Windows1250 && isValidUtf8(bytes) && !isAscii(bytes)) {
        convertToUtf8(document);
        bytes = serialize(document);
    }
    if (existed && bytes == original) return;

    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw failure(out.errorString());
}

} // namespace vornask
