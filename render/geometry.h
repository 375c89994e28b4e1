#pragma once
// Small vector, ray and box routines shared by the field renderer and its
// neighbours, and the field camera steps run each frame on a field's
// settings: the eye of an orbit camera, the look-at with its shake, and
// the smoothing of camera and perspective towards their targets.
#include <cstdint>
#include <vector>

#include "render/d3d.h"
#include "render/field_extend.h"
#include "vlib/d3dx_math.h"

class ID3DXMesh;
class MeshContainer;

// A rotation turning `from` onto `to`, then the turned `upFrom` onto
// `upTo` (unit vectors expected; lengths a little above 1 are clamped).
D3DXMATRIX* AlignToDirection(D3DXMATRIX* out, const D3DXVECTOR3* from, const D3DXVECTOR3* upFrom,
                             const D3DXVECTOR3* to, const D3DXVECTOR3* upTo);
// The axis a × b and the angle turning unit vector a onto unit vector b
// (asin |a × b|, or π minus it when a · b < 0); for (anti)parallel vectors
// a perpendicular axis with angle 0 (π when opposite).
void RotationBetween(const D3DXVECTOR3* a, const D3DXVECTOR3* b, D3DXVECTOR3* axis, float* angle);
// v projected onto the plane of the unit normal n, normalised; a v along
// n falls back to the y axis (the z axis when n is the y axis).
D3DXVECTOR3* ProjectOnPlane(D3DXVECTOR3* out, const D3DXVECTOR3* normal, const D3DXVECTOR3* v);
// The camera ray through pixel (x, y) of rect (null: the back buffer) from
// the cached world, view and projection: 1; 0 with nothing written for an
// empty rectangle or without a device.
int ScreenRay(D3DXVECTOR3* origin, D3DXVECTOR3* direction, int x, int y, const RECT* rect);
// Whether p lies in the triangle seen from above (heights ignored).
bool PointInTriangleXZ(const D3DXVECTOR3* p, const D3DXVECTOR3* a, const D3DXVECTOR3* b, const D3DXVECTOR3* c);
// The closest points of the lines p0-p1 and q0-q1 with their parameters;
// false for parallel lines (the points are filled all the same).
bool ClosestPointsOfLines(D3DXVECTOR3* onP, D3DXVECTOR3* onQ, float* s, float* t, const D3DXVECTOR3* p0,
                          const D3DXVECTOR3* p1, const D3DXVECTOR3* q0, const D3DXVECTOR3* q1);
// The box of the mesh's positions, transformed as points when a transform
// is given; a lock failure is returned with min and max untouched.
HRESULT MeshBoundingBox(ID3DXMesh* mesh, D3DXVECTOR3* min, D3DXVECTOR3* max, const D3DXMATRIX* transform);
// The box of the listed vertices of the drawn mesh.
HRESULT IndexedVerticesBox(const MeshContainer* container, const std::vector<std::uint16_t>& indices,
                           D3DXVECTOR3* min, D3DXVECTOR3* max);
// The distinct vertices (ascending) of the faces of one attribute id.
HRESULT CollectMaterialVertices(const MeshContainer* container, DWORD attributeId, std::vector<std::uint16_t>* out);

// The eye of the camera: zoom away from its position, raised by the angle
// and turned by the axis.
D3DXVECTOR3* CameraEye(const SFieldCamera* camera, D3DXVECTOR3* eye);
// Sets the view from the settings' camera; a non-zero scene_value shakes
// the looked-at point by up to |scene_value| on each axis.
void ApplyFieldCamera(const SFieldSettings* settings);
// Moves the camera values towards the target by their speeds; true while
// a value is still more than 0.01 away.
bool SmoothCamera(SFieldSettings* current, double dt, double framePeriod, const SFieldCamera* target);
// The same for the perspective values and their factors.
bool SmoothPerspective(SFieldSettings* current, double dt, double framePeriod, const float target[4]);

// A uniform float in [range[0], range[1]) from the process-wide xorshift
// generator, which keeps all its state in its 16-byte record.
float random_unit_float(const float range[2]);
