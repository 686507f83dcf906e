#pragma once

// Times of frame lines as the log and the command-line output show them.

#include "capture/FrameLine.h"

#include <QString>

namespace vornask {

// The local time of day with milliseconds: "14:03:07.412".
QString timeOfDayText(qint64 timeUs);
// The local date and time in ISO 8601 with milliseconds and the UTC offset: "2026-12-12T14:03:07.412+01:00".
QString isoTimeText(qint64 timeUs);
// The line with its time of day in front ("14:03:07.412 < 1A C0 ..."), its coloured span moved along. Lines
// without a time (banners, markers, empty lines) stay as they are.
FrameLine withTimeOfDay(FrameLine line);

} // namespace vornask
