#pragma once

class PictureBox;

namespace AlbumArt {

// Turns the album over: when `shown` holds the very picture object that `front`
// holds, it takes `back`'s; otherwise it takes `front`'s. Identity, not content,
// decides, so a separately loaded copy of the front counts as "not the front".
void Toggle(PictureBox &shown, const PictureBox &front, const PictureBox &back);

} // namespace AlbumArt
