#pragma once

#include <QString>

#include <stdexcept>

namespace vornask {

// The program's one error type: a message for the user, nothing else. Every failure the program reports
// (a bad hex digit, a catalogue value that cannot be read, a file that cannot be written) is one of these.
class Error : public std::runtime_error {
public:
    explicit Error(const QString& message) : std::runtime_error(message.toStdString()), m_message(message) {}
    const QString& message() const noexcept { return m_message; }

private:
    QString m_message;
};

} // namespace vornask
