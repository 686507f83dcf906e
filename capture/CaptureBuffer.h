#pragma once

// The bytes received from one port during a capture run, in arrival order. Indexes are absolute: inAddr() is
// the number of bytes received since the run began, outaddr() the first byte not yet cut into a frame. Bytes
// below outaddr() are released, so a run of any length needs memory only for what is still waiting.

#include <QByteArrayView>

#include <cstdint>
#include <vector>

namespace vornask {

class CaptureBuffer {
public:
    void clear();
    void append(QByteArrayView bytes);

    std::int64_t inAddr() const { return m_base + static_cast<std::int64_t>(m_bytes.size()); }
    std::int64_t outaddr() const { return m_outaddr; }

    // Bytes from index (outaddr() <= index <= inAddr()) up to inAddr(), contiguous.
    const std::uint8_t* from(std::int64_t index) const {
        return m_bytes.data() + static_cast<std::size_t>(index - m_base);
    }
    std::uint8_t at(std::int64_t index) const { return m_bytes[static_cast<std::size_t>(index - m_base)]; }

    // Moves the consumed index forward by count bytes (never past inAddr()).
    void consume(std::int64_t count);

private:
    std::vector<std::uint8_t> m_bytes; // bytes from m_base to inAddr()
    std::int64_t m_base = 0;
    std::int64_t m_outaddr = 0;
};

} // namespace vornask
