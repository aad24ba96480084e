/*
 * Opens one file as a Media Foundation source, plays its first audio stream through a media
 * session and tears both down again. Open() fills in the stream, source, presentation and audio
 * descriptor; play() joins them to an audio renderer in a topology and creates the session, its
 * event listener and its clock. Until play() has made the session, startAt(), resume(), pause()
 * and setVolume() do nothing and time() gives -1. close() takes it all apart in a fixed order and
 * also runs from the destructor, so a half-opened file is let go the same way.
 */
#include "playback/MediaFoundationSession.h"

#include <QDir>

#include <mfapi.h>
#include <mferror.h>

using Microsoft::WRL::ComPtr;

namespace {

// Media Foundation counts time in units of 100 ns.
constexpr double UnitsPerSecond = 10'000'000.0;

// Borrows the string's own buffer: the pointer holds only while `text` lives unchanged. The cast
// fits because wchar_t is 16 bits wide on Windows.
const wchar_t *wide(const QString &text)
{
    return reinterpret_cast<const wchar_t *>(text.utf16());
}

PROPVARIANT positionValue(double seconds)
{
    PROPVARIANT value;
    PropVariantInit(&value);
    value.vt = VT_I8;
    // The cast truncates, so the added half rounds to the nearest unit for positions from 0 up:
    // 1.5 s becomes 15,000,000.
    value.hVal.QuadPart = LONGLONG(seconds * UnitsPerSecond + 0.5);
    return value;
}

} // namespace

QString MediaFoundationSession::Describe(HRESULT result)
{
    wchar_t *text = nullptr;
    // With ALLOCATE_BUFFER the system makes the buffer and writes its address into `text`, hence
    // the odd cast; LocalFree() below gives it back.
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, DWORD(result), 0, reinterpret_cast<wchar_t *>(&text), 0, nullptr);
    const QString words = length ? QString::fromWCharArray(text, int(length)).trimmed() : QString();
    LocalFree(text);
    // Unsigned, so a failure code, negative as an HRESULT, prints as its eight hex digits: E_FAIL
    // gives 0x80004005.
    const QString code = QStringLiteral("0x%1").arg(quint32(result), 8, 16, QLatin1Char('0'));
    return words.isEmpty() ? QStringLiteral("error %1").arg(code)
                           : QStringLiteral("%1 (%2)").arg(words, code);
}

std::unique_ptr<MediaFoundationSession>
MediaFoundationSession::Open(IMFSourceResolver *resolver, const QString &path, QString *error)
{
    std::unique_ptr<MediaFoundationSession> file(new MediaFoundationSession);
    // Returning null also destroys the partly filled `file`, whose destructor closes whatever was
    // opened by then.
    auto failed = [error](const QString &reason) {
        if (error)
            *error = reason;
        return nullptr;
    };
    const QString native = QDir::toNativeSeparators(path);
    HRESULT hr = MFCreateFile(MF_ACCESSMODE_READ, MF_OPENMODE_FAIL_IF_NOT_EXIST, MF_FILEFLAGS_NONE,
                              wide(native), &file->m_stream);
    if (FAILED(hr))
        return failed(Describe(hr));

    // The name only hints at the format: the content decides.
    MF_OBJECT_TYPE type = MF_OBJECT_INVALID;
    ComPtr<IUnknown> object;
    hr = resolver->CreateObjectFromByteStream(
        file->m_stream.Get(), wide(native),
        MF_RESOLUTION_MEDIASOURCE | MF_RESOLUTION_READ
            | MF_RESOLUTION_CONTENT_DOES_NOT_HAVE_TO_MATCH_EXTENSION_OR_MIME_TYPE,
        nullptr, &type, &object);
    if (FAILED(hr))
        return failed(QStringLiteral("no sound found in it: %1").arg(Describe(hr)));
    if (FAILED(hr = object.As(&file->m_source))
        || FAILED(hr = file->m_source->CreatePresentationDescriptor(&file->m_presentation)))
        return failed(Describe(hr));

    // The first audio stream plays; anything else in the file is left out.
    DWORD streams = 0;
    // If the count can't be read it stays 0, the loop is skipped and the file is refused as having
    // no sound.
    file->m_presentation->GetStreamDescriptorCount(&streams);
    for (DWORD i = 0; i < streams; ++i) {
        BOOL selected = FALSE;
        ComPtr<IMFStreamDescriptor> stream;
        if (FAILED(file->m_presentation->GetStreamDescriptorByIndex(i, &selected, &stream)))
            continue;
        ComPtr<IMFMediaTypeHandler> handler;
        GUID major = GUID_NULL;
        const bool audio = SUCCEEDED(stream->GetMediaTypeHandler(&handler))
            && SUCCEEDED(handler->GetMajorType(&major)) && major == MFMediaType_Audio;
        // With streams video, audio, audio, only index 1 ends up selected: m_audio is set by then,
        // so the third falls to the branch below.
        if (audio && !file->m_audio) {
            file->m_presentation->SelectStream(i);
            file->m_audio = stream;
        } else if (selected) {
            file->m_presentation->DeselectStream(i);
        }
    }
    if (!file->m_audio)
        return failed(QStringLiteral("no sound found in it"));

    UINT64 length = 0;
    if (SUCCEEDED(file->m_presentation->GetUINT64(MF_PD_DURATION, &length)) && length > 0)
        file->m_duration = double(length) / UnitsPerSecond;
    return file;
}

