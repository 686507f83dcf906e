#include "capture/Links.h"

#include <QHostAddress>
#include <QSerialPort>
#include <QSocketNotifier>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#ifdef Q_OS_UNIX
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace vornask::bridge_detail {

namespace {

// A port's own read buffer: when it is full the port stops reading, so a side that cannot pass bytes on holds
// its sender back (through the sender's flow control or the system's buffers) instead of growing.
constexpr qint64 readBufferSize = 256 * 1024;
// How long a connection to a TCP server may take.
constexpr int connectTimeoutMs = 10000;

} // namespace

std::unique_ptr<Link> makeLink(const QString& name, const Endpoint& endpoint, const SerialSettings& serial) {
    switch (endpoint.kind) {
    case Endpoint::Kind::TcpConnect:
        return std::make_unique<TcpConnectLink>(name, endpoint.host, endpoint.port);
    case Endpoint::Kind::TcpListen:
        return std::make_unique<TcpListenLink>(name, endpoint.host, endpoint.port);
    case Endpoint::Kind::Pty:
        return std::make_unique<PtyLink>(name, endpoint.device);
    case Endpoint::Kind::Serial:
        break;
    }
    return std::make_unique<SerialLink>(name, endpoint.device, serial);
}

// ---- Serial ports ----

SerialLink::SerialLink(QString name, QString device, const SerialSettings& settings)
    : Link(std::move(name)), m_port(new QSerialPort(device, this)), m_settings(settings) {
    connect(m_port, &QSerialPort::readyRead, this, &Link::readyRead);
    connect(m_port, &QSerialPort::bytesWritten, this, [this](qint64 bytes) {
        m_queued -= bytes;
        emit bytesWritten();
    });
    connect(m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        // Errors while opening are open()'s to report; after a failure the closing port may add more.
        if (error == QSerialPort::NoError || !m_open) return;
        QString reason = m_port->errorString();
#ifdef Q_OS_UNIX
        // A device that hangs up ends reads without an error of its own, and the text Qt gives then is left
        // over from an earlier call: name what happened instead.
        pollfd p{static_cast<int>(m_port->handle()), POLLIN, 0};
        if ((error == QSerialPort::ResourceError || error == QSerialPort::ReadError) &&
            ::poll(&p, 1, 0) > 0 && (p.revents & POLLHUP))
            reason = QStringLiteral("the device hung up");
#endif
        m_open = false;
        emit failed(reason);
    });
}

SerialLink::~SerialLink() {
    m_open = false;
}

bool SerialLink::open(QString* reason) {
    QSerialPort* serial = m_port;
    serial->setBaudRate(m_settings.baudRate);
    serial->setDataBits(m_settings.dataBits);
    serial->setParity(m_settings.parity);
    serial->setStopBits(m_settings.stopBits);
    // Flow control is each port's own: with RTS/CTS or XON/XOFF the system holds this port's output back
    // and tells its sender to pause when its input is full. With none, bytes pass whatever the lines say.
    serial->setFlowControl(m_settings.flowControl);
    serial->setReadBufferSize(readBufferSize);
    if (!serial->open(QIODevice::ReadWrite)) {
        if (reason) *reason = serial->errorString();
        return false;
    }
    // Settings the device does not accept (an odd baud rate, say) are a failure to open, not a surprise
    // later.
    if (serial->baudRate() != m_settings.baudRate || serial->flowControl() != m_settings.flowControl) {
        if (reason)
            *reason = QStringLiteral("the device does not accept %1 (%2)")
                          .arg(m_settings.text(), serial->errorString());
        serial->close();
        return false;
    }
    if (m_settings.flowControl != QSerialPort::HardwareControl) {
        // Adapters that wait for RTS before they send get it. A pseudo-terminal has no modem lines and
        // refuses, which does not stop the port from working.
        serial->setRequestToSend(true);
    }
    serial->clearError();
    m_queued = 0;
    m_open = true;
    return true;
}

void SerialLink::close() {
    m_open = false;
    if (!m_port->isOpen()) return;
    // Hand what still waits in the write buffer to the system, without waiting for the far end.
    if (m_port->bytesToWrite() > 0) m_port->flush();
    m_port->close();
    m_queued = 0;
}

void SerialLink::purge() {
    m_port->clear();
    m_queued = 0;
}

// Only what is there: a read of more would make a buffer of that size for each chunk, kept until the log's side
// has taken it.
QByteArray SerialLink::read(qint64 maxBytes) {
    return m_port->read(std::min(maxBytes, m_port->bytesAvailable()));
}

