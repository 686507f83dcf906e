#pragma once

// The frame step: cuts one ASH frame at a time out of a capture buffer and turns it into its log line.
//
// A frame is the run of bytes from the consumed index up to and including the next flag byte 0x7E. During a
// run nothing is cut while the last byte received on that port is not a flag (a receive event that ended
// inside the next frame holds back the complete ones before it too). The end-of-run steps cut what is left
// regardless.

#include "capture/CaptureBuffer.h"
#include "capture/FrameLine.h"

#include <cstdint>
#include <optional>

namespace vornask {

class Catalogue;

// What the coordinator's answer to the version command tells: the EZSP protocol version it speaks and its
// stack version (four digits of four bits, major first).
struct VersionAnswer {
    std::uint8_t protocolVersion = 0;
    std::uint16_t stackVersion = 0;
};

// Size of the work frame: the longest frame that is cut as one. A run of this many bytes without a flag is
// cut as a "No flag" line of workFrameSize - 1 bytes instead.
inline constexpr int workFrameSize = 1025;

// The line of one frame: Frame[0 .. Count-1], the closing flag included (1 <= Count <= workFrameSize).
// answer, when given, receives the fields of a complete version answer from the coordinator.
FrameLine frameLine(Direction direction, const std::uint8_t* Frame, std::int32_t Count,
                    const Catalogue& catalogue, std::optional<VersionAnswer>* answer = nullptr);

// One step of a pass: cuts at most one frame of this direction, reading the buffer below Pos. heldBack: the
// last byte received is not a flag, so nothing but a flagless run of workFrameSize bytes may be cut yet.
// answer as for frameLine.
std::optional<FrameLine> cutFrame(Direction direction, CaptureBuffer& buffer, std::int64_t Pos, bool heldBack,
                                  const Catalogue& catalogue, std::optional<VersionAnswer>* answer = nullptr);

// End of run, after every complete frame has been cut: the bytes after the last flag, if any, as one
// "Incomplete frame" line.
std::optional<FrameLine> incompleteTail(Direction direction, CaptureBuffer& buffer, std::int64_t Pos);

} // namespace vornask
