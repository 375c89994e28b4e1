/*
 * Implements the shared, API-neutral part of a Direct3D 9 device: it checks arguments, keeps the
 * state the program sets, creates resources and passes real work to hooks such as CreateNative,
 * ClearNative and DrawNative. Setters drop repeated values, then store the new one and mark it in
 * a dirty flag; draws check their ranges, tell the observer and the Sig functions, and then call
 * the hook. Surfaces either keep their pixels in memory, where FillMemory, ClearMemory and
 * CopyRect work on them, or live behind the hooks. Bound objects hold a reference, so a binding
 * change must add and release in step. Initialise must succeed before the device is used, because
 * it creates the back buffer and the default state.
 */
#include "sys/gfx/device_core.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "sys/gfx/direct3d.h"

namespace sys::gfx {

using namespace d3d9;

namespace {

DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// Rectangles are half open, so right and bottom may equal the size: {0, 0, 640, 480} fits a 640 by
// 480 surface and {0, 0, 641, 480} does not. Empty and inverted rectangles fail. The casts to UINT
// come last, when right and bottom are already known to be above zero and cannot turn into huge
// values.
bool ValidRect(const RECT& r, UINT w, UINT h) {
  return r.left >= 0 && r.top >= 0 && r.left < r.right && r.top < r.bottom && static_cast<UINT>(r.right) <= w &&
         static_cast<UINT>(r.bottom) <= h;
}

RECT FullRect(const Surface& s) {
  return {0, 0, static_cast<LONG>(s.desc.Width), static_cast<LONG>(s.desc.Height)};
}

D3DMATRIX Identity() {
  D3DMATRIX m{};
  m._11 = m._22 = m._33 = m._44 = 1.0f;
  return m;
}

// Maps a transform type to the bit number used in dirtyTransform_. World, view and projection take
// 0 to 2 and the texture matrices 8 to 15, so D3DTS_TEXTURE3 gives 11 and its matrix is texm_[11 -
// 8]. Types outside these give -1, which callers must test before shifting or indexing.
int TransformSlot(D3DTRANSFORMSTATETYPE type) {
  if (type == D3DTS_WORLD) return 0;
  if (type == D3DTS_VIEW) return 1;
  if (type == D3DTS_PROJECTION) return 2;
  if (type >= D3DTS_TEXTURE0 && type <= D3DTS_TEXTURE7) return 8 + (type - D3DTS_TEXTURE0);
  return -1;
}

}  // namespace

// Turns a primitive count into the number of vertices, or of indices for an indexed draw, that the
// call consumes. Four triangles take 12 as a list but 6 as a strip or fan, since after the first
// triangle one more vertex completes the next. A strip formula gives 2 for n = 0, so the draw
// methods return early on zero primitives before they ask.
UINT VertexCountFor(D3DPRIMITIVETYPE type, UINT n) {
  switch (type) {
    case D3DPT_POINTLIST: return n;
    case D3DPT_LINELIST: return n * 2;
    case D3DPT_LINESTRIP: return n + 1;
    case D3DPT_TRIANGLELIST: return n * 3;
    case D3DPT_TRIANGLESTRIP:
    case D3DPT_TRIANGLEFAN: return n + 2;
  }
  return 0;
}

DeviceCore::DeviceCore(const D3DCAPS9& caps, const D3DDISPLAYMODE& desktop) : caps_(caps), desktop_(desktop) {}

DeviceCore::~DeviceCore() { Shutdown(); }

// Drops the device's references first and detaches the remaining tracked objects last. The flag
// makes a second call do nothing, so the destructor can run this again after an explicit shutdown.
// The back buffer and the automatic depth surface can each be held twice, once as a member and
// once as a binding, and both references are given up here.
void DeviceCore::Shutdown() {
  if (shutDown_) return;
  shutDown_ = true;
  ReleaseBindings();
  for (int i = 0; i < kMaxRenderTargets; ++i) {
    if (renderTargets_[i]) renderTargets_[i]->Release();
    renderTargets_[i] = nullptr;
  }
  if (depthStencil_) depthStencil_->Release();
  depthStencil_ = nullptr;
  if (backBuffer_) backBuffer_->Release();
  backBuffer_ = nullptr;
  if (autoDepth_) autoDepth_->Release();
  autoDepth_ = nullptr;
  // Whatever the program still holds outlives the device without its
  // native objects.
  std::vector<Tracked*> left(tracked_.begin(), tracked_.end());
  // The loop walks a copy of the list, so it stays valid even if tracked_ changes while an object
  // is being detached.
  for (Tracked* t : left) t->Detach();
  tracked_.clear();
}

// The remaining count is kept in a local because the object may be gone by the time it is
// returned. The call is recorded before the delete for the same reason: nothing may touch the
// device afterwards. Only the final release is recorded.
unsigned long DeviceCore::Release() {
  const unsigned long left = --refs_;
  if (left == 0) {
    if (CallRecordingOn()) RecordCall("Device::Release()");
    delete this;
  }
  return left;
}

// The parameters are stored first because both following steps read present_: the surfaces take
// their size and format from it, and the default states take the viewport and the depth setting.
// ResetStates must come after the surfaces exist, since it binds them as the first render target
// and the depth buffer.
HRESULT DeviceCore::Initialise(const D3DPRESENT_PARAMETERS& present) {
  present_ = present;
  HRESULT hr = CreateSwapChainSurfaces();
  if (FAILED(hr)) return hr;
  ResetStates();
  SigFrameStart();
  return D3D_OK;
}

// Replaces the back buffer and the automatic depth surface with ones built from present_. The old
// ones are released first; a caller that still holds a reference keeps its surface alive. If the
// depth surface fails, the new back buffer stays in backBuffer_ and is released by the next call
// or by Shutdown.
HRESULT DeviceCore::CreateSwapChainSurfaces() {
  if (backBuffer_) backBuffer_->Release();
  backBuffer_ = nullptr;
  if (autoDepth_) autoDepth_->Release();
  autoDepth_ = nullptr;
  D3DSURFACE_DESC d{};
  // An unknown format falls back to X8R8G8B8 here. ResetEx has already put the desktop format in
  // its place by this point, so the fallback mainly serves Initialise, which passes its parameters
  // on unchanged.
  d.Format = present_.BackBufferFormat == D3DFMT_UNKNOWN ? D3DFMT_X8R8G8B8 : present_.BackBufferFormat;
  d.Type = D3DRTYPE_SURFACE;
  d.Usage = D3DUSAGE_RENDERTARGET;
  d.Pool = D3DPOOL_DEFAULT;
  d.MultiSampleType = present_.MultiSampleType;
  d.MultiSampleQuality = present_.MultiSampleQuality;
  d.Width = present_.BackBufferWidth;
  d.Height = present_.BackBufferHeight;
  HRESULT hr = CreateSurfaceObject(d, &backBuffer_);
  if (FAILED(hr)) return hr;
  backBuffer_->lockable = (present_.Flags & D3DPRESENTFLAG_LOCKABLE_BACKBUFFER) ? TRUE : FALSE;
  if (present_.EnableAutoDepthStencil) {
    // The same description is reused, so the depth surface gets the back buffer's size and
    // multisampling; format and usage are the two fields that differ.
    d.Format = present_.AutoDepthStencilFormat;
    d.Usage = D3DUSAGE_DEPTHSTENCIL;
    hr = CreateSurfaceObject(d, &autoDepth_);
    if (FAILED(hr)) return hr;
    autoDepth_->discard = (present_.Flags & D3DPRESENTFLAG_DISCARD_DEPTHSTENCIL) ? TRUE : FALSE;
  }
  return D3D_OK;
}

// Releases what the program bound for drawing: textures, vertex streams, indices, vertex
// declaration and effect. Render targets and the depth surface are not touched, so Shutdown and
// ResetStates handle those themselves. Pointers are cleared along with the release, which makes a
// repeated call harmless.
void DeviceCore::ReleaseBindings() {
  for (DWORD i = 0; i < kMaxSamplers; ++i) {
    if (textures_[i]) textures_[i]->Release();
    textures_[i] = nullptr;
    textureImpl_[i] = nullptr;
  }
  for (Stream& s : streams_) {
    if (s.buffer) s.buffer->Release();
    s = {};
  }
  if (indices_) indices_->Release();
  indices_ = nullptr;
  if (decl_) decl_->Release();
  decl_ = nullptr;
  if (effect_) effect_->Release();
  effect_ = nullptr;
}

// Brings the state back to the Direct3D 9 defaults, drops all bindings and marks everything as
// changed. It reads present_, caps_, backBuffer_ and autoDepth_, so those must be up to date
// first. Everything is zeroed before the listed values go in, which means a state missing from the
// list starts at 0.
void DeviceCore::ResetStates() {
  std::fill(std::begin(rs_), std::end(rs_), 0);
  auto set = [this](D3DRENDERSTATETYPE s, DWORD v) { rs_[s] = v; };
  set(D3DRS_ZENABLE, present_.EnableAutoDepthStencil ? D3DZB_TRUE : D3DZB_FALSE);
  set(D3DRS_FILLMODE, D3DFILL_SOLID);
  set(D3DRS_SHADEMODE, D3DSHADE_GOURAUD);
  set(D3DRS_ZWRITEENABLE, TRUE);
  set(D3DRS_LASTPIXEL, TRUE);
  set(D3DRS_SRCBLEND, D3DBLEND_ONE);
  set(D3DRS_DESTBLEND, D3DBLEND_ZERO);
  set(D3DRS_CULLMODE, D3DCULL_CCW);
  set(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
  set(D3DRS_ALPHAFUNC, D3DCMP_ALWAYS);
  set(D3DRS_FOGSTART, FloatBits(0.0f));
  set(D3DRS_FOGEND, FloatBits(1.0f));
  set(D3DRS_FOGDENSITY, FloatBits(1.0f));
  set(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
  set(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
  set(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
  set(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
  set(D3DRS_STENCILMASK, 0xFFFFFFFFu);
  set(D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu);
  set(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
  set(D3DRS_CLIPPING, TRUE);
  set(D3DRS_LIGHTING, TRUE);
  set(D3DRS_COLORVERTEX, TRUE);
  set(D3DRS_LOCALVIEWER, TRUE);
  set(D3DRS_DIFFUSEMATERIALSOURCE, D3DMCS_COLOR1);
  set(D3DRS_SPECULARMATERIALSOURCE, D3DMCS_COLOR2);
  set(D3DRS_POINTSIZE, FloatBits(1.0f));
  set(D3DRS_POINTSIZE_MIN, FloatBits(1.0f));
  set(D3DRS_POINTSCALE_A, FloatBits(1.0f));
  set(D3DRS_MULTISAMPLEANTIALIAS, TRUE);
  set(D3DRS_MULTISAMPLEMASK, 0xFFFFFFFFu);
  set(D3DRS_DEBUGMONITORTOKEN, 0xBAADCAFEu);
  set(D3DRS_POINTSIZE_MAX, FloatBits(caps_.MaxPointSize));
  set(D3DRS_COLORWRITEENABLE, 0xF);
  set(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  set(D3DRS_POSITIONDEGREE, 3);
  set(D3DRS_NORMALDEGREE, 1);
  set(D3DRS_MINTESSELLATIONLEVEL, FloatBits(1.0f));
  set(D3DRS_MAXTESSELLATIONLEVEL, FloatBits(1.0f));
  set(D3DRS_ADAPTIVETESS_Z, FloatBits(1.0f));
  set(D3DRS_CCW_STENCILFAIL, D3DSTENCILOP_KEEP);
  set(D3DRS_CCW_STENCILZFAIL, D3DSTENCILOP_KEEP);
  set(D3DRS_CCW_STENCILPASS, D3DSTENCILOP_KEEP);
  set(D3DRS_CCW_STENCILFUNC, D3DCMP_ALWAYS);
  set(D3DRS_COLORWRITEENABLE1, 0xF);
  set(D3DRS_COLORWRITEENABLE2, 0xF);
  set(D3DRS_COLORWRITEENABLE3, 0xF);
  set(D3DRS_BLENDFACTOR, 0xFFFFFFFFu);
  set(D3DRS_SRCBLENDALPHA, D3DBLEND_ONE);
  set(D3DRS_DESTBLENDALPHA, D3DBLEND_ZERO);
  set(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD);

  // Sampler defaults are wrapping addresses, point filtering and no mipmapping; the entries not
  // named here, such as the border colour, stay 0.
  for (DWORD s = 0; s < kMaxSamplers; ++s) {
    std::fill(std::begin(samp_[s]), std::end(samp_[s]), 0);
    samp_[s][D3DSAMP_ADDRESSU] = samp_[s][D3DSAMP_ADDRESSV] = samp_[s][D3DSAMP_ADDRESSW] = D3DTADDRESS_WRAP;
    samp_[s][D3DSAMP_MAGFILTER] = samp_[s][D3DSAMP_MINFILTER] = D3DTEXF_POINT;
    samp_[s][D3DSAMP_MIPFILTER] = D3DTEXF_NONE;
    samp_[s][D3DSAMP_MAXANISOTROPY] = 1;
  }
  for (DWORD t = 0; t < kMaxTextureStages; ++t) {
    std::fill(std::begin(tss_[t]), std::end(tss_[t]), 0);
    // Stage 0 multiplies the texture with the current colour and takes alpha from the texture,
    // while the other stages start disabled. Each stage also reads the texture coordinate set with
    // its own number, so stage 2 uses set 2.
    tss_[t][D3DTSS_COLOROP] = t == 0 ? D3DTOP_MODULATE : D3DTOP_DISABLE;
    tss_[t][D3DTSS_COLORARG1] = D3DTA_TEXTURE;
    tss_[t][D3DTSS_COLORARG2] = D3DTA_CURRENT;
    tss_[t][D3DTSS_ALPHAOP] = t == 0 ? D3DTOP_SELECTARG1 : D3DTOP_DISABLE;
    tss_[t][D3DTSS_ALPHAARG1] = D3DTA_TEXTURE;
    tss_[t][D3DTSS_ALPHAARG2] = D3DTA_CURRENT;
    tss_[t][D3DTSS_TEXCOORDINDEX] = t;
    tss_[t][D3DTSS_COLORARG0] = D3DTA_CURRENT;
    tss_[t][D3DTSS_ALPHAARG0] = D3DTA_CURRENT;
    tss_[t][D3DTSS_RESULTARG] = D3DTA_CURRENT;
    texm_[t] = Identity();
  }
  world_ = view_ = proj_ = Identity();
  lights_.clear();
  lightSet_.clear();
  material_ = {};
  std::memset(clip_, 0, sizeof(clip_));
  ReleaseBindings();
  fvf_ = 0;
  // Clearing the layout along with the FVF matters because SetFVF reuses fvfLayout_ when the code
  // has not changed and the layout is valid.
  fvfLayout_ = {};
  for (int i = 0; i < kMaxRenderTargets; ++i) {
    if (renderTargets_[i]) renderTargets_[i]->Release();
    renderTargets_[i] = nullptr;
  }
  if (depthStencil_) depthStencil_->Release();
  // autoDepth_ keeps its own reference, so releasing the old binding cannot destroy it even when
  // both point to the same surface. The binding then takes a second reference of its own. Without
  // an automatic depth surface the binding becomes null.
  depthStencil_ = autoDepth_;
  if (depthStencil_) depthStencil_->AddRef();
  renderTargets_[0] = backBuffer_;
  if (backBuffer_) backBuffer_->AddRef();
  viewport_ = {0, 0, present_.BackBufferWidth, present_.BackBufferHeight, 0.0f, 1.0f};
  scissor_ = {0, 0, static_cast<LONG>(present_.BackBufferWidth), static_cast<LONG>(present_.BackBufferHeight)};
  // Every dirty bit is set, because whatever was applied before no longer matches the stored
  // values. The serial moves on too, so a serial remembered from before the reset no longer
  // matches.
  dirtyRender_.set();
  dirtySampler_ = dirtyStage_ = dirtyTexture_ = 0xFFFFFFFFu;
  dirtyTransform_ = 0xFFFFFFFFu;
  dirtyViewport_ = dirtyScissor_ = dirtyLights_ = dirtyMaterial_ = dirtyClip_ = dirtyLayout_ = dirtyTargets_ = true;
  ++stateSerial_;
  sigStateDirty_ = true;
}

// A bound vertex declaration wins over the FVF layout. The FVF layout stays stored underneath and
// takes effect again once the declaration is removed.
const VertexLayout& DeviceCore::CurrentLayout() const { return decl_ ? decl_->layout : fvfLayout_; }

// --- Life cycle ---

HRESULT DeviceCore::TestCooperativeLevel() {
  // Recording comes before the checks, so a call that is then refused still shows up in the
  // record. The methods below follow the same order.
  if (CallRecordingOn()) RecordCall("TestCooperativeLevel()");
  // InjectedFailure looks up a result by method name, and a failing one ends the call at once.
  // Placed ahead of the real work, it lets the caller meet the error while the device state is
  // still untouched.
  if (HRESULT hr = InjectedFailure("TestCooperativeLevel"); FAILED(hr)) return hr;
  return SimulatedDeviceState();
}

// Works on a copy of the caller's parameters and writes it back only once ResetNative has
// succeeded, so a failure up to there leaves both the caller's structure and present_ as they
// were. After that the old targets go, new surfaces are built and all state returns to its
// defaults.
HRESULT DeviceCore::ResetEx(D3DPRESENT_PARAMETERS* present, D3DDISPLAYMODEEX*) {
  if (CallRecordingOn()) RecordCall("Reset(%ux%u)", present ? present->BackBufferWidth : 0u, present ? present->BackBufferHeight : 0u);
  if (!present) return D3DERR_INVALIDCALL;
  // A device that is still lost cannot be reset. Other states go on, including the one where the
  // device is waiting for a reset.
  if (SimulatedDeviceState() == D3DERR_DEVICELOST) return D3DERR_DEVICELOST;
  if (HRESULT hr = InjectedFailure("Reset"); FAILED(hr)) return hr;
  // The depth format is looked at only when an automatic depth surface is wanted; otherwise the
  // field may hold anything.
  if (present->EnableAutoDepthStencil) {
    const FormatInfo* f = GetFormatInfo(present->AutoDepthStencilFormat);
    if (!f || !f->depth) return D3DERR_INVALIDCALL;
  }
  MakeCurrent();
  D3DPRESENT_PARAMETERS p = *present;
  if (p.BackBufferFormat == D3DFMT_UNKNOWN) p.BackBufferFormat = desktop_.Format;
  // A zero size means keep the current one: asking for 0 by 0 on a 1024 by 768 device gives 1024
  // by 768 again. The caller sees the filled-in values after success.
  if (p.BackBufferWidth == 0) p.BackBufferWidth = present_.BackBufferWidth;
  if (p.BackBufferHeight == 0) p.BackBufferHeight = present_.BackBufferHeight;
  if (p.BackBufferCount == 0) p.BackBufferCount = 1;
  HRESULT hr = ResetNative(p);
  if (FAILED(hr)) return hr;
  // Must be stored before CreateSwapChainSurfaces and ResetStates run, since both take the new
  // size and formats from present_.
  present_ = p;
  *present = p;
  // A reset also ends an open scene; with the flag left set, the next BeginScene would be refused.
  inScene_ = false;
  // Reset drops every binding and brings all state back to its defaults.
  for (int i = 0; i < kMaxRenderTargets; ++i) {
    // These bindings may hold the second reference to the old back buffer. Dropping them before
    // the new surfaces are made lets the old one go, unless the program still holds it.
    if (renderTargets_[i]) renderTargets_[i]->Release();
    renderTargets_[i] = nullptr;
  }
  if (depthStencil_) depthStencil_->Release();
  depthStencil_ = nullptr;
  hr = CreateSwapChainSurfaces();
  if (FAILED(hr)) return hr;
  ResetStates();
  SigFrameStart();
  // The device state returns to normal as the last step, so a failure while the surfaces are
  // created does not report the device as working.
  SimulateDeviceState(D3D_OK);
  return D3D_OK;
}

HRESULT DeviceCore::PresentEx(const RECT*, const RECT*, HWND, const void*, DWORD) {
  if (CallRecordingOn()) RecordCall("Present()");
  // Any state other than D3D_OK is reported as lost here, also when the device merely waits for a
  // reset. TestCooperativeLevel gives the exact state.
  if (SimulatedDeviceState() != D3D_OK) return D3DERR_DEVICELOST;
  if (HRESULT hr = InjectedFailure("Present"); FAILED(hr)) return hr;
  // The result is kept rather than returned at once because the new frame has to start for the Sig
  // functions even when presenting failed.
  const HRESULT hr = PresentNative();
  // A new frame: what the back buffer holds is known again from its next
  // whole clear on.
  SigFrameStart();
  return hr;
}

// Scenes do not nest: a second BeginScene without an EndScene between them fails and leaves the
// first scene open. The draw methods in this code do not look at the flag.
HRESULT DeviceCore::BeginScene() {
  if (CallRecordingOn()) RecordCall("BeginScene()");
  if (HRESULT hr = InjectedFailure("BeginScene"); FAILED(hr)) return hr;
  if (inScene_) return D3DERR_INVALIDCALL;
  inScene_ = true;
  return D3D_OK;
}

HRESULT DeviceCore::EndScene() {
  if (CallRecordingOn()) RecordCall("EndScene()");
  if (HRESULT hr = InjectedFailure("EndScene"); FAILED(hr)) return hr;
  if (!inScene_) return D3DERR_INVALIDCALL;
  // The flag is cleared before the hook runs, so the scene counts as closed by the time
  // EndSceneNative is called.
  inScene_ = false;
  EndSceneNative();
  return D3D_OK;
}

// Checks the request, reports it with SigClear and leaves the clearing to ClearNative. The report
// goes first, so a failure afterwards has to be followed by SigColourUnknown to withdraw what was
// assumed about the colours.
HRESULT DeviceCore::Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour, float z, DWORD stencil) {
  if (CallRecordingOn()) RecordCall("Clear(%u, 0x%x, 0x%08x, %g, %u)", count, flags, colour, static_cast<double>(z), stencil);
  if (HRESULT hr = InjectedFailure("Clear"); FAILED(hr)) return hr;
  // Count and pointer must agree: either both are given or neither is. A count of zero with no
  // rectangles means the whole clear area.
  if ((count && !rects) || (!count && rects)) return D3DERR_INVALIDCALL;
  if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && !depthStencil_) return D3DERR_INVALIDCALL;
  // Reading info through depthStencil_ is allowed here because the line above has already refused
  // a stencil clear without a depth surface.
  if ((flags & D3DCLEAR_STENCIL) && !depthStencil_->info->stencil) return D3DERR_INVALIDCALL;
  if (!(flags & (D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL))) return D3DERR_INVALIDCALL;
  if (z < 0.0f || z > 1.0f) return D3DERR_INVALIDCALL;
  MakeCurrent();
  SigClear(count, rects, flags, colour, z, stencil);
  const HRESULT hr = ClearNative(count, rects, flags, colour, z, stencil);
  if (FAILED(hr)) SigColourUnknown();
  return hr;
}

// Intersects the viewport with the scissor rectangle when the scissor test is on. A viewport of
// 200 by 100 at (100, 50) and a scissor of {150, 0, 400, 80} give {150, 50, 300, 80}. If the two
// do not overlap, left can exceed right or top can exceed bottom, so users must test for an empty
// result.
RECT DeviceCore::ClearArea() const {
  RECT area{static_cast<LONG>(viewport_.X), static_cast<LONG>(viewport_.Y),
            static_cast<LONG>(viewport_.X + viewport_.Width), static_cast<LONG>(viewport_.Y + viewport_.Height)};
  if (rs_[D3DRS_SCISSORTESTENABLE]) {
    area.left = std::max(area.left, scissor_.left);
    area.top = std::max(area.top, scissor_.top);
    area.right = std::min(area.right, scissor_.right);
    area.bottom = std::min(area.bottom, scissor_.bottom);
  }
  return area;
}

// Estimates free memory from a fixed budget of 2048 MB minus the pixels of the tracked textures
// and surfaces that are not kept in memory. Vertex and index buffers are not counted. One 1024 by
// 1024 texture with 4-byte pixels and a single level uses 4 MB and leaves 2044 MB.
UINT DeviceCore::GetAvailableTextureMem() {
  if (CallRecordingOn()) RecordCall("GetAvailableTextureMem()");
  std::uint64_t used = 0;
  for (Tracked* t : tracked_) {
    if (auto* tex = dynamic_cast<TextureBase*>(t)) {
      // Textures held in memory cost nothing from this budget. For the others the sum runs over
      // their stored surfaces, which covers all mip levels and cube faces.
      if (tex->inMemory) continue;
      for (auto& s : tex->surfaces) used += s->pitch * s->desc.Height;
    } else if (auto* s = dynamic_cast<Surface*>(t)) {
      if (!s->inMemory && s->info) used += RowPitch(*s->info, s->desc.Width) * s->desc.Height;
    }
  }
  constexpr std::uint64_t kTotal = 2048ull << 20;
  // Testing against the budget first stops the unsigned subtraction from wrapping round to a huge
  // amount once more than 2048 MB is in use.
  const std::uint64_t left = used >= kTotal ? 0 : kTotal - used;
  // Clearing the low 20 bits rounds down to a whole megabyte. The total of 2 to the power 31 still
  // fits a UINT.
  return static_cast<UINT>(left & ~0xFFFFFull);
}

// No memory is released here; the result is simply what InjectedFailure gives for this name.
HRESULT DeviceCore::EvictManagedResources() {
  if (CallRecordingOn()) RecordCall("EvictManagedResources()");
  return InjectedFailure("EvictManagedResources");
}

HRESULT DeviceCore::SetDialogBoxMode(BOOL enable) {
  if (CallRecordingOn()) RecordCall("SetDialogBoxMode(%d)", enable);
  if (HRESULT hr = InjectedFailure("SetDialogBoxMode"); FAILED(hr)) return hr;
  dialogBoxMode_ = enable != FALSE;
  return D3D_OK;
}

HRESULT DeviceCore::GetDeviceCaps(D3DCAPS9* caps) {
  if (CallRecordingOn()) RecordCall("GetDeviceCaps()");
  if (!caps) return D3DERR_INVALIDCALL;
  if (HRESULT hr = InjectedFailure("GetDeviceCaps"); FAILED(hr)) return hr;
  *caps = caps_;
  return D3D_OK;
}

HRESULT DeviceCore::GetDisplayMode(UINT swapChain, D3DDISPLAYMODE* mode) {
  if (CallRecordingOn()) RecordCall("GetDisplayMode(%u)", swapChain);
  if (!mode || swapChain != 0) return D3DERR_INVALIDCALL;
  if (HRESULT hr = InjectedFailure("GetDisplayMode"); FAILED(hr)) return hr;
  // In a window the desktop's mode applies. In full screen the answer comes from the back buffer's
  // size and format, and a refresh rate of 0 is replaced by the desktop's.
  if (present_.Windowed) {
    *mode = desktop_;
  } else {
    *mode = {present_.BackBufferWidth, present_.BackBufferHeight,
             present_.FullScreen_RefreshRateInHz ? present_.FullScreen_RefreshRateInHz : desktop_.RefreshRate,
             present_.BackBufferFormat};
  }
  return D3D_OK;
}

// --- Resource creation ---

HRESULT DeviceCore::CreateSurfaceObject(const D3DSURFACE_DESC& desc, Surface** out) {
  *out = nullptr;
  // Unknown formats, zero sizes and sides above 16384 pixels are refused before anything is
  // allocated. The same limit applies to back buffers, render targets, depth surfaces and plain
  // surfaces, since they all come through here.
  const FormatInfo* info = GetFormatInfo(desc.Format);
  if (!info || desc.Width == 0 || desc.Height == 0 || desc.Width > 16384 || desc.Height > 16384) {
    return D3DERR_INVALIDCALL;
  }
  // The surface has no parent texture, so level and face are 0. Its first reference passes to the
  // caller through out, or is released again below if the native part fails.
  auto* s = new Surface(this, desc, nullptr, 0, 0);
  s->inMemory = InMemory(desc.Pool);
  if (s->inMemory) {
    const std::size_t cells = static_cast<std::size_t>(desc.Width) * desc.Height;
    // Depth surfaces in memory keep two separate arrays with one float and one stencil byte per
    // pixel, instead of packed pixels. A 640 by 480 surface has 307200 entries in each.
    if (info->depth) {
      TakeSurfaceBuffer(s->depthValues, cells);
      TakeSurfaceBuffer(s->stencilValues, cells);
      s->depthValues.assign(cells, 1.0f);
      s->stencilValues.assign(cells, 0);
      // All entries hold the same value at this point, and saying so lets ClearMemory skip a first
      // clear to depth 1 and stencil 0.
      s->wholeDepthKnown = s->wholeStencilKnown = true;
      s->wholeDepth = 1.0f;
      s->wholeStencil = 0;
    } else {
      TakeSurfaceBuffer(s->memory, s->pitch * desc.Height);
      s->memory.assign(s->pitch * desc.Height, 0);
    }
  } else {
    HRESULT hr = CreateNative(*s);
    if (FAILED(hr)) {
      // Releasing drops the sole reference to the half-made surface. out was set to null at the
      // start, so the caller never sees it.
      s->Release();
      return hr;
    }
  }
  *out = s;
  return D3D_OK;
}

// Builds a texture object with one Surface per level and face, then creates the native part once
// for the whole texture. All argument checks come before the allocation, so an invalid request
// costs nothing. The caller must release the reference it receives in out.
HRESULT DeviceCore::CreateTextureObject(bool cube, UINT width, UINT height, UINT levels, DWORD usage,
                                        D3DFORMAT format, D3DPOOL pool, TextureBase** out) {
  *out = nullptr;
  const FormatInfo* info = GetFormatInfo(format);
  if (!info || info->depth) return D3DERR_INVALIDCALL;
  if (width == 0 || height == 0 || width > caps_.MaxTextureWidth || height > caps_.MaxTextureHeight) {
    return D3DERR_INVALIDCALL;
  }
  // A render target texture has to live in the default pool and use a format that can be drawn to.
  // Depth textures are refused altogether, both by format and by usage.
  if ((usage & D3DUSAGE_RENDERTARGET) && (pool != D3DPOOL_DEFAULT || !info->renderTarget)) {
    return D3DERR_INVALIDCALL;
  }
  if (usage & D3DUSAGE_DEPTHSTENCIL) return D3DERR_INVALIDCALL;
  if (pool == D3DPOOL_MANAGED && (usage & D3DUSAGE_DYNAMIC)) return D3DERR_INVALIDCALL;
  // Counts the levels down to 1 by 1, holding the shorter side at 1 once it gets there. For 256 by
  // 64 the longer side needs eight halvings, so full becomes 9.
  UINT full = 1;
  for (UINT w = width, h = height; w > 1 || h > 1; w = std::max(1u, w / 2), h = std::max(1u, h / 2)) ++full;
  // Zero asks for the full chain, except with automatic mipmaps, where just the top level is
  // exposed. Requests beyond the full chain are cut down to it rather than refused.
  if (levels == 0) levels = (usage & D3DUSAGE_AUTOGENMIPMAP) ? 1 : full;
  if (levels > full) levels = full;
  TextureBase* t = nullptr;
  if (cube) {
    t = new TextureCube;
  } else {
    t = new Texture2D;
  }
  t->device = this;
  t->format = format;
  t->usage = usage;
  t->pool = pool;
  t->width = width;
  t->height = height;
  t->levels = levels;
  t->cube = cube;
  t->inMemory = InMemory(pool);
  const UINT faces = cube ? 6 : 1;
  for (UINT f = 0; f < faces; ++f) {
    // The order fixes where a surface sits in the list: all levels of face 0, then all of face 1,
    // and so on. With 9 levels, level 2 of face 1 is entry 11.
    for (UINT l = 0; l < levels; ++l) {
      D3DSURFACE_DESC d{};
      d.Format = format;
      d.Type = D3DRTYPE_SURFACE;
      d.Usage = usage;
      d.Pool = pool;
      // The shift can reach 0 for the shorter side, so it is held at 1: level 8 of a 256 by 64
      // texture is 1 by 1, although 64 >> 8 is 0.
      d.Width = std::max(1u, width >> l);
      d.Height = std::max(1u, height >> l);
      auto s = std::make_unique<Surface>(this, d, t, l, f);
      s->inMemory = t->inMemory;
      // Textures in memory start out filled with zero bytes. The others get no buffer here;
      // LockSurface allocates one for the duration of a lock.
      if (s->inMemory) s->memory.assign(s->pitch * d.Height, 0);
      t->surfaces.push_back(std::move(s));
    }
  }
  Track(t);
  if (!t->inMemory) {
    HRESULT hr = CreateNative(*t);
    if (FAILED(hr)) {
      t->Interface()->Release();
      return hr;
    }
  }
  *out = t;
  return D3D_OK;
}

HRESULT DeviceCore::CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                  IDirect3DTexture9** out, void*) {
  if (CallRecordingOn()) RecordCall("CreateTexture(%u, %u, %u, 0x%x, %u, %u)", width, height, levels, usage, format, pool);
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (HRESULT hr = InjectedFailure("CreateTexture"); FAILED(hr)) return hr;
  MakeCurrent();
  TextureBase* t = nullptr;
  HRESULT hr = CreateTextureObject(false, width, height, levels, usage, format, pool, &t);
  // The downcast is valid because CreateTextureObject builds a Texture2D whenever its cube
  // argument is false. CreateCubeTexture relies on the matching rule for true.
  if (SUCCEEDED(hr)) *out = static_cast<Texture2D*>(t);
  return hr;
}

HRESULT DeviceCore::CreateCubeTexture(UINT edge, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DCubeTexture9** out, void*) {
  if (CallRecordingOn()) RecordCall("CreateCubeTexture(%u, %u, 0x%x, %u, %u)", edge, levels, usage, format, pool);
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (HRESULT hr = InjectedFailure("CreateCubeTexture"); FAILED(hr)) return hr;
  MakeCurrent();
  TextureBase* t = nullptr;
  // Both sides are the same edge length, as cube faces are square; the level count and format
  // rules are the ones used for flat textures.
  HRESULT hr = CreateTextureObject(true, edge, edge, levels, usage, format, pool, &t);
  if (SUCCEEDED(hr)) *out = static_cast<TextureCube*>(t);
  return hr;
}

// The contents live in a plain byte array owned by the buffer object, zeroed at creation. That is
// why the draw methods can check ranges and indices against data directly, without reading
// anything back.
HRESULT DeviceCore::CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool,
                                       IDirect3DVertexBuffer9** out, void*) {
  if (CallRecordingOn()) RecordCall("CreateVertexBuffer(%u, 0x%x, 0x%x, %u)", length, usage, fvf, pool);
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (HRESULT hr = InjectedFailure("CreateVertexBuffer"); FAILED(hr)) return hr;
  // Accepts 1 byte up to and including 256 MB. The upper limit also bounds the allocation just
  // below.
  if (length == 0 || length > (256u << 20)) return D3DERR_INVALIDCALL;
  auto* b = new VertexBuffer;
  b->device = this;
  b->data.assign(length, 0);
  b->usage = usage;
  b->pool = pool;
  b->fvf = fvf;
  b->serial = NextNativeSerial();
  Track(b);
  *out = b;
  return D3D_OK;
}

HRESULT DeviceCore::CreateIndexBuffer(UINT length, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DIndexBuffer9** out, void*) {
  if (CallRecordingOn()) RecordCall("CreateIndexBuffer(%u, 0x%x, %u, %u)", length, usage, format, pool);
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (HRESULT hr = InjectedFailure("CreateIndexBuffer"); FAILED(hr)) return hr;
  if (length == 0 || length > (256u << 20)) return D3DERR_INVALIDCALL;
  // Draws derive the index size from this format, 4 bytes for INDEX32 and 2 otherwise, so no other
  // format may get into a buffer.
  if (format != D3DFMT_INDEX16 && format != D3DFMT_INDEX32) return D3DERR_INVALIDCALL;
  auto* b = new IndexBuffer;
  b->device = this;
  b->data.assign(length, 0);
  b->usage = usage;
  b->pool = pool;
  b->indexFormat = format;
  b->serial = NextNativeSerial();
  Track(b);
  *out = b;
  return D3D_OK;
}

HRESULT DeviceCore::CreateRenderTarget(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                       DWORD quality, BOOL lockable, IDirect3DSurface9** out, void*) {
  if (CallRecordingOn()) RecordCall("CreateRenderTarget(%u, %u, %u, %u, %u, %d)", width, height, format, ms, quality, lockable);
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (HRESULT hr = InjectedFailure("CreateRenderTarget"); FAILED(hr)) return hr;
  const FormatInfo* info = GetFormatInfo(format);
  // Checked here for the format alone; zero or oversized dimensions are caught later by
  // CreateSurfaceObject.
  if (!info || !info->renderTarget) return D3DERR_INVALIDCALL;
  if (ms > D3DMULTISAMPLE_NONMASKABLE) return D3DERR_INVALIDCALL;
  MakeCurrent();
  D3DSURFACE_DESC d{format, D3DRTYPE_SURFACE, D3DUSAGE_RENDERTARGET, D3DPOOL_DEFAULT, ms, quality, width, height};
  Surface* s = nullptr;
  HRESULT hr = CreateSurfaceObject(d, &s);
  if (FAILED(hr)) return hr;
  // Set after creation because the surface description has no field for it.
  s->lockable = lockable;
  *out = s;
  return D3D_OK;
}

HRESULT DeviceCore::CreateDepthStencilSurface(UINT width, UINT height, D3DFORMAT format, D3DMULTISAMPLE_TYPE ms,
                                              DWORD quality, BOOL discard, IDirect3DSurface9** out, void*) {
  if (CallRecordingOn()) RecordCall("CreateDepthStencilSurface(%u, %u, %u, %u, %u, %d)", width, height, format, ms, quality, discard);
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (HRESULT hr = InjectedFailure("CreateDepthStencilSurface"); FAILED(hr)) return hr;
  const FormatInfo* info = GetFormatInfo(format);
  // The format must carry depth, the opposite of the test for textures and plain surfaces. The
  // discard flag is kept on the surface in the same way as lockable is on a render target.
  if (!info || !info->depth) return D3DERR_INVALIDCALL;
  if (ms > D3DMULTISAMPLE_NONMASKABLE) return D3DERR_INVALIDCALL;
  MakeCurrent();
  D3DSURFACE_DESC d{format, D3DRTYPE_SURFACE, D3DUSAGE_DEPTHSTENCIL, D3DPOOL_DEFAULT, ms, quality, width, height};
  Surface* s = nullptr;
  HRESULT hr = CreateSurfaceObject(d, &s);
  if (FAILED(hr)) return hr;
  s->discard = discard;
  *out = s;
  return D3D_OK;
}

HRESULT DeviceCore::CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                                IDirect3DSurface9** out, void*) {
  if (CallRecordingOn()) RecordCall("CreateOffscreenPlainSurface(%u, %u, %u, %u)", width, height, format, pool);
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (HRESULT hr = InjectedFailure("CreateOffscreenPlainSurface"); FAILED(hr)) return hr;
  const FormatInfo* info = GetFormatInfo(format);
  // Plain surfaces exist in any pool but the managed one and cannot hold depth. The pool then
  // decides in CreateSurfaceObject whether the pixels stay in memory.
  if (!info || info->depth || pool == D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  MakeCurrent();
  D3DSURFACE_DESC d{format, D3DRTYPE_SURFACE, 0, pool, D3DMULTISAMPLE_NONE, 0, width, height};
  Surface* s = nullptr;
  HRESULT hr = CreateSurfaceObject(d, &s);
  if (FAILED(hr)) return hr;
  *out = s;
  return D3D_OK;
}

// Copies the caller's elements up to and including the end marker, so the caller's array need not
// outlive the call. A bad element ends the call before any object is made.
HRESULT DeviceCore::CreateVertexDeclaration(const D3DVERTEXELEMENT9* elements, IDirect3DVertexDeclaration9** out) {
  if (CallRecordingOn()) RecordCall("CreateVertexDeclaration()");
  if (!out || !elements) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (HRESULT hr = InjectedFailure("CreateVertexDeclaration"); FAILED(hr)) return hr;
  std::vector<D3DVERTEXELEMENT9> v;
  for (int i = 0;; ++i) {
    // Stops a list without an end marker from being read for ever. Up to 64 real elements pass,
    // with the marker then at index 64.
    if (i > 64) return D3DERR_INVALIDCALL;
    v.push_back(elements[i]);
    // The marker is recognised before the range test, since the standard end element has the
    // unused type that the test below refuses.
    if (elements[i].Stream == 0xFF) break;
    if (elements[i].Stream >= kMaxStreams || elements[i].Type >= D3DDECLTYPE_UNUSED) return D3DERR_INVALIDCALL;
  }
  auto* d = new VertexDeclaration(std::move(v));
  *out = d;
  return D3D_OK;
}

// --- Locks ---

HRESULT DeviceCore::LockSurface(Surface& s, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (CallRecordingOn()) RecordCall("LockRect(0x%x)", flags);
  if (!locked) return D3DERR_INVALIDCALL;
  // Cleared before the checks, so a refused lock leaves a null pointer rather than whatever the
  // caller had there.
  locked->pBits = nullptr;
  locked->Pitch = 0;
  if (s.locked || s.info->depth) return D3DERR_INVALIDCALL;
  const RECT r = rect ? *rect : FullRect(s);
  if (!ValidRect(r, s.desc.Width, s.desc.Height)) return D3DERR_INVALIDCALL;
  if (HRESULT hr = InjectedFailure("LockRect"); FAILED(hr)) return hr;
  if (!s.inMemory) {
    MakeCurrent();
    // The buffer covers the whole surface although only the rectangle is filled, so row addresses
    // and pitch work out the same as for a surface in memory.
    s.memory.assign(s.pitch * s.desc.Height, 0);
    // With the discard flag the old contents are not wanted, so the read back is skipped and the
    // caller starts from zeros.
    if (!(flags & D3DLOCK_DISCARD)) {
      HRESULT hr = ReadNative(s, r, s.Row(r.top) + r.left * s.info->bytes, s.pitch);
      if (FAILED(hr)) {
        // The surface is not yet marked as locked, so clearing the buffer is enough to undo the
        // attempt.
        s.memory.clear();
        return hr;
      }
    }
  }
  s.locked = true;
  s.wholeColourKnown = false;  // the caller may write through the pointer
  // A lock for reading alone leaves the content mark as it is. Otherwise the change is announced
  // now and once more on unlocking, because the caller writes at some time between the two.
  if (!(flags & D3DLOCK_READONLY)) {
    ContentChanged(s);
    if (&s == backBuffer_) SigColourUnknown();
  }
  // Kept for UnlockSurface, which gets no rectangle or flags of its own and needs both to decide
  // what to write back.
  s.lockRect = r;
  s.lockFlags = flags;
  // The pointer starts at the rectangle's first pixel, not the surface's: with left = 10 and
  // 4-byte pixels it lies 40 bytes into row top. The pitch remains that of the full surface, so
  // stepping by it stays in the same column.
  locked->pBits = s.Row(r.top) + static_cast<std::size_t>(r.left) * s.info->bytes;
  locked->Pitch = static_cast<INT>(s.pitch);
  return D3D_OK;
}

// Ends the lock and, for a surface not kept in memory, sends the locked rectangle to WriteNative.
// Pixels outside that rectangle are not sent, as the temporary buffer never held their real
// contents.
HRESULT DeviceCore::UnlockSurface(Surface& s) {
  if (CallRecordingOn()) RecordCall("UnlockRect()");
  if (!s.locked) return D3DERR_INVALIDCALL;
  s.locked = false;
  if (!(s.lockFlags & D3DLOCK_READONLY)) {
    ContentChanged(s);
    if (&s == backBuffer_) SigColourUnknown();
  }
  // Pixels of a surface in memory were changed in place, so nothing is left to copy and the buffer
  // must stay.
  if (s.inMemory) return D3D_OK;
  HRESULT hr = D3D_OK;
  if (!(s.lockFlags & D3DLOCK_READONLY)) {
    MakeCurrent();
    hr = WriteNative(s, s.lockRect, s.Row(s.lockRect.top) + s.lockRect.left * s.info->bytes, s.pitch);
  }
  // The temporary buffer is freed whether or not the write succeeded; shrink_to_fit asks for the
  // storage back, which clear alone does not do.
  s.memory.clear();
  s.memory.shrink_to_fit();
  return hr;
}

// --- Copies ---

HRESULT DeviceCore::FillMemory(Surface& s, const RECT& r, D3DCOLOR colour) {
  if (r.left >= r.right || r.top >= r.bottom) return D3D_OK;
  // Already that colour everywhere: nothing changes.
  if (!s.locked && s.wholeColourKnown && s.wholeColour == colour) return D3D_OK;
  const std::size_t bytes = s.info->bytes;
  if (bytes == 0 || bytes > 16) return D3D_OK;
  const bool whole = r.left == 0 && r.top == 0 && static_cast<UINT>(r.right) == s.desc.Width &&
                     static_cast<UINT>(r.bottom) == s.desc.Height;
  // The shortcut is not open to a locked surface, because the caller holds a direct pointer to its
  // pixels and would not see a fill that has only been noted.
  if (whole && !s.locked) {
    // Written when the pixels are next used.
    s.wholeColourKnown = s.fillPending = true;
    s.wholeColour = colour;
    return D3D_OK;
  }
  const std::size_t width = static_cast<std::size_t>(r.right - r.left) * bytes;
  std::uint8_t pixel[16] = {};  // the widest format's pixel
  EncodePixels(s.desc.Format, &colour, pixel, 1);
  // The first row pixel by pixel, the others copied from it.
  std::uint8_t* first = s.Row(r.top) + static_cast<std::size_t>(r.left) * bytes;
  // Writes the encoded pixel over the first row: a 100 pixel wide rectangle in a 2-byte format has
  // width = 200, and x runs 0, 2, 4 up to 198. Whole rows can then be copied from it, whatever the
  // pixel size.
  for (std::size_t x = 0; x < width; x += bytes) std::memcpy(first + x, pixel, bytes);
  for (LONG y = r.top + 1; y < r.bottom; ++y) {
    std::memcpy(s.Row(y) + static_cast<std::size_t>(r.left) * bytes, first, width);
  }
  // After a partial fill the surface may hold several colours, so the single-colour shortcut no
  // longer applies.
  s.wholeColourKnown = false;
  return D3D_OK;
}

HRESULT DeviceCore::ClearMemory(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR colour, float z,
                                DWORD stencil) {
  // Clears are limited to the viewport, the scissor rectangle and the rects.
  const RECT area = ClearArea();
  // Without rectangles the loop still runs once, with the clear area itself as the rectangle.
  const DWORD n = count ? count : 1;
  for (DWORD i = 0; i < n; ++i) {
    RECT r = area;
    if (count) {
      // Each rectangle can only shrink the clear area. No overlap leaves it empty or inverted, and
      // the size tests further down then skip it.
      r.left = std::max(r.left, rects[i].left);
      r.top = std::max(r.top, rects[i].top);
      r.right = std::min(r.right, rects[i].right);
      r.bottom = std::min(r.bottom, rects[i].bottom);
    }
    // Acts on render target 0 alone, and only when its pixels are kept in memory. Depth is handled
    // the same way below, so a clear may touch one and leave the other.
    if ((flags & D3DCLEAR_TARGET) && renderTargets_[0] && renderTargets_[0]->inMemory) {
      Surface& t = *renderTargets_[0];
      // The viewport may have been set for a target of another size, and rectangles may have
      // negative corners, so the bounds are cut to this surface before FillMemory, which does no
      // clipping.
      RECT c{std::max(0, r.left), std::max(0, r.top), std::min<LONG>(r.right, t.desc.Width),
             std::min<LONG>(r.bottom, t.desc.Height)};
      if (c.left < c.right && c.top < c.bottom) FillMemory(t, c, colour);
    }
    if ((flags & (D3DCLEAR_ZBUFFER | D3DCLEAR_STENCIL)) && depthStencil_ && depthStencil_->inMemory) {
      Surface& d = *depthStencil_;
      const LONG left = std::max(0, r.left);
      const LONG right = std::min<LONG>(r.right, d.desc.Width);
      const LONG top = std::max(0, r.top);
      const LONG bottom = std::min<LONG>(r.bottom, d.desc.Height);
      const bool whole = left == 0 && top == 0 && static_cast<UINT>(right) == d.desc.Width &&
                         static_cast<UINT>(bottom) == d.desc.Height;
      // Stencil entries are 8 bits wide, so higher bits are dropped: 0x1FF is stored as 0xFF.
      const std::uint8_t s8 = static_cast<std::uint8_t>(stencil);
      // A value the whole surface already holds is not written again.
      const bool depth = (flags & D3DCLEAR_ZBUFFER) &&
                         !(d.wholeDepthKnown && std::memcmp(&d.wholeDepth, &z, sizeof z) == 0);
      const bool stencilToo = (flags & D3DCLEAR_STENCIL) && !(d.wholeStencilKnown && d.wholeStencil == s8);
      // Nothing is written when both values are already present everywhere. Otherwise the rows are
      // filled one by one, since a rectangle narrower than the surface is not contiguous in the
      // arrays.
      for (LONG y = top; (depth || stencilToo) && left < right && y < bottom; ++y) {
        // Position of the row's first entry: on a 640 wide surface, row 2 and left 10 give 2 * 640
        // + 10 = 1290.
        const std::size_t k = static_cast<std::size_t>(y) * d.desc.Width + left;
        const std::size_t n = static_cast<std::size_t>(right - left);
        if (depth) std::fill_n(d.depthValues.begin() + k, n, z);
        if (stencilToo) std::fill_n(d.stencilValues.begin() + k, n, s8);
      }
      // The uniform value is recorded only if something was written. A partial clear to a new
      // depth makes it unknown, while a partial clear to the depth already held everywhere skips
      // this and keeps it known.
      if (depth && left < right && top < bottom) {
        d.wholeDepthKnown = whole;
        d.wholeDepth = z;
      }
      if (stencilToo && left < right && top < bottom) {
        d.wholeStencilKnown = whole;
        d.wholeStencil = s8;
      }
    }
  }
  return D3D_OK;
}

// Copies between two surfaces whose pixels are in memory, converting the format and scaling as
// needed. Both rectangles must be checked by the caller. Equal format and size go row by row as
// raw bytes; everything else passes through 32-bit pixels.
HRESULT DeviceCore::CopyRect(Surface& src, const RECT& sr, Surface& dst, const RECT& dr,
                             D3DTEXTUREFILTERTYPE filter) {
  dst.wholeColourKnown = false;
  const LONG sw = sr.right - sr.left, sh = sr.bottom - sr.top;
  const LONG dw = dr.right - dr.left, dh = dr.bottom - dr.top;
  if (src.desc.Format == dst.desc.Format && sw == dw && sh == dh) {
    const std::size_t bytes = static_cast<std::size_t>(sw) * src.info->bytes;
    for (LONG y = 0; y < sh; ++y) {
      // memmove allows the two rows to overlap. With equal formats no pixel is decoded, so the
      // bytes arrive exactly as they were.
      std::memmove(dst.Row(dr.top + y) + dr.left * dst.info->bytes, src.Row(sr.top + y) + sr.left * src.info->bytes,
                   bytes);
    }
    return D3D_OK;
  }
  // The whole source rectangle is decoded in advance because scaling may visit a source row
  // several times or skip it. For the output one row is enough, as it is encoded as soon as it is
  // complete.
  std::vector<std::uint32_t> in(static_cast<std::size_t>(sw) * sh), out(static_cast<std::size_t>(dw));
  for (LONG y = 0; y < sh; ++y) {
    DecodePixels(src.desc.Format, src.Row(sr.top + y) + sr.left * src.info->bytes, &in[static_cast<std::size_t>(y) * sw],
                 sw);
  }
  const bool linear = filter == D3DTEXF_LINEAR || filter == D3DTEXF_ANISOTROPIC;
  for (LONG y = 0; y < dh; ++y) {
    for (LONG x = 0; x < dw; ++x) {
      // Maps the centre of a destination pixel to source coordinates, where whole numbers are
      // pixel centres. Shrinking 4 pixels to 2 gives fx = 0.5 for x = 0 and 2.5 for x = 1.
      const double fx = (x + 0.5) * sw / dw - 0.5, fy = (y + 0.5) * sh / dh - 0.5;
      if (!linear) {
        // Picks the nearest source pixel. Enlarging 2 pixels to 4 gives fx = -0.25, 0.25, 0.75 and
        // 1.25, which select 0, 0, 1 and 1. The clamp keeps the index inside the decoded
        // rectangle.
        const LONG ix = std::clamp<LONG>(static_cast<LONG>(std::floor(fx + 0.5)), 0, sw - 1);
        const LONG iy = std::clamp<LONG>(static_cast<LONG>(std::floor(fy + 0.5)), 0, sh - 1);
        out[x] = in[static_cast<std::size_t>(iy) * sw + ix];
        continue;
      }
      const LONG x0 = std::clamp<LONG>(static_cast<LONG>(std::floor(fx)), 0, sw - 1);
      const LONG y0 = std::clamp<LONG>(static_cast<LONG>(std::floor(fy)), 0, sh - 1);
      // At the last column and row there is no further neighbour, so the same pixel is used twice
      // instead of reading past the decoded data.
      const LONG x1 = std::min(x0 + 1, sw - 1), y1 = std::min(y0 + 1, sh - 1);
      const double ax = std::clamp(fx - std::floor(fx), 0.0, 1.0), ay = std::clamp(fy - std::floor(fy), 0.0, 1.0);
      std::uint32_t c = 0;
      // Blends the four 8-bit channels separately. The weights add up to 1, so the rounded result
      // stays between 0 and 255 and cannot spill into the neighbouring channel.
      for (int ch = 0; ch < 32; ch += 8) {
        auto at = [&](LONG px, LONG py) { return static_cast<double>((in[static_cast<std::size_t>(py) * sw + px] >> ch) & 0xFF); };
        const double v = (at(x0, y0) * (1 - ax) + at(x1, y0) * ax) * (1 - ay) + (at(x0, y1) * (1 - ax) + at(x1, y1) * ax) * ay;
        c |= static_cast<std::uint32_t>(std::lround(v)) << ch;
      }
      out[x] = c;
    }
    EncodePixels(dst.desc.Format, out.data(), dst.Row(dr.top + y) + dr.left * dst.info->bytes, dw);
  }
  return D3D_OK;
}

// Copies from system memory to the default pool without scaling or conversion: the formats must
// match and the destination rectangle takes the source's size. A null point places it at the top
// left corner.
HRESULT DeviceCore::UpdateSurface(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                  const POINT* destPoint) {
  if (CallRecordingOn()) RecordCall("UpdateSurface()");
  if (HRESULT hr = InjectedFailure("UpdateSurface"); FAILED(hr)) return hr;
  Surface* src = AsSurface(source);
  Surface* dst = AsSurface(dest);
  if (!src || !dst || src == dst || src->device != this || dst->device != this) return D3DERR_INVALIDCALL;
  if (src->desc.Pool != D3DPOOL_SYSTEMMEM || dst->desc.Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if (src->desc.Format != dst->desc.Format || src->info->depth || src->locked || dst->locked) {
    return D3DERR_INVALIDCALL;
  }
  const RECT sr = sourceRect ? *sourceRect : FullRect(*src);
  if (!ValidRect(sr, src->desc.Width, src->desc.Height)) return D3DERR_INVALIDCALL;
  const LONG px = destPoint ? destPoint->x : 0, py = destPoint ? destPoint->y : 0;
  const RECT dr{px, py, px + (sr.right - sr.left), py + (sr.bottom - sr.top)};
  // Checks the derived rectangle as well, because a valid source placed at an offset can run over
  // the edge: 100 pixels at x = 200 do not fit a 256 wide surface.
  if (!ValidRect(dr, dst->desc.Width, dst->desc.Height)) return D3DERR_INVALIDCALL;
  ContentChanged(*dst);
  if (dst == backBuffer_) SigColourUnknown();
  if (dst->inMemory) return CopyRect(*src, sr, *dst, dr, D3DTEXF_NONE);
  MakeCurrent();
  return WriteNative(*dst, dr, src->Row(sr.top) + sr.left * src->info->bytes, src->pitch);
}

// Copies all levels of the destination from a system memory texture, which may have larger levels
// on top that the destination lacks. If a level fails, those already copied stay changed.
HRESULT DeviceCore::UpdateTexture(IDirect3DBaseTexture9* source, IDirect3DBaseTexture9* dest) {
  if (CallRecordingOn()) RecordCall("UpdateTexture()");
  if (HRESULT hr = InjectedFailure("UpdateTexture"); FAILED(hr)) return hr;
  TextureBase* src = AsTexture(source);
  TextureBase* dst = AsTexture(dest);
  if (!src || !dst || src == dst || src->device != this || dst->device != this) return D3DERR_INVALIDCALL;
  if (src->pool != D3DPOOL_SYSTEMMEM || dst->pool != D3DPOOL_DEFAULT || src->cube != dst->cube ||
      src->format != dst->format) {
    return D3DERR_INVALIDCALL;
  }
  // Looks for the source level that matches the destination's top level. A 256 by 256 source for a
  // 64 by 64 destination gives skip = 2.
  UINT skip = 0;
  while (skip < src->levels && (std::max(1u, src->width >> skip) != dst->width ||
                                std::max(1u, src->height >> skip) != dst->height)) {
    ++skip;
  }
  // No level matched, or too few remain below it. With 9 source levels and skip = 2, seven remain,
  // which is just enough for a 64 by 64 destination with its full chain.
  if (skip >= src->levels || src->levels - skip < dst->levels) return D3DERR_INVALIDCALL;
  MakeCurrent();
  ContentChanged(*dst);
  const UINT faces = src->cube ? 6 : 1;
  for (UINT f = 0; f < faces; ++f) {
    for (UINT l = 0; l < dst->levels; ++l) {
      Surface& s = *src->Level(f, l + skip);
      Surface& d = *dst->Level(f, l);
      // One rectangle serves both sides: once the top levels agree in size, halving keeps the
      // lower ones equal too.
      const RECT r = FullRect(d);
      HRESULT hr = d.inMemory ? CopyRect(s, r, d, r, D3DTEXF_NONE) : WriteNative(d, r, s.Row(0), s.pitch);
      if (FAILED(hr)) return hr;
    }
  }
  return D3D_OK;
}

// Reads a render target back into a system memory surface of the same format and size. There is no
// rectangle and no conversion, so the whole surface is always transferred.
HRESULT DeviceCore::GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) {
  if (CallRecordingOn()) RecordCall("GetRenderTargetData()");
  if (HRESULT hr = InjectedFailure("GetRenderTargetData"); FAILED(hr)) return hr;
  Surface* src = AsSurface(renderTarget);
  Surface* dst = AsSurface(dest);
  if (!src || !dst || src->device != this || dst->device != this) return D3DERR_INVALIDCALL;
  if (!src->IsRenderTarget() || dst->desc.Pool != D3DPOOL_SYSTEMMEM || src->desc.Format != dst->desc.Format ||
      src->desc.Width != dst->desc.Width || src->desc.Height != dst->desc.Height || dst->locked) {
    return D3DERR_INVALIDCALL;
  }
  const RECT r = FullRect(*src);
  ContentChanged(*dst);
  if (src->inMemory) return CopyRect(*src, r, *dst, r, D3DTEXF_NONE);
  MakeCurrent();
  // CopyRect clears this mark itself, but ReadNative is given a bare pointer, so the native path
  // has to do it here.
  dst->wholeColourKnown = false;
  return ReadNative(*src, r, dst->Row(0), dst->pitch);
}

// Copies between two default pool surfaces, scaling and converting where the rectangles or formats
// differ. Depth surfaces, locked surfaces and a copy onto the same surface are refused.
HRESULT DeviceCore::StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                                const RECT* destRect, D3DTEXTUREFILTERTYPE filter) {
  if (CallRecordingOn()) {
    // Formats a rectangle for the record, with a missing one shown as "full". The strings are
    // built solely while recording, so ordinary calls do not pay for them.
    auto text = [](const RECT* r) {
      if (!r) return std::string("full");
      char b[64];
      std::snprintf(b, sizeof(b), "%ld,%ld,%ld,%ld", static_cast<long>(r->left), static_cast<long>(r->top),
                    static_cast<long>(r->right), static_cast<long>(r->bottom));
      return std::string(b);
    };
    if (CallRecordingOn()) RecordCall("StretchRect(%s, %s, %u)", text(sourceRect).c_str(), text(destRect).c_str(), filter);
  }
  if (HRESULT hr = InjectedFailure("StretchRect"); FAILED(hr)) return hr;
  Surface* src = AsSurface(source);
  Surface* dst = AsSurface(dest);
  if (!src || !dst || src == dst || src->device != this || dst->device != this) return D3DERR_INVALIDCALL;
  if (src->desc.Pool != D3DPOOL_DEFAULT || dst->desc.Pool != D3DPOOL_DEFAULT) return D3DERR_INVALIDCALL;
  if (src->info->depth || dst->info->depth || src->locked || dst->locked) return D3DERR_INVALIDCALL;
  // Allows no filter, point and linear; the anisotropic filter has a higher value and is refused
  // here.
  if (filter > D3DTEXF_LINEAR) return D3DERR_INVALIDCALL;
  const RECT sr = sourceRect ? *sourceRect : FullRect(*src);
  const RECT dr = destRect ? *destRect : FullRect(*dst);
  if (!ValidRect(sr, src->desc.Width, src->desc.Height) || !ValidRect(dr, dst->desc.Width, dst->desc.Height)) {
    return D3DERR_INVALIDCALL;
  }
  // One surface in memory and one behind the hooks have no common path: CopyRect needs both pixel
  // buffers and BlitNative gets two native surfaces.
  if (src->inMemory != dst->inMemory) return D3DERR_INVALIDCALL;
  ContentChanged(*dst);
  // Reported before the copy, while the source is still as it will be read. If the copy then
  // fails, the colour is declared unknown below.
  if (dst == backBuffer_) SigCopyIntoBack(src, sr, dr, filter, 0);
  HRESULT hr;
  if (src->inMemory) {
    hr = CopyRect(*src, sr, *dst, dr, filter);
  } else {
    MakeCurrent();
    hr = BlitNative(*src, sr, *dst, dr, filter);
  }
  if (FAILED(hr) && dst == backBuffer_) SigColourUnknown();
  return hr;
}

HRESULT DeviceCore::ColorFill(IDirect3DSurface9* surface, const RECT* rect, D3DCOLOR colour) {
  if (CallRecordingOn()) RecordCall("ColorFill(0x%08x)", colour);
  if (HRESULT hr = InjectedFailure("ColorFill"); FAILED(hr)) return hr;
  Surface* s = AsSurface(surface);
  if (!s || s->device != this || s->desc.Pool != D3DPOOL_DEFAULT || s->info->depth || s->locked) {
    return D3DERR_INVALIDCALL;
  }
  const RECT r = rect ? *rect : FullRect(*s);
  if (!ValidRect(r, s->desc.Width, s->desc.Height)) return D3DERR_INVALIDCALL;
  ContentChanged(*s);
  // A fill of the back buffer goes through the same report as a copy, with a null source, the
  // filled rectangle in both places and the colour as the last argument.
  if (s == backBuffer_) SigCopyIntoBack(nullptr, r, r, 0xF111, colour);
  if (s->inMemory) return FillMemory(*s, r, colour);
  MakeCurrent();
  const HRESULT hr = FillNative(*s, r, colour);
  if (FAILED(hr) && s == backBuffer_) SigColourUnknown();
  return hr;
}

HRESULT DeviceCore::GetBackBuffer(UINT swapChain, UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** out) {
  if (CallRecordingOn()) RecordCall("GetBackBuffer(%u, %u)", swapChain, index);
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (HRESULT hr = InjectedFailure("GetBackBuffer"); FAILED(hr)) return hr;
  // There is a single swap chain with a single reachable back buffer, so 0 is the one valid number
  // for both, whatever BackBufferCount says.
  if (swapChain != 0 || index != 0 || type != D3DBACKBUFFER_TYPE_MONO || !backBuffer_) return D3DERR_INVALIDCALL;
  backBuffer_->AddRef();
  *out = backBuffer_;
  return D3D_OK;
}

HRESULT DeviceCore::SetRenderTarget(DWORD index, IDirect3DSurface9* surface) {
  if (CallRecordingOn()) RecordCall("SetRenderTarget(%u, %p)", index, static_cast<void*>(surface));
  if (HRESULT hr = InjectedFailure("SetRenderTarget"); FAILED(hr)) return hr;
  // Two limits apply: the size of the array and the number of simultaneous targets the caps
  // announce.
  if (index >= kMaxRenderTargets || index >= caps_.NumSimultaneousRTs) return D3DERR_INVALIDCALL;
  Surface* s = AsSurface(surface);
  if (surface && (!s || s->device != this || !s->IsRenderTarget())) return D3DERR_INVALIDCALL;
  // Target 0 may not be removed, and the code below depends on it: it reads the size through s
  // when index is 0. Other targets accept null.
  if (!s && index == 0) return D3DERR_INVALIDCALL;
  // The new reference is taken before the old one is dropped. Setting the same surface again would
  // otherwise let its count touch zero in between.
  if (s) s->AddRef();
  if (renderTargets_[index]) renderTargets_[index]->Release();
  renderTargets_[index] = s;
  dirtyTargets_ = true;
  if (index == 0) {
    // Setting the first target resets the viewport and the scissor
    // rectangle to its size.
    viewport_ = {0, 0, s->desc.Width, s->desc.Height, 0.0f, 1.0f};
    scissor_ = {0, 0, static_cast<LONG>(s->desc.Width), static_cast<LONG>(s->desc.Height)};
    dirtyViewport_ = dirtyScissor_ = true;
    ++stateSerial_;
  }
  return D3D_OK;
}

HRESULT DeviceCore::GetRenderTarget(DWORD index, IDirect3DSurface9** out) {
  if (CallRecordingOn()) RecordCall("GetRenderTarget(%u)", index);
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (HRESULT hr = InjectedFailure("GetRenderTarget"); FAILED(hr)) return hr;
  if (index >= kMaxRenderTargets) return D3DERR_INVALIDCALL;
  // An empty slot is reported as not found, unlike GetTexture, which succeeds with a null pointer.
  if (!renderTargets_[index]) return D3DERR_NOTFOUND;
  renderTargets_[index]->AddRef();
  *out = renderTargets_[index];
  return D3D_OK;
}

HRESULT DeviceCore::SetDepthStencilSurface(IDirect3DSurface9* surface) {
  if (CallRecordingOn()) RecordCall("SetDepthStencilSurface(%p)", static_cast<void*>(surface));
  if (HRESULT hr = InjectedFailure("SetDepthStencilSurface"); FAILED(hr)) return hr;
  Surface* s = AsSurface(surface);
  if (surface && (!s || s->device != this || !s->IsDepthStencil())) return D3DERR_INVALIDCALL;
  // Setting the bound surface again, or null when none is bound, changes nothing and leaves the
  // targets unmarked. Null is otherwise a valid way to draw without depth.
  if (s == depthStencil_) return D3D_OK;
  if (s) s->AddRef();
  if (depthStencil_) depthStencil_->Release();
  depthStencil_ = s;
  dirtyTargets_ = true;
  return D3D_OK;
}

HRESULT DeviceCore::GetDepthStencilSurface(IDirect3DSurface9** out) {
  if (CallRecordingOn()) RecordCall("GetDepthStencilSurface()");
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (HRESULT hr = InjectedFailure("GetDepthStencilSurface"); FAILED(hr)) return hr;
  if (!depthStencil_) return D3DERR_NOTFOUND;
  depthStencil_->AddRef();
  *out = depthStencil_;
  return D3D_OK;
}

// --- State ---

HRESULT DeviceCore::SetRenderState(D3DRENDERSTATETYPE state, DWORD value) {
  if (CallRecordingOn()) RecordCall("SetRenderState(%u, 0x%x)", state, value);
  if (HRESULT hr = InjectedFailure("SetRenderState"); FAILED(hr)) return hr;
  if (state >= kRenderStateCount) return D3DERR_INVALIDCALL;
  // Programs often set the same value again. Leaving here avoids new dirty marks and a new serial
  // for a change that is none.
  if (rs_[state] == value) return D3D_OK;
  rs_[state] = value;
  dirtyRender_.set(state);
  sigStateDirty_ = true;
  ++stateSerial_;
  return D3D_OK;
}

HRESULT DeviceCore::GetRenderState(D3DRENDERSTATETYPE state, DWORD* value) {
  if (CallRecordingOn()) RecordCall("GetRenderState(%u)", state);
  if (!value) return D3DERR_INVALIDCALL;
  if (HRESULT hr = InjectedFailure("GetRenderState"); FAILED(hr)) return hr;
  if (state >= kRenderStateCount) return D3DERR_INVALIDCALL;
  *value = rs_[state];
  return D3D_OK;
}

HRESULT DeviceCore::SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) {
  if (CallRecordingOn()) RecordCall("SetSamplerState(%u, %u, 0x%x)", sampler, type, value);
  if (HRESULT hr = InjectedFailure("SetSamplerState"); FAILED(hr)) return hr;
  // Sampler state types start at 1, so 0 is refused along with those past the end of the table.
  if (sampler >= kMaxSamplers || type == 0 || type >= kSamplerStateCount) return D3DERR_INVALIDCALL;
  if (samp_[sampler][type] == value) return D3D_OK;
  samp_[sampler][type] = value;
  // One bit per sampler: a change to sampler 3 sets 0x8. Which of its states changed is not
  // recorded. The serial stays as it is, unlike for render and texture stage states.
  dirtySampler_ |= 1u << sampler;
  sigStateDirty_ = true;
  return D3D_OK;
}

HRESULT DeviceCore::GetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD* value) {
  if (CallRecordingOn()) RecordCall("GetSamplerState(%u, %u)", sampler, type);
  if (!value) return D3DERR_INVALIDCALL;
  if (HRESULT hr = InjectedFailure("GetSamplerState"); FAILED(hr)) return hr;
  if (sampler >= kMaxSamplers || type == 0 || type >= kSamplerStateCount) return D3DERR_INVALIDCALL;
  *value = samp_[sampler][type];
  return D3D_OK;
}

HRESULT DeviceCore::SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) {
  if (CallRecordingOn()) RecordCall("SetTextureStageState(%u, %u, 0x%x)", stage, type, value);
  if (HRESULT hr = InjectedFailure("SetTextureStageState"); FAILED(hr)) return hr;
  // The limit here is the number of texture stages, which is separate from the number of samplers
  // used by SetTexture and SetSamplerState.
  if (stage >= kMaxTextureStages || type == 0 || type >= kTextureStageStateCount) return D3DERR_INVALIDCALL;
  if (tss_[stage][type] == value) return D3D_OK;
  tss_[stage][type] = value;
  dirtyStage_ |= 1u << stage;
  sigStateDirty_ = true;
  // Stage states move the serial on, as render states do, in addition to setting the stage's dirty
  // bit.
  ++stateSerial_;
  return D3D_OK;
}

