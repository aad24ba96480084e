#pragma once

#include <QString>

namespace RuntimeDirectory {

// The user's private runtime directory (XDG_RUNTIME_DIR, or the fallback Qt
// creates for the user); empty when there is none that only the user can write.
QString Path();

} // namespace RuntimeDirectory
