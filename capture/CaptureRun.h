#pragma once

// A capture run: the serial bridge between the host's port and the coordinator's, the capture session that
// cuts what the bridge received into frame lines, and the run's own lines (banners, a failing port). The
// window and the headless program both run captures through this one unit; it needs no widgets.
//
// Everything here happens in the thread the run lives in; forwarding happens in the bridge's own thread, so
// a slow consumer of lines delays the log, never the link.

#include "capture/CaptureFile.h"
#include "capture/CaptureSession.h"
#include "capture/SerialBridge.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>

#include <vector>

namespace vornask {

class Catalogue;

// The program's title: the window's caption and the second line of the opening banner.
inline const QString Verze = QStringLiteral("Vornask ver.0.2.0 written by Dravik");

// What a run is started with.
struct RunSettings {
    PortConfig port1;     // the side the host application talks to
    PortConfig port2;     // the coordinator's side
    QString description1; // free texts of the two ports, shown in the opening banner
    QString description2;
    QString captureFile;   // where the run's capture file goes; empty: none
    QString catalogueName; // named in the capture file, for whoever reads it later
};

class CaptureRun : public QObject {
    Q_OBJECT

public:
    enum class End {
        Stopped,    // Stop, or the run's owner closing
        OpenFailed, // a port could not be opened; the run never started
        PortFailed, // a port failed during the run
    };
    Q_ENUM(End)

    explicit CaptureRun(const CatalogueChoice& catalogues, QObject* parent = nullptr);
    // A run still active is abandoned (see abandon()).
    ~CaptureRun() override;

    // Writes the opening banner and opens Port1, then Port2. Returns true when both are ready and the run is
    // active; otherwise the failure lines are written (the port's line, then the port and the system's
    // reason), ended() is emitted with that reason, and false is returned. Does nothing and returns false
    // while a run is active.
    bool start(const RunSettings& settings);
    // Ends an active run: ports closed first, then every frame still waiting, incomplete tails and the
    // closing banner. Emits ended(End::Stopped).
    void stop();

    // A line of the user's (a section marker): in the log after every frame received so far, and in the
    // capture file. Outside a run it is only given out.
    void insertLine(const QString& text);

    // The capture file being written; empty when there is none (or it could not be written).
    QString capturePath() const { return m_capture.isOpen() ? m_capture.path() : QString(); }

    // Closes the ports of an active run and writes nothing more, for an owner that is going away together
    // with its log. No signal is emitted.
    void abandon();

    // The catalogues of the runs that start from now on; between runs, never during one.
    void setCatalogues(const CatalogueChoice& catalogues) { m_session.setCatalogues(catalogues); }
    // The name of the catalogue that decodes now (during a run), or that decoded last.
    const QString& catalogueName() const { return m_session.catalogueName(); }

    bool isRunning() const { return m_running; }
    // What the user needs to know of a side of the active run (a pseudo-terminal's path), or nothing.
    QString readyText(Direction d) const { return m_bridge.readyText(d); }
    const RunSettings& settings() const { return m_settings; }

    // The date and time as the banners show them: regional short date and long time, no time zone; the time
    // is left out at exactly midnight.
    static QString dateTimeText(const QDateTime& when);
    static const QString Rule; // the banners' rule line

signals:
    // Lines for the log, in log order: frame lines with their empty lines, banners and failure lines.
    void linesReady(const std::vector<vornask::FrameLine>& lines);
    // The run is over (or never started). reason: empty after Stop; the system's reason, naming the port,
    // after a failure.
    void ended(vornask::CaptureRun::End how, const QString& reason);

private:
    void emitLines(std::initializer_list<QString> texts);
    void ownLines(std::vector<FrameLine>& lines, std::initializer_list<QString> texts);
    bool pass(std::vector<FrameLine>& lines);
    void recordPasses();
    void flushCapture(std::vector<FrameLine>& lines);
    void feedSession();
    void takeBridgeBytes();
    void runPasses();
    void endRun(End how, const QString& reason);
    void onPortFailed(Direction direction, const QString& reason);
    QString portName(Direction direction) const;

    SerialBridge m_bridge;
    CaptureSession m_session;
    RunSettings m_settings;
    CaptureFileWriter m_capture;
    quint32 m_passes = 0; // passes that cut frames since the capture file last heard of them
    QTimer m_passTimer;   // runs passes from the event loop while frames are waiting
    bool m_running = false;
};

} // namespace vornask