HRESULT DeviceCore::GetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD* value) {
  if (CallRecordingOn()) RecordCall("GetTextureStageState(%u, %u)", stage, type);
  if (!value) return D3DERR_INVALIDCALL;
  if (HRESULT hr = InjectedFailure("GetTextureStageState"); FAILED(hr)) return hr;
  if (stage >= kMaxTextureStages || type == 0 || type >= kTextureStageStateCount) return D3DERR_INVALIDCALL;
  *value = tss_[stage][type];
  return D3D_OK;
}

// Keeps two arrays in step: textures_ holds the interface pointer and its reference, textureImpl_
// the matching internal object. Both must change together, as the checks and GetTexture use one
// and the kind test the other.
HRESULT DeviceCore::SetTexture(DWORD stage, IDirect3DBaseTexture9* texture) {
  if (CallRecordingOn()) RecordCall("SetTexture(%u, %p)", stage, static_cast<void*>(texture));
  if (HRESULT hr = InjectedFailure("SetTexture"); FAILED(hr)) return hr;
  if (stage >= kMaxSamplers) return D3DERR_INVALIDCALL;
  if (textures_[stage] == texture) return D3D_OK;
  TextureBase* impl = AsTexture(texture);
  // A non-null pointer must lead to one of this device's own textures; null is a valid request to
  // unbind.
  if (texture && (!impl || impl->device != this)) return D3DERR_INVALIDCALL;
  // True when a texture appears or disappears, or when a flat one gives way to a cube or the
  // reverse. Swapping one flat texture for another sets the dirty bit but leaves the serial alone.
  const bool kindChanged = !textureImpl_[stage] || !impl || textureImpl_[stage]->cube != impl->cube;
  if (texture) texture->AddRef();
  if (textures_[stage]) textures_[stage]->Release();
  textures_[stage] = texture;
  textureImpl_[stage] = impl;
  dirtyTexture_ |= 1u << stage;
  if (kindChanged) ++stateSerial_;
  return D3D_OK;
}

