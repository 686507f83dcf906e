#pragma once

// Timing frames through a bridge: small frames sent one at a time on one descriptor, each waited for on
// another, for the latency benchmarks.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <thread>
#include <vector>

#include <poll.h>
#include <unistd.h>

namespace bench {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Reads exactly size bytes from fd into out, or gives up at the deadline.
inline bool readExactly(int fd, char* out, std::size_t size, Clock::time_point deadline) {
    std::size_t got = 0;
    while (got < size) {
        const auto n = ::read(fd, out + got, size - got);
        if (n > 0) {
            got += std::size_t(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left <= 0ms) return false;
        pollfd pfd{fd, POLLIN, 0};
        ::poll(&pfd, 1, int(left.count()) + 1);
    }
    return true;
}

inline void drain(int fd) {
    char buffer[4096];
    while (::read(fd, buffer, sizeof buffer) > 0) {
    }
}

inline bool writeAll(int fd, const char* data, std::size_t size) {
    std::size_t done = 0;
    while (done < size) {
        const auto n = ::write(fd, data + done, size - done);
        if (n > 0) {
            done += std::size_t(n);
        } else if (n < 0 && (errno == EAGAIN || errno == EINTR)) {
            pollfd pfd{fd, POLLOUT, 0};
            ::poll(&pfd, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

struct Measurement {
    std::vector<double> latenciesUs;
    int errors = 0;
    bool linkUp = false;
};

// Sends n frames of 8 bytes on writeFd, one at a time, each waited for on readFd.
inline Measurement measure(int writeFd, int readFd, int n, int gapUs) {
    Measurement result;
    char frame[8] = {0x00, 0x42, 0x21, char(0xa8), 0x52, char(0xcd), 0x6e, 0x7e};
    char back[8];

    // The link is up once a probe gets through; a bridge that starts late may deliver earlier probes late.
    const auto upDeadline = Clock::now() + 10s;
    while (Clock::now() < upDeadline && !result.linkUp) {
        if (!writeAll(writeFd, frame, sizeof frame)) return result;
        result.linkUp = readExactly(readFd, back, sizeof back, Clock::now() + 200ms);
    }
    if (!result.linkUp) return result;
    std::this_thread::sleep_for(200ms);
    drain(readFd);

    result.latenciesUs.reserve(std::size_t(n));
    for (int i = 0; i < n; ++i) {
        frame[0] = char(i);
        const auto start = Clock::now();
        if (!writeAll(writeFd, frame, sizeof frame) ||
            !readExactly(readFd, back, sizeof back, Clock::now() + 10s)) {
            ++result.errors;
            break;
        }
        const auto end = Clock::now();
        if (!std::equal(frame, frame + sizeof frame, back)) ++result.errors;
        result.latenciesUs.push_back(std::chrono::duration<double, std::micro>(end - start).count());
        if (gapUs > 0) std::this_thread::sleep_for(std::chrono::microseconds(gapUs));
    }
    return result;
}

inline double percentile(const std::vector<double>& sorted, double q) {
    if (sorted.empty()) return 0;
    const auto index = std::min(sorted.size() - 1, std::size_t(q * double(sorted.size())));
    return sorted[index];
}

} // namespace bench
