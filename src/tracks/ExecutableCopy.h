#pragma once

#include <QByteArrayView>

// Copies bytes that lie in this program's own executable image (the album's
// resources) into the file `fd` straight from the executable file, inside the
// kernel: the resource pages are then never faulted into this process, so a
// staged track does not count in its memory. Returns 0 when all was copied, an
// errno when copying failed, or -1 when the bytes can't be copied this way (not
// from the executable, or not supported here) and nothing was written.
int copyFromExecutable(int fd, QByteArrayView bytes);
