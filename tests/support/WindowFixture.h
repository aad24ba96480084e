#pragma once

#include "app/Application.h"
#include "support/TemporaryCurrentDir.h"
#include "tracks/TrackCatalogue.h"

#include <QRadioButton>

#include <cstdlib>
#include <memory>

// The player on the fake output: silent, timed, and independent of a sound device.
inline Application::Options silentOptions()
{
    Application::Options options;
#ifdef Q_OS_WIN
    options.player.audioDevice = false;
#else
    options.player.audioOutputs.clear();
#endif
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
