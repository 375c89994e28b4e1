#pragma once
// Render-state records and guards. Drawing code changes device states for
// a moment and must leave the device as it found it: a guard reads a state
// when it is made, sets a new value, and writes the old value back when it
// ends, but only when the read succeeded ("armed"). Guards declared one
// after another end in reverse order, so nested guards of one state give
// back the outermost value.
//
// - The single-state family (render_state_guard_t and its typed members
//   render_state_guard<S>, sampler_state_guard_t, filter_guard_t) sets its
//   value even when the read failed.
// - The entries of the drawing-state records (flat_draw_state_t,
//   mesh_draw_state_t, auto_invert_texture01_t) set only what they could
//   read; "saved" entries are read for restoring and not set.
// - The binding guards (texture, stream 0, index buffer) save the binding
//   and clear it; their end rebinds it and drops the reference the read took.
//
// Every guard works on the device of g_d3dApp; without one, nothing is read
// or set and nothing is restored.
#include <cstddef>
#include <cstdint>
#include <memory>

#include "render/d3d.h"
#include "vlib/d3dx_math.h"

namespace varune::graphic {

// --- Blend records ---

// SRCBLEND, DESTBLEND and BLENDOP with the preset number (-1 for other values).
struct raw_blend_t {
  DWORD src = D3DBLEND_SRCALPHA;
  DWORD dest = D3DBLEND_INVSRCALPHA;
  DWORD op = D3DBLENDOP_ADD;
  int mode = 0;

  // The first of presets 1 to 6 equal to the device's three states (a
  // failed read counts as 0), else a new record with mode -1.
  static std::shared_ptr<raw_blend_t> capture();
  // Sets the three render states.
  void apply() const;
};
// mode 0 is the default record, 1 to 6 the presets; null for other numbers.
std::shared_ptr<raw_blend_t> raw_blend(int mode);

// The blend-related render states and the texture-stage states of stages 1
// and 2 that the blend presets use.
struct raw_blend_ex_t {
  std::uint32_t separateAlpha = 0;  // SEPARATEALPHABLENDENABLE
  DWORD blendOp = D3DBLENDOP_ADD;
  DWORD srcBlend = D3DBLEND_SRCALPHA;
  DWORD destBlend = D3DBLEND_INVSRCALPHA;
  DWORD blendOpAlpha = D3DBLENDOP_ADD;
  DWORD srcBlendAlpha = D3DBLEND_ONE;
  DWORD destBlendAlpha = D3DBLEND_ZERO;
  D3DCOLOR textureFactor = 0xFFFFFFFFu;
  DWORD stage1ResultArg = D3DTA_CURRENT;
  DWORD stage1ColorOp = D3DTOP_DISABLE;
  DWORD stage1ColorArg1 = D3DTA_TEXTURE;
  DWORD stage1ColorArg2 = D3DTA_CURRENT;
  DWORD stage1AlphaOp = D3DTOP_DISABLE;
  DWORD stage1AlphaArg1 = D3DTA_TEXTURE;
  DWORD stage2ColorOp = D3DTOP_DISABLE;
  DWORD stage2AlphaOp = D3DTOP_DISABLE;
  int mode = 0;

  // Reads the sixteen states and stores in *holder the first of presets 1
  // to 5 with the same values (separateAlpha compared as a byte), else a
  // new record with mode -1. False (holder untouched) without a device or
  // when a read failed.
  static bool capture(std::shared_ptr<raw_blend_ex_t>* holder);
  // The eight render states, then the eight stage states, in field order.
  void apply() const;
  // The sixteen values compare equal.
  bool same_states(const raw_blend_ex_t& other) const;
};
// The mode-0 record (a handle that owns nothing; every call returns a copy).
std::shared_ptr<raw_blend_ex_t> default_raw_blend_ex();
// Presets 1 to 5 (0 is the default record); null for other numbers.
std::shared_ptr<raw_blend_ex_t> raw_blend_ex(int mode);

// --- Single-state guards ---

// Whether a guard sets its value: always (the single-state family), only
// after a successful read (record entries), or never (saved entries).
enum class guard_set : std::uint8_t { always, if_read, never };

class render_state_guard_t {
 public:
  render_state_guard_t(D3DRENDERSTATETYPE state, DWORD value, guard_set set = guard_set::always);
  ~render_state_guard_t();
  render_state_guard_t(const render_state_guard_t&) = delete;
  render_state_guard_t& operator=(const render_state_guard_t&) = delete;

