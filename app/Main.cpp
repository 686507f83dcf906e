#include "app/Main.h"

#include "decode/Error.h"
#include "calculator/HexCalculator.h"
#include "settings/IniFile.h"
#include "logfiles/LogFileFormat.h"
#include "app/LogView.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QMessageBox>
#include <QPushButton>
#include <QRegularExpression>
#include <QSaveFile>
#include <QScreen>
#include <QSerialPortInfo>
#include <QStatusBar>

namespace vornask {

namespace {

const QString Rule = QString(64, u'*');

QFont pixelFont(const QString& family, int pixels) {
    QFont f(family);
    f.setPixelSize(pixels);
    return f;
}

// Text in a colour on the tooltip background, as the port and calculator edits are.
void infoColours(QWidget* w, const QColor& text) {
    QPalette p = w->palette();
    p.setColor(QPalette::Base, p.color(QPalette::ToolTipBase));
    p.setColor(QPalette::Text, text);
    w->setPalette(p);
}

const QColor Maroon(0x80, 0x00, 0x00);

void defaultMessage(QWidget* parent, TFMain::MessageKind kind, const QString& text) {
    const QString title = QCoreApplication::applicationName();
    switch (kind) {
    case TFMain::MessageKind::Information:
        QMessageBox::information(parent, title, text);
        break;
    case TFMain::MessageKind::Error:
        QMessageBox::critical(parent, title, text);
        break;
    case TFMain::MessageKind::Warning: {
        // A port that failed during a run: said once, without stopping anything else.
        auto* box = new QMessageBox(QMessageBox::Warning, title, text, QMessageBox::Ok, parent);
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
        break;
    }
    }
}

std::optional<TFMain::FileChoice> defaultChooseFile(QWidget* parent, TFMain::FileDialog kind,
                                                    const QString& filter, const QString& defaultSuffix,
                                                    const QString& proposedName) {
    QFileDialog dialog(parent);
    // The filter string is pairs of description and pattern; Qt takes "Description (pattern)".
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << QStringLiteral("%1 (%2)").arg(parts[i], parts[i + 1]);
    dialog.setNameFilters(filters);
    dialog.setDefaultSuffix(defaultSuffix);
    dialog.setOption(QFileDialog::DontConfirmOverwrite);
    if (kind == TFMain::FileDialog::Save) {
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        dialog.selectFile(proposedName);
    } else {
        dialog.setFileMode(QFileDialog::AnyFile);
    }
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return std::nullopt;
    return TFMain::FileChoice{dialog.selectedFiles().front(),
                              static_cast<int>(filters.indexOf(dialog.selectedNameFilter())) + 1};
}

} // namespace

const QString TFMain::logFileFilter = QStringLiteral("Data *.doc|*.doc|Data *.txt|*.txt|Všechno *.*|*.*");

TFMain::TFMain(Options options) : m_options(std::move(options)) {
    if (m_options.programDir.isEmpty()) m_options.programDir = QCoreApplication::applicationDirPath();
    if (!m_options.message)
        m_options.message = [this](MessageKind kind, const QString& text) {
            defaultMessage(this, kind, text);
        };
    if (!m_options.listPorts)
        m_options.listPorts = [] {
            QStringList names;
            for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
                names << info.portName();
            return names;
        };
    if (!m_options.chooseFile)
        m_options.chooseFile = [this](FileDialog kind, const QString& filter, const QString& suffix,
                                      const QString& name) {
            return defaultChooseFile(this, kind, filter, suffix, name);
        };
    createControls();

    m_passTimer.setInterval(0);
    connect(&m_passTimer, &QTimer::timeout, this, &TFMain::runPasses);
    connect(&ComPorts, &SerialBridge::bytesAvailable, this, &TFMain::takeBridgeBytes);
    connect(&ComPorts, &SerialBridge::portFailed, this, &TFMain::onPortFailed);
    FormCreate();
}

TFMain::~TFMain() {
    FormDestroy();
}

void TFMain::createControls() {
    setObjectName(QStringLiteral("FMain"));
    setWindowTitle(QStringLiteral("FMain"));
    setFont(pixelFont(QStringLiteral("Tahoma"), 11));
    resize(1184, 757);

    // Labels size themselves to their text, so a substitute for a missing font never clips them.
    auto label = [](QWidget* parent, const char* name, const QString& text, QPoint at) {
        auto* l = new QLabel(text, parent);
        l->setObjectName(QLatin1String(name));
        l->move(at);
        l->adjustSize();
        return l;
    };
    auto button = [this](QWidget* parent, const char* name, const QString& caption, QRect r,
                         void (TFMain::*handler)()) {
        auto* b = new QPushButton(caption, parent);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(r);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };
    auto portPanel = [&](const char* name, int top, const char* comName, const QString& comText, QLabel*& com,
                         QLabel*& popisLabel, QComboBox*& combo, QPushButton*& save, QLineEdit*& popis,
                         const char* comboName, const char* saveName, const QString& saveText,
                         const char* popisName, void (TFMain::*saveHandler)()) {
        auto* panel = new QFrame(this);
        panel->setObjectName(QLatin1String(name));
        panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        panel->setGeometry(22, top, 185, 153);
        com = label(panel, comName, comText, {16, 12});
        popisLabel =
            label(panel, name[8] == '1' ? "lbPopis1" : "lbPopis2", QStringLiteral("Description:"), {16, 62});
        combo = new QComboBox(panel);
        combo->setObjectName(QLatin1String(comboName));
        combo->setEditable(
            true); // a device the system does not list (a pseudo-terminal, a link) can be typed
        combo->setInsertPolicy(QComboBox::NoInsert);
        combo->setGeometry(16, 31, 145, 23);
        combo->setFont(pixelFont(QStringLiteral("Times New Roman"), 13));
        infoColours(combo, Maroon);
        save = button(panel, saveName, saveText, {16, 114, 145, 25}, saveHandler);
        popis = new QLineEdit(panel);
        popis->setObjectName(QLatin1String(popisName));
        popis->setGeometry(16, 81, 145, 23);
        popis->setFont(pixelFont(QStringLiteral("Times New Roman"), 13));
        infoColours(popis, Maroon);
        return panel;
    };

    lbCrc = label(this, "lbCrc", QStringLiteral("String to calculate CRC / XOR:"), {22, 336});
    lbResultCrc = label(this, "lbResultCrc", QStringLiteral("Result:"), {22, 482});
    lbInsert = label(this, "lbInsert", QStringLiteral("Insert Line in Log"), {72, 530});
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    pnlSerial1 = portPanel("pnlSerial1", 8, "lbCom1", QStringLiteral("< Port1 Client "), lbCom1, lbPopis1,
                           cbPort1, btnSavePort1, txPopis1, "cbPort1", "btnSavePort1",
                           QStringLiteral("Save Port1"), "txPopis1", &TFMain::btnSavePort1Click);
    pnlSerial2 = portPanel("pnlSerial2", 176, "lbCom2", QStringLiteral("> Port2 Koordinator"), lbCom2,
                           lbPopis2, cbPort2, btnSavePort2, txPopis2, "cbPort2", "btnSavePort2",
                           QStringLiteral("Save Port2"), "txPopis2", &TFMain::btnSavePort2Click);

    rchLog = new LogView(this);
    rchLog->setFont(pixelFont(QStringLiteral("Courier New"), 13));
    {
        QPalette p = rchLog->palette();
        p.setColor(QPalette::Base, p.color(QPalette::ToolTipBase));
        p.setColor(QPalette::Text, Qt::black);
        rchLog->setPalette(p);
    }

    btnSaveLog =
        button(this, "btnSaveLog", QStringLiteral("Save Log"), {376, 40, 75, 25}, &TFMain::btnSaveLogClick);
    btnClearLog = button(this, "btnClearLog", QStringLiteral("Clear Log"), {376, 71, 75, 25},
                         &TFMain::btnClearLogClick);
    btnStart = button(this, "btnStart", QStringLiteral("Start"), {219, 8, 75, 25}, &TFMain::btnStartClick);
    btnStop = button(this, "btnStop", QStringLiteral("Stop"), {219, 39, 75, 25}, &TFMain::btnStopClick);
    btnStop->setFont(pixelFont(QStringLiteral("Tahoma"), 11));
    {
        QPalette p = btnStop->palette();
        p.setColor(QPalette::ButtonText, Qt::red);
        btnStop->setPalette(p);
    }
    btnStop->setEnabled(false);
    txCrc = new QLineEdit(this);
    txCrc->setObjectName(QStringLiteral("txCrc"));
    txCrc->setGeometry(22, 357, 436, 24);
    txCrc->setFont(pixelFont(QStringLiteral("Tahoma"), 13));
    infoColours(txCrc, Maroon);
    btnCrc =
        button(this, "btnCrc", QStringLiteral("Calculate CRC"), {22, 419, 185, 25}, &TFMain::btnCrcClick);
    txResultCrc = new QLineEdit(this);
    txResultCrc->setObjectName(QStringLiteral("txResultCrc"));
    txResultCrc->setGeometry(22, 503, 185, 24);
    txResultCrc->setFont(pixelFont(QStringLiteral("Tahoma"), 13));
    infoColours(txResultCrc, Maroon);
    btnXor = button(this, "btnXor", QStringLiteral("Calculate XOR Random"), {22, 450, 185, 25},
                    &TFMain::btnXorClick);
    btnOpenLog =
        button(this, "btnOpenLog", QStringLiteral("Open Log"), {376, 105, 75, 25}, &TFMain::btnOpenLogClick);
    btnUnstuff = button(this, "btnUnstuff", QStringLiteral("Unstuff ($7D)"), {22, 388, 185, 25},
                        &TFMain::btnUnstuffClick);
    btnInsertEndInit = button(this, "btnInsertEndInit", QStringLiteral("End of Init"), {7, 549, 95, 25},
                              &TFMain::btnInsertEndInitClick);
    btnInsertAttr = button(this, "btnInsertAttr", QStringLiteral("List Attributes"), {7, 672, 95, 25},
                           &TFMain::btnInsertAttrClick);
    btnInsertDevInfo = button(this, "btnInsertDevInfo", QStringLiteral("Device Info"), {7, 580, 95, 25},
                              &TFMain::btnInsertDevInfoClick);
    btnInsertCommand = button(this, "btnInsertCommand", QStringLiteral("Send Command"), {7, 641, 95, 25},
                              &TFMain::btnInsertCommandClick);
    btnInsertPairing = button(this, "btnInsertPairing", QStringLiteral("Pairing"), {7, 610, 95, 25},
                              &TFMain::btnInsertPairingClick);
    btnInsertEnd =
        button(this, "btnInsertEnd", QStringLiteral("End"), {112, 549, 95, 25}, &TFMain::btnInsertEndClick);
    btnInsertEDeviceInfo = button(this, "btnInsertEDeviceInfo", QStringLiteral("End Device Info"),
                                  {112, 579, 95, 25}, &TFMain::btnInsertEDeviceInfoClick);
    btnInsertEPairing = button(this, "btnInsertEPairing", QStringLiteral("End Pairing"), {112, 610, 95, 25},
                               &TFMain::btnInsertEPairingClick);
    btnInsertECommand = button(this, "btnInsertECommand", QStringLiteral("End Command"), {112, 641, 95, 25},
                               &TFMain::btnInsertECommandClick);
    btnInsertEAttr = button(this, "btnInsertEAttr", QStringLiteral("End List Attr"), {112, 672, 95, 25},
                            &TFMain::btnInsertEAttrClick);
    btnInsertZarovka = button(this, "btnInsertZarovka", QStringLiteral("Bulb"), {7, 703, 95, 25},
                              &TFMain::btnInsertZarovkaClick);
    btnInsertEZarovka = button(this, "btnInsertEZarovka", QStringLiteral("End Bulb"), {112, 703, 95, 25},
                               &TFMain::btnInsertEZarovkaClick);

    const QList<QWidget*> tabOrder = {cbPort1,
                                      btnSavePort1,
                                      txPopis1,
                                      cbPort2,
                                      btnSavePort2,
                                      txPopis2,
                                      rchLog,
                                      btnSaveLog,
                                      btnClearLog,
                                      btnStart,
                                      btnStop,
                                      txCrc,
                                      btnCrc,
                                      txResultCrc,
                                      btnXor,
                                      btnOpenLog,
                                      btnUnstuff,
                                      btnInsertEndInit,
                                      btnInsertAttr,
                                      btnInsertDevInfo,
                                      btnInsertCommand,
                                      btnInsertPairing,
                                      btnInsertEnd,
                                      btnInsertEDeviceInfo,
                                      btnInsertEPairing,
                                      btnInsertECommand,
                                      btnInsertEAttr,
                                      btnInsertZarovka,
                                      btnInsertEZarovka};
    for (qsizetype i = 0; i + 1 < tabOrder.size(); ++i)
        setTabOrder(tabOrder[i], tabOrder[i + 1]);
}

QString TFMain::programFile(const QString& name) const {
    return QDir(m_options.programDir).filePath(name);
}

void TFMain::FormCreate() {
    setWindowTitle(Verze);
    // Both lists hold the serial devices the system lists, in its order.
    for (QComboBox* combo : {cbPort1, cbPort2}) {
        combo->clear();
        combo->setEditText(QString());
        combo->addItems(m_options.listPorts());
        combo->setCurrentIndex(-1);
        combo->setEditText(QString());
    }
    readPortSettings();
    if (!DocXML.loadFile(programFile(QStringLiteral("Ins.xml"))))
        m_options.message(MessageKind::Information, QStringLiteral("Nejde načíst soubor Ins.xml."));
    FlagStop = false;
}

void TFMain::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!m_shown) {
        m_shown = true;
        if (const QScreen* s = screen()) move(s->availableGeometry().center() - rect().center());
    }
}

