// Tells a window that the session ends, as Windows does at log-off: first
// WM_QUERYENDSESSION, then, as nobody objects, WM_ENDSESSION. Windows ends the
// program as soon as WM_ENDSESSION returns, so whatever the program must do on
// its way out is done by then. `end-session <window title>`; exit status 0 once
// both were delivered, 1 when there is no such window, 2 when it did not answer.
#include <windows.h>

#include <cwchar>

int wmain(int argc, wchar_t *argv[])
{
    if (argc != 2)
        return 1;
    const HWND window = ::FindWindowW(nullptr, argv[1]);
    if (!window)
        return 1;
    DWORD_PTR answer = 0;
    if (!::SendMessageTimeoutW(window, WM_QUERYENDSESSION, 0, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000,
                               &answer))
        return 2;
    if (!::SendMessageTimeoutW(window, WM_ENDSESSION, TRUE, ENDSESSION_LOGOFF, SMTO_NORMAL, 10000,
                               &answer))
        return 2;
    return 0;
}
