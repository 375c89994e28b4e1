// Articulated drawing: the render context that captures and restores the
// device states, the stencil silhouette of the 3-D draw, and the parts.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/error_text.h"
#include "platform/log.h"
#include "platform/shell_settings.h"
#include "puppet/articulated/articulated.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "render/texture.h"

namespace articulated {

namespace detail_ca_render {

// The render states the constructor reads and the destructor writes back. A state that drawing
// changes must be listed here or be put back by the code that changes it, as DrawPart does with
// D3DRS_ALPHAFUNC. Otherwise the change outlives the context.
constexpr D3DRENDERSTATETYPE kRenderStates[] = {
    D3DRS_ZWRITEENABLE, D3DRS_ZENABLE, D3DRS_ZFUNC, D3DRS_SRCBLEND, D3DRS_DESTBLEND, D3DRS_BLENDOP,
    D3DRS_SRCBLENDALPHA, D3DRS_DESTBLENDALPHA, D3DRS_BLENDOPALPHA, D3DRS_ALPHABLENDENABLE,
    D3DRS_SEPARATEALPHABLENDENABLE, D3DRS_ALPHATESTENABLE, D3DRS_ALPHAREF, D3DRS_TEXTUREFACTOR, D3DRS_CULLMODE,
    D3DRS_SCISSORTESTENABLE, D3DRS_STENCILENABLE, D3DRS_STENCILREF, D3DRS_STENCILFUNC, D3DRS_STENCILPASS,
    D3DRS_STENCILZFAIL, D3DRS_STENCILFAIL, D3DRS_STENCILMASK, D3DRS_STENCILWRITEMASK, D3DRS_COLORWRITEENABLE,
};
constexpr D3DSAMPLERSTATETYPE kSamplerStates[] = {D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV, D3DSAMP_MAGFILTER,
                                                  D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER};
// Pairs of texture stage and state. Stage 1 carries the extra step of blend mode 4, and stage 2 is
// switched off behind it.
constexpr std::pair<DWORD, D3DTEXTURESTAGESTATETYPE> kStageStates[] = {
    {0, D3DTSS_COLORARG1}, {0, D3DTSS_ALPHAARG1}, {1, D3DTSS_RESULTARG}, {1, D3DTSS_COLOROP},
    {1, D3DTSS_COLORARG1}, {1, D3DTSS_COLORARG2}, {1, D3DTSS_ALPHAOP},  {1, D3DTSS_ALPHAARG1},
    {2, D3DTSS_COLOROP},   {2, D3DTSS_ALPHAOP},
};

// Counts changes of the view matrix between contexts, so that an object can tell with one integer
// compare whether its vertices were built for the current camera. Once a matrix has been seen the
// value is not 0 again, because the wrap from 0xFFFFFFFF goes to 1.
std::uint32_t g_generation = 0;
bool g_haveMatrix = false;
D3DXMATRIX g_lastMatrix;

// The memory layout must match D3DFVF_XYZRHW | D3DFVF_DIFFUSE: four floats, then the 32-bit
// colour, 20 bytes in all.
struct OverlayVertex {
  float x, y, z, rhw;
  std::uint32_t color;
};

}  // namespace detail_ca_render

std::uint32_t CameraGeneration() { return detail_ca_render::g_generation; }

// Captures the device states first and only then sets the ones that drawing needs, so the order of
// the two halves matters. Without a device it returns before saved.active is set, and the
// destructor then has nothing to restore.
CRenderPreprocess::CRenderPreprocess(ViewRecord* viewRecord, int ref) {
  using namespace detail_ca_render;
  device = g_d3dApp ? g_d3dApp->device : nullptr;
  alphaRef = ref;
  view = viewRecord;
  if (!device) return;
  DWORD value = 0;
  // The result argument of stage 0 is kept because DrawPart gives the same one to stage 1 when it
  // turns that stage on for blend mode 4.
  if (SUCCEEDED(device->GetTextureStageState(0, D3DTSS_RESULTARG, &value))) savedResultArg = static_cast<int>(value);
  const D3DSAMPLERSTATETYPE filterStates[3] = {D3DSAMP_MAGFILTER, D3DSAMP_MINFILTER, D3DSAMP_MIPFILTER};
  for (int i = 0; i < 3; ++i) {
    if (SUCCEEDED(device->GetSamplerState(0, filterStates[i], &value))) filters[i] = static_cast<int>(value);
  }
  // Filter values below 2 are D3DTEXF_NONE and D3DTEXF_POINT, and D3DTEXF_LINEAR is 2.
  pointFiltered = filters[0] < 2 || filters[1] < 2;
  stencilMode = true;
  saved.active = true;
  // The three Get calls for texture, indices and declaration each add a reference, which the
  // destructor releases after setting the objects back.
  device->GetTexture(0, &saved.texture);
  device->GetIndices(&saved.indices);
  device->GetVertexDeclaration(&saved.declaration);
  saved.fvfRead = SUCCEEDED(device->GetFVF(&saved.fvf));
  // A state whose read fails gets no entry, so the destructor leaves it alone and Captured answers
  // with the fallback.
  for (D3DRENDERSTATETYPE s : kRenderStates) {
    if (SUCCEEDED(device->GetRenderState(s, &value))) saved.renderStates[s] = value;
  }
  for (D3DSAMPLERSTATETYPE s : kSamplerStates) {
    if (SUCCEEDED(device->GetSamplerState(0, s, &value))) saved.samplerStates[s] = value;
  }
  for (const auto& s : kStageStates) {
    if (SUCCEEDED(device->GetTextureStageState(s.first, s.second, &value))) saved.stageStates[s] = value;
  }
  // Start values that match nothing DrawPart compares them with: 5 lies outside the modes -1 to 4
  // it handles, -1 is neither stage setting, and 0x7fffffff is no address mode. The first part
  // therefore sets its states instead of trusting what the device held. The filters need no such
  // value, as they were just read from the device.
  currentBlend = 5;
  multiplyStage = -1;
  currentAddress = 0x7fffffff;
  currentMagFilter = filters[0];
  currentMinFilter = filters[1];
  hookedMode = 5;
  device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
  device->SetRenderState(D3DRS_ZENABLE, TRUE);
  device->SetRenderState(D3DRS_ZWRITEENABLE, TRUE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  device->SetSamplerState(0, D3DSAMP_MIPFILTER, MipMap && filters[1] >= 2 ? D3DTEXF_LINEAR : D3DTEXF_NONE);
  // The matrices are compared bit by bit, so a context made under an unchanged camera keeps the
  // generation and objects can keep their vertices.
  if (g_d3dApp && (!g_haveMatrix || std::memcmp(&g_lastMatrix, &g_d3dApp->viewProjViewport, sizeof g_lastMatrix) != 0)) {
    g_haveMatrix = true;
    g_lastMatrix = g_d3dApp->viewProjViewport;
    if (++g_generation == 0) g_generation = 1;
  }
}

CRenderPreprocess::~CRenderPreprocess() {
  if (!saved.active || !device) return;
  for (const auto& [state, value] : saved.stageStates) device->SetTextureStageState(state.first, state.second, value);
  for (const auto& [state, value] : saved.samplerStates) device->SetSamplerState(0, state, value);
  for (const auto& [state, value] : saved.renderStates) device->SetRenderState(state, value);
  // SetFVF and SetVertexDeclaration replace each other's setting, so the declaration goes last and
  // is the one that stays in force.
  if (saved.fvfRead) device->SetFVF(saved.fvf);
  device->SetVertexDeclaration(saved.declaration);
  device->SetIndices(saved.indices);
  device->SetTexture(0, saved.texture);
  if (saved.declaration) saved.declaration->Release();
  if (saved.indices) saved.indices->Release();
  if (saved.texture) saved.texture->Release();
}

// The value the state had when the context was made, not the value on the device now. The fallback
// covers states whose read failed and states outside kRenderStates.
DWORD CRenderPreprocess::Captured(D3DRENDERSTATETYPE state, DWORD fallback) const {
  const auto it = saved.renderStates.find(state);
  return it == saved.renderStates.end() ? fallback : it->second;
}

// Used by Draw to go back to the caller's own setting after the constructor or an earlier pass has
// changed it.
void CRenderPreprocess::SetRestoredState(D3DRENDERSTATETYPE state, DWORD fallback) {
  if (device) device->SetRenderState(state, Captured(state, fallback));
}

// Grows the bounds by two pixels on each side and clips them to the screen. The casts drop the
// fraction: on a large enough screen, bounds of 10.7, 20.2, 100.5, 50.9 give the rectangle 8, 18,
// 102, 52.
void detail::CRenderPreprocess3D::MakeStencilRect(const float bounds[4]) {
  const std::shared_ptr<D3DVIEWPORT9>& screen = screen_metrics();
  const int width = screen ? static_cast<int>(screen->Width) : 0, height = screen ? static_cast<int>(screen->Height) : 0;
  rect[0] = std::max(0, static_cast<int>(bounds[0]) - 2);
  rect[1] = std::max(0, static_cast<int>(bounds[1]) - 2);
  rect[2] = std::min(width, static_cast<int>(bounds[2]) + 2);
  rect[3] = std::min(height, static_cast<int>(bounds[3]) + 2);
  rectValid = true;
}

// Gives each draw its own stencil reference, so that marks left by earlier objects do not match
// and the buffer need not be cleared every time. A clear is due only on the first call and when
// the reference wraps to 0, the value of a cleared buffer.
void detail::CRenderPreprocess3D::Prepare() {
  if (!device) return;
  device->SetRenderState(D3DRS_STENCILENABLE, TRUE);
  device->SetRenderState(D3DRS_STENCILMASK, 0xFFFFFFFFu);
  device->SetRenderState(D3DRS_STENCILWRITEMASK, 0xFFFFFFFFu);
  device->SetRenderState(D3DRS_STENCILFAIL, D3DSTENCILOP_KEEP);
  device->SetRenderState(D3DRS_STENCILZFAIL, D3DSTENCILOP_KEEP);
  const D3DFORMAT format = g_d3dApp ? g_d3dApp->present.AutoDepthStencilFormat : D3DFMT_UNKNOWN;
  // The largest reference the stencil bits can hold. With D24X4S4 the references run from 1 to 15,
  // then (15 + 1) & 15 is 0, which forces a clear and a restart at 1. With the mask 1 every call
  // clears.
  const int mask = format == D3DFMT_D24S8 ? 0xFF : format == D3DFMT_D24X4S4 ? 0x0F : 0x01;
  if (stencilStarted) {
    stencilRef = (stencilRef + 1) & mask;
    if (stencilRef != 0) {
      device->SetRenderState(D3DRS_STENCILREF, static_cast<DWORD>(stencilRef));
      return;
    }
  }
  stencilStarted = true;
  stencilRef = 1;
  device->SetRenderState(D3DRS_STENCILREF, 1);
  ++stencilClears;
  if (rectValid) {
    const RECT r{rect[0], rect[1], rect[2], rect[3]};
    // A failed clear of the rectangle falls through to a clear of the whole buffer.
    if (SUCCEEDED(device->Clear(1, &r, D3DCLEAR_STENCIL, 0, 1.0f, 0))) return;
  }
  device->Clear(0, nullptr, D3DCLEAR_STENCIL, 0, 1.0f, 0);
}

void CArticulated::Draw(CRenderPreprocess& context, const std::vector<int>& blendFilter) {
  using namespace detail_ca_render;
  IDirect3DDevice9Ex* device = context.device;
  bool draw = decoder.visible && decoder.alphaScale > 0 && (decoder.color >> 24) != 0;
  if (PreDrawHook) {
    // Holds a reference across the hook, because the hook may drop the last outside owner of this
    // object. If only this reference is left afterwards, Draw returns without touching a member,
    // and the object dies with the local pointer.
    std::shared_ptr<CArticulated> self = weak_from_this().lock();
    PreDrawHook(self, draw, blendFilter);
    if (self && self.use_count() == 1) return;
  }
  if (!draw || !cursor.animation || !device) return;
  // NaN stands for no ground height. With one set, the vertices are marked dirty once per camera
  // change, and storing the generation keeps later draws under the same camera from marking them
  // again.
  if (!std::isnan(decoder.groundHeight) && decoder.cameraGeneration != CameraGeneration()) {
    decoder.cameraGeneration = CameraGeneration();
    decoder.verticesDirty = true;
  }
  if (placement.worldMode) {
    if (context.view) UpdateProjection(*context.view);
  }
  if (!ZInRange()) return;
  UpdateFrame(context.view);
  // A previous object may have left the same blend mode in the context. Forgetting it makes the
  // first part call the hook for this object too.
  if (BlendHook) context.currentBlend = 5;
  // Flag 1 marks the pass that may snap vertices to pixels, flag 2 the pass that writes colour.
  // The stencil path runs them as separate passes, and the plain path does both at once with 3.
  const auto pass = [&](bool reverse, int flags) {
    const auto one = [&](PartState* s) {
      if (s->part->type == 1) DrawPart(context, blendFilter, *s, flags);
    };
    if (reverse) {
      for (auto it = decoder.drawList.rbegin(); it != decoder.drawList.rend(); ++it) one(*it);
    } else {
      for (PartState* s : decoder.drawList) one(s);
    }
  };
  if (!context.stencilMode) {
    device->SetRenderState(D3DRS_STENCILENABLE, FALSE);
    context.SetRestoredState(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    context.SetRestoredState(D3DRS_ALPHATESTENABLE, TRUE);
    context.SetRestoredState(D3DRS_ZWRITEENABLE, TRUE);
    context.SetRestoredState(D3DRS_ZENABLE, TRUE);
    pass(false, 3);
  } else {
    context.Prepare();
    // Makes the depth test strict, so a pixel at the same depth as one already there fails. Where
    // parts share a depth, the first one drawn keeps the pixel, and the silhouette pass walks the
    // draw list backwards.
    DWORD zfunc = context.Captured(D3DRS_ZFUNC, D3DCMP_LESSEQUAL);
    if (zfunc == D3DCMP_LESSEQUAL) zfunc = D3DCMP_LESS;
    else if (zfunc == D3DCMP_GREATEREQUAL) zfunc = D3DCMP_GREATER;
    device->SetRenderState(D3DRS_ZFUNC, zfunc);
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_ALWAYS);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_REPLACE);
    context.SetRestoredState(D3DRS_ALPHAREF, 0);
    context.SetRestoredState(D3DRS_ALPHATESTENABLE, TRUE);
    context.SetRestoredState(D3DRS_ZENABLE, TRUE);
    context.SetRestoredState(D3DRS_ZWRITEENABLE, TRUE);
    // The silhouette pass leaves colour untouched. Pixels that pass the alpha and depth tests
    // write the reference into the stencil, and write depth only if the caller had depth writes
    // on.
    device->SetRenderState(D3DRS_COLORWRITEENABLE, 0);
    pass(true, 1);
    // Visibility is now settled in the stencil, so the colour pass needs neither depth nor alpha
    // test. Parts blend in draw list order, including faint pixels that the alpha test would have
    // cut, as long as some part marked that pixel.
    device->SetRenderState(D3DRS_STENCILFUNC, D3DCMP_EQUAL);
    device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
    device->SetRenderState(D3DRS_ALPHATESTENABLE, FALSE);
    device->SetRenderState(D3DRS_ZENABLE, FALSE);
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    context.SetRestoredState(D3DRS_COLORWRITEENABLE, 0x0F);
    bool colourPass = true;
    if (decoder.overlayColor != 0) {
      auto* context3d = context.Is3D() ? static_cast<detail::CRenderPreprocess3D*>(&context) : nullptr;
      if (context3d && context3d->rectValid) {
        // Here one flat quad over the stencil rectangle replaces the colour pass, and the stencil
        // test trims it to the silhouette.
        colourPass = false;
        const double a = (static_cast<double>(decoder.overlayColor >> 24) / 255.0) *
                         (static_cast<double>(decoder.color >> 24) / 255.0) * decoder.alphaScale;
        if (a > 0) {
          device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
          device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
          device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
          device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
          device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
          device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_KEEP);
          device->SetRenderState(D3DRS_SCISSORTESTENABLE, FALSE);
          device->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
          device->SetVertexDeclaration(nullptr);
          device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE);
          device->SetTexture(0, nullptr);
          // Overlay alpha 128, object alpha 255 and an alphaScale of 0.4 give 51.2, cut to 51. The
          // cap matters when alphaScale exceeds 1: an alpha of 256 would be shifted out of the 32
          // bits and become 0.
          const std::uint32_t alpha = static_cast<std::uint32_t>(std::min(255.0, std::trunc(a * 255)));
          const std::uint32_t colour = (alpha << 24) | (decoder.overlayColor & 0xFFFFFF);
          // Direct3D 9 puts pixel centres at whole coordinates for transformed vertices. Moving
          // the edges by half a pixel makes a rectangle from 8 to 102 cover exactly the pixels 8
          // to 101.
          const float l = static_cast<float>(context3d->rect[0]) - 0.5f, t = static_cast<float>(context3d->rect[1]) - 0.5f;
          const float r = static_cast<float>(context3d->rect[2]) - 0.5f, b = static_cast<float>(context3d->rect[3]) - 0.5f;
          const OverlayVertex quad[4] = {{l, t, 0, 1, colour}, {r, t, 0, 1, colour}, {r, b, 0, 1, colour},
                                         {l, b, 0, 1, colour}};
          device->DrawPrimitiveUP(D3DPT_TRIANGLEFAN, 2, quad, sizeof(OverlayVertex));
          // The fan changed what the context believes set.
          context.currentBlend = 5;
          context.currentAddress = 0x7fffffff;
        }
      } else {
        device->SetTextureStageState(0, D3DTSS_COLORARG1, D3DTA_TFACTOR);
        device->SetTextureStageState(0, D3DTSS_ALPHAARG1, D3DTA_TFACTOR);
        device->SetRenderState(D3DRS_TEXTUREFACTOR, decoder.overlayColor);
        // Zeroing the stencil as a pixel is drawn makes later parts fail the equal test there, so
        // overlapping parts tint each pixel only once.
        device->SetRenderState(D3DRS_STENCILPASS, D3DSTENCILOP_ZERO);
      }
    }
    if (colourPass) {
      device->SetFVF(D3DFVF_XYZRHW | D3DFVF_DIFFUSE | D3DFVF_TEX1);
      pass(false, 2);
    }
  }
  // Closes the mode that the last part left open, so each opening call of the hook gets its
  // closing call. The field is reset before the call, so the context already shows no open mode
  // while the hook runs.
  if (context.hookedMode != 5) {
    const int mode = context.hookedMode;
    context.hookedMode = 5;
    if (BlendHook) BlendHook(weak_from_this().lock(), mode, true);
  }
}

