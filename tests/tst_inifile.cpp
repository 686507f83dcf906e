/*
 * Tests IniFile's readString, readInteger, writeString and writeInteger against files whose exact
 * bytes are known. init gives each test a new temporary directory and cleanup removes it. A test
 * writes the starting file with createFile, drives an IniFile on that path, and checks the
 * returned values or the file's raw bytes through fileBytes. The rows cover how names and values
 * are matched, line ends, comments, Windows-1250 versus UTF-8 input, input that must be refused
 * with vornask::Error, and saves that cannot reach the disk. For that last case, DirectoryLock
 * makes the target directory unwritable.
 */
#include "decode/Error.h"
#include "settings/IniFile.h"

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QStringDecoder>
#include <QTemporaryDir>
#include <QTest>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

#include <optional>
#include <utility>

using vornask::IniFile;

namespace {

// Section used by every row that does not name its own.
const QString section = QStringLiteral("Ports");
// Default passed to readString, so a result equal to it means the key was not found; no fixture
// stores this text as a value.
const QString noValue = QStringLiteral("<default>");

// Effective user id 0 on Unix; on other platforms the answer is always false, so DirectoryLock
// falls back to permissions there.
bool runsAsRoot() {
#ifdef Q_OS_UNIX
    return ::geteuid() == 0;
#else
    return false;
#endif
}

// Makes a directory unwritable for as long as it lives. Root ignores permissions, so for root the
// directory is made immutable instead.
class DirectoryLock {
public:
    // For root, chattr +i is run and the lock counts as applied only when the tool exits with 0.
    // For other users, the current permissions are saved and only owner read and execute are left,
    // so nothing can be created or replaced in the directory.
    explicit DirectoryLock(QString path) : m_path(std::move(path)) {
        if (runsAsRoot()) {
            m_immutable = QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("+i"), m_path}) == 0;
        } else {
            m_permissions = QFile::permissions(m_path);
            QFile::setPermissions(m_path, QFile::ReadOwner | QFile::ExeOwner);
        }
    }
    // Undoes only what the constructor did, so QTemporaryDir can delete the directory afterwards.
    // In writeFailure the lock is a local, so it is released before cleanup resets m_dir.
    ~DirectoryLock() {
        if (m_immutable) QProcess::execute(QStringLiteral("chattr"), {QStringLiteral("-i"), m_path});
        if (m_permissions) QFile::setPermissions(m_path, *m_permissions);
    }
    // Copying is disabled so the restore in the destructor runs exactly once.
    DirectoryLock(const DirectoryLock&) = delete;
    DirectoryLock& operator=(const DirectoryLock&) = delete;

    // Whether the lock holds: a file can no longer be created in the directory.
    bool holds() const {
        // A probe file that opens is removed again, so the later directory listing in writeFailure
        // sees only Vornask.ini.
        QFile probe(m_path + QStringLiteral("/probe"));
        if (!probe.open(QIODevice::WriteOnly)) return true;
        probe.close();
        probe.remove();
        return false;
    }

private:
    QString m_path;
    // Set only when chattr +i succeeded; the destructor uses it to decide whether to run chattr
    // -i.
    bool m_immutable = false;
    // Empty when the chattr path was taken; otherwise holds the permissions to put back.
    std::optional<QFileDevice::Permissions> m_permissions;
};

} // namespace

class TestIniFile : public QObject {
    Q_OBJECT

private:
    // Held in an optional so that init can emplace a fresh directory and cleanup can reset it,
    // which deletes it. Every test therefore starts from a directory with no Vornask.ini.
    std::optional<QTemporaryDir> m_dir;

    // Every test reads and writes this single path unless it builds its own.
    QString iniPath() const { return m_dir->filePath(QStringLiteral("Vornask.ini")); }

    // A null array leaves the file missing.
    void createFile(const QByteArray& bytes) const {
        // QByteArray() is null and writes no file, while QByteArray("") is empty but not null and
        // creates a zero-length file; the "missing file" and "empty file" rows depend on this
        // difference.
        if (bytes.isNull()) return;
        QFile file(iniPath());
        // A failing QVERIFY or QCOMPARE records the failure and returns from this helper only, not
        // from the calling test.
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(bytes), bytes.size());
    }

    QByteArray fileBytes() const {
        QFile file(iniPath());
        // A missing or unreadable file yields an empty array, which differs from any non-empty
        // expected content.
        if (!file.open(QIODevice::ReadOnly)) return {};
        return file.readAll();
    }

