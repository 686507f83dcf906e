/*
 * Builds a form of five combo boxes from one port's serial settings and reads the user's choices
 * back as a SerialSettings. The constructor fills the baud box from standardBaudRates and makes it
 * editable, while the helper choice fills the other four boxes, storing each QSerialPort enum
 * value as the item's data. settings() starts from the settings given to the constructor and
 * overwrites each field from the boxes. A typed baud rate that does not parse to a positive number
 * therefore leaves the initial rate in place.
 */
#include "app/PortSettingsDialog.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QFormLayout>
#include <QIntValidator>

namespace vornask {

namespace {

// Each value is stored as item data so that settings() can cast currentData back to the enum; a
// current value that is not in the list gives findData -1, and std::max then selects the first
// item, e.g. an unknown data-bits value shows 8.
QComboBox* choice(QWidget* parent, const char* name, std::initializer_list<std::pair<QString, int>> items,
                  int current) {
    auto* box = new QComboBox(parent);
    box->setObjectName(QLatin1String(name));
    for (const auto& [text, value] : items)
        box->addItem(text, value);
    box->setCurrentIndex(std::max(0, box->findData(current)));
    return box;
}

} // namespace

PortSettingsDialog::PortSettingsDialog(const QString& title, const SerialSettings& settings, QWidget* parent)
    : QDialog(parent), m_initial(settings) {
    setWindowTitle(title);
    setObjectName(QStringLiteral("PortSettingsDialog"));

    cbBaud = new QComboBox(this);
    cbBaud->setObjectName(QStringLiteral("cbBaud"));
    // NoInsert keeps typed rates out of the list, and the validator admits only integers from 1 to
    // 100000000, so the text can be a rate the list lacks or still unfinished.
    cbBaud->setEditable(true); // any rate the device accepts can be typed
    cbBaud->setInsertPolicy(QComboBox::NoInsert);
    cbBaud->setValidator(new QIntValidator(1, 100000000, cbBaud));
    for (qint32 rate : standardBaudRates)
        cbBaud->addItem(QString::number(rate));
    // setEditText shows the current rate even when it is not one of the standard rates, e.g.
    // 250000.
    cbBaud->setEditText(QString::number(settings.baudRate));

    cbDataBits = choice(this, "cbDataBits",
                        {{"8", QSerialPort::Data8},
                         {"7", QSerialPort::Data7},
                         {"6", QSerialPort::Data6},
                         {"5", QSerialPort::Data5}},
                        settings.dataBits);
    cbParity = choice(this, "cbParity",
                      {{"None", QSerialPort::NoParity},
                       {"Even", QSerialPort::EvenParity},
                       {"Odd", QSerialPort::OddParity},
                       {"Mark", QSerialPort::MarkParity},
                       {"Space", QSerialPort::SpaceParity}},
                      settings.parity);
    cbStopBits = choice(
        this, "cbStopBits",
        {{"1", QSerialPort::OneStop}, {"1.5", QSerialPort::OneAndHalfStop}, {"2", QSerialPort::TwoStop}},
        settings.stopBits);
    cbFlow = choice(this, "cbFlow",
                    {{"None (RTS asserted)", QSerialPort::NoFlowControl},
                     {"Hardware (RTS/CTS)", QSerialPort::HardwareControl},
                     {"Software (XON/XOFF)", QSerialPort::SoftwareControl}},
                    settings.flowControl);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // OK and Cancel end the dialog through accept and reject, so exec() tells whether the choices
    // should be read.
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &QDialog::reject);

    auto* form = new QFormLayout(this);
    form->addRow(QStringLiteral("Baud rate:"), cbBaud);
    form->addRow(QStringLiteral("Data bits:"), cbDataBits);
    form->addRow(QStringLiteral("Parity:"), cbParity);
    form->addRow(QStringLiteral("Stop bits:"), cbStopBits);
    form->addRow(QStringLiteral("Flow control:"), cbFlow);
    form->addRow(buttons);
}

SerialSettings PortSettingsDialog::settings() const {
    // Starting from m_initial keeps the given baud rate when the typed text is empty, not a
    // number, or zero.
    SerialSettings s = m_initial;
    bool ok = false;
    const int rate = cbBaud->currentText().trimmed().toInt(&ok);
    if (ok && rate > 0) s.baudRate = rate;
    // These casts hold because every item carries a value of the matching enum and choice always
    // leaves one item selected.
    s.dataBits = static_cast<QSerialPort::DataBits>(cbDataBits->currentData().toInt());
    s.parity = static_cast<QSerialPort::Parity>(cbParity->currentData().toInt());
    s.stopBits = static_cast<QSerialPort::StopBits>(cbStopBits->currentData().toInt());
    s.flowControl = static_cast<QSerialPort::FlowControl>(cbFlow->currentData().toInt());
    return s;
}

} // namespace vornask
