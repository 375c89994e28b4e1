/*
 * Saves Direct3D 9 device states, replaces them for a stretch of drawing, and writes the old
 * values back when the guard object is destroyed. Small guards each hold one state or binding. The
 * flat, mesh and inverted-texture records combine them, so member declaration order decides the
 * order of restoring. Blend settings travel as records that are either shared static presets or
 * fresh copies of what the device held. The device is looked up again at each step through
 * g_d3dApp, so a guard that outlives it skips the restore but still drops its COM reference. Two
 * free helpers at the end set texture filters and copy strided vertex data.
 */
#include "render/render_state.h"

#include <algorithm>
#include <cstring>

#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/shell_values.h"

namespace varune::graphic {

// Shared by the whole program and not per thread. auto_invert_texture01_t sets it to 0 for its
// lifetime and then puts back the value it found.
int shader_path_flag = 1;

namespace {

// Null both before the application object exists and while it has no device, so callers have one
// test to make. The pointer carries no added reference and must not be released.
IDirect3DDevice9Ex* Device() { return g_d3dApp ? g_d3dApp->device : nullptr; }

// A shared handle to a static record that owns nothing.
template <class T>
std::shared_ptr<T> Unowned(T* record) {
  // The empty deleter is essential: the presets live in static storage, and the default deleter
  // would call delete on them when the last handle goes.
  return std::shared_ptr<T>(record, [](T*) {});
}

// Callers get a pointer into one shared mutable table. Writing through a handle from raw_blend or
// capture would change that preset for every later user, so treat the records as read-only. The
// index equals the mode stored in the last column, and lookups rely on that.
raw_blend_t* BlendPresets() {
  static raw_blend_t presets[7] = {
      {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 0},
      {D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, 1},
      {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, 2},
      {D3DBLEND_ZERO, D3DBLEND_INVSRCCOLOR, D3DBLENDOP_ADD, 3},
      {D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR, D3DBLENDOP_ADD, 4},
      {D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, 5},
      {D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, 6},
  };
  return presets;
}

// Fields not in the parameter list keep their defaults from the struct: white texture factor,
// stage 1 result to CURRENT and stage 2 disabled. All presets therefore agree on those, and a
// device with a different texture factor matches none of them.
raw_blend_ex_t MakeEx(int mode, std::uint32_t separate, DWORD op, DWORD src, DWORD dest, DWORD opAlpha,
                      DWORD srcAlpha, DWORD destAlpha, DWORD colorOp, DWORD colorArg1, DWORD colorArg2,
                      DWORD alphaOp, DWORD alphaArg1) {
  raw_blend_ex_t r;
  r.separateAlpha = separate;
  r.blendOp = op;
  r.srcBlend = src;
  r.destBlend = dest;
  r.blendOpAlpha = opAlpha;
  r.srcBlendAlpha = srcAlpha;
  r.destBlendAlpha = destAlpha;
  r.stage1ColorOp = colorOp;
  r.stage1ColorArg1 = colorArg1;
  r.stage1ColorArg2 = colorArg2;
  r.stage1AlphaOp = alphaOp;
  r.stage1AlphaArg1 = alphaArg1;
  r.mode = mode;
  return r;
}

// The index equals the mode, as in BlendPresets. Modes 3 and 5 turn on separate alpha blending.
// Mode 5 also uses stage 1: BLENDCURRENTALPHA mixes the colour with the white texture factor by
// alpha, so at alpha 0 the source is white, and multiplying the target by it (ZERO, SRCCOLOR)
// leaves the target's colour unchanged. At alpha 1 the target is multiplied by the full source
// colour.
raw_blend_ex_t* BlendExPresets() {
  static raw_blend_ex_t presets[6] = {
      MakeEx(0, 0, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, D3DBLEND_ONE,
             D3DBLEND_ZERO, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE),
      MakeEx(1, 0, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_INVSRCALPHA, D3DBLENDOP_ADD, D3DBLEND_ONE,
             D3DBLEND_ZERO, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE),
      MakeEx(2, 0, D3DBLENDOP_ADD, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO,
             D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE),
      MakeEx(3, 1, D3DBLENDOP_REVSUBTRACT, D3DBLEND_SRCALPHA, D3DBLEND_ONE, D3DBLENDOP_REVSUBTRACT, D3DBLEND_ZERO,
             D3DBLEND_DESTALPHA, D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE),
      MakeEx(4, 0, D3DBLENDOP_ADD, D3DBLEND_ZERO, D3DBLEND_INVDESTCOLOR, D3DBLENDOP_ADD, D3DBLEND_ONE, D3DBLEND_ZERO,
             D3DTOP_DISABLE, D3DTA_TEXTURE, D3DTA_CURRENT, D3DTOP_DISABLE, D3DTA_TEXTURE),
      MakeEx(5, 1, D3DBLENDOP_ADD, D3DBLEND_ZERO, D3DBLEND_SRCCOLOR, D3DBLENDOP_ADD, D3DBLEND_INVSRCALPHA,
             D3DBLEND_ONE, D3DTOP_BLENDCURRENTALPHA, D3DTA_CURRENT, D3DTA_TFACTOR, D3DTOP_SELECTARG1, D3DTA_CURRENT),
  };
  return presets;
}

DWORD ReadRender(IDirect3DDevice9* d, D3DRENDERSTATETYPE s) {
  DWORD v = 0;
  // Resets the value in case a failed call wrote to it, so a failure gives a definite 0.
  if (FAILED(d->GetRenderState(s, &v))) v = 0;
  return v;
}

// With guard_set::never both tests fail, so the state is only saved. With if_read, a state that
// could not be read is left alone, because it could not be restored later.
bool Applies(guard_set set, bool read) {
  return set == guard_set::always || (set == guard_set::if_read && read);
}

}  // namespace

// --- Blend records ---

std::shared_ptr<raw_blend_t> raw_blend(int mode) {
  if (mode < 0 || mode > 6) return nullptr;
  return Unowned(&BlendPresets()[mode]);
}

// Without a device the three values are 0, which matches no preset since D3DBLEND_ZERO is 1, and
// the result is a record with mode -1.
std::shared_ptr<raw_blend_t> raw_blend_t::capture() {
  IDirect3DDevice9Ex* d = Device();
  raw_blend_t r;
  r.src = d ? ReadRender(d, D3DRS_SRCBLEND) : 0;
  r.dest = d ? ReadRender(d, D3DRS_DESTBLEND) : 0;
  r.op = d ? ReadRender(d, D3DRS_BLENDOP) : 0;
  // Starts at 1 because modes 0 and 1 hold the same three states. A device set to SRCALPHA,
  // INVSRCALPHA and ADD is thus reported as mode 1, and mode 0 is not returned from here.
  for (int mode = 1; mode <= 6; ++mode) {
    const raw_blend_t& p = BlendPresets()[mode];
    if (p.src == r.src && p.dest == r.dest && p.op == r.op) return Unowned(&BlendPresets()[mode]);
  }
  r.mode = -1;
  // A heap copy owned by the caller, unlike the preset handles, so changing it affects nobody
  // else.
  return std::make_shared<raw_blend_t>(r);
}

void raw_blend_t::apply() const {
  IDirect3DDevice9Ex* d = Device();
  if (!d) return;
  d->SetRenderState(D3DRS_SRCBLEND, src);
  d->SetRenderState(D3DRS_DESTBLEND, dest);
  d->SetRenderState(D3DRS_BLENDOP, op);
}

// The handle is made once and copied out. It stays valid for as long as static objects do, and
// blend_guard_t starts from it so that its holder is non-null even when no capture follows.
std::shared_ptr<raw_blend_ex_t> default_raw_blend_ex() {
  static const std::shared_ptr<raw_blend_ex_t> handle = Unowned(&BlendExPresets()[0]);
  return handle;
}

std::shared_ptr<raw_blend_ex_t> raw_blend_ex(int mode) {
  if (mode == 0) return default_raw_blend_ex();
  if (mode < 1 || mode > 5) return nullptr;
  return Unowned(&BlendExPresets()[mode]);
}

// The mode number is left out of the comparison, since a freshly read record has no meaningful
// mode yet. Narrowing separateAlpha to a byte means that only its low eight bits count: 0x100
// would compare equal to 0.
bool raw_blend_ex_t::same_states(const raw_blend_ex_t& o) const {
  return static_cast<std::uint8_t>(separateAlpha) == static_cast<std::uint8_t>(o.separateAlpha) &&
         blendOp == o.blendOp && srcBlend == o.srcBlend && destBlend == o.destBlend &&
         blendOpAlpha == o.blendOpAlpha && srcBlendAlpha == o.srcBlendAlpha && destBlendAlpha == o.destBlendAlpha &&
         textureFactor == o.textureFactor && stage1ResultArg == o.stage1ResultArg &&
         stage1ColorOp == o.stage1ColorOp && stage1ColorArg1 == o.stage1ColorArg1 &&
         stage1ColorArg2 == o.stage1ColorArg2 && stage1AlphaOp == o.stage1AlphaOp &&
         stage1AlphaArg1 == o.stage1AlphaArg1 && stage2ColorOp == o.stage2ColorOp && stage2AlphaOp == o.stage2AlphaOp;
}

bool raw_blend_ex_t::capture(std::shared_ptr<raw_blend_ex_t>* holder) {
  IDirect3DDevice9Ex* d = Device();
  if (!d || !holder) return false;
  raw_blend_ex_t r;
  // Zeros from failed reads would be applied as states: a capture that
  // could not read everything reports failure instead.
  bool ok = true;
  // The device call stands before "&& ok" so that it runs even after an earlier failure. One
  // failed read makes the final result false and no later success can reset it.
  auto render = [&](D3DRENDERSTATETYPE s, DWORD* out) { ok = SUCCEEDED(d->GetRenderState(s, out)) && ok; };
  auto stage = [&](DWORD st, D3DTEXTURESTAGESTATETYPE t, DWORD* out) {
    ok = SUCCEEDED(d->GetTextureStageState(st, t, out)) && ok;
  };
  render(D3DRS_SEPARATEALPHABLENDENABLE, &r.separateAlpha);
  render(D3DRS_BLENDOP, &r.blendOp);
  render(D3DRS_SRCBLEND, &r.srcBlend);
  render(D3DRS_DESTBLEND, &r.destBlend);
  render(D3DRS_BLENDOPALPHA, &r.blendOpAlpha);
  render(D3DRS_SRCBLENDALPHA, &r.srcBlendAlpha);
  render(D3DRS_DESTBLENDALPHA, &r.destBlendAlpha);
  render(D3DRS_TEXTUREFACTOR, &r.textureFactor);
  stage(1, D3DTSS_RESULTARG, &r.stage1ResultArg);
  stage(1, D3DTSS_COLOROP, &r.stage1ColorOp);
  stage(1, D3DTSS_COLORARG1, &r.stage1ColorArg1);
  stage(1, D3DTSS_COLORARG2, &r.stage1ColorArg2);
  stage(1, D3DTSS_ALPHAOP, &r.stage1AlphaOp);
  stage(1, D3DTSS_ALPHAARG1, &r.stage1AlphaArg1);
  stage(2, D3DTSS_COLOROP, &r.stage2ColorOp);
  stage(2, D3DTSS_ALPHAOP, &r.stage2AlphaOp);
  // Leaves before the holder is touched, so a blend_guard_t keeps the default record it started
  // with and, being unarmed, does not apply it.
  if (!ok) return false;
  // As with the plain blend records, modes 0 and 1 hold equal states, so the search begins at 1
  // and the default blend is reported as mode 1.
  for (int mode = 1; mode <= 5; ++mode) {
    if (BlendExPresets()[mode].same_states(r)) {
      *holder = Unowned(&BlendExPresets()[mode]);
      return true;
    }
  }
  r.mode = -1;
  *holder = std::make_shared<raw_blend_ex_t>(r);
  return true;
}

void raw_blend_ex_t::apply() const {
  IDirect3DDevice9Ex* d = Device();
  if (!d) return;
  d->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, separateAlpha);
  d->SetRenderState(D3DRS_BLENDOP, blendOp);
  d->SetRenderState(D3DRS_SRCBLEND, srcBlend);
  d->SetRenderState(D3DRS_DESTBLEND, destBlend);
  d->SetRenderState(D3DRS_BLENDOPALPHA, blendOpAlpha);
  d->SetRenderState(D3DRS_SRCBLENDALPHA, srcBlendAlpha);
  d->SetRenderState(D3DRS_DESTBLENDALPHA, destBlendAlpha);
  d->SetRenderState(D3DRS_TEXTUREFACTOR, textureFactor);
  d->SetTextureStageState(1, D3DTSS_RESULTARG, stage1ResultArg);
  d->SetTextureStageState(1, D3DTSS_COLOROP, stage1ColorOp);
  d->SetTextureStageState(1, D3DTSS_COLORARG1, stage1ColorArg1);
  d->SetTextureStageState(1, D3DTSS_COLORARG2, stage1ColorArg2);
  d->SetTextureStageState(1, D3DTSS_ALPHAOP, stage1AlphaOp);
  d->SetTextureStageState(1, D3DTSS_ALPHAARG1, stage1AlphaArg1);
  d->SetTextureStageState(2, D3DTSS_COLOROP, stage2ColorOp);
  d->SetTextureStageState(2, D3DTSS_ALPHAOP, stage2AlphaOp);
}

