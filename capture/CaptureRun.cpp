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
    connect(&m_bridge, &SerialBridge::note, this, [this](Direction, const QString& text) {
        if (!m_running) return;
        feedSession();
        std::vector<FrameLine> lines;
        while (m_session.pass(lines)) {
        }
        lines.push_back(FrameLine{text});
        emit linesReady(lines);
    });
}

CaptureRun::~CaptureRun() {
    abandon();
}

void CaptureRun::abandon() {
    m_running = false;
    m_passTimer.stop();
    m_bridge.close();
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

void CaptureRun::emitLines(std::initializer_list<QString> texts) {
    std::vector<FrameLine> lines;
    lines.reserve(texts.size());
    for (const QString& text : texts)
        lines.push_back(FrameLine{text});
    emit linesReady(lines);
}

bool CaptureRun::start(const RunSettings& settings) {
    if (m_running) return false;
    m_settings = settings;
    m_session.start();
    emitLines({Rule, "* " + Verze, "* < " + settings.port1.endpoint + " = " + settings.description1,
               "* > " + settings.port2.endpoint + " = " + settings.description2,
               "* Spuštění programu: " + now(), Rule, QString()});

    QString reason;
    const auto result = m_bridge.open(settings.port1, settings.port2, &reason);
    if (result != SerialBridge::OpenResult::Ok) {
        const bool port1 = result == SerialBridge::OpenResult::Port1Failed;
        const QString why = portName(port1 ? Direction::Port1 : Direction::Port2) + ": " + reason;
        emitLines({port1 ? QStringLiteral("Port1 není dostupný.") : QStringLiteral("Port2 není dostupný."),
                   why, Rule, "* Ukončení programu: " + now(), Rule});
        emit ended(End::OpenFailed, why);
        return false;
    }
    m_running = true;
    return true;
}

// Each read of the bridge is one receive event of the session.
void CaptureRun::feedSession() {
    for (Direction d : {Direction::Port1, Direction::Port2})
        for (const ReceivedChunk& chunk : m_bridge.takeReceived(d))
            m_session.received(d, chunk.bytes, chunk.timeUs);
}

void CaptureRun::takeBridgeBytes() {
    if (!m_running) return;
    feedSession();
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
        cut = m_session.pass(lines);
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
    std::vector<FrameLine> lines;
    m_session.finish(lines);
    if (!reason.isEmpty()) lines.push_back(FrameLine{reason});
    for (const QString& text : {Rule, "Ukončení programu: " + now(), Rule})
        lines.push_back(FrameLine{text});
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