HRESULT DeviceCore::GetTexture(DWORD stage, IDirect3DBaseTexture9** out) {
  if (CallRecordingOn()) RecordCall("GetTexture(%u)", stage);
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (HRESULT hr = InjectedFailure("GetTexture"); FAILED(hr)) return hr;
  if (stage >= kMaxSamplers) return D3DERR_INVALIDCALL;
  if (textures_[stage]) textures_[stage]->AddRef();
  *out = textures_[stage];
  return D3D_OK;
}

HRESULT DeviceCore::SetFVF(DWORD fvf) {
  if (CallRecordingOn()) RecordCall("SetFVF(0x%x)", fvf);
  if (HRESULT hr = InjectedFailure("SetFVF"); FAILED(hr)) return hr;
  // The same FVF still has work to do while a declaration is bound, because setting an FVF also
  // removes the declaration.
  if (fvf == fvf_ && !decl_) return D3D_OK;
  if (decl_) decl_->Release();
  decl_ = nullptr;
  // Going back from a declaration to the previous FVF reuses the stored layout instead of working
  // it out again.
  if (fvf != fvf_ || !fvfLayout_.valid) fvfLayout_ = LayoutFromFVF(fvf);
  fvf_ = fvf;
  dirtyLayout_ = true;
  ++stateSerial_;
  return D3D_OK;
}

