#pragma once

#include "app/ControlsWiring.h"
#include "playback/GStreamerPlayer.h"
#include "support/OpenFiles.h"
#include "support/PositionReading.h"
#include "support/TemporaryCurrentDir.h"
#include "ui/PlayerControls.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <memory>

// What the engine tests share: a short track copied into a temporary current
// directory for each case, the real engine playing it and the player's controls
// shown beside it, and ways to read the position as the window does.

// Five seconds of a two-tone chord, 44.1 kHz stereo (tools/make-test-fixtures).
inline const QString Fixture = QStringLiteral(QUILLFEN_TEST_FIXTURES "/short.mp3");
constexpr double FixtureLength = 5.0;

// The test's init() and cleanup() call setUpEngine() and tearDownEngine();
// makePlayer() starts the engine and shows its controls.
class EngineFixture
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
        QVERIFY(QFile::copy(Fixture, m_track));
        m_canonicalTrack = QFileInfo(m_track).canonicalFilePath();
    }

    // Everything goes, and then a failure the engine reported fails the case.
    void tearDownEngine()
    {
        const QString failure = m_failures && !m_failures->isEmpty()
            ? m_failures->first().first().toString()
            : QString();
        m_failures.reset();
        m_unavailable.reset();
        m_controls.reset();
        m_player.reset();
        m_dir.reset();
        QVERIFY2(failure.isEmpty(), qPrintable(failure));
    }

    void makePlayer(GStreamerPlayer::Options options = { {}, false })
    {
        m_player = std::make_unique<GStreamerPlayer>(nullptr, options);
        m_failures = std::make_unique<QSignalSpy>(m_player.get(), &GStreamerPlayer::engineFailed);
        m_unavailable
            = std::make_unique<QSignalSpy>(m_player.get(), &GStreamerPlayer::audioUnavailable);
        QString error;
        QVERIFY2(m_player->start(&error), qPrintable(error));
        m_controls = std::make_unique<PlayerControls>();
        ConnectPlayerControls(*m_controls, *m_player);
        m_controls->resize(PlayerControls::DesignSize);
        m_controls->show();
        QVERIFY(QTest::qWaitForWindowExposed(m_controls.get()));
    }

    // Plays the copied track from its start until it has passed `untilPosition` seconds.
    void playTrack(double untilPosition)
    {
        m_player->SetFileName(QStringLiteral("track.mp3"));
        QTRY_VERIFY_WITH_TIMEOUT(m_player->GetCurrentPosition() > untilPosition, Slow);
    }

    QToolButton *button(const char *name) const
    {
        return m_controls->findChild<QToolButton *>(QLatin1String(name));
    }

    bool playButtonSays(const char *name) const
    {
        return button("PlayPause")->accessibleName() == QLatin1String(name);
    }

    std::unique_ptr<TemporaryCurrentDir> m_dir;
    QString m_track;
    QString m_canonicalTrack;
    std::unique_ptr<GStreamerPlayer> m_player;
    std::unique_ptr<PlayerControls> m_controls;
    std::unique_ptr<QSignalSpy> m_failures;
    std::unique_ptr<QSignalSpy> m_unavailable;
};