// --- Single-state guards ---

render_state_guard_t::render_state_guard_t(D3DRENDERSTATETYPE s, DWORD v, guard_set set) : state(s) {
  IDirect3DDevice9Ex* d = Device();
  if (!d) return;
  armed = SUCCEEDED(d->GetRenderState(s, &value));
  if (Applies(set, armed)) d->SetRenderState(s, v);
}

render_state_guard_t::~render_state_guard_t() {
  if (IDirect3DDevice9Ex* d = Device(); d && armed) d->SetRenderState(state, value);
}

// The sampler and type are kept because the destructor needs both to address the same state again.
// Read, set and restore follow the same rules as render_state_guard_t.
sampler_state_guard_t::sampler_state_guard_t(DWORD s, D3DSAMPLERSTATETYPE t, DWORD v, guard_set set)
    : type(t), sampler(s) {
  IDirect3DDevice9Ex* d = Device();
  if (!d) return;
  armed = SUCCEEDED(d->GetSamplerState(s, t, &value));
  if (Applies(set, armed)) d->SetSamplerState(s, t, v);
}

sampler_state_guard_t::~sampler_state_guard_t() {
  if (IDirect3DDevice9Ex* d = Device(); d && armed) d->SetSamplerState(sampler, type, value);
}

texture_stage_guard_t::texture_stage_guard_t(DWORD s, D3DTEXTURESTAGESTATETYPE t, DWORD v, guard_set set)
    : type(t), stage(s) {
  IDirect3DDevice9Ex* d = Device();
  if (!d) return;
  armed = SUCCEEDED(d->GetTextureStageState(s, t, &value));
  if (Applies(set, armed)) d->SetTextureStageState(s, t, v);
}

