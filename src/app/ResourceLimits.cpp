#include "app/ResourceLimits.h"

#include <malloc.h>
#include <sys/resource.h>

namespace ResourceLimits {

namespace {

// Measured on a desktop with a sound server and the session bus: about 28
// descriptors while playing, a few more while a track is staged and a later
// start is answered; 364 MiB of address space at most once the allocator
// keeps to two arenas. Twice that, or so, leaves room.
constexpr rlim_t NeededDescriptors = 64;
constexpr rlim_t NeededAddressSpace = rlim_t(512) * 1024 * 1024;
// glibc gives each thread an arena of its own, reserving 64 MiB of address
// space apiece: most of the 0.7-0.9 GiB the player would otherwise reserve.
constexpr int ArenasWhenLimited = 2;

} // namespace

QString Prepare()
{
    struct rlimit files
    {
    };
    if (::getrlimit(RLIMIT_NOFILE, &files) == 0) {
        // Nothing here uses select(), so descriptors above 1024 are fine.
        if (files.rlim_cur < files.rlim_max) {
            files.rlim_cur = files.rlim_max;
            ::setrlimit(RLIMIT_NOFILE, &files);
            ::getrlimit(RLIMIT_NOFILE, &files);
        }
        if (files.rlim_cur != RLIM_INFINITY && files.rlim_cur < NeededDescriptors)
            return QStringLiteral("The limit on open files (%1, see ulimit -n) is too low: the "
                                  "player needs at least %2.")
                .arg(files.rlim_cur)
                .arg(NeededDescriptors);
    }

    struct rlimit space
    {
    };
    if (::getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) {
        ::mallopt(M_ARENA_MAX, ArenasWhenLimited);
        if (space.rlim_cur < NeededAddressSpace)
            return QStringLiteral("The limit on virtual memory (%1 KiB, see ulimit -v) is too "
                                  "low: the player needs at least %2 KiB.")
                .arg(space.rlim_cur / 1024)
                .arg(NeededAddressSpace / 1024);
    }
    return {};
}

} // namespace ResourceLimits