void TFMain::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow()) FormActivate();
}

void TFMain::FormActivate() {
    rchLog->setFocus();
}

void TFMain::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    FormResize();
}

// The log is docked to the right edge: its width follows the window's outer width, the column of controls to
// its left never moves.
void TFMain::FormResize() {
    const int logWidth = std::max(0, frameGeometry().width() - 480);
    const int statusHeight = 19;
    StatusBar1->setGeometry(0, height() - statusHeight, width(), statusHeight);
    rchLog->setGeometry(width() - logWidth, 0, logWidth, height() - statusHeight);
}

void TFMain::closeEvent(QCloseEvent* event) {
    if (FlagStop) btnStopClick(); // the run ends as by Stop, then the program goes
    event->accept();
}

void TFMain::FormDestroy() {
    m_passTimer.stop();
    ComPorts.close();
}

void TFMain::reportError(const QString& message) {
    QString text = message;
    if (!text.isEmpty() && text.back().isLetterOrNumber()) text += u'.';
    m_options.message(MessageKind::Error, text);
}

QString TFMain::dateTimeText(const QDateTime& when) {
    const QLocale locale = QLocale::system();
    const QString date = locale.toString(when.date(), QLocale::ShortFormat);
    if (when.time() == QTime(0, 0)) return date;
    // The long time format of a locale may name the time zone ("t"): the banners never show it.
    QString timeFormat = locale.timeFormat(QLocale::LongFormat);
    timeFormat.remove(QRegularExpression(QStringLiteral("\\s*\\bt+\\b\\s*")));
    return date + u' ' + locale.toString(when.time(), timeFormat.trimmed());
}

