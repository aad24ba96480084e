#pragma once

#include <QString>

// The process limits the player runs under. Too few descriptors or too little
// address space make Qt, the X connection and the sound libraries crash, abort
// or hang deep inside, past any clean-up; so the limits are raised where the
// system allows, and a start that would still lack them ends at once, before
// the lock or the scratch file exist.
namespace ResourceLimits {

// Raises the soft limit on open files to the hard one, and keeps the memory
// allocator from reserving address space per thread when that space is
// limited. Empty when the player can run; otherwise the message to end with.
QString Prepare();

} // namespace ResourceLimits
