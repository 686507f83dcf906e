#pragma once

// The main window: port panels, Start and Stop, the log, log files, section markers and the hex calculator.
// Handlers are short and delegate: frames are cut and decoded by CaptureSession, bytes are carried by the
// SerialBridge's own thread, the log is a LogView.

#include "capture/CaptureSession.h"
#include "decode/Catalogue.h"
#include "capture/SerialBridge.h"

#include <QString>
#include <QTimer>
#include <QWidget>

#include <functional>
#include <optional>

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

namespace vornask {

class LogView;

// The program's title: window caption and the second line of the Start banner.
inline const QString Verze = QStringLiteral("Vornask ver.0.2.0 written by Dravik");

class TFMain : public QWidget {
    Q_OBJECT
public:
    enum class MessageKind { Information, Error, Warning };
    struct FileChoice {
        QString fileName;
        int filterIndex = 1; // position of the file type chosen in the dialog, from 1
    };
    enum class FileDialog { Open, Save };

    // What the window needs of its surroundings; the defaults are the real ones, tests hand in their own.
    struct Options {
        QString programDir; // where "Ins.xml" and "Vornask.ini" are; empty: the executable's directory
        // The serial devices the system lists, in its order; empty: ask the system.
        std::function<QStringList()> listPorts;
        // Shows a message; modal for information and errors, as the user must see them before going on.
        std::function<void(MessageKind, const QString&)> message;
        // Asks for a log file name: filter, default extension, proposed name; nothing when cancelled.
        std::function<std::optional<FileChoice>(FileDialog, const QString& filter,
                                                const QString& defaultSuffix, const QString& proposedName)>
            chooseFile;
    };

    explicit TFMain(Options options = {});
    ~TFMain() override;

    // Controls, named as the user and the tests know them.
    QLabel *lbCrc, *lbResultCrc, *lbInsert;
    QStatusBar* StatusBar1;
    QFrame *pnlSerial1, *pnlSerial2;
    QLabel *lbCom1, *lbPopis1, *lbCom2, *lbPopis2;
    QComboBox *cbPort1, *cbPort2;
    QPushButton *btnSavePort1, *btnSavePort2;
    QLineEdit *txPopis1, *txPopis2;
    LogView* rchLog;
    QPushButton *btnSaveLog, *btnClearLog, *btnStart, *btnStop;
    QLineEdit* txCrc;
    QPushButton* btnCrc;
    QLineEdit* txResultCrc;
    QPushButton *btnXor, *btnOpenLog, *btnUnstuff;
    QPushButton *btnInsertEndInit, *btnInsertAttr, *btnInsertDevInfo, *btnInsertCommand, *btnInsertPairing,
        *btnInsertEnd, *btnInsertEDeviceInfo, *btnInsertEPairing, *btnInsertECommand, *btnInsertEAttr,
        *btnInsertZarovka, *btnInsertEZarovka;

    bool isRunning() const { return FlagStop; }
    const Catalogue& catalogue() const { return DocXML; }

    // The date and time as the banners show them: regional short date and long time, no time zone.
    static QString dateTimeText(const QDateTime& when);
    static QString proposedLogName(const QDate& day);
    static const QString logFileFilter;
    // Larger log files are refused rather than read: the log view needs about 1 KiB a line.
    static constexpr qint64 maxLogFileSize = qint64(512) * 1024 * 1024;

    // Handlers.
    void btnStartClick();
    void btnStopClick();
    void btnSavePort1Click();
    void btnSavePort2Click();
    void btnSaveLogClick();
    void btnOpenLogClick();
    void btnClearLogClick();
    void btnCrcClick();
    void btnUnstuffClick();
    void btnXorClick();
    void btnInsertEndInitClick();
    void btnInsertEndClick();
    void btnInsertDevInfoClick();
    void btnInsertEDeviceInfoClick();
    void btnInsertPairingClick();
    void btnInsertEPairingClick();
    void btnInsertCommandClick();
    void btnInsertECommandClick();
    void btnInsertAttrClick();
    void btnInsertEAttrClick();
    void btnInsertZarovkaClick();
    void btnInsertEZarovkaClick();

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void createControls();
    void FormCreate();
    void FormActivate();
    void FormResize();
    void FormDestroy();

    void readPortSettings();
    void savePort(int port);
    void insertMarker(const char* line);
    void runCalculator(QString (*tool)(const QString&), QLineEdit* result);
    // The standard report of a failed action: the message in an error box, ending with a full stop.
    void reportError(const QString& message);

    void feedSession();
    void takeBridgeBytes();
    void runPasses();
    void endRun(const QString& failureLine);
    void onPortFailed(Direction direction, const QString& reason);
    QString programFile(const QString& name) const;

    Options m_options;
    SerialBridge ComPorts; // both serial ports and the thread that forwards between them
    Catalogue DocXML;
    CaptureSession m_session{DocXML};
    bool FlagStop = false; // true while a capture run is active
    QTimer m_passTimer;    // runs passes from the event loop while frames are waiting
    bool m_shown = false;
};

} // namespace vornask