texture_stage_guard_t::~texture_stage_guard_t() {
  if (IDirect3DDevice9Ex* d = Device(); d && armed) d->SetTextureStageState(stage, type, value);
}

// The parameter is the format to set, while the member fvf receives the format that was active
// before.
fvf_guard_t::fvf_guard_t(DWORD f, guard_set set) {
  IDirect3DDevice9Ex* d = Device();
  if (!d) return;
  armed = SUCCEEDED(d->GetFVF(&fvf));
  if (Applies(set, armed)) d->SetFVF(f);
}

fvf_guard_t::~fvf_guard_t() {
  if (IDirect3DDevice9Ex* d = Device(); d && armed) d->SetFVF(fvf);
}

// --- Binding guards ---

void texture_guard_t::save_and_clear() {
  IDirect3DDevice9Ex* d = Device();
  // A second call after a successful one must do nothing: it would read the null binding just set,
  // lose the saved pointer and leak its reference.
  if (!d || armed) return;
  armed = SUCCEEDED(d->GetTexture(stage, &texture));
  if (armed) d->SetTexture(stage, nullptr);
}

texture_guard_t::~texture_guard_t() {
  IDirect3DDevice9Ex* d = Device();
  if (d && armed) d->SetTexture(stage, texture);
  // GetTexture added a reference that belongs to this guard. It is dropped after the rebinding,
  // when the device holds its own, and also when the device is gone, so the texture does not leak.
  if (texture) texture->Release();
}

