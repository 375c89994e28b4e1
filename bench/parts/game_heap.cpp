// Every benchmark program runs with the game's heap setting, made before
// its main as the game makes it first thing.
#include "sys/heap.h"

namespace {

const bool kGameHeap = (sys::KeepFreedMemoryForReuse(), true);

}  // namespace
