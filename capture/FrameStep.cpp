#include "capture/FrameStep.h"

#include "decode/AshCodec.h"
#include "decode/Catalogue.h"
#include "decode/Error.h"
#include "decode/ParseIns.h"

#include <array>
#include <cstring>
#include <string>

namespace vornask {

namespace {

// Builds one line in a reused buffer; positions are UTF-16 code units, as the log view counts them.
class LineBuilder {
public:
    explicit LineBuilder(std::u16string& buffer) : m_out(buffer) { m_out.clear(); }

    LineBuilder& text(std::u16string_view s) {
        m_out.append(s);
        return *this;
    }
    LineBuilder& text(const QString& s) {
        m_out.append(reinterpret_cast<const char16_t*>(s.utf16()), static_cast<std::size_t>(s.size()));
        return *this;
    }
    LineBuilder& hex(std::uint8_t b) {
        m_out.push_back(HexPairs[b].hi);
        m_out.push_back(HexPairs[b].lo);
        return *this;
    }
    LineBuilder& hex(const std::uint8_t* bytes, std::int32_t count) {
        // The whole run at once: one size change instead of a check per character.
        const std::size_t at = m_out.size();
        m_out.resize(at + 2 * static_cast<std::size_t>(count));
        char16_t* w = m_out.data() + at;
        for (std::int32_t i = 0; i < count; ++i) {
            *w++ = HexPairs[bytes[i]].hi;
            *w++ = HexPairs[bytes[i]].lo;
        }
        return *this;
    }
    qsizetype size() const { return static_cast<qsizetype>(m_out.size()); }
    QString result() const { return QString::fromUtf16(m_out.data(), size()); }

private:
    std::u16string& m_out;
};

std::u16string_view mark(Direction d) {
    return d == Direction::Port1 ? u"< " : u"> ";
}
LogColour directionColour(Direction d) {
    return d == Direction::Port1 ? LogColour::Input : LogColour::Output;
}

FrameLine make(const LineBuilder& line, qsizetype offset, qsizetype length, LogColour colour,
               bool emptyAfter) {
    return FrameLine{line.result(), offset, length, colour, emptyAfter};
}

// A line for bytes that form no frame: the mark, their hex, then " : " and a remark coloured as unknown.
FrameLine remarkLine(Direction d, const std::uint8_t* bytes, std::int32_t count, std::u16string_view remark) {
    thread_local std::u16string buffer;
    LineBuilder line(buffer);
    line.text(mark(d)).hex(bytes, count).text(u" : ");
    const qsizetype offset = line.size();
    line.text(remark);
    return make(line, offset, static_cast<qsizetype>(remark.size()), LogColour::Unknown, false);
}

FrameLine dataLine(Direction d, std::uint8_t* B, std::int32_t C, const Catalogue& catalogue,
                   std::optional<VersionAnswer>* answer) {
    thread_local std::u16string buffer;
    LineBuilder line(buffer);

    // The bytes as they travelled: control byte, data field, the two bytes before the flag (the CRC), the
    // flag. In frames of one or two bytes the CRC field shows only the bytes the frame has.
    line.text(mark(d)).hex(B[0]).text(u" ");
    if (C > 4) line.hex(B + 1, C - 4);
    line.text(u" ");
    for (std::int32_t i = C - 3; i <= C - 2; ++i)
        if (i >= 0) line.hex(B[i]);
    line.text(u" ").hex(B[C - 1]).text(u" : ");
    const qsizetype hexLength = line.size();

    const std::int32_t U = unstuff(B, C);
    if (U > 1) XorRandom(B, 1, U - 1);

    // The EZSP version exchange travels with the legacy three-byte header (sequence, frame control, frame id
    // 00): the host's command has frame control 00, the coordinator's response 80.
    const std::uint8_t versionControl = d == Direction::Port1 ? 0x00 : 0x80;
    if (B[2] == versionControl && B[3] == 0x00) {
        if (d == Direction::Port1) {
            line.hex(B[1]).text(u" ").hex(B[2]).text(u" ").hex(B[3]).text(u" ").hex(B[4]);
        } else {
            // sequence; frame id and frame control; protocol version; stack type; stack version (low byte
            // first on the wire, shown high byte first)
            line.hex(B[1]).text(u" ").hex(B[3]).hex(B[2]).text(u" ").hex(B[4]).text(u" ").hex(B[5]).text(
                u" ");
            line.hex(B[7]).hex(B[6]);
            // Only a frame of the answer's length tells the version (control byte, the seven bytes above, CRC
            // and flag): noise that starts like an answer rarely has it too.
            if (answer && U == 11)
                answer->emplace(VersionAnswer{B[4], static_cast<std::uint16_t>(B[6] | (B[7] << 8))});
        }
        line.text(u" Version format 4");
        return make(line, hexLength, line.size() - hexLength, directionColour(d), false);
    }

    // Everything but the last two de-stuffed bytes goes to the decoder: the control byte, the EZSP frame and
    // the first CRC byte.
    thread_local QString hexText;
    hexText.resize(U >= 3 ? 2 * (U - 2) : 0);
    QChar* w = hexText.data();
    for (std::int32_t i = 0; i < U - 2; ++i) {
        *w++ = QChar(HexPairs[B[i]].hi);
        *w++ = QChar(HexPairs[B[i]].lo);
    }

    QString decoded;
    LogColour colour = directionColour(d);
    try {
        decoded = ParseIns(hexText, catalogue);
        if (decoded.contains(u"Unknown")) colour = LogColour::Unknown;
    } catch (const Error& e) {
        // A catalogue that cannot explain this frame spoils this line only; the run goes on.
        decoded = e.message();
        colour = LogColour::Unknown;
    }
    line.text(decoded);
    return make(line, hexLength, decoded.size(), colour, false);
}

} // namespace

FrameLine frameLine(Direction d, const std::uint8_t* Frame, std::int32_t Count, const Catalogue& catalogue,
                    std::optional<VersionAnswer>* answer) {
    // The work frame: the frame from index 0 and zeros behind it, so the fixed layouts below show 00 for
    // positions past a short frame.
    std::array<std::uint8_t, workFrameSize + 8> localBuff;
    std::memcpy(localBuff.data(), Frame, static_cast<std::size_t>(Count));
    std::memset(localBuff.data() + Count, 0, 8);
    const std::uint8_t* B = localBuff.data();

    thread_local std::u16string buffer;
    LineBuilder line(buffer);
    if (d == Direction::Port1) {
        if (B[0] == Cancel) { // Cancel byte ahead of the host's RST frame
            line.text(u"< ").hex(B[0]).text(u" ").hex(B[1]).text(u" ").hex(B[2]).hex(B[3]).text(u" ").hex(
                B[4]);
            line.text(u" : Reset");
            return make(line, 17, 6, LogColour::Input, false);
        }
        if (B[0] & 0x80) { // ACK, NAK, RST and the like from the host: control byte, CRC, flag
            line.text(u"< ").hex(B[0]).text(u" ").hex(B[1]).hex(B[2]).text(u" ").hex(B[3]);
            return make(line, 0, 0, LogColour::None, true);
        }
    } else {
        if (B[0] == Cancel) { // Cancel byte, then RSTACK with version and reset code
            line.text(u"> ").hex(B[0]).text(u" ").hex(B[1]).hex(B[2]).hex(B[3]).text(u" ").hex(B[4]).hex(
                B[5]);
            line.text(u" ").hex(B[6]).text(u" : Answer to Reset");
            return make(line, 21, 16, LogColour::Output, true);
        }
        if (B[0] == 0xC2) { // ERROR frame: version and error code
            line.text(u"> ").hex(B[0]).text(u" ").hex(B[1]).hex(B[2]).text(u" ").hex(B[3]).hex(B[4]).text(
                u" ");
            line.hex(B[5]).text(u" : Error");
            return make(line, 0, 0, LogColour::None, false);
        }
    }
    return dataLine(d, localBuff.data(), Count, catalogue, answer);
}

std::optional<FrameLine> cutFrame(Direction d, CaptureBuffer& buffer, std::int64_t Pos, bool heldBack,
                                  const Catalogue& catalogue, std::optional<VersionAnswer>* answer) {
    const std::int64_t out = buffer.outaddr();
    if (out >= Pos) return std::nullopt;
    const std::int64_t waiting = Pos - out;
    const std::uint8_t* start = buffer.from(out);
    const auto look = static_cast<std::size_t>(std::min<std::int64_t>(waiting, workFrameSize));
    const auto* flag = static_cast<const std::uint8_t*>(std::memchr(start, Flag, look));
    if (!flag) {
        if (waiting < workFrameSize) return std::nullopt;
        // A noisy line or a device that sends no flags: cut the bytes in work-frame-sized pieces so that they
        // are shown and released instead of piling up.
        FrameLine line = remarkLine(d, start, workFrameSize - 1, u"No flag in 1024 bytes");
        buffer.consume(workFrameSize - 1);
        return line;
    }
    if (heldBack) return std::nullopt;
    const auto count = static_cast<std::int32_t>(flag - start + 1);
    FrameLine line = frameLine(d, start, count, catalogue, answer);
    buffer.consume(count);
    return line;
}

std::optional<FrameLine> incompleteTail(Direction d, CaptureBuffer& buffer, std::int64_t Pos) {
    const std::int64_t out = buffer.outaddr();
    if (out >= Pos) return std::nullopt;
    const auto waiting = static_cast<std::size_t>(Pos - out);
    const std::uint8_t* start = buffer.from(out);
    // Only bytes with no flag among them (and fewer than fill a work frame) are a tail; anything else is
    // still to be cut as frames.
    if (waiting >= workFrameSize || std::memchr(start, Flag, waiting)) return std::nullopt;
    FrameLine line = remarkLine(d, start, static_cast<std::int32_t>(waiting), u"Incomplete frame");
    buffer.consume(static_cast<std::int64_t>(waiting));
    return line;
}

} // namespace vornask
