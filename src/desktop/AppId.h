#pragma once

// The identifier of the desktop entry, the AppStream component and the icon.
inline constexpr char AppId[] = "example.thequillfen.TheQuillfen";
