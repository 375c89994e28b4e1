#pragma once
// Transforms, viewport and camera set through the cache in D3DApplication,
// the derived screen-space values, screen colour fills, the depth of screen
// quads, and the shared identity and default camera matrices.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "render/d3d.h"
#include "vlib/d3dx_math.h"

// The z of every screen quad (colour fills, texture quads); 0 at start.
extern float QuadDepth;

class D3DTexture;

// Null selects the back buffer; the cached viewport is read back afterwards.
HRESULT D3D_SetRenderTarget(IDirect3DTexture9* texture);
HRESULT D3D_SetRenderTarget(D3DTexture* texture);
HRESULT D3D_SetRenderTarget(std::nullptr_t);
// Caches VIEW, PROJECTION and WORLD; other types only reach the device.
HRESULT SetDeviceTransform(D3DTRANSFORMSTATETYPE type, const D3DXMATRIX* m);
// Sets the device's projection, view and world transforms back to the
// cached ones (after drawing that set its own); nothing without a device.
void RestoreDeviceTransforms();
HRESULT SetDeviceViewport(const D3DVIEWPORT9* viewport);
HRESULT SetLookAt(const float eye[3], const float lookAt[3], const float up[3]);
HRESULT SetPerspectiveFov(float fovY, float aspect, float zNear, float zFar);
// Recomputes viewDir, pixelsPerUnit, the viewport matrix and the products,
// and moves CameraVersion on.
void UpdateViewMatrices();
// Changes whenever the view, projection or viewport is recomputed: what
// was projected to the screen under an older value must be projected again.
extern std::uint32_t CameraVersion;
// rect is (left, top, right, bottom), null for the whole back buffer.
HRESULT D3D_ColorFill(const float rect[4], D3DCOLOR colour);
HRESULT D3D_ColorFill(const RECT* rect, D3DCOLOR colour);
// Moves a point toward the camera eye by distance (never closer than 5.0,
// or than it already is) and scales size alike; false when nothing moved.
bool PullTowardCamera(float point[3], float* size, float distance);

// The constant identity matrix; holders copy it and make their copy unique
// before writing (make_unique_matrix).
const std::shared_ptr<D3DXMATRIX>& identity_matrix_ptr();
std::shared_ptr<D3DXMATRIX> make_unique_matrix(const std::shared_ptr<D3DXMATRIX>& m);
// The identity handle of the world-transform guard.
const std::shared_ptr<D3DXMATRIX>& world_identity_ptr();

// The default viewport {0, 0, width, height, 0, 1}, sized on first use from
// the device's present parameters or the configured screen size.
const std::shared_ptr<D3DVIEWPORT9>& screen_metrics();

// The orbit camera and the perspective that the default matrices use.
struct DefaultCameraRecord {
  float target[3];
  float yaw, pitch, distance;
};
struct DefaultPerspectiveRecord {
  float fovY, aspect, zNear, zFar;
};
extern DefaultCameraRecord DefaultCamera;
extern DefaultPerspectiveRecord DefaultPerspective;
// DefaultCamera starts looking at the origin from (0, 100, -100) (yaw 0,
// pitch pi/4, distance 100 * sqrt(2)); DefaultPerspective starts as
// {pi/4, 1, 1, 2000}.
// Build the shared default view and projection matrices and return them.
std::shared_ptr<D3DXMATRIX> LookAtCamera();
std::shared_ptr<D3DXMATRIX> BuildDefaultProjection();
// The shared matrices, built from the records on first use when the start-up
// has not built them yet.
std::shared_ptr<D3DXMATRIX> DefaultViewMatrix();
std::shared_ptr<D3DXMATRIX> DefaultProjectionMatrix();
