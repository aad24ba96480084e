/*
 * Switches one picture box between the pictures of two others, comparing cache keys so that no
 * pixels are compared.
 */
#include "ui/AlbumArt.h"

#include "ui/PictureBox.h"

namespace AlbumArt {

void Toggle(PictureBox &shown, const PictureBox &front, const PictureBox &back)
{
    const qint64 frontKey = front.picture().cacheKey();
    const qint64 shownKey = shown.picture().cacheKey();
    if (frontKey == shownKey)
        shown.setPicture(back.picture());
    else
        shown.setPicture(front.picture());
}

} // namespace AlbumArt
