#include "app/Main.h"

#include "app/LogView.h"
#include "calculator/HexCalculator.h"
#include "decode/Error.h"
#include "logfiles/LogFile.h"
#include "settings/IniFile.h"

#include <QApplication>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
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
    p.port->setGeometry(16, 31, 145, 23);
    p.port->setFont(pixelFont(QStringLiteral("Times New Roman"), 13));
    infoColours(p.port, Maroon);
    p.save = new QPushButton("Save Port" + n, p.panel);
    p.save->setObjectName("btnSavePort" + n);
    p.save->setGeometry(16, 114, 145, 25);
    connect(p.save, &QPushButton::clicked, this,
            [this, port] { port == 1 ? btnSavePort1Click() : btnSavePort2Click(); });
    p.popis =
        edit(p.panel, "txPopis" + n, {16, 81, 145, 23}, pixelFont(QStringLiteral("Times New Roman"), 13));
    return p;
}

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

    connect(&m_run, &CaptureRun::linesReady, rchLog,
            [this](const std::vector<FrameLine>& lines) { rchLog->queueFrameLines(std::vector(lines)); });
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
    btnSavePort1 = port1.save, txPopis1 = port1.popis;
    pnlSerial2 = port2.panel, lbCom2 = port2.com, lbPopis2 = port2.popisLabel, cbPort2 = port2.port,
    btnSavePort2 = port2.save, txPopis2 = port2.popis;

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

    QList<QWidget*> tabOrder = {cbPort1, btnSavePort1, txPopis1,    cbPort2,    btnSavePort2, txPopis2,
                                rchLog,  btnSaveLog,   btnClearLog, btnStart,   btnStop,      txCrc,
                                btnCrc,  txResultCrc,  btnXor,      btnOpenLog, btnUnstuff};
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
    if (QString why; !m_catalogue.loadFile(programFile(QStringLiteral("Ins.xml")), &why))
        m_options.message(MessageKind::Information, "Nejde načíst soubor Ins.xml.\n" + why);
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
    settings.port1 = cbPort1->currentText();
    settings.port2 = cbPort2->currentText();
    settings.description1 = txPopis1->text();
    settings.description2 = txPopis2->text();
    if (!m_run.start(settings)) return;
    btnStart->setEnabled(false);
    btnStop->setEnabled(true);
    rchLog->setFocus();
}

void TFMain::btnStopClick() {
    m_run.stop();
}

void TFMain::onRunEnded(CaptureRun::End how, const QString& reason) {
    btnStop->setEnabled(false);
    btnStart->setEnabled(true);
    // A port lost during a run is said once, beside its line in the log.
    if (how == CaptureRun::End::PortFailed) m_options.message(MessageKind::Warning, reason);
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

void TFMain::btnInsertClick(const QString& line) {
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
    // The log is replaced only by a file that could be read; readLogFile leaves it as it was otherwise, with
    // the lines still waiting for the screen.
    rchLog->flush();
    if (!readLogFile(content, *rchLog->document(), &error)) {
        reportError(error);
        return;
    }
    rchLog->setFocus();
}

} // namespace vornask
