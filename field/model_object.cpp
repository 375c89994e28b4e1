/*
 * Builds the model and sprite objects of the field and turns their placement, colour and animation
 * requests into state of the rendering layer. CreateFieldObject constructs an object, loads it and
 * lists it in ObjectList. SetAnimation only stores a request and then calls Update with a negative
 * time, and Update reads the sign: the absolute value seeds the animation switch, while only a
 * positive time moves tracks and playback. Models end in a matrix and recoloured materials;
 * sprites end in fields of their player, which Draw later uses.
 */
#include "field/model_object.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "field/camera.h"
#include "field/field_object.h"
#include "field/track.h"
#include "platform/file_path.h"
#include "platform/shell_settings.h"
#include "puppet/sprite/sprite.h"
#include "render/d3d_object.h"
#include "render/field/field_map.h"
#include "render/field/field_model.h"
#include "render/mesh_hierarchy.h"
#include "render/texture.h"
#include "render/xfile_extend.h"
#include "vlib/sjis.h"

namespace detail_model_object {

constexpr float kTwoPi = 6.2831855f;
constexpr float kToDegrees = 57.2957795f;
constexpr float kToRadians = 0.017453292f;
constexpr std::size_t kNameBytes = 31;  // the player's name buffer holds 31 bytes and the end

// The text cut to at most kNameBytes bytes, never inside a double-byte
// character.
std::string CutName(const std::string& text) {
  // Whole characters are counted, so a double-byte character starting at byte 30 is dropped: 30 +
  // 2 exceeds 31 and the cut stays at 30.
  std::size_t n = 0;
  while (n < text.size()) {
    const std::size_t w = varune::sjis::char_size(text, n);
    if (n + w > kNameBytes) break;
    n += w;
  }
  return text.substr(0, n);
}

// The facing snapped to the middle of its sector, with the previous facing
// deciding at the sector borders; inside the four-degree gaps between
// sectors the facing is the relative angle itself.
float SnapFacing(float relative_degrees, float previous_degrees) {
  // Truncation to whole degrees widens the sectors slightly: 20.9 still counts as 20, and the
  // first gap is 21 to 24.
  const int d = static_cast<int>(relative_degrees);
  const int p = static_cast<int>(previous_degrees);
  auto in = [d](int lo, int hi) { return d >= lo && d <= hi; };
  // The result lies one degree off the border the next call tests, so the side survives the trip
  // through radians and the truncation. With a previous facing of 359, a relative angle of 10
  // gives 359 again, and the mirror flag does not flicker around zero.
  if (in(0, 20) || in(340, 359)) return p <= 179 ? 1.0f : 359.0f;
  if (in(25, 65)) return (p >= 45 && p <= 224) ? 46.0f : 44.0f;
  if (in(70, 110)) return 91.0f;
  if (in(115, 155)) return (p >= 135 && p <= 314) ? 136.0f : 134.0f;
  if (in(160, 200)) return p >= 180 ? 181.0f : 179.0f;
  if (in(205, 245)) return (p >= 45 && p <= 224) ? 224.0f : 226.0f;
  if (in(250, 290)) return 269.0f;
  if (in(295, 335)) return (p >= 135 && p <= 314) ? 314.0f : 316.0f;
  return relative_degrees;
}

// The variant index and mirror flag of a facing D (degrees) in a mode.
std::pair<int, bool> Variant(float D, int mode) {
  // Sectors are 45 degrees wide and centred on multiples of 45. A facing of 46 gives 68.5 / 45,
  // truncated to 1, so k is 0; 1 gives -1 and 359 gives 7, both outside the tables, which selects
  // index 4.
  const int k = static_cast<int>((D + 22.5f) / 45.0f) - 1;
  const int quarter = static_cast<int>(D / 90.0f);
  const bool left = D < 180.0f;
  switch (mode) {
    case 1:
      return {1, false};
    case 2:
      return {1, left};
    case 4:
      return {quarter == 1 || quarter == 2 ? 1 : 3, left};
    case 8: {
      static constexpr int kIndex[7] = {3, 2, 1, 0, 1, 2, 3};
      const int index = k >= 0 && k <= 6 ? kIndex[k] : 4;
      // Indices 0 and 4 face along the view axis and are not mirrored; 1 to 3 serve both sides,
      // with the flag telling them apart.
      return {index, left && index != 0 && index != 4};
    }
    case -8: {
      // Each side has its own index in the negative modes, so they do not mirror.
      static constexpr int kIndex[7] = {5, 6, 7, 0, 1, 2, 3};
      return {k >= 0 && k <= 6 ? kIndex[k] : 4, false};
    }
    case -4:
      return {quarter == 1 ? 7 : quarter == 2 ? 1 : quarter == 3 ? 3 : 5, false};
    case -2:
      return {static_cast<int>(D / 180.0f) == 1 ? 7 : 1, false};
    default:
      return {0, false};
  }
}

// The path under file id 21 unless it is absolute.
std::string ResolveMeshPath(const char* path) {
  if (!path) return {};
  // The test of path[0] before path[1] keeps an empty string from being read past its end.
  if (path[0] == '/' || path[0] == '\\' || (path[0] && path[1] == ':')) return path;
  const FilePathEntry* table = CurrentDataPathTable ? CurrentDataPathTable : DataPathTable;
  const char* resolved = GetFilePath(table, 21, path);
  // A failed lookup becomes an empty string, which CModelObj::Load treats as a file it cannot
  // load.
  return resolved ? resolved : "";
}

void NoModelEvent(D3DObject*, const char*, void*, std::uintptr_t) {}
int KeepPlaying(ISprite*, double, void*) { return 1; }
int KeepPlayingEvent(ISprite*, std::uint8_t, void*) { return 1; }

olvast::ObjectDesc Described(int kind) {
  olvast::ObjectDesc d;
  d.kind = kind;
  return d;
}

}  // namespace detail_model_object

