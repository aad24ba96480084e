#include "app/Application.h"

#include "desktop/Mpris.h"
#include "ui/WindowRaising.h"

// MPRIS 2 on the session bus: the desktop's panels and the media keys.
bool Application::startMediaControls()
{
    auto *mpris = static_cast<Mpris *>(m_mediaControls.get());
    if (!mpris) {
        mpris = new Mpris(m_rules, m_player);
        m_mediaControls.reset(mpris);
        connect(mpris, &Mpris::raiseRequested, &m_window,
                [this] { WindowRaising::Raise(&m_window); });
        // After the reply has gone out, the way the close box does it.
        connect(mpris, &Mpris::quitRequested, &m_window, &QWidget::close, Qt::QueuedConnection);
    }
    return mpris->start();
}
