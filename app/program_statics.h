#pragma once
// The program-wide objects that the game makes before its start-up: each is
// a function-local static of its owner, and this makes them in a fixed
// order, so that they are destroyed in the reverse order at exit.

namespace varune::app {

// The identity-matrix handles, the saved-record keys, the drop-chance
// engines, the 35 typed tables, the controller, floor and unit keys, the
// graphic defaults (light, material, mirror matrices, ground square, corner
// names, default view and projection, blend presets), the global xorshift
// seed. Nothing here reads a file or the settings, and nothing sets a
// process-wide locale: texts are CP932 by convention and numbers are
// formatted in the "C" locale.
void CreateProgramStatics();

}  // namespace varune::app