QString TFMain::proposedLogName(const QDate& day) {
    return day.toString(QStringLiteral("yyyyMMdd")) + "_LogEZSP_";
}

// ---- Capture run ----

void TFMain::btnStartClick() {
    if (FlagStop) return;
    ComPorts.close();
    m_session.start();
    rchLog->clearLog();
    for (const QString& line :
         {Rule, "* " + Verze, "* < " + cbPort1->currentText() + " = " + txPopis1->text(),
          "* > " + cbPort2->currentText() + " = " + txPopis2->text(),
          "* Spuštění programu: " + dateTimeText(QDateTime::currentDateTime()), Rule, QString()})
        rchLog->appendLine(line);

    QString reason;
    const auto result = ComPorts.open(cbPort1->currentText(), cbPort2->currentText(), &reason);
    if (result != SerialBridge::OpenResult::Ok) {
        rchLog->appendLine(result == SerialBridge::OpenResult::Port1Failed
                               ? QStringLiteral("Port1 není dostupný.")
                               : QStringLiteral("Port2 není dostupný."));
        rchLog->appendLine(Rule);
        rchLog->appendLine("* Ukončení programu: " + dateTimeText(QDateTime::currentDateTime()));
        rchLog->appendLine(Rule);
        btnStop->setEnabled(false);
        btnStart->setEnabled(true);
        return;
    }
    FlagStop = true;
    btnStart->setEnabled(false);
    btnStop->setEnabled(true);
    rchLog->setFocus();
}

