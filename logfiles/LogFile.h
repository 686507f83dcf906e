#pragma once

// Saving and opening the log view's content, the functions the window uses: RTF, which keeps the colours,
// and plain text, which keeps only the characters. Qt Core and Gui only, so it can be used and tested without
// any window.

#include "logfiles/PlainTextWriter.h"
#include "logfiles/RtfWriter.h"

#include <QByteArrayView>
#include <QString>

namespace vornask {

class LogLines;

// What an opened log file may cost. The window keeps every line in its log (LogLines), at its characters plus
// about ten bytes, so a file of nothing but line ends is bounded by its lines rather than its bytes. A day of
// a busy network (100 frames a second) is 8.6 million lines of about 100 characters: both bounds hold almost
// two such days, and cost at most about 1 GiB.
struct LogFileLimits {
    qint64 bytes = qint64(512) * 1024 * 1024;
    qint64 lines = 16'000'000;
};

// Reads a log file into log, replacing its content. Bytes starting with "{\rtf" are RTF (readRtf), anything
// else is plain text (readPlainText). Returns false with a message for the user in *error (when error is not
// null) when the content cannot be read at all (RTF: see readRtf; plain text: NUL bytes, which mean binary
// data), or when it exceeds the limits; log is then left as it was. The limits are checked in a first pass
// that builds nothing, so a file that is too large costs no memory in the log.
//
// The log gets the form the log view builds: every line followed by a block end, so a log holding any line
// ends with an empty block. A final line end in the file (in plain text, like the final \par in
// RTF) ends the last line without starting another. So what the writers wrote reads back as the same lines,
// and saving the opened log writes the same bytes again. Read text carries no font, only the foreground
// colours found in RTF.
bool readLogFile(QByteArrayView bytes, LogLines& log, QString* error, const LogFileLimits& limits = {});

// Reads the file at path and then readLogFile. No more than limits.bytes bytes are read, whatever size the
// file system gives (a device, a pipe or a file that grows while it is read); the messages name the file.
bool openLogFile(const QString& path, LogLines& log, QString* error, const LogFileLimits& limits = {});

} // namespace vornask
