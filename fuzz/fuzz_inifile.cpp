// The settings file's reader and writer on an arbitrary file: one value written must read back exactly (line
// breaks, which a value cannot hold, as spaces), every other value the file holds must read as before, and
// writing the same value again must leave the file as it is. A write that is refused must say why and leave
// the file alone.
//
// Input: the section, key and value (each up to a '\x01' byte, as UTF-8), one byte choosing writeString or
// writeInteger, then the file's bytes.

#include "decode/Error.h"
#include "fuzz/FuzzSupport.h"
#include "settings/IniFile.h"

#include <QFile>
#include <QStringDecoder>
#include <QTemporaryDir>

#include <vector>

using namespace vornask;

namespace {

const QString missing = QStringLiteral("\x02missing\x02");

QString iniPath() {
    static QTemporaryDir dir;
    if (!dir.isValid()) fuzz::broken("a temporary folder");
    return dir.filePath(QStringLiteral("Vornask.ini"));
}

void writeFile(const QString& path, QByteArrayView bytes) {
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
        f.write(bytes.data(), bytes.size()) != bytes.size())
        fuzz::broken("the fuzz file can be written");
}

QByteArray readFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Names the file may hold: what stands between '[' and ']' and before '=' on each line, read both as UTF-8
// and as Windows-1250 bytes (Latin-1 is close enough to find them; names that match nothing read the default
// both times).
void candidates(QByteArrayView file, QStringList& sections, QStringList& keys) {
    for (const QByteArray& line : file.toByteArray().split('\n')) {
        const QByteArray trimmed = line.trimmed();
        const qsizetype close = trimmed.indexOf(']');
        if (trimmed.startsWith('[')) {
            const QByteArray name = trimmed.mid(1, close < 0 ? -1 : close - 1);
            sections << QString::fromUtf8(name) << QString::fromLatin1(name);
        } else if (const qsizetype eq = line.indexOf('='); eq >= 0) {
            keys << QString::fromUtf8(line.first(eq)) << QString::fromLatin1(line.first(eq));
        }
        if (sections.size() > 12 || keys.size() > 12) break;
    }
    sections.removeDuplicates();
    keys.removeDuplicates();
}

bool sameName(const QString& a, const QString& b) {
    return a.trimmed().compare(b.trimmed(), Qt::CaseInsensitive) == 0;
}

QString singleLine(QString value) {
    return value.replace(QLatin1String("\r\n"), QLatin1String(" ")).replace(u'\r', u' ').replace(u'\n', u' ');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    QByteArrayView in = fuzz::bytesOf(data, size);
    QStringDecoder utf8(QStringConverter::Utf8,
                        QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom);
    QString fields[3];
    for (QString& field : fields) {
        const qsizetype end = in.indexOf('\x01');
        if (end < 0) return 0;
        field = utf8.decode(in.first(end)); // QString::fromUtf8 would drop a leading U+FEFF
        in = in.sliced(end + 1);
    }
    if (in.isEmpty()) return 0;
    const bool asInteger = in[0] & 1;
    in = in.sliced(1);
    const QString& section = fields[0];
    const QString& key = fields[1];
    const int number = fields[2].size() * 7919 - 1000;
    const QString value = asInteger ? QString::number(number) : fields[2];

    const QString path = iniPath();
    writeFile(path, in);
    IniFile ini(path);

    QStringList sections{section}, keys{key};
    candidates(in, sections, keys);
    struct Entry {
        QString section, key, value;
    };
    std::vector<Entry> before;
    for (const QString& s : std::as_const(sections))
        for (const QString& k : std::as_const(keys))
            if (!(sameName(s, section) && sameName(k, key)))
                before.push_back({s, k, ini.readString(s, k, missing)});

    try {
        if (asInteger)
            ini.writeInteger(section, key, number);
        else
            ini.writeString(section, key, value);
    } catch (const Error& e) {
        if (e.message().isEmpty()) fuzz::broken("a refused write says why");
        if (readFile(path) != in.toByteArray()) fuzz::broken("a refused write leaves the file alone");
        return 0;
    }

    const QString read = ini.readString(section, key, missing);
    if (read != singleLine(value))
        fuzz::broken("a written value reads back", QStringLiteral("wrote [%1] read [%2]").arg(value, read));
    if (asInteger && ini.readInteger(section, key, number + 1) != number)
        fuzz::broken("a written integer reads back");
    for (const Entry& e : before) {
        const QString now = ini.readString(e.section, e.key, missing);
        if (now != e.value)
            fuzz::broken("other values read as before",
                         QStringLiteral("[%1] %2: was [%3], now [%4]").arg(e.section, e.key, e.value, now));
    }
    const QByteArray written = readFile(path);
    if (asInteger)
        ini.writeInteger(section, key, number);
    else
        ini.writeString(section, key, value);
    if (readFile(path) != written) fuzz::broken("writing the same value again changes nothing");
    return 0;
}
