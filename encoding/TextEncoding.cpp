#include "encoding/TextEncoding.h"

#include <algorithm>
#include <array>

namespace vornask {
namespace {

// The characters of the bytes 0x80..0xFF, eight to a row; each row's comment shows them, "(xx)" marking a
// byte the code page leaves unassigned, which stands for its own C1 control.
constexpr std::array<char16_t, 128> windows1250UpperHalf = {
    0x20AC, 0x0081, 0x201A, 0x0083, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80  € (81) ‚ (83) „ … † ‡
    0x0088, 0x2030, 0x0160, 0x2039, 0x015A, 0x0164, 0x017D, 0x0179, // 0x88  (88) ‰ Š ‹ Ś Ť Ž Ź
    0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90  (90) ‘ ’ “ ” • – —
    0x0098, 0x2122, 0x0161, 0x203A, 0x015B, 0x0165, 0x017E, 0x017A, // 0x98  (98) ™ š › ś ť ž ź
    0x00A0, 0x02C7, 0x02D8, 0x0141, 0x00A4, 0x0104, 0x00A6, 0x00A7, // 0xA0  no-break space ˇ ˘ Ł ¤ Ą ¦ §
    0x00A8, 0x00A9, 0x015E, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x017B, // 0xA8  ¨ © Ş « ¬ soft hyphen ® Ż
    0x00B0, 0x00B1, 0x02DB, 0x0142, 0x00B4, 0x00B5, 0x00B6, 0x00B7, // 0xB0  ° ± ˛ ł ´ µ ¶ ·
    0x00B8, 0x0105, 0x015F, 0x00BB, 0x013D, 0x02DD, 0x013E, 0x017C, // 0xB8  ¸ ą ş » Ľ ˝ ľ ż
    0x0154, 0x00C1, 0x00C2, 0x0102, 0x00C4, 0x0139, 0x0106, 0x00C7, // 0xC0  Ŕ Á Â Ă Ä Ĺ Ć Ç
    0x010C, 0x00C9, 0x0118, 0x00CB, 0x011A, 0x00CD, 0x00CE, 0x010E, // 0xC8  Č É Ę Ë Ě Í Î Ď
    0x0110, 0x0143, 0x0147, 0x00D3, 0x00D4, 0x0150, 0x00D6, 0x00D7, // 0xD0  Đ Ń Ň Ó Ô Ő Ö ×
    0x0158, 0x016E, 0x00DA, 0x0170, 0x00DC, 0x00DD, 0x0162, 0x00DF, // 0xD8  Ř Ů Ú Ű Ü Ý Ţ ß
    0x0155, 0x00E1, 0x00E2, 0x0103, 0x00E4, 0x013A, 0x0107, 0x00E7, // 0xE0  ŕ á â ă ä ĺ ć ç
    0x010D, 0x00E9, 0x0119, 0x00EB, 0x011B, 0x00ED, 0x00EE, 0x010F, // 0xE8  č é ę ë ě í î ď
    0x0111, 0x0144, 0x0148, 0x00F3, 0x00F4, 0x0151, 0x00F6, 0x00F7, // 0xF0  đ ń ň ó ô ő ö ÷
    0x0159, 0x016F, 0x00FA, 0x0171, 0x00FC, 0x00FD, 0x0163, 0x02D9, // 0xF8  ř ů ú ű ü ý ţ ˙
};

} // namespace

bool isValidUtf8(QByteArrayView bytes) {
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
    const qsizetype n = bytes.size();
    qsizetype i = 0;
    while (i < n) {
        const unsigned char b = p[i];
        if (b < 0x80) {
            ++i;
            continue;
        }
        int follow;
        unsigned char low = 0x80, high = 0xbf; // allowed range of the second byte
        if (b >= 0xc2 && b <= 0xdf) {
            follow = 1;
        } else if (b >= 0xe0 && b <= 0xef) {
            follow = 2;
            if (b == 0xe0) low = 0xa0;  // below: overlong
            if (b == 0xed) high = 0x9f; // above: surrogates
        } else if (b >= 0xf0 && b <= 0xf4) {
            follow = 3;
            if (b == 0xf0) low = 0x90;  // below: overlong
            if (b == 0xf4) high = 0x8f; // above: beyond U+10FFFF
        } else {
            return false; // a continuation byte without a lead, 0xc0/0xc1 (overlong) or 0xf5 and above
        }
        if (n - i <= follow) return false;
        if (p[i + 1] < low || p[i + 1] > high) return false;
        for (int k = 2; k <= follow; ++k)
            if ((p[i + k] & 0xc0) != 0x80) return false;
        i += follow + 1;
    }
    return true;
}

char16_t windows1250Character(unsigned char byte) {
    return byte < 0x80 ? char16_t(byte) : windows1250UpperHalf[byte - 0x80];
}

std::optional<unsigned char> windows1250Byte(char16_t character) {
    if (character < 0x80) return static_cast<unsigned char>(character);
    const auto found = std::find(windows1250UpperHalf.begin(), windows1250UpperHalf.end(), character);
    if (found == windows1250UpperHalf.end()) return std::nullopt;
    return static_cast<unsigned char>(0x80 + (found - windows1250UpperHalf.begin()));
}

QString decodeWindows1250(QByteArrayView bytes) {
    QString text(bytes.size(), Qt::Uninitialized);
    QChar* out = text.data();
    for (const char c : bytes)
        *out++ = QChar(windows1250Character(static_cast<unsigned char>(c)));
    return text;
}

std::optional<QByteArray> encodeWindows1250(QStringView text, qsizetype* unmappable) {
    QByteArray bytes(text.size(), Qt::Uninitialized);
    for (qsizetype i = 0; i < text.size(); ++i) {
        const std::optional<unsigned char> byte = windows1250Byte(text[i].unicode());
        if (!byte) {
            if (unmappable) *unmappable = i;
            return std::nullopt;
        }
        bytes[i] = static_cast<char>(*byte);
    }
    return bytes;
}

} // namespace vornask
