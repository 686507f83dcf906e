#pragma once

// Byte-level operations of ASH, the serial framing that carries EZSP between a Zigbee host and its
// co-processor: CRC-16, removal of byte stuffing, the data randomisation sequence, and hex digits.

#include "decode/Bytes.h"

#include <QChar>

#include <array>
#include <cstdint>

namespace vornask {

// Lookup table of the non-reflected CRC-16 with polynomial 0x1021: entry n is the register after n has been
// shifted through the polynomial from the high byte of a zero register.
constexpr std::array<std::uint16_t, 256> makeCrcTable() {
    std::array<std::uint16_t, 256> table{};
    for (unsigned n = 0; n < 256; ++n) {
        std::uint16_t reg = static_cast<std::uint16_t>(n << 8);
        for (int bit = 0; bit < 8; ++bit)
            reg = static_cast<std::uint16_t>((reg & 0x8000) ? (reg << 1) ^ 0x1021 : reg << 1);
        table[n] = reg;
    }
    return table;
}
inline constexpr std::array<std::uint16_t, 256> CRCTable = makeCrcTable();

// CRC-16 of Data[0 .. Delka-1], most significant bit first, no final XOR. From 0xFFFF it is the check ASH
// appends to a frame (CRC-16/CCITT-FALSE), high byte first. A Delka of 0 or less returns InitialValue.
std::uint16_t CRC16_HQX(const std::uint8_t* Data, std::int32_t Delka, std::uint16_t InitialValue);

// Removes ASH byte stuffing in place: each 0x7D is dropped and the byte after it is XORed with 0x20. A run of
// several 0x7D acts as one escape; a trailing 0x7D is dropped. Nothing else is special (flags pass through).
// Returns the de-stuffed count J; Data[J .. Delka-1] keep their input values. Works for any length: the write
// position never overtakes the read position, so no work area is needed.
std::int32_t unstuff(std::uint8_t* Data, std::int32_t Delka);

// XORs data[first .. first+count-1] with the ASH randomisation sequence (register seeded with 0x42, feedback
// 0xB8, used before it is stepped). Randomising and de-randomising are the same operation.
void XorRandom(std::uint8_t* data, std::int32_t first, std::int32_t count);

// The randomisation sequence as a table: byte k of a run is XORed with RandomSequence[k % 255].
constexpr std::array<std::uint8_t, 255> makeRandomSequence() {
    std::array<std::uint8_t, 255> seq{};
    std::uint8_t reg = 0x42;
    for (auto& b : seq) {
        b = reg;
        reg = static_cast<std::uint8_t>((reg & 1) ? (reg >> 1) ^ 0xB8 : reg >> 1);
    }
    return seq;
}
inline constexpr std::array<std::uint8_t, 255> RandomSequence = makeRandomSequence();

// Value 0..15 of one hex digit (0-9, A-F, a-f; U+0000 counts as 0). Any other character throws vornask::Error
// "Data contains invalid characters, cannot be converted to a number."
std::uint8_t HexToByte(QChar aCislo);

} // namespace vornask
