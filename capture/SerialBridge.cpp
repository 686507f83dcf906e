#include "capture/SerialBridge.h"

#include <QMetaObject>
#include <QMutex>
#include <QMutexLocker>
#include <QSerialPort>

#include <atomic>
#include <cerrno>
#include <utility>

#ifdef Q_OS_UNIX
#include <unistd.h>
#endif

namespace vornask {
namespace bridge_detail {

constexpr int port1 = 0;
constexpr int port2 = 1;

// What the worker and the window's side share: the copies for the log, and whether the window has been told.
struct Shared {
    QMutex mutex;
    QByteArray received[2];     // guarded by mutex
    bool notifyPending = false; // guarded by mutex
    std::atomic<bool> open{false};
};

// Owns both ports and runs in the bridge's thread; every member is used in that thread only.
class Worker : public QObject {
    Q_OBJECT

public:
    explicit Worker(std::shared_ptr<Shared> shared) : m_shared(std::move(shared)) {}

    SerialBridge::OpenResult open(quint64 run, const QString& device1, const QString& device2,
                                  QString* reason);
    void close();

signals:
    void bytesArrived();
    void failed(quint64 run, int port, const QString& reason);

private:
    void createPorts();
    bool openPort(int port, const QString& device, QString* reason);
    void forward(int from);
    void send(int to, const QByteArray& bytes);
    void onError(int port, QSerialPort::SerialPortError error);
    void fail(int port, const QString& reason);
    void closePorts();

    std::shared_ptr<Shared> m_shared;
    QSerialPort* m_ports[2] = {nullptr, nullptr};
    qint64 m_queued[2] = {0, 0}; // bytes given to each port's write buffer and not yet reported written
    bool m_running = false;      // both ports open and forwarding
    quint64 m_run = 0;
};

void Worker::createPorts() {
    for (int port : {port1, port2}) {
        auto* serial = new QSerialPort(this);
        connect(serial, &QSerialPort::readyRead, this, [this, port] { forward(port); });
        connect(serial, &QSerialPort::bytesWritten, this,
                [this, port](qint64 bytes) { m_queued[port] -= bytes; });
        connect(serial, &QSerialPort::errorOccurred, this,
                [this, port](QSerialPort::SerialPortError error) { onError(port, error); });
        m_ports[port] = serial;
    }
}

bool Worker::openPort(int port, const QString& device, QString* reason) {
    QSerialPort* serial = m_ports[port];
    serial->setPortName(device);
    serial->setBaudRate(QSerialPort::Baud115200);
    serial->setDataBits(QSerialPort::Data8);
    serial->setParity(QSerialPort::NoParity);
    serial->setStopBits(QSerialPort::OneStop);
    // Qt's hardware flow control holds our output back until the far end raises CTS; the bridge must pass
    // bytes on whatever the lines say. No flow control also keeps XON/XOFF bytes in the data, where they
    // belong.
    serial->setFlowControl(QSerialPort::NoFlowControl);
    // Unlimited, so a read never stops for want of room.
    serial->setReadBufferSize(0);
    if (!serial->open(QIODevice::ReadWrite)) {
        if (reason) *reason = serial->errorString();
        return false;
    }
    // Adapters that wait for RTS before they send get it. A pseudo-terminal has no modem lines and refuses,
    // which does not stop the port from working.
    serial->setRequestToSend(true);
    serial->clearError();
    return true;
}

SerialBridge::OpenResult Worker::open(quint64 run, const QString& device1, const QString& device2,
                                      QString* reason) {
    close();
    m_run = run;
    if (!m_ports[port1]) createPorts();

    if (!openPort(port1, device1, reason)) return SerialBridge::OpenResult::Port1Failed;
    if (!openPort(port2, device2, reason)) {
        m_ports[port1]->close();
        return SerialBridge::OpenResult::Port2Failed;
    }
    // Whatever waited in the queues belongs to no run: purge both now that both are open.
    m_ports[port1]->clear();
    m_ports[port2]->clear();
    m_queued[port1] = m_queued[port2] = 0;
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->received[port1].clear();
        m_shared->received[port2].clear();
        m_shared->notifyPending = false;
    }
    m_running = true;
    m_shared->open = true;
    return SerialBridge::OpenResult::Ok;
}

void Worker::forward(int from) {
    if (!m_running) return;
    const QByteArray bytes = m_ports[from]->readAll();
    if (bytes.isEmpty()) return;

    // Logged before it is passed on, so that a port failing on this write finds the bytes already there.
    bool notify;
    {
        QMutexLocker lock(&m_shared->mutex);
        m_shared->received[from].append(bytes);
        notify = !std::exchange(m_shared->notifyPending, true);
    }
    send(1 - from, bytes);
    if (notify) emit bytesArrived();
}

void Worker::send(int to, const QByteArray& bytes) {
    QSerialPort* serial = m_ports[to];
    qsizetype done = 0;
#ifdef Q_OS_UNIX
    // Hand the bytes to the system at once: QSerialPort alone would write them only on the next turn of the
    // event loop, which costs a good part of the forwarding time. Only while the port has no write of its own
    // under way, for two reasons: nothing may overtake bytes waiting in its buffer, and QSerialPort takes a
    // device that is full when it was told there was room for a failure of the port.
    if (m_queued[to] == 0) {
        while (done < bytes.size()) {
            const auto n =
                ::write(serial->handle(), bytes.constData() + done, std::size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
                break;
            } else {
                fail(to, qt_error_string(errno));
                return;
            }
        }
    }
#endif
    // What the system cannot take now waits in the port's write buffer, so the other direction is never held
    // up.
    if (done < bytes.size()) {
        m_queued[to] += bytes.size() - done;
        serial->write(bytes.constData() + done, bytes.size() - done);
    }
}

void Worker::onError(int port, QSerialPort::SerialPortError error) {
    // Errors while opening are reported by open(); after a failure the closing ports may add more.
    if (error == QSerialPort::NoError || !m_running) return;
    fail(port, m_ports[port]->errorString());
}

void Worker::fail(int port, const QString& reason) {
    // A port whose device is gone keeps reporting errors as fast as it can until it is closed.
    m_running = false;
    m_shared->open = false;
    closePorts();
    emit failed(m_run, port, reason);
}

void Worker::close() {
    if (!m_running) return;
    m_running = false;
    m_shared->open = false;
    closePorts();
}

void Worker::closePorts() {
    for (QSerialPort* serial : m_ports) {
        if (!serial || !serial->isOpen()) continue;
        // Hand what still waits in the write buffer to the system, without waiting for the far end.
        if (serial->bytesToWrite() > 0) serial->flush();
        serial->close();
    }
}

} // namespace bridge_detail

