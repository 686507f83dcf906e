#include "capture/CaptureBuffer.h"

#include <algorithm>

namespace vornask {

void CaptureBuffer::clear() {
    m_bytes.clear();
    m_bytes.shrink_to_fit();
    m_base = 0;
    m_outaddr = 0;
}

void CaptureBuffer::append(QByteArrayView bytes) {
    // Release what has been cut once it is most of the storage: amortised O(1) per byte, and the storage
    // stays within twice what is waiting (plus one chunk).
    const auto consumed = static_cast<std::size_t>(m_outaddr - m_base);
    if (consumed >= 65536 && consumed * 2 >= m_bytes.size()) {
        m_bytes.erase(m_bytes.begin(), m_bytes.begin() + static_cast<std::ptrdiff_t>(consumed));
        m_base = m_outaddr;
        if (m_bytes.capacity() > 4 * (m_bytes.size() + static_cast<std::size_t>(bytes.size())) + 1048576)
            m_bytes.shrink_to_fit();
    }
    const auto* p = reinterpret_cast<const std::uint8_t*>(bytes.data());
    m_bytes.insert(m_bytes.end(), p, p + bytes.size());
}

void CaptureBuffer::consume(std::int64_t count) {
    m_outaddr = std::min(m_outaddr + count, inAddr());
}

} // namespace vornask