namespace olvast {

namespace dmo = detail_model_object;

int SpriteTextureReduce = 0;

unsigned TextureDivisor(int level) {
  if (level <= 0) return 1;
  // The cap keeps the shift inside 32 bits, since a larger shift would be undefined; level 3 gives
  // 8.
  return level >= 31 ? 0x80000000u : 1u << level;
}

TextureDivisorScope::TextureDivisorScope(unsigned divisor) { SetTextureLoadDivisor(&divisor); }

// The end sets 1 and not the divisor that was set before, so scopes are not meant to nest.
TextureDivisorScope::~TextureDivisorScope() {
  const unsigned one = 1;
  SetTextureLoadDivisor(&one);
}

ObjectPtr CreateFieldObject(int kind, const char* path) {
  ObjectPtr object;
  if (kind == kSpriteObject) {
    object = std::make_shared<CSpriteObj>(dmo::Described(kind));
  } else if (kind == kModelObject) {
    object = std::make_shared<CModelObj>(dmo::Described(kind));
  } else {
    return nullptr;
  }
  // An object that fails to load is never listed and is destroyed on return.
  if (!object->Load(path)) return nullptr;
  if (auto* model = dynamic_cast<CModelObj*>(object.get()); model && model->map() && model->map()->model) {
    model->map()->model->flags &= ~ModelFlag::FollowClock;
  }
  ObjectList().push_back(object);
  return object;
}

// --- Models ---

CModelObj::CModelObj(const ObjectDesc& d) : CObject(d) {}

CModelObj::~CModelObj() = default;

void CModelObj::Unload() {
  // The recorded colours are keyed by container pointers of this map, so they must go with it.
  // White matches freshly loaded materials, which carry no tint yet.
  map_.reset();
  base_colours_.clear();
  shown_colour_ = 0xFFFFFFFFu;
}

bool CModelObj::Load(const char* path) {
  Unload();
  // The new map is held by a raw pointer until MakeMapPointer takes it over; the failure path has
  // to release it by hand.
  auto* map = new CFieldMap;
  CModel* model = nullptr;
  {
    // The inner block ends the divisor as soon as this model is loaded, so later textures load at
    // full size.
    TextureDivisorScope divisor(TextureDivisor(FieldReduce));
    const std::string resolved = dmo::ResolveMeshPath(path);
    const std::unique_ptr<CXFileExtend> extend = LoadXFileExtend(resolved.c_str());
    if (!resolved.empty()) model = map->Load(resolved.c_str(), extend.get(), nullptr, nullptr, true, 16);
  }
  if (!model || !model->object) {
    map->Release();
    return false;
  }
  map_ = MakeMapPointer(map);
  model->flags &= ~ModelFlag::Update;  // updated here, not by the field's model pass
  return true;
}

void CModelObj::SetAnimation(const char* name, bool loop, double start) {
  requested_ = name ? name : "";
  if (map_ && map_->model && map_->model->object) {
    D3DObject* o = map_->model->object;
    // Only the end-mode bits are replaced; the object's other flags stay as they were.
    o->flags = (o->flags & ~D3DObject::kEndModeMask) | (loop ? 0u : 0x10000000u);
  }
  // The qualified call runs this class's Update even in a derived class. A start of 0 or more is
  // expected, because a negative one would arrive as a real frame and step the track.
  CModelObj::Update(-start);
}

double CModelObj::GetAnimationLength(const char* name) {
  if (!map_ || !map_->model || !map_->model->object) return 0.0;
  const D3DObject* o = map_->model->object;
  const int index = name ? o->FindAnimationSet(name) : -1;
  return o->GetAnimationPeriod(index);
}

void CModelObj::Update(double frame_time) {
  if (!(flags & ObjectFlag::Active) || !map_ || !map_->model || !map_->model->object) return;
  CModel* model = map_->model;
  D3DObject* object = model->object;
  // Update(-0.5) gives a = 0.5 and t = 0: a new animation is taken half a second in, while the
  // track and the model stand still. Only t follows time_scale.
  const double a = std::fabs(frame_time);
  const double t = std::max(frame_time, 0.0) * time_scale;
  if (t > 0.0) StepObjectTrack(FindObjectEntry(this), t);
  // The extra flag makes the first request count as new; the second argument of SetAnimation is 0
  // for that first switch and 0.2 for later ones.
  if (object->controller && !requested_.empty() && (!applied_any_ || requested_ != applied_)) {
    const int index = object->FindAnimationSet(requested_.c_str());
    // An unknown set leaves the current one playing; the request is kept.
    if (index >= 0) object->SetAnimation(index, applied_any_ ? 0.2 : 0.0);
    if (a > 0.0) object->AdvanceAnimation(a);
    // Recorded even for an unknown set, so the name is not looked up again on every update.
    applied_ = requested_;
    applied_any_ = true;
  }
  object->eventCallback = dmo::NoModelEvent;
  const float size = desc.size;
  D3DXMATRIX scaling, placing;
  D3DXMatrixScaling(&scaling, scale.x * size, scale.y * size, scale.z * size);
  D3DXQUATERNION turn;
  D3DXQuaternionRotationYawPitchRoll(&turn, rotation.y, rotation.x, rotation.z);
  const D3DXVECTOR3 move(position.x + offset.x, position.y + offset.y + desc.height_offset, position.z + offset.z);
  D3DXMatrixAffineTransformation(&placing, 1.0f, &pivot, &turn, &move);
  // Row vectors are used, so the scaling acts first, then the turn about the pivot, then the move.
  // The pivot is therefore in already scaled units.
  model->SetMatrix(scaling * placing);
  ApplyColour();
  model->Update(t, map_.get());
}

void CModelObj::ApplyColour() {
  const std::uint32_t packed = PackObjectColour(colour);
  // Comparing the packed colour skips the walk over the mesh when no channel changed by a visible
  // step.
  if (packed == shown_colour_) return;
  shown_colour_ = packed;
  // The factors come from the packed bytes: a channel of 0.5 packs to 128 and multiplies by about
  // 0.502, so a loaded 0.8 becomes about 0.402.
  const float k[4] = {static_cast<float>((packed >> 16) & 0xFF) / 255.0f,
                      static_cast<float>((packed >> 8) & 0xFF) / 255.0f, static_cast<float>(packed & 0xFF) / 255.0f,
                      static_cast<float>(packed >> 24) / 255.0f};
  // The callback is a plain function pointer without captures, so its state travels through the
  // void pointer.
  struct Walk {
    CModelObj* self;
    const float* k;
  } walk{this, k};
  // Each material's diffuse and ambient: the loaded colour times this one.
  ForEachMeshContainer(
      map_->model->object->root,
      [](MeshContainer* c, void* argument) -> HRESULT {
        auto* w = static_cast<Walk*>(argument);
        auto& bases = w->self->base_colours_;
        auto it = std::find_if(bases.begin(), bases.end(), [c](const auto& e) { return e.first == c; });
        if (it == bases.end()) {
          // The first visit records eight floats per material before anything is changed. Later
          // colours multiply this record and not the last result; otherwise setting half
          // brightness after another tint would darken the material twice.
          std::vector<float> base;
          for (DWORD i = 0; i < c->NumMaterials; ++i) {
            const D3DMATERIAL9& m = c->pMaterials[i].MatD3D;
            base.insert(base.end(), {m.Diffuse.r, m.Diffuse.g, m.Diffuse.b, m.Diffuse.a, m.Ambient.r,
                                     m.Ambient.g, m.Ambient.b, m.Ambient.a});
          }
          bases.emplace_back(c, std::move(base));
          it = bases.end() - 1;
        }
        const std::vector<float>& base = it->second;
        for (DWORD i = 0; i < c->NumMaterials && (i + 1) * 8 <= base.size(); ++i) {
          D3DMATERIAL9& m = c->pMaterials[i].MatD3D;
          const float* b = &base[i * 8];
          m.Diffuse = D3DCOLORVALUE{b[0] * w->k[0], b[1] * w->k[1], b[2] * w->k[2], b[3] * w->k[3]};
          m.Ambient = D3DCOLORVALUE{b[4] * w->k[0], b[5] * w->k[1], b[6] * w->k[2], b[7] * w->k[3]};
        }
        return S_OK;
      },
      &walk);
}

// --- Sprites ---

CSpriteObj::CSpriteObj(const ObjectDesc& d) : CObject(d) {}

CSpriteObj::~CSpriteObj() = default;

void CSpriteObj::Unload() { sprite_.reset(); }

bool CSpriteObj::Load(const char* path) {
  Unload();
  ISprite* player = nullptr;
  {
    TextureDivisorScope divisor(TextureDivisor(SpriteTextureReduce));
    player = ISprite::Create(path, 1);
  }
  if (!player) return false;
  sprite_ = std::shared_ptr<ISprite>(player, [](ISprite* s) { delete s; });
  draw_layer = 1;
  player->pixelsPerUnit = 40.0f;
  player->ownerAdvanced = 1;  // advanced here, not by the frame step
  return true;
}

void CSpriteObj::SetAnimation(const char* name, bool loop, double start) {
  requested_ = name ? name : "";
  // This replaces all the flags, mirror bit 0x2 included; the Update below sets that bit again
  // from the facing.
  if (sprite_) sprite_->flags = 9 + 16 * (loop ? 1 : 0);
  CSpriteObj::Update(-start);
}

double CSpriteObj::GetAnimationLength(const char* name) {
  if (!sprite_ || !sprite_->data) return 0.0;
  const SpriteAnimation* animation = nullptr;
  if (name) {
    animation = sprite_->GetAnimation(name);
  } else {
    // Without a name the player's current animation is measured; its length is kept in
    // milliseconds.
    animation = sprite_->GetAnimation(sprite_->animationName);
  }
  return animation ? animation->totalMs * 0.001 : 0.0;
}

SpriteVariant PickSpriteVariant(const std::string& requested, float relative, float previous_facing, int mode) {
  SpriteVariant v;
  const std::size_t n = requested.size();
  const bool pattern = n >= 2 && requested[n - 2] == '%' &&
                       (requested[n - 1] == 'd' || requested[n - 1] == 'i' || requested[n - 1] == 'u');
  // A plain name is played as it stands, so only the mirror flag follows the facing.
  if (!pattern) {
    v.facing = relative;
    v.mirror = relative * dmo::kToDegrees < 180.0f;
    v.name = dmo::CutName(requested);
    return v;
  }
  v.suffix = 2;
  // For "walk%d" in mode 8, a relative angle of 0.8 (45.8 degrees) and a previous facing of 0 snap
  // to 44, giving index 3, mirrored, and the name "walk3".
  const float snapped = dmo::SnapFacing(relative * dmo::kToDegrees, previous_facing * dmo::kToDegrees);
  v.facing = snapped * dmo::kToRadians;
  const float D = WrapAngle(v.facing * dmo::kToDegrees, 360.0f);
  const auto [index, mirror] = dmo::Variant(D, mode);
  v.mirror = mirror;
  v.name = dmo::CutName(requested.substr(0, n - 2) + std::to_string(index));
  return v;
}

void CSpriteObj::Update(double frame_time) {
  if (!(flags & ObjectFlag::Active) || !sprite_) return;
  ISprite* player = sprite_.get();
  const double a = std::fabs(frame_time);
  const double t = std::max(frame_time, 0.0) * time_scale;
  if (t > 0.0) StepObjectTrack(FindObjectEntry(this), t);
  // Read after the track step, so a turn made by the track already counts in this frame.
  const float yaw = rotation.y;
  const float h = WrapAngle(yaw, dmo::kTwoPi);
  const float c = WrapAngle(FieldSettings().camera.axis, dmo::kTwoPi);
  // The difference can be negative and is wrapped once more: heading 0.5 and axis 1.0 give about
  // 5.783.
  const float r = WrapAngle(h - c, dmo::kTwoPi);
  const SpriteVariant v = PickSpriteVariant(requested_, r, facing_, desc.direction_mode);
  facing_ = v.facing;
  SetYaw(yaw);
  if (!requested_.empty()) {
    double start = a;
    bool play = true;
    // Nothing is applied yet, or ResetAnimation cleared it, so the animation starts from the
    // requested time.
    if (applied_.empty()) {
      start = a;
    } else if (applied_ == v.name) {
      play = false;
    } else {
      const std::size_t same = v.name.size() >= v.suffix ? v.name.size() - v.suffix : 0;
      // The same motion seen from another side keeps its time.
      if (applied_.compare(0, same, v.name, 0, same) == 0 && applied_.size() >= same) start = player->totalTime;
    }
    if (play) {
      player->SetAnimationByName(v.name.c_str(), player->flags, start);
      applied_ = v.name;
    }
  }
  player->endCallback = dmo::KeepPlaying;
  player->endUser = this;
  player->eventCallback = dmo::KeepPlayingEvent;
  player->eventUser = this;
  // Set on every update, since the side can change while the name does not: in mode 8, 44 and 316
  // degrees both use index 3, and only 44 is mirrored.
  if (v.mirror) {
    player->flags |= 0x2;
  } else {
    player->flags &= ~0x2;
  }
  player->Advance(t);
  player->x = position.x + offset.x;
  player->y = position.y + offset.y + desc.height_offset;
  player->depth = position.z + offset.z;
  player->scaleX = scale.x * desc.size;
  player->scaleY = scale.y * desc.size;
  player->scaleZ = scale.z;
  player->colour = PackObjectColour(colour);
  // Only the roll reaches the player; the yaw has already been spent on choosing the variant.
  player->rotation = rotation.z;
}

void CSpriteObj::Draw(int pass, int layer) {
  if (!(flags & ObjectFlag::Visible) || !sprite_ || layer != draw_layer) return;
  ISprite* player = sprite_.get();
  // The alpha tested is the one packed by the last Update.
  if ((player->colour >> 24) == 0xFF) {
    player->Draw3D(pass);
  } else if (pass == 1) {
    player->Draw3D(0);
    player->Draw3D(1);
  } else if (pass != 0) {
    player->Draw3D(pass);
  }
}

}  // namespace olvast