using bridge_detail::Worker;

SerialBridge::SerialBridge(QObject* parent)
    : QObject(parent), m_shared(std::make_shared<bridge_detail::Shared>()) {
    qRegisterMetaType<vornask::Direction>("vornask::Direction");

    m_worker = new Worker(m_shared);
    m_worker->moveToThread(&m_thread);
    connect(&m_thread, &QThread::finished, m_worker, &QObject::deleteLater);
    connect(m_worker, &Worker::bytesArrived, this, &SerialBridge::bytesAvailable, Qt::QueuedConnection);
    connect(m_worker, &Worker::failed, this, &SerialBridge::onWorkerFailed, Qt::QueuedConnection);
    m_thread.setObjectName(QStringLiteral("SerialBridge"));
    m_thread.start();
}

SerialBridge::~SerialBridge() {
    close();
    m_thread.quit();
    m_thread.wait();
}

SerialBridge::OpenResult SerialBridge::open(const QString& port1Device, const QString& port2Device,
                                            QString* reason) {
    Q_ASSERT(QThread::currentThread() != &m_thread);
    const quint64 run = ++m_run;
    OpenResult result = OpenResult::Port1Failed;
    QString why;
    QMetaObject::invokeMethod(
        m_worker, [&] { result = m_worker->open(run, port1Device, port2Device, &why); },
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

QByteArray SerialBridge::takeReceived(Direction d) {
    QMutexLocker lock(&m_shared->mutex);
    m_shared->notifyPending = false;
    return std::exchange(
        m_shared->received[d == Direction::Port1 ? bridge_detail::port1 : bridge_detail::port2],
        QByteArray());
}

void SerialBridge::onWorkerFailed(quint64 run, int port, const QString& reason) {
    if (run != m_run) return;
    emit portFailed(port == bridge_detail::port1 ? Direction::Port1 : Direction::Port2, reason);
}

} // namespace vornask

#include "SerialBridge.moc"
