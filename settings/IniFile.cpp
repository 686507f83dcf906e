#include "settings/IniFile.h"

#include "decode/Error.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QDir>
#include <QFile>
#include <QList>
#include <QSaveFile>
#include <QStringDecoder>
#include <QStringView>

#include <algorithm>
#include <array>
#include <optional>
#include <utility>

namespace vornask {
namespace {

// Characters of the Windows-1250 bytes 0x80..0xFF. The table is built in because Qt knows this code page
// only through ICU, which Qt builds for Windows may lack, and Windows is where these files come from. The
// five bytes the code page leaves unassigned (0x81, 0x83, 0x88, 0x90, 0x98) stand for the C1 control of the
// same number, as on Windows, so that every byte decodes and encodes back to itself.
constexpr std::array<char16_t, 128> windows1250High = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179, // 0x88
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, // 0x98
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, // 0xA0
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, // 0xA8
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, // 0xB8
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, // 0xC0
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, // 0xC8
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, // 0xD0
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, // 0xD8
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, // 0xE0
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, // 0xE8
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, // 0xF0
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9, // 0xF8
};

enum class Encoding { Utf8, Windows1250 };

QString decode(QByteArrayView bytes, Encoding encoding) {
    if (encoding == Encoding::Utf8) return QString::fromUtf8(bytes);
    QString text;
    text.reserve(bytes.size());
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        text.append(byte < 0x80 ? QChar(byte) : QChar(windows1250High[byte - 0x80]));
    }
    return text;
}

// Nothing when the text has a character the encoding cannot represent.
std::optional<QByteArray> encode(QStringView text, Encoding encoding) {
    if (encoding == Encoding::Utf8) return text.toUtf8();
    QByteArray bytes;
    bytes.reserve(text.size());
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit < 0x80) {
            bytes.append(static_cast<char>(unit));
            continue;
        }
        const auto found = std::find(windows1250High.begin(), windows1250High.end(), unit);
        if (found == windows1250High.end()) return std::nullopt;
        bytes.append(static_cast<char>(0x80 + (found - windows1250High.begin())));
    }
    return bytes;
}

bool isValidUtf8(QByteArrayView bytes) {
    // Stateless: a sequence cut off at the end of the file is an error, not something to wait for.
    QStringDecoder decoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    const QString decoded = decoder.decode(bytes); // decoding happens only when the result is taken
    return !decoder.hasError();
}

struct Line {
    QByteArray text; // as stored, without the line end
    QByteArray end;  // "\r\n" or "\n"; empty for a last line that has none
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
            document.lines.append(Line{bytes.toByteArray(), {}});
            break;
        }
        const qsizetype textEnd = newline > 0 && bytes[newline - 1] == '\r' ? newline - 1 : newline;
        document.lines.append(Line{bytes.first(textEnd).toByteArray(),
                                   bytes.sliced(textEnd, newline + 1 - textEnd).toByteArray()});
        bytes = bytes.sliced(newline + 1);
    }
    for (const Line& line : std::as_const(document.lines)) {
        if (!line.end.isEmpty()) {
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

void convertToUtf8(Document& document) {
    for (Line& line : document.lines)
        line.text = decode(line.text, document.encoding).toUtf8();
    document.encoding = Encoding::Utf8;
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
        if (insertAt > 0 && document.lines[insertAt - 1].end.isEmpty())
            document.lines[insertAt - 1].end = document.lineEnd;
        for (qsizetype i = 0; i < added.size(); ++i)
            document.lines.insert(insertAt + i, added[i]);
    }

    const QByteArray bytes = serialize(document);
    if (existed && bytes == original) return;

    QSaveFile out(m_path);
    if (!out.open(QIODevice::WriteOnly) || out.write(bytes) != bytes.size() || !out.commit())
        throw failure(out.errorString());
}

} // namespace vornask
