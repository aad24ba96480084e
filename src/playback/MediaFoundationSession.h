#pragma once

#include "playback/SessionEvents.h"

#include <QString>

#include <memory>

#include <windows.h>

#include <mfidl.h>
#include <wrl/client.h>

// One file played through a Media Foundation media session into the audio
// renderer, from opening it to letting go of it.
//
// The file is read through a byte stream of our own, so that letting go closes
// it for certain: on Windows a file that is open can be neither deleted nor
// replaced, and the program rewrites the file it has just played.
class MediaFoundationSession
{
public:
    // Opens the file at the absolute `path` and reads its length. Null, with the
    // reason in *error, when it can't be opened or holds no sound.
    static std::unique_ptr<MediaFoundationSession> Open(IMFSourceResolver *resolver,
                                                        const QString &path, QString *error);
    ~MediaFoundationSession();
    MediaFoundationSession(const MediaFoundationSession &) = delete;
    MediaFoundationSession &operator=(const MediaFoundationSession &) = delete;

    // The length in seconds; -1 when the file does not tell.
    double duration() const { return m_duration; }

    // Sets up the media session with the audio renderer and starts playback at
    // `seconds`; its events go to `handler` on `receiver`'s thread. False, with
    // the reason in *error, when the session could not be set up.
    bool play(double seconds, QObject *receiver, SessionEvents::Handler handler, QString *error);
    // Starts again from `seconds`; a session that plays ignores a new start
    // position on some systems, so it stops first. Each start is answered by
    // one Started event.
    void startAt(double seconds);
    // Goes on from where it paused; answered by a Started event.
    void resume();
    void pause();
    // The presentation clock's time in seconds; -1 when it can't tell.
    double time() const;
    // 0..1, linear, applied to this session's audio; false while the renderer
    // is not there yet.
    bool setVolume(double level);

    // Stops, closes and lets go of the file: when this returns the file is closed
    // and no event of this session reaches the receiver any more.
    void close();

    // How long close() waits for the session to wind down before it lets go anyway.
    static constexpr int CloseLimitMs = 2000;

    // A result code as words, with the code itself.
    static QString Describe(HRESULT result);

private:
    MediaFoundationSession() = default;

    Microsoft::WRL::ComPtr<IMFByteStream> m_stream;
    Microsoft::WRL::ComPtr<IMFMediaSource> m_source;
    Microsoft::WRL::ComPtr<IMFPresentationDescriptor> m_presentation;
    Microsoft::WRL::ComPtr<IMFStreamDescriptor> m_audio;
    Microsoft::WRL::ComPtr<IMFMediaSession> m_session;
    Microsoft::WRL::ComPtr<IMFPresentationClock> m_clock;
    Microsoft::WRL::ComPtr<SessionEvents> m_events;
    double m_duration = -1;
};