HRESULT DeviceCore::GetFVF(DWORD* fvf) {
  if (CallRecordingOn()) RecordCall("GetFVF()");
  if (!fvf) return D3DERR_INVALIDCALL;
  if (HRESULT hr = InjectedFailure("GetFVF"); FAILED(hr)) return hr;
  *fvf = decl_ ? 0 : fvf_;
  return D3D_OK;
}

HRESULT DeviceCore::SetVertexDeclaration(IDirect3DVertexDeclaration9* declaration) {
  if (CallRecordingOn()) RecordCall("SetVertexDeclaration(%p)", static_cast<void*>(declaration));
  if (HRESULT hr = InjectedFailure("SetVertexDeclaration"); FAILED(hr)) return hr;
  // A pointer that is not one of this code's own declaration objects fails the cast and is
  // refused. Null removes the declaration, after which CurrentLayout falls back to the FVF.
  auto* d = declaration ? dynamic_cast<VertexDeclaration*>(declaration) : nullptr;
  if (declaration && !d) return D3DERR_INVALIDCALL;
  if (d == decl_) return D3D_OK;
  if (d) d->AddRef();
  if (decl_) decl_->Release();
  decl_ = d;
  dirtyLayout_ = true;
  ++stateSerial_;
  return D3D_OK;
}

