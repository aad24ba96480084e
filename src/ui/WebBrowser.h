#pragma once

#include <QUrl>

class QWidget;

// Hands a web address to the desktop, which opens it in the listener's default browser.
namespace WebBrowser {

// The show command for an ordinary window.
inline constexpr qint16 ShowNormal = 1;

// True for the only addresses handed over: absolute http or https. Anything else
// (a file, a program, a custom scheme) the desktop would open or run locally.
bool IsWebAddress(const QUrl &url);

// Opens `url` with `owner`'s window as the parent of anything the desktop shows.
// False when the address is refused or the desktop could not take it.
bool Open(QWidget *owner, const QUrl &url, qint16 showCommand);

} // namespace WebBrowser
