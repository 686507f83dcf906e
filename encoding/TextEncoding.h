#pragma once

// The text encodings of the files this program shares with Windows: UTF-8, and Windows-1250, the code page of
// Czech Windows, in which the older program writes its settings and logs. Qt knows Windows-1250 only through
// ICU, which Qt builds for Windows may lack (and Windows is where these files come from), so the code page is
// built in here. Qt Core only.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <optional>

namespace vornask {

// Whether the bytes as a whole are UTF-8: no overlong forms, no surrogates, nothing above U+10FFFF and no
// sequence cut off at the end. Empty bytes are valid. Decides between UTF-8 and Windows-1250 for files
// without a byte order mark.
bool isValidUtf8(QByteArrayView bytes);

// The character a Windows-1250 byte stands for. Every byte has one: the five bytes the code page leaves
// unassigned (0x81, 0x83, 0x88, 0x90, 0x98) stand for the C1 control of the same number, as Windows reads
// them, so that any byte reads and writes back unchanged.
char16_t windows1250Character(unsigned char byte);

// The Windows-1250 byte of a character (one UTF-16 unit); nothing when the code page lacks it.
std::optional<unsigned char> windows1250Byte(char16_t character);

QString decodeWindows1250(QByteArrayView bytes);

// The text in Windows-1250. Nothing when it holds a character the code page lacks (anything outside the
// BMP among them); *unmappable, when given, then holds the index of the first such UTF-16 unit.
std::optional<QByteArray> encodeWindows1250(QStringView text, qsizetype* unmappable = nullptr);

} // namespace vornask
