#pragma once

#include "decode/AshCodec.h"

#include <QByteArray>
#include <QString>

// Bytes from spaced hex, grouped by field as in a trace: "1A C0 38BC 7E".
inline QByteArray hexBytes(const char* spaced) {
    return QByteArray::fromHex(QByteArray(spaced).replace(' ', ""));
}

inline QString repeated(const char* piece, int times) {
    QString s;
    for (int i = 0; i < times; ++i)
        s += QLatin1String(piece);
    return s;
}

// An ASH DATA frame as it travels: the control byte as it is, the rest randomised and byte-stuffed (the bytes
// ASH reserves: flag, escape, XON, XOFF, substitute, cancel), then the flag. body holds the control byte, the
// EZSP frame and the two CRC bytes.
inline QByteArray ashWireFrame(QByteArray body) {
    vornask::XorRandom(reinterpret_cast<std::uint8_t*>(body.data()), 1,
                       static_cast<std::int32_t>(body.size() - 1));
    QByteArray wire;
    wire.reserve(2 * body.size() + 1);
    for (qsizetype i = 0; i < body.size(); ++i) {
        const auto b = static_cast<std::uint8_t>(body[i]);
        if (i > 0 && (b == 0x7E || b == 0x7D || b == 0x11 || b == 0x13 || b == 0x18 || b == 0x1A))
            wire.append('\x7D').append(static_cast<char>(b ^ 0x20));
        else
            wire.append(static_cast<char>(b));
    }
    return wire.append('\x7E');
}
