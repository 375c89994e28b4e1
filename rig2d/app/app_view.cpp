// The model view, the composite quad, AppModel's drawing and the model
// layer's start-up and shutdown.
#include "rig2d/app/app_view.h"

#include <cmath>
#include <cstring>
#include <string>

#include "platform/shell_settings.h"
#include "render/d3d_app.h"
#include "render/texture.h"
#include "rig2d/app/app_allocator.h"
#include "rig2d/app/app_model.h"
#include "rig2d/app/app_texture_manager.h"
#include "rig2d/framework/rig_renderer_d3d9.h"
#include "vlib/d3dx_math.h"

namespace rig2d {

namespace detail_app_view {

// Draws each model into an offscreen frame and lays that frame over the screen as one quad, and
// keeps the device objects this needs through resets. AppModel::Draw saves the device state,
// builds the matrices, picks the frame by the view's render target mode, draws, then calls
// ModelView::CompositeModel and restores the state. Positions are given on a logical 1280 x 720
// screen and turned into view units by the rectangle ModelView::Initialize sets. StartRig2D must
// run before drawing, because the view is reached through the allocator it makes.
constexpr float kScreenWidth = 1280.0f;
constexpr float kScreenHeight = 720.0f;

// Shared by every offscreen frame. A zero in either means the size is still to be chosen.
std::uint32_t g_target_width = 0;
std::uint32_t g_target_height = 0;

// Position and uv as the composite quad's vertices carry them; the frame's
// rows are turned over as the model layer's textures are.
const char kCompositeEffect[] = R"FX(effect 1
parameter float4 baseColor
parameter texture mainTexture
sampler mainSampler 2d mainTexture
technique ShaderNames_Normal
pass p0
vertex <<<
out vec2 uv;
void main() {
  gl_Position = DevicePosition(vec4(aPos.xy, 0.0, 1.0));
  uv = vec2(aTex0.x, 1.0 - aTex0.y);
}
>>>
fragment <<<
in vec2 uv;
void main() {
  fragColor = texture(mainSampler, uv) * baseColor;
}
>>>
)FX";

IDirect3DDevice9* Device() { return g_d3dApp ? g_d3dApp->device : nullptr; }

float DisplayWidth() { return static_cast<float>(DrawingRectangle.right - DrawingRectangle.left); }
float DisplayHeight() { return static_cast<float>(DrawingRectangle.bottom - DrawingRectangle.top); }

void Translation(float* m, float x, float y) {
  RigMatrix44 t;
  t.SetTranslateX(x);
  t.SetTranslateY(y);
  std::memcpy(m, t.GetArray(), sizeof(float) * 16);
}

// Null when there is no allocator, so a caller must check or have fallback values.
ModelView* View() {
  AppAllocator* allocator = AppAllocator::PeekInstance();
  return allocator ? allocator->GetModelView() : nullptr;
}

}  // namespace detail_app_view

const char* CompositeEffectText() { return detail_app_view::kCompositeEffect; }

void GetRenderTargetSize(std::uint32_t* width, std::uint32_t* height) {
  using namespace detail_app_view;
  // With a 1280 x 720 screen the start value 2048 is already large enough, so the loop does not
  // run and the result is 2048 x 2048.
  if (g_target_width == 0 || g_target_height == 0) {
    const float larger = kScreenWidth > kScreenHeight ? kScreenWidth : kScreenHeight;
    std::uint32_t size = 2048;
    while (static_cast<float>(size) < larger) size *= 2;
    g_target_width = g_target_height = size;
  }
  if (width) *width = g_target_width;
  if (height) *height = g_target_height;
}

void SetRenderTargetSize(std::uint32_t width, std::uint32_t height) {
  detail_app_view::g_target_width = width;
  detail_app_view::g_target_height = height;
}

void ResetRenderTargetSize() { SetRenderTargetSize(0, 0); }

// --- The composite quad ---

