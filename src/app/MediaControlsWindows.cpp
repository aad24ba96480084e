/*
 * Creates the media-key object on the first call, reuses it afterwards, and returns start()'s
 * result.
 */
#include "app/Application.h"

#include "desktop/MediaKeys.h"

// The keyboard's media keys.
bool Application::startMediaControls()
{
    auto *keys = static_cast<MediaKeys *>(m_mediaControls.get());
    if (!keys) {
        keys = new MediaKeys(m_rules, m_player);
        // m_mediaControls owns the object from here; keys only borrows it.
        m_mediaControls.reset(keys);
    }
    return keys->start();
}
