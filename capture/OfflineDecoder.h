#pragma once

// Decoding bytes captured elsewhere (a logic analyser, another tool's hex dump) into the lines a capture run
// would have written: each input's bytes arrive in one receive event, passes run until nothing more can be
// cut, and then the run is stopped. Inputs are read in chunks, so memory stays flat whatever their size.

#include "capture/CaptureSession.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include <QIODevice>

namespace vornask {

class Catalogue;

// The bytes of one direction, from a seekable device, raw or as hex text (pairs of hex digits, white space
// ignored anywhere).
class ByteSource {
public:
    ByteSource(QIODevice* device, bool hex);
    ~ByteSource();

    // Reads the input once to check it (hex text) and to learn its last byte, then rewinds.
    // On failure returns false with a message in *error.
    bool prepare(QString* error);

    std::optional<std::uint8_t> lastByte() const { return m_lastByte; }
    // Appends up to maxBytes bytes to out; returns false at the end of the input or on a read error.
    bool read(QByteArray& out, qint64 maxBytes);
    // Reading has ended (the end of the input, or a read error).
    bool atEnd() const { return m_atEnd; }
    // Why reading stopped early; empty after a clean end.
    const QString& error() const { return m_error; }

private:
    bool readHex(QByteArray& out, qint64 maxBytes, QString* error);

    QIODevice* m_device;
    bool m_hex;
    std::optional<std::uint8_t> m_lastByte;
    qint64 m_hexOffset = 0; // characters of hex text read so far, for messages
    int m_pendingNibble = -1;
    bool m_atEnd = false;
    QString m_error;
};

// Opens a path ("-" for standard input, which is first copied to a temporary file so that it can be read
// twice) as a ByteSource. Returns nullptr with a message in *error when it cannot be read.
struct OpenedSource {
    std::unique_ptr<QIODevice> device;
    std::unique_ptr<ByteSource> source;
};
std::optional<OpenedSource> openSource(const QString& path, bool hex, QString* error);

// Runs the decoding; host and coordinator may be null (no bytes in that direction). Every line, empty lines
// included, goes to sink in log order. Returns false with a message in *error when an input fails mid-way.
bool decodeOffline(const Catalogue& catalogue, ByteSource* host, ByteSource* coordinator,
                   const LineSink& sink, QString* error);

} // namespace vornask