// Hands what the bridge received on both ports to the capture session.
void TFMain::feedSession() {
    m_session.received(Direction::Port1, ComPorts.takeReceived(Direction::Port1));
    m_session.received(Direction::Port2, ComPorts.takeReceived(Direction::Port2));
}

void TFMain::takeBridgeBytes() {
    if (!FlagStop) return;
    feedSession();
    if (!m_passTimer.isActive()) m_passTimer.start();
}

// Passes run from the event loop while frames are waiting, a few milliseconds at a time so that the window
// stays responsive; each pass cuts at most one frame per direction, Port1 first.
void TFMain::runPasses() {
    std::vector<FrameLine> lines;
    QElapsedTimer budget;
    budget.start();
    bool cut = true;
    while (cut && budget.elapsed() < 8)
        cut = m_session.pass(lines);
    rchLog->queueFrameLines(std::move(lines));
    if (!cut) m_passTimer.stop();
}

void TFMain::btnStopClick() {
    endRun(QString());
}

// Ends the run: ports closed first, so nothing arrives after the last line; then every frame still waiting
// and an incomplete tail; then the optional failure line and the closing banner.
void TFMain::endRun(const QString& failureLine) {
    if (!FlagStop) return;
    ComPorts.close();
    m_passTimer.stop();
    feedSession();
    std::vector<FrameLine> lines;
    while (m_session.pass(lines)) {
    }
    m_session.endOfRun(lines);
    rchLog->queueFrameLines(std::move(lines));
    if (!failureLine.isEmpty()) rchLog->appendLine(failureLine);
    rchLog->appendLine(Rule);
    rchLog->appendLine("Ukončení programu: " + dateTimeText(QDateTime::currentDateTime()));
    rchLog->appendLine(Rule);
    btnStop->setEnabled(false);
    btnStart->setEnabled(true);
    FlagStop = false;
}

