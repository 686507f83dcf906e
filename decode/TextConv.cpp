/*
 * Turns catalogue text into 32-bit integers and booleans. The optional forms do the parsing and
 * the throwing forms only wrap them with a message. The boolean parse tries the two words first,
 * then falls back to the integer parse.
 */
#include "decode/TextConv.h"

#include "decode/AshCodec.h"
#include "decode/Error.h"

namespace vornask {

std::optional<std::int32_t> tryTextToInt(QStringView text) {
    qsizetype i = 0;
    const qsizetype n = text.size();
    while (i < n && text[i] == u' ')
        ++i;
    bool negative = false;
    if (i < n && (text[i] == u'-' || text[i] == u'+')) {
        negative = text[i] == u'-';
        ++i;
    }
    bool hex = false;
    if (i < n && text[i] == u'$') {
        hex = true;
        ++i;
    } else if (i + 1 < n && text[i] == u'0' && (text[i + 1] == u'x' || text[i + 1] == u'X')) {
        hex = true;
        i += 2;
    }
    // A bare sign, "$" or "0x" with nothing after it lands here and is refused.
    if (i == n) return std::nullopt; // no digits at all
    std::int64_t value = 0;
    if (hex) {
        // More than eight hex digits cannot fit 32 bits, so they are refused before any digit is
        // added.
        if (n - i > 8) return std::nullopt;
        for (; i < n; ++i) {
            const int d = hexDigitValue(text[i].unicode());
            if (d < 0) return std::nullopt;
            value = value * 16 + d;
        }
        auto bits = static_cast<std::uint32_t>(value);
        // Unsigned negation wraps, so "-$1" gives the pattern 0xFFFFFFFF, which is -1.
        if (negative) bits = 0u - bits;
        return static_cast<std::int32_t>(bits);
    }
    for (; i < n; ++i) {
        const char16_t c = text[i].unicode();
        if (c < u'0' || c > u'9') return std::nullopt;
        value = value * 10 + (c - u'0');
        // Checked at each digit, so the 64-bit sum never overflows. One above INT32_MAX is let
        // through here so that "-2147483648" parses, and the range check below then refuses it
        // without a minus sign.
        if (value > std::int64_t{INT32_MAX} + 1) return std::nullopt;
    }
    if (negative) value = -value;
    if (value > INT32_MAX || value < INT32_MIN) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

std::int32_t textToInt(QStringView text) {
    if (auto v = tryTextToInt(text)) return *v;
    throw Error(QStringLiteral("'%1' is not a valid integer value").arg(text));
}

std::optional<bool> tryTextToBool(QStringView text) {
    if (text.compare(u"True", Qt::CaseInsensitive) == 0) return true;
    if (text.compare(u"False", Qt::CaseInsensitive) == 0) return false;
    if (auto v = tryTextToInt(text)) return *v != 0;
    return std::nullopt;
}

bool textToBool(QStringView text) {
    if (auto v = tryTextToBool(text)) return *v;
    throw Error(QStringLiteral("'%1' is not a valid boolean value").arg(text));
}

} // namespace vornask
