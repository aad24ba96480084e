#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <mutex>

#include <windows.h>

#include <mfidl.h>
#include <wrl/client.h>

// Carries a media session's events from Media Foundation's threads to the
// thread of a receiving object as queued calls; only the events the player
// acts on, so nothing else of the session wakes the receiver's thread.
class SessionEvents final : public IMFAsyncCallback
{
public:
    enum class Event {
        Ready, // the topology is resolved: the audio renderer exists
        Started, // a Start has taken effect; the clock runs
        Ended, // the file played to its end
        Failed, // the session or one of its parts reported an error
    };
    using Handler = std::function<void(Event event, HRESULT status)>;

    // Listens to `session` from here on; `handler` runs on `receiver`'s thread.
    // The receiver must outlive the relay or call detach() before it goes.
    static Microsoft::WRL::ComPtr<SessionEvents> Listen(IMFMediaSession *session, QObject *receiver,
                                                        Handler handler);

    // On the receiver's thread: no handler runs after this, not even for an
    // event already on its way.
    void detach();
    // Waits up to `milliseconds` for the session to report that it closed.
    bool waitUntilClosed(int milliseconds);
    // After the session has been shut down: lets go of it.
    void forgetSession();

    // IUnknown
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void **object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;
    // IMFAsyncCallback
    HRESULT STDMETHODCALLTYPE GetParameters(DWORD *flags, DWORD *queue) override;
    HRESULT STDMETHODCALLTYPE Invoke(IMFAsyncResult *result) override;

private:
    SessionEvents(IMFMediaSession *session, QObject *receiver, Handler handler);
    ~SessionEvents();
    SessionEvents(const SessionEvents &) = delete;
    SessionEvents &operator=(const SessionEvents &) = delete;

    void post(Event event, HRESULT status);

    LONG m_references = 1;
    std::mutex m_mutex; // guards the two below against the session's threads
    Microsoft::WRL::ComPtr<IMFMediaSession> m_session;
    QObject *m_receiver = nullptr;
    // Read and cleared on the receiver's thread only: checked as a call arrives.
    std::shared_ptr<bool> m_relaying = std::make_shared<bool>(true);
    Handler m_handler;
    HANDLE m_closed = nullptr;
};