HRESULT DeviceCore::GetVertexDeclaration(IDirect3DVertexDeclaration9** out) {
  if (CallRecordingOn()) RecordCall("GetVertexDeclaration()");
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (HRESULT hr = InjectedFailure("GetVertexDeclaration"); FAILED(hr)) return hr;
  if (decl_) decl_->AddRef();
  *out = decl_;
  return D3D_OK;
}

HRESULT DeviceCore::SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) {
  if (CallRecordingOn()) RecordCall("SetStreamSource(%u, %p, %u, %u)", stream, static_cast<void*>(buffer), offset, stride);
  if (HRESULT hr = InjectedFailure("SetStreamSource"); FAILED(hr)) return hr;
  if (stream >= kMaxStreams) return D3DERR_INVALIDCALL;
  auto* b = buffer ? dynamic_cast<VertexBuffer*>(buffer) : nullptr;
  if (buffer && (!b || b->device != this)) return D3DERR_INVALIDCALL;
  Stream& s = streams_[stream];
  // All three parts must match for the call to be dropped: the same buffer with another offset or
  // stride is a real change.
  if (s.buffer == b && s.offset == offset && s.stride == stride) return D3D_OK;
  if (b) b->AddRef();
  if (s.buffer) s.buffer->Release();
  // The stream takes over the reference added above. Offset and stride are not compared with the
  // buffer's size here; the draw methods check their range when they use stream 0.
  s = {b, offset, stride};
  dirtyLayout_ = true;
  return D3D_OK;
}

