/*
 * The constructor connects the parts, so that requests from shortcuts and controls reach the rules
 * and the player, and their messages come back to the window. Load then starts the engine, clears
 * what an earlier run left in the scratch place and loads the window last. The window's closing,
 * an engine failure and destruction each lead to CleanUp, which can therefore run more than once.
 */
#include "app/Application.h"

#include "app/ControlsWiring.h"
#include "tracks/FileSystem.h"
#include "ui/ModeShortcuts.h"
#include "ui/PlayerControls.h"

Application::Application(const Options &options)
    : m_player(nullptr, options.player)
    , m_store(options.scratchDirectory, options.fallbackDirectory)
    , m_rules(m_player, m_store)
    , m_window(m_rules, m_player, options.ticks)
{
    auto *shortcuts = new ModeShortcuts(m_window);
    connect(shortcuts, &ModeShortcuts::playSingleTrackRequested, &m_rules,
            &PlayerRules::PlaySingleTrack);
    connect(shortcuts, &ModeShortcuts::repeatSingleTrackRequested, &m_rules,
            &PlayerRules::RepeatSingleTrack);
    connect(shortcuts, &ModeShortcuts::playAlbumRequested, &m_rules, &PlayerRules::PlayAlbum);
    connect(shortcuts, &ModeShortcuts::repeatAlbumRequested, &m_rules, &PlayerRules::RepeatAlbum);
    ConnectPlayerControls(m_window.playerControls(), m_player);

    connect(&m_rules, &PlayerRules::problem, &m_window, &TheQuillfen::showProblem);
    connect(&m_player, &MediaPlayer::audioUnavailable, &m_window, &TheQuillfen::showProblem);
    connect(&m_player, &MediaPlayer::audioRestored, &m_window, &TheQuillfen::showProblem);
    connect(&m_player, &MediaPlayer::engineFailed, this, &Application::fail);
    connect(&m_window, &TheQuillfen::closing, this, &Application::CleanUp);
}

// The body runs before the members are destroyed, so the player and the store can still be used
// here.
Application::~Application()
{
    // Going away gets the same clean-up as the window's closing.
    CleanUp();
}

// Both fatal checks come before the scratch file is touched. A scratch file that cannot be removed
// is only shown as a problem, and Load still returns true.
bool Application::Load(QString *error)
{
    const QStringList missing = TrackStore::missingResources();
    if (!missing.isEmpty()) {
        *error = tr("The album package inside this program is damaged: %1 is missing.")
                     .arg(missing.join(QStringLiteral(", ")));
        return false;
    }
    QString engineError;
    if (!m_player.start(&engineError)) {
        *error = tr("The audio engine could not be started: %1").arg(engineError);
        return false;
    }

    m_player.SetFileName(m_store.placeholderPath());
    QString removeError;
    if (!m_store.removeScratch(&removeError))
        m_window.showProblem(removeError);
    m_store.removeInterruptedStaging();
    m_rules.ResetMonitor();
    m_window.Load();
    return true;
}

void Application::CleanUp()
{
    // Where a file that is open cannot be deleted, the engine lets go of it first.
    if (FileSystem::OpenFilesBlockRemoval() && !m_store.placeholderPath().isEmpty())
        m_player.SetFileName(m_store.placeholderPath());
    QString error;
    if (!m_store.removeScratch(&error))
        qWarning("TheQuillfen: %s", qUtf8Printable(error));
}

void Application::fail(const QString &message)
{
    // Comes before the signal, so removal has already been tried when the receivers of fatalError
    // run.
    CleanUp();
    emit fatalError(message);
    m_window.close();
}
