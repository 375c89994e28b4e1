/*
 * Loads the maps of a field, advances them and draws them with effects and listed objects mixed in
 * between the field's render stages. The first map is the main one, and it is the one handed to
 * the model update and the field renderer. Draw applies the shared field settings to the device
 * and installs a stage hook, through which the renderer calls back to draw objects and effects at
 * fixed stages. Update may also copy the back buffer into an after-image, which the next Draw lays
 * over the picture once. The stage environment must be loaded before the maps, because loading
 * reads the same settings.
 */
#include "field/field_object.h"

#include <cmath>
#include <string>

#include "field/camera.h"
#include "field/model_object.h"
#include "field/track.h"
#include "platform/file_path.h"
#include "platform/shell_settings.h"
#include "puppet/sprite/sprite.h"
#include "render/d3d_app.h"
#include "render/d3d_object.h"
#include "render/d3d_transform.h"
#include "render/field/field_frame.h"
#include "render/field/field_map.h"
#include "render/field/field_model.h"
#include "render/geometry.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "render/xfile_extend.h"
#include "vlib/effect_port.h"

namespace detail_field_field {

// The path under file id 21 unless it is absolute; empty when refused.
std::string Resolve(const std::string& path) {
  // A leading slash or a drive such as "d:" marks an absolute path; the size test keeps a
  // one-letter name from being read past its end.
  if (!path.empty() && (path[0] == '/' || path[0] == '\\' || (path.size() > 1 && path[1] == ':'))) return path;
  const FilePathEntry* table = CurrentDataPathTable ? CurrentDataPathTable : DataPathTable;
  const char* resolved = GetFilePath(table, 21, path.c_str());
  return resolved ? resolved : "";
}

// "<folder>\<name>.<ext>" → "<folder>\<name>_env.txt".
std::string EnvironmentPath(const std::string& map) {
  const std::size_t slash = map.find_last_of("\\/");
  const std::size_t file = slash == std::string::npos ? 0 : slash + 1;
  std::size_t dot = map.rfind('.');
  // A dot inside a folder name is no extension: in "v1.2\town" the dot at 2 lies before the file
  // name at 5, so the result is "v1.2\town_env.txt".
  if (dot == std::string::npos || dot < file) dot = map.size();
  return map.substr(0, dot) + "_env.txt";
}

IDirect3DDevice9Ex* Device() { return g_d3dApp ? g_d3dApp->device : nullptr; }

void Rs(D3DRENDERSTATETYPE state, DWORD value) {
  if (IDirect3DDevice9Ex* d = Device()) d->SetRenderState(state, value);
}

DWORD GetRs(D3DRENDERSTATETYPE state) {
  // Without a device the answer is 0.
  DWORD value = 0;
  if (IDirect3DDevice9Ex* d = Device()) d->GetRenderState(state, &value);
  return value;
}

// Alpha test off, blending source alpha over the rest, no fog, lighting,
// specular or depth.
void TwoDimensionalStates() {
  // The previous states are not saved, so a caller that needs them back must keep them itself.
  Rs(D3DRS_ALPHATESTENABLE, FALSE);
  Rs(D3DRS_ALPHABLENDENABLE, TRUE);
  Rs(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  Rs(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  Rs(D3DRS_FOGENABLE, FALSE);
  Rs(D3DRS_LIGHTING, FALSE);
  Rs(D3DRS_SPECULARENABLE, FALSE);
  Rs(D3DRS_ZENABLE, FALSE);
  Rs(D3DRS_ZWRITEENABLE, FALSE);
}

void DrawObjects(int pass) {
  // Drawing may not change the list, but a copy keeps the walk safe.
  const std::vector<olvast::ObjectPtr> objects = olvast::ObjectList();
  for (const olvast::ObjectPtr& o : objects) {
    if (o) o->Draw(pass, 1);
  }
}

void Effects(int layer) { varune::effect_port::draw(layer, 0xFFFFFFFFu); }

}  // namespace detail_field_field

namespace olvast {

namespace dff = detail_field_field;

// Takes over the caller's reference, which the deleter gives back through Release rather than
// delete. The caller must not release the map again.
std::shared_ptr<CFieldMap> MakeMapPointer(CFieldMap* map) {
  return std::shared_ptr<CFieldMap>(map, [](CFieldMap* m) {
    if (m) m->Release();
  });
}

bool LoadStageEnvironment(const char* map_path) {
  SFieldSettings& settings = FieldSettings();
  InitFieldSettings(&settings);
  const std::string path = dff::Resolve(dff::EnvironmentPath(map_path ? map_path : ""));
  if (!path.empty() && LoadFieldExtend(&settings, path.c_str())) return true;
  // A failed load may have filled part of the settings, so they go back to the defaults; a false
  // result therefore still leaves usable values.
  InitFieldSettings(&settings);
  return false;
}

FieldWorld DefaultFieldWorld() {
  FieldWorld w;
  w.update_models = [](CFieldMap* map, double dt) { UpdateAllModels(map, dt); };
  w.draw_field = [](D3DTexture* target, const SFieldSettings* settings, const RECT* rect, CFieldMap* map) {
    return DrawField(target, settings, rect, map);
  };
  return w;
}

FieldWorld& FieldWorldHooks() {
  // Built once and shared, so a function replaced through the reference is used by every field.
  static FieldWorld world = DefaultFieldWorld();
  return world;
}

// One clock for the whole program: several fields capturing after-images advance it together.
double& AfterImageClock() {
  static double clock = 0.0;
  return clock;
}

CFieldObj::CFieldObj()
    : CObject([] {
        ObjectDesc d;
        d.kind = kFieldObject;
        return d;
      }()) {}

CFieldObj::~CFieldObj() = default;

void CFieldObj::Unload() {
  maps_.clear();
  after_image_.reset();
}

// Shared by Load and AddMap. On failure the output pointer is left untouched. Just the main map
// gets the extension data and has its first animation started.
bool CFieldObj::LoadMap(const char* path, const D3DXMATRIX* world, bool main, std::shared_ptr<CFieldMap>* out) {
  auto* map = new CFieldMap;
  // Lives until the function returns, so the texture reduction covers the whole map load.
  TextureDivisorScope divisor(TextureDivisor(FieldReduce));
  const std::string resolved = dff::Resolve(path ? path : "");
  std::unique_ptr<CXFileExtend> extend;
  if (main && !resolved.empty()) extend = LoadXFileExtend(resolved.c_str());
  CModel* model = nullptr;
  if (!resolved.empty()) model = map->Load(resolved.c_str(), extend.get(), &FieldSettings(), world, false, 16);
  extend.reset();
  if (!model) {
    // The map is not yet in a shared pointer here, so it has to be released by hand.
    map->Release();
    return false;
  }
  if (main && model->object && model->object->controller) model->object->SetAnimation(0, 0.0);
  *out = MakeMapPointer(map);
  return true;
}

bool CFieldObj::Load(const char* path) {
  // The old maps go first, so a failed load leaves the field empty and both Update and Draw then
  // return at once.
  Unload();
  std::shared_ptr<CFieldMap> map;
  if (!LoadMap(path, nullptr, true, &map)) return false;
  maps_.push_back(std::move(map));
  return true;
}

// The field owns the new map and the caller gets a weak pointer, which expires on Unload. Call it
// after Load: Load discards earlier maps, and a map added to an empty field would take the place
// of the main one.
std::weak_ptr<CFieldMap> CFieldObj::AddMap(const char* path, const D3DXMATRIX* world) {
  std::shared_ptr<CFieldMap> map;
  if (!LoadMap(path, world, false, &map)) return {};
  maps_.push_back(map);
  return map;
}

void CFieldObj::Update(double frame_time) {
  if (!(flags & ObjectFlag::Active) || maps_.empty()) return;
  const double t = frame_time * time_scale;
  // A zero step, as used when a layer is captured, leaves the object's track where it is.
  if (t > 0.0) StepObjectTrack(FindObjectEntry(this), t);
  FieldSettings().scene_value = field_value;
  const FieldWorld& world = FieldWorldHooks();
  if (world.update_models) world.update_models(maps_.front().get(), t);
  varune::effect_port::apply_scene();
  varune::effect_port::apply_lights();
  varune::effect_port::update(t);
  if (varune::effect_port::scene_applied()) varune::effect_port::clear_scene_flags();
  if (after_image_alpha > 0.0f) CaptureAfterImage(t);
}

// Copies the back buffer at most once per 1/60 s of scaled time and marks the copy as waiting for
// DrawAfterImage.
void CFieldObj::CaptureAfterImage(double t) {
  IDirect3DDevice9Ex* device = dff::Device();
  if (!device) return;
  if (!after_image_) {
    D3DTexture* texture = nullptr;
    const D3DPRESENT_PARAMETERS& p = g_d3dApp->present;
    // Created on first use at the size of the back buffer. StretchRect needs a render target
    // surface in the default pool as its destination here.
    if (FAILED(CreateBlankTexture(&texture, p.BackBufferWidth, p.BackBufferHeight, D3DUSAGE_RENDERTARGET,
                                  D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT)) ||
        !texture) {
      return;  // tried again next time
    }
    after_image_ = std::shared_ptr<D3DTexture>(texture, [](D3DTexture* x) { ReleaseListedTexture(x); });
  }
  double& clock = AfterImageClock();
  const double before = std::trunc(clock * 60.0);
  clock += t;
  // Captures when the clock enters a new 1/60 s step. From 0.105 (6.3) to 0.115 (6.9) both
  // truncate to 6 and nothing is copied; the next step to 0.125 (7.5) gives 7 and a copy is made.
  if (std::trunc(clock * 60.0) == before) return;
  IDirect3DSurface9 *from = nullptr, *to = nullptr;
  HRESULT hr = device->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &from);
  if (SUCCEEDED(hr) && after_image_->Texture2D()) hr = after_image_->Texture2D()->GetSurfaceLevel(0, &to);
  if (SUCCEEDED(hr) && to) hr = device->StretchRect(from, nullptr, to, nullptr, D3DTEXF_LINEAR);
  // Fetching either surface added a reference, so both are released even when the copy failed.
  if (to) to->Release();
  if (from) from->Release();
  if (SUCCEEDED(hr)) after_image_flags |= AfterImage::Waiting;
}

void CFieldObj::Draw(const RECT* rect, D3DTexture* target) {
  IDirect3DDevice9Ex* device = dff::Device();
  if (!(flags & ObjectFlag::Visible) || maps_.empty() || !device) return;
  SFieldSettings& settings = FieldSettings();
  // Sampler filtering from the player's settings (0 point, 1 linear, n ≥ 2
  // anisotropic), on samplers 0 and 1.
  ApplyTextureFilters(1, TextureFilterMin, TextureFilterMag);
  RECT r{};
  // No rectangle means the whole back buffer.
  if (rect) {
    r = *rect;
  } else {
    r = RECT{0, 0, static_cast<LONG>(g_d3dApp->present.BackBufferWidth),
             static_cast<LONG>(g_d3dApp->present.BackBufferHeight)};
  }
  const D3DVIEWPORT9 viewport{static_cast<DWORD>(r.left), static_cast<DWORD>(r.top),
                              static_cast<DWORD>(r.right - r.left), static_cast<DWORD>(r.bottom - r.top), 0.0f, 1.0f};
  SetDeviceViewport(&viewport);
  // Each Keep flag leaves the device's present setting in place instead of applying the field's
  // own.
  if (!(after_image_flags & AfterImage::KeepCamera)) ApplyFieldCamera(&settings);
  if (!(after_image_flags & AfterImage::KeepProjection)) {
    // The aspect ratio follows the drawn area, so 1280 by 720 stores about 1.78. An area without
    // height keeps the old ratio and avoids a division by zero.
    if (viewport.Height > 0) settings.perspective[1] = static_cast<float>(viewport.Width) / static_cast<float>(viewport.Height);
    SetPerspectiveFov(settings.perspective[0], settings.perspective[1], settings.perspective[2], settings.perspective[3]);
  }
  if (!(after_image_flags & AfterImage::KeepLight)) ApplyFieldLights(&settings);
  if (!(after_image_flags & AfterImage::KeepAmbient)) ApplyFieldAmbient(&settings);
  if (!(after_image_flags & AfterImage::KeepSpecular)) dff::Rs(D3DRS_SPECULARENABLE, settings.specular_on ? TRUE : FALSE);
  if (!(after_image_flags & AfterImage::KeepFog)) ApplyFieldFog(&settings);
  UpdateViewMatrices();
  for (ISprite* s : ISprite::LiveSprites()) s->drawn = 0;
  // Clear without rectangles is confined to the viewport, so the picture around an offset area
  // survives.
  if (r.left != 0 || r.top != 0) device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  if (FieldMapCount() > 0) {
    varune::effect_port::apply_scene();
    varune::effect_port::apply_lights();
    SFieldRenderState& state = FieldRenderState();
    // The render state is shared, so the former hook and its context are put back after the draw.
    // The context must be a CFieldObj pointer because FieldStageHook casts it back to one.
    const FieldPhaseHook previous = state.phase_hook;
    void* const previous_context = state.phase_hook_context;
    state.phase_hook = FieldStageHook;
    state.phase_hook_context = this;
    const FieldWorld& world = FieldWorldHooks();
    if (world.draw_field) world.draw_field(target, &settings, &r, maps_.front().get());
    state.phase_hook = previous;
    state.phase_hook_context = previous_context;
    varune::effect_port::clear_scene_flags();
  } else {
    D3D_SetRenderTarget(nullptr);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000u, 1.0f, 0);
  }
  dff::TwoDimensionalStates();
  // Set again because drawing the field may have changed the viewport.
  SetDeviceViewport(&viewport);
  DrawAfterImage();
}

void CFieldObj::DrawAfterImage() {
  if (!after_image_ || !(after_image_alpha > 0.0f) || !(after_image_flags & AfterImage::Waiting)) return;
  const auto W = static_cast<float>(after_image_->width), H = static_cast<float>(after_image_->height);
  const float s = after_image_zoom - 1.0f, cx = after_image_centre[0], cy = after_image_centre[1];
  // Enlarges the picture around the centre point, given as a fraction of its size. A width of
  // 1000, zoom 1.2 and centre 0.5 run from -100 to 1100; centre 0 runs from 0 to 1200.
  const float dest[4] = {-W * s * cx, -H * s * cy, W + W * s * (1.0f - cx), H + H * s * (1.0f - cy)};
  // Values above 1 are capped so that the alpha fits its byte; 0.5 gives 127.
  const auto alpha = static_cast<std::uint32_t>(std::fmin(after_image_alpha, 1.0f) * 255.0f);
  after_image_->DrawQuad(dest, nullptr, (alpha << 24) | 0xFFFFFFu, 0.0f);
  // A copy is shown once; nothing more is drawn until the next capture sets the flag again.
  after_image_flags &= static_cast<std::uint8_t>(~AfterImage::Waiting);
}

int FieldStageHook(int stage, std::uint32_t flags, CFieldMap* map) {
  namespace d = dff;
  // Objects and effects take no part in the field's two shadow passes.
  if (flags & (FieldPass::ShadowDepth | FieldPass::ShadowReceive)) return 1;
  auto* field = static_cast<CFieldObj*>(FieldRenderState().phase_hook_context);
  IDirect3DDevice9Ex* device = d::Device();
  if (!field || !device) return 1;
  D3DXMATRIX identity;
  D3DXMatrixIdentity(&identity);
  // Objects and effects start from an identity world matrix instead of whatever the field stage
  // left behind.
  device->SetTransform(D3DTS_WORLD, &identity);
  // The field can refuse a stage, but the world matrix is still restored below.
  if (field->AcceptStage(stage, flags, map)) {
    switch (stage) {
      case 8:
        d::Effects(1);
        break;
      case 9: {
        // Saved because the solid part of this stage changes them. The alpha function is not among
        // them.
        const DWORD z = d::GetRs(D3DRS_ZENABLE), z_write = d::GetRs(D3DRS_ZWRITEENABLE);
        const DWORD alpha_test = d::GetRs(D3DRS_ALPHATESTENABLE);
        const DWORD alpha_ref = d::GetRs(D3DRS_ALPHAREF), fog = d::GetRs(D3DRS_FOGENABLE);
        d::Rs(D3DRS_FOGENABLE, FALSE);
        d::Rs(D3DRS_ZENABLE, TRUE);
        d::Rs(D3DRS_ZWRITEENABLE, TRUE);
        d::Rs(D3DRS_ALPHATESTENABLE, FALSE);
        d::Effects(0);
        d::Rs(D3DRS_ALPHATESTENABLE, TRUE);
        d::Rs(D3DRS_ALPHAFUNC, D3DCMP_GREATEREQUAL);
        // The solid pass keeps pixels with alpha 96 or more and drops 95 and below, so faint edges
        // do not write depth.
        d::Rs(D3DRS_ALPHAREF, 96);
        d::DrawObjects(0);
        d::Rs(D3DRS_ZWRITEENABLE, FALSE);
        d::Rs(D3DRS_ALPHAFUNC, D3DCMP_LESS);  // and so it stays
        // The saved depth and alpha test settings return before the second object pass, which thus
        // runs under the field's own values; fog stays off until effect layer 2 is drawn.
        d::Rs(D3DRS_ZENABLE, z);
        d::Rs(D3DRS_ZWRITEENABLE, z_write);
        d::Rs(D3DRS_ALPHATESTENABLE, alpha_test);
        d::Rs(D3DRS_ALPHAREF, alpha_ref);
        d::DrawObjects(1);
        d::Effects(2);
        d::Rs(D3DRS_FOGENABLE, fog);
        break;
      }
      case 12:
        d::Effects(4);
        break;
      case 13:
        d::DrawObjects(2);
        d::Effects(5);
        break;
      case 14: {
        const std::vector<ObjectPtr> objects = ObjectList();
        for (const ObjectPtr& o : objects) {
          if (!o) continue;
          // Object and shadow are drawn in pairs, so a later object comes after the shadows of
          // earlier ones; DrawObjects could not interleave them.
          o->Draw(3, 1);
          o->DrawShadow();
        }
        d::Effects(6);
        break;
      }
      case 15:
        d::TwoDimensionalStates();
        d::Effects(8);
        break;
      default:
        break;
    }
  }
  // Gives the renderer back the application's world matrix, whether or not the stage drew
  // anything.
  if (g_d3dApp) device->SetTransform(D3DTS_WORLD, &g_d3dApp->world);
  return 1;
}

}  // namespace olvast
