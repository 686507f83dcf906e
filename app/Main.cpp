#include "app/Main.h"

#include "app/LogView.h"
#include "app/PortSettingsDialog.h"
#include "calculator/HexCalculator.h"
#include "capture/CaptureFile.h"
#include "capture/LineTime.h"
#include "decode/Error.h"
#include "logfiles/LogFile.h"
#include "settings/IniFile.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSaveFile>
#include <QScreen>
#include <QSerialPortInfo>
#include <QStatusBar>

namespace vornask {

namespace {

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
    const auto dialog = TFMain::logFileDialog(parent, kind, filter, defaultSuffix, proposedName);
    if (dialog->exec() != QDialog::Accepted || dialog->selectedFiles().isEmpty()) return std::nullopt;
    return TFMain::FileChoice{dialog->selectedFiles().front(),
                              static_cast<int>(dialog->nameFilters().indexOf(dialog->selectedNameFilter())) +
                                  1};
}

// The section markers: button, caption, place, and the line it appends; in tab order.
struct Marker {
    QPushButton* TFMain::*button;
    const char* name;
    const char* caption;
    QRect place;
    const char* line;
};
const Marker markers[] = {
    {&TFMain::btnInsertEndInit,
     "btnInsertEndInit",
     "End of Init",
     {7, 549, 95, 25},
     "   =========== End of Init =========="},
    {&TFMain::btnInsertAttr,
     "btnInsertAttr",
     "List Attributes",
     {7, 672, 95, 25},
     "   ========= List Attributes ========"},
    {&TFMain::btnInsertDevInfo,
     "btnInsertDevInfo",
     "Device Info",
     {7, 580, 95, 25},
     "   =========== Device Info =========="},
    {&TFMain::btnInsertCommand,
     "btnInsertCommand",
     "Send Command",
     {7, 641, 95, 25},
     "   ========== Send Command =========="},
    {&TFMain::btnInsertPairing,
     "btnInsertPairing",
     "Pairing",
     {7, 610, 95, 25},
     "   ============= Pairing ============"},
    {&TFMain::btnInsertEnd,
     "btnInsertEnd",
     "End",
     {112, 549, 95, 25},
     "   =========== *** End *** =========="},
    {&TFMain::btnInsertEDeviceInfo,
     "btnInsertEDeviceInfo",
     "End Device Info",
     {112, 579, 95, 25},
     "   ========= End Device Info ========"},
    {&TFMain::btnInsertEPairing,
     "btnInsertEPairing",
     "End Pairing",
     {112, 610, 95, 25},
     "   =========== End Pairing =========="},
    {&TFMain::btnInsertECommand,
     "btnInsertECommand",
     "End Command",
     {112, 641, 95, 25},
     "   ======== End Send Command ========"},
    {&TFMain::btnInsertEAttr,
     "btnInsertEAttr",
     "End List Attr",
     {112, 672, 95, 25},
     "   ======= End List Attributes ======"},
    {&TFMain::btnInsertZarovka,
     "btnInsertZarovka",
     "Bulb",
     {7, 703, 95, 25},
     "   ===== Komunikace se žárovkou ====="},
    {&TFMain::btnInsertEZarovka,
     "btnInsertEZarovka",
     "End Bulb",
     {112, 703, 95, 25},
     "   ========== End žárovka ==========="},
};

QLabel* label(QWidget* parent, const QString& name, const QString& text, QPoint at) {
    // Labels size themselves to their text, so a substitute for a missing font never clips them.
    auto* l = new QLabel(text, parent);
    l->setObjectName(name);
    l->move(at);
    l->adjustSize();
    return l;
}

QLineEdit* edit(QWidget* parent, const QString& name, QRect place, const QFont& font) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(name);
    e->setGeometry(place);
    e->setFont(font);
    infoColours(e, Maroon);
    return e;
}

} // namespace

const QString TFMain::logFileFilter = QStringLiteral("Data *.doc|*.doc|Data *.txt|*.txt|Všechno *.*|*.*");

