#pragma once

// The capture state of a run: one capture buffer per direction, and the passes that cut frames out of them.

#include "capture/CaptureBuffer.h"
#include "capture/FrameLine.h"

#include <QByteArrayView>

#include <vector>

namespace vornask {

class Catalogue;

class CaptureSession {
public:
    explicit CaptureSession(const Catalogue& catalogue) : m_catalogue(catalogue) {}

    // A new run: both buffers empty, all indexes 0.
    void start();
    // Bytes received on one port, in arrival order.
    void received(Direction direction, QByteArrayView bytes);

    // One pass: at most one frame per direction, Port1 first, each line followed by its empty line when it
    // has one. Returns false when nothing was cut (nothing more can be cut until more bytes arrive).
    bool pass(std::vector<FrameLine>& lines);

    // End of run: every complete frame still waiting, alternating directions as passes do but ignoring the
    // hold-back rule, then the incomplete tail of Port1 and of Port2.
    void endOfRun(std::vector<FrameLine>& lines);

    const CaptureBuffer& buffer(Direction d) const { return d == Direction::Port1 ? Buff1 : Buff2; }

    CaptureBuffer Buff1; // bytes received from the host
    CaptureBuffer Buff2; // bytes received from the coordinator

private:
    const Catalogue& m_catalogue;
};

// Appends a line and, when it has one, the empty line that follows it.
void appendLine(std::vector<FrameLine>& lines, FrameLine&& line);

} // namespace vornask
