/*
 * Turns typed hex into bytes with readBytes, hands them to the codec's CRC, unstuff or XOR
 * routine, and formats the result back as uppercase hex. Each public function converts the whole
 * input before computing anything. Unstuff works in place and keeps only the byte count it
 * returns, and XorRandom is given the bytes after the first pair.
 */
#include "calculator/HexCalculator.h"

#include "decode/AshCodec.h"

#include <QByteArray>

namespace vornask {

namespace {

// Bytes first .. count-1 of the input, converted in order so that the first bad pair stops the reading.
QByteArray readBytes(const QString& input, qsizetype first) {
    // The integer halving drops an odd last character: "ABC" gives count 1, so only "AB" is read.
    const qsizetype count = input.size() / 2;
    QByteArray bytes;
    // Clamped to zero because first can exceed count, as with a one-character input read from pair
    // 1.
    bytes.reserve(std::max<qsizetype>(count - first, 0));
    for (qsizetype k = first; k < count; ++k)
        bytes.append(static_cast<char>(16 * HexToByte(input[2 * k]) + HexToByte(input[2 * k + 1])));
    return bytes;
}

QString hex(const QByteArray& bytes) {
    return QString::fromLatin1(bytes.toHex().toUpper());
}

} // namespace

QString calculateCrc(const QString& input) {
    const QByteArray bytes = readBytes(input, 0);
    const std::uint16_t crc = CRC16_HQX(reinterpret_cast<const std::uint8_t*>(bytes.constData()),
                                        static_cast<std::int32_t>(bytes.size()), 0xFFFF);
    // Width 4 with '0' fill keeps leading zeros: a CRC of 0xA prints as "000A".
    return QStringLiteral("%1").arg(crc, 4, 16, QLatin1Char('0')).toUpper();
}

QString calculateUnstuff(const QString& input) {
    QByteArray bytes = readBytes(input, 0);
    const std::int32_t n =
        unstuff(reinterpret_cast<std::uint8_t*>(bytes.data()), static_cast<std::int32_t>(bytes.size()));
    return hex(bytes.left(n));
}

QString calculateXorRandom(const QString& input) {
    QByteArray bytes = readBytes(input, 1);
    XorRandom(reinterpret_cast<std::uint8_t*>(bytes.data()), 0, static_cast<std::int32_t>(bytes.size()));
    return hex(bytes);
}

} // namespace vornask
