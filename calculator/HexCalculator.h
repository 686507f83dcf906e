#pragma once

// The hex calculator: typed hex text in, hex text out. The input is used as typed: two characters a byte, the
// first the high digit, an odd last character ignored, nothing trimmed. A pair that is no hex number throws
// vornask::Error with HexToByte's message, before any result exists. There is no length limit.

#include <QString>

namespace vornask {

// The ASH CRC (CRC-16/CCITT-FALSE) of the bytes: four hex digits, high byte first.
QString calculateCrc(const QString& input);
// The bytes with ASH byte stuffing removed, as hex.
QString calculateUnstuff(const QString& input);
// Every byte but the first XORed with the randomisation sequence, as hex; the first pair is never read.
QString calculateXorRandom(const QString& input);

} // namespace vornask
