#pragma once

#include <QString>

namespace vornask {

// The settings file "Vornask.ini": a plain Windows-style INI file that people edit by hand and that an
// older Windows program (ANSI profile functions, code page 1250) also writes. QSettings cannot be used for
// it: it splits values at commas, cuts them at ';', trims leading blanks, garbles code page 1250 and
// rewrites the whole file sorted and without comments.
//
// How the file is understood:
// - "[Section]" lines start sections; "key=value" lines belong to the section above them. Section and key
//   names are compared case-insensitively and without surrounding blanks, as Windows does.
// - The value is everything after the first '=' up to the line end, exactly as written: no blanks are
//   trimmed and no quotes, commas or ';' are interpreted, so a description the user typed comes back
//   unchanged on the next start. (Windows itself trims the blanks around values.)
// - Lines whose first non-blank character is ';' are comments. Only the first section of a name is
//   looked at, and in it only the first line of a key, both when reading and when writing.
// - The file is UTF-8 when it starts with a UTF-8 byte order mark or is valid UTF-8 as a whole, and
//   Windows-1250 otherwise.
//
// How it is written:
// - Every call reads the file anew and a write replaces it at once (atomically); nothing is cached, so
//   hand edits made while the program runs are not lost.
// - Only the line that holds the value changes (or a line, and if needed a section, is added); every other
//   line is written back byte for byte, comments, blank lines and line ends included.
// - New lines end like the file's first line; a new file gets "\r\n" on every platform, being a Windows
//   file that Windows editors and the older program must read.
// - A new file is UTF-8 without byte order mark. A Windows-1250 file stays Windows-1250 while what is
//   written can be represented in it; otherwise the whole file is converted to UTF-8 with a byte order mark,
//   so that nothing is lost and the file stays UTF-8 even if a Windows-1250 line is added to it later. The
//   same happens in the rare case where the new value would leave a Windows-1250 file valid UTF-8, which
//   would then be read as such.
// - A value cannot span lines: line breaks in it are written as spaces. Any other value reads back exactly
//   as written, a leading U+FEFF included; a CR that ends the file is a line end, not part of the value.
// - If the file would not change, it is not written at all, so unchanged settings never fail to save.
//
// Writing refuses (throws) section names with line breaks or ']', key names with line breaks or '=' or
// starting with '[' or ';', and text with an unpaired surrogate: none of them could be read back.
class IniFile {
public:
    // Nothing is read or written until asked; the file need not exist.
    explicit IniFile(QString path);

    const QString& path() const { return m_path; }

    // The value as a decimal integer: optional blanks, an optional sign, decimal digits, optional blanks.
    // Anything else (hexadecimal, trailing text, a number out of the int range) gives the default, as does
    // a missing file, section or key. Never throws.
    int readInteger(const QString& section, const QString& key, int defaultValue) const;

    // The value exactly as written; the default when the file, section or key is missing. Never throws.
    QString readString(const QString& section, const QString& key, const QString& defaultValue) const;

    // Both create the file, the section and the key as needed. Throw vornask::Error naming the file when
    // the file cannot be read or written, or the names or the value cannot be written (see above).
    void writeInteger(const QString& section, const QString& key, int value);
    void writeString(const QString& section, const QString& key, const QString& value);

private:
    QString m_path;
};

} // namespace vornask