std::unique_ptr<QFileDialog> TFMain::logFileDialog(QWidget* parent, FileDialog kind, const QString& filter,
                                                   const QString& defaultSuffix,
                                                   const QString& proposedName) {
    auto dialog = std::make_unique<QFileDialog>(parent);
    // The filter string is pairs of description and pattern. Qt takes "Description (pattern)" and shows the
    // description alone when told to hide the details, as each description names its pattern already.
    const QStringList parts = filter.split(u'|');
    QStringList filters;
    for (qsizetype i = 0; i + 1 < parts.size(); i += 2)
        filters << QStringLiteral("%1 (%2)").arg(parts[i], parts[i + 1]);
    dialog->setNameFilters(filters);
    dialog->setOption(QFileDialog::HideNameFilterDetails);
    dialog->setOption(QFileDialog::DontConfirmOverwrite);
    if (kind == FileDialog::Save) {
        dialog->setAcceptMode(QFileDialog::AcceptSave);
        dialog->setDefaultSuffix(defaultSuffix);
        dialog->selectFile(proposedName);
    } else {
        // An existing file is opened by the name typed, extension or not.
        dialog->setFileMode(QFileDialog::ExistingFile);
    }
    return dialog;
}

// The controls of one port panel.
struct TFMain::PortPanel {
    QFrame* panel;
    QLabel* com;
    QLabel* popisLabel;
    QComboBox* port;
    QPushButton* save;
    QLineEdit* popis;
    QPushButton* settings;
    QLabel* settingsText;
};

TFMain::PortPanel TFMain::createPortPanel(int port, int top, const QString& caption) {
    const QString n = QString::number(port);
    PortPanel p;
    p.panel = new QFrame(this);
    p.panel->setObjectName("pnlSerial" + n);
    p.panel->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    p.panel->setGeometry(22, top, 185, 153);
    p.com = label(p.panel, "lbCom" + n, caption, {16, 12});
    p.popisLabel = label(p.panel, "lbPopis" + n, QStringLiteral("Description:"), {16, 62});
    p.port = new QComboBox(p.panel);
    p.port->setObjectName("cbPort" + n);
    // A device the system does not list (a pseudo-terminal, a link) can be typed.
    p.port->setEditable(true);
    p.port->setInsertPolicy(QComboBox::NoInsert);
    p.port->setGeometry(16, 31, 121, 23);
    p.port->setFont(pixelFont(QStringLiteral("Times New Roman"), 13));
    infoColours(p.port, Maroon);
    p.save = new QPushButton("Save Port" + n, p.panel);
    p.save->setObjectName("btnSavePort" + n);
    p.save->setGeometry(16, 114, 145, 25);
    connect(p.save, &QPushButton::clicked, this,
            [this, port] { port == 1 ? btnSavePort1Click() : btnSavePort2Click(); });
    p.popis =
        edit(p.panel, "txPopis" + n, {16, 81, 145, 23}, pixelFont(QStringLiteral("Times New Roman"), 13));
    p.settings = new QPushButton(QStringLiteral("…"), p.panel);
    p.settings->setObjectName("btnSettings" + n);
    p.settings->setGeometry(139, 31, 22, 23);
    p.settings->setToolTip(QStringLiteral("Serial settings"));
    connect(p.settings, &QPushButton::clicked, this,
            [this, port] { port == 1 ? btnSettings1Click() : btnSettings2Click(); });
    // The settings in short, beside the port: "460800 8N1 RTS/CTS".
    p.settingsText = new QLabel(p.panel);
    p.settingsText->setObjectName("lbSettings" + n);
    p.settingsText->setGeometry(78, 62, 100, 15);
    p.settingsText->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    p.settingsText->setFont(pixelFont(QStringLiteral("Tahoma"), 10));
    return p;
}

