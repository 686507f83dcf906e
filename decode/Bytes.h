#pragma once

// Small byte helpers used everywhere: the bytes ASH gives a meaning to, and hex digits both ways.

#include <array>
#include <cstdint>

namespace vornask {

// The flag byte that ends every ASH frame.
inline constexpr std::uint8_t Flag = 0x7E;
// The escape byte of ASH byte stuffing: the byte after it is XORed with 0x20.
inline constexpr std::uint8_t Escape = 0x7D;
// The cancel byte a host or coordinator sends ahead of a reset frame.
inline constexpr std::uint8_t Cancel = 0x1A;

// Value of a hex digit (0-9, A-F, a-f), or -1. Works on bytes and UTF-16 code units alike.
constexpr int hexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9') return c - u'0';
    if (c >= u'A' && c <= u'F') return c - u'A' + 10;
    if (c >= u'a' && c <= u'f') return c - u'a' + 10;
    return -1;
}

// The same for uppercase digits only (0-9, A-F), as the catalogue's keys and the decoder's hex text have
// them.
constexpr int upperHexDigitValue(char16_t c) {
    return (c >= u'a' && c <= u'f') ? -1 : hexDigitValue(c);
}

// Two uppercase hex digits of every byte value.
struct HexPair {
    char16_t hi, lo;
};
constexpr std::array<HexPair, 256> makeHexPairs() {
    constexpr char16_t digits[] = u"0123456789ABCDEF";
    std::array<HexPair, 256> pairs{};
    for (unsigned b = 0; b < 256; ++b)
        pairs[b] = {digits[b >> 4], digits[b & 15]};
    return pairs;
}
inline constexpr std::array<HexPair, 256> HexPairs = makeHexPairs();

} // namespace vornask
