#pragma once

#include <QString>

#include <memory>

// What this platform's process needs before and around the application object:
// one implementation per platform. Made first thing after the command line.
class ProcessSetup
{
public:
    // First thing in main, before the command line is answered: a window
    // program started from a console joins it, so that what it prints shows there.
    static void JoinCallersConsole();

    ProcessSetup();
    ~ProcessSetup();
    ProcessSetup(const ProcessSetup &) = delete;
    ProcessSetup &operator=(const ProcessSetup &) = delete;

    // Empty when the player can run here; otherwise the message to end with,
    // before any window, lock or scratch file exists.
    QString refusal() const { return m_refusal; }

    // After the application object and the one-player lock: readies the audio
    // engine's library. False, with the reason, when it cannot start.
    bool startEngine(QString *error);

private:
    struct Parts;
    std::unique_ptr<Parts> m_parts;
    QString m_refusal;
};
