#pragma once
// D3DXComputeBoundingSphere's centre and radius (the rules ask for it).
#include "vlib/d3dx_math.h"

// The bounding sphere of `count` points `stride` bytes apart: the centre is
// the mean of the points (summed in double), the radius the largest distance
// from it. D3DERR_INVALIDCALL for no points, a stride below 12 or null
// pointers.
HRESULT compute_bounding_sphere(const D3DXVECTOR3* first, UINT count, UINT stride, D3DXVECTOR3* centre,
                                float* radius);