MediaFoundationSession::~MediaFoundationSession()
{
    close();
}

// Needs a successful Open(). True means only that the start was accepted: the session works
// asynchronously, and later failures arrive through `handler`. The renderer is just an activation
// object here, so a missing device may show up only then.
bool MediaFoundationSession::play(double seconds, QObject *receiver, SessionEvents::Handler handler,
                                  QString *error)
{
    auto failed = [error](HRESULT hr) {
        if (error)
            *error = Describe(hr);
        return false;
    };
    ComPtr<IMFTopology> topology;
    ComPtr<IMFTopologyNode> sourceNode;
    ComPtr<IMFTopologyNode> outputNode;
    ComPtr<IMFActivate> renderer;
    HRESULT hr = S_OK;
    if (FAILED(hr = MFCreateTopology(&topology))
        || FAILED(hr = MFCreateTopologyNode(MF_TOPOLOGY_SOURCESTREAM_NODE, &sourceNode))
        || FAILED(hr = sourceNode->SetUnknown(MF_TOPONODE_SOURCE, m_source.Get()))
        || FAILED(
            hr = sourceNode->SetUnknown(MF_TOPONODE_PRESENTATION_DESCRIPTOR, m_presentation.Get()))
        || FAILED(hr = sourceNode->SetUnknown(MF_TOPONODE_STREAM_DESCRIPTOR, m_audio.Get()))
        || FAILED(hr = topology->AddNode(sourceNode.Get()))
        || FAILED(hr = MFCreateAudioRendererActivate(&renderer))
        || FAILED(hr = MFCreateTopologyNode(MF_TOPOLOGY_OUTPUT_NODE, &outputNode))
        || FAILED(hr = outputNode->SetObject(renderer.Get()))
        || FAILED(hr = topology->AddNode(outputNode.Get()))
        || FAILED(hr = sourceNode->ConnectOutput(0, outputNode.Get(), 0)))
        return failed(hr);

    if (FAILED(hr = MFCreateMediaSession(nullptr, &m_session)))
        return failed(hr);
    // Listening begins before the topology is set, so the events of setting up and starting are
    // not missed.
    m_events = SessionEvents::Listen(m_session.Get(), receiver, std::move(handler));
    ComPtr<IMFClock> clock;
    PROPVARIANT start = positionValue(seconds);
    if (FAILED(hr = m_session->SetTopology(0, topology.Get()))
        || FAILED(hr = m_session->GetClock(&clock)) || FAILED(hr = clock.As(&m_clock))
        || FAILED(hr = m_session->Start(&GUID_NULL, &start)))
        return failed(hr);
    return true;
}

void MediaFoundationSession::startAt(double seconds)
{
    if (!m_session)
        return;
    PROPVARIANT start = positionValue(seconds);
    // Both calls only queue work, so time() may still tell the old position on return; the player
    // counts the start as pending until its event comes.
    m_session->Stop();
    m_session->Start(&GUID_NULL, &start);
}

void MediaFoundationSession::resume()
{
    if (!m_session)
        return;
    PROPVARIANT here;
    PropVariantInit(&here); // empty: from where it is
    m_session->Start(&GUID_NULL, &here);
}

void MediaFoundationSession::pause()
{
    if (m_session)
        m_session->Pause();
}

// Gives -1 when there is no clock to read; the player then keeps its resting position.
double MediaFoundationSession::time() const
{
    MFTIME time = 0;
    if (!m_clock || FAILED(m_clock->GetTime(&time)))
        return -1;
    return double(time) / UnitsPerSecond;
}

// The volume service is there only once the topology is ready. An earlier call returns false and
// the level is not kept here, so the player sets it again at the Ready event.
bool MediaFoundationSession::setVolume(double level)
{
    if (!m_session)
        return false;
    ComPtr<IMFSimpleAudioVolume> volume;
    return SUCCEEDED(MFGetService(m_session.Get(), MR_POLICY_VOLUME_SERVICE, IID_PPV_ARGS(&volume)))
        && SUCCEEDED(volume->SetMasterVolume(float(level)));
}

// Blocks the caller for up to CloseLimitMs while the session winds down. A second call, such as
// the destructor's after the player's own, finds every pointer null and does nothing.
void MediaFoundationSession::close()
{
    if (m_events)
        m_events->detach();
    // The session winds down first; one that does not answer in time is shut
    // down all the same.
    if (m_session && SUCCEEDED(m_session->Close()))
        m_events->waitUntilClosed(CloseLimitMs);
    // The session goes before its source: the other way round, Wine's source
    // now and then frees its parser twice, a while after both have gone.
    if (m_session)
        m_session->Shutdown();
    if (m_events)
        m_events->forgetSession();
    // Shutting down the session does not shut down the source; whoever created it must.
    if (m_source)
        m_source->Shutdown();
    // Whatever still holds the stream, the file itself closes here.
    if (m_stream)
        m_stream->Close();
    m_clock.Reset();
    m_events.Reset();
    m_session.Reset();
    m_audio.Reset();
    m_presentation.Reset();
    m_source.Reset();
    m_stream.Reset();
}