void CompositeSprite::Render(IDirect3DDevice9* device, float width, float height, IDirect3DBaseTexture9* texture) {
  // Turns the sprite's pixel rectangle into clip coordinates and draws it. The effect and
  // declaration are fetched first because the first request may compile them.
  AppAllocator* allocator = AppAllocator::PeekInstance();
  ID3DXEffect* effect = allocator ? allocator->GetCompositeEffect() : nullptr;
  IDirect3DVertexDeclaration9* declaration = allocator ? allocator->GetCompositeDeclaration() : nullptr;
  if (!device || width == 0 || height == 0 || !effect || !declaration) return;

  const float hx = width * 0.5f, hy = height * 0.5f;
  // Rescales from the given size to the placement constants. With width 1280 and gx 640 the pixel
  // value comes back unchanged.
  const float x0 = (left - hx) / hx * gx + gx;
  const float x1 = (right - hx) / hx * gx + gx;
  const float yb = (bottom - hy) / hy * gy + gy;
  const float yt = (top - hy) / hy * gy + gy;
  // Snaps to whole pixels and shifts by half a pixel, since Direct3D 9 puts pixel centres on whole
  // coordinates. Left 0 gives (0 - 0.5 - 640) / 640 = -1.0008 and right 1280 gives 0.9992.
  const float X0 = (std::floor(x0) - 0.5f - gx) / gx;
  const float X1 = (std::floor(x1) - 0.5f - gx) / gx;
  // The bottom edge gets the positive side: with dy 0, bottom 720 gives 360.5 / 360 = 1.0014 and
  // top 0 gives -0.9986. The vertex shader's 1 - v belongs to this arrangement, so change both or
  // neither.
  const float YB = (std::ceil(dy + yb) + 0.5f - gy) / gy;
  const float YT = (std::ceil(dy + yt) + 0.5f - gy) / gy;
  const float quad[16] = {X0, YT, 0, 0, X1, YT, 1, 0, X0, YB, 0, 1, X1, YB, 1, 1};
  std::memcpy(vertices, quad, sizeof quad);

  device->SetVertexDeclaration(declaration);
  // These states stay set on return; AppModel::Draw restores the blend factors and the enable
  // flags after compositing.
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);

  effect->SetTechnique("ShaderNames_Normal");
  UINT passes = 0;
  if (FAILED(effect->Begin(&passes, 0))) return;
  // Once Begin has succeeded End must follow, even when the pass cannot start and nothing is
  // drawn.
  if (SUCCEEDED(effect->BeginPass(0))) {
    const D3DXVECTOR4 colour{color[0], color[1], color[2], color[3]};
    effect->SetVector("baseColor", &colour);
    effect->SetTexture("mainTexture", texture);
    // Parameters set inside a running pass do not reach the device until they are committed.
    effect->CommitChanges();
    // Four vertices, two triangles, 16 bytes per vertex: two floats of position and two of uv, as
    // the vertex declaration lays them out.
    device->DrawIndexedPrimitiveUP(D3DPT_TRIANGLELIST, 0, 4, 2, indices, D3DFMT_INDEX16, vertices, 16);
    effect->EndPass();
  }
  effect->End();
}

void CompositeSprite::Free(CompositeSprite*& sprite) {
  if (!sprite) return;
  // Id 0 means the sprite owns no texture, as manager ids start at 1.
  if (sprite->texture_id != 0) AppTextureManager::GetInstance()->ReleaseTexture(sprite->texture_id);
  delete sprite;
  sprite = nullptr;
}

// --- AppAllocator's effect ---

bool AppAllocator::CreateCompositeEffect() {
  // Only drops the old effect and notes that a new one is wanted; compiling waits for the first
  // getter call. The result therefore tells whether a device exists, not whether the effect
  // compiles.
  ReleaseCompositeEffect();
  composite_wanted_ = detail_app_view::Device() != nullptr;
  return composite_wanted_;
}

