#include "capture/DiskSync.h"

#include <QtGlobal>

#include <chrono>

#ifdef Q_OS_WIN
#include <io.h>
#else
#include <unistd.h>
#endif

namespace vornask {

namespace {

void putOnDisk(int fd) {
#if defined(Q_OS_WIN)
    _commit(fd);
#elif defined(Q_OS_DARWIN)
    ::fsync(fd);
#else
    ::fdatasync(fd); // the data, and the size it gives the file; not the times
#endif
}

} // namespace

DiskSync::DiskSync(int fd) : m_fd(fd) {
    if (m_fd >= 0) m_thread = std::thread([this] { run(); });
}

DiskSync::~DiskSync() {
    if (!m_thread.joinable()) return;
    {
        const std::lock_guard lock(m_mutex);
        m_stop = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void DiskSync::written() {
    {
        const std::lock_guard lock(m_mutex);
        if (m_written) return; // the thread knows already
        m_written = true;
    }
    m_wake.notify_one();
}

// Asleep until something is written (so an idle run costs nothing), then a second to gather what follows,
// then the data goes to the disk.
void DiskSync::run() {
    std::unique_lock lock(m_mutex);
    for (;;) {
        m_wake.wait(lock, [this] { return m_written || m_stop; });
        if (!m_stop) m_wake.wait_for(lock, std::chrono::seconds(1), [this] { return m_stop; });
        const bool stop = m_stop;
        if (m_written) {
            m_written = false;
            lock.unlock();
            putOnDisk(m_fd);
            lock.lock();
        }
        if (stop) return;
    }
}

} // namespace vornask
