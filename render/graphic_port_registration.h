#pragma once
// Registers the rendering layer's side of the framework library's device
// port (vlib/graphic_port.h): the current device of g_d3dApp, the sampler
// filter guard, the blend guard over the raw blend presets, the flat 2-D
// drawing state, the world-transform reset and the shared identity matrix.
// The guards recycle their storage, since every frame makes several.

// Fills varune::graphic::port(). The shell calls it once the device exists.
void RegisterGraphicPort();
