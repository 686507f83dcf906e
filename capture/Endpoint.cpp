#include "capture/Endpoint.h"

namespace vornask {

namespace {

bool parsePort(QStringView text, quint16* port) {
    bool ok = false;
    const uint value = text.toUInt(&ok);
    // Port 0 and anything above 65535 are refused; *port is left untouched on failure.
    if (!ok || value == 0 || value > 65535) return false;
    *port = static_cast<quint16>(value);
    return true;
}

// "HOST:PORT", "[IPv6]:PORT"; with hostOptional also "PORT" alone.
bool parseHostPort(QStringView text, bool hostOptional, QString* host, quint16* port) {
    // Splitting at the last colon keeps an IPv6 address's colons in the host: "[::1]:8000" gives
    // host "::1" and port 8000.
    qsizetype colon = text.lastIndexOf(u':');
    if (colon < 0) {
        if (!hostOptional) return false;
        host->clear();
        return parsePort(text, port);
    }
    QStringView name = text.left(colon);
    if (name.startsWith(u'[') && name.endsWith(u']')) name = name.mid(1, name.size() - 2);
    if (name.isEmpty() || name.contains(u'/')) return false;
    *host = name.toString();
    return parsePort(text.mid(colon + 1), port);
}

} // namespace

std::optional<Endpoint> Endpoint::parse(const QString& text, QString* error) {
    Endpoint e;
    const QStringView t(text);
    // Returns nullopt to its caller's return; the message is written only when the caller passed a
    // place for it.
    auto fail = [&](const char* form) {
        if (error) *error = QStringLiteral("'%1' is not of the form %2").arg(text, QLatin1String(form));
        return std::nullopt;
    };
    if (t.startsWith(u"tcp://")) {
        e.kind = Kind::TcpConnect;
        if (!parseHostPort(t.mid(6), false, &e.host, &e.port)) return fail("tcp://HOST:PORT");
    } else if (t.startsWith(u"tcp-listen://")) {
        e.kind = Kind::TcpListen;
        if (!parseHostPort(t.mid(13), true, &e.host, &e.port)) return fail("tcp-listen://[ADDRESS:]PORT");
        // Nothing is exposed to the network unless the user names an address.
        if (e.host.isEmpty()) e.host = QStringLiteral("127.0.0.1");
    } else if (t == u"pty") {
        e.kind = Kind::Pty;
    } else if (t.startsWith(u"pty:")) {
        e.kind = Kind::Pty;
        e.device = text.mid(4);
        // "pty:" with nothing after it is refused; a bare "pty" leaves the device empty.
        if (e.device.isEmpty()) return fail("pty or pty:PATH");
    } else {
        if (text.isEmpty()) {
            if (error) *error = QStringLiteral("no port given");
            return std::nullopt;
        }
        e.kind = Kind::Serial;
        e.device = text;
    }
    return e;
}

QString SerialSettings::formatText() const {
    QChar parityLetter = u'N';
    switch (parity) {
    case QSerialPort::EvenParity:
        parityLetter = u'E';
        break;
    case QSerialPort::OddParity:
        parityLetter = u'O';
        break;
    case QSerialPort::MarkParity:
        parityLetter = u'M';
        break;
    case QSerialPort::SpaceParity:
        parityLetter = u'S';
        break;
    default:
        break;
    }
    const QString stop =
        stopBits == QSerialPort::OneAndHalfStop ? QStringLiteral("1.5") : QString::number(int(stopBits));
    return QString::number(int(dataBits)) + parityLetter + stop;
}

QString SerialSettings::text() const {
    QString s = QString::number(baudRate) + u' ' + formatText();
    if (flowControl == QSerialPort::HardwareControl) s += QStringLiteral(" RTS/CTS");
    if (flowControl == QSerialPort::SoftwareControl) s += QStringLiteral(" XON/XOFF");
    return s;
}

QString SerialSettings::flowName() const {
    switch (flowControl) {
    case QSerialPort::HardwareControl:
        return QStringLiteral("rtscts");
    case QSerialPort::SoftwareControl:
        return QStringLiteral("xonxoff");
    default:
        return QStringLiteral("none");
    }
}

bool SerialSettings::setFormat(const QString& text) {
    const QString t = text.trimmed().toUpper();
    // Trimmed and upper-cased first, so " 7e2 " is read as 7 data bits, even parity, 2 stop bits;
    // data bits must be 5 to 8.
    if (t.size() < 3 || t[0] < u'5' || t[0] > u'8') return false;
    QSerialPort::Parity p;
    switch (t[1].unicode()) {
    case u'N':
        p = QSerialPort::NoParity;
        break;
    case u'E':
        p = QSerialPort::EvenParity;
        break;
    case u'O':
        p = QSerialPort::OddParity;
        break;
    case u'M':
        p = QSerialPort::MarkParity;
        break;
    case u'S':
        p = QSerialPort::SpaceParity;
        break;
    default:
        return false;
    }
    const QStringView stop = QStringView(t).mid(2);
    QSerialPort::StopBits s;
    if (stop == u"1")
        s = QSerialPort::OneStop;
    else if (stop == u"1.5")
        s = QSerialPort::OneAndHalfStop;
    else if (stop == u"2")
        s = QSerialPort::TwoStop;
    else
        return false;
    // The digit's value equals the DataBits enumerator (Data7 is 7); the fields are set only after
    // every part has been checked, so a refused text changes nothing.
    dataBits = static_cast<QSerialPort::DataBits>(t[0].unicode() - u'0');
    parity = p;
    stopBits = s;
    return true;
}

bool SerialSettings::setFlow(const QString& name) {
    // Unlike setFormat, names are matched exactly, with no trimming and no case folding.
    if (name == QLatin1String("none"))
        flowControl = QSerialPort::NoFlowControl;
    else if (name == QLatin1String("rtscts"))
        flowControl = QSerialPort::HardwareControl;
    else if (name == QLatin1String("xonxoff"))
        flowControl = QSerialPort::SoftwareControl;
    else
        return false;
    return true;
}

} // namespace vornask
