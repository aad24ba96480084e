#pragma once

#include "playback/MediaFoundationPlayer.h"
#include "support/PositionReading.h"
#include "support/TemporaryCurrentDir.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QString>
#include <QTest>

#include <memory>

#include <windows.h>

// What the Media Foundation engine's tests share: a short track copied into a
// temporary current directory for each case, the real engine playing it, and a
// look at whether the engine holds a file open.

// Five seconds of a two-tone chord, 44.1 kHz stereo (tools/make-test-fixtures),
// carried in the test itself: under Wine the source tree's path means nothing.
inline const QString Fixture = QStringLiteral(":/fixtures/short.mp3");
constexpr double FixtureLength = 5.0;

// Whether some handle holds the file at `path` open: one that takes the file for
// itself, as a delete or a replacement needs it, is then refused.
inline bool isHeldOpen(const QString &path)
{
    const HANDLE handle
        = CreateFileW(reinterpret_cast<const wchar_t *>(QDir::toNativeSeparators(path).utf16()),
                      DELETE, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE)
        return GetLastError() == ERROR_SHARING_VIOLATION;
    CloseHandle(handle);
    return false;
}

inline bool copyFixture(const QString &to)
{
    if (!QFile::copy(Fixture, to))
        return false;
    // Resources are read-only, and so is a copy of one.
    return QFile::setPermissions(to, QFile::ReadOwner | QFile::WriteOwner);
}

// The test's init() and cleanup() call setUpEngine() and tearDownEngine();
// makePlayer() starts the engine.
class MediaFoundationFixture
{
protected:
    static void verifyFixture()
    {
        QVERIFY2(QFileInfo(Fixture).isFile(), qPrintable(Fixture + " is missing"));
    }

    void setUpEngine()
    {
        m_dir = std::make_unique<TemporaryCurrentDir>();
        QVERIFY(m_dir->isValid());
        m_track = m_dir->filePath(QStringLiteral("track.mp3"));
        QVERIFY(copyFixture(m_track));
    }

    // Everything goes, and then a failure the engine reported fails the case.
    void tearDownEngine()
    {
        const QString failure = m_failures && !m_failures->isEmpty()
            ? m_failures->first().first().toString()
            : QString();
        m_failures.reset();
        m_unavailable.reset();
        m_restored.reset();
        m_durations.reset();
        m_player.reset();
        m_dir.reset();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void makePlayer(MediaFoundationPlayer::Options options = {})
    {
        m_player = std::make_unique<MediaFoundationPlayer>(nullptr, options);
        m_failures = std::make_unique<QSignalSpy>(m_player.get(), &MediaPlayer::engineFailed);
        m_unavailable
            = std::make_unique<QSignalSpy>(m_player.get(), &MediaPlayer::audioUnavailable);
        m_restored = std::make_unique<QSignalSpy>(m_player.get(), &MediaPlayer::audioRestored);
        m_durations = std::make_unique<QSignalSpy>(m_player.get(), &MediaPlayer::durationChanged);
        QString error;
        QVERIFY2(m_player->start(&error), qPrintable(error));
    }

    // Plays the copied track from its start until it has passed `untilPosition` seconds.
    void playTrack(double untilPosition)
    {
        m_player->SetFileName(QStringLiteral("track.mp3"));
        QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurrentPosition() > untilPosition, Slow);
    }

    std::unique_ptr<TemporaryCurrentDir> m_dir;
    QString m_track;
    std::unique_ptr<MediaFoundationPlayer> m_player;
    std::unique_ptr<QSignalSpy> m_failures;
    std::unique_ptr<QSignalSpy> m_unavailable;
    std::unique_ptr<QSignalSpy> m_restored;
    std::unique_ptr<QSignalSpy> m_durations;
};