void TFMain::onPortFailed(Direction direction, const QString& reason) {
    if (!FlagStop) return;
    const QString port = direction == Direction::Port1 ? QStringLiteral("Port1 ") + cbPort1->currentText()
                                                       : QStringLiteral("Port2 ") + cbPort2->currentText();
    const QString line = port + ": " + reason;
    endRun(line);
    m_options.message(MessageKind::Warning, line);
}

// ---- Port settings ----

void TFMain::readPortSettings() {
    const IniFile MujIni(programFile(QStringLiteral("Vornask.ini")));
    for (auto [combo, edit, n] : {std::tuple{cbPort1, txPopis1, 1}, std::tuple{cbPort2, txPopis2, 2}}) {
        const int v = MujIni.readInteger(QStringLiteral("Ports"), QStringLiteral("ComPort%1").arg(n), 0);
        // Only a stored position that names an entry of the list selects it.
        if (v >= 0 && v < combo->count())
            combo->setCurrentIndex(v);
        else
            combo->setCurrentIndex(-1);
        edit->setText(
            MujIni.readString(QStringLiteral("Ports"), QStringLiteral("Popis%1").arg(n), QString()));
    }
}

void TFMain::savePort(int port) {
    IniFile MujIni(programFile(QStringLiteral("Vornask.ini")));
    const QComboBox* combo = port == 1 ? cbPort1 : cbPort2;
    const QLineEdit* edit = port == 1 ? txPopis1 : txPopis2;
    try {
        MujIni.writeInteger(QStringLiteral("Ports"), QStringLiteral("ComPort%1").arg(port),
                            combo->currentIndex());
        MujIni.writeString(QStringLiteral("Ports"), QStringLiteral("Popis%1").arg(port), edit->text());
    } catch (const Error& e) {
        reportError(e.message());
    }
}

void TFMain::btnSavePort1Click() {
    savePort(1);
}
void TFMain::btnSavePort2Click() {
    savePort(2);
}

// ---- Section markers and Clear Log ----