TFMain::TFMain(Options options) : m_options(std::move(options)) {
    if (m_options.programDir.isEmpty()) m_options.programDir = QCoreApplication::applicationDirPath();
    if (m_options.captureFolder.isEmpty()) m_options.captureFolder = defaultCaptureFolder();
    if (!m_options.message)
        m_options.message = [this](MessageKind kind, const QString& text) {
            defaultMessage(this, kind, text);
        };
    if (!m_options.listPorts)
        m_options.listPorts = [] {
            QStringList names;
            for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts())
                names << info.portName();
            // Names that stay the same when an adapter is plugged in again, or into another socket.
            const QDir byId(QStringLiteral("/dev/serial/by-id"));
            for (const QString& name :
                 byId.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name))
                names << byId.filePath(name);
            return names;
        };
    if (!m_options.editSerialSettings)
        m_options.editSerialSettings =
            [this](int port, const SerialSettings& current) -> std::optional<SerialSettings> {
            PortSettingsDialog dialog(QStringLiteral("Port%1").arg(port), current, this);
            if (dialog.exec() != QDialog::Accepted) return std::nullopt;
            return dialog.settings();
        };
    if (!m_options.chooseFile)
        m_options.chooseFile = [this](FileDialog kind, const QString& filter, const QString& suffix,
                                      const QString& name) {
            return defaultChooseFile(this, kind, filter, suffix, name);
        };
    createControls();

    connect(&m_run, &CaptureRun::linesReady, rchLog, [this](const std::vector<FrameLine>& lines) {
        std::vector<FrameLine> shown;
        shown.reserve(lines.size());
        const bool time = chkTime->isChecked();
        for (const FrameLine& line : lines)
            shown.push_back(time ? withTimeOfDay(line) : line);
        rchLog->queueFrameLines(std::move(shown));
        showCatalogue(); // a version answer among the lines may have switched it
    });
    connect(&m_run, &CaptureRun::ended, this, &TFMain::onRunEnded);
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

    auto button = [this](const char* name, const QString& caption, QRect place, auto handler) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        b->setGeometry(place);
        connect(b, &QPushButton::clicked, this, handler);
        return b;
    };

    lbCrc = label(this, QStringLiteral("lbCrc"), QStringLiteral("String to calculate CRC / XOR:"), {22, 336});
    lbResultCrc = label(this, QStringLiteral("lbResultCrc"), QStringLiteral("Result:"), {22, 482});
    lbInsert = label(this, QStringLiteral("lbInsert"), QStringLiteral("Insert Line in Log"), {72, 530});
    StatusBar1 = new QStatusBar(this);
    StatusBar1->setObjectName(QStringLiteral("StatusBar1"));
    const PortPanel port1 = createPortPanel(1, 8, QStringLiteral("< Port1 Client "));
    const PortPanel port2 = createPortPanel(2, 176, QStringLiteral("> Port2 Koordinator"));
    pnlSerial1 = port1.panel, lbCom1 = port1.com, lbPopis1 = port1.popisLabel, cbPort1 = port1.port,
    btnSavePort1 = port1.save, txPopis1 = port1.popis, btnSettings1 = port1.settings,
    lbSettings1 = port1.settingsText;
    pnlSerial2 = port2.panel, lbCom2 = port2.com, lbPopis2 = port2.popisLabel, cbPort2 = port2.port,
    btnSavePort2 = port2.save, txPopis2 = port2.popis, btnSettings2 = port2.settings,
    lbSettings2 = port2.settingsText;

    rchLog = new LogView(this);
    rchLog->setFont(pixelFont(QStringLiteral("Courier New"), 13));
    {
        QPalette p = rchLog->palette();
        p.setColor(QPalette::Base, p.color(QPalette::ToolTipBase));
        p.setColor(QPalette::Text, Qt::black);
        rchLog->setPalette(p);
    }

    btnSaveLog =
        button("btnSaveLog", QStringLiteral("Save Log"), {376, 40, 75, 25}, &TFMain::btnSaveLogClick);
    btnClearLog =
        button("btnClearLog", QStringLiteral("Clear Log"), {376, 71, 75, 25}, &TFMain::btnClearLogClick);
    btnStart = button("btnStart", QStringLiteral("Start"), {219, 8, 75, 25}, &TFMain::btnStartClick);
    btnStop = button("btnStop", QStringLiteral("Stop"), {219, 39, 75, 25}, &TFMain::btnStopClick);
    btnStop->setFont(pixelFont(QStringLiteral("Tahoma"), 11));
    {
        // Red while it can be pressed; disabled, it looks like every other disabled button.
        QPalette p = btnStop->palette();
        p.setColor(QPalette::Active, QPalette::ButtonText, Qt::red);
        p.setColor(QPalette::Inactive, QPalette::ButtonText, Qt::red);
        btnStop->setPalette(p);
    }
    btnStop->setEnabled(false);
    chkTime = new QCheckBox(QStringLiteral("Time"), this);
    chkTime->setObjectName(QStringLiteral("chkTime"));
    chkTime->setGeometry(219, 72, 75, 19);
    connect(chkTime, &QCheckBox::clicked, this, &TFMain::chkTimeClick);
    cbCatalogue = new QComboBox(this);
    cbCatalogue->setObjectName(QStringLiteral("cbCatalogue"));
    cbCatalogue->setGeometry(219, 145, 239, 23);
    cbCatalogue->addItems({QStringLiteral("Catalogue: automatic"), QStringLiteral("Catalogue: a file…")});
    cbCatalogue->setItemData(0, QStringLiteral("By the EZSP version the coordinator announces"),
                             Qt::ToolTipRole);
    connect(cbCatalogue, &QComboBox::activated, this, &TFMain::cbCatalogueChange);
    lbCatalogueInUse = new QLabel(StatusBar1);
    lbCatalogueInUse->setObjectName(QStringLiteral("lbCatalogueInUse"));
    StatusBar1->addPermanentWidget(lbCatalogueInUse);
    txCrc = edit(this, QStringLiteral("txCrc"), {22, 357, 436, 24}, pixelFont(QStringLiteral("Tahoma"), 13));
    btnCrc = button("btnCrc", QStringLiteral("Calculate CRC"), {22, 419, 185, 25}, &TFMain::btnCrcClick);
    txResultCrc = edit(this, QStringLiteral("txResultCrc"), {22, 503, 185, 24},
                       pixelFont(QStringLiteral("Tahoma"), 13));
    btnXor =
        button("btnXor", QStringLiteral("Calculate XOR Random"), {22, 450, 185, 25}, &TFMain::btnXorClick);
    btnOpenLog =
        button("btnOpenLog", QStringLiteral("Open Log"), {376, 105, 75, 25}, &TFMain::btnOpenLogClick);
    btnUnstuff =
        button("btnUnstuff", QStringLiteral("Unstuff ($7D)"), {22, 388, 185, 25}, &TFMain::btnUnstuffClick);
    for (const Marker& m : markers) {
        const QString line = QString::fromUtf8(m.line);
        this->*m.button =
            button(m.name, QString::fromUtf8(m.caption), m.place, [this, line] { btnInsertClick(line); });
    }

    QList<QWidget*> tabOrder = {cbPort1, btnSavePort1, txPopis1,    cbPort2,  btnSavePort2, txPopis2,
                                rchLog,  btnSaveLog,   btnClearLog, btnStart, btnStop,      cbCatalogue,
                                txCrc,   btnCrc,       txResultCrc, btnXor,   btnOpenLog,   btnUnstuff};
    for (const Marker& m : markers)
        tabOrder << this->*m.button;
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
    chkTime->setChecked(IniFile(programFile(QStringLiteral("Vornask.ini")))
                            .readInteger(QStringLiteral("Log"), QStringLiteral("Time"), 0) != 0);
    if (QString why; !m_catalogue.loadFile(programFile(QStringLiteral("Ins.xml")), &why))
        m_options.message(MessageKind::Information, "Nejde načíst soubor Ins.xml.\n" + why);
    m_versions = VersionCatalogues(programFile(QStringLiteral("versions")));
    readCatalogueSetting();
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
    m_run.stop(); // a run ends as by Stop, then the program goes
    event->accept();
}

