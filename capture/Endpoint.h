#pragma once

// Where one side of the link is, as the user writes it, in the window's port boxes and on the command line:
//   a serial device          /dev/ttyUSB0, /dev/serial/by-id/..., COM3
//   tcp://HOST:PORT          connect to a TCP server (a network coordinator, a serial-over-TCP server)
//   tcp-listen://[ADDR:]PORT wait for one client (a host application told to use tcp://); ADDR 127.0.0.1
//   pty, pty:PATH            a pseudo-terminal of Vornask's own, with a symbolic link to it at PATH
// and the serial settings a serial device is opened with.

#include <QSerialPort>
#include <QString>

#include <optional>

namespace vornask {

struct Endpoint {
    enum class Kind { Serial, TcpConnect, TcpListen, Pty };

    Kind kind = Kind::Serial;
    QString device;   // Serial: the device; Pty: the link's path (may be empty)
    QString host;     // TcpConnect: the server; TcpListen: the address to listen on
    quint16 port = 0; // TcpConnect, TcpListen

    // Reads an endpoint; a text in none of the special forms is a serial device. Returns nothing with a
    // message in *error when a special form is malformed (a missing or bad port number, say).
    static std::optional<Endpoint> parse(const QString& text, QString* error);
};

// Baud rate, character format and flow control of a serial port. The defaults are those the program has
// always used: 115,200 baud, 8N1, no flow control (with RTS asserted, for adapters that wait for it).
struct SerialSettings {
    qint32 baudRate = 115200;
    QSerialPort::DataBits dataBits = QSerialPort::Data8;
    QSerialPort::Parity parity = QSerialPort::NoParity;
    QSerialPort::StopBits stopBits = QSerialPort::OneStop;
    QSerialPort::FlowControl flowControl = QSerialPort::NoFlowControl;

    // As shown beside a port: "460800 8N1 RTS/CTS", "57600 8N1 XON/XOFF", "115200 8N1".
    QString text() const;
    // Data bits, parity letter, stop bits: "8N1", "7E2", "8O1.5".
    QString formatText() const;
    // "none", "rtscts" or "xonxoff", as the command line writes flow control.
    QString flowName() const;

    // The inverse of formatText(); false when the text is no format.
    bool setFormat(const QString& text);
    // The inverse of flowName(); false when the text names no flow control.
    bool setFlow(const QString& name);

    friend bool operator==(const SerialSettings&, const SerialSettings&) = default;
};

// The baud rates offered in the window's list (any other value the device accepts can be typed).
inline constexpr qint32 standardBaudRates[] = {9600,   19200,  38400,  57600, 115200,
                                               230400, 460800, 500000, 921600};

} // namespace vornask
