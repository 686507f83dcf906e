#pragma once

// The bridge: forwards every byte unchanged between the host's side (Port1) and the coordinator's side
// (Port2), and keeps a copy of what each side received, with the time of each read, for the log. A side is a
// serial device, a TCP connection (made, or accepted from one client) or a pseudo-terminal of its own.
//
// Both sides live in a worker thread of their own, so forwarding never waits on the window: a window that is
// busy drawing, or stopped in a dialog, delays the log but not the link. When one side cannot take bytes as
// fast as the other sends them, up to maxQueued bytes wait for it; beyond that the bridge stops reading the
// sender, whose own flow control (or the system's buffers) then holds it back. Nothing is dropped.

#include "capture/Endpoint.h"
#include "capture/FrameLine.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>

#include <memory>
#include <vector>

namespace vornask {

namespace bridge_detail {
class Worker;
struct Shared;
} // namespace bridge_detail

// One read from one side: the bytes and when they were read (wall clock, microseconds since the epoch).
struct ReceivedChunk {
    QByteArray bytes;
    qint64 timeUs = 0;
};

// What one side of a run is: its endpoint as written, and the settings a serial device is opened with.
struct PortConfig {
    QString endpoint;
    SerialSettings serial;
};

// open(), close() and the destructor are called in the thread the bridge lives in; takeReceived() and
// isOpen() in any thread.
class SerialBridge : public QObject {
    Q_OBJECT

public:
    enum class OpenResult { Ok, Port1Failed, Port2Failed };

    // Bytes waiting for a side that is slow, per direction, before the other side is no longer read.
    static constexpr qint64 maxQueued = 1024 * 1024;

    explicit SerialBridge(QObject* parent = nullptr);
    // Closes the ports and stops the worker thread.
    ~SerialBridge() override;

    SerialBridge(const SerialBridge&) = delete;
    SerialBridge& operator=(const SerialBridge&) = delete;

    // Blocking: returns when both sides are ready or one failed. Port1 is opened first; when Port2 fails,
    // Port1 is closed again. Ready means: a serial port open (and its queues purged), a connection made, a
    // server listening, a pseudo-terminal there; bytes flow from the moment both sides have a peer. A bridge
    // that is open is closed first. A new run starts with an empty copy: bytes of an earlier run that were
    // not taken are dropped. *reason gets the system's text when a side fails.
    OpenResult open(const PortConfig& port1, const PortConfig& port2, QString* reason = nullptr);
    // Two serial devices with the default settings.
    OpenResult open(const QString& port1Device, const QString& port2Device, QString* reason = nullptr) {
        return open(PortConfig{port1Device, {}}, PortConfig{port2Device, {}}, reason);
    }
    // Blocking: closes both sides (no-op when closed). When it returns, no more bytes are taken; everything
    // received before is available via takeReceived().
    void close();
    bool isOpen() const;

    // What the user needs to know of a side once it is ready (a pseudo-terminal's path, a listening address),
    // or nothing. Valid after a successful open().
    QString readyText(Direction d) const;

    // Thread-safe: every read of that side since the last call, in arrival order.
    std::vector<ReceivedChunk> takeReceived(Direction d);

signals:
    // Bytes were added and no notification was pending since the last takeReceived of either direction: a
    // busy link wakes the window once per take, not once per read. Take both directions on each notification.
    void bytesAvailable();
    // A side failed during a run (read or write error, device gone, peer disconnected). Emitted once per run;
    // both sides are already closed and the bytes received so far stay available.
    void portFailed(vornask::Direction d, const QString& reason);
    // Something the log should say that ends nothing (a second client refused), naming the side.
    void note(vornask::Direction d, const QString& text);

private:
    void onWorkerFailed(quint64 run, int port, const QString& reason);
    void onWorkerNote(quint64 run, int port, const QString& text);

    std::shared_ptr<bridge_detail::Shared> m_shared;
    QThread m_thread;
    bridge_detail::Worker* m_worker = nullptr; // lives in m_thread, deleted there when the thread finishes
    quint64 m_run = 0; // counts opens and closes: a report the worker made for an older run is dropped
    QString m_readyText[2];
};

// Every byte of a list of reads, in order.
QByteArray joined(const std::vector<ReceivedChunk>& chunks);

} // namespace vornask