void TFMain::FormDestroy() {
    // The log goes with the window: a run still active closes its ports without writing to it.
    m_run.abandon();
}

void TFMain::reportError(const QString& message) {
    QString text = message;
    if (!text.isEmpty() && text.back().isLetterOrNumber()) text += u'.';
    m_options.message(MessageKind::Error, text);
}

QString TFMain::proposedLogName(const QDate& day) {
    return day.toString(QStringLiteral("yyyyMMdd")) + "_LogEZSP_";
}

// ---- Capture run ----

void TFMain::btnStartClick() {
    if (m_run.isRunning()) return;
    rchLog->clearLog();
    RunSettings settings;
    settings.port1 = PortConfig{cbPort1->currentText(), m_serial[0]};
    settings.port2 = PortConfig{cbPort2->currentText(), m_serial[1]};
    settings.description1 = txPopis1->text();
    settings.description2 = txPopis2->text();
    settings.catalogueName =
        m_fixedCatalogue ? m_catalogueFile : QStringLiteral("automatic (Ins.xml, then by the EZSP version)");
    // Every run keeps its capture file; the oldest go once the folder holds more than the set size.
    const IniFile MujIni(programFile(QStringLiteral("Vornask.ini")));
    const qint64 maxMiB = MujIni.readInteger(QStringLiteral("Capture"), QStringLiteral("MaxMiB"), 1024);
    if (newCaptureFile(m_options.captureFolder, &settings.captureFile, nullptr))
        pruneCaptureFolder(m_options.captureFolder, std::max<qint64>(maxMiB, 1) * 1024 * 1024,
                           settings.captureFile);
    else // the folder cannot be made: the run says so in its log, and goes on without a capture file
        settings.captureFile = QDir(m_options.captureFolder).filePath(QStringLiteral("capture.pcapng"));
    if (!m_run.start(settings)) return;
    btnStart->setEnabled(false);
    btnStop->setEnabled(true);
    cbCatalogue->setEnabled(false); // a run keeps the catalogue choice it started with
    showRunState();
    showCatalogue();
    rchLog->setFocus();
}

