/*
 * Requests flow from the controls to the player, and playback state and duration flow back, so the
 * controls show what the player reports rather than what was clicked.
 */
#include "app/ControlsWiring.h"

#include "playback/MediaPlayer.h"
#include "ui/PlayerControls.h"

void ConnectPlayerControls(PlayerControls &controls, MediaPlayer &player)
{
    QObject::connect(&controls, &PlayerControls::playRequested, &player,
                     &MediaPlayer::listenerPlay);
    QObject::connect(&controls, &PlayerControls::pauseRequested, &player,
                     &MediaPlayer::listenerPause);
    QObject::connect(&controls, &PlayerControls::stopRequested, &player,
                     &MediaPlayer::listenerStop);
    QObject::connect(&controls, &PlayerControls::seekRequested, &player, &MediaPlayer::seek);
    QObject::connect(&controls, &PlayerControls::volumeRequested, &player, &MediaPlayer::setVolume);
    // Every state other than Playing is shown as not playing.
    auto showPlayback = [&controls, &player] {
        controls.setPlaying(player.playback() == MediaPlayer::Playback::Playing);
    };
    QObject::connect(&player, &MediaPlayer::playbackChanged, &controls, showPlayback);
    QObject::connect(&player, &MediaPlayer::durationChanged, &controls,
                     &PlayerControls::setDuration);
    // The connections carry only later changes, so the current state and duration are copied once
    // here; otherwise controls connected mid-track would stay wrong until the next change.
    showPlayback();
    controls.setDuration(player.duration());
}