ID3DXEffect* AppAllocator::GetCompositeEffect() {
  if (composite_wanted_) MakeCompositeEffect();
  return composite_effect_;
}

IDirect3DVertexDeclaration9* AppAllocator::GetCompositeDeclaration() {
  // Either getter may come first: the one that finds the flag set makes both objects, and the
  // other just returns its own.
  if (composite_wanted_) MakeCompositeEffect();
  return composite_declaration_;
}

bool AppAllocator::MakeCompositeEffect() {
  // Cleared before any attempt, so a failing effect is compiled and logged once and not on every
  // frame. CreateCompositeEffect sets it again.
  composite_wanted_ = false;
  IDirect3DDevice9* device = detail_app_view::Device();
  if (!device) return false;
  const char* text = CompositeEffectText();
  std::string errors;
  const HRESULT hr = D3DXCreateEffect(device, text, static_cast<UINT>(std::strlen(text)), nullptr, nullptr, 0,
                                      nullptr, &composite_effect_, &errors);
  if (FAILED(hr)) {
    composite_effect_ = nullptr;
    ModelLog("Cannot load the shaders (0x%08x)", static_cast<unsigned>(hr));
    if (!errors.empty()) ModelLog("%s", errors.c_str());
    return false;
  }
  // Position at byte 0 and uv at byte 8, matching the stride of 16 that CompositeSprite::Render
  // passes.
  const D3DVERTEXELEMENT9 elements[] = {
      {0, 0, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_POSITION, 0},
      {0, 8, D3DDECLTYPE_FLOAT2, D3DDECLMETHOD_DEFAULT, D3DDECLUSAGE_TEXCOORD, 0},
      D3DDECL_END(),
  };
  if (FAILED(device->CreateVertexDeclaration(elements, &composite_declaration_))) {
    composite_declaration_ = nullptr;
    ModelLog("CreateVertexDeclaration failed");
  }
  return true;
}

void AppAllocator::ReleaseCompositeEffect() {
  // Withdraws a pending request as well, so a later getter returns null instead of building the
  // effect again.
  composite_wanted_ = false;
  if (composite_declaration_) composite_declaration_->Release();
  composite_declaration_ = nullptr;
  if (composite_effect_) composite_effect_->Release();
  composite_effect_ = nullptr;
}

// --- ModelView ---

ModelView::ModelView() : device_to_screen_(new RigMatrix44()), view_matrix_(new RigViewMatrix()) {}

ModelView::~ModelView() {
  // Goes first, so that no device reset can call into a view whose members are already freed.
  UnregisterResetCallback();
  frame_.DestroyFrame();
  CompositeSprite::Free(sprite_);
  delete view_matrix_;
  delete device_to_screen_;
}

void ModelView::Initialize() {
  const float w = detail_app_view::DisplayWidth();
  const float h = detail_app_view::DisplayHeight();
  // An empty display keeps the previous matrices and avoids dividing by zero.
  if (w <= 0 || h <= 0) return;
  const float sw = detail_app_view::kScreenWidth, sh = detail_app_view::kScreenHeight;
  // Both axes are divided by the display width, which keeps units square. A 1280 x 720 display
  // gives x from -1 to 1 and y from -0.5625 to 0.5625; 1920 x 1080 gives 0.6667 and 0.375 as the
  // limits.
  view_matrix_->SetScreenRect(-sw / w, sw / w, -sh / w, sh / w);
  view_matrix_->SetScale(1.0f, 1.0f);

  // Width of the view in its own units, 2 on a 1280-wide display. Dividing it by the pixel width
  // gives units per pixel.
  const float k = std::fabs(view_matrix_->GetScreenLeft() - view_matrix_->GetScreenRight());
  float m[16], t[16];
  device_to_screen_->LoadIdentity();
  std::memcpy(m, device_to_screen_->GetArray(), sizeof m);
  // The display's centre is moved to the origin before scaling, and the negative y scale turns
  // downward pixels into upward view units.
  detail_app_view::Translation(t, -w / 2.0f, -h / 2.0f);
  RigMatrix44::MultiplyArrays(m, t, m);
  RigMatrix44 scale;
  scale.SetScale(k / w, -k / w);
  RigMatrix44::MultiplyArrays(m, scale.GetArray(), m);
  device_to_screen_->SetArray(m);

  view_matrix_->SetMaxScale(4.0f);
  view_matrix_->SetMinScale(0.5f);
  view_matrix_->SetMaxScreenRect(-2.0f, 2.0f, -2.0f, 2.0f);
}