// The status bar tells what the user needs to know of a running side: where the host application finds a
// pseudo-terminal, where a server listens.
void TFMain::showRunState() {
    QStringList parts;
    for (Direction d : {Direction::Port1, Direction::Port2}) {
        const QString text = m_run.isRunning() ? m_run.readyText(d) : QString();
        if (!text.isEmpty())
            parts << QStringLiteral("Port%1: %2").arg(d == Direction::Port1 ? 1 : 2).arg(text);
    }
    if (m_run.isRunning() && !m_run.capturePath().isEmpty())
        parts << QStringLiteral("Capture: %1").arg(QDir::toNativeSeparators(m_run.capturePath()));
    if (parts.isEmpty())
        StatusBar1->clearMessage();
    else
        StatusBar1->showMessage(parts.join(QStringLiteral("   ")));
}

void TFMain::btnStopClick() {
    m_run.stop();
}

void TFMain::onRunEnded(CaptureRun::End how, const QString& reason) {
    btnStop->setEnabled(false);
    btnStart->setEnabled(true);
    cbCatalogue->setEnabled(true);
    showRunState();
    // A port lost during a run is said once, beside its line in the log.
    if (how == CaptureRun::End::PortFailed) m_options.message(MessageKind::Warning, reason);
}

// ---- Port settings ----

// [Ports] holds, per port N: ComPortN, the position in the list (the only key of older files), PopisN, the
// description, and PortN, BaudN, FormatN and FlowN: the port as typed and its serial settings. A file without
// the newer keys reads as it always did.
void TFMain::readPortSettings() {
    const IniFile MujIni(programFile(QStringLiteral("Vornask.ini")));
    const QString ports = QStringLiteral("Ports");
    for (auto [combo, edit, n] : {std::tuple{cbPort1, txPopis1, 1}, std::tuple{cbPort2, txPopis2, 2}}) {
        const QString typed = MujIni.readString(ports, QStringLiteral("Port%1").arg(n), QString());
        if (!typed.isEmpty()) {
            combo->setCurrentIndex(combo->findText(typed));
            combo->setEditText(typed);
        } else {
            const int v = MujIni.readInteger(ports, QStringLiteral("ComPort%1").arg(n), 0);
            // Only a stored position that names an entry of the list selects it.
            combo->setCurrentIndex(v >= 0 && v < combo->count() ? v : -1);
        }
        edit->setText(MujIni.readString(ports, QStringLiteral("Popis%1").arg(n), QString()));

        SerialSettings& serial = m_serial[n - 1];
        serial = SerialSettings{};
        serial.baudRate = MujIni.readInteger(ports, QStringLiteral("Baud%1").arg(n), serial.baudRate);
        if (serial.baudRate <= 0) serial.baudRate = SerialSettings{}.baudRate;
        serial.setFormat(MujIni.readString(ports, QStringLiteral("Format%1").arg(n), serial.formatText()));
        serial.setFlow(MujIni.readString(ports, QStringLiteral("Flow%1").arg(n), serial.flowName()));
    }
    showSerialSettings();
}

