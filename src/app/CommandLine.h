#pragma once

#include <optional>

// The program's two options, --help and --version. They are answered before
// anything of the player starts: no display, no window, no scratch file and
// no one-player lock.
namespace CommandLine {

// Prints the answer to the command line and gives the exit status: 0 after the
// help or the version, 2 (with a message on stderr) for an unknown option, an
// option given a value, or an argument. Empty when the player is to start.
std::optional<int> Answer(int &argc, char **argv);

} // namespace CommandLine
