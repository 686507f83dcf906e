#include "capture/SerialBridge.h"

#include "capture/Links.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <utility>

namespace vornask {
namespace bridge_detail {

// What the worker and the window's side share: the copies for the log, and whether the window has been told.
struct Shared {
    QMutex mutex;
    std::vector<ReceivedChunk> received[2]; // guarded by mutex
    bool notifyPending = false;             // guarded by mutex
    std::atomic<bool> open{false};
};

// Owns both sides and runs in the bridge's thread; every member is used in that thread only.
class Worker : public QObject {
    Q_OBJECT

public:
    explicit Worker(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)), m_notifyTimer(this) {
        // The log's side is told a little after the bytes were passed on, once for all that came meanwhile:
        // a busy link then wakes it a few hundred times a second at most, not once per read, and it does not
        // compete for the processor with the forwarding of the next bytes.
        m_notifyTimer.setSingleShot(true);
        m_notifyTimer.setInterval(1);
        connect(&m_notifyTimer, &QTimer::timeout, this, &Worker::bytesArrived);
    }

    SerialBridge::OpenResult open(quint64 run, const PortConfig (&ports)[2], QString* reason,
                                  QString (&readyText)[2]);
    void close();

signals:
    void bytesArrived();
    void failed(quint64 run, int port, const QString& reason);
    void noted(quint64 run, int port, const QString& text);

private:
    bool openSide(int port, const PortConfig& config, QString* reason);
    void pump(int from);
    void fail(int port, const QString& reason);
    void closeLinks();

    std::shared_ptr<Shared> m_shared;
    std::unique_ptr<Link> m_links[2];
    bool m_running = false; // both sides ready and forwarding
    quint64 m_run = 0;
    QTimer m_notifyTimer;
};

bool Worker::openSide(int port, const PortConfig& config, QString* reason) {
    const QString name = QStringLiteral("Port%1 %2").arg(port + 1).arg(config.endpoint);
    const auto endpoint = Endpoint::parse(config.endpoint, reason);
    if (!endpoint) return false;
    auto link = makeLink(name, *endpoint, config.serial);
    if (!link->open(reason)) return false;
    Link* l = link.get();
    connect(l, &Link::readyRead, this, [this, port] { pump(port); });
    // Room on this side: the other side may be read again.
    connect(l, &Link::bytesWritten, this, [this, port] { pump(1 - port); });
    connect(l, &Link::peerArrived, this, [this] {
        pump(0);
        pump(1);
    });
    connect(l, &Link::failed, this, [this, port](const QString& why) { fail(port, why); });
    connect(l, &Link::note, this, [this, port](const QString& text) { emit noted(m_run, port, text); });
    m_links[port] = std::move(link);
    return true;
}

SerialBridge::OpenResult Worker::open(quint64 run, const PortConfig (&ports)[2], QString* reason,
                                      QString (&readyText)[2]) {
    close();
    m_run = run;
    if (!openSide(0, ports[0], reason)) return SerialBridge::OpenResult::Port1Failed;
    if (!openSide(1, ports[1], reason)) {
        closeLinks();
        return SerialBridge::OpenResult::Port2Failed;
    }
    // Whatever waited in the queues belongs to no run: purge both now that both are open.
    for (auto& link : m_links)
        link->purge();
    for (int port : {0, 1})
        readyText[port] = m_links[port]->readyText();
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->received[0].clear();
        m_shared->received[1].clear();
        m_shared->notifyPending = false;
    }
    m_running = true;
    m_shared->open = true;
    pump(0);
    pump(1);
    return SerialBridge::OpenResult::Ok;
}

