#include "desktop/RuntimeDirectory.h"

#include <QStandardPaths>

namespace RuntimeDirectory {

QString Path()
{
    // Qt checks that the directory belongs to the user and is private to them.
    return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

} // namespace RuntimeDirectory