void SerialLink::write(const QByteArray& bytes) {
    qsizetype done = 0;
#ifdef Q_OS_UNIX
    // Hand the bytes to the system at once: QSerialPort alone would write them only on the next turn of the
    // event loop, which costs a good part of the forwarding time. Only while the port has no write of its own
    // under way, for two reasons: nothing may overtake bytes waiting in its buffer, and QSerialPort takes a
    // device that is full when it was told there was room for a failure of the port.
    if (m_queued == 0) {
        while (done < bytes.size()) {
            const auto n =
                ::write(m_port->handle(), bytes.constData() + done, std::size_t(bytes.size() - done));
            if (n > 0) {
                done += n;
            } else if (n < 0 && errno == EINTR) {
                continue;
            } else if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) {
                break;
            } else {
                m_open = false;
                emit failed(qt_error_string(errno));
                return;
            }
        }
    }
#endif
    if (done < bytes.size()) {
        m_queued += bytes.size() - done;
        m_port->write(bytes.constData() + done, bytes.size() - done);
    }
}

// ---- TCP ----

void SocketLink::attach(QTcpSocket* socket) {
    m_socket = socket;
    // Frames are small and wanted at once.
    socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    socket->setReadBufferSize(readBufferSize);
    connect(socket, &QTcpSocket::readyRead, this, &Link::readyRead);
    connect(socket, &QTcpSocket::bytesWritten, this, &Link::bytesWritten);
    connect(socket, &QTcpSocket::errorOccurred, this, [this, socket] {
        if (socket != m_socket) return;
        const QString reason = socket->error() == QAbstractSocket::RemoteHostClosedError
                                   ? QStringLiteral("the peer closed the connection")
                                   : socket->errorString();
        detach();
        emit failed(reason);
    });
}

void SocketLink::detach() {
    if (!m_socket) return;
    QTcpSocket* socket = std::exchange(m_socket, nullptr);
    socket->disconnect(this);
    socket->abort();
    socket->deleteLater();
}

QByteArray SocketLink::read(qint64 maxBytes) {
    return m_socket ? m_socket->read(std::min(maxBytes, m_socket->bytesAvailable())) : QByteArray();
}

void SocketLink::write(const QByteArray& bytes) {
    if (!m_socket) return;
    qsizetype done = 0;
#ifdef Q_OS_UNIX
    // Into the system at once, as for serial ports, while the socket has nothing of its own queued.
    if (m_socket->bytesToWrite() == 0) {
        while (done < bytes.size()) {
            const auto n = ::send(int(m_socket->socketDescriptor()), bytes.constData() + done,
                                  std::size_t(bytes.size() - done), MSG_NOSIGNAL | MSG_DONTWAIT);
            if (n > 0)
                done += n;
            else if (!(n < 0 && errno == EINTR))
                break; // full, or an error the socket reports itself on its next write
        }
    }
#endif
    if (done < bytes.size()) {
        m_socket->write(bytes.constData() + done, bytes.size() - done);
        m_socket->flush();
    }
}

qint64 SocketLink::bytesToWrite() const {
    return m_socket ? m_socket->bytesToWrite() : 0;
}

TcpConnectLink::TcpConnectLink(QString name, QString host, quint16 port)
    : SocketLink(std::move(name)), m_host(std::move(host)), m_port(port) {}

bool TcpConnectLink::open(QString* reason) {
    close();
    auto* socket = new QTcpSocket(this);
    socket->connectToHost(m_host, m_port);
    if (!socket->waitForConnected(connectTimeoutMs)) {
        if (reason) *reason = socket->errorString();
        delete socket;
        return false;
    }
    attach(socket);
    return true;
}

void TcpConnectLink::close() {
    if (m_socket) m_socket->flush();
    detach();
}

TcpListenLink::TcpListenLink(QString name, QString address, quint16 port)
    : SocketLink(std::move(name)), m_address(std::move(address)), m_port(port) {}

bool TcpListenLink::open(QString* reason) {
    close();
    QHostAddress address;
    if (!address.setAddress(m_address)) {
        if (reason) *reason = QStringLiteral("'%1' is no IP address").arg(m_address);
        return false;
    }
    m_server = new QTcpServer(this);
    if (!m_server->listen(address, m_port)) {
        if (reason) *reason = m_server->errorString();
        delete std::exchange(m_server, nullptr);
        return false;
    }
    connect(m_server, &QTcpServer::newConnection, this, &TcpListenLink::onNewConnection);
    return true;
}

void TcpListenLink::onNewConnection() {
    while (QTcpSocket* socket = m_server->nextPendingConnection()) {
        const QString peer =
            QStringLiteral("%1:%2").arg(socket->peerAddress().toString()).arg(socket->peerPort());
        if (m_socket) {
            // One client at a time: a second would interleave its bytes with the first one's.
            emit note(QStringLiteral("%1: refused a second client from %2").arg(name(), peer));
            socket->abort();
            socket->deleteLater();
            continue;
        }
        socket->setParent(this);
        attach(socket);
        emit note(QStringLiteral("%1: client %2 connected").arg(name(), peer));
        emit peerArrived();
    }
}

