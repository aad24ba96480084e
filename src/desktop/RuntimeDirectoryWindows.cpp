#include "desktop/RuntimeDirectory.h"

#include "tracks/UserDirectories.h"

namespace RuntimeDirectory {

// The temporary folder is the user's own on Windows (in their local
// application data), and there is no other one to settle on.
void SettleTemporaryDirectory()
{
}

QString Path()
{
    return UserDirectories::Temporary();
}

} // namespace RuntimeDirectory
