/*
 * Holds what the field objects have in common: placement and direction, the track step, script
 * parameters, the ground shadow, the object list, and the angle and colour helpers. The list owns
 * its objects through shared pointers, and Update looks up its own entry there to step the track.
 * The shadow texture is one reference-counted global, and a flag on each object records that it
 * took a reference.
 */
#include "field/object.h"

#include <cmath>

#include "field/track.h"
#include "platform/log.h"
#include "render/d3d_app.h"
#include "render/texture.h"

namespace detail_field_object {

D3DTexture* g_shadow_texture = nullptr;

constexpr float kDirections[8] = {0.0f,       0.78539819f, 1.57079637f, 2.35619450f,
                                  3.14159274f, 3.92699075f, 4.71238899f, 5.49778748f};

std::uint32_t ColourByte(float c) {
  if (c >= 1.0f) return 255u;
  // The negated test also sends NaN to 0; 0.5 rounds to 128.
  if (!(c > 0.0f)) return 0u;
  return static_cast<std::uint32_t>(std::trunc(c * 255.0f + 0.5f));
}

}  // namespace detail_field_object

namespace olvast {

namespace dfo = detail_field_object;

CObject::CObject(const ObjectDesc& d) : desc(d) {}

CObject::~CObject() {
  if (dfo::g_shadow_texture && (flags & ObjectFlag::HoldsShadow)) {
    // At a count of zero the texture is gone, so the global must not keep pointing at it.
    if (dfo::g_shadow_texture->Release() == 0) dfo::g_shadow_texture = nullptr;
  }
}

bool CObject::Load(const char*) {
  LogPrintf("%s Loading.", ClassName());
  return true;
}

// The height offset is added unscaled: size 1.5, radius 0.5, height 2 and offset 0.1 give 0.75 and
// 3.1.
D3DXVECTOR3* CObject::GetCylinder(D3DXVECTOR3* out) const {
  *out = D3DXVECTOR3(desc.size * desc.radius, desc.size * desc.height + desc.height_offset, 0.0f);
  return out;
}

void CObject::SetYaw(float angle) { SetRotation(angle, rotation.x, rotation.z); }

// The double modulo accepts negative indices: -1 becomes 7.
void CObject::SetDirection(int index) { SetYaw(dfo::kDirections[((index % 8) + 8) % 8]); }

int CObject::GetDirection() const { return AngleToDirection8(GetYaw()); }

void CObject::Update(double frame_time) {
  if (!(flags & ObjectFlag::Active)) return;
  const double t = frame_time * time_scale;
  if (t > 0.0) StepObjectTrack(FindObjectEntry(this), t);
}

void CObject::SetParameter(std::size_t index, std::int32_t value) {
  // Slots skipped by a growing index read as 0.
  if (index >= parameters.size()) parameters.resize(index + 1, 0);
  parameters[index] = value;
}

void CObject::HoldShadowTexture() {
  // The flag limits an object to one reference however often this is called.
  if (!dfo::g_shadow_texture || (flags & ObjectFlag::HoldsShadow)) return;
  dfo::g_shadow_texture->AddRef();
  flags |= ObjectFlag::HoldsShadow;
}

void CObject::DrawShadow() {
  D3DTexture* texture = dfo::g_shadow_texture;
  if (!texture || desc.radius == 0.0f || !g_d3dApp || !g_d3dApp->device) return;
  IDirect3DDevice9Ex* device = g_d3dApp->device;
  const float h = desc.radius * desc.size * scale.x;
  // The object's own height is ignored, so the shadow stays on the ground when the object rises.
  const float y = desc.shadow_height + 0.2f;
  const float cx = position.x + offset.x, cz = position.z + offset.z;
  struct Vertex {
    float x, y, z, rhw;
    D3DCOLOR colour;
    float u, v;
  };
  static_assert(sizeof(Vertex) == 28);
  // Each row is x, z, u, v, in triangle-strip order.
  const float corners[4][4] = {{cx - h, cz + h, 0.0f, 0.0f},
                               {cx + h, cz + h, 1.0f, 0.0f},
                               {cx - h, cz - h, 0.0f, 1.0f},
                               {cx + h, cz - h, 1.0f, 1.0f}};
  Vertex v[4];
  const D3DVIEWPORT9& viewport = g_d3dApp->viewport;
  for (int i = 0; i < 4; ++i) {
    const D3DXVECTOR3 p(corners[i][0], y, corners[i][1]);
    D3DXVECTOR4 s;
    D3DXVec3Transform(&s, &p, &g_d3dApp->viewProjViewport);
    // The vertices are already in screen space, so the division by w is done here and its
    // reciprocal is handed on.
    const float rhw = 1.0f / s.w;
    const float z = s.z * rhw;
    // A depth outside the viewport's range (or none at all) draws nothing.
    if (!(z >= viewport.MinZ && z <= viewport.MaxZ)) return;
    v[i] = Vertex{s.x * rhw, s.y * rhw, z, rhw, 0xFFFFFFFFu, corners[i][2], corners[i][3]};
  }
  const HRESULT hr = device->SetTexture(0, texture->texture);
  if (FAILED(hr)) LogFailure("D3D_SetTexture", hr);
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  device->DrawPrimitiveUP(D3DPT_TRIANGLESTRIP, 2, v, sizeof(Vertex));
}

std::vector<ObjectPtr>& ObjectList() {
  static std::vector<ObjectPtr> list;
  return list;
}

ObjectPtr FindObjectById(int id) {
  for (const ObjectPtr& o : ObjectList()) {
    if (o && o->id == id) return o;
  }
  return nullptr;
}

// The returned copy keeps the object alive while the caller uses it; an unlisted object gives an
// empty pointer.
ObjectPtr FindObjectEntry(const CObject* object) {
  for (const ObjectPtr& o : ObjectList()) {
    if (o.get() == object) return o;
  }
  return nullptr;
}

int AngleToDirection8(float radians) {
  float degrees = radians * 57.2957763671875f;
  // Converting NaN or infinity to int would be undefined.
  if (!std::isfinite(degrees)) return 0;
  if (degrees < 0.0f) degrees += (1.0f - std::trunc(degrees / 360.0f)) * 360.0f;
  degrees = std::fmod(degrees, 360.0f);
  // Adding half a sector rounds to the nearest direction, and the modulo joins the ends: 350 gives
  // 8, which becomes 0.
  return static_cast<int>((degrees + 22.5f) / 45.0f) % 8;
}

float WrapAngle(float value, float period) {
  double v = value;
  const double p = period;
  // Whole periods are added to lift a negative value: -30 with period 360 becomes 330.
  if (v < 0.0) v += (1.0 - std::trunc(v / p)) * p;
  return static_cast<float>(std::fmod(v, p));
}

D3DTexture* SharedShadowTexture() { return dfo::g_shadow_texture; }

void SetSharedShadowTexture(D3DTexture* texture) {
  // The new reference is taken first, so setting the same texture again cannot destroy it.
  if (texture) texture->AddRef();
  if (dfo::g_shadow_texture) dfo::g_shadow_texture->Release();
  dfo::g_shadow_texture = texture;
}

std::uint32_t PackObjectColour(const D3DXVECTOR4& c) {
  // Packed as alpha, red, green, blue from w, x, y, z: (1, 0.5, 0, 1) gives 0xFFFF8000.
  return dfo::ColourByte(c.w) << 24 | dfo::ColourByte(c.x) << 16 | dfo::ColourByte(c.y) << 8 | dfo::ColourByte(c.z);
}

}  // namespace olvast
