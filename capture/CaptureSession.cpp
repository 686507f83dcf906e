#include "capture/CaptureSession.h"

#include "capture/FrameStep.h"
#include "decode/Bytes.h"

namespace vornask {

namespace {

void deliver(const LineSink& sink, FrameLine&& line) {
    const bool emptyLineAfter = line.emptyLineAfter;
    sink(std::move(line));
    if (emptyLineAfter) sink(FrameLine{});
}

} // namespace

void CaptureSession::start() {
    Buff1.clear();
    Buff2.clear();
    m_heldBack[0] = m_heldBack[1] = false;
}

void CaptureSession::received(Direction direction, QByteArrayView bytes) {
    if (bytes.isEmpty()) return;
    receivedPart(direction, bytes, static_cast<std::uint8_t>(bytes.back()));
}

void CaptureSession::receivedPart(Direction direction, QByteArrayView bytes,
                                  std::optional<std::uint8_t> lastOfEvent) {
    bufferOf(direction).append(bytes);
    m_heldBack[static_cast<int>(direction)] = lastOfEvent != Flag;
}

bool CaptureSession::cut(Direction d, bool holdBack, const LineSink& sink) {
    if (m_topUp) m_topUp(d);
    CaptureBuffer& b = bufferOf(d);
    const bool heldBack = holdBack && m_heldBack[static_cast<int>(d)];
    if (auto line = cutFrame(d, b, b.inAddr(), heldBack, m_catalogue)) {
        deliver(sink, std::move(*line));
        return true;
    }
    return false;
}

bool CaptureSession::pass(const LineSink& sink) {
    bool any = false;
    for (Direction d : {Direction::Port1, Direction::Port2})
        any = cut(d, true, sink) || any;
    return any;
}

void CaptureSession::endOfRun(const LineSink& sink) {
    for (bool any = true; any;) {
        any = false;
        for (Direction d : {Direction::Port1, Direction::Port2})
            any = cut(d, false, sink) || any;
    }
    for (Direction d : {Direction::Port1, Direction::Port2}) {
        if (m_topUp) m_topUp(d);
        CaptureBuffer& b = bufferOf(d);
        if (auto line = incompleteTail(d, b, b.inAddr())) deliver(sink, std::move(*line));
    }
}

void CaptureSession::finish(const LineSink& sink) {
    while (pass(sink)) {
    }
    endOfRun(sink);
}

} // namespace vornask
