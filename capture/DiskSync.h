#pragma once

// Puts a file's written bytes on the disk within a second, without making the writer wait for the disk.
//
// What a program writes is in the system's cache first, safe from the program's own crash but not from the
// machine's (a power cut, a kernel panic); the system writes it out in its own time, often half a minute
// later. A DiskSync asks for the file's data to be put on the disk once a second while it has been written
// to, from a thread of its own: putting data on the disk can take long on slow storage (a Raspberry Pi's SD
// card), and the writer (the log's side of a run) must not wait for it.

#include <condition_variable>
#include <mutex>
#include <thread>

namespace vornask {

class DiskSync {
public:
    // fd: the file's descriptor (QFileDevice::handle()); nothing is done for a negative one.
    explicit DiskSync(int fd);
    // Puts what was written on the disk a last time, then returns.
    ~DiskSync();
    DiskSync(const DiskSync&) = delete;
    DiskSync& operator=(const DiskSync&) = delete;

    // Bytes were written: they go to the disk within a second.
    void written();

private:
    void run();

    const int m_fd;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    bool m_written = false;
    bool m_stop = false;
    std::thread m_thread;
};

} // namespace vornask