  D3DRENDERSTATETYPE state;
  DWORD value = 0;  // the saved value
  bool armed = false;
};

// Values of the family members that set a fixed value.
template <D3DRENDERSTATETYPE S>
struct render_state_fixed_value;
template <> struct render_state_fixed_value<D3DRS_STENCILPASS> { static constexpr DWORD value = D3DSTENCILOP_KEEP; };
template <> struct render_state_fixed_value<D3DRS_STENCILFAIL> { static constexpr DWORD value = D3DSTENCILOP_KEEP; };
template <> struct render_state_fixed_value<D3DRS_STENCILFUNC> { static constexpr DWORD value = D3DCMP_ALWAYS; };
template <> struct render_state_fixed_value<D3DRS_STENCILWRITEMASK> { static constexpr DWORD value = 0xFFFFFFFFu; };
template <> struct render_state_fixed_value<D3DRS_STENCILMASK> { static constexpr DWORD value = 0xFFFFFFFFu; };
template <> struct render_state_fixed_value<D3DRS_ALPHABLENDENABLE> { static constexpr DWORD value = TRUE; };
template <> struct render_state_fixed_value<D3DRS_BLENDOP> { static constexpr DWORD value = D3DBLENDOP_ADD; };
template <> struct render_state_fixed_value<D3DRS_SRCBLEND> { static constexpr DWORD value = D3DBLEND_SRCALPHA; };
template <> struct render_state_fixed_value<D3DRS_ZWRITEENABLE> { static constexpr DWORD value = FALSE; };
template <> struct render_state_fixed_value<D3DRS_LIGHTING> { static constexpr DWORD value = FALSE; };

// A member of the family: render_state_guard<D3DRS_STENCILPASS> g; sets
// KEEP; render_state_guard<D3DRS_ZFUNC> g(D3DCMP_LESS); sets the value given.
template <D3DRENDERSTATETYPE S>
class render_state_guard : public render_state_guard_t {
 public:
  explicit render_state_guard(DWORD v) : render_state_guard_t(S, v) {}
  render_state_guard()
    requires requires { render_state_fixed_value<S>::value; }
      : render_state_guard_t(S, render_state_fixed_value<S>::value) {}
};

class sampler_state_guard_t {
 public:
  sampler_state_guard_t(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value, guard_set set = guard_set::always);
  ~sampler_state_guard_t();
  sampler_state_guard_t(const sampler_state_guard_t&) = delete;
  sampler_state_guard_t& operator=(const sampler_state_guard_t&) = delete;

  D3DSAMPLERSTATETYPE type;
  DWORD sampler;
  DWORD value = 0;
  bool armed = false;
};

// Sampler 0's MINFILTER and MAGFILTER, both set to filter.
class filter_guard_t {
 public:
  explicit filter_guard_t(DWORD filter)
      : min_(0, D3DSAMP_MINFILTER, filter), mag_(0, D3DSAMP_MAGFILTER, filter) {}

 private:
  sampler_state_guard_t min_;
  sampler_state_guard_t mag_;
};

class texture_stage_guard_t {
 public:
  texture_stage_guard_t(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value, guard_set set = guard_set::always);
  ~texture_stage_guard_t();
  texture_stage_guard_t(const texture_stage_guard_t&) = delete;
  texture_stage_guard_t& operator=(const texture_stage_guard_t&) = delete;

  D3DTEXTURESTAGESTATETYPE type;
  DWORD stage;
  DWORD value = 0;
  bool armed = false;
};

// Stage 0 gives texture x diffuse in colour and alpha while it lives, so a
// vertex or material alpha fades what is drawn (the device's default alpha
// is the texture's alone); its end puts the six states back.
class modulated_stage_guard_t {
 public:
  modulated_stage_guard_t()
      : color_op_(0, D3DTSS_COLOROP, D3DTOP_MODULATE),
        color_arg1_(0, D3DTSS_COLORARG1, D3DTA_TEXTURE),
        color_arg2_(0, D3DTSS_COLORARG2, D3DTA_DIFFUSE),
        alpha_op_(0, D3DTSS_ALPHAOP, D3DTOP_MODULATE),
        alpha_arg1_(0, D3DTSS_ALPHAARG1, D3DTA_TEXTURE),
        alpha_arg2_(0, D3DTSS_ALPHAARG2, D3DTA_DIFFUSE) {}