void ModelView::CreateDeviceObjects() {
  // Runs again after a reset or a leave, so the sprite of the previous round is freed first.
  CompositeSprite::Free(sprite_);
  sprite_ = new CompositeSprite();
  const DrawingRect& r = DrawingRectangle;
  sprite_->left = static_cast<float>(r.left);
  sprite_->right = static_cast<float>(r.left) + detail_app_view::DisplayWidth();
  sprite_->bottom = static_cast<float>(r.top) + detail_app_view::DisplayHeight();
  sprite_->top = static_cast<float>(r.top);
  // Taken again with every set of device objects, so that a changed
  // display places the quad anew.
  sprite_->gx = detail_app_view::kScreenWidth * 0.5f;
  sprite_->gy = detail_app_view::kScreenHeight * 0.5f;
  const float scaled = std::floor(static_cast<float>(ScreenScale) * detail_app_view::kScreenHeight);
  // Twice the distance between the rectangle's top and the top of a vertically centred picture. At
  // scale 0.75 the picture is 540 high and its centred top is 90: a top of 90 gives 0, a top of 80
  // gives 20.
  sprite_->dy = ((detail_app_view::kScreenHeight - scaled) * 0.5f - static_cast<float>(r.top)) * 2.0f;

  AppAllocator::GetInstance()->CreateCompositeEffect();
  // Once: a second registration would run the callback twice per reset.
  if (!callback_registered_) {
    AddDeviceResetCallback(&ModelView::ResetCallback, this);
    callback_registered_ = true;
  }
  recreate_ = false;
}

void ModelView::ReleaseDeviceObjects() {
  // The reset callback stays registered, because the restoring phase still has to reach this view.
  CompositeSprite::Free(sprite_);
  if (AppAllocator* allocator = AppAllocator::PeekInstance()) allocator->ReleaseCompositeEffect();
}

void ModelView::OnDeviceLost() {
  ReleaseDeviceObjects();
  frame_.DestroyFrame();
}

void ModelView::OnDeviceReset(bool restored) {
  AppRig2DManager* manager = AppRig2DManager::GetInstance();
  if (!restored) {
    // Direct3D 9 refuses a reset while default-pool resources are alive, so the frames go here
    // along with the renderers, shaders and textures.
    OnDeviceLost();
    for (AppModel* model : manager->GetModels()) {
      model->GetOffscreenFrame().DestroyFrame();
      model->DeleteRenderer();
    }
    Rendering::RigRenderer_D3D9::ReleaseShaders();
    AppTextureManager::GetInstance()->ReleaseTextures();
    return;
  }
  // The display may have changed size, so the view rectangle is computed before the sprite is
  // placed. Offscreen frames are not remade here; AppModel::Draw creates one when it finds it
  // invalid.
  Initialize();
  CreateDeviceObjects();
  for (AppModel* model : manager->GetModels()) {
    model->DeleteRenderer();
    model->CreateRenderer(1);
    // The loss phase released all model textures, so they are set up again once the new renderer
    // exists.
    model->SetupTextures();
  }
}