private slots:
    void init() {
        // Creates the directory anew for each test function and each data row.
        m_dir.emplace();
        QVERIFY(m_dir->isValid());
    }
    void cleanup() { m_dir.reset(); }

    // Descriptions containing characters that mean something in an INI line, blanks at the edges,
    // and letters inside and outside Windows-1250.
    void descriptionSurvivesSaveAndRestart_data() {
        QTest::addColumn<QString>("description");
        QTest::newRow("commas") << QStringLiteral("a, b, c");
        QTest::newRow("leading spaces") << QStringLiteral("   indented");
        QTest::newRow("trailing spaces") << QStringLiteral("stůl  ");
        QTest::newRow("only spaces") << QStringLiteral("   ");
        QTest::newRow("empty") << QString();
        QTest::newRow("equals signs") << QStringLiteral("a=b=c");
        QTest::newRow("semicolons") << QStringLiteral("x=1; y=2");
        QTest::newRow("leading semicolon") << QStringLiteral(";not a comment");
        QTest::newRow("hash") << QStringLiteral("#1");
        QTest::newRow("quotes") << QStringLiteral("\"quoted\" and 'single'");
        QTest::newRow("brackets") << QStringLiteral("[Ports]");
        QTest::newRow("backslashes") << QStringLiteral("C:\\temp\\n");
        QTest::newRow("Czech") << QStringLiteral("Koordinátor, stůl 2");
        QTest::newRow("outside Windows-1250") << QStringLiteral("Zürich → Kraków ✓");
    }
    void descriptionSurvivesSaveAndRestart() {
        QFETCH(QString, description);
        // Each call builds a new IniFile, so nothing can be carried in memory between the save and
        // the later reads.
        IniFile(iniPath()).writeString(section, QStringLiteral("Popis1"), description);
        // Saving other settings afterwards must not disturb it.
        IniFile(iniPath()).writeInteger(section, QStringLiteral("ComPort1"), 3);
        IniFile(iniPath()).writeString(section, QStringLiteral("Popis2"), description);
        // Popis1 was written before the integer save rewrote the file, so this shows that
        // rewriting around a value keeps it exact.
        QCOMPARE(IniFile(iniPath()).readString(section, QStringLiteral("Popis1"), noValue), description);
        QCOMPARE(IniFile(iniPath()).readString(section, QStringLiteral("Popis2"), noValue), description);
    }

    // Each row gives raw file bytes, the key to look up in Ports, and the expected text; noValue
    // means the lookup must fail.
    void readString_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("expected");
        QTest::newRow("unquoted comma") << QByteArray("[Ports]\r\nPopis1=a, b\r\n") << "Popis1"
                                        << "a, b";
        QTest::newRow("lower-case section") << QByteArray("[ports]\r\nPopis1=x\r\n") << "Popis1"
                                            << "x";
        QTest::newRow("upper-case key") << QByteArray("[Ports]\r\nPOPIS1=x\r\n") << "Popis1"
                                        << "x";
        // Blanks and tabs around the section and key names are ignored when matching, while the
        // next row shows that blanks around the value are kept.
        QTest::newRow("blanks around names") << QByteArray("  [ Ports ]  \r\n \tPopis1 \t=x\r\n") << "Popis1"
                                             << "x";
        QTest::newRow("blanks around value kept") << QByteArray("[Ports]\r\nComPort1 = 2 \r\n") << "ComPort1"
                                                  << " 2 ";
        QTest::newRow("equals sign in value") << QByteArray("[Ports]\r\nPopis1=a=b\r\n") << "Popis1"
                                              << "a=b";
        QTest::newRow("semicolon in value") << QByteArray("[Ports]\r\nPopis1=x=1; y=2\r\n") << "Popis1"
                                            << "x=1; y=2";
        QTest::newRow("quotes kept") << QByteArray("[Ports]\r\nPopis1=\"x\"\r\n") << "Popis1"
                                     << "\"x\"";
        QTest::newRow("empty value") << QByteArray("[Ports]\r\nPopis1=\r\n") << "Popis1"
                                     << "";
        QTest::newRow("LF line ends") << QByteArray("[Ports]\nPopis1=x\nPopis2=y\n") << "Popis1"
                                      << "x";
        QTest::newRow("CRLF line ends") << QByteArray("[Ports]\r\nPopis1=x\r\nPopis2=y\r\n") << "Popis2"
                                        << "y";
        QTest::newRow("no line end at file end") << QByteArray("[Ports]\r\nPopis1=x") << "Popis1"
                                                 << "x";
        QTest::newRow("Windows-1250") << QByteArray("[Ports]\r\nPopis1=Koordin\xe1tor\r\n") << "Popis1"
                                      << "Koordinátor";
        QTest::newRow("Windows-1250 at file end") << QByteArray("[Ports]\r\nPopis1=Nov\xe1") << "Popis1"
                                                  << "Nová";
        QTest::newRow("Windows-1250 Czech letters")
            << QByteArray(
                   "[Ports]\r\nPopis1=P\xf8\xedli\x9a \x9elu\x9dou\xe8k\xfd k\xf9\xf2 \xda\xcc\xc8\r\n")
            << "Popis1"
            << "Příliš žluťoučký kůň ÚĚČ";
        QTest::newRow("UTF-8") << QByteArray("[Ports]\r\nPopis1=Koordin\xc3\xa1tor\r\n") << "Popis1"
                               << "Koordinátor";
        QTest::newRow("UTF-8 with byte order mark")
            << QByteArray("\xef\xbb\xbf[Ports]\r\nPopis1=st\xc5\xaf\x6c\r\n") << "Popis1"
            << "stůl";
        QTest::newRow("comment is not a key")
            << QByteArray("[Ports]\r\n;Popis1=old\r\n  ; Popis1=older\r\nPopis1=new\r\n") << "Popis1"
            << "new";
        // When a key appears twice, the first occurrence wins.
        QTest::newRow("first of two keys")
            << QByteArray("[Ports]\r\nPopis1=first\r\nPopis1=second\r\n") << "Popis1"
            << "first";
        QTest::newRow("first of two sections")
            << QByteArray("[Ports]\r\nComPort1=1\r\n[Ports]\r\nComPort1=2\r\n") << "ComPort1"
            << "1";
        // Only the first [Ports] section is searched: a key that appears only in a later section
        // with the same name is not found.
        QTest::newRow("only in second of two sections")
            << QByteArray("[Ports]\r\nComPort1=1\r\n[Ports]\r\nPopis1=x\r\n") << "Popis1" << noValue;
        QTest::newRow("key in other section")
            << QByteArray("[Ports]\r\nComPort1=1\r\n[Other]\r\nPopis1=x\r\n") << "Popis1" << noValue;
        QTest::newRow("key before any section")
            << QByteArray("Popis1=x\r\n[Ports]\r\n") << "Popis1" << noValue;
        // A header with no closing bracket still ends Ports, so Popis1 belongs to the unnamed
        // section that follows.
        QTest::newRow("unclosed header starts a section")
            << QByteArray("[Ports]\r\n[Other\r\nPopis1=x\r\n") << "Popis1" << noValue;
        // Key names must match in full; Popis10 does not match a lookup for Popis1.
        QTest::newRow("key name is a prefix")
            << QByteArray("[Ports]\r\nPopis10=x\r\n") << "Popis1" << noValue;
        QTest::newRow("line without equals sign")
            << QByteArray("[Ports]\r\nPopis1\r\n") << "Popis1" << noValue;
        QTest::newRow("empty file") << QByteArray("") << "Popis1" << noValue;
        QTest::newRow("missing file") << QByteArray() << "Popis1" << noValue;
        // U+FEFF is dropped only as a byte order mark at the very start of the file; at the start
        // of a value it is part of the text.
        QTest::newRow("value starts with U+FEFF")
            << QByteArray("[Ports]\r\nPopis1=\xef\xbb\xbfx\r\n") << "Popis1" << QStringLiteral("\ufeffx");
        QTest::newRow("value starts with U+FEFF after byte order mark")
            << QByteArray("\xef\xbb\xbf[Ports]\r\nPopis1=\xef\xbb\xbf\r\n") << "Popis1"
            << QStringLiteral("\ufeff");
        // A CR is a line end only as the file's last byte or before LF; the next row keeps a lone
        // CR as part of the value.
        QTest::newRow("CR at file end is a line end") << QByteArray("[Ports]\nPopis1=x\r") << "Popis1"
                                                      << "x";
        QTest::newRow("lone CR inside a line is text") << QByteArray("[Ports]\nPopis1=x\ry\n") << "Popis1"
                                                       << "x\ry";
    }
    void readString() {
        QFETCH(QByteArray, file);
        QFETCH(QString, key);
        QFETCH(QString, expected);
        createFile(file);
        QCOMPARE(IniFile(iniPath()).readString(section, key, noValue), expected);
    }

    // The default 42 comes back for anything that is not a single decimal integer within int range
    // once the blanks around it are removed.
    void readInteger_data() {
        QTest::addColumn<QByteArray>("file");
        QTest::addColumn<int>("expected");
        // Wraps a raw value as ComPort1 in a CRLF Ports section.
        const auto port = [](const char* value) {
            return QByteArray("[Ports]\r\nComPort1=") + value + "\r\n";
        };
        QTest::newRow("positive") << port("2") << 2;
        QTest::newRow("negative") << port("-1") << -1;
        QTest::newRow("plus sign") << port("+4") << 4;
        QTest::newRow("zero") << port("0") << 0;
        QTest::newRow("leading blank") << port(" 3") << 3;
        QTest::newRow("blanks and tab") << port("\t5  ") << 5;
        QTest::newRow("leading zeros") << port("007") << 7;
        QTest::newRow("largest") << port("2147483647") << 2147483647;
        // Written as -2147483647 - 1 because the literal 2147483648 does not fit in an int.
        QTest::newRow("smallest") << port("-2147483648") << int(-2147483647 - 1);
        QTest::newRow("letters") << port("x") << 42;
        QTest::newRow("empty") << port("") << 42;
        QTest::newRow("blanks only") << port("   ") << 42;
        QTest::newRow("sign only") << port("-") << 42;
        QTest::newRow("too large") << port("99999999999") << 42;
        QTest::newRow("just too large") << port("2147483648") << 42;
        QTest::newRow("just too small") << port("-2147483649") << 42;
        QTest::newRow("trailing text") << port("12abc") << 42;
        QTest::newRow("two numbers") << port("1 2") << 42;
        QTest::newRow("hexadecimal") << port("0x10") << 42;
        QTest::newRow("fraction") << port("2.0") << 42;
        QTest::newRow("thousands separator") << port("1,000") << 42;
        QTest::newRow("missing key") << QByteArray("[Ports]\r\nPopis1=2\r\n") << 42;
        QTest::newRow("missing file") << QByteArray() << 42;
    }
    void readInteger() {
        QFETCH(QByteArray, file);
        QFETCH(int, expected);
        createFile(file);
        QCOMPARE(IniFile(iniPath()).readInteger(section, QStringLiteral("ComPort1"), 42), expected);
    }

    void write_data() {
        // An int value is written with writeInteger, a string with writeString.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("sectionName");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QVariant>("value");
        QTest::addColumn<QByteArray>("after");

        // A file with comments, blanks around '=', a blank line and a second section, so the rows
        // can show that untouched bytes survive a write.
        const QByteArray handWritten("; Vornask settings\r\n"
                                     "[Ports]\r\n"
                                     "ComPort1=2\r\n"
                                     "Popis1=Koordin\xc3\xa1tor, st\xc5\xaf\x6c 2\r\n"
                                     "; the second adapter\r\n"
                                     "ComPort2 = 5\r\n"
                                     "Popis2=  sniffer\r\n"
                                     "\r\n"
                                     "[Window]\r\n"
                                     "Popis1=not this one\r\n");
        QByteArray expected = handWritten;
        // Each expected file is the hand-written one with a single edit, so any other change to
        // the bytes fails the comparison.
        expected.replace("Popis1=Koordin\xc3\xa1tor, st\xc5\xaf\x6c 2", "Popis1=Nov\xc3\xbd");
        QTest::newRow("replace description")
            << handWritten << section << "Popis1" << QVariant("Nový") << expected;
        expected = handWritten;
        // Everything up to and including '=' is kept and everything after it is replaced:
        // "ComPort2 = 5" becomes "ComPort2 =-3", keeping the blank before '=' and dropping the one
        // after it.
        expected.replace("ComPort2 = 5", "ComPort2 =-3");
        QTest::newRow("replace integer") << handWritten << section << "ComPort2" << QVariant(-3) << expected;
        expected = handWritten;
        // A new key goes after the section's last key line, ahead of the blank line that separates
        // it from [Window].
        expected.replace("sniffer\r\n", "sniffer\r\nExtra=1\r\n");
        QTest::newRow("add key before blank lines")
            << handWritten << section << "Extra" << QVariant(1) << expected;
        QTest::newRow("add key to last section") << handWritten << "Window"
                                                 << "X" << QVariant(10) << handWritten + "X=10\r\n";
        // A new section is appended after a blank line, using the file's CRLF line ends.
        QTest::newRow("add section") << handWritten << "Log"
                                     << "Path" << QVariant("C:\\logs")
                                     << handWritten + "\r\n[Log]\r\nPath=C:\\logs\r\n";
        // Writing the value the file already holds leaves it byte for byte the same.
        QTest::newRow("same value") << handWritten << section << "ComPort1" << QVariant(2) << handWritten;

        // With no file, the result is the section header and key only, with CRLF line ends and no
        // byte order mark.
        QTest::newRow("new file") << QByteArray() << section << "ComPort1" << QVariant(2)
                                  << QByteArray("[Ports]\r\nComPort1=2\r\n");
        QTest::newRow("new file with description")
            << QByteArray() << section << "Popis1" << QVariant("Koordinátor")
            << QByteArray("[Ports]\r\nPopis1=Koordin\xc3\xa1tor\r\n");
        QTest::newRow("empty file") << QByteArray("") << section << "Popis1" << QVariant("x")
                                    << QByteArray("[Ports]\r\nPopis1=x\r\n");

        // Added lines take the line end that the file already uses.
        QTest::newRow("LF file stays LF") << QByteArray("[Ports]\nComPort1=1\n") << section << "Popis1"
                                          << QVariant("x") << QByteArray("[Ports]\nComPort1=1\nPopis1=x\n");
        QTest::newRow("LF file gets LF section")
            << QByteArray("[Window]\nX=1\n") << section << "ComPort1" << QVariant(1)
            << QByteArray("[Window]\nX=1\n\n[Ports]\nComPort1=1\n");
        QTest::newRow("no line end at file end")
            << QByteArray("[Ports]\r\nComPort1=1") << section << "Popis1" << QVariant("x")
            << QByteArray("[Ports]\r\nComPort1=1\r\nPopis1=x\r\n");
        QTest::newRow("replace last value without line end")
            << QByteArray("[Ports]\r\nPopis1=old") << section << "Popis1" << QVariant("new")
            << QByteArray("[Ports]\r\nPopis1=new");
        QTest::newRow("section after trailing blank line")
            << QByteArray("[Window]\r\nX=1\r\n\r\n") << section << "ComPort1" << QVariant(1)
            << QByteArray("[Window]\r\nX=1\r\n\r\n[Ports]\r\nComPort1=1\r\n");
        // Names are matched without regard to case or surrounding blanks, yet the line keeps its
        // own spelling; only the value part is rewritten.
        QTest::newRow("names keep their spelling")
            << QByteArray("[ ports ]\r\n  comport1 = 1\r\n") << section << "ComPort1" << QVariant(2)
            << QByteArray("[ ports ]\r\n  comport1 =2\r\n");
        QTest::newRow("first of two sections")
            << QByteArray("[Ports]\r\nA=1\r\n[Ports]\r\nPopis1=x\r\n") << section << "Popis1" << QVariant("y")
            << QByteArray("[Ports]\r\nA=1\r\nPopis1=y\r\n[Ports]\r\nPopis1=x\r\n");
        QTest::newRow("commented-out key left alone")
            << QByteArray("[Ports]\r\n;Popis1=old\r\n") << section << "Popis1" << QVariant("new")
            << QByteArray("[Ports]\r\n;Popis1=old\r\nPopis1=new\r\n");
        // Each line break in a value, with CR LF counted as one break, becomes a single space, so
        // "a\r\nb\nc\rd" is stored as "a b c d".
        QTest::newRow("line breaks become spaces")
            << QByteArray() << section << "Popis1" << QVariant("a\r\nb\nc\rd")
            << QByteArray("[Ports]\r\nPopis1=a b c d\r\n");

        // In this file, ý is FD and á is E1 in Windows-1250.
        const QByteArray windows1250("[Ports]\r\nPopis1=star\xfd\r\nPopis2=Koordin\xe1tor\r\n");
        // ý and ů both exist in Windows-1250, so the file keeps that encoding and gets no byte
        // order mark.
        QTest::newRow("Windows-1250 file stays Windows-1250")
            << windows1250 << section << "Popis1" << QVariant("nový stůl")
            << QByteArray("[Ports]\r\nPopis1=nov\xfd st\xf9l\r\nPopis2=Koordin\xe1tor\r\n");
        // With a byte order mark, so that a Windows-1250 line added later does not turn the whole file back.
        QTest::newRow("Windows-1250 file becomes UTF-8")
            << windows1250 << section << "Popis1" << QVariant("→ stůl")
            << QByteArray("\xef\xbb\xbf[Ports]\r\nPopis1=\xe2\x86\x92 "
                          "st\xc5\xaf\x6c\r\nPopis2=Koordin\xc3\xa1tor\r\n");
        // A CR at the end of an LF file is turned into that file's line end before the new line is
        // added.
        QTest::newRow("CR at file end gets the file's line end")
            << QByteArray("[Ports]\nPopis1=x\r") << section << "ComPort1" << QVariant(1)
            << QByteArray("[Ports]\nPopis1=x\nComPort1=1\n");
        QTest::newRow("CR at file end of a CR LF file")
            << QByteArray("[Ports]\r\nPopis1=x\r") << section << "ComPort1" << QVariant(1)
            << QByteArray("[Ports]\r\nPopis1=x\r\nComPort1=1\r\n");
        // A file whose only line end is a lone CR gets CRLF for its lines.
        QTest::newRow("lone CR is no line end for new lines")
            << QByteArray("[Ports]\r") << section << "ComPort1" << QVariant(1)
            << QByteArray("[Ports]\r\nComPort1=1\r\n");
        // Without its only non-UTF-8 byte the file would be valid UTF-8, and Popis1 would read "ž".
        QTest::newRow("Windows-1250 file that would pass for UTF-8")
            << QByteArray("[Ports]\r\nPopis1=\xc5\xbe\r\nPopis2=\xe8\r\n") << section << "Popis2"
            << QVariant("x") << QByteArray("\xef\xbb\xbf[Ports]\r\nPopis1=\xc4\xb9\xc4\xbe\r\nPopis2=x\r\n");
        // An existing UTF-8 byte order mark stays at the front when the file is rewritten.
        QTest::newRow("UTF-8 byte order mark kept")
            << QByteArray("\xef\xbb\xbf[Ports]\r\nPopis1=x\r\n") << section << "Popis1" << QVariant("ž")
            << QByteArray("\xef\xbb\xbf[Ports]\r\nPopis1=\xc5\xbe\r\n");
    }
    void write() {
        QFETCH(QByteArray, before);
        QFETCH(QString, sectionName);
        QFETCH(QString, key);
        QFETCH(QVariant, value);
        QFETCH(QByteArray, after);
        createFile(before);
        IniFile ini(iniPath());
        // QVariant(int) picks writeInteger; QVariant("...") holds a QString and picks writeString.
        if (value.typeId() == QMetaType::Int)
            ini.writeInteger(sectionName, key, value.toInt());
        else
            ini.writeString(sectionName, key, value.toString());
        QCOMPARE(fileBytes(), after);
    }

    // The IniFile is built once, yet the file is replaced behind it after the first write, so each
    // later call must read the disk again.
    void everyCallUsesTheFileAsItIsNow() {
        IniFile ini(iniPath());
        ini.writeString(section, QStringLiteral("Popis1"), QStringLiteral("mine"));
        // The string literal becomes a non-null QByteArray, so the file is always written.
        createFile("[Ports]\r\nPopis1=edited\r\nComPort1=4\r\n");
        QCOMPARE(ini.readString(section, QStringLiteral("Popis1"), noValue), QStringLiteral("edited"));
        ini.writeInteger(section, QStringLiteral("ComPort1"), 5);
        QCOMPARE(fileBytes(), QByteArray("[Ports]\r\nPopis1=edited\r\nComPort1=5\r\n"));
    }

    // Every byte of a Windows-1250 file reads as the character Windows gives it and is written back as the
    // same byte. Compared with Qt's own converter where that is available.
    void windows1250Bytes_data() {
        QTest::addColumn<int>("byte");
        // Only bytes 0x80 to 0xFF are tried; the bytes below are plain ASCII.
        for (int byte = 0x80; byte <= 0xff; ++byte)
            QTest::addRow("0x%X", byte) << byte;
    }
    void windows1250Bytes() {
        QFETCH(int, byte);
        const char raw = static_cast<char>(byte);
        createFile(QByteArray("[Ports]\r\nPopis1=") + raw + "\r\n");
        IniFile ini(iniPath());
        const QString read = ini.readString(section, QStringLiteral("Popis1"), noValue);
        // Every high byte, including those with no letter assigned in the code page, must map to
        // exactly one character.
        QCOMPARE(read.size(), 1);

        // Qt may be built without this codec, in which case only the size and the round trip are
        // checked.
        QStringDecoder qtDecoder("windows-1250");
        if (qtDecoder.isValid()) {
            const QString expected = qtDecoder.decode(QByteArrayView(&raw, 1));
            QCOMPARE(read, expected);
        }

        ini.writeString(section, QStringLiteral("Popis2"), read);
        // Writing the character back must give the same single byte, so the file stays
        // Windows-1250 with no byte order mark added.
        QCOMPARE(fileBytes(), QByteArray("[Ports]\r\nPopis1=") + raw + "\r\nPopis2=" + raw + "\r\n");
    }

    // What is written reads back exactly, and every other value of the file reads as before.
    void valuesRoundTrip_data() {
        // Each row writes a value into Popis1 that is hard to store, into a file whose Popis2 must
        // not change.
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QString>("value");
        const QByteArray windows1250("[Ports]\r\nPopis1=star\xfd\r\nPopis2=Koordin\xe1tor\r\n");
        const QByteArray utf8("[Ports]\nPopis1=star\xc3\xbd\nPopis2=Koordin\xc3\xa1tor\n");
        QTest::newRow("U+FEFF first, new file") << QByteArray() << QStringLiteral("\ufeffx");
        QTest::newRow("U+FEFF first, UTF-8 file") << utf8 << QStringLiteral("\ufeff");
        QTest::newRow("U+FEFF first, Windows-1250 file") << windows1250 << QStringLiteral("\ufeffstůl");
        QTest::newRow("outside Windows-1250") << windows1250 << QStringLiteral("Zürich → Kraków");
        // A character outside the BMP is a surrogate pair in QString.
        QTest::newRow("outside the BMP") << windows1250 << QStringLiteral("\U0001F600");
        QTest::newRow("C1 control in Windows-1250") << windows1250 << QStringLiteral("\u0081");
        // A value with an embedded NUL character between two letters.
        QTest::newRow("NUL") << utf8 << QStringLiteral("a%1b").arg(QChar(0));
        QTest::newRow("CR at file end before") << QByteArray("[Ports]\nPopis2=x\r") << QStringLiteral("y");
    }
    void valuesRoundTrip() {
        QFETCH(QByteArray, before);
        QFETCH(QString, value);
        createFile(before);
        IniFile ini(iniPath());
        // Popis2 is read before the write, so a re-encoding of the file during the save cannot be
        // hidden by a differently decoded reading.
        const QString otherBefore = ini.readString(section, QStringLiteral("Popis2"), noValue);
        ini.writeString(section, QStringLiteral("Popis1"), value);
        QCOMPARE(ini.readString(section, QStringLiteral("Popis1"), noValue), value);
        QCOMPARE(ini.readString(section, QStringLiteral("Popis2"), noValue), otherBefore);
        // And again after a second save, which reads the file as the first one left it.
        ini.writeInteger(section, QStringLiteral("ComPort1"), 4);
        QCOMPARE(ini.readString(section, QStringLiteral("Popis1"), noValue), value);
        QCOMPARE(ini.readString(section, QStringLiteral("Popis2"), noValue), otherBefore);
    }

    // A Windows-1250 file converted to UTF-8 stays UTF-8 when the older program adds a line in its code page:
    // the values that were there keep reading right.
    void convertedFileKeepsItsEncoding() {
        // A Windows-1250 file; the → written next has no Windows-1250 form, so the save converts
        // the file.
        createFile("[Ports]\r\nPopis1=star\xfd\r\nPopis2=Koordin\xe1tor\r\n");
        IniFile ini(iniPath());
        ini.writeString(section, QStringLiteral("Popis1"), QStringLiteral("→ stůl"));
        QFile file(iniPath());
        QVERIFY(file.open(QIODevice::Append));
        // Appends raw Windows-1250 bytes (\x9e, \xe1), which are not valid UTF-8, after the
        // converted content.
        file.write("[Older]\r\nPopis=\x9e\xe1rovka\r\n");
        file.close();
        // The earlier values must still decode as UTF-8 even though the file now holds bytes that
        // are not valid UTF-8.
        QCOMPARE(ini.readString(section, QStringLiteral("Popis1"), noValue), QStringLiteral("→ stůl"));
        QCOMPARE(ini.readString(section, QStringLiteral("Popis2"), noValue), QStringLiteral("Koordinátor"));
    }

    // Names that would turn the line into something else, and text without an encoded form, are refused; the
    // file is left as it was.
    void refusedNamesAndText_data() {
        // Each row carries one offending part; the file must be left as it was and an Error with
        // the write prefix thrown.
        QTest::addColumn<QString>("sectionName");
        QTest::addColumn<QString>("key");
        QTest::addColumn<QString>("value");
        QTest::newRow("']' in a section") << "Po]rts"
                                          << "Popis1"
                                          << "x";
        QTest::newRow("line break in a section") << "Po\nrts"
                                                 << "Popis1"
                                                 << "x";
        QTest::newRow("'=' in a key") << section << "Pop=is1"
                                      << "x";
        // The leading blank would be trimmed on reading, leaving a line that starts with ';',
        // which reads as a comment.
        QTest::newRow("key starting with ';'") << section << " ;Popis1"
                                               << "x";
        QTest::newRow("key starting with '['") << section << "[Popis1"
                                               << "x";
        QTest::newRow("CR in a key") << section << "Pop\ris1"
                                     << "x";
        // A lone low surrogate and a trailing high surrogate have no encoded form in UTF-8 or
        // Windows-1250.
        QTest::newRow("unpaired surrogate") << section << "Popis1" << QString(QChar(0xdc00));
        QTest::newRow("high surrogate at the end")
            << section << "Popis1" << QStringLiteral("x") + QChar(0xd800);
    }
    void refusedNamesAndText() {
        QFETCH(QString, sectionName);
        QFETCH(QString, key);
        QFETCH(QString, value);
        const QByteArray before("[Ports]\r\nPopis1=old\r\n");
        createFile(before);
        // The caught Error is copied out of the catch block so the checks can run outside it.
        std::optional<vornask::Error> error;
        try {
            IniFile(iniPath()).writeString(sectionName, key, value);
        } catch (const vornask::Error& e) {
            error = e;
        }
        QVERIFY(error.has_value());
        QVERIFY2(error->message().startsWith("Unable to write to"), qPrintable(error->message()));
        // The bytes must match exactly, so even a partial rewrite counts as a failure.
        QCOMPARE(fileBytes(), before);
    }

    void readingADirectoryGivesDefaults() {
        // A directory named like the file; reads must return the defaults rather than throw.
        QVERIFY(QDir(m_dir->path()).mkdir(QStringLiteral("Vornask.ini")));
        IniFile ini(iniPath());
        QCOMPARE(ini.readString(section, QStringLiteral("Popis1"), noValue), noValue);
        QCOMPARE(ini.readInteger(section, QStringLiteral("ComPort1"), 42), 42);
    }

    // where selects the failure: a missing parent directory, a directory in the file's place, or a
    // locked directory.
    void writeFailure_data() {
        QTest::addColumn<QString>("where");
        QTest::addColumn<int>("value");
        QTest::addColumn<bool>("fails");
        QTest::newRow("directory missing") << "missing" << 3 << true;
        QTest::newRow("path is a directory") << "directory" << 3 << true;
        QTest::newRow("directory unwritable") << "locked" << 3 << true;
        // Nothing to save, so nothing to fail: the window may save unchanged settings on every exit.
        QTest::newRow("unchanged value, directory unwritable") << "locked" << 2 << false;
    }
    void writeFailure() {
        QFETCH(QString, where);
        QFETCH(int, value);
        QFETCH(bool, fails);
        const QByteArray content("[Ports]\r\nComPort1=2\r\n");
        const QString directory = m_dir->filePath(QStringLiteral("dir"));
        // Every case except "missing" uses this path under the dir subdirectory.
        QString path = directory + QStringLiteral("/Vornask.ini");
        std::optional<DirectoryLock> lock;
        if (where == QLatin1String("missing")) {
            // The parent directory missing is never created, so the save has nowhere to go.
            path = m_dir->filePath(QStringLiteral("missing/Vornask.ini"));
        } else if (where == QLatin1String("directory")) {
            // mkpath on the full path makes Vornask.ini itself a directory.
            QVERIFY(QDir().mkpath(path));
        } else {
            QVERIFY(QDir().mkpath(directory));
            QFile file(path);
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(content);
            file.close();
            // The file is written before the lock, so only changes made afterwards are blocked.
            lock.emplace(directory);
            // chattr may be unavailable or unsupported on the file system, and some systems ignore
            // permissions; the test is skipped rather than giving a false result.
            if (!lock->holds()) QSKIP("Cannot make a directory unwritable here");
        }

        IniFile ini(path);
        std::optional<vornask::Error> error;
        try {
            ini.writeInteger(section, QStringLiteral("ComPort1"), value);
        } catch (const vornask::Error& e) {
            error = e;
        }
        QCOMPARE(error.has_value(), fails);
        if (error) {
            // The message must name the path with native separators and be followed by a reason.
            const QString prefix =
                QStringLiteral("Unable to write to \"%1\": ").arg(QDir::toNativeSeparators(path));
            QVERIFY2(error->message().startsWith(prefix), qPrintable(error->message()));
            QVERIFY2(error->message().size() > prefix.size(), "no reason given");
        }
        // For the locked directory, the original file is unchanged and nothing else is left
        // behind; Hidden is included so a leftover hidden temporary file would also show.
        if (lock) {
            QFile file(path);
            QVERIFY(file.open(QIODevice::ReadOnly));
            QCOMPARE(file.readAll(), content);
            QCOMPARE(QDir(directory).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
                     QStringList{QStringLiteral("Vornask.ini")});
        }
    }
};

// Runs the test object without a GUI application.
QTEST_GUILESS_MAIN(TestIniFile)
#include "tst_inifile.moc"