void stream_source_guard_t::save_and_clear() {
  IDirect3DDevice9Ex* d = Device();
  if (!d || armed) return;
  // Offset and stride are saved along with the buffer, because a stream is only bound correctly
  // with all three.
  armed = SUCCEEDED(d->GetStreamSource(stream, &buffer, &offset, &stride));
  if (armed) d->SetStreamSource(stream, nullptr, 0, 0);
}

stream_source_guard_t::~stream_source_guard_t() {
  IDirect3DDevice9Ex* d = Device();
  if (d && armed) d->SetStreamSource(stream, buffer, offset, stride);
  if (buffer) buffer->Release();
}

void index_buffer_guard_t::save_and_clear() {
  IDirect3DDevice9Ex* d = Device();
  if (!d || armed) return;
  armed = SUCCEEDED(d->GetIndices(&buffer));
  if (armed) d->SetIndices(nullptr);
}

index_buffer_guard_t::~index_buffer_guard_t() {
  IDirect3DDevice9Ex* d = Device();
  if (d && armed) d->SetIndices(buffer);
  if (buffer) buffer->Release();
}

// --- Blend, transform and light guards ---

bool blend_guard_t::capture() {
  // A failed capture leaves the current blend states in place with nothing to restore. The result
  // lets flat_draw_state_t decide whether it may change them.
  armed = raw_blend_ex_t::capture(&blend);
  return armed;
}

blend_guard_t::~blend_guard_t() {
  if (armed && blend) blend->apply();
}

