#pragma once

// Pseudo-terminals of the program's own, for a peer that expects a serial port (POSIX systems; elsewhere
// create() says that they are not available). The program keeps the master; a peer opens the slave by its
// path, or by a symbolic link to it.

#include <QString>

namespace vornask {

class PseudoTerminal {
public:
    PseudoTerminal() = default;
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    // A new pseudo-terminal in raw mode (no echo, no line editing, no translation), its master non-blocking.
    // With a link path, also a symbolic link to the slave there; an existing link is replaced only when it is
    // a stale one of a pseudo-terminal (its target gone), never another file. False with the reason.
    bool create(const QString& linkPath, QString* error);
    // Closes the master and removes the link if it still points to this pseudo-terminal.
    void close();

    int master() const { return m_master; }
    const QString& slavePath() const { return m_slavePath; }
    const QString& linkPath() const { return m_linkPath; }
    // Whether a peer has the slave open now.
    bool peerPresent() const;

private:
    int m_master = -1;
    QString m_slavePath;
    QString m_linkPath;
};

} // namespace vornask
