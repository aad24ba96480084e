/*
 * Passes a web address to the system's handler, ShellExecuteW on Windows and QDesktopServices
 * elsewhere, once IsWebAddress() has accepted it. True means that the system took the request, not
 * that a page loaded.
 */
#include "ui/WebBrowser.h"

#include <QWidget>

#ifdef Q_OS_WIN
#include <qt_windows.h>
#include <shellapi.h>

#include <string>
#else
#include <QDesktopServices>
#endif

namespace WebBrowser {

bool IsWebAddress(const QUrl &url)
{
    const QString scheme = url.scheme();
    return url.isValid() && !url.host().isEmpty()
        && (scheme == QLatin1String("https") || scheme == QLatin1String("http"));
}

bool Open(QWidget *owner, const QUrl &url, qint16 showCommand)
{
    // Comes before either system call, because both would also open other kinds of target, such as
    // local files.
    if (!IsWebAddress(url)) {
        qWarning("TheQuillfen: not opening %s: only http and https addresses are opened.",
                 qUtf8Printable(url.toDisplayString()));
        return false;
    }
#ifdef Q_OS_WIN
    // The wide-character call: the 8-bit one loses every character outside the code page.
    const std::wstring address = url.toString(QUrl::FullyEncoded).toStdWString();
    // A null owner is allowed: the call then has no parent window.
    const HWND window = owner ? reinterpret_cast<HWND>(owner->window()->winId()) : nullptr;
    const HINSTANCE result
        = ShellExecuteW(window, L"open", address.c_str(), nullptr, nullptr, showCommand);
    // Values above 32 mean success.
    return reinterpret_cast<INT_PTR>(result) > 32;
#else
    Q_UNUSED(owner);
    Q_UNUSED(showCommand);
    return QDesktopServices::openUrl(url);
#endif
}

} // namespace WebBrowser
