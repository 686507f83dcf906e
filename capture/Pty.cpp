#include "capture/Pty.h"

#include <QFile>
#include <QFileInfo>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace vornask {

PseudoTerminal::~PseudoTerminal() {
    close();
}

#ifdef Q_OS_UNIX

namespace {

QString systemError() {
    return QString::fromLocal8Bit(std::strerror(errno));
}

// Whether path is a symbolic link to a pseudo-terminal slave that no longer exists: what an earlier run that
// ended without cleaning up leaves behind.
bool isStaleLink(const QString& path, const QString& slaveDir) {
    const QFileInfo info(path);
    if (!info.isSymLink()) return false;
    const QString target = info.symLinkTarget();
    return QFileInfo(target).absolutePath() == slaveDir && !QFileInfo::exists(target);
}

} // namespace

bool PseudoTerminal::create(const QString& linkPath, QString* error) {
    close();
    m_master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (m_master < 0 || ::grantpt(m_master) != 0 || ::unlockpt(m_master) != 0) {
        if (error) *error = systemError();
        close();
        return false;
    }
    ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
    ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_slavePath = QString::fromLocal8Bit(::ptsname(m_master));

    // Raw from the start, so nothing a peer or the far side sends is echoed or changed before the peer sets
    // the port up itself. The settings belong to the pseudo-terminal and outlast this open of the slave.
    const int slave = ::open(::ptsname(m_master), O_RDWR | O_NOCTTY);
    if (slave < 0) {
        if (error) *error = systemError();
        close();
        return false;
    }
    termios tio{};
    ::tcgetattr(slave, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(slave, TCSANOW, &tio);
    ::close(slave);

    if (!linkPath.isEmpty()) {
        const QString absolute = QFileInfo(linkPath).absoluteFilePath();
        const QByteArray encoded = QFile::encodeName(absolute);
        const QString slaveDir = QFileInfo(m_slavePath).absolutePath();
        if (QFileInfo(absolute).isSymLink() || QFileInfo::exists(absolute)) {
            if (!isStaleLink(absolute, slaveDir)) {
                if (error)
                    *error = QStringLiteral("%1 exists and is not a stale link of a pseudo-terminal")
                                 .arg(absolute);
                close();
                return false;
            }
            ::unlink(encoded.constData());
        }
        if (::symlink(QFile::encodeName(m_slavePath).constData(), encoded.constData()) != 0) {
            if (error) *error = QStringLiteral("%1: %2").arg(absolute, systemError());
            close();
            return false;
        }
        m_linkPath = absolute;
    }
    return true;
}

void PseudoTerminal::close() {
    if (!m_linkPath.isEmpty()) {
        // Only our own link: another run may have taken the path since.
        if (QFileInfo(m_linkPath).symLinkTarget() == m_slavePath)
            ::unlink(QFile::encodeName(m_linkPath).constData());
        m_linkPath.clear();
    }
    if (m_master >= 0) ::close(m_master);
    m_master = -1;
    m_slavePath.clear();
}

bool PseudoTerminal::peerPresent() const {
    if (m_master < 0) return false;
    // The master reports a hang-up while no one has the slave open.
    pollfd p{m_master, 0, 0};
    return ::poll(&p, 1, 0) >= 0 && !(p.revents & POLLHUP);
}

#else

bool PseudoTerminal::create(const QString&, QString* error) {
    if (error) *error = QStringLiteral("pseudo-terminals are not available on this system");
    return false;
}
void PseudoTerminal::close() {}
bool PseudoTerminal::peerPresent() const {
    return false;
}

#endif

} // namespace vornask
