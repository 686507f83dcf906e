#pragma once

// Pseudo-terminals standing in for serial ports in tests (POSIX): the program opens the slave through the
// same code as a real port; the test plays the host or the coordinator on the master.

#include <QByteArray>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <QString>

#include <cerrno>
#include <chrono>
#include <limits>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace ptytest {

using namespace std::chrono_literals;

// Generous: sanitizer builds and a shared machine are slow, and a correct run never waits this long.
constexpr int waitMs = 20000;
constexpr auto waitLimit = 20s;

// A pseudo-terminal pair. The test keeps the master (non-blocking) and a handle on the slave, so the slave's
// settings and input queue can be inspected and the pty stays whole when the bridge closes its port.
class PtyPair {
public:
    PtyPair() {
        if (::openpty(&m_master, &m_slave, nullptr, nullptr, nullptr) != 0) return;
        // Raw from the start: a port that is closed restores the settings it found, and a cooked pty would
        // then echo and translate what the test writes.
        termios tio{};
        ::tcgetattr(m_slave, &tio);
        ::cfmakeraw(&tio);
        ::tcsetattr(m_slave, TCSANOW, &tio);
        // Programs the tests start must not inherit the master: the device would stay up after closeMaster().
        ::fcntl(m_master, F_SETFD, FD_CLOEXEC);
        ::fcntl(m_slave, F_SETFD, FD_CLOEXEC);
        ::fcntl(m_master, F_SETFL, ::fcntl(m_master, F_GETFL) | O_NONBLOCK);
        ::fcntl(m_slave, F_SETFL, ::fcntl(m_slave, F_GETFL) | O_NONBLOCK);
        m_device = QString::fromLocal8Bit(::ttyname(m_slave));
    }
    ~PtyPair() {
        closeMaster();
        if (m_slave >= 0) ::close(m_slave);
    }
    PtyPair(const PtyPair&) = delete;
    PtyPair& operator=(const PtyPair&) = delete;

    bool isValid() const { return m_master >= 0 && !m_device.isEmpty(); }
    // The slave's path, which the bridge opens.
    QString device() const { return m_device; }
    int master() const { return m_master; }
    int slave() const { return m_slave; }
    // The device disappears for whoever has the slave open.
    void closeMaster() {
        if (m_master >= 0) ::close(m_master);
        m_master = -1;
    }

private:
    int m_master = -1;
    int m_slave = -1;
    QString m_device;
};

// One direction of traffic for pump(): bytes to write on one fd, and how many to read on another.
struct Flow {
    Flow(int writeFd, QByteArray out, int readFd, qsizetype expected)
        : writeFd(writeFd), out(std::move(out)), readFd(readFd), expected(expected) {}

    int writeFd;
    QByteArray out;
    int readFd;
    qsizetype expected;
    qsizetype written = 0;
    QByteArray in;
};

// Writes and reads all flows at once until each has read what it expects or the time is up. Both directions
// move at the same time, as on a busy link.
inline void pump(std::vector<Flow*> flows, std::chrono::milliseconds limit = waitLimit) {
    QElapsedTimer timer;
    timer.start();
    char buffer[65536];
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<std::pair<Flow*, bool>> roles; // flow, and whether the entry is its write side
        for (Flow* flow : flows) {
            if (flow->written < flow->out.size()) {
                fds.push_back({flow->writeFd, POLLOUT, 0});
                roles.emplace_back(flow, true);
            }
            if (flow->in.size() < flow->expected) {
                fds.push_back({flow->readFd, POLLIN, 0});
                roles.emplace_back(flow, false);
            }
        }
        const auto left = limit.count() - timer.elapsed();
        if (fds.empty() || left <= 0) return;
        if (::poll(fds.data(), fds.size(), int(left)) < 0 && errno != EINTR) return;
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].revents == 0) continue;
            Flow* flow = roles[i].first;
            if (roles[i].second) {
                const auto chunk = std::min<qsizetype>(flow->out.size() - flow->written, 4096);
                const auto n = ::write(flow->writeFd, flow->out.constData() + flow->written, chunk);
                if (n > 0) flow->written += n;
            } else {
                const auto n = ::read(flow->readFd, buffer, sizeof buffer);
                if (n > 0)
                    flow->in.append(buffer, n);
                else if (n == 0 || errno != EAGAIN)
                    flow->expected = flow->in.size(); // the pty is gone
            }
        }
    }
}

// Writes bytes on one fd and returns what arrives on the other, once as many bytes arrived or the time is up.
inline QByteArray transfer(int writeFd, const QByteArray& bytes, int readFd) {
    Flow flow{writeFd, bytes, readFd, bytes.size()};
    pump({&flow});
    return flow.in;
}

// Whatever arrives on fd within the given time.
inline QByteArray readFor(int fd, std::chrono::milliseconds duration) {
    Flow flow{-1, {}, fd, std::numeric_limits<qsizetype>::max()};
    pump({&flow}, duration);
    return flow.in;
}

inline QByteArray randomBytes(qsizetype size, quint32 seed) {
    QRandomGenerator generator(seed);
    QByteArray bytes(size, Qt::Uninitialized);
    for (char& c : bytes)
        c = char(generator.bounded(256));
    return bytes;
}

} // namespace ptytest