void ModelView::ResetCallback(int phase, int ok, void* context) {
  auto* view = static_cast<ModelView*>(context);
  if (!view) return;
  if (phase == 0) {
    view->OnDeviceReset(false);
  } else if (ok) {
    view->OnDeviceReset(true);
  }
}

void ModelView::UnregisterResetCallback() {
  if (!callback_registered_) return;
  RemoveDeviceResetCallback(&ModelView::ResetCallback, this);
  callback_registered_ = false;
}

void ModelView::DropForLeave() {
  // Makes the next CompositeModel call CreateDeviceObjects, which also registers the reset
  // callback again. Unlike a device loss, this does not release the textures held by
  // AppTextureManager.
  recreate_ = true;
  UnregisterResetCallback();
  CompositeSprite::Free(sprite_);
  if (AppAllocator* allocator = AppAllocator::PeekInstance()) allocator->ReleaseCompositeEffect();
  frame_.DestroyFrame();
  for (AppModel* model : AppRig2DManager::GetInstance()->GetModels()) {
    model->GetOffscreenFrame().DestroyFrame();
    model->DeleteRenderer();
  }
  Rendering::RigRenderer_D3D9::ReleaseShaders();
}

void ModelView::CompositeModel(AppModel* model) {
  // In mode 0 the model was drawn straight to the current target, so there is no frame to
  // composite.
  if (render_target_mode_ == 0 || !model) return;
  IDirect3DDevice9* device = detail_app_view::Device();
  if (!device) return;
  RigOffscreenFrame_D3D9& frame = render_target_mode_ == 2 ? frame_ : model->GetOffscreenFrame();
  // Must come before the quad is drawn, as a texture cannot be sampled while it is the render
  // target. It also precedes the sprite check, so a frame that was begun is ended even without a
  // sprite.
  frame.EndDraw(device);
  if (recreate_) CreateDeviceObjects();
  if (!sprite_) return;
  DWORD address_u = 0, address_v = 0;
  device->GetSamplerState(0, D3DSAMP_ADDRESSU, &address_u);
  device->GetSamplerState(0, D3DSAMP_ADDRESSV, &address_v);
  // The half-pixel shift can push samples past the edge; clamping keeps the opposite edge from
  // bleeding in.
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  sprite_->color[0] = sprite_->color[1] = sprite_->color[2] = 1.0f;
  // Opacity applies once to the finished picture, so overlapping parts of a model do not show
  // through each other as it fades.
  sprite_->color[3] = model->GetOpacity();
  sprite_->Render(device, detail_app_view::kScreenWidth, detail_app_view::kScreenHeight, frame.GetTexture());
  device->SetSamplerState(0, D3DSAMP_ADDRESSU, address_u);
  device->SetSamplerState(0, D3DSAMP_ADDRESSV, address_v);
}

// --- AppModel's drawing ---

void AppModel::BuildDrawMatrix(float* out) {
  using detail_app_view::kScreenHeight;
  using detail_app_view::kScreenWidth;
  // Combines, in this order, the model's own matrix, the anchor shift, scale, rotation and
  // position. Without a view the half extents fall back to 1 and 0.5625, the values of a 1280-wide
  // display.
  ModelView* view = detail_app_view::View();
  const float r = view ? std::fabs(view->GetViewMatrix()->GetScreenRight()) : 1.0f;
  const float b = view ? std::fabs(view->GetViewMatrix()->GetScreenBottom()) : kScreenHeight / kScreenWidth;
  if (model_matrix_) {
    std::memcpy(out, model_matrix_->GetArray(), sizeof(float) * 16);
  } else {
    RigMatrix44 identity;
    std::memcpy(out, identity.GetArray(), sizeof(float) * 16);
  }
  float m[16];
  // Moves the anchor to the origin so that scale and rotation turn about it. Anchor (640, 360)
  // gives a shift of (-r, +b); y changes sign because logical y runs downward.
  detail_app_view::Translation(m, -anchor_x_ / kScreenWidth * 2.0f * r, -anchor_y_ / kScreenHeight * (-2.0f * b));
  RigMatrix44::MultiplyArrays(out, m, out);
  RigMatrix44 scale;
  scale.SetScale(scale_x_, scale_y_);
  RigMatrix44::MultiplyArrays(out, scale.GetArray(), out);
  RigMatrix44 rotation;
  std::memcpy(m, rotation.GetArray(), sizeof m);
  // The angle is in radians. Cosine and sine fill the upper left 2 x 2 block and the rest stays
  // identity.
  m[0] = std::cos(rotation_);
  m[1] = std::sin(rotation_);
  m[4] = -std::sin(rotation_);
  m[5] = std::cos(rotation_);
  RigMatrix44::MultiplyArrays(out, m, out);
  // The logical centre (640, 360) gives no shift, while the corner (0, 0) gives (-r, +b).
  detail_app_view::Translation(m, (position_x_ / kScreenWidth - 0.5f) * 2.0f * r,
                               (position_y_ / kScreenHeight - 0.5f) * (-2.0f * b));
  RigMatrix44::MultiplyArrays(out, m, out);
}

