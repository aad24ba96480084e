#pragma once

// Who and what the program carries, in one place: the band, the album, the
// name the desktop knows the program by, and where the album's pictures and
// tracks sit among the packaged resources. The window's own texts keep the
// words its design gives them.
namespace Album {

inline constexpr char Band[] = "The Quillfen";
inline constexpr char Title[] = "Amberlight";

// The name of the desktop entry, the AppStream component and the icon. The
// build sets it, from the same value that names the installed files.
#ifndef QUILLFEN_APP_ID
#error "QUILLFEN_APP_ID comes from the build"
#endif
inline constexpr char AppId[] = QUILLFEN_APP_ID;

inline constexpr char FrontCover[] = ":/album/front.jpg";
inline constexpr char FrontCover2x[] = ":/album/front@2x.jpg";
inline constexpr char BackCover[] = ":/album/back.jpg";
inline constexpr char BackCover2x[] = ":/album/back@2x.jpg";
inline constexpr char Icon[] = ":/album/icon.png";
// The tracks and the playlist, each under its resource number (":/CUSTOM/101").
inline constexpr char NumberedItems[] = ":/CUSTOM/";

} // namespace Album