void TFMain::savePort(int port) {
    IniFile MujIni(programFile(QStringLiteral("Vornask.ini")));
    const QComboBox* combo = port == 1 ? cbPort1 : cbPort2;
    const QLineEdit* edit = port == 1 ? txPopis1 : txPopis2;
    const SerialSettings& serial = m_serial[port - 1];
    const QString ports = QStringLiteral("Ports");
    try {
        // The position of the text in the list, for older versions of the program; -1 for a typed port
        // that is not in the list, so that none of them preselects another adapter.
        MujIni.writeInteger(ports, QStringLiteral("ComPort%1").arg(port),
                            combo->findText(combo->currentText()));
        MujIni.writeString(ports, QStringLiteral("Popis%1").arg(port), edit->text());
        MujIni.writeString(ports, QStringLiteral("Port%1").arg(port), combo->currentText());
        MujIni.writeInteger(ports, QStringLiteral("Baud%1").arg(port), serial.baudRate);
        MujIni.writeString(ports, QStringLiteral("Format%1").arg(port), serial.formatText());
        MujIni.writeString(ports, QStringLiteral("Flow%1").arg(port), serial.flowName());
    } catch (const Error& e) {
        reportError(e.message());
    }
}

void TFMain::editSettings(int port) {
    if (const auto chosen = m_options.editSerialSettings(port, m_serial[port - 1])) {
        m_serial[port - 1] = *chosen;
        showSerialSettings();
    }
}

void TFMain::showSerialSettings() {
    lbSettings1->setText(m_serial[0].text());
    lbSettings2->setText(m_serial[1].text());
}

void TFMain::btnSettings1Click() {
    editSettings(1);
}
void TFMain::btnSettings2Click() {
    editSettings(2);
}

// The choice is remembered at once; it applies to the lines that come after it.
void TFMain::chkTimeClick() {
    IniFile MujIni(programFile(QStringLiteral("Vornask.ini")));
    try {
        MujIni.writeInteger(QStringLiteral("Log"), QStringLiteral("Time"), chkTime->isChecked() ? 1 : 0);
    } catch (const Error& e) {
        reportError(e.message());
    }
}

// ---- Catalogue ----

// [Catalogue] File is the file that decodes whole runs; missing or empty: automatic. A file that can no
// longer be loaded is said, and the choice is automatic.
void TFMain::readCatalogueSetting() {
    const QString file = IniFile(programFile(QStringLiteral("Vornask.ini")))
                             .readString(QStringLiteral("Catalogue"), QStringLiteral("File"), QString());
    if (QString why; !file.isEmpty() && !loadCatalogueFile(file, &why))
        m_options.message(MessageKind::Information, why);
    useCatalogue(!m_catalogueFile.isEmpty());
}

// A file the user named becomes the list's file entry; one that cannot be loaded changes nothing.
bool TFMain::loadCatalogueFile(const QString& path, QString* error) {
    Catalogue loaded;
    if (QString why; !loaded.loadFile(path, &why)) {
        *error = QStringLiteral("Cannot load catalogue \"%1\". %2").arg(QDir::toNativeSeparators(path), why);
        return false;
    }
    m_fileCatalogue = std::move(loaded);
    m_catalogueFile = path;
    const QString text = "Catalogue: " + QFileInfo(path).fileName();
    if (cbCatalogue->count() == 2)
        cbCatalogue->insertItem(1, text);
    else
        cbCatalogue->setItemText(1, text);
    cbCatalogue->setItemData(1, QDir::toNativeSeparators(path), Qt::ToolTipRole);
    return true;
}

bool TFMain::chooseCatalogueFile() {
    const auto choice =
        m_options.chooseFile(FileDialog::Open, QStringLiteral("Catalogue *.xml|*.xml|Všechno *.*|*.*"),
                             QStringLiteral("xml"), QString());
    if (!choice) return false;
    if (QString error; !loadCatalogueFile(choice->fileName, &error)) {
        reportError(error);
        return false;
    }
    return true;
}

// Automatic, the file chosen last, or "a file…" to choose another (cancelled, the choice stays). The choice
// is remembered at once and applies from the next Start.
void TFMain::cbCatalogueChange(int index) {
    bool fixed = index > 0;
    if (index == cbCatalogue->count() - 1 && !chooseCatalogueFile()) fixed = m_fixedCatalogue;
    useCatalogue(fixed);
    IniFile MujIni(programFile(QStringLiteral("Vornask.ini")));
    try {
        MujIni.writeString(QStringLiteral("Catalogue"), QStringLiteral("File"),
                           fixed ? m_catalogueFile : QString());
    } catch (const Error& e) {
        reportError(e.message());
    }
}

