#pragma once
// How the process heap hands out and gives back memory.

namespace sys {

// The heap keeps freed memory for the next blocks: blocks below 32 MiB (a
// picture of a few megabytes) come from the heap instead of mappings of
// their own, and up to 128 MiB of freed room stays instead of going back to
// the system, so a block made after another is freed touches no new pages.
// Called once, early in the game's start-up.
void KeepFreedMemoryForReuse();

}  // namespace sys
