/*
 * Relays a media session's events one at a time. Listen() asks for the first; each request brings
 * one Invoke() on a Media Foundation thread, which fetches the event, posts it to the receiver if
 * it matters and asks for the next. The chain ends, setting m_closed, when the session closes or a
 * request fails, so waitUntilClosed() is released either way.
 */
#include "playback/SessionEvents.h"

#include <QMetaObject>

#include <mfapi.h>

using Microsoft::WRL::ComPtr;

ComPtr<SessionEvents> SessionEvents::Listen(IMFMediaSession *session, QObject *receiver,
                                            Handler handler)
{
    ComPtr<SessionEvents> events;
    // Attach takes over the reference that m_references starts with; a plain assignment would add
    // a second and the relay would never be deleted.
    events.Attach(new SessionEvents(session, receiver, std::move(handler)));
    if (FAILED(session->BeginGetEvent(events.Get(), nullptr)))
        SetEvent(events->m_closed); // nothing will come: there is nothing to wait for
    return events;
}

SessionEvents::SessionEvents(IMFMediaSession *session, QObject *receiver, Handler handler)
    : m_session(session)
    , m_receiver(receiver)
    , m_handler(std::move(handler))
    , m_closed(CreateEventW(nullptr, TRUE, FALSE, nullptr))
{
}

SessionEvents::~SessionEvents()
{
    if (m_closed)
        CloseHandle(m_closed);
}

void SessionEvents::detach()
{
    *m_relaying = false;
    // Waits out a post() under way, so nothing more is queued to the receiver; the cleared flag
    // silences calls already queued.
    const std::lock_guard lock(m_mutex);
    m_receiver = nullptr;
}

bool SessionEvents::waitUntilClosed(int milliseconds)
{
    // The event is manual-reset: a close that came before the wait still counts.
    return m_closed && WaitForSingleObject(m_closed, DWORD(milliseconds)) == WAIT_OBJECT_0;
}

void SessionEvents::forgetSession()
{
    const std::lock_guard lock(m_mutex);
    m_session.Reset();
}

HRESULT SessionEvents::QueryInterface(REFIID iid, void **object)
{
    if (!object)
        return E_POINTER;
    if (iid == IID_IUnknown || iid == IID_IMFAsyncCallback) {
        *object = static_cast<IMFAsyncCallback *>(this);
        AddRef();
        return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
}

ULONG SessionEvents::AddRef()
{
    return ULONG(InterlockedIncrement(&m_references));
}

ULONG SessionEvents::Release()
{
    const LONG left = InterlockedDecrement(&m_references);
    if (left == 0)
        delete this;
    // Returns the local count, as the object may be deleted by now.
    return ULONG(left);
}

HRESULT SessionEvents::GetParameters(DWORD *, DWORD *)
{
    return E_NOTIMPL; // the default work queue
}

HRESULT SessionEvents::Invoke(IMFAsyncResult *result)
{
    ComPtr<IMFMediaSession> session;
    {
        const std::lock_guard lock(m_mutex);
        // Its own reference keeps the session alive through this call, even if forgetSession()
        // runs meanwhile.
        session = m_session;
    }
    ComPtr<IMFMediaEvent> event;
    if (!session || FAILED(session->EndGetEvent(result, &event))) {
        // Shut down: no event follows.
        SetEvent(m_closed);
        return S_OK;
    }
    MediaEventType type = MEUnknown;
    HRESULT status = S_OK;
    event->GetType(&type);
    event->GetStatus(&status);
    if (type == MESessionClosed) {
        SetEvent(m_closed);
        return S_OK;
    }
    // A failed status outranks the type: MESessionStarted with an error is posted as Failed.
    // MEError with a success status is given E_FAIL.
    if (FAILED(status) || type == MEError) {
        post(Event::Failed, FAILED(status) ? status : E_FAIL);
    } else if (type == MESessionStarted) {
        post(Event::Started, status);
    } else if (type == MESessionEnded) {
        post(Event::Ended, status);
    } else if (type == MESessionTopologyStatus) {
        UINT32 topology = MF_TOPOSTATUS_INVALID;
        if (SUCCEEDED(event->GetUINT32(MF_EVENT_TOPOLOGY_STATUS, &topology))
            && topology == MF_TOPOSTATUS_READY)
            post(Event::Ready, status);
    }
    // Requested only after posting, so events are queued in the order they came.
    if (FAILED(session->BeginGetEvent(this, nullptr)))
        SetEvent(m_closed);
    return S_OK;
}

void SessionEvents::post(Event event, HRESULT status)
{
    const std::lock_guard lock(m_mutex);
    if (!m_receiver)
        return;
    // The handler and the flag travel with the call: the relay itself may be
    // gone by the time it arrives.
    QMetaObject::invokeMethod(
        m_receiver,
        [relaying = m_relaying, handler = m_handler, event, status] {
            if (*relaying)
                handler(event, status);
        },
        Qt::QueuedConnection);
}