void TFMain::useCatalogue(bool fixed) {
    m_fixedCatalogue = fixed;
    cbCatalogue->setCurrentIndex(fixed ? 1 : 0);
    m_run.setCatalogues(catalogueChoice());
    showCatalogue();
}

CatalogueChoice TFMain::catalogueChoice() {
    return m_fixedCatalogue ? CatalogueChoice(m_fileCatalogue, QFileInfo(m_catalogueFile).fileName())
                            : CatalogueChoice(m_catalogue, QStringLiteral("Ins.xml"), &m_versions);
}

// Beside the run's state in the status bar, never in place of it.
void TFMain::showCatalogue() {
    lbCatalogueInUse->setText("Decoding with " + m_run.catalogueName());
}

void TFMain::btnSavePort1Click() {
    savePort(1);
}
void TFMain::btnSavePort2Click() {
    savePort(2);
}

// ---- Section markers and Clear Log ----

void TFMain::btnInsertClick(const QString& line) {
    // During a run the marker also goes into the capture file, after every frame received so far.
    if (m_run.isRunning())
        m_run.insertLine(line);
    else
        rchLog->appendLine(line);
    rchLog->setFocus();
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
    const QFont font = rchLog->font();
    const QByteArray content = choice->filterIndex == 1
                                   ? writeRtf(rchLog->log(), RtfFont{font.family(), font.pointSizeF()})
                                   : writePlainText(rchLog->log());
    QSaveFile file(choice->fileName);
    if (!file.open(QIODevice::WriteOnly) || file.write(content) != content.size() || !file.commit())
        reportError(QStringLiteral("Cannot create file \"%1\". %2")
                        .arg(QDir::toNativeSeparators(choice->fileName), file.errorString()));
}

// The content decides how a file is read: rich text when it starts with "{\rtf", plain text otherwise.
// The log of a recorded run, decoded with the catalogue loaded now, times shown as the Time box says. As with
// other log files, the log is replaced only when the whole file could be read within the limits.
bool TFMain::openCaptureFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Cannot open file \"%1\". %2")
                     .arg(QDir::toNativeSeparators(path), file.errorString());
        return false;
    }
    const qint64 maxLines = LogFileLimits{}.lines;
    LogLines lines;
    const bool time = chkTime->isChecked();
    bool tooLong = false;
    QString why;
    const bool read = replayCaptureFile(
        file, catalogueChoice(),
        [&](FrameLine&& line) {
            if (qint64(lines.lineCount()) >= maxLines) {
                tooLong = true;
                return;
            }
            LogView::appendFrameLine(lines, time ? withTimeOfDay(std::move(line)) : std::move(line));
        },
        &why);
    if (!read || tooLong) {
        *error = QStringLiteral("Cannot open file \"%1\". %2")
                     .arg(QDir::toNativeSeparators(path),
                          tooLong ? QStringLiteral("It holds more than %1 lines.").arg(maxLines) : why);
        return false;
    }
    rchLog->load([&lines](LogLines& log) {
        log.swap(lines);
        return true;
    });
    return true;
}

void TFMain::btnOpenLogClick() {
    const auto choice =
        m_options.chooseFile(FileDialog::Open, logFileFilter, QStringLiteral("doc"), QString());
    if (!choice) return;
    // The log is replaced only by a file that could be read and that fits the limits; openLogFile leaves it
    // as it was otherwise, with the lines that were waiting for the screen.
    rchLog->flush();
    // A capture file is known by its content and gives back the log of its run.
    QFile probe(choice->fileName);
    if (probe.open(QIODevice::ReadOnly) && isCaptureFile(probe.peek(12))) {
        if (QString error; !openCaptureFile(choice->fileName, &error)) {
            reportError(error);
            return;
        }
        rchLog->setFocus();
        return;
    }
    probe.close();
    LogFileLimits limits;
    limits.bytes = maxLogFileSize;
    QString error;
    if (!rchLog->load([&](LogLines& log) { return openLogFile(choice->fileName, log, &error, limits); })) {
        reportError(error);
        return;
    }
    rchLog->setFocus();
}

} // namespace vornask
