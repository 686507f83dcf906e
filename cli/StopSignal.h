#pragma once

// The requests to stop that a program on a terminal or under a service manager gets: SIGINT and SIGTERM on
// POSIX systems; Ctrl+C, Ctrl+Break and closing the console on Windows. Each arrives as the signal
// received() in the thread the StopSignal lives in, where it is safe to do anything.

#include <QObject>

class QSocketNotifier;

namespace vornask {

class StopSignal : public QObject {
    Q_OBJECT

public:
    // One at a time: the handlers are process-wide.
    explicit StopSignal(QObject* parent = nullptr);
    ~StopSignal() override;

signals:
    void received();

private:
    QSocketNotifier* m_notifier = nullptr;
};

} // namespace vornask
