#pragma once

// Decoding bytes captured elsewhere (a logic analyser, another tool's hex dump) into the lines a capture run
// would have written. A file is one receive event: its bytes arrive at once, at the start of the run. A
// stream (standard input) is decoded as it arrives, as a live run would: each read of it is one receive
// event, passes run after each, and the run is stopped at its end. Inputs are read in chunks, so memory stays
// flat whatever their size.

#include "capture/CaptureSession.h"

#include <QByteArray>
#include <QIODevice>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

namespace vornask {

class Catalogue;

// The bytes of one direction, raw or as hex text (pairs of hex digits, white space ignored anywhere; ASCII
// or UTF-8, with or without a byte order mark, or UTF-16 with one, as Windows editors save text). A seekable
// device is a file; a sequential one is a stream, whose every read is one receive event.
class ByteSource {
public:
    ByteSource(QIODevice* device, bool hex);
    ~ByteSource();

    bool isStream() const { return m_device->isSequential(); }

    // A file is read once to check it (hex text) and to learn its last byte, then rewound; a stream is not
    // read ahead. On failure returns false with a message in *error.
    bool prepare(QString* error);

    std::optional<std::uint8_t> lastByte() const { return m_lastByte; }
    // Reads the device once and appends the bytes that gives (at most maxBytes, maybe none); returns false at
    // the end of the input or on a read error.
    bool read(QByteArray& out, qint64 maxBytes);
    // Reading has ended (the end of the input, or a read error).
    bool atEnd() const { return m_atEnd; }
    // Why reading stopped early, after the name when one is set; empty after a clean end.
    QString error() const;
    // The input's name for messages ("standard input").
    void setName(const QString& name) { m_name = name; }

private:
    enum class TextForm { Unknown, Bytes, Utf16LE, Utf16BE };

    bool readHex(QByteArray& out, qint64 maxBytes, QString* error);
    bool hexCharacter(char16_t c, QByteArray& out, QString* error);
    void rewind();

    QIODevice* m_device;
    bool m_hex;
    QString m_name;
    std::optional<std::uint8_t> m_lastByte;
    TextForm m_form = TextForm::Unknown; // hex text: found from its first bytes
    QByteArray m_carry;     // hex text: bytes of a byte order mark or a UTF-16 unit not yet whole
    qint64 m_hexOffset = 0; // characters of hex text read so far, for messages
    int m_pendingNibble = -1;
    bool m_atEnd = false;
    QString m_error;
};

// An input and the device it reads.
struct OpenedSource {
    std::unique_ptr<QIODevice> device;
    std::unique_ptr<ByteSource> source;
};
// A file opened for reading as a ByteSource; name is for messages. Returns nothing with a message in *error
// when it is no regular file or cannot be read (hex text is checked here).
std::optional<OpenedSource> openSource(std::unique_ptr<QIODevice> file, const QString& name, bool hex,
                                       QString* error);
// Standard input as a stream.
OpenedSource openStandardInput(bool hex);

// Runs the decoding; host and coordinator may be null (no bytes in that direction), and at most one may be a
// stream. Every line, empty lines included, goes to sink in log order. After the passes that follow each read
// of a stream (and those before the first), afterEvent, when given, is called: the lines so far are complete
// and may be handed on; it returns false to stop reading (output that cannot be written). Returns false with
// a message in *error when an input fails mid-way. The catalogues are chosen as in a capture run.
bool decodeOffline(const CatalogueChoice& catalogues, ByteSource* host, ByteSource* coordinator,
                   const LineSink& sink, QString* error, const std::function<bool()>& afterEvent = {});

} // namespace vornask
