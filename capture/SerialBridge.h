#pragma once

// The serial bridge: forwards every byte unchanged between the host's port (Port1) and the coordinator's port
// (Port2) and keeps a copy of what each port received, for the log.
//
// Both ports live in a worker thread of their own, so forwarding never waits on the window: a window that is
// busy drawing, or stopped in a dialog, delays the log but not the link.

#include "capture/FrameLine.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QThread>

#include <memory>

namespace vornask {

namespace bridge_detail {
class Worker;
struct Shared;
} // namespace bridge_detail

// open(), close() and the destructor are called in the thread the bridge lives in; takeReceived() and
// isOpen() in any thread.
class SerialBridge : public QObject {
    Q_OBJECT

public:
    enum class OpenResult { Ok, Port1Failed, Port2Failed };

    explicit SerialBridge(QObject* parent = nullptr);
    // Closes the ports and stops the worker thread.
    ~SerialBridge() override;

    SerialBridge(const SerialBridge&) = delete;
    SerialBridge& operator=(const SerialBridge&) = delete;

    // Blocking: returns when both ports are open or one failed. Port1 is opened first; when Port2 fails,
    // Port1 is closed again. Both ports run at 115,200 baud, 8N1, without flow control, and their queues are
    // purged. A bridge that is open is closed first. A new run starts with an empty copy: bytes of an earlier
    // run that were not taken are dropped. *reason gets the system's text when a port fails.
    OpenResult open(const QString& port1Device, const QString& port2Device, QString* reason = nullptr);
    // Blocking: closes both ports (no-op when closed). When it returns, no more bytes are taken; everything
    // received before is available via takeReceived().
    void close();
    bool isOpen() const;

    // Thread-safe: all bytes received on that port since the last call, in arrival order.
    QByteArray takeReceived(Direction d);

signals:
    // Bytes were added and no notification was pending since the last takeReceived of either direction: a
    // busy link wakes the window once per take, not once per read. Take both directions on each notification.
    void bytesAvailable();
    // A port failed during a run (read or write error, device gone). Emitted once per run; both ports are
    // already closed and the bytes received so far stay available.
    void portFailed(vornask::Direction d, const QString& reason);

private:
    void onWorkerFailed(quint64 run, int port, const QString& reason);

    std::shared_ptr<bridge_detail::Shared> m_shared;
    QThread m_thread;
    bridge_detail::Worker* m_worker = nullptr; // lives in m_thread, deleted there when the thread finishes
    quint64 m_run = 0; // counts opens and closes: a failure the worker reports for an older run is dropped
};

} // namespace vornask