// Passes on what one side has received, as far as the other side has a peer and room for it.
void Worker::pump(int from) {
    while (m_running) {
        Link* source = m_links[from].get();
        Link* target = m_links[1 - from].get();
        if (!source->hasPeer() || !target->hasPeer()) return;
        const qint64 room = SerialBridge::maxQueued - target->bytesToWrite();
        if (room <= 0) return; // read again once the target has taken some
        QByteArray bytes = source->read(room);
        if (bytes.isEmpty()) return;
        const qint64 now = std::chrono::duration_cast<std::chrono::microseconds>(
                               std::chrono::system_clock::now().time_since_epoch())
                               .count();
        // Logged before it is passed on, so that a side failing on this write finds the bytes already there.
        bool notify;
        {
            QMutexLocker lock(&m_shared->mutex);
            m_shared->received[from].push_back(ReceivedChunk{bytes, now});
            notify = !std::exchange(m_shared->notifyPending, true);
        }
        target->write(bytes);
        if (notify) m_notifyTimer.start();
    }
}

void Worker::fail(int port, const QString& reason) {
    if (!m_running) return;
    m_running = false;
    m_shared->open = false;
    closeLinks();
    emit failed(m_run, port, reason);
}

void Worker::close() {
    m_running = false;
    m_shared->open = false;
    closeLinks();
}

void Worker::closeLinks() {
    for (auto& link : m_links) {
        if (!link) continue;
        link->disconnect(this);
        link->close();
        // A link may be in the middle of reporting; it goes once control is back in the event loop.
        link.release()->deleteLater();
    }
}

} // namespace bridge_detail

using bridge_detail::Worker;

QByteArray joined(const std::vector<ReceivedChunk>& chunks) {
    QByteArray bytes;
    for (const ReceivedChunk& c : chunks)
        bytes += c.bytes;
    return bytes;
}

SerialBridge::SerialBridge(QObject* parent)
    : QObject(parent), m_shared(std::make_shared<bridge_detail::Shared>()) {
    qRegisterMetaType<vornask::Direction>("vornask::Direction");

    m_worker = new Worker(m_shared);
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &Worker::bytesArrived, this, &SerialBridge::bytesAvailable, Qt::QueuedConnection);
    connect(m_worker, &Worker::failed, this, &SerialBridge::onWorkerFailed, Qt::QueuedConnection);
    connect(m_worker, &Worker::noted, this, &SerialBridge::onWorkerNote, Qt::QueuedConnection);
    m_thread.setObjectName(QStringLiteral("SerialBridge"));
    m_thread.start();
}

SerialBridge::~SerialBridge() {
    close();
    m_thread.quit();
    m_thread.wait();
}

SerialBridge::OpenResult SerialBridge::open(const PortConfig& port1, const PortConfig& port2,
                                            QString* reason) {
    Q_ASSERT(QThread::currentThread() != &m_thread);
    const quint64 run = ++m_run;
    OpenResult result = OpenResult::Port1Failed;
    QString why;
    const PortConfig ports[2] = {port1, port2};
    QMetaObject::invokeMethod(
        m_worker, [&] { result = m_worker->open(run, ports, &why, m_readyText); },
        Qt::BlockingQueuedConnection);
    if (result != OpenResult::Ok && reason) *reason = why;
    return result;
}

void SerialBridge::close() {
    Q_ASSERT(QThread::currentThread() != &m_thread);
    // A failure the worker reported just before is no news to a caller that closes.
    ++m_run;
    QMetaObject::invokeMethod(
        m_worker, [this] { m_worker->close(); }, Qt::BlockingQueuedConnection);
}

bool SerialBridge::isOpen() const {
    return m_shared->open;
}

QString SerialBridge::readyText(Direction d) const {
    return m_readyText[static_cast<int>(d)];
}

std::vector<ReceivedChunk> SerialBridge::takeReceived(Direction d) {
    QMutexLocker lock(&m_shared->mutex);
    m_shared->notifyPending = false;
    return std::exchange(m_shared->received[static_cast<int>(d)], {});
}

void SerialBridge::onWorkerFailed(quint64 run, int port, const QString& reason) {
    if (run != m_run) return;
    emit portFailed(port == 0 ? Direction::Port1 : Direction::Port2, reason);
}

void SerialBridge::onWorkerNote(quint64 run, int port, const QString& text) {
    if (run != m_run) return;
    emit note(port == 0 ? Direction::Port1 : Direction::Port2, text);
}

} // namespace vornask

#include "SerialBridge.moc"
