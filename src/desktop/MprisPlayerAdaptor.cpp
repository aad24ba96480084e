/*
 * Passes D-Bus property reads and method calls straight to the Mpris object, which holds the
 * player state, so nothing is cached here. Seeks travel the other way, from an Mpris signal out to
 * the bus. OpenUri is the one call answered here, with an error.
 */
#include "desktop/MprisPlayerAdaptor.h"

#include "desktop/Mpris.h"

#include <QDBusConnection>
#include <QDBusError>

MprisPlayerAdaptor::MprisPlayerAdaptor(Mpris *mpris)
    : QDBusAbstractAdaptor(mpris)
    , m_mpris(mpris)
{
    // Signal to signal: when Mpris emits seeked, this adaptor emits Seeked, which QtDBus relays to
    // the bus.
    connect(mpris, &Mpris::seeked, this, &MprisPlayerAdaptor::Seeked);
}

QString MprisPlayerAdaptor::playbackStatus() const
{
    return m_mpris->playbackStatus();
}

QString MprisPlayerAdaptor::loopStatus() const
{
    return m_mpris->loopStatus();
}

QVariantMap MprisPlayerAdaptor::metadata() const
{
    return m_mpris->metadata();
}

qlonglong MprisPlayerAdaptor::position() const
{
    return m_mpris->position();
}

bool MprisPlayerAdaptor::canGoNext() const
{
    return m_mpris->canGoNext();
}

bool MprisPlayerAdaptor::canGoPrevious() const
{
    return m_mpris->canGoPrevious();
}

bool MprisPlayerAdaptor::canSeek() const
{
    return m_mpris->canSeek();
}

void MprisPlayerAdaptor::Play()
{
    m_mpris->play();
}

void MprisPlayerAdaptor::Pause()
{
    m_mpris->pause();
}

void MprisPlayerAdaptor::PlayPause()
{
    m_mpris->playPause();
}

void MprisPlayerAdaptor::Stop()
{
    m_mpris->stop();
}

void MprisPlayerAdaptor::Next()
{
    m_mpris->next();
}

void MprisPlayerAdaptor::Previous()
{
    m_mpris->previous();
}

void MprisPlayerAdaptor::Seek(qlonglong Offset)
{
    m_mpris->seek(Offset);
}

void MprisPlayerAdaptor::SetPosition(const QDBusObjectPath &TrackId, qlonglong Position)
{
    m_mpris->setPosition(TrackId, Position);
}

void MprisPlayerAdaptor::OpenUri(const QString &Uri, const QDBusMessage &message)
{
    // Must come before the slot returns: it stops QtDBus from sending its automatic empty reply,
    // which the caller would take as success. The error sent next is then the only answer.
    message.setDelayedReply(true);
    m_mpris->bus().send(message.createErrorReply(
        QDBusError::NotSupported,
        QStringLiteral("This player plays its own album only; it cannot open %1.").arg(Uri)));
}