 private:
  texture_stage_guard_t color_op_, color_arg1_, color_arg2_;
  texture_stage_guard_t alpha_op_, alpha_arg1_, alpha_arg2_;
};

class fvf_guard_t {
 public:
  fvf_guard_t(DWORD fvf, guard_set set = guard_set::always);
  ~fvf_guard_t();
  fvf_guard_t(const fvf_guard_t&) = delete;
  fvf_guard_t& operator=(const fvf_guard_t&) = delete;

  DWORD fvf = 0;
  bool armed = false;
};

// --- Binding guards ---

class texture_guard_t {
 public:
  explicit texture_guard_t(DWORD stage = 0) : stage(stage) {}
  ~texture_guard_t();
  texture_guard_t(const texture_guard_t&) = delete;
  texture_guard_t& operator=(const texture_guard_t&) = delete;
  // Reads the stage's texture and, when that worked, binds none.
  void save_and_clear();

  DWORD stage;
  IDirect3DBaseTexture9* texture = nullptr;  // one reference
  bool armed = false;
};

class stream_source_guard_t {
 public:
  explicit stream_source_guard_t(UINT stream = 0) : stream(stream) {}
  ~stream_source_guard_t();
  stream_source_guard_t(const stream_source_guard_t&) = delete;
  stream_source_guard_t& operator=(const stream_source_guard_t&) = delete;
  void save_and_clear();

  UINT stream;
  IDirect3DVertexBuffer9* buffer = nullptr;  // one reference
  UINT offset = 0, stride = 0;
  bool armed = false;
};

class index_buffer_guard_t {
 public:
  index_buffer_guard_t() = default;
  ~index_buffer_guard_t();
  index_buffer_guard_t(const index_buffer_guard_t&) = delete;
  index_buffer_guard_t& operator=(const index_buffer_guard_t&) = delete;
  void save_and_clear();

  IDirect3DIndexBuffer9* buffer = nullptr;  // one reference
  bool armed = false;
};

// --- Blend, transform and light guards ---

// A raw_blend_ex_t holder started from the default record and filled by
// capture; its end applies the captured record when the capture worked.
class blend_guard_t {
 public:
  blend_guard_t() : blend(default_raw_blend_ex()) {}
  ~blend_guard_t();
  blend_guard_t(const blend_guard_t&) = delete;
  blend_guard_t& operator=(const blend_guard_t&) = delete;
  bool capture();

  std::shared_ptr<raw_blend_ex_t> blend;
  bool armed = false;
};

// Copies the matrix into the world cache of D3DApplication and sets it.
HRESULT set_world_transform(const std::shared_ptr<D3DXMATRIX>& matrix);

// Saves the world transform and sets the identity (through the cache);
// its end puts the saved matrix back.
class world_transform_guard_t {
 public:
  explicit world_transform_guard_t(int unused = 0);
  ~world_transform_guard_t();
  world_transform_guard_t(const world_transform_guard_t&) = delete;
  world_transform_guard_t& operator=(const world_transform_guard_t&) = delete;

  std::shared_ptr<D3DXMATRIX> matrix;
  bool armed = false;
};

// Saves the view (D3DTS_VIEW) or projection (D3DTS_PROJECTION) matrix; its
// end writes the saved matrix into the cache of D3DApplication, then sets it
// on the device.
template <D3DTRANSFORMSTATETYPE Type>
class camera_transform_guard_t {
 public:
  camera_transform_guard_t();
  ~camera_transform_guard_t();
  camera_transform_guard_t(const camera_transform_guard_t&) = delete;
  camera_transform_guard_t& operator=(const camera_transform_guard_t&) = delete;

  std::shared_ptr<D3DXMATRIX> matrix;
  bool armed = false;
};
using view_transform_guard_t = camera_transform_guard_t<D3DTS_VIEW>;
using projection_transform_guard_t = camera_transform_guard_t<D3DTS_PROJECTION>;

// Saves the viewport; its end sets it again (through the cache).
class viewport_guard_t {
 public:
  viewport_guard_t();
  ~viewport_guard_t();
  viewport_guard_t(const viewport_guard_t&) = delete;
  viewport_guard_t& operator=(const viewport_guard_t&) = delete;

