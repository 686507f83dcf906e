#include "capture/OfflineDecoder.h"

#include "capture/CaptureSession.h"
#include "capture/FrameStep.h"
#include "decode/Bytes.h"

#include <algorithm>
#include <cerrno>

#ifdef Q_OS_WIN
#include <fcntl.h>
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vornask {

namespace {

// A file is handed to the session in chunks of this size; a stream is read in pieces of at most this size,
// each one receive event.
constexpr qint64 chunkSize = 256 * 1024;
constexpr qint64 streamReadSize = 64 * 1024;

bool isBlank(char16_t c) {
    return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == u'\f' || c == u'\v';
}

// Standard input as a stream: each read returns what one read of the descriptor gives, as soon as it gives
// it. (QFile waits until its whole buffer is filled, which holds back a live source.)
class StandardInput : public QIODevice {
public:
    StandardInput() {
#ifdef Q_OS_WIN
        _setmode(0, _O_BINARY); // no CR LF translation: the bytes are the capture
#endif
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }
    bool isSequential() const override {
        return true;
    }

protected:
    qint64 readData(char* data, qint64 maxSize) override {
        for (;;) {
#ifdef Q_OS_WIN
            const int got = ::_read(0, data, static_cast<unsigned>(std::min<qint64>(maxSize, 1 << 30)));
#else
            const ssize_t got = ::read(STDIN_FILENO, data, static_cast<size_t>(maxSize));
#endif
            if (got >= 0) return got;
            if (errno == EINTR) continue;
            setErrorString(qt_error_string(errno));
            return -1;
        }
    }
    qint64 writeData(const char*, qint64) override {
        return -1;
    }
};

} // namespace

ByteSource::ByteSource(QIODevice* device, bool hex) : m_device(device), m_hex(hex) {}
ByteSource::~ByteSource() = default;

QString ByteSource::error() const {
    if (m_error.isEmpty() || m_name.isEmpty()) return m_error;
    return QStringLiteral("%1: %2").arg(m_name, m_error);
}

void ByteSource::rewind() {
    m_form = TextForm::Unknown;
    m_carry.clear();
    m_hexOffset = 0;
    m_pendingNibble = -1;
    m_atEnd = false;
    m_error.clear();
}

bool ByteSource::prepare(QString* error) {
    m_lastByte.reset();
    rewind();
    if (isStream()) return true;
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
    rewind();
    if (!m_device->seek(0)) {
        if (error) *error = m_device->errorString();
        return false;
    }
    return true;
}

// One character of hex text: a digit goes into out (every second one completes a byte), a blank is passed
// over, anything else is an error.
bool ByteSource::hexCharacter(char16_t c, QByteArray& out, QString* error) {
    const int v = hexDigitValue(c);
    if (v < 0) {
        if (isBlank(c)) return true;
        if (error)
            *error = QStringLiteral("character 0x%1 at offset %2 is no hex digit")
                         .arg(QString::number(c, 16).rightJustified(c > 0xff ? 4 : 2, u'0'))
                         .arg(m_hexOffset);
        return false;
    }
    if (m_pendingNibble < 0) {
        m_pendingNibble = v;
    } else {
        out.append(static_cast<char>(m_pendingNibble * 16 + v));
        m_pendingNibble = -1;
    }
    return true;
}

// Reads hex text once from the device (what decodes to at most maxBytes bytes). Returns false at the end;
// *error is then empty for a clean end and holds the reason for bad input.
bool ByteSource::readHex(QByteArray& out, qint64 maxBytes, QString* error) {
    if (error) error->clear();
    char raw[16384];
    const qint64 want = std::min<qint64>(sizeof raw, 2 * maxBytes + 1);
    const qint64 got = m_device->read(raw, want);
    if (got < 0) {
        if (error) *error = m_device->errorString();
        return false;
    }
    const bool end = got == 0;
    m_carry.append(raw, got);
    QByteArrayView text = m_carry;

    if (m_form == TextForm::Unknown) {
        // A byte order mark decides; a text that may still turn out to begin with one waits for more bytes.
        static constexpr QByteArrayView marks[] = {"\xEF\xBB\xBF", "\xFF\xFE", "\xFE\xFF"};
        static constexpr TextForm forms[] = {TextForm::Bytes, TextForm::Utf16LE, TextForm::Utf16BE};
        for (int i = 0; i < 3 && m_form == TextForm::Unknown; ++i) {
            if (text.startsWith(marks[i])) {
                m_form = forms[i];
                text = text.sliced(marks[i].size());
            } else if (!end && text.size() < marks[i].size() && marks[i].startsWith(text)) {
                return true;
            }
        }
        if (m_form == TextForm::Unknown) m_form = TextForm::Bytes;
    }

    bool ok = true;
    qsizetype used = 0;
    if (m_form == TextForm::Bytes) {
        for (; ok && used < text.size(); ++used, ++m_hexOffset)
            ok = hexCharacter(static_cast<unsigned char>(text[used]), out, error);
    } else {
        const bool le = m_form == TextForm::Utf16LE;
        for (; ok && used + 1 < text.size(); used += 2, ++m_hexOffset) {
            const auto a = static_cast<unsigned char>(text[used]),
                       b = static_cast<unsigned char>(text[used + 1]);
            ok = hexCharacter(le ? char16_t(a | (b << 8)) : char16_t((a << 8) | b), out, error);
        }
    }
    if (!ok) return false;
    m_carry = text.sliced(used).toByteArray(); // half a UTF-16 unit, or nothing

    if (!end) return true;
    if (!m_carry.isEmpty()) {
        if (error) *error = QStringLiteral("the UTF-16 text ends in half a character");
        return false;
    }
    if (m_pendingNibble >= 0) {
        if (error) *error = QStringLiteral("odd number of hex digits");
        return false;
    }
    return false;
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

std::optional<OpenedSource> openSource(std::unique_ptr<QIODevice> file, const QString& name, bool hex,
                                       QString* error) {
    if (file->isSequential()) {
        if (error) *error = QStringLiteral("%1: not a regular file (use - and a pipe instead)").arg(name);
        return std::nullopt;
    }
    OpenedSource opened{std::move(file), nullptr};
    opened.source = std::make_unique<ByteSource>(opened.device.get(), hex);
    QString why;
    if (!opened.source->prepare(&why)) {
        if (error) *error = QStringLiteral("%1: %2").arg(name, why);
        return std::nullopt;
    }
    opened.source->setName(name);
    return opened;
}

OpenedSource openStandardInput(bool hex) {
    OpenedSource opened{std::make_unique<StandardInput>(), nullptr};
    opened.source = std::make_unique<ByteSource>(opened.device.get(), hex);
    opened.source->setName(QStringLiteral("standard input"));
    return opened;
}

bool decodeOffline(const CatalogueChoice& catalogues, ByteSource* host, ByteSource* coordinator,
                   const LineSink& sink, QString* error, const std::function<bool()>& afterEvent) {
    CaptureSession session(catalogues);
    ByteSource* const sources[2] = {host, coordinator};
    const auto fail = [&](const QString& why) {
        if (error) *error = why;
        return false;
    };

    // A file is one receive event, handed to the session in chunks only as far as the frame step looks
    // (workFrameSize bytes past the consumed index), so memory stays flat; the hold-back rule looks at the
    // file's last byte, as it would with the whole file received at once.
    QByteArray chunk;
    session.setTopUp([&](Direction d) {
        ByteSource* source = sources[static_cast<int>(d)];
        if (!source || source->isStream()) return;
        const CaptureBuffer& buffer = session.buffer(d);
        while (!source->atEnd() && buffer.inAddr() - buffer.outaddr() < workFrameSize) {
            chunk.clear();
            source->read(chunk, chunkSize);
            session.receivedPart(d, chunk, source->lastByte());
        }
    });

    int streams = 0;
    for (const ByteSource* source : sources)
        streams += source && source->isStream() ? 1 : 0;
    if (streams > 1) return fail(QStringLiteral("only one input can be a stream"));
    const auto passes = [&] {
        while (session.pass(sink)) {
        }
        return !afterEvent || afterEvent();
    };

    for (Direction d : {Direction::Port1, Direction::Port2}) {
        ByteSource* stream = sources[static_cast<int>(d)];
        if (!stream || !stream->isStream()) continue;
        // The file of the other direction, if any, arrived whole when the run began: its frames are cut
        // before the stream brings anything.
        if (!passes()) return true;
        QByteArray bytes;
        for (bool more = true; more;) {
            bytes.clear();
            more = stream->read(bytes, streamReadSize);
            if (bytes.isEmpty()) continue;
            session.received(d, bytes);
            if (!passes()) return true;
        }
    }
    session.finish(sink);
    for (const ByteSource* source : sources)
        if (source && !source->error().isEmpty()) return fail(source->error());
    return true;
}

} // namespace vornask