HRESULT DeviceCore::GetStreamSource(UINT stream, IDirect3DVertexBuffer9** out, UINT* offset, UINT* stride) {
  if (CallRecordingOn()) RecordCall("GetStreamSource(%u)", stream);
  if (!out || !offset || !stride) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (HRESULT hr = InjectedFailure("GetStreamSource"); FAILED(hr)) return hr;
  if (stream >= kMaxStreams) return D3DERR_INVALIDCALL;
  const Stream& s = streams_[stream];
  if (s.buffer) s.buffer->AddRef();
  *out = s.buffer;
  *offset = s.offset;
  *stride = s.stride;
  return D3D_OK;
}

HRESULT DeviceCore::SetIndices(IDirect3DIndexBuffer9* buffer) {
  if (CallRecordingOn()) RecordCall("SetIndices(%p)", static_cast<void*>(buffer));
  if (HRESULT hr = InjectedFailure("SetIndices"); FAILED(hr)) return hr;
  auto* b = buffer ? dynamic_cast<IndexBuffer*>(buffer) : nullptr;
  if (buffer && (!b || b->device != this)) return D3DERR_INVALIDCALL;
  // Rebinding the same buffer is dropped. No dirty flag exists here, as DrawIndexedPrimitive looks
  // at indices_ directly on each call.
  if (b == indices_) return D3D_OK;
  if (b) b->AddRef();
  if (indices_) indices_->Release();
  indices_ = b;
  return D3D_OK;
}

