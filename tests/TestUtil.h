#pragma once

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
