#include "app/ProcessSetup.h"

#include <cstdio>

#include <windows.h>

struct ProcessSetup::Parts
{
};

// A window program has no console of its own. Started from one, it joins it,
// so that --help, --version and its messages show there and Ctrl+C or closing
// the console ends it the normal way; output already sent elsewhere (a pipe, a
// file) stays there.
void ProcessSetup::JoinCallersConsole()
{
    const HANDLE output = ::GetStdHandle(STD_OUTPUT_HANDLE);
    const HANDLE error = ::GetStdHandle(STD_ERROR_HANDLE);
    const bool hadOutput = output != nullptr && output != INVALID_HANDLE_VALUE;
    const bool hadErrorOutput = error != nullptr && error != INVALID_HANDLE_VALUE;
    if (!::AttachConsole(ATTACH_PARENT_PROCESS))
        return;
    if (!hadOutput)
        std::freopen("CONOUT$", "w", stdout);
    if (!hadErrorOutput)
        std::freopen("CONOUT$", "w", stderr);
}

ProcessSetup::ProcessSetup()
    : m_parts(std::make_unique<Parts>())
{
}

ProcessSetup::~ProcessSetup() = default;

// Media Foundation is started by the engine itself, per player.
bool ProcessSetup::startEngine(QString *)
{
    return true;
}
