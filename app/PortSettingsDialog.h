#pragma once

// The serial settings of one port: baud rate (from the list or typed), data bits, parity, stop bits and
// flow control.

#include "capture/Endpoint.h"

#include <QDialog>

class QComboBox;

namespace vornask {

class PortSettingsDialog : public QDialog {
    Q_OBJECT
public:
    PortSettingsDialog(const QString& title, const SerialSettings& settings, QWidget* parent = nullptr);

    // The settings as chosen; the baud rate as typed when it is a positive number, else the one given.
    SerialSettings settings() const;

    QComboBox *cbBaud, *cbDataBits, *cbParity, *cbStopBits, *cbFlow;

private:
    SerialSettings m_initial;
};

} // namespace vornask