// Goes through SetDeviceTransform rather than the device itself, so that the cached world matrix
// and the device's matrix stay equal.
HRESULT set_world_transform(const std::shared_ptr<D3DXMATRIX>& m) {
  if (!m) return E_INVALIDARG;
  return SetDeviceTransform(D3DTS_WORLD, m.get());
}

// The matrix is allocated first because GetTransform needs storage to write into. The identity is
// set only after a successful read; otherwise drawing continues with whatever world matrix is
// current.
world_transform_guard_t::world_transform_guard_t(int) : matrix(make_unique_matrix(identity_matrix_ptr())) {
  IDirect3DDevice9Ex* d = Device();
  if (!d) return;
  armed = SUCCEEDED(d->GetTransform(D3DTS_WORLD, matrix.get()));
  if (armed) set_world_transform(world_identity_ptr());
}

world_transform_guard_t::~world_transform_guard_t() {
  if (Device() && armed) set_world_transform(matrix);
}

namespace {

// A transform read from the device into a fresh matrix (the identity when
// the read fails); whether the read worked.
bool CaptureTransform(D3DTRANSFORMSTATETYPE type, std::shared_ptr<D3DXMATRIX>* matrix) {
  *matrix = make_unique_matrix(identity_matrix_ptr());
  IDirect3DDevice9Ex* d = Device();
  // The device test comes first so that a missing device short-circuits to false, leaving the
  // identity in the matrix and the guard unarmed.
  return d && SUCCEEDED(d->GetTransform(type, matrix->get()));
}

}  // namespace

// Only reads the matrix. The current view or projection stays active until the code under the
// guard sets another one.
template <D3DTRANSFORMSTATETYPE Type>
camera_transform_guard_t<Type>::camera_transform_guard_t() {
  armed = CaptureTransform(Type, &matrix);
}

template <D3DTRANSFORMSTATETYPE Type>
camera_transform_guard_t<Type>::~camera_transform_guard_t() {
  if (Device() && armed) SetDeviceTransform(Type, matrix.get());
}

// The template's bodies are in this source file, so only the types instantiated here can be linked
// from elsewhere. Another transform type needs its own line.
template class camera_transform_guard_t<D3DTS_VIEW>;
template class camera_transform_guard_t<D3DTS_PROJECTION>;

// Saves without setting anything. make_shared zero-fills the structure, so its contents are
// defined even when the read fails.
viewport_guard_t::viewport_guard_t() : viewport(std::make_shared<D3DVIEWPORT9>()) {
  IDirect3DDevice9Ex* d = Device();
  armed = d && SUCCEEDED(d->GetViewport(viewport.get()));
}

viewport_guard_t::~viewport_guard_t() {
  if (Device() && armed) SetDeviceViewport(viewport.get());
}

const std::shared_ptr<D3DVIEWPORT9>& default_viewport() { return screen_metrics(); }

// Returns the handle itself by reference, so a caller can replace the program's light or even make
// it null; light_guard_t allows for null. make_shared zero-fills the rest, so the light's colours
// start at 0.
std::shared_ptr<D3DLIGHT9>& default_light_ptr() {
  static std::shared_ptr<D3DLIGHT9> light = [] {
    auto l = std::make_shared<D3DLIGHT9>();
    l->Type = D3DLIGHT_DIRECTIONAL;
    l->Direction = {0.0f, 1.0f, 0.0f};
    return l;
  }();
  return light;
}

std::shared_ptr<D3DMATERIAL9>& default_material_ptr() {
  static std::shared_ptr<D3DMATERIAL9> material = [] {
    auto m = std::make_shared<D3DMATERIAL9>();
    m->Diffuse = {1.0f, 1.0f, 1.0f, 1.0f};
    m->Ambient = {1.0f, 1.0f, 1.0f, 1.0f};
    return m;
  }();
  return material;
}

light_guard_t::light_guard_t(DWORD i) : index(i) {
  const std::shared_ptr<D3DLIGHT9>& shared = default_light_ptr();
  // A private copy is needed because GetLight writes into it. Reading straight into the shared
  // default would overwrite the program's light.
  light = shared ? std::make_shared<D3DLIGHT9>(*shared) : std::make_shared<D3DLIGHT9>();
  IDirect3DDevice9Ex* d = Device();
  if (!d) return;
  armed = SUCCEEDED(d->GetLight(index, light.get()));
}

light_guard_t::~light_guard_t() {
  if (IDirect3DDevice9Ex* d = Device(); d && armed) d->SetLight(index, light.get());
}

light_enable_guard_t::light_enable_guard_t(DWORD i) : index(i) {
  IDirect3DDevice9Ex* d = Device();
  if (!d) return;
  armed = SUCCEEDED(d->GetLightEnable(index, &enable));
}

