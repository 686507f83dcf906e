#pragma once

// The two text conversions the catalogue's values go through.

#include <QStringView>

#include <cstdint>
#include <optional>

namespace vornask {

// Integer from text: optional leading blanks, an optional sign, then decimal digits, or hex digits after a
// "$" or "0x" prefix; nothing may follow, not even a blank. Decimal values must fit 32 bits; up to eight hex
// digits are taken as a 32-bit pattern (so "$FFFFFFFF" is -1).
std::optional<std::int32_t> tryTextToInt(QStringView text);
// The same, throwing vornask::Error "'<text>' is not a valid integer value" when the text is no integer.
std::int32_t textToInt(QStringView text);

// Boolean from text: "True" or "False" in any letter case, or an integer (as above) where 0 is false and
// every other value true.
std::optional<bool> tryTextToBool(QStringView text);
// The same, throwing vornask::Error "'<text>' is not a valid boolean value".
bool textToBool(QStringView text);

} // namespace vornask
