#include "capture/CaptureSession.h"

#include "capture/FrameStep.h"

namespace vornask {

void appendLine(std::vector<FrameLine>& lines, FrameLine&& line) {
    const bool empty = line.emptyLineAfter;
    lines.push_back(std::move(line));
    if (empty) lines.push_back(FrameLine{});
}

void CaptureSession::start() {
    Buff1.clear();
    Buff2.clear();
}

void CaptureSession::received(Direction direction, QByteArrayView bytes) {
    (direction == Direction::Port1 ? Buff1 : Buff2).append(bytes);
}

bool CaptureSession::pass(std::vector<FrameLine>& lines) {
    const std::int64_t Pos1 = Buff1.inAddr();
    const std::int64_t Pos2 = Buff2.inAddr();
    bool cut = false;
    if (auto line = frameStep(Direction::Port1, Buff1, Pos1, m_catalogue)) {
        appendLine(lines, std::move(*line));
        cut = true;
    }
    if (auto line = frameStep(Direction::Port2, Buff2, Pos2, m_catalogue)) {
        appendLine(lines, std::move(*line));
        cut = true;
    }
    return cut;
}

void CaptureSession::endOfRun(std::vector<FrameLine>& lines) {
    for (bool cut = true; cut;) {
        cut = false;
        for (Direction d : {Direction::Port1, Direction::Port2}) {
            CaptureBuffer& b = d == Direction::Port1 ? Buff1 : Buff2;
            if (auto line = cutFrame(d, b, b.inAddr(), false, m_catalogue)) {
                appendLine(lines, std::move(*line));
                cut = true;
            }
        }
    }
    for (Direction d : {Direction::Port1, Direction::Port2}) {
        CaptureBuffer& b = d == Direction::Port1 ? Buff1 : Buff2;
        if (auto line = incompleteTail(d, b, b.inAddr())) appendLine(lines, std::move(*line));
    }
}

} // namespace vornask
