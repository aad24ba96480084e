#pragma once

// Where GStreamer keeps its list of plugins between runs: the user's cache
// directory, which GLib derives from HOME. An empty HOME would put it in the
// listener's current directory (./.cache), and HOME=/ at the filesystem root.
namespace EngineRegistry {

// Run before the engine starts. Leaves a usable location alone; otherwise
// points GStreamer at the account's own cache, or, when that is no private
// place either, keeps the list in memory for this run only.
void KeepOutOfTheWay();

} // namespace EngineRegistry
