#include "capture/CaptureRun.h"

#include <QElapsedTimer>
#include <QLocale>
#include <QRegularExpression>

namespace vornask {

namespace {

// How long one turn of passes may take before the event loop gets the thread back.
constexpr qint64 passBudgetMs = 8;

QString now() {
    return CaptureRun::dateTimeText(QDateTime::currentDateTime());
}

} // namespace

const QString CaptureRun::Rule = QString(64, u'*');

CaptureRun::CaptureRun(const CatalogueChoice& catalogues, QObject* parent)
    : QObject(parent), m_session(catalogues) {
    qRegisterMetaType<vornask::CaptureRun::End>("vornask::CaptureRun::End");
    m_passTimer.setInterval(0);
    connect(&m_passTimer, &QTimer::timeout, this, &CaptureRun::runPasses);
    connect(&m_bridge, &SerialBridge::bytesAvailable, this, &CaptureRun::takeBridgeBytes);
    connect(&m_bridge, &SerialBridge::portFailed, this, &CaptureRun::onPortFailed);
    // Notes of the bridge (a second client refused) are lines of their own, after the frames before them.
    connect(&m_bridge, &SerialBridge::note, this,
            [this](Direction, const QString& text) { insertLine(text); });
}

CaptureRun::~CaptureRun() {
    abandon();
}

void CaptureRun::abandon() {
    m_running = false;
    m_passTimer.stop();
    m_bridge.close();
    m_capture.close();
}

QString CaptureRun::dateTimeText(const QDateTime& when) {
    const QLocale locale = QLocale::system();
    const QString date = locale.toString(when.date(), QLocale::ShortFormat);
    if (when.time() == QTime(0, 0)) return date;
    // The long time format of a locale may name the time zone ("t"): the banners never show it.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b\\s*")));
    return date + u' ' + locale.toString(when.time(), timeFormat.trimmed());
}

// The run's own lines: recorded in the capture file where they stand, then given out.
void CaptureRun::ownLines(std::vector<FrameLine>& lines, std::initializer_list<QString> texts) {
    recordPasses();
    for (const QString& text : texts) {
        m_capture.line(text);
        lines.push_back(FrameLine{text});
    }
}

void CaptureRun::emitLines(std::initializer_list<QString> texts) {
    std::vector<FrameLine> lines;
    ownLines(lines, texts);
    flushCapture(lines);
    emit linesReady(lines);
}

bool CaptureRun::pass(std::vector<FrameLine>& lines) {
    if (!m_session.pass(lines)) return false;
    ++m_passes;
    return true;
}

void CaptureRun::recordPasses() {
    m_capture.passes(std::exchange(m_passes, 0));
}

// Hands the capture file's records to the system; a file that cannot be written stops, said once by a line
// of the log, and the run goes on without it.
void CaptureRun::flushCapture(std::vector<FrameLine>& lines) {
    if (QString why; !m_capture.flush(&why))
        lines.push_back(FrameLine{QStringLiteral("Capture file %1 stopped: %2").arg(m_capture.path(), why)});
}

void CaptureRun::insertLine(const QString& text) {
    if (!m_running) {
        emit linesReady({FrameLine{text}});
        return;
    }
    // After every frame received so far, as the log shows it.
    feedSession();
    std::vector<FrameLine> lines;
    while (pass(lines)) {
    }
    ownLines(lines, {text});
    flushCapture(lines);
    emit linesReady(lines);
}

bool CaptureRun::start(const RunSettings& settings) {
    if (m_running) return false;
    m_settings = settings;
    m_session.start();
    m_passes = 0;
    QString captureError;
    if (!settings.captureFile.isEmpty() &&
        !m_capture.open(settings.captureFile, settings.catalogueName, &captureError))
        captureError =
            QStringLiteral("Capture file %1 cannot be written: %2").arg(settings.captureFile, captureError);
    emitLines({Rule, "* " + Verze, "* < " + settings.port1.endpoint + " = " + settings.description1,
               "* > " + settings.port2.endpoint + " = " + settings.description2,
               "* Spuštění programu: " + now(), Rule, QString()});
    if (!captureError.isEmpty()) emit linesReady({FrameLine{captureError}});

    QString reason;
    const auto result = m_bridge.open(settings.port1, settings.port2, &reason);
    if (result != SerialBridge::OpenResult::Ok) {
        const bool port1 = result == SerialBridge::OpenResult::Port1Failed;
        const QString why = portName(port1 ? Direction::Port1 : Direction::Port2) + ": " + reason;
        emitLines({port1 ? QStringLiteral("Port1 není dostupný.") : QStringLiteral("Port2 není dostupný."),
                   why, Rule, "* Ukončení programu: " + now(), Rule});
        m_capture.close();
        emit ended(End::OpenFailed, why);
        return false;
    }
    m_running = true;
    return true;
}

// Each read of the bridge is one receive event of the session, and a record of the capture file, which is
// handed to the system at once: what was received is on disk even if the program is killed.
void CaptureRun::feedSession() {
    recordPasses();
    for (Direction d : {Direction::Port1, Direction::Port2}) {
        for (const ReceivedChunk& chunk : m_bridge.takeReceived(d)) {
            m_capture.chunk(d, chunk.bytes, chunk.timeUs);
            m_session.received(d, chunk.bytes, chunk.timeUs);
        }
    }
}

void CaptureRun::takeBridgeBytes() {
    if (!m_running) return;
    feedSession();
    std::vector<FrameLine> lines;
    flushCapture(lines);
    if (!lines.empty()) emit linesReady(lines);
    if (!m_passTimer.isActive()) m_passTimer.start();
}

// Passes run from the event loop while frames are waiting, a few milliseconds at a time so that the thread
// stays responsive; each pass cuts at most one frame per direction, Port1 first.
void CaptureRun::runPasses() {
    std::vector<FrameLine> lines;
    QElapsedTimer budget;
    budget.start();
    bool cut = true;
    while (cut && budget.elapsed() < passBudgetMs)
        cut = pass(lines);
    if (!cut) m_passTimer.stop();
    if (!lines.empty()) emit linesReady(lines);
}

void CaptureRun::stop() {
    endRun(End::Stopped, QString());
}

// Ends the run: ports closed first, so nothing arrives after the last line; then every frame still waiting
// and the incomplete tails; then the failure line, if any, and the closing banner.
void CaptureRun::endRun(End how, const QString& reason) {
    if (!m_running) return;
    m_running = false;
    m_bridge.close();
    m_passTimer.stop();
    feedSession();
    recordPasses();
    m_capture.end();
    std::vector<FrameLine> lines;
    m_session.finish(lines);
    if (!reason.isEmpty())
        ownLines(lines, {reason, Rule, "Ukončení programu: " + now(), Rule});
    else
        ownLines(lines, {Rule, "Ukončení programu: " + now(), Rule});
    flushCapture(lines);
    m_capture.close();
    emit linesReady(lines);
    emit ended(how, reason);
}

QString CaptureRun::portName(Direction direction) const {
    return direction == Direction::Port1 ? "Port1 " + m_settings.port1.endpoint
                                         : "Port2 " + m_settings.port2.endpoint;
}

void CaptureRun::onPortFailed(Direction direction, const QString& reason) {
    if (!m_running) return;
    endRun(End::PortFailed, portName(direction) + ": " + reason);
}

} // namespace vornask
