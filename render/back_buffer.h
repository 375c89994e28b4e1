#pragma once
// Copies of the back buffer (backdrops, captured layers).
#include "render/d3d.h"

class D3DTexture;

// Copies the whole back buffer into level 0 of the texture, stretched with
// linear filtering.
HRESULT capture_back_buffer(D3DTexture* texture);
