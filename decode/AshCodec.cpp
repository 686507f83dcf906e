/*
 * Implements the ASH byte helpers with precomputed tables. The CRC is computed one byte at a time,
 * de-stuffing compacts the buffer in place, randomising XORs with a cycling table index, and a hex
 * digit is converted through the shared digit parser.
 */
#include "decode/AshCodec.h"

#include "decode/Error.h"

namespace vornask {

std::uint16_t CRC16_HQX(const std::uint8_t* Data, std::int32_t Delka, std::uint16_t InitialValue) {
    std::uint16_t crc = InitialValue;
    for (std::int32_t i = 0; i < Delka; ++i)
        crc = static_cast<std::uint16_t>(CRCTable[(Data[i] ^ (crc >> 8)) & 0xFF] ^ (crc << 8));
    return crc;
}

std::int32_t unstuff(std::uint8_t* Data, std::int32_t Delka) {
    bool escaped = false;
    std::int32_t j = 0;
    for (std::int32_t i = 0; i < Delka; ++i) {
        const std::uint8_t b = Data[i];
        if (b == Escape) {
            escaped = true;
        } else if (escaped) {
            Data[j++] = static_cast<std::uint8_t>(b ^ 0x20);
            escaped = false;
        } else {
            Data[j++] = b;
        }
    }
    return j;
}

void XorRandom(std::uint8_t* data, std::int32_t first, std::int32_t count) {
    std::size_t k = 0;
    for (std::int32_t i = 0; i < count; ++i) {
        data[first + i] ^= RandomSequence[k];
        // k wraps at 255 independently of i, so a run longer than the table starts the sequence
        // again.
        if (++k == RandomSequence.size()) k = 0;
    }
}

std::uint8_t HexToByte(QChar aCislo) {
    const char16_t c = aCislo.unicode();
    if (c == 0) return 0;
    const int v = hexDigitValue(c);
    if (v < 0)
        throw Error(QStringLiteral("Data contains invalid characters, cannot be converted to a number."));
    return static_cast<std::uint8_t>(v);
}

} // namespace vornask
