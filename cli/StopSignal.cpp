/*
 * Turns stop requests from the system into the signal received() on the event loop. On POSIX a
 * socket pair carries them: the signal handler writes one byte into one end, and a QSocketNotifier
 * on the other end drains it and emits. On Windows the console handler queues a call to received()
 * on the object kept in instance. The constructor installs the handlers, and the destructor puts
 * back the defaults and clears instance.
 */
#include "cli/StopSignal.h"

#include <QMetaObject>
#include <QSocketNotifier>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace vornask {

namespace {

// This holds the latest StopSignal constructed; a second one would replace the first.
StopSignal* instance = nullptr;

#ifdef Q_OS_WIN
// Runs in a thread of the system's own.
BOOL WINAPI consoleHandler(DWORD) {
    // The queued call makes received() run in the object's own thread. Returning TRUE marks the
    // event as handled, so the default termination does not happen.
    if (instance) QMetaObject::invokeMethod(instance, &StopSignal::received, Qt::QueuedConnection);
    return TRUE;
}
#else
// A signal handler may only do what is async-signal-safe: it writes one byte to a socket that the event
// loop watches.
int wakeFds[2] = {-1, -1};

extern "C" void onSignal(int) {
    // The interrupted code may be about to read errno, so the handler puts it back as it was.
    const int saved = errno;
    const char byte = 1;
    [[maybe_unused]] const auto n = ::write(wakeFds[0], &byte, 1);
    errno = saved;
}
#endif

} // namespace

StopSignal::StopSignal(QObject* parent) : QObject(parent) {
    instance = this;
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(consoleHandler, TRUE);
#else
    // When the socket pair cannot be made, no handler is installed and both signals keep their
    // default action.
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, wakeFds) != 0) return;
    for (int fd : wakeFds)
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
    ::fcntl(wakeFds[0], F_SETFL, ::fcntl(wakeFds[0], F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(wakeFds[1], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char bytes[16];
        // Up to 16 bytes are drained at once, so several quick signals can come out as a single
        // received().
        [[maybe_unused]] const auto n = ::read(wakeFds[1], bytes, sizeof bytes);
        emit received();
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART makes system calls interrupted by the signal resume instead of failing with
    // EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGINT, &action, nullptr);
    ::sigaction(SIGTERM, &action, nullptr);
#endif
}

StopSignal::~StopSignal() {
#ifdef Q_OS_WIN
    SetConsoleCtrlHandler(consoleHandler, FALSE);
#else
    ::signal(SIGINT, SIG_DFL);
    ::signal(SIGTERM, SIG_DFL);
    // The notifier is deleted before its descriptor is closed, so it never watches a closed
    // descriptor.
    delete m_notifier;
    for (int& fd : wakeFds) {
        if (fd >= 0) ::close(fd);
        fd = -1;
    }
#endif
    instance = nullptr;
}

} // namespace vornask