HRESULT DeviceCore::GetIndices(IDirect3DIndexBuffer9** out) {
  if (CallRecordingOn()) RecordCall("GetIndices()");
  if (!out) return D3DERR_INVALIDCALL;
  *out = nullptr;
  if (HRESULT hr = InjectedFailure("GetIndices"); FAILED(hr)) return hr;
  if (indices_) indices_->AddRef();
  *out = indices_;
  return D3D_OK;
}

HRESULT DeviceCore::SetTransform(D3DTRANSFORMSTATETYPE type, const D3DMATRIX* matrix) {
  if (CallRecordingOn()) RecordCall("SetTransform(%u)", type);
  if (HRESULT hr = InjectedFailure("SetTransform"); FAILED(hr)) return hr;
  const int slot = TransformSlot(type);
  if (!matrix || slot < 0) return D3DERR_INVALIDCALL;
  // The slot picks the stored matrix, with texture matrices counted from 8. Going through a
  // reference lets the comparison and the assignment below serve all of them.
  D3DMATRIX& m = slot == 0 ? world_ : slot == 1 ? view_ : slot == 2 ? proj_ : texm_[slot - 8];
  // Compares bytes, not numbers, so 0.0 and -0.0 count as different. At worst that marks an equal
  // matrix as changed.
  if (std::memcmp(&m, matrix, sizeof(D3DMATRIX)) == 0) return D3D_OK;
  m = *matrix;
  dirtyTransform_ |= 1u << slot;
  sigStateDirty_ = true;
  return D3D_OK;
}

HRESULT DeviceCore::GetTransform(D3DTRANSFORMSTATETYPE type, D3DMATRIX* matrix) {
  if (CallRecordingOn()) RecordCall("GetTransform(%u)", type);
  if (HRESULT hr = InjectedFailure("GetTransform"); FAILED(hr)) return hr;
  const int slot = TransformSlot(type);
  if (!matrix || slot < 0) return D3DERR_INVALIDCALL;
  *matrix = slot == 0 ? world_ : slot == 1 ? view_ : slot == 2 ? proj_ : texm_[slot - 8];
  return D3D_OK;
}

// The viewport must lie inside render target 0 and may be empty. Because SetRenderTarget resets it
// when target 0 changes, a program has to set its viewport after the target.
HRESULT DeviceCore::SetViewport(const D3DVIEWPORT9* v) {
  if (CallRecordingOn()) RecordCall("SetViewport(%u, %u, %u, %u, %g, %g)", v ? v->X : 0, v ? v->Y : 0, v ? v->Width : 0,
             v ? v->Height : 0, v ? v->MinZ : 0.0, v ? v->MaxZ : 0.0);
  if (HRESULT hr = InjectedFailure("SetViewport"); FAILED(hr)) return hr;
  if (!v || !renderTargets_[0]) return D3DERR_INVALIDCALL;
  // The sums below use 64 bits, since X = 0xFFFFFFFF with a width of 2 would wrap to 1 in 32 bits
  // and pass. The depth tests ask for values inside the range and negate that, which also refuses
  // NaN.
  const Surface& rt = *renderTargets_[0];
  // A far depth up to 1000 is taken (clipping by the viewport sets it so);
  // the OpenGL back end clamps it to 1.
  if (static_cast<std::uint64_t>(v->X) + v->Width > rt.desc.Width ||
      static_cast<std::uint64_t>(v->Y) + v->Height > rt.desc.Height || !(v->MinZ >= 0.0f && v->MinZ <= 1.0f) ||
      !(v->MaxZ >= 0.0f && v->MaxZ <= 1000.0f)) {
    return D3DERR_INVALIDCALL;
  }
  if (std::memcmp(&viewport_, v, sizeof(D3DVIEWPORT9)) == 0) return D3D_OK;
  viewport_ = *v;
  dirtyViewport_ = true;
  return D3D_OK;
}

HRESULT DeviceCore::GetViewport(D3DVIEWPORT9* v) {
  if (CallRecordingOn()) RecordCall("GetViewport()");
  if (!v) return D3DERR_INVALIDCALL;
  if (HRESULT hr = InjectedFailure("GetViewport"); FAILED(hr)) return hr;
  *v = viewport_;
  return D3D_OK;
}

HRESULT DeviceCore::SetScissorRect(const RECT* r) {
  if (CallRecordingOn()) RecordCall("SetScissorRect(%d, %d, %d, %d)", r ? r->left : 0, r ? r->top : 0, r ? r->right : 0,
             r ? r->bottom : 0);
  if (HRESULT hr = InjectedFailure("SetScissorRect"); FAILED(hr)) return hr;
  // An empty rectangle is accepted and an inverted one is not. The bounds are not compared with
  // the target, so ClearArea and ClearMemory cut them down when they are used.
  if (!r || r->left > r->right || r->top > r->bottom) return D3DERR_INVALIDCALL;
  if (std::memcmp(&scissor_, r, sizeof(RECT)) == 0) return D3D_OK;
  scissor_ = *r;
  dirtyScissor_ = true;
  return D3D_OK;
}

HRESULT DeviceCore::GetScissorRect(RECT* r) {
  if (CallRecordingOn()) RecordCall("GetScissorRect()");
  if (!r) return D3DERR_INVALIDCALL;
  if (HRESULT hr = InjectedFailure("GetScissorRect"); FAILED(hr)) return hr;
  *r = scissor_;
  return D3D_OK;
}

HRESULT DeviceCore::SetLight(DWORD index, const D3DLIGHT9* light) {
  if (CallRecordingOn()) RecordCall("SetLight(%u)", index);
  if (HRESULT hr = InjectedFailure("SetLight"); FAILED(hr)) return hr;
  if (!light || index >= kMaxLights || light->Type < D3DLIGHT_POINT || light->Type > D3DLIGHT_DIRECTIONAL) {
    return D3DERR_INVALIDCALL;
  }
  // Both lists grow together and must keep the same length. Setting light 3 first makes them four
  // long, with lights 0 to 2 marked as not set, so GetLight still refuses those.
  if (index >= lights_.size()) {
    lights_.resize(index + 1);
    lightSet_.resize(index + 1, false);
  }
  // The mark is tested along with the bytes, because a fresh entry could match the caller's data
  // without ever having been set. Whether the light is enabled is kept apart and does not change
  // here.
  if (lightSet_[index] && std::memcmp(&lights_[index].light, light, sizeof(D3DLIGHT9)) == 0) return D3D_OK;
  lights_[index].light = *light;
  lightSet_[index] = true;
  dirtyLights_ = true;
  sigStateDirty_ = true;
  return D3D_OK;
}

HRESULT DeviceCore::GetLight(DWORD index, D3DLIGHT9* light) {
  if (CallRecordingOn()) RecordCall("GetLight(%u)", index);
  if (HRESULT hr = InjectedFailure("GetLight"); FAILED(hr)) return hr;
  if (!light || index >= lights_.size() || !lightSet_[index]) return D3DERR_INVALIDCALL;
  *light = lights_[index].light;
  return D3D_OK;
}

HRESULT DeviceCore::LightEnable(DWORD index, BOOL enable) {
  if (CallRecordingOn()) RecordCall("LightEnable(%u, %d)", index, enable);
  if (HRESULT hr = InjectedFailure("LightEnable"); FAILED(hr)) return hr;
  if (index >= kMaxLights) return D3DERR_INVALIDCALL;
  // Runs for disabling too, so turning off a light that was never set also creates it, and
  // GetLight then succeeds for it.
  if (index >= lights_.size() || !lightSet_[index]) {
    // Enabling a light never set gives it the default: a white directional
    // light pointing along +z.
    if (index >= lights_.size()) {
      lights_.resize(index + 1);
      lightSet_.resize(index + 1, false);
    }
    D3DLIGHT9 l{};
    l.Type = D3DLIGHT_DIRECTIONAL;
    l.Diffuse = {1.0f, 1.0f, 1.0f, 0.0f};
    l.Direction = {0.0f, 0.0f, 1.0f};
    lights_[index].light = l;
    lightSet_[index] = true;
    sigStateDirty_ = true;
  }
  // Reduced to true or false first, so any non-zero BOOL counts as on when it is compared with the
  // stored flag.
  const bool on = enable != FALSE;
  if (lights_[index].enabled == on) return D3D_OK;
  lights_[index].enabled = on;
  dirtyLights_ = true;
  sigStateDirty_ = true;
  // Turning a light on or off moves the serial, whereas SetLight, which changes just its values,
  // does not.
  ++stateSerial_;
  return D3D_OK;
}

HRESULT DeviceCore::GetLightEnable(DWORD index, BOOL* enable) {
  if (CallRecordingOn()) RecordCall("GetLightEnable(%u)", index);
  if (HRESULT hr = InjectedFailure("GetLightEnable"); FAILED(hr)) return hr;
  if (!enable || index >= lights_.size() || !lightSet_[index]) return D3DERR_INVALIDCALL;
  *enable = lights_[index].enabled ? TRUE : FALSE;
  return D3D_OK;
}

HRESULT DeviceCore::SetMaterial(const D3DMATERIAL9* m) {
  if (CallRecordingOn()) RecordCall("SetMaterial()");
  if (HRESULT hr = InjectedFailure("SetMaterial"); FAILED(hr)) return hr;
  if (!m) return D3DERR_INVALIDCALL;
  // As with transforms, the bytes are compared and an identical material is dropped without new
  // marks.
  if (std::memcmp(&material_, m, sizeof(D3DMATERIAL9)) == 0) return D3D_OK;
  material_ = *m;
  dirtyMaterial_ = true;
  sigStateDirty_ = true;
  return D3D_OK;
}

HRESULT DeviceCore::GetMaterial(D3DMATERIAL9* m) {
  if (CallRecordingOn()) RecordCall("GetMaterial()");
  if (HRESULT hr = InjectedFailure("GetMaterial"); FAILED(hr)) return hr;
  if (!m) return D3DERR_INVALIDCALL;
  *m = material_;
  return D3D_OK;
}

HRESULT DeviceCore::SetClipPlane(DWORD index, const float* plane) {
  if (CallRecordingOn()) RecordCall("SetClipPlane(%u)", index);
  if (HRESULT hr = InjectedFailure("SetClipPlane"); FAILED(hr)) return hr;
  if (!plane || index >= kMaxClipPlanes) return D3DERR_INVALIDCALL;
  // Copies the four plane coefficients. Equal values are not filtered out here, so each accepted
  // call marks the clip planes as changed.
  std::memcpy(clip_[index], plane, sizeof(float) * 4);
  dirtyClip_ = true;
  sigStateDirty_ = true;
  return D3D_OK;
}

HRESULT DeviceCore::GetClipPlane(DWORD index, float* plane) {
  if (CallRecordingOn()) RecordCall("GetClipPlane(%u)", index);
  if (HRESULT hr = InjectedFailure("GetClipPlane"); FAILED(hr)) return hr;
  if (!plane || index >= kMaxClipPlanes) return D3DERR_INVALIDCALL;
  std::memcpy(plane, clip_[index], sizeof(float) * 4);
  return D3D_OK;
}

// --- Draws ---

HRESULT DeviceCore::CheckDraw(const char* name) const {
  if (HRESULT hr = InjectedFailure(name); FAILED(hr)) return hr;
  if (!CurrentLayout().valid) return D3DERR_INVALIDCALL;
  return D3D_OK;
}

