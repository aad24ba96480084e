#pragma once

#include "app/Application.h"
#include "tracks/TrackCatalogue.h"

#include <QDir>
#include <QRadioButton>
#include <QTemporaryDir>

#include <cstdlib>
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

// The player on the fake output: silent, timed, and independent of a sound device.
inline Application::Options silentOptions()
{
    Application::Options options;
    options.player.audioOutputs.clear();
    return options;
}

// Puts the player together, runs its start-up sequence and shows the window, as
// main does. Returns what failed, or an empty text.
inline QString loadApplication(std::unique_ptr<Application> &app,
                               const Application::Options &options = silentOptions())
{
    app = std::make_unique<Application>(options);
    QString error;
    if (!app->Load(&error))
        return error.isEmpty() ? QStringLiteral("Load failed") : error;
    app->window().show();
    return {};
}

// The window's control of that design name. A name the window lacks is a broken
// test, not a finding: it stops the test program with the name.
template<typename Control = QWidget> Control *control(Application &app, const QString &name)
{
    auto *found = app.window().findChild<Control *>(name, Qt::FindDirectChildrenOnly);
    if (!found)
        qFatal("the window has no control %s of the type asked for", qPrintable(name));
    return found;
}

// Track n's radio button (1..11).
inline QRadioButton *trackButton(Application &app, int n)
{
    return control<QRadioButton>(app, TrackCatalogue::ButtonName(n));
}
