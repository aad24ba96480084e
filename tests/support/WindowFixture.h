#pragma once

#include "app/TheQuillfen.h"

#include <QDir>
#include <QTemporaryDir>

#include <memory>

// A fresh temporary directory made the current one, where the scratch file goes
// as it does for a listener; the previous current directory comes back when it
// is destroyed.
class TemporaryCurrentDir
{
public:
    TemporaryCurrentDir() { m_entered = m_dir.isValid() && QDir::setCurrent(m_dir.path()); }
    ~TemporaryCurrentDir() { QDir::setCurrent(m_previous); }

    bool isValid() const { return m_entered; }
    QString path() const { return m_dir.path(); }
    QString filePath(const QString &name) const { return m_dir.filePath(name); }

private:
    QString m_previous = QDir::currentPath();
    QTemporaryDir m_dir;
    bool m_entered = false;
};

// The window on the fake output: silent, timed, and independent of a sound device.
inline TheQuillfen::Options silentWindowOptions()
{
    TheQuillfen::Options options;
    options.player.audioOutputs.clear();
    return options;
}

// Creates the window, runs its start-up sequence and shows it, as main does.
// Returns what failed, or an empty text.
inline QString loadWindow(std::unique_ptr<TheQuillfen> &window)
{
    window = std::make_unique<TheQuillfen>(silentWindowOptions());
    QString error;
    if (!window->Load(&error))
        return error.isEmpty() ? QStringLiteral("Load failed") : error;
    window->show();
    return {};
}
