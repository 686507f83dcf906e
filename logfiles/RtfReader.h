#pragma once

#include <QByteArrayView>
#include <QString>

namespace vornask {

class LogBuilder;
class LogLines;

// Reads RTF into log, replacing its content, in the form the log view builds (see readLogFile in LogFile.h):
// paragraph and line ends (\par, \line and the like) end lines, and a final one ends the last line without
// starting another. Keeps the text and the foreground colours; text bytes are read in the code page of the
// document (\ansicpg) or of the font (\fcharset, \cpg). A damaged file gives what could be read; false (log
// unchanged) only when the bytes are not RTF or end before any text was found.
bool readRtf(QByteArrayView bytes, LogLines& log, QString* error);

// The same into a builder, which may be one that only counts.
bool readRtf(QByteArrayView bytes, LogBuilder& builder, QString* error);

} // namespace vornask