void AppModel::BuildProjection(float* out) {
  RigMatrix44 projection;
  const float w = detail_app_view::DisplayWidth(), h = detail_app_view::DisplayHeight();
  // Stretches y by the display's aspect so that the view's vertical limit reaches the clip edge:
  // 0.5625 * 1280 / 720 = 1. An empty display uses the logical aspect.
  projection.SetScale(1.0f, w > 0 && h > 0 ? w / h : detail_app_view::kScreenWidth / detail_app_view::kScreenHeight);
  std::memcpy(out, projection.GetArray(), sizeof(float) * 16);
  if (ModelView* view = detail_app_view::View()) RigMatrix44::MultiplyArrays(out, view->GetViewMatrix()->GetArray(), out);
}

void AppModel::BuildMvp(float* out) {
  float projection[16];
  // Gives the same product Draw uses, but leaves model_matrix_ untouched.
  BuildDrawMatrix(out);
  BuildProjection(projection);
  RigMatrix44::MultiplyArrays(out, projection, out);
}

void AppModel::Draw() {
  // Every early return comes before the first state change, so nothing needs restoring on these
  // paths.
  if (IsUpdating() || !IsInitialized() || GetOpacity() == 0.0f) return;
  IDirect3DDevice9* device = detail_app_view::Device();
  ModelView* view = detail_app_view::View();
  if (!device || !view) return;

  static constexpr D3DSAMPLERSTATETYPE kSampler[] = {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER,
                                                     D3DSAMP_MAXANISOTROPY};
  DWORD samplers[2][4] = {};
  for (DWORD stage = 0; stage < 2; ++stage) {
    for (int i = 0; i < 4; ++i) device->GetSamplerState(stage, kSampler[i], &samplers[stage][i]);
    device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(stage, D3DSAMP_MIPFILTER, stage == 0 && MipMapAllowed ? D3DTEXF_LINEAR : D3DTEXF_NONE);
    device->SetSamplerState(stage, D3DSAMP_MAXANISOTROPY, 1);
  }
  static constexpr D3DRENDERSTATETYPE kStates[] = {D3DRS_ALPHABLENDENABLE, D3DRS_SEPARATEALPHABLENDENABLE,
                                                   D3DRS_SRCBLENDALPHA,    D3DRS_DESTBLENDALPHA,
                                                   D3DRS_SRCBLEND,         D3DRS_DESTBLEND,
                                                   D3DRS_CULLMODE};
  // Entries pair by index with kStates; the restoring loop at the end depends on the same order
  // and count.
  DWORD states[7] = {};
  for (int i = 0; i < 7; ++i) device->GetRenderState(kStates[i], &states[i]);
  device->SetRenderState(D3DRS_ALPHABLENDENABLE, TRUE);
  device->SetRenderState(D3DRS_SEPARATEALPHABLENDENABLE, FALSE);
  device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  device->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);

  // The full draw matrix stands in for model_matrix_ during this call only. BuildDrawMatrix starts
  // from model_matrix_, so without the restore below the placement would pile up from frame to
  // frame.
  float saved[16];
  if (model_matrix_) {
    std::memcpy(saved, model_matrix_->GetArray(), sizeof saved);
    float draw[16];
    BuildDrawMatrix(draw);
    model_matrix_->SetArray(draw);
  }
  float projection[16];
  BuildProjection(projection);

  std::uint32_t w = 0, h = 0;
  GetRenderTargetSize(&w, &h);
  const std::int32_t mode = view->GetRenderTargetMode();
  if (mode != 0) {
    RigOffscreenFrame_D3D9& frame = mode == 2 ? view->GetFrame() : offscreen_frame_;
    // Frames are made on first use and after a loss. If the preferred size fails, 1280 x 720 is
    // tried and stored, so frames made later start from that size.
    if (!frame.IsValid() && !frame.CreateFrame(device, w, h)) {
      frame.CreateFrame(device, 1280, 720);
      SetRenderTargetSize(1280, 720);
      w = 1280;
      h = 720;
    }
  }
  // The frame's size is settled before the renderer takes the viewport.
  Rendering::RigRenderer_D3D9::StartFrame(device, w, h);
  if (mode != 0) {
    RigOffscreenFrame_D3D9& frame = mode == 2 ? view->GetFrame() : offscreen_frame_;
    frame.BeginDraw(device);
    const float* c = view->GetClearColor();
    frame.ClearFrame(device, c[0], c[1], c[2], c[3]);
  }
  // The frame has been begun and cleared by now, so a model without a renderer composites as an
  // empty picture.
  if (model_ && !released_ && renderer_ && model_matrix_) {
    float mvp[16];
    RigMatrix44::MultiplyArrays(model_matrix_->GetArray(), projection, mvp);
    RigMatrix44 matrix;
    matrix.SetArray(mvp);
    renderer_->SetMvpMatrix(&matrix);
    renderer_->DrawModel();
  }
  // The frame is sampled next, so the mip filter used for model textures is switched off.
  for (DWORD stage = 0; stage < 2; ++stage) {
    device->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(stage, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
    device->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE);
  }
  view->CompositeModel(this);
  Rendering::RigRenderer_D3D9::UnbindEffectTextures();

  if (model_matrix_) model_matrix_->SetArray(saved);
  for (DWORD stage = 0; stage < 2; ++stage)
    for (int i = 0; i < 4; ++i) device->SetSamplerState(stage, kSampler[i], samplers[stage][i]);
  for (int i = 0; i < 7; ++i) device->SetRenderState(kStates[i], states[i]);
}

// --- Start-up and shutdown ---

void StartRig2D(IDirect3DDevice9* device) {
  // Comes first because ShutdownRig2D takes this record as the sign that start-up has run.
  CreateR2DFrameTime();
  AppAllocator* allocator = AppAllocator::GetInstance();
  allocator->GetModelView()->Initialize();
  AppAllocator::StartFramework();
  Rendering::RigRenderer_D3D9::SetConstantSettings(1, device);
  AppRig2DManager::GetInstance();
  // Comes last because it registers the reset callback, whose handler uses the manager and the
  // renderer set up above.
  allocator->GetModelView()->CreateDeviceObjects();
}

void ShutdownRig2D() {
  // Makes a shutdown without a start, or a second one, do nothing.
  if (!GetR2DFrameTime()) return;
  AppAllocator::ReleaseInstance();
  // The renderer no longer holds the device that is about to go.
  Rendering::RigRenderer_D3D9::SetConstantSettings(0, nullptr);
  ReleaseR2DFrameTime();
}

}  // namespace rig2d
