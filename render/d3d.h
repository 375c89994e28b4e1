#pragma once
// The Direct3D 9 vocabulary for the rendering layer and everything above it:
// the device interface types and constants of sys/gfx, by their usual names.
#include "sys/gfx/d3d9.h"

using namespace sys::d3d9;  // NOLINT: the Direct3D names are this program's vocabulary