light_enable_guard_t::~light_enable_guard_t() {
  if (IDirect3DDevice9Ex* d = Device(); d && armed) d->LightEnable(index, enable);
}

// --- Drawing-state records ---

void state_entries_t::add(std::uint8_t kind, DWORD unit, DWORD type, DWORD value, bool set) {
  IDirect3DDevice9Ex* d = Device();
  if (!d || count_ == kCapacity) return;
  entry& e = entries_[count_++];
  // The entry starts unarmed and the read below decides. If it fails, the entry still takes up a
  // slot but is skipped when restoring.
  e = {kind, false, unit, type, 0};
  switch (kind) {
    case 0:
      e.armed = SUCCEEDED(d->GetRenderState(static_cast<D3DRENDERSTATETYPE>(type), &e.value));
      if (set && e.armed) d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(type), value);
      break;
    case 1:
      e.armed = SUCCEEDED(d->GetSamplerState(unit, static_cast<D3DSAMPLERSTATETYPE>(type), &e.value));
      if (set && e.armed) d->SetSamplerState(unit, static_cast<D3DSAMPLERSTATETYPE>(type), value);
      break;
    default:
      e.armed = SUCCEEDED(d->GetTextureStageState(unit, static_cast<D3DTEXTURESTAGESTATETYPE>(type), &e.value));
      if (set && e.armed) d->SetTextureStageState(unit, static_cast<D3DTEXTURESTAGESTATETYPE>(type), value);
      break;
  }
}

void state_entries_t::render(D3DRENDERSTATETYPE state, DWORD value) { add(0, 0, state, value, true); }
void state_entries_t::render_saved(D3DRENDERSTATETYPE state) { add(0, 0, state, 0, false); }
void state_entries_t::sampler(DWORD s, D3DSAMPLERSTATETYPE type, DWORD value) { add(1, s, type, value, true); }
void state_entries_t::sampler_saved(DWORD s, D3DSAMPLERSTATETYPE type) { add(1, s, type, 0, false); }
void state_entries_t::stage(DWORD s, D3DTEXTURESTAGESTATETYPE type, DWORD value) { add(2, s, type, value, true); }

state_entries_t::~state_entries_t() {
  IDirect3DDevice9Ex* d = Device();
  if (!d) return;
  // Counts down without letting the unsigned index wrap: with three entries it visits 2, 1, 0. The
  // order matters when one state was added twice. Changing A to B and then to C saves A and B, and
  // going backwards writes B first and A last.
  for (std::size_t i = count_; i-- > 0;) {
    const entry& e = entries_[i];
    if (!e.armed) continue;
    switch (e.kind) {
      case 0: d->SetRenderState(static_cast<D3DRENDERSTATETYPE>(e.type), e.value); break;
      case 1: d->SetSamplerState(e.unit, static_cast<D3DSAMPLERSTATETYPE>(e.type), e.value); break;
      default: d->SetTextureStageState(e.unit, static_cast<D3DTEXTURESTAGESTATETYPE>(e.type), e.value); break;
    }
  }
}

namespace {

// Point sampling when the logical screen is shown unscaled, decided once.
DWORD FlatFilter() {
  static const DWORD filter = ScreenScale == 1.0 ? D3DTEXF_POINT : D3DTEXF_LINEAR;
  return filter;
}

}  // namespace