void CArticulated::DrawPart(CRenderPreprocess& context, const std::vector<int>& filter, PartState& state, int flags) {
  IDirect3DDevice9Ex* device = context.device;
  if (!state.cellMap) return;
  int mode = MapBlendMode(state.blendMode);
  // The filter must be sorted in ascending order for the binary search, and an empty one lets
  // every mode through. The test uses the real mode, before the silhouette pass replaces it, so
  // both passes pick the same parts.
  if (!filter.empty() && !std::binary_search(filter.begin(), filter.end(), mode)) return;
  const bool colour = (flags & 2) != 0;
  // All parts of a silhouette pass share mode -1, so the blend states are set once for the pass,
  // and the hook is not called.
  if (!colour) mode = -1;
  if (mode != context.currentBlend) {
    context.currentBlend = mode;
    if (colour && BlendHook) {
      // Stage 1 is switched off before the hook runs, so the hook does not inherit the extra step
      // of mode 4.
      if (context.multiplyStage == 1) {
        device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
        device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        context.multiplyStage = 0;
      }
      std::shared_ptr<CArticulated> self = weak_from_this().lock();
      // The old mode is closed before the new one is opened, so the hook sees its calls in pairs.
      if (context.hookedMode != 5) BlendHook(self, context.hookedMode, true);
      context.hookedMode = mode;
      BlendHook(self, mode, false);
    }
    // Mode 0 and modes outside -1 to 4 leave the blend states as they stand.
    if (mode != 0 && mode >= -1 && mode <= 4) {
      switch (mode) {
        case -1:
        case 1:
          device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
          device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
          device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
          device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
          break;
        case 2:
          device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
          device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
          device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
          device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
          break;
        // Reverse subtract takes the source from the target: target minus source times source
        // alpha. Alpha has its own equation, in which the source counts for nothing and a target
        // alpha of 1 stays 1.
        case 3:
          device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
          device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_REVSUBTRACT);
          device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
          device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
          device->SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_REVSUBTRACT);
          device->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_ZERO);
          device->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_DESTALPHA);
          break;
        // Multiplies the target by the source colour, which stage 1 has first faded towards white
        // by its alpha. A colour of 0.2 at alpha 0.5 becomes 0.2 * 0.5 + 1 * 0.5 = 0.6, so a
        // target of 0.5 ends at 0.3. A fully transparent texel becomes white and changes nothing.
        case 4:
          device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, TRUE);
          device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
          device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_ZERO);
          device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_SRCCOLOR);
          device->SetRenderState(D3DRS_BLENDOPALPHA, D3DBLENDOP_ADD);
          device->SetRenderState(D3DRS_SRCBLENDALPHA, D3DBLEND_INVSRCALPHA);
          device->SetRenderState(D3DRS_DESTBLENDALPHA, D3DBLEND_ONE);
          break;
        default: break;
      }
      const int wantStage = mode == 4 ? 1 : 0;
      if (context.multiplyStage != wantStage) {
        context.multiplyStage = wantStage;
        if (wantStage) {
          device->SetTextureStageState(1, D3DTSS_RESULTARG, static_cast<DWORD>(context.savedResultArg));
          device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_BLENDCURRENTALPHA);
          device->SetTextureStageState(1, D3DTSS_COLORARG1, D3DTA_CURRENT);
          device->SetTextureStageState(1, D3DTSS_COLORARG2, D3DTA_TFACTOR);
          device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
          device->SetTextureStageState(1, D3DTSS_ALPHAARG1, D3DTA_CURRENT);
          device->SetTextureStageState(2, D3DTSS_COLOROP, D3DTOP_DISABLE);
          device->SetTextureStageState(2, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
          device->SetRenderState(D3DRS_TEXTUREFACTOR, 0xFFFFFFFFu);
        } else {
          device->SetTextureStageState(1, D3DTSS_COLOROP, D3DTOP_DISABLE);
          device->SetTextureStageState(1, D3DTSS_ALPHAOP, D3DTOP_DISABLE);
        }
      }
    }
  }
  const CaCellMap& map = *state.cellMap;
  // A wrapMode of 1 and the unset value -1 both give wrap.
  const int address = map.wrapMode == 0 ? D3DTADDRESS_CLAMP : map.wrapMode == 2 ? D3DTADDRESS_MIRROR : D3DTADDRESS_WRAP;
  if (address != context.currentAddress) {
    context.currentAddress = address;
    device->SetSamplerState(0, D3DSAMP_ADDRESSU, static_cast<DWORD>(address));
    device->SetSamplerState(0, D3DSAMP_ADDRESSV, static_cast<DWORD>(address));
  }
  int mag = context.filters[0], min = context.filters[1];
  // Only filterMode 1 overrides. With any other value the filters found when the context was made
  // stay in use.
  if (map.overrideTexSettings && map.filterMode == 1) mag = min = D3DTEXF_LINEAR;
  if (mag != context.currentMagFilter) {
    context.currentMagFilter = mag;
    device->SetSamplerState(0, D3DSAMP_MAGFILTER, static_cast<DWORD>(mag));
  }
  if (min != context.currentMinFilter) {
    context.currentMinFilter = min;
    device->SetSamplerState(0, D3DSAMP_MINFILTER, static_cast<DWORD>(min));
  }
  const int count = state.fiveVertices ? 5 : 4;
  // Puts corners halfway between pixel centres, so point sampling does not pick uneven texels:
  // 10.3 becomes floor(10.8) - 0.5 = 9.5. The vertices change in place, so the later colour pass
  // covers the same pixels as the silhouette. Snapping 9.5 again gives 9.5, so repeated draws do
  // not drift.
  if ((mag < 2 || min < 2) && (flags & 1)) {
    for (int i = 0; i < count; ++i) {
      state.vertices[i].x = std::floor(state.vertices[i].x + 0.5f) - 0.5f;
      state.vertices[i].y = std::floor(state.vertices[i].y + 0.5f) - 0.5f;
    }
  }
  const HRESULT hr = device->SetTexture(0, map.texture ? map.texture->texture : nullptr);
  if (FAILED(hr)) LogPrintf("%s: %s", "D3D_SetTexture", GetErrorText(static_cast<std::uint32_t>(hr)));
  // The quad is split along the edge between corners 1 and 2. The five-vertex form makes four
  // triangles around vertex 4, one for each side. Winding does not matter, as the constructor
  // turns culling off.
  static const std::uint16_t kQuad[6] = {2, 0, 1, 1, 3, 2};
  static const std::uint16_t kFan[12] = {0, 1, 4, 1, 3, 4, 3, 2, 4, 2, 0, 4};
  const std::uint16_t* indices = state.fiveVertices ? kFan : kQuad;
  const UINT triangles = state.fiveVertices ? 4 : 2;
  const auto drawOnce = [&] {
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, static_cast<UINT>(count), triangles, indices, D3DFMT_INDEX16,
                                   state.vertices, sizeof(ArticulatedVertex));
  };
  DWORD zwrite = 0, oldRef = 0, oldFunc = 0;
  // With an alphaRef and depth writes on, the part is drawn twice: first the pixels that pass the
  // alpha test, with depth, then the remaining ones without depth, so faint edges do not hide what
  // is drawn behind them later. The colour pass of the stencil path has depth writes off and takes
  // the single draw.
  if (context.alphaRef != 0 && SUCCEEDED(device->GetRenderState(D3DRS_ZWRITEENABLE, &zwrite)) && zwrite &&
      SUCCEEDED(device->GetRenderState(D3DRS_ALPHAREF, &oldRef)) &&
      SUCCEEDED(device->GetRenderState(D3DRS_ALPHAFUNC, &oldFunc))) {
    device->SetRenderState(D3DRS_ALPHAREF, static_cast<DWORD>(context.alphaRef));
    drawOnce();
    device->SetRenderState(D3DRS_ZWRITEENABLE, FALSE);
    // The compare functions are numbered 1 to 8 so that each one and its opposite add up to 9:
    // D3DCMP_GREATEREQUAL is 7, and 9 - 7 = 2 is D3DCMP_LESS.
    device->SetRenderState(D3DRS_ALPHAFUNC, 9 - oldFunc);
    drawOnce();
    device->SetRenderState(D3DRS_ALPHAFUNC, oldFunc);
    device->SetRenderState(D3DRS_ALPHAREF, oldRef);
    device->SetRenderState(D3DRS_ZWRITEENABLE, zwrite);
  } else {
    drawOnce();
  }
}

}  // namespace articulated
