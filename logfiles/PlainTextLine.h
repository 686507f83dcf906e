#pragma once

// One line of the log in its plain-text form, the form of the window's plain-text Save Log: UTF-8 without a
// byte order mark, the line followed by a line end ("\r\n" on Windows, "\n" elsewhere). Qt Core only, so that
// a program without the GUI module writes its log in the same form, line by line as lines come.

#include <QByteArray>
#include <QStringView>

namespace vornask {

// Appends the line and its line end to out. A line break inside the line (U+2028, as a block of the log view
// may hold) is written as a line end too, the only way plain text has to show it.
void appendPlainTextLine(QByteArray& out, QStringView line);

// The line and its line end, ready to be written.
QByteArray plainTextLine(QStringView line);

} // namespace vornask
