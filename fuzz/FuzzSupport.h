#pragma once

// What the fuzz targets share: a way to stop on a broken property with something to read, and the shipped
// catalogue.

#include "decode/Catalogue.h"

#include <QByteArrayView>
#include <QString>

#include <cstdio>
#include <cstdlib>

namespace vornask::fuzz {

// A property the target checks does not hold: say which, then abort so that libFuzzer keeps the input.
[[noreturn]] inline void broken(const char* property, const QString& detail = QString()) {
    std::fprintf(stderr, "\nBROKEN: %s\n%s\n", property, qUtf8Printable(detail));
    std::abort();
}

inline QByteArrayView bytesOf(const std::uint8_t* data, std::size_t size) {
    return QByteArrayView(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

inline const Catalogue& shippedCatalogue() {
    static const Catalogue catalogue = [] {
        Catalogue c;
        QString error;
        if (!c.loadFile(QStringLiteral(SHIPPED_CATALOGUE), &error))
            broken("the shipped catalogue loads", error);
        return c;
    }();
    return catalogue;
}

} // namespace vornask::fuzz
