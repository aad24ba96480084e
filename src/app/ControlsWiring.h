#pragma once

class MediaPlayer;
class PlayerControls;

// Wires the listener's controls to the player: their requests one way, the
// player's state the other. The position is pushed by whoever reads it on its
// own tick (PlayerControls::setPosition).
void ConnectPlayerControls(PlayerControls &controls, MediaPlayer &player);