void TFMain::insertMarker(const char* line) {
    rchLog->appendLine(QString::fromUtf8(line));
    rchLog->setFocus();
}

void TFMain::btnInsertEndInitClick() {
    insertMarker("   =========== End of Init ==========");
}
void TFMain::btnInsertEndClick() {
    insertMarker("   =========== *** End *** ==========");
}
void TFMain::btnInsertDevInfoClick() {
    insertMarker("   =========== Device Info ==========");
}
void TFMain::btnInsertEDeviceInfoClick() {
    insertMarker("   ========= End Device Info ========");
}
void TFMain::btnInsertPairingClick() {
    insertMarker("   ============= Pairing ============");
}
void TFMain::btnInsertEPairingClick() {
    insertMarker("   =========== End Pairing ==========");
}
void TFMain::btnInsertCommandClick() {
    insertMarker("   ========== Send Command ==========");
}
void TFMain::btnInsertECommandClick() {
    insertMarker("   ======== End Send Command ========");
}
void TFMain::btnInsertAttrClick() {
    insertMarker("   ========= List Attributes ========");
}
void TFMain::btnInsertEAttrClick() {
    insertMarker("   ======= End List Attributes ======");
}
void TFMain::btnInsertZarovkaClick() {
    insertMarker("   ===== Komunikace se žárovkou =====");
}
void TFMain::btnInsertEZarovkaClick() {
    insertMarker("   ========== End žárovka ===========");
}

void TFMain::btnClearLogClick() {
    rchLog->clearLog();
}

// ---- Hex calculator ----

// A tool reads txCrc and writes its result to one edit; a bad pair leaves both edits as they were.
void TFMain::runCalculator(QString (*tool)(const QString&), QLineEdit* result) {
    try {
        result->setText(tool(txCrc->text()));
    } catch (const Error& e) {
        reportError(e.message());
    }
}

void TFMain::btnCrcClick() {
    runCalculator(calculateCrc, txResultCrc);
}
void TFMain::btnUnstuffClick() {
    runCalculator(calculateUnstuff, txCrc);
}
void TFMain::btnXorClick() {
    runCalculator(calculateXorRandom, txResultCrc);
}

// ---- Log files ----

// The form written follows the file type chosen in the dialog, never the name's extension: the first type is
// rich text, the others plain text.
void TFMain::btnSaveLogClick() {
    const auto choice = m_options.chooseFile(FileDialog::Save, logFileFilter, QStringLiteral("doc"),
                                             proposedLogName(QDate::currentDate()));
    if (!choice) return;
    rchLog->flush();
    const QByteArray content =
        choice->filterIndex == 1 ? writeRtf(*rchLog->document()) : writePlainText(*rchLog->document());
    QSaveFile file(choice->fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        reportError(QStringLiteral("Cannot create file \"%1\". %2")
                        .arg(QDir::toNativeSeparators(choice->fileName), file.errorString()));
}

// The content decides how a file is read: rich text when it starts with "{\rtf", plain text otherwise.
void TFMain::btnOpenLogClick() {
    const auto choice =
        m_options.chooseFile(FileDialog::Open, logFileFilter, QStringLiteral("doc"), QString());
    if (!choice) return;
    rchLog->clearLog();
    QFile file(choice->fileName);
    if (!file.open(QIODevice::ReadOnly)) {
        reportError(QStringLiteral("Cannot open file \"%1\". %2")
                        .arg(QDir::toNativeSeparators(choice->fileName), file.errorString()));
        return;
    }
    if (file.size() > maxLogFileSize) {
        reportError(QStringLiteral("Cannot open file \"%1\". It is larger than %2 MB.")
                        .arg(QDir::toNativeSeparators(choice->fileName))
                        .arg(maxLogFileSize / (1024 * 1024)));
        return;
    }
    const QByteArray content = file.readAll();
    QString error;
    if (file.error() != QFileDevice::NoError) {
        reportError(QStringLiteral("Cannot read file \"%1\". %2")
                        .arg(QDir::toNativeSeparators(choice->fileName), file.errorString()));
        return;
    }
    if (!readLogFile(content, *rchLog->document(), &error)) {
        rchLog->clearLog();
        reportError(error);
        return;
    }
    rchLog->setFocus();
}

} // namespace vornask
