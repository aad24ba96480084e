#pragma once

#include <QString>

class QWidget;

// Where this program meets the rest of the desktop session.
namespace DesktopPaths {

// The identifier of the desktop entry, the AppStream component and the icon.
inline constexpr char AppId[] = "example.thequillfen.TheQuillfen";

// The user's private runtime directory (XDG_RUNTIME_DIR, or the fallback Qt
// creates for the user); empty when there is none that only the user can write.
QString RuntimeDirectory();

// Brings a window to the front, restoring it when it is minimised.
void RaiseWindow(QWidget *window);

} // namespace DesktopPaths
