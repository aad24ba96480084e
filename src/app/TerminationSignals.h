#pragma once

#include <QObject>

class QSocketNotifier;

// Turns the system's requests to end (SIGTERM, SIGINT and SIGHUP; on Windows
// Ctrl+C, a closed console, log-off and shut-down) into a Qt signal on the UI
// thread, so that a session ending or a kill closes the window the normal way
// and cleans up. Only the first of them is passed on; later ones are absorbed
// until the process ends.
class TerminationSignals : public QObject
{
    Q_OBJECT

public:
    explicit TerminationSignals(QObject *parent = nullptr);
    ~TerminationSignals() override;

    // True once a termination signal has been passed on.
    bool wasReceived() const { return m_received; }

signals:
    void received(int signalNumber);

private:
    // Passes a request on, on the UI thread.
    Q_INVOKABLE void pass(int signalNumber);
    void readSignal();

    QSocketNotifier *m_notifier = nullptr;
    bool m_received = false;
};
