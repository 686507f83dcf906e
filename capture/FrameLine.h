#pragma once

#include <QString>

namespace vornask {

// The two directions of the link: Port1 faces the host, Port2 the coordinator.
enum class Direction { Port1, Port2 };

// The colours of the log. Input: decoded parts of host frames; Output: of coordinator frames; Unknown:
// decoded parts the catalogue cannot explain and the program's own remarks on a frame.
enum class LogColour { None, Input, Output, Unknown };

// One line of the log as the frame step makes it: the text, at most one coloured span (offset and length in
// UTF-16 code units from the start of the line), and whether an empty line follows it.
struct FrameLine {
    QString text;
    qsizetype spanOffset = 0;
    qsizetype spanLength = 0;
    LogColour colour = LogColour::None; // None: nothing is coloured
    bool emptyLineAfter = false;
    // Frame lines of a live run: when the read that brought the frame's last byte happened (wall clock,
    // microseconds since the epoch), and how long after the latest frame of the other direction; -1 where
    // not known (lines that are no frame, bytes decoded offline, no frame the other way yet).
    qint64 timeUs = -1;
    qint64 gapUs = -1;

    friend bool operator==(const FrameLine&, const FrameLine&) = default;
};

} // namespace vornask
