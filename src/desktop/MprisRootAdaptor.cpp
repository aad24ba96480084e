/*
 * Builds the player's bus identity from the Album constants, joining band and title with " - ",
 * and hands Raise and Quit to Mpris.
 */
#include "desktop/MprisRootAdaptor.h"

#include "desktop/Mpris.h"
#include "tracks/Album.h"

MprisRootAdaptor::MprisRootAdaptor(Mpris *mpris)
    : QDBusAbstractAdaptor(mpris)
    , m_mpris(mpris)
{
}

QString MprisRootAdaptor::identity() const
{
    return QLatin1String(Album::Band) + QStringLiteral(" - ") + QLatin1String(Album::Title);
}

QString MprisRootAdaptor::desktopEntry() const
{
    return QLatin1String(Album::AppId);
}

void MprisRootAdaptor::Raise()
{
    m_mpris->raise();
}

void MprisRootAdaptor::Quit()
{
    m_mpris->quit();
}