  std::shared_ptr<D3DVIEWPORT9> viewport;
  bool armed = false;
};

// The viewport of the whole logical screen (screen_metrics: the back
// buffer's size, or the configured screen size before a device exists).
const std::shared_ptr<D3DVIEWPORT9>& default_viewport();

// Drops the reference a COM pointer holds, when it holds one; the pointer
// itself is left as it is.
template <class T>
void release_com(T* const& pointer) {
  if (pointer) pointer->Release();
}

// The program's default light (directional, towards (0, 1, 0)).
std::shared_ptr<D3DLIGHT9>& default_light_ptr();
// The program's default material: diffuse and ambient (1, 1, 1, 1), the rest 0.
std::shared_ptr<D3DMATERIAL9>& default_material_ptr();

// Saves a light and puts it back at its end (light0_guard: index 0).
class light_guard_t {
 public:
  explicit light_guard_t(DWORD index = 0);
  ~light_guard_t();
  light_guard_t(const light_guard_t&) = delete;
  light_guard_t& operator=(const light_guard_t&) = delete;

  DWORD index;
  std::shared_ptr<D3DLIGHT9> light;
  bool armed = false;
};
using light0_guard = light_guard_t;

class light_enable_guard_t {
 public:
  explicit light_enable_guard_t(DWORD index = 0);
  ~light_enable_guard_t();
  light_enable_guard_t(const light_enable_guard_t&) = delete;
  light_enable_guard_t& operator=(const light_enable_guard_t&) = delete;

  DWORD index;
  BOOL enable = FALSE;
  bool armed = false;
};

// --- Drawing-state records ---

// Render, sampler and texture-stage entries ended in reverse order.
class state_entries_t {
 public:
  state_entries_t() = default;
  ~state_entries_t();
  state_entries_t(const state_entries_t&) = delete;
  state_entries_t& operator=(const state_entries_t&) = delete;

  void render(D3DRENDERSTATETYPE state, DWORD value);
  void render_saved(D3DRENDERSTATETYPE state);
  void sampler(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value);
  void sampler_saved(DWORD sampler, D3DSAMPLERSTATETYPE type);
  void stage(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value);

 private:
  struct entry {
    std::uint8_t kind;  // 0 render, 1 sampler, 2 stage
    bool armed;
    DWORD unit;
    DWORD type;
    DWORD value;
  };
  void add(std::uint8_t kind, DWORD unit, DWORD type, DWORD value, bool set);
  static constexpr std::size_t kCapacity = 48;
  entry entries_[kCapacity] = {};
  std::size_t count_ = 0;
};

// 2-D drawing with pre-transformed vertices.
class flat_draw_state_t {
 public:
  flat_draw_state_t();

 private:
  fvf_guard_t fvf_;
  texture_guard_t texture_;
  stream_source_guard_t stream_;
  index_buffer_guard_t indices_;
  state_entries_t states_;
  blend_guard_t blend_;
};

// 3-D mesh drawing.
class mesh_draw_state_t {
 public:
  mesh_draw_state_t();

 private:
  texture_guard_t texture_;
  stream_source_guard_t stream_;
  index_buffer_guard_t indices_;
  state_entries_t states_;
  blend_guard_t blend_;
  light_guard_t light_;
  light_enable_guard_t light_enable_;
};

// Lets the mesh and field code draw through shaders; 1 at start.
extern int shader_path_flag;

// Stage 0 gives white minus the texture colour, stage 1 modulates with the
// diffuse colour; shader drawing is off meanwhile.
class auto_invert_texture01_t {
 public:
  auto_invert_texture01_t();
  ~auto_invert_texture01_t();

 private:
  state_entries_t stages_;
  int saved_flag_ = 1;
};

}  // namespace varune::graphic

// Sets MINFILTER, MAGFILTER and MAXANISOTROPY on samplers 0 to lastSampler
// from the "TextureFilterMin"/"TextureFilterMag" style settings: 0 point,
// 1 linear, n >= 2 anisotropic with up to 2^(n - 1) samples.
void ApplyTextureFilters(DWORD lastSampler, int minSetting, int magSetting);

// Copies count elements between strided arrays: n = min(srcStride,
// destStride, elementSize) bytes each, then zeros up to min(destStride,
// elementSize). Nothing when dest equals src or count is 0.
void CopyStrided(void* dest, const void* src, UINT count, UINT destStride, UINT srcStride, UINT elementSize);