// Hands an installed observer a copy of the vertices and the main blend, alpha, depth and stencil
// states of a draw. It runs before the native draw, after the caller has checked its ranges, and
// changes nothing in the device.
void DeviceCore::ObserveDraw(const DrawCall& c) const {
  DrawObserver observer = nullptr;
  void* context = nullptr;
  CurrentDrawObserver(&observer, &context);
  // Leaves before any vertex is copied, so draws cost little when nobody observes them.
  if (!observer) return;
  DrawObservation d;
  d.type = c.type;
  d.primitives = c.primitiveCount;
  d.fvf = decl_ ? 0 : fvf_;
  const std::uint8_t* base = nullptr;
  std::size_t first = 0, count = 0, available = 0;
  if (c.user) {
    base = static_cast<const std::uint8_t*>(c.vertices);
    d.stride = c.stride;
    // An indexed draw from user memory covers numVertices vertices starting at minIndex, not at
    // the start of the array. With minIndex 4, numVertices 8 and stride 24, bytes 96 to 287 are
    // copied.
    first = c.indexed ? c.minIndex : 0;
    count = c.indexed ? c.numVertices : c.vertexCount;
    available = (first + count) * c.stride;
  } else if (streams_[0].buffer) {
    const Stream& s = streams_[0];
    base = s.buffer->data.data() + s.offset;
    d.stride = s.stride;
    // The sum is taken with a sign in 64 bits and held at 0, so a negative base cannot turn into a
    // huge offset.
    first = c.indexed ? static_cast<std::size_t>(std::max<std::int64_t>(0, std::int64_t{c.baseVertex} + c.minIndex))
                      : c.startVertex;
    count = c.indexed ? c.numVertices : c.vertexCount;
    // Relies on the offset lying inside the buffer; the buffer draws have tested their range
    // against its size before they call this.
    available = s.buffer->data.size() - s.offset;
  }
  if (base && d.stride) {
    const std::size_t begin = first * d.stride;
    // numVertices comes from the caller and is not checked by DrawIndexedPrimitive, so the copy is
    // cut at the end of the buffer. If nothing is left, the vertex list stays empty.
    const std::size_t end = std::min(available, (first + count) * d.stride);
    if (begin < end) d.vertices.assign(base + begin, base + end);
  }
  d.texture0 = textures_[0];
  d.alphaBlend = rs_[D3DRS_ALPHABLENDENABLE];
  d.srcBlend = rs_[D3DRS_SRCBLEND];
  d.destBlend = rs_[D3DRS_DESTBLEND];
  d.blendOp = rs_[D3DRS_BLENDOP];
  d.alphaTest = rs_[D3DRS_ALPHATESTENABLE];
  d.alphaFunc = rs_[D3DRS_ALPHAFUNC];
  d.alphaRef = rs_[D3DRS_ALPHAREF];
  d.zEnable = rs_[D3DRS_ZENABLE];
  d.zFunc = rs_[D3DRS_ZFUNC];
  d.stencilEnable = rs_[D3DRS_STENCILENABLE];
  d.stencilFunc = rs_[D3DRS_STENCILFUNC];
  d.stencilRef = rs_[D3DRS_STENCILREF];
  d.stencilMask = rs_[D3DRS_STENCILMASK];
  d.stencilWriteMask = rs_[D3DRS_STENCILWRITEMASK];
  d.stencilFail = rs_[D3DRS_STENCILFAIL];
  d.stencilZFail = rs_[D3DRS_STENCILZFAIL];
  d.stencilPass = rs_[D3DRS_STENCILPASS];
  observer(d, context);
}

// Draws from stream 0. A zero primitive count succeeds before the stream is looked at, so such a
// call needs no bound buffer.
HRESULT DeviceCore::DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitives) {
  if (CallRecordingOn()) RecordCall("DrawPrimitive(%u, %u, %u)", type, startVertex, primitives);
  if (HRESULT hr = CheckDraw("DrawPrimitive"); FAILED(hr)) return hr;
  if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) return D3DERR_INVALIDCALL;
  if (primitives == 0) return D3D_OK;
  const Stream& s = streams_[0];
  if (!s.buffer || s.stride == 0) return D3DERR_INVALIDCALL;
  DrawCall c;
  c.type = type;
  c.primitiveCount = primitives;
  c.vertexCount = VertexCountFor(type, primitives);
  c.startVertex = startVertex;
  // First byte past the last vertex read. Two listed triangles from vertex 10 with offset 16 and
  // stride 24 need 16 + (10 + 6) * 24 = 400 bytes. The 64-bit start avoids wrapping for large
  // start vertices.
  const std::uint64_t end = s.offset + (static_cast<std::uint64_t>(startVertex) + c.vertexCount) * s.stride;
  if (end > s.buffer->data.size()) return D3DERR_INVALIDCALL;
  MakeCurrent();
  ObserveDraw(c);
  // SigDraw takes note of the draw before it happens, so a failing DrawNative has to be followed
  // by SigColourUnknown. All draw methods keep this order.
  SigDraw(c);
  const HRESULT hr = DrawNative(c);
  if (FAILED(hr)) SigColourUnknown();
  return hr;
}

// Needs a buffer on stream 0 and an index buffer. Both the index range and the vertices reached by
// the indices are checked here, so the native draw does not start with an index past the end of
// stream 0.
HRESULT DeviceCore::DrawIndexedPrimitive(D3DPRIMITIVETYPE type, INT baseVertex, UINT minIndex, UINT numVertices,
                                         UINT startIndex, UINT primitives) {
  if (CallRecordingOn()) RecordCall("DrawIndexedPrimitive(%u, %d, %u, %u, %u, %u)", type, baseVertex, minIndex, numVertices, startIndex,
             primitives);
  if (HRESULT hr = CheckDraw("DrawIndexedPrimitive"); FAILED(hr)) return hr;
  if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN) return D3DERR_INVALIDCALL;
  if (primitives == 0) return D3D_OK;
  const Stream& s = streams_[0];
  if (!s.buffer || s.stride == 0 || !indices_) return D3DERR_INVALIDCALL;
  DrawCall c;
  c.type = type;
  c.primitiveCount = primitives;
  c.vertexCount = VertexCountFor(type, primitives);
  c.indexed = true;
  c.baseVertex = baseVertex;
  c.minIndex = minIndex;
  c.numVertices = numVertices;
  c.startIndex = startIndex;
  c.indexFormat = indices_->indexFormat;
  const std::size_t isz = c.indexFormat == D3DFMT_INDEX32 ? 4 : 2;
  // vertexCount counts indices in this method. Two listed triangles from index 3 with 16-bit
  // indices need (3 + 6) * 2 = 18 bytes.
  if ((static_cast<std::uint64_t>(startIndex) + c.vertexCount) * isz > indices_->data.size()) {
    return D3DERR_INVALIDCALL;
  }
  // Every index must reach a vertex inside the buffer.
  const std::uint64_t available = s.buffer->data.size() > s.offset ? (s.buffer->data.size() - s.offset) / s.stride : 0;
  std::uint32_t maxIndex = 0;
  const std::uint8_t* p = indices_->data.data() + static_cast<std::size_t>(startIndex) * isz;
  // Reads all indices of the draw, so the cost grows with its size. The caller's minIndex and
  // numVertices are not relied on for this check.
  for (UINT i = 0; i < c.vertexCount; ++i) maxIndex = std::max(maxIndex, IndexAt(p, i, isz));
  const std::int64_t top = static_cast<std::int64_t>(maxIndex) + baseVertex;
  // With 30 vertices available, the largest index plus the base may be 29 at most. Only the
  // largest index is tested; since a negative base is refused, the smaller ones cannot fall before
  // the start.
  if (top < 0 || static_cast<std::uint64_t>(top) >= available || baseVertex < 0) return D3DERR_INVALIDCALL;
  MakeCurrent();
  ObserveDraw(c);
  SigDraw(c);
  const HRESULT hr = DrawNative(c);
  if (FAILED(hr)) SigColourUnknown();
  return hr;
}

// Draws from the caller's memory. The length of that memory is unknown here, so the caller must
// provide vertexCount times stride bytes: a strip of 2 triangles with stride 20 needs 80.
HRESULT DeviceCore::DrawPrimitiveUP(D3DPRIMITIVETYPE type, UINT primitives, const void* vertices, UINT stride) {
  if (CallRecordingOn()) RecordCall("DrawPrimitiveUP(%u, %u, %u)", type, primitives, stride);
  if (HRESULT hr = CheckDraw("DrawPrimitiveUP"); FAILED(hr)) return hr;
  if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN || !vertices || stride == 0) return D3DERR_INVALIDCALL;
  // Drawing from memory unbinds stream 0.
  if (streams_[0].buffer) streams_[0].buffer->Release();
  // Happens before the test for zero primitives, so even an empty draw leaves stream 0 unbound.
  streams_[0] = {};
  if (primitives == 0) return D3D_OK;
  DrawCall c;
  c.type = type;
  c.primitiveCount = primitives;
  c.vertexCount = VertexCountFor(type, primitives);
  c.user = true;
  c.vertices = vertices;
  c.stride = stride;
  MakeCurrent();
  ObserveDraw(c);
  SigDraw(c);
  const HRESULT hr = DrawNative(c);
  if (FAILED(hr)) SigColourUnknown();
  return hr;
}

// Like DrawPrimitiveUP but with indices from the caller as well. Stream 0 and the index buffer are
// both unbound once the arguments pass the first test, also if an index is then found out of
// range.
HRESULT DeviceCore::DrawIndexedPrimitiveUP(D3DPRIMITIVETYPE type, UINT minIndex, UINT numVertices, UINT primitives,
                                           const void* indices, D3DFORMAT indexFormat, const void* vertices,
                                           UINT stride) {
  if (CallRecordingOn()) RecordCall("DrawIndexedPrimitiveUP(%u, %u, %u, %u, %u, %u)", type, minIndex, numVertices, primitives, indexFormat,
             stride);
  if (HRESULT hr = CheckDraw("DrawIndexedPrimitiveUP"); FAILED(hr)) return hr;
  if (type < D3DPT_POINTLIST || type > D3DPT_TRIANGLEFAN || !vertices || !indices || stride == 0 ||
      (indexFormat != D3DFMT_INDEX16 && indexFormat != D3DFMT_INDEX32)) {
    return D3DERR_INVALIDCALL;
  }
  if (streams_[0].buffer) streams_[0].buffer->Release();
  streams_[0] = {};
  if (indices_) indices_->Release();
  indices_ = nullptr;
  if (primitives == 0) return D3D_OK;
  DrawCall c;
  c.type = type;
  c.primitiveCount = primitives;
  c.vertexCount = VertexCountFor(type, primitives);
  c.indexed = true;
  c.user = true;
  c.minIndex = minIndex;
  c.numVertices = numVertices;
  c.vertices = vertices;
  c.stride = stride;
  c.indices = indices;
  c.indexFormat = indexFormat;
  // The caller's vertex range must cover every index.
  const std::size_t isz = indexFormat == D3DFMT_INDEX32 ? 4 : 2;
  const auto* ip = static_cast<const std::uint8_t*>(indices);
  for (UINT i = 0; i < c.vertexCount; ++i) {
    const std::uint32_t v = IndexAt(ip, i, isz);
    // With minIndex 4 and numVertices 8, indices 4 to 11 are accepted. The sum is formed in 64
    // bits so that a range ending near the top of 32 bits does not wrap.
    if (v < minIndex || v >= static_cast<std::uint64_t>(minIndex) + numVertices) return D3DERR_INVALIDCALL;
  }
  MakeCurrent();
  ObserveDraw(c);
  SigDraw(c);
  const HRESULT hr = DrawNative(c);
  if (FAILED(hr)) SigColourUnknown();
  return hr;
}

// --- Cursor ---

BOOL DeviceCore::ShowCursor(BOOL show) {
  if (CallRecordingOn()) RecordCall("ShowCursor(%d)", show);
  // The previous state is saved first because it is the return value, not the new one.
  const BOOL was = cursorShown_ ? TRUE : FALSE;
  cursorShown_ = show != FALSE;
  if (was != show) CursorChanged();
  return was;
}

// Takes a private copy of the image, so the program may change or release the surface afterwards.
// It must be A8R8G8B8, at most 256 pixels on a side, with the hot spot inside it.
HRESULT DeviceCore::SetCursorProperties(UINT hotX, UINT hotY, IDirect3DSurface9* image) {
  if (CallRecordingOn()) RecordCall("SetCursorProperties(%u, %u)", hotX, hotY);
  if (HRESULT hr = InjectedFailure("SetCursorProperties"); FAILED(hr)) return hr;
  Surface* s = AsSurface(image);
  if (!s || s->desc.Format != D3DFMT_A8R8G8B8 || s->desc.Width > 256 || s->desc.Height > 256 ||
      hotX >= s->desc.Width || hotY >= s->desc.Height) {
    return D3DERR_INVALIDCALL;
  }
  D3DLOCKED_RECT lr;
  // Going through LockSurface makes this work for surfaces whose pixels are not in memory as well.
  // A surface the program holds locked is refused here, and the previous cursor then stays in
  // place.
  HRESULT hr = LockSurface(*s, &lr, nullptr, D3DLOCK_READONLY);
  if (FAILED(hr)) return hr;
  cursorPixels_.resize(static_cast<std::size_t>(s->desc.Width) * s->desc.Height);
  // Rows are copied one by one since the pitch may be larger than width times 4, while
  // cursorPixels_ holds them without gaps.
  for (UINT y = 0; y < s->desc.Height; ++y) {
    std::memcpy(&cursorPixels_[static_cast<std::size_t>(y) * s->desc.Width],
                static_cast<std::uint8_t*>(lr.pBits) + static_cast<std::size_t>(y) * lr.Pitch, s->desc.Width * 4u);
  }
  UnlockSurface(*s);
  cursorWidth_ = s->desc.Width;
  cursorHeight_ = s->desc.Height;
  cursorHotX_ = hotX;
  cursorHotY_ = hotY;
  // Called once all the fields hold the new image, so the hook sees size, hot spot and pixels that
  // belong together.
  CursorChanged();
  return D3D_OK;
}

// Just stores the position; CursorChanged is not called for a move, and flags appears in the
// record alone.
void DeviceCore::SetCursorPosition(int x, int y, DWORD flags) {
  if (CallRecordingOn()) RecordCall("SetCursorPosition(%d, %d, %u)", x, y, flags);
  cursorX_ = x;
  cursorY_ = y;
}

}  // namespace sys::gfx
