#include "desktop/MprisRootAdaptor.h"

#include "desktop/AppId.h"
#include "desktop/Mpris.h"

MprisRootAdaptor::MprisRootAdaptor(Mpris *mpris)
    : QDBusAbstractAdaptor(mpris)
    , m_mpris(mpris)
{
}

QString MprisRootAdaptor::identity() const
{
    return QStringLiteral("The Quillfen - Amberlight");
}

QString MprisRootAdaptor::desktopEntry() const
{
    return QLatin1String(AppId);
}

void MprisRootAdaptor::Raise()
{
    m_mpris->raise();
}

void MprisRootAdaptor::Quit()
{
    m_mpris->quit();
}
