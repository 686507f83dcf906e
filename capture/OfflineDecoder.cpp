#include "capture/OfflineDecoder.h"

#include "capture/CaptureSession.h"
#include "capture/FrameStep.h"
#include "decode/Bytes.h"

#include <QFile>
#include <QTemporaryFile>

namespace vornask {

namespace {

constexpr qint64 chunkSize = 256 * 1024;

bool isBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == '\v';
}

} // namespace

ByteSource::ByteSource(QIODevice* device, bool hex) : m_device(device), m_hex(hex) {}
ByteSource::~ByteSource() = default;

bool ByteSource::prepare(QString* error) {
    m_lastByte.reset();
    if (!m_hex) {
        const qint64 size = m_device->size();
        if (size > 0) {
            char last = 0;
            if (!m_device->seek(size - 1) || m_device->read(&last, 1) != 1) {
                if (error) *error = m_device->errorString();
                return false;
            }
            m_lastByte = static_cast<std::uint8_t>(last);
        }
    } else {
        QByteArray chunk;
        QString why;
        for (;;) {
            chunk.clear();
            if (!readHex(chunk, chunkSize, &why)) {
                if (why.isEmpty()) break; // the clean end of the text
                if (error) *error = why;
                return false;
            }
            if (!chunk.isEmpty()) m_lastByte = static_cast<std::uint8_t>(chunk.back());
        }
    }
    m_hexOffset = 0;
    m_pendingNibble = -1;
    m_atEnd = false;
    if (!m_device->seek(0)) {
        if (error) *error = m_device->errorString();
        return false;
    }
    return true;
}

// Reads hex text until maxBytes bytes are decoded or the input ends. Returns false at the end; *error is then
// empty for a clean end and holds the reason for bad input.
bool ByteSource::readHex(QByteArray& out, qint64 maxBytes, QString* error) {
    if (error) error->clear();
    char text[16384];
    const qint64 start = out.size();
    const qint64 limit = start + maxBytes; // appends up to maxBytes, as the raw form does
    while (out.size() < limit) {
        const qint64 want = std::min<qint64>(sizeof text, 2 * (limit - out.size()) + 1);
        const qint64 got = m_device->read(text, want);
        if (got < 0) {
            if (error) *error = m_device->errorString();
            return false;
        }
        if (got == 0) {
            if (m_pendingNibble >= 0) {
                if (error) *error = QStringLiteral("odd number of hex digits");
                return false;
            }
            return out.size() > start;
        }
        for (qint64 i = 0; i < got; ++i, ++m_hexOffset) {
            const char c = text[i];
            const int v = hexDigitValue(static_cast<unsigned char>(c));
            if (v < 0) {
                if (isBlank(c)) continue;
                if (error)
                    *error = QStringLiteral("character %1 at offset %2 is no hex digit")
                                 .arg(QString::number(static_cast<unsigned char>(c), 16)
                                          .rightJustified(2, u'0')
                                          .prepend(QStringLiteral("0x")))
                                 .arg(m_hexOffset);
                return false;
            }
            if (m_pendingNibble < 0) {
                m_pendingNibble = v;
            } else {
                out.append(static_cast<char>(m_pendingNibble * 16 + v));
                m_pendingNibble = -1;
            }
        }
    }
    return true;
}

bool ByteSource::read(QByteArray& out, qint64 maxBytes) {
    bool more;
    if (m_hex) {
        more = readHex(out, maxBytes, &m_error);
    } else {
        const qsizetype before = out.size();
        out.resize(before + maxBytes);
        const qint64 got = m_device->read(out.data() + before, maxBytes);
        out.resize(before + std::max<qint64>(got, 0));
        if (got < 0) m_error = m_device->errorString();
        more = got > 0;
    }
    if (!more) m_atEnd = true;
    return more;
}

std::optional<OpenedSource> openSource(const QString& path, bool hex, QString* error) {
    OpenedSource opened;
    if (path == QLatin1String("-")) {
        // Standard input may be a pipe: keep a copy on disk so it can be read twice without holding it in
        // memory.
        QFile in;
        if (!in.open(stdin, QIODevice::ReadOnly)) {
            if (error) *error = QStringLiteral("standard input: %1").arg(in.errorString());
            return std::nullopt;
        }
        auto spool = std::make_unique<QTemporaryFile>();
        if (!spool->open()) {
            if (error)
                *error = QStringLiteral("temporary copy of standard input: %1").arg(spool->errorString());
            return std::nullopt;
        }
        QByteArray chunk(chunkSize, Qt::Uninitialized);
        for (;;) {
            const qint64 got = in.read(chunk.data(), chunk.size());
            if (got < 0) {
                if (error) *error = QStringLiteral("standard input: %1").arg(in.errorString());
                return std::nullopt;
            }
            if (got == 0) break;
            if (spool->write(chunk.constData(), got) != got) {
                if (error)
                    *error = QStringLiteral("temporary copy of standard input: %1").arg(spool->errorString());
                return std::nullopt;
            }
        }
        spool->seek(0);
        opened.device = std::move(spool);
    } else {
        auto file = std::make_unique<QFile>(path);
        if (!file->open(QIODevice::ReadOnly)) {
            if (error) *error = QStringLiteral("%1: %2").arg(path, file->errorString());
            return std::nullopt;
        }
        if (file->isSequential()) {
            if (error) *error = QStringLiteral("%1: not a regular file (use - and a pipe instead)").arg(path);
            return std::nullopt;
        }
        opened.device = std::move(file);
    }
    opened.source = std::make_unique<ByteSource>(opened.device.get(), hex);
    QString why;
    if (!opened.source->prepare(&why)) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(
                path == QLatin1String("-") ? QStringLiteral("standard input") : path, why);
        return std::nullopt;
    }
    return opened;
}

bool decodeOffline(const Catalogue& catalogue, ByteSource* host, ByteSource* coordinator,
                   const LineSink& sink, QString* error) {
    // Each input is one receive event, handed to the session in chunks only as far as the frame step looks
    // (workFrameSize bytes past the consumed index), so memory stays flat; the hold-back rule looks at the
    // input's last byte, as it would with the whole input received at once. Then the run is stopped.
    CaptureSession session(catalogue);
    ByteSource* const sources[2] = {host, coordinator};
    QByteArray chunk;
    session.setTopUp([&](Direction d) {
        ByteSource* source = sources[static_cast<int>(d)];
        if (!source) return;
        const CaptureBuffer& buffer = session.buffer(d);
        while (!source->atEnd() && buffer.inAddr() - buffer.outaddr() < workFrameSize) {
            chunk.clear();
            source->read(chunk, chunkSize);
            session.receivedPart(d, chunk, source->lastByte());
        }
    });
    session.finish(sink);
    for (const ByteSource* source : sources) {
        if (source && !source->error().isEmpty()) {
            if (error) *error = source->error();
            return false;
        }
    }
    return true;
}

} // namespace vornask
