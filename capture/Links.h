#pragma once

// The bridge's ends: one Link per side of the link, living in the bridge's thread. A link reads what its peer
// sends and writes what the other side sent, and says when it has bytes, when there is room again, when a
// peer comes or goes and when it fails. Serial ports, TCP connections (made or accepted) and pseudo-terminals
// are links.

#include "capture/Endpoint.h"
#include "capture/Pty.h"

#include <QByteArray>
#include <QObject>
#include <QString>

#include <memory>

class QSerialPort;
class QSocketNotifier;
class QTcpServer;
class QTcpSocket;
class QTimer;

namespace vornask::bridge_detail {

class Link : public QObject {
    Q_OBJECT

public:
    // What the side is called in the log and in messages: "Port2 tcp://192.168.1.20:6638".
    explicit Link(QString name) : m_name(std::move(name)) {}

    // Makes the end ready: a serial port open, a connection made, a server listening, a pseudo-terminal
    // there. Blocking; false with the system's reason.
    virtual bool open(QString* reason) = 0;
    virtual void close() = 0;
    // Whether a peer is there to send and take bytes (a client connected, the pseudo-terminal opened).
    virtual bool hasPeer() const { return true; }
    // Up to maxBytes of what the peer sent.
    virtual QByteArray read(qint64 maxBytes) = 0;
    // Passes bytes on to the peer: at once as far as the system takes them, the rest queued.
    virtual void write(const QByteArray& bytes) = 0;
    // Bytes queued and not yet taken by the system.
    virtual qint64 bytesToWrite() const = 0;
    // Drops whatever waits in the system's queues from before the run.
    virtual void purge() {}
    // What the user needs to know once the end is ready (a pseudo-terminal's path), or nothing.
    virtual QString readyText() const { return {}; }

    const QString& name() const { return m_name; }

signals:
    void readyRead();
    void bytesWritten();
    void peerArrived();
    void failed(const QString& reason);
    // A line for the log that ends nothing (a second client refused, the peer of a pseudo-terminal gone).
    void note(const QString& text);

private:
    QString m_name;
};

// Creates the link of an endpoint.
std::unique_ptr<Link> makeLink(const QString& name, const Endpoint& endpoint, const SerialSettings& serial);

// A serial device.
class SerialLink : public Link {
    Q_OBJECT
public:
    SerialLink(QString name, QString device, const SerialSettings& settings);
    ~SerialLink() override;
    bool open(QString* reason) override;
    void close() override;
    QByteArray read(qint64 maxBytes) override;
    void write(const QByteArray& bytes) override;
    qint64 bytesToWrite() const override { return m_queued; }
    void purge() override;

private:
    QSerialPort* m_port;
    SerialSettings m_settings;
    qint64 m_queued = 0; // given to the port's write buffer and not yet reported written
    bool m_open = false;
};

// A connection to a TCP server, or one accepted by a listening server: the socket part.
class SocketLink : public Link {
    Q_OBJECT
public:
    using Link::Link;
    QByteArray read(qint64 maxBytes) override;
    void write(const QByteArray& bytes) override;
    qint64 bytesToWrite() const override;

protected:
    void attach(QTcpSocket* socket);
    void detach();
    QTcpSocket* m_socket = nullptr;
};

class TcpConnectLink : public SocketLink {
    Q_OBJECT
public:
    TcpConnectLink(QString name, QString host, quint16 port);
    bool open(QString* reason) override;
    void close() override;

private:
    QString m_host;
    quint16 m_port;
};

class TcpListenLink : public SocketLink {
    Q_OBJECT
public:
    TcpListenLink(QString name, QString address, quint16 port);
    bool open(QString* reason) override;
    void close() override;
    bool hasPeer() const override { return m_socket != nullptr; }
    QString readyText() const override;

private:
    void onNewConnection();
    QTcpServer* m_server = nullptr;
    QString m_address;
    quint16 m_port;
};

// A pseudo-terminal of the program's own: the peer opens its slave as its serial port. The peer may close it
// and open it again (a host application restarting); until it does, nothing is read from the other side.
class PtyLink : public Link {
    Q_OBJECT
public:
    PtyLink(QString name, QString linkPath);
    ~PtyLink() override;
    bool open(QString* reason) override;
    void close() override;
    bool hasPeer() const override { return m_peer; }
    QByteArray read(qint64 maxBytes) override;
    void write(const QByteArray& bytes) override;
    qint64 bytesToWrite() const override { return m_out.size(); }
    QString readyText() const override;

private:
    void watchForPeer();
    void readIn();
    void writeOut();
    void peerGone();

    PseudoTerminal m_pty;
    QString m_linkPath;
    QSocketNotifier* m_readNotifier = nullptr;
    QSocketNotifier* m_writeNotifier = nullptr;
    QTimer* m_peerTimer = nullptr;
    QByteArray m_in; // read from the peer, not yet taken; reading stops while it is full
    QByteArray m_out;
    bool m_peer = false;
};

} // namespace vornask::bridge_detail