// The vertex format is set by the member initialiser, before the body runs. On destruction the
// members unwind backwards: blend states first, then the state entries, then index buffer, stream
// and texture, and the vertex format last.
flat_draw_state_t::flat_draw_state_t() : fvf_(D3DFVF_XYZRHW | D3DFVF_DIFFUSE, guard_set::if_read) {
  texture_.save_and_clear();
  stream_.save_and_clear();
  indices_.save_and_clear();
  states_.render(D3DRS_CULLMODE, D3DCULL_CCW);
  states_.render(D3DRS_LIGHTING, FALSE);
  states_.render(D3DRS_SPECULARENABLE, FALSE);
  states_.render(D3DRS_FOGENABLE, FALSE);
  // With the depth test off, Direct3D 9 writes no depth either, so the two depth settings after
  // this line take effect only if code under the guard turns ZENABLE on.
  states_.render(D3DRS_ZENABLE, D3DZB_FALSE);
  states_.render(D3DRS_ZWRITEENABLE, TRUE);
  states_.render(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  states_.render(D3DRS_DEPTHBIAS, 0);
  states_.render(D3DRS_SLOPESCALEDEPTHBIAS, 0);
  // Together with GREATER and a reference of 0, this discards pixels whose alpha is exactly 0 and
  // keeps those with any higher alpha.
  states_.render(D3DRS_ALPHATESTENABLE, TRUE);
  states_.render(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  states_.render(D3DRS_ALPHAREF, 0);
  states_.render(D3DRS_ALPHABLENDENABLE, TRUE);
  const DWORD f = FlatFilter();
  struct SamplerPair {
    D3DSAMPLERSTATETYPE type;
    DWORD first, second;
  };
  // Each row gives one state's value for sampler 0 and then for sampler 1. Sampler 0 clamps U and
  // V so that filtering at a picture's edge does not pull in texels from the opposite side.
  const SamplerPair samplers[] = {
      {D3DSAMP_MINFILTER, f, D3DTEXF_POINT},       {D3DSAMP_MAGFILTER, f, D3DTEXF_POINT},
      {D3DSAMP_MIPFILTER, D3DTEXF_NONE, D3DTEXF_NONE}, {D3DSAMP_MIPMAPLODBIAS, 0, 0},
      {D3DSAMP_MAXMIPLEVEL, 0, 0},                  {D3DSAMP_MAXANISOTROPY, 1, 1},
      {D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP}, {D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP, D3DTADDRESS_WRAP},
      {D3DSAMP_ADDRESSW, D3DTADDRESS_WRAP, D3DTADDRESS_WRAP},  {D3DSAMP_BORDERCOLOR, 0, 0},
  };
  for (const SamplerPair& s : samplers) {
    states_.sampler(0, s.type, s.first);
    states_.sampler(1, s.type, s.second);
  }
  // The default blend is applied only if the old one was captured in full, because otherwise it
  // could not be put back. It also disables stage 1, so only stage 0 shapes the pixel.
  if (blend_.capture()) default_raw_blend_ex()->apply();
}

// The light members are built before this body runs, so light 0 and its enable flag are already
// saved here. They are not changed by this record; code under it may change them and have them
// restored.
mesh_draw_state_t::mesh_draw_state_t() {
  texture_.save_and_clear();
  stream_.save_and_clear();
  indices_.save_and_clear();
  states_.render(D3DRS_CULLMODE, D3DCULL_CCW);
  states_.render(D3DRS_LIGHTING, TRUE);
  // A saved entry keeps the caller's ambient colour in force but lets the drawing code alter it
  // freely. The specular and fog states are handled the same way.
  states_.render_saved(D3DRS_AMBIENT);
  states_.render_saved(D3DRS_SPECULARENABLE);
  states_.render(D3DRS_ZENABLE, D3DZB_TRUE);
  states_.render(D3DRS_ZWRITEENABLE, TRUE);
  states_.render(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  states_.render(D3DRS_DEPTHBIAS, 0);
  states_.render(D3DRS_SLOPESCALEDEPTHBIAS, 0);
  states_.render(D3DRS_ALPHATESTENABLE, TRUE);
  states_.render(D3DRS_ALPHAFUNC, D3DCMP_GREATER);
  states_.render(D3DRS_ALPHAREF, 0);
  states_.render(D3DRS_ALPHABLENDENABLE, TRUE);
  for (D3DRENDERSTATETYPE s : {D3DRS_FOGENABLE, D3DRS_FOGVERTEXMODE, D3DRS_FOGTABLEMODE, D3DRS_FOGCOLOR,
                               D3DRS_RANGEFOGENABLE, D3DRS_FOGSTART, D3DRS_FOGEND}) {
    states_.render_saved(s);
  }
  // These filters must be recorded before ApplyTextureFilters runs at the end of the constructor,
  // or the saved values would be the new ones.
  states_.sampler_saved(0, D3DSAMP_MINFILTER);
  states_.sampler(1, D3DSAMP_MINFILTER, D3DTEXF_POINT);
  states_.sampler_saved(0, D3DSAMP_MAGFILTER);
  states_.sampler(1, D3DSAMP_MAGFILTER, D3DTEXF_POINT);
  states_.sampler(0, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  states_.sampler(1, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  states_.sampler(0, D3DSAMP_MIPMAPLODBIAS, 0);
  states_.sampler(1, D3DSAMP_MIPMAPLODBIAS, 0);
  states_.sampler(0, D3DSAMP_MAXMIPLEVEL, 0);
  states_.sampler(1, D3DSAMP_MAXMIPLEVEL, 0);
  states_.sampler_saved(0, D3DSAMP_MAXANISOTROPY);
  states_.sampler(1, D3DSAMP_MAXANISOTROPY, 1);
  // Unlike the flat record, the current blend stays active; the capture only guarantees that later
  // blend changes are undone.
  blend_.capture();
  // light_ and light_enable_ have saved light 0; the filters of sampler 0
  // come back through the saved entries above.
  if (Device()) ApplyTextureFilters(0, TextureFilterMin, TextureFilterMag);
}

// Stage 0 computes the white constant minus the texture and passes the texture's alpha through;
// stage 1 multiplies both by the diffuse values. A texture red of 0.2 becomes 0.8, and with a
// diffuse red of 0.5 the result is 0.4. Disabling stage 2 ends the chain there.
auto_invert_texture01_t::auto_invert_texture01_t() {
  stages_.stage(0, D3DTSS_CONSTANT, 0xFFFFFFFFu);
  stages_.stage(0, D3DTSS_COLORARG1, D3DTA_CONSTANT);
  stages_.stage(0, D3DTSS_COLOROP, D3DTOP_SUBTRACT);
  stages_.stage(0, D3DTSS_COLORARG2, D3DTA_TEXTURE);
  stages_.stage(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
  stages_.stage(0, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
  stages_.stage(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
  stages_.stage(1, D3DTSS_COLOROP, D3DTOP_MODULATE);
  stages_.stage(1, D3DTSS_COLORARG2, D3DTA_DIFFUSE);
  stages_.stage(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
  stages_.stage(1, D3DTSS_ALPHAOP, D3DTOP_MODULATE);
  stages_.stage(1, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE);
  stages_.stage(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
  stages_.stage(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
  // Keeps the earlier value rather than assuming 1, so nested records leave the flag at 0 until
  // the outermost one ends.
  saved_flag_ = shader_path_flag;
  shader_path_flag = 0;
}

auto_invert_texture01_t::~auto_invert_texture01_t() { shader_path_flag = saved_flag_; }

}  // namespace varune::graphic

// Works outside the guards and saves nothing: a caller that needs the old filters must have
// recorded them first.
void ApplyTextureFilters(DWORD lastSampler, int minSetting, int magSetting) {
  IDirect3DDevice9Ex* d = g_d3dApp ? g_d3dApp->device : nullptr;
  if (!d) return;
  auto filter = [](int setting, DWORD* anisotropy) {
    *anisotropy = 1;
    // Zero and negative settings both mean point sampling. Larger settings double the sample
    // count: 2 gives 2, 3 gives 4, 4 gives 8. The cap of 30 keeps the shift within 32 bits for
    // huge settings.
    if (setting <= 0) return static_cast<DWORD>(D3DTEXF_POINT);
    if (setting == 1) return static_cast<DWORD>(D3DTEXF_LINEAR);
    *anisotropy = 1u << std::min(setting - 1, 30);
    return static_cast<DWORD>(D3DTEXF_ANISOTROPIC);
  };
  DWORD minAniso = 1, magAniso = 1;
  const DWORD minFilter = filter(minSetting, &minAniso);
  const DWORD magFilter = filter(magSetting, &magAniso);
  // The second bound limits the loop to existing samplers however large lastSampler is.
  for (DWORD s = 0; s <= lastSampler && s < kMaxSamplers; ++s) {
    d->SetSamplerState(s, D3DSAMP_MINFILTER, minFilter);
    d->SetSamplerState(s, D3DSAMP_MAGFILTER, magFilter);
    // A sampler has one anisotropy value for both filters, so the larger request wins: a min
    // setting of 1 and a mag setting of 3 give max(1, 4) = 4.
    d->SetSamplerState(s, D3DSAMP_MAXANISOTROPY, std::max(minAniso, magAniso));
  }
}

void CopyStrided(void* dest, const void* src, UINT count, UINT destStride, UINT srcStride, UINT elementSize) {
  if (dest == src || count == 0 || !dest || !src) return;
  auto* d = static_cast<std::uint8_t*>(dest);
  const auto* s = static_cast<const std::uint8_t*>(src);
  // Tightly packed arrays on both sides have no gaps to preserve, so one block move does the work.
  // The count is widened first so that the product is computed in size_t.
  if (destStride == elementSize && srcStride == elementSize) {
    std::memmove(d, s, static_cast<std::size_t>(count) * elementSize);
    return;
  }
  const UINT n = std::min({srcStride, destStride, elementSize});
  // Converting 28-byte elements to 36-byte ones with elementSize 36 gives n = 28 and fill = 8, so
  // each output ends in eight zero bytes. If destStride exceeds elementSize, the bytes beyond
  // elementSize are left untouched.
  const UINT fill = std::min(destStride, elementSize) - n;
  for (UINT i = 0; i < count; ++i) {
    std::memmove(d, s, n);
    if (fill) std::memset(d + n, 0, fill);
    d += destStride;
    s += srcStride;
  }
}
