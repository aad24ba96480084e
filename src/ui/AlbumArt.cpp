#include "ui/AlbumArt.h"

#include "ui/PictureBox.h"

namespace AlbumArt {

void Toggle(PictureBox &shown, const PictureBox &front, const PictureBox &back)
{
    // The whole 64-bit key: its low half counts detaches and is zero for any
    // untouched picture, so it alone could not tell two pictures apart.
    const qint64 frontKey = front.picture().cacheKey();
    const qint64 shownKey = shown.picture().cacheKey();
    if (frontKey == shownKey)
        shown.setPicture(back.picture(), back.doubleSizeSource());
    else
        shown.setPicture(front.picture(), front.doubleSizeSource());
}

} // namespace AlbumArt
