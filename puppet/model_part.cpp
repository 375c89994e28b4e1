/*
 * Shows a puppet through an animated model. The play methods look a motion up, let transition_time
 * work out the blend from the outgoing motion, and pass both to start_set, which installs the end
 * callback and takes the first step. After that advance moves the time and eases the yaw toward
 * the facing, pose writes matrix and alpha when they differ from what is shown, and render merely
 * switches the draw flag. The model keeps raw pointers back to the part in its draw hook and event
 * callback, so the destructor clears them before giving up its reference.
 */
#include "puppet/model_part.h"

#include <cmath>
#include <cstdlib>

#include "platform/file_path.h"
#include "platform/shell_settings.h"
#include "render/d3d_object.h"
#include "render/d3d_transform.h"
#include "render/field/field_map.h"
#include "render/field/field_model.h"
#include "render/mesh_hierarchy.h"
#include "render/render_state.h"
#include "render/texture.h"
#include "render/xfile_extend.h"

namespace varune::puppet {

namespace detail_model_part {

constexpr float kPi = 3.14159265f;
constexpr float kSnap = 0.001745329f;  // 0.1°
constexpr std::uint32_t kVisible = ModelFlag::Draw, kAdvance = ModelFlag::Update;

// The signed shortest angle from a to b, in [-π, π).
float shortest(float a, float b) {
  // From 3 to -3 the raw difference is -6, but the result is about 0.283, the short way across π.
  float d = std::fmod(b - a + kPi, 2.0f * kPi);
  if (d < 0.0f) d += 2.0f * kPi;
  return d - kPi;
}

bool same(float a, float b) { return a == b; }  // NaN counts as different

const D3DXMATRIX& identity() { return *identity_matrix_ptr(); }

}  // namespace detail_model_part

using namespace detail_model_part;

// --- Loading ---

CModel* load_model(const char* name, bool model_flag) {
  const int saved_mips = TextureMipLevels;
  TextureMipLevels = EnableImageCache ? 3 : 1;
  // The mip level is a global used by the loading, so the destructor puts it back on each return
  // path, the early one included.
  struct restore_t {
    int value;
    ~restore_t() { TextureMipLevels = value; }
  } restore{saved_mips};
  const FilePathEntry* table = CurrentDataPathTable ? CurrentDataPathTable : DataPathTable;
  const char* resolved = GetFilePath(table, 21, name ? name : "");
  if (!resolved) return nullptr;
  const std::string path = resolved;
  const std::unique_ptr<CXFileExtend> extend = LoadXFileExtend(path.c_str());
  auto* loader = new CFieldMap;
  CModel* model = loader->Load(path.c_str(), extend.get(), nullptr, nullptr, model_flag, 16);
  if (model && model->object) {
    // This reference is taken before the loader is released, so the model outlives the loader. The
    // cleared flags leave it undrawn and at rest until the part says otherwise.
    model->AddRef();
    model->flags &= ~(kVisible | kAdvance);
  } else {
    model = nullptr;
  }
  loader->Release();
  return model;
}

// --- Locaters ---

model_locater_t::model_locater_t(std::weak_ptr<const void> owner, MeshFrame* frame)
    : owner_(std::move(owner)), frame_(frame) {}

// The frame is a plain pointer, so the display's life reference decides whether it may still be
// read. Once that has expired the locater behaves like an identity frame: position 0, forward (0,
// 0, -1).
const MeshFrame* model_locater_t::alive() const { return owner_.expired() ? nullptr : frame_; }

const D3DXMATRIX& model_locater_t::matrix() {
  const MeshFrame* f = alive();
  return f ? f->combined : identity();
}

// The returned reference points into the locater and is overwritten by the next call.
const D3DXVECTOR3& model_locater_t::position() {
  const D3DXVECTOR3 origin(0.0f, 0.0f, 0.0f);
  D3DXVec3TransformCoord(&position_, &origin, &matrix());
  return position_;
}

const D3DXVECTOR3& model_locater_t::forward() {
  const D3DXVECTOR3 ahead(0.0f, 0.0f, -1.0f);
  // Transformed as a direction, so translation has no effect, but the frame's scale does: the
  // length need not be 1.
  D3DXVec3TransformNormal(&forward_, &ahead, &matrix());
  return forward_;
}

// The outputs are always filled, with scale 1, no rotation and no translation when the frame is
// gone or its matrix cannot be decomposed.
bool model_locater_t::decompose(D3DXVECTOR3* s, D3DXQUATERNION* r, D3DXVECTOR3* t) {
  const MeshFrame* f = alive();
  if (f && SUCCEEDED(D3DXMatrixDecompose(s, r, t, &f->combined))) return true;
  *s = D3DXVECTOR3(1.0f, 1.0f, 1.0f);
  *r = D3DXQUATERNION{0.0f, 0.0f, 0.0f, 1.0f};
  *t = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
  return false;
}

const D3DXVECTOR3& model_locater_t::scale() {
  // Each of these three getters refreshes all three members, so references obtained earlier change
  // as well.
  decompose(&scale_, &rotation_, &translation_);
  return scale_;
}

const D3DXQUATERNION& model_locater_t::rotation() {
  decompose(&scale_, &rotation_, &translation_);
  return rotation_;
}

const D3DXVECTOR3& model_locater_t::translation() {
  decompose(&scale_, &rotation_, &translation_);
  return translation_;
}

// --- The part ---

model_t::model_t(const string_t& name, bool model_flag, bool fast_turn, owner_t* owner)
    : model_t(load_model(std::string(name.view()).c_str(), model_flag), fast_turn, owner) {}

// Takes over the caller's reference to the model. A NaN yaw means that none is shown yet, so the
// next advance or pose takes the facing at once instead of turning to it.
model_t::model_t(CModel* model, bool fast_turn, owner_t* owner)
    : shown_yaw(std::numeric_limits<float>::quiet_NaN()),
      turn_speed(fast_turn ? 10.0f : 5.0f),
      model_(model),
      owner_(owner) {
  hook(owner);
}

model_t::~model_t() {
  history.clear();
  inverted_.reset();
  if (model_) {
    // Another holder of the model could keep it alive beyond this part, and a hook left in place
    // would then call into a destroyed object.
    model_->draw_hook = nullptr;
    model_->hook_user = nullptr;
    if (D3DObject* o = model_->object) {
      o->eventCallback = nullptr;
      o->eventCallbackValue = 0;
    }
    model_->Release();
  }
}

void model_t::hook(owner_t* owner) {
  // Without an owner no hook is set, as the callback would have nobody to ask.
  if (!model_ || !owner) return;
  model_->draw_hook = draw_callback;
  model_->hook_user = this;
}

void model_t::snap_facing() { shown_yaw = std::numeric_limits<float>::quiet_NaN(); }

std::unique_ptr<locater_t> model_t::find_locater(const std::weak_ptr<const void>& owner, const char* name) const {
  if (!model_ || !model_->object || !model_->object->root) return nullptr;
  MeshFrame* frame = FindFrameBySuffix(model_->object->root, name ? name : "");
  if (!frame) return nullptr;
  return std::make_unique<model_locater_t>(owner, frame);
}

// On failure the record is left untouched. A negative period is raised to 0, which the play
// methods treat as a motion without length.
bool model_t::resolve(const string_t& name, motion_record_t& record) const {
  if (!model_ || !model_->object) return false;
  const int index = model_->object->FindAnimationSet(std::string(name.view()).c_str());
  if (index < 0) return false;
  record.index = index;
  record.period = std::max(model_->object->GetAnimationPeriod(index), 0.0);
  return true;
}

double model_t::motion_length(const string_t& name) const { return animation_length(name); }

double model_t::animation_length(const string_t& name) const {
  if (!model_ || !model_->object) return 0.0;
  const int index = model_->object->FindAnimationSet(std::string(name.view()).c_str());
  return model_->object->GetAnimationPeriod(index < 0 ? -1 : index);
}

void model_t::set_mode(int mode) {
  D3DObject* o = model_->object;
  // The mode occupies the top four bits, so mode 1 becomes 0x10000000. Callers must have checked
  // the model and its object.
  o->flags = (o->flags & ~D3DObject::kEndModeMask) | (static_cast<DWORD>(mode & 0xF) << 28);
}

void model_t::step_model(double seconds) {
  // The update flag is up for the length of this call only, so that the part decides when model
  // time moves.
  model_->flags |= kAdvance;
  model_->Update(seconds, nullptr);
  model_->flags &= ~kAdvance;
}

bool model_t::start_set(const motion_record_t& record, int mode, end_callback_t callback, double blend,
                        double start) {
  D3DObject* o = model_->object;
  playing = true;
  // The callback and the end mode are set before the first step below, which may already reach the
  // end of the motion.
  o->eventCallback = callback;
  o->eventCallbackValue = callback ? reinterpret_cast<std::uintptr_t>(this) : 0;
  set_mode(mode);
  last_blend = blend;
  if (FAILED(o->SetAnimation(record.index, blend))) {
    // Undoes the playing flag and the callback set above.
    stop();
    return false;
  }
  if (history.size() >= 10) history.pop_back();
  history.push_back({record.index, record.period, mode, 0.0});
  current_set = record.index;
  // A start of 0 or less becomes the smallest normal double, so the first step is always above
  // zero.
  step_model(std::max(start, kSmallestNormal));
  return true;
}

// Gives the blend time into the new motion, at most 0.25 seconds. It can also switch the object
// back to an earlier motion, so a start_set has to follow it.
double model_t::transition_time(const motion_record_t& record) {
  D3DObject* o = model_->object;
  double t = o->animationClock;
  // The clock can run over several passes of a looping set; the remainder is the place within the
  // current pass.
  if (o->currentSetIndex >= 0 && o->currentSetPeriod > 0.0) t = std::fmod(t, o->currentSetPeriod);
  if (!history.empty()) history.back().elapsed = t;
  // A motion under 0.1 seconds old is a poor base to blend from. The first recorded motion that
  // had run for 0.25 seconds or more is put back without a blend at its old place, and the new
  // blend starts from there.
  if (t < 0.1) {
    for (const motion_record_t& old : history) {
      if (!(old.elapsed >= 0.25)) continue;
      o->eventCallback = nullptr;
      o->eventCallbackValue = 0;
      set_mode(old.mode);
      if (FAILED(o->SetAnimation(old.index, 0.0))) continue;
      step_model(old.elapsed);
      // The blend has to fit in what is left of the old motion: with periods 1.0 and 0.8 and 0.7
      // elapsed it is 0.09. The lower limit covers an elapsed time beyond the period.
      return std::max(0.0, std::min(0.25, 0.9 * std::min(record.period, old.period - old.elapsed)));
    }
  }
  // After 0.2 seconds of the current motion a new one of period 1 blends over 0.18 seconds.
  return std::min(0.25, 0.9 * std::min(record.period, t));
}

bool model_t::play(const string_t& name, bool) {
  motion_record_t record;
  // An unknown name leaves the current motion running here and in play_repeat, while play_at stops
  // it.
  if (!resolve(name, record)) return false;
  return start_set(record, 0, nullptr, transition_time(record), kSmallestNormal);
}

bool model_t::play_at(const string_t& name, double position) {
  motion_record_t record;
  if (!resolve(name, record)) {
    stop();
    return false;
  }
  const double blend = transition_time(record);
  return start_set(record, 0, nullptr, blend, play_at_position(position, record.period));
}

bool model_t::play_repeat(const string_t& name, double position, int plays) {
  motion_record_t record;
  if (!resolve(name, record)) return false;
  const double blend = transition_time(record);
  // Whole passes already behind the position are taken off the play count first, which may leave
  // no plays at all.
  normalise_time(position, plays, record.period);
  if (plays > 0 && position < record.period) {
    // Set before start_set, whose first step may already fire the callback that counts this down.
    remaining_plays = plays;
    return start_set(record, 0, repeat_callback, blend, position);
  }
  // With no plays left the motion starts just past its end in mode 1, so its final pose is shown.
  // A period of 0 comes here too, and start_set raises the tiny start to the smallest normal
  // double.
  return start_set(record, 1, once_callback, blend, std::nextafter(record.period, kEndOfTime));
}

void model_t::repeat_callback(D3DObject*, const char*, void* data, std::uintptr_t context) {
  // Only calls without data count as the end of a pass. The context is the part itself, stored by
  // start_set.
  if (data) return;
  auto* part = reinterpret_cast<model_t*>(context);
  part->remaining_plays -= 1;
  if (part->remaining_plays <= 0) part->stop();
}

void model_t::once_callback(D3DObject*, const char*, void* data, std::uintptr_t context) {
  if (data) return;
  reinterpret_cast<model_t*>(context)->stop();
}

// Also works without a model. The current set stays selected, so the figure keeps its pose, and
// clearing the callback prevents a late end event from reaching the part.
void model_t::stop() {
  if (model_ && model_->object) {
    model_->object->eventCallback = nullptr;
    model_->object->eventCallbackValue = 0;
    set_mode(1);
    model_->flags &= ~kAdvance;
  }
  playing = false;
}

void model_t::advance(double seconds) {
  // A part that is not playing still steps by 0 seconds.
  if (model_) step_model(playing && seconds > 0.0 ? seconds : 0.0);
  if (std::isnan(shown_yaw)) {
    shown_yaw = facing;
  } else if (shown_yaw != facing) {
    const float d = shortest(shown_yaw, facing);
    // The turn covers a share of the remaining angle, so it slows down as it nears the facing:
    // with 1 radian left, 0.02 seconds at speed 5 turn it by 0.1. Below 0.1° it snaps, since
    // easing alone would only creep closer.
    shown_yaw += static_cast<float>(seconds) * d * turn_speed;
    if (std::fabs(shortest(shown_yaw, facing)) < kSnap) shown_yaw = facing;
  }
}

void model_t::pose(const render_context_t*, const float position[3], const float scale[2], double, float,
                   std::uint32_t colour) {
  if (!model_) return;
  if (std::isnan(shown_yaw)) shown_yaw = facing;
  bool changed = false;
  // Matrix work is skipped for an unchanged pose. A NaN among the values compares as different and
  // forces a rebuild each time.
  if (!same(position[0], shown_position[0]) || !same(position[1], shown_position[1]) ||
      !same(position[2], shown_position[2]) || !same(scale[0], shown_scale[0]) ||
      !same(scale[1], shown_scale[1]) || !same(applied_yaw, shown_yaw)) {
    for (int i = 0; i < 3; ++i) shown_position[i] = position[i];
    shown_scale[0] = scale[0];
    shown_scale[1] = scale[1];
    applied_yaw = shown_yaw;
    D3DXMATRIX s, r, t, m;
    // The horizontal scale serves both x and z, so the model keeps its footprint in proportion as
    // it turns.
    D3DXMatrixScaling(&s, scale[0], scale[1], scale[0]);
    D3DXMatrixRotationY(&r, shown_yaw + kPi);
    D3DXMatrixTranslation(&t, position[0], position[1], position[2]);
    // Scale, then rotation, then translation: in another order the position itself would be scaled
    // or turned.
    D3DXMatrixMultiply(&m, &s, &r);
    D3DXMatrixMultiply(&m, &m, &t);
    model_->SetMatrix(m);
    changed = true;
  }
  // Alpha is the top byte, so 0x80FFFFFF gives 128. The walk over the mesh containers runs only
  // when it changes.
  const int a = static_cast<int>(colour >> 24);
  if (a != shown_alpha) {
    shown_alpha = a;
    if (model_->object && model_->object->root) {
      int value = a;
      ForEachMeshContainer(model_->object->root, SetMeshContainerAlpha, &value);
    }
    // One zero step covers both changes when matrix and alpha change together.
    step_model(0.0);
  } else if (changed) {
    step_model(0.0);
  }
}

void model_t::render(const render_context_t&, int alpha, const render_params_t&) {
  if (!model_) return;
  // Nothing is drawn here; any alpha other than 0 only marks the model for drawing.
  if (alpha != 0) {
    model_->flags |= kVisible;
  } else {
    model_->flags &= ~kVisible;
  }
}

// Runs around the drawing of the model's stages. It returns 1 when the display's render callback
// has taken the stage over, otherwise 0.
int model_t::draw_callback(CModel*, int phase, int blend, int layer, std::uint32_t mask, CFieldMap*, void* user) {
  auto* part = static_cast<model_t*>(user);
  if (!part || !part->owner_) return 0;
  owner_t& owner = *part->owner_;
  if (!owner.owner_value()) return 0;
  // The guards are members because their render state must last beyond this call. Those of the
  // preceding call end here, before the display's callback or a new guard sets state of its own.
  part->inverted_.reset();
  part->modulated_.reset();
  if (owner.has_render_callback()) {
    model_render_callback_param_t param;
    param.owner = owner.owner_value();
    param.begin = phase != 0;
    param.stage = blend;
    param.value[0] = static_cast<std::uint32_t>(layer);
    param.value[1] = mask;
    if (owner.render_callback(param)) return 1;
  }
  if (phase == 0) return 0;
  // Stages 1 to 3 and 8 to 11 can be inverted; at any other stage, or with normal colours, the
  // modulated guard is used.
  const bool inverting_stage = (blend >= 1 && blend <= 3) || (blend >= 8 && blend <= 11);
  if (inverting_stage && owner.render_params().inverted_colours) {
    part->inverted_ = std::make_unique<graphic::auto_invert_texture01_t>();
  } else {
    part->modulated_ = std::make_unique<graphic::modulated_stage_guard_t>();
  }
  return 0;
}

}  // namespace varune::puppet