void TcpListenLink::close() {
    if (m_socket) m_socket->flush();
    detach();
    if (m_server) {
        m_server->close();
        delete std::exchange(m_server, nullptr);
    }
}

QString TcpListenLink::readyText() const {
    return m_server ? QStringLiteral("listening on %1:%2").arg(m_address).arg(m_server->serverPort())
                    : QString();
}

// ---- Pseudo-terminals ----

PtyLink::PtyLink(QString name, QString linkPath) : Link(std::move(name)), m_linkPath(std::move(linkPath)) {}

PtyLink::~PtyLink() {
    close();
}

bool PtyLink::open(QString* reason) {
    close();
    if (!m_pty.create(m_linkPath, reason)) return false;
    m_readNotifier = new QSocketNotifier(m_pty.master(), QSocketNotifier::Read, this);
    m_writeNotifier = new QSocketNotifier(m_pty.master(), QSocketNotifier::Write, this);
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    connect(m_readNotifier, &QSocketNotifier::activated, this, &PtyLink::readIn);
    connect(m_writeNotifier, &QSocketNotifier::activated, this, &PtyLink::writeOut);
    // While no one has the slave open, the master reports a hang-up on every look; it is looked at a few
    // times a second instead of watched.
    m_peerTimer = new QTimer(this);
    m_peerTimer->setInterval(50);
    connect(m_peerTimer, &QTimer::timeout, this, &PtyLink::watchForPeer);
    m_peerTimer->start();
    return true;
}

void PtyLink::close() {
    delete std::exchange(m_readNotifier, nullptr);
    delete std::exchange(m_writeNotifier, nullptr);
    delete std::exchange(m_peerTimer, nullptr);
    m_pty.close();
    m_in.clear();
    m_out.clear();
    m_peer = false;
}

QString PtyLink::readyText() const {
    if (m_pty.linkPath().isEmpty()) return QStringLiteral("pseudo-terminal %1").arg(m_pty.slavePath());
    return QStringLiteral("pseudo-terminal %1 (link %2)").arg(m_pty.slavePath(), m_pty.linkPath());
}

void PtyLink::watchForPeer() {
    if (m_peer || !m_pty.peerPresent()) return;
    m_peer = true;
    m_peerTimer->stop();
    m_readNotifier->setEnabled(true);
    m_writeNotifier->setEnabled(!m_out.isEmpty());
    emit peerArrived();
}

void PtyLink::peerGone() {
    if (!m_peer) return;
    m_peer = false;
    m_readNotifier->setEnabled(false);
    m_writeNotifier->setEnabled(false);
    emit note(QStringLiteral("%1: the peer closed the pseudo-terminal; waiting for it to open it again")
                  .arg(name()));
    m_peerTimer->start();
}

void PtyLink::readIn() {
#ifdef Q_OS_UNIX
    char buffer[65536];
    while (m_peer && m_in.size() < readBufferSize) {
        const auto n = ::read(m_pty.master(), buffer,
                              std::size_t(std::min<qint64>(sizeof buffer, readBufferSize - m_in.size())));
        if (n > 0) {
            m_in.append(buffer, n);
            if (std::size_t(n) < sizeof buffer) break; // all there was; the notifier says when there is more
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // The slave closed: the master reads as hung up (EIO) until someone opens it again.
        if (n == 0 || errno == EIO)
            peerGone();
        else if (errno != EAGAIN && errno != EWOULDBLOCK)
            emit failed(qt_error_string(errno));
        break;
    }
    if (m_readNotifier) m_readNotifier->setEnabled(m_peer && m_in.size() < readBufferSize);
    if (!m_in.isEmpty()) emit readyRead();
#endif
}

QByteArray PtyLink::read(qint64 maxBytes) {
    QByteArray bytes = m_in.left(maxBytes);
    m_in.remove(0, bytes.size());
    if (m_readNotifier) m_readNotifier->setEnabled(m_peer && m_in.size() < readBufferSize);
    return bytes;
}

void PtyLink::write(const QByteArray& bytes) {
    m_out += bytes;
    writeOut();
}

void PtyLink::writeOut() {
#ifdef Q_OS_UNIX
    qsizetype done = 0;
    while (m_peer && done < m_out.size()) {
        const auto n = ::write(m_pty.master(), m_out.constData() + done, std::size_t(m_out.size() - done));
        if (n > 0) {
            done += n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else {
            if (n < 0 && errno == EIO)
                peerGone();
            else if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK)
                emit failed(qt_error_string(errno));
            break;
        }
    }
    m_out.remove(0, done);
    if (m_writeNotifier) m_writeNotifier->setEnabled(m_peer && !m_out.isEmpty());
    if (done > 0) emit bytesWritten();
#endif
}

} // namespace vornask::bridge_detail
