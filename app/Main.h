#pragma once

// The main window: port panels, Start and Stop, the log, log files, section markers and the hex calculator.
// Handlers are short and delegate: a capture run is a CaptureRun, whose lines go to the log view; log files,
// the settings file and the calculator are units of their own.

#include "capture/CaptureRun.h"
#include "decode/Catalogue.h"
#include "decode/VersionCatalogues.h"

#include <QString>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

class QCheckBox;
class QComboBox;
class QFileDialog;
class QFrame;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

namespace vornask {

class LogView;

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
        // Where "Ins.xml", the folder "versions" and "Vornask.ini" are; empty: the executable's directory.
        QString programDir;
        QString captureFolder; // where runs write their capture files; empty: the user's data location
        // The serial devices the system lists, in its order, then the stable names of /dev/serial/by-id;
        // empty: ask the system.
        std::function<QStringList()> listPorts;
        // Shows a message; modal for information and errors, as the user must see them before going on.
        std::function<void(MessageKind, const QString&)> message;
        // Asks for a port's serial settings, starting from the current ones; nothing when cancelled.
        std::function<std::optional<SerialSettings>(int port, const SerialSettings&)> editSerialSettings;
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
    QPushButton *btnSettings1, *btnSettings2; // serial settings of each port
    QLabel *lbSettings1, *lbSettings2;        // the settings in short: "460800 8N1 RTS/CTS"
    QLineEdit *txPopis1, *txPopis2;
    LogView* rchLog;
    QPushButton *btnSaveLog, *btnClearLog, *btnStart, *btnStop;
    QLineEdit* txCrc;
    QPushButton* btnCrc;
    QLineEdit* txResultCrc;
    QPushButton *btnXor, *btnOpenLog, *btnUnstuff;
    QCheckBox* chkTime; // the time of day before each frame line
    // The catalogue of the next run: automatic (by the coordinator's EZSP version), the file chosen last, or
    // "a file…" to choose one.
    QComboBox* cbCatalogue;
    QLabel* lbCatalogueInUse; // in the status bar: the catalogue that decodes now
    QPushButton *btnInsertEndInit, *btnInsertAttr, *btnInsertDevInfo, *btnInsertCommand, *btnInsertPairing,
        *btnInsertEnd, *btnInsertEDeviceInfo, *btnInsertEPairing, *btnInsertECommand, *btnInsertEAttr,
        *btnInsertZarovka, *btnInsertEZarovka;

    bool isRunning() const { return m_run.isRunning(); }
    const SerialSettings& serialSettings(int port) const { return m_serial[port - 1]; }
    const Catalogue& catalogue() const { return m_catalogue; }

    static QString proposedLogName(const QDate& day);
    static const QString logFileFilter;
    // The file dialog of Save Log and Open Log: the filter's descriptions as the user reads them, and the
    // default extension only where a name is given for a new file.
    static std::unique_ptr<QFileDialog> logFileDialog(QWidget* parent, FileDialog kind, const QString& filter,
                                                      const QString& defaultSuffix,
                                                      const QString& proposedName);
    // Larger log files are refused rather than read: the log view needs about 1 KiB a line.
    static constexpr qint64 maxLogFileSize = qint64(512) * 1024 * 1024;

    // Handlers.
    void btnStartClick();
    void btnStopClick();
    void btnSavePort1Click();
    void btnSavePort2Click();
    void btnSettings1Click();
    void btnSettings2Click();
    void chkTimeClick();
    void cbCatalogueChange(int index);
    void btnSaveLogClick();
    void btnOpenLogClick();
    void btnClearLogClick();
    void btnCrcClick();
    void btnUnstuffClick();
    void btnXorClick();
    // Every section-marker button: appends its line to the log.
    void btnInsertClick(const QString& line);

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct PortPanel;
    void createControls();
    PortPanel createPortPanel(int port, int top, const QString& caption);
    void FormCreate();
    void FormActivate();
    void FormResize();
    void FormDestroy();

    void readPortSettings();
    void savePort(int port);
    void editSettings(int port);
    void showSerialSettings();
    void showRunState();
    bool openCaptureFile(const QString& path, QString* error);
    // What decodes: the file the user chose, or Ins.xml and then the catalogue of the coordinator's version.
    CatalogueChoice catalogueChoice();
    void runCalculator(QString (*tool)(const QString&), QLineEdit* result);
    // The standard report of a failed action: the message in an error box, ending with a full stop.
    void reportError(const QString& message);

    void onRunEnded(CaptureRun::End how, const QString& reason);
    QString programFile(const QString& name) const;

    // The catalogue choice: read from Vornask.ini, a file asked for, the choice handed to the run.
    void readCatalogueSetting();
    bool chooseCatalogueFile();
    bool loadCatalogueFile(const QString& path, QString* error);
    void useCatalogue(bool fixed);
    void showCatalogue();

    Options m_options;
    Catalogue m_catalogue;         // "Ins.xml"
    VersionCatalogues m_versions;  // the "versions" folder
    Catalogue m_fileCatalogue;     // the file the user chose, loaded from m_catalogueFile
    QString m_catalogueFile;       // empty until the user chose a file
    bool m_fixedCatalogue = false; // the chosen file decodes whole runs
    CaptureRun m_run{m_catalogue};
    SerialSettings m_serial[2]; // of Port1 and Port2
    bool m_shown = false;
};

} // namespace vornask
