// AppModel, its loading and its frame.
#include "rig2d/app/app_model.h"

#include <algorithm>
#include <cfloat>
#include <cstdio>
#include <cstring>

#include "platform/file_access.h"
#include "platform/text.h"
#include "rig2d/app/app_allocator.h"
#include "rig2d/app/app_texture_manager.h"
#include "rig2d/framework/rig_model.h"
#include "rig2d/framework/rig_physics.h"
#include "rig2d/framework/rig_pose.h"
#include "rig2d/framework/rig_renderer_d3d9.h"
#include "sys/codepage.h"
#include "sys/local_alloc.h"
#include "vlib/d3dx_math.h"
#include "vlib/rng.h"

namespace rig2d {

namespace detail_app_model {

// "PartsNo" beyond this is damage: no model has that many layers.
constexpr int kMaxExpressionLayer = 4095;

// The generator is built and seeded on the first call and then shared by all models; SeedRandom
// overwrites its state.
varune::xorshift64_t& Engine() {
  static varune::xorshift64_t engine = [] {
    varune::xorshift64_t e;
    varune::seed_from_program_source(e);
    return e;
  }();
  return engine;
}

// The remainder keeps the draw in [0, n): a draw of 7 with n = 3 gives 1. An n of 0 or less gives
// 0 and leaves the generator untouched.
int DefaultRandomIndex(int n) { return n > 0 ? static_cast<int>(Engine().next() % static_cast<std::uint32_t>(n)) : 0; }

AppModel::RandomIndex g_random_index = &DefaultRandomIndex;

// Builds the key of motions_: group "Idle" and index 2 give "Idle_2". Loading, lookup and
// cross-fading must all build it here to meet at the same entry.
rigString MotionKey(const char* group, int index) { return FormatString("%s_%d", group, index); }

const std::uint8_t* Bytes(const void* block) { return static_cast<const std::uint8_t*>(block); }

// The settings' own value of a key, or the fallback when absent.
bool Present(Utils::Value& value) { return !value.IsNull() && !value.IsError(); }

}  // namespace detail_app_model

// An empty path returns before size is written, so callers must test the block before they use the
// size.
void* LoadModelFile(const char* path, std::uint32_t* size) {
  if (!path || !*path) return nullptr;
  const std::wstring wide = MultiByteToWideString(path, -1, sys::CP_THREAD_ACP);
  std::uint32_t n = 0;
  void* block = LoadFileW(wide.c_str(), &n);
  if (size) *size = block ? n : 0;
  return block;
}

// The ids are fetched once here because Update adds to these parameters every frame and SetupModel
// builds the breath rows from them.
AppModel::AppModel() {
  angle_x_ = GetRigId("ParamAngleX");
  angle_y_ = GetRigId("ParamAngleY");
  angle_z_ = GetRigId("ParamAngleZ");
  body_angle_x_ = GetRigId("ParamBodyAngleX");
  breath_id_ = GetRigId("ParamBreath");
  eye_ball_x_ = GetRigId("ParamEyeBallX");
  eye_ball_y_ = GetRigId("ParamEyeBallY");
}

// The motion queues are emptied before the motions they point at are deleted. Expressions are
// queued without auto-delete, so the expressions_ map is their owner and frees them here, not the
// layer managers.
AppModel::~AppModel() {
  offscreen_frame_.DestroyFrame();
  // The queues may still hold entries of the motions below.
  motion_manager_->StopAllMotions();
  expression_manager_->StopAllMotions();
  for (RigMotionManager* layer : expression_layers_) {
    if (layer) layer->StopAllMotions();
  }
  for (int i = 0; i < motions_.GetSize(); ++i) ARigMotion::DeleteMotion(motions_.GetPair(i).Second);
  motions_.Clear();
  for (int i = 0; i < expressions_.GetSize(); ++i) ARigMotion::DeleteMotion(expressions_.GetPair(i).Second);
  expressions_.Clear();
  // Gives back one reference for each id that SetupTextures recorded.
  for (std::uint64_t id : texture_ids_) AppTextureManager::GetInstance()->ReleaseTexture(id);
  texture_ids_.Clear();
  RigDelete(settings_);
  settings_ = nullptr;
  for (RigMotionManager* layer : expression_layers_) RigDelete(layer);
  expression_layers_.Clear();
  RigDelete(eye_blink_);
  eye_blink_ = nullptr;
  RigDelete(breath_);
  breath_ = nullptr;
}

void AppModel::OnMotionEvent(const rigString& event_value) {
  RigLogPrint(RigLogLevel_Info, "[RIG][I]%s is fired on AppModel!!\n", event_value.GetRawString());
}

void AppModel::SetRandomIndex(RandomIndex source) {
  // Null restores the default source. The choice is shared by all models.
  detail_app_model::g_random_index = source ? source : &detail_app_model::DefaultRandomIndex;
}

// A xorshift state of 0 would produce 0 forever, so a seed of 0 becomes 1.
void AppModel::SeedRandom(std::uint64_t seed) { detail_app_model::Engine().x = seed ? seed : 1; }

// Resolves the name against the home directory, so LoadAssets must have set that first. The caller
// frees the block with LocalFree.
void* AppModel::ReadAsset(const char* name, std::uint32_t* size) {
  if (!name || !*name) return nullptr;
  std::string path = std::string(home_directory_.GetRawString()) + name;
  std::replace(path.begin(), path.end(), '/', '\\');
  return LoadModelFile(path.c_str(), size);
}

// Parses the settings, sets the model up, then creates the renderer and textures and registers
// with the manager. After success the model still stands idle: updating_ stays set until
// StartNamedMotion or DuplicateInto clears it.
bool AppModel::LoadAssets(const char* settings_path, std::int32_t mip_levels) {
  settings_path_ = settings_path ? settings_path : "";
  mip_levels_ = mip_levels;
  const std::size_t separator = settings_path_.find_last_of("/\\");
  const std::size_t drive = settings_path_.size() >= 2 && settings_path_[1] == ':' ? 2 : 0;
  // Keeps the separator in the directory: "data/hero/hero.json" gives 10 characters, "data/hero/".
  // Without a separator only a drive prefix such as "C:" is kept, and a bare file name gives an
  // empty directory.
  const std::size_t home_end = separator == std::string::npos ? drive : separator + 1;
  home_directory_ = rigString(settings_path_.c_str(), static_cast<int>(home_end));

  std::uint32_t size = 0;
  void* bytes = LoadModelFile(settings_path_.c_str(), &size);
  // An unreadable file is parsed as empty input, so missing and empty settings both end in the
  // node count check below.
  ModelSettingJsonEx* settings = RigNew<ModelSettingJsonEx>(detail_app_model::Bytes(bytes), bytes ? size : 0);
  if (bytes) sys::LocalFree(bytes);
  if (settings->GetNodes().GetSize() == 0) {
    RigDelete(settings);
    return false;
  }
  SetupModel(settings);
  // No delete here, unlike above: SetupModel has already made settings_ the owner, and the
  // destructor frees it.
  if (!model_) {
    ModelLog("Failed to LoadAssets().");
    return false;
  }
  // The renderer must exist before SetupTextures, which binds textures only when there is one.
  CreateRenderer(1);
  SetupTextures();
  AppRig2DManager::GetInstance()->AddModel(this);
  return true;
}

// Takes ownership of the settings and rebuilds what depends on them: model, expressions, physics,
// pose, blinking, breathing and user data. Each file block is freed as soon as its loader returns.
void AppModel::SetupModel(ModelSettingJsonEx* settings) {
  using detail_app_model::Bytes;
  // Holds the model back from the manager's update until a motion is started through
  // StartNamedMotion or DuplicateInto.
  updating_ = true;
  initialized_ = false;
  // Passing the current settings again must not free the object that is about to be used.
  if (settings_ != settings) RigDelete(settings_);
  settings_ = settings;
  std::uint32_t size = 0;

  if (settings_ && *settings_->GetRmdFileName()) {
    void* bytes = ReadAsset(settings_->GetRmdFileName(), &size);
    if (bytes) {
      LoadModel(Bytes(bytes), size, false);
      sys::LocalFree(bytes);
    } else {
      LoadModel(nullptr, 0, false);
    }
  }

  if (settings_) {
    Utils::Value* expression_node = settings_->GetNode(ModelSettingJsonEx::kExpressions);
    for (int i = 0; i < settings_->GetExpressionCount(); ++i) {
      void* bytes = ReadAsset(settings_->GetExpressionFileName(i), &size);
      const char* name = settings_->GetExpressionName(i);
      ARigMotion* expression = LoadExpression(Bytes(bytes), bytes ? size : 0, name);
      if (bytes) sys::LocalFree(bytes);
      ARigMotion*& slot = expressions_[rigString(name)];
      // Entries with the same name share one slot. The later one wins, and the earlier must be
      // deleted because nothing else points to it.
      if (slot) ARigMotion::DeleteMotion(slot);
      slot = expression;
      int layer = 0;
      if (expression_node) {
        Utils::Value& parts = (*expression_node)[i]["PartsNo"];
        if (detail_app_model::Present(parts)) layer = parts.ToInt(0);
      }
      // The layer number later sizes and indexes the layer lists, so a damaged value must not get
      // through: a negative one would index before the start, a huge one would allocate that many
      // slots.
      if (layer < 0 || layer > detail_app_model::kMaxExpressionLayer) {
        ModelLog("[APP]expression[%s] PartsNo %d is out of range; layer 0 is used ", name, layer);
        layer = 0;
      }
      expression_layer_map_[rigString(name)] = layer;
    }

    if (*settings_->GetPhysicsFileName()) {
      void* bytes = ReadAsset(settings_->GetPhysicsFileName(), &size);
      LoadPhysics(Bytes(bytes), bytes ? size : 0);
      if (bytes) sys::LocalFree(bytes);
    }
    if (*settings_->GetPoseFileName()) {
      void* bytes = ReadAsset(settings_->GetPoseFileName(), &size);
      LoadPose(Bytes(bytes), bytes ? size : 0);
      if (bytes) sys::LocalFree(bytes);
    }
    // Without blink parameters no new blink object is made, which is why the other methods test
    // eye_blink_ first.
    if (settings_->GetEyeBlinkParameterCount() > 0) {
      RigDelete(eye_blink_);
      eye_blink_ = RigNew<EyeBlinkEx>(settings_);
    }
    RigDelete(breath_);
    breath_ = RigNew<BreathEx>();
    rigVector<BreathEx::BreathParameterData> rows;
    rows.PushBack(BreathEx::BreathParameterData(angle_x_, 0.0f, 15.0f, 6.5345f, 0.5f));
    rows.PushBack(BreathEx::BreathParameterData(angle_y_, 0.0f, 8.0f, 3.5345f, 0.5f));
    rows.PushBack(BreathEx::BreathParameterData(angle_z_, 0.0f, 10.0f, 5.5345f, 0.5f));
    rows.PushBack(BreathEx::BreathParameterData(body_angle_x_, 0.0f, 4.0f, 15.5345f, 0.5f));
    rows.PushBack(BreathEx::BreathParameterData(breath_id_, 0.5f, 0.5f, 3.2345f, 0.5f));
    breath_->SetParameters(rows);
    breath_->SetFadeParameter(breath_id_);
    // Breathing starts at full weight with no fade. StartMotion and Update rewrite these same four
    // settings when a motion begins or the queue runs out.
    breath_->SetFadeActive(false);
    breath_->SetWeightScale(1.0f);
    breath_->SetFadeDuration(0.0f);
    breath_->SetFadeElapsed(0.0f);

    if (*settings_->GetUserDataFileName()) {
      void* bytes = ReadAsset(settings_->GetUserDataFileName(), &size);
      LoadUserData(Bytes(bytes), bytes ? size : 0);
      if (bytes) sys::LocalFree(bytes);
    }
    // Kept apart from the settings because StartMotion hands this list to each keyed motion.
    eye_blink_ids_.Clear();
    for (int i = 0; i < settings_->GetEyeBlinkParameterCount(); ++i)
      eye_blink_ids_.PushBack(settings_->GetEyeBlinkParameterId(i));
  }

  if (!settings_ || !model_matrix_) {
    ModelLog("Failed to SetupModel().");
    return;
  }
  rigMap<rigString, float> layout;
  settings_->GetLayoutMap(layout);
  model_matrix_->ApplyLayout(layout);
  // Update opens with LoadParameters, so a saved set has to exist before the first frame.
  model_->SaveParameters();
  motion_manager_->StopAllMotions();
}

// Can be called again: the old references are released first, then the list is rebuilt from the
// settings.
void AppModel::SetupTextures() {
  AppTextureManager* textures = AppTextureManager::GetInstance();
  for (std::uint64_t id : texture_ids_) textures->ReleaseTexture(id);
  texture_ids_.Clear();
  if (!settings_) return;
  for (int i = 0; i < settings_->GetTextureCount(); ++i) {
    const char* name = settings_->GetTextureFileName(i);
    if (!name || !*name) continue;
    std::string path = std::string(home_directory_.GetRawString()) + name;
    std::replace(path.begin(), path.end(), '/', '\\');
    const AppTextureManager::TextureInfo* info = textures->CreateTextureFromFile(false, mip_levels_, path.c_str());
    if (!info) continue;
    // The slot is the index in the settings, not in texture_ids_. If entry 1 has no name, entry 2
    // is still bound to slot 2 although its id is stored at position 1.
    if (renderer_) renderer_->BindTexture(static_cast<std::uint32_t>(i), textures->GetTexture(info->id));
    texture_ids_.PushBack(info->id);
  }
  if (renderer_) renderer_->SetPremultipliedAlpha(false);
}

// Loads a group ahead of time so that StartMotion finds its motions in the map. Motions already
// there are kept. Returns the group's size in the settings, not the number of files read.
int AppModel::LoadMotionGroup(const char* group) {
  if (!settings_ || !group) return 0;
  const int n = settings_->GetMotionCount(group);
  if (n < 1) return 0;
  for (int i = 0; i < n; ++i) {
    ARigMotion*& slot = motions_[detail_app_model::MotionKey(group, i)];
    if (slot) continue;
    std::uint32_t size = 0;
    void* bytes = ReadAsset(settings_->GetMotionFileName(group, i), &size);
    const rigString key = detail_app_model::MotionKey(group, i);
    ARigMotion* motion = LoadMotion(detail_app_model::Bytes(bytes), bytes ? size : 0, key.GetRawString());
    if (bytes) sys::LocalFree(bytes);
    motions_[key] = motion;
  }
  return n;
}

// Searches with Find because the index operator would add an entry for an unknown key.
ARigMotion* AppModel::FindMotion(const char* group, int index) {
  const int at = motions_.Find(detail_app_model::MotionKey(group, index));
  return at >= 0 ? motions_.GetPair(at).Second : nullptr;
}

ARigMotion* AppModel::FindExpression(const char* name) {
  const int at = expressions_.Find(rigString(name));
  return at >= 0 ? expressions_.GetPair(at).Second : nullptr;
}

// Reserves a priority, finds or loads the motion, sets the cross-fade, switches blinking, lip sync
// and breathing over to it, and records it for Update's chaining. A refused priority returns
// before any of the playback state has changed.
RigMotionQueueEntryHandle AppModel::StartMotion(const char* group, int index, int priority) {
  if (!settings_ || !group) return nullptr;
  // Must be read before the new motion is queued, since afterwards the queue is no longer
  // finished. It decides below whether a repeat needs a fade.
  const bool finished_before = motion_manager_->IsQueueFinished();
  int p = priority;
  if (p == -1) {
    // A priority of -1 means one above the last, at most 3: after 1 it is 2, after 3 it stays 3.
    // This path never gives up; when the reservation is refused, 3 is reserved instead and the
    // start goes on.
    p = std::min(last_priority_ + 1, 3);
    if (p == 3 || !motion_manager_->ReservePriority(p)) motion_manager_->SetReservePriority(3);
  } else if (p == 3) {
    motion_manager_->SetReservePriority(3);
  } else if (!motion_manager_->ReservePriority(p)) {
    return InvalidRigMotionQueueEntryHandleValue;
  }

  const rigString key = detail_app_model::MotionKey(group, index);
  ARigMotion* motion = motions_[key];
  bool auto_delete = false;
  if (!motion) {
    if (settings_->GetMotionCount(group) == 0) {
      ModelLog("[APP]motion[%s] is null ", group);
      return nullptr;
    }
    std::uint32_t size = 0;
    void* bytes = ReadAsset(settings_->GetMotionFileName(group, index), &size);
    // A motion that was not preloaded is used once: it stays out of motions_ and auto_delete
    // leaves its deletion to the queue. Preloaded motions belong to the map and must be queued
    // without auto-delete, or the destructor would free them twice.
    motion = LoadMotion(detail_app_model::Bytes(bytes), bytes ? size : 0, nullptr);
    if (bytes) sys::LocalFree(bytes);
    auto_delete = true;
  } else {
    // A motion from the map may still carry a callback from an earlier use.
    motion->SetFinishedCallback(nullptr);
  }

  const float fade_out = settings_->GetMotionFadeOutTime(group, index);
  // A negative time in the settings leaves the motion's own fade-out alone.
  if (fade_out >= 0.0f) motion->SetFadeOutSeconds(fade_out);
  if (last_group_.empty()) {
    // The very first motion has no earlier one to blend from, so it applies at full strength at
    // once.
    motion->SetFadeInSeconds(0.0f);
  } else {
    float fade_in = settings_->GetMotionFadeInTime(group, index);
    // Repeating the same motion after it has run out needs no blend. Otherwise the same time
    // serves both sides: with 0.5 the last motion fades out over 0.5 seconds while the new one
    // fades in over 0.5.
    if (finished_before && last_group_ == group && last_index_ == index) fade_in = 0.0f;
    if (fade_in >= 0.0f) {
      ARigMotion* last = motions_[detail_app_model::MotionKey(last_group_.c_str(), last_index_)];
      if (last) last->SetFadeOutSeconds(fade_in);
      motion->SetFadeInSeconds(fade_in);
    }
  }
  // Automatic blinking rests while a motion plays; Update turns it on again once the queue is
  // finished.
  if (eye_blink_) eye_blink_->SetEnabled(false);

  // The three lists are matched by index, so they are cleared together. This also drops lists that
  // an expression had put in place.
  lip_weights_.Clear();
  lip_timers_.Clear();
  lip_sync_ids_.Clear();
  settings_->GetMotionLipIds(group, index, lip_sync_ids_);
  lip_sync_ = lip_sync_ids_.GetSize() > 0;
  if (lip_sync_) {
    settings_->GetMotionLipWeights(group, index, lip_weights_);
    settings_->GetMotionLipTimers(group, index, lip_timers_);
  }
  if (RigMotion* keyed = dynamic_cast<RigMotion*>(motion)) keyed->SetEffectIds(eye_blink_ids_, lip_sync_ids_);

  if (breath_) {
    float weight = 1.0f;
    if (Utils::Value* node = settings_->GetNode(ModelSettingJsonEx::kMotions)) {
      // The optional weight damps breathing during this motion. It is also kept in breath_weight_,
      // because Update applies it again when the motion ends.
      Utils::Value& value = (*node)[group][index]["BreathWeight"];
      if (detail_app_model::Present(value)) weight = value.ToFloat(1.0f);
    }
    breath_weight_ = weight;
    breath_->SetFadeActive(false);
    breath_->SetWeightScale(weight);
    breath_->SetFadeDuration(1.0f);
    breath_->SetFadeElapsed(0.0f);
  }
  // Update picks the follow-up from these fields. Clearing chain_handled_ lets the end of this
  // motion trigger its one-time work again.
  last_group_ = group;
  last_index_ = index;
  last_priority_ = p;
  chain_handled_ = false;
  motion_time_ = 0.0f;
  return motion_manager_->EnqueueMotionWithPriority(motion, auto_delete, p);
}

// An empty group returns here, before the random source is asked for an index.
RigMotionQueueEntryHandle AppModel::StartRandomMotion(const char* group, int priority) {
  if (!settings_ || !group) return InvalidRigMotionQueueEntryHandleValue;
  const int n = settings_->GetMotionCount(group);
  if (n == 0) return InvalidRigMotionQueueEntryHandleValue;
  return StartMotion(group, detail_app_model::g_random_index(n), priority);
}

// Mode 1 plays a group once through and then returns to the current one, so current_group_ and
// play_mode_ stay as they are. Other modes replace the current group and drop the queued one. Mode
// 3 starts at a random index, the rest at 0.
RigMotionQueueEntryHandle AppModel::StartNamedMotion(const char* group, int play_mode) {
  if (!group) group = "";
  if (play_mode == 1) {
    queued_group_ = group;
  } else {
    queued_group_.clear();
    current_group_ = group;
    play_mode_ = play_mode;
  }
  LoadMotionGroup(group);
  // The first start after set-up releases the model to the manager's update.
  if (updating_) {
    motion_manager_->StopAllMotions();
    initialized_ = true;
    updating_ = false;
  }
  if (play_mode == 3) {
    const int n = settings_ ? settings_->GetMotionCount(group) : 0;
    if (n == 0) return nullptr;
    return StartMotion(group, detail_app_model::g_random_index(n), -1);
  }
  return StartMotion(group, 0, -1);
}

const char* AppModel::GetMotionMemo(const char* group) {
  // Without a name, the queued group goes before the current one, since it is the one playing.
  if (!group || !*group) group = !queued_group_.empty() ? queued_group_.c_str() : current_group_.c_str();
  if (!settings_ || !*group) return "";
  Utils::Value* node = settings_->GetNode(ModelSettingJsonEx::kMotions);
  if (!node) return "";
  Utils::Value& memo = (*node)[group][0]["Memo"];
  return detail_app_model::Present(memo) ? memo.GetRawString() : "";
}

void AppModel::SetExpression(const char* name) {
  if (!name) return;
  const int layer = expression_layer_map_[rigString(name)];
  if (static_cast<int>(layer_expression_names_.size()) < layer + 1)
    layer_expression_names_.resize(static_cast<std::size_t>(layer) + 1);
  // The name is recorded because Update skips layers without one and DuplicateInto replays the
  // names on the copy.
  layer_expression_names_[static_cast<std::size_t>(layer)] = name;
  SetExpressionOnLayer(name, layer);
}

// Queues the expression on its layer's own manager, so expressions on different layers run side by
// side. It does not record the name; SetExpression does that.
void AppModel::SetExpressionOnLayer(const char* name, int layer) {
  if (!name) return;
  if (layer < 0 || layer > detail_app_model::kMaxExpressionLayer) layer = 0;
  ARigMotion* expression = expressions_[rigString(name)];
  if (!expression) {
    ModelLog("[APP]expression[%s] is null ", name);
    return;
  }
  // Grows the list with null entries, so layer 3 on an empty list gives four slots. A manager is
  // made only when its layer is first used.
  if (expression_layers_.GetSize() < layer + 1) expression_layers_.Resize(layer + 1, nullptr);
  RigMotionManager*& manager = expression_layers_[layer];
  if (manager) {
    manager->EnqueueMotionWithPriority(expression, false, 3);
  } else {
    manager = RigNew<RigMotionManager>();
    manager->EnqueueMotionWithPriority(expression, false, 3);
    // The first expression on a layer has nothing to blend from, so it appears without a fade.
    expression->SetFadeInSeconds(0.0f);
  }
  int i = expressions_.Find(rigString(name));
  if (i < 0) i = expressions_.GetSize();
  rigVector<RigIdHandle> ids;
  if (settings_ && settings_->GetExpressionLipIds(i, ids) > 0 && ids.GetSize() > 0) {
    // An expression with lip ids replaces the motion's whole lip set, and it holds until the next
    // StartMotion clears it.
    lip_sync_ids_ = ids;
    lip_weights_.Clear();
    lip_timers_.Clear();
    settings_->GetExpressionLipWeights(i, lip_weights_);
    settings_->GetExpressionLipTimers(i, lip_timers_);
    lip_sync_ = true;
  }
}

// Runs one frame in a fixed order: motions, blinking, expressions, face direction, breathing,
// physics, lip sync, pose, then the model itself. Only the motion result is saved for the next
// frame.
void AppModel::Update(double frame_seconds) {
  if (!model_) return;
  // A speed of 0.5 turns a step of 0.016 into 0.008 for everything below, including the chain
  // delay.
  const float dt = static_cast<float>(frame_seconds * speed_);
  user_time_ += dt;
  motion_time_ += dt;
  drag_manager_->Update(dt);
  face_x_ = drag_manager_->GetX();
  face_y_ = drag_manager_->GetY();

  bool updated = false;
  // Goes back to the saved motion state, which drops what the effects added in the last frame.
  model_->LoadParameters();
  if (!motion_manager_->IsQueueFinished()) {
    updated = motion_manager_->UpdateMotions(model_, dt);
  } else {
    // Runs once per finished motion: blinking resumes from the current parameter values and
    // breathing fades over one second.
    if (!chain_handled_) {
      chain_handled_ = true;
      if (eye_blink_) {
        eye_blink_->CaptureParameterValues(model_);
        if (!eye_blink_->IsEnabled()) eye_blink_->Restart();
        eye_blink_->SetEnabled(true);
      }
      if (breath_) {
        breath_->SetFadeActive(true);
        breath_->SetWeightScale(breath_weight_);
        breath_->SetFadeDuration(1.0f);
        breath_->SetFadeElapsed(0.0f);
      }
    }
    const bool queued = !queued_group_.empty();
    const std::string group = queued ? queued_group_ : current_group_;
    const int count = settings_ ? settings_->GetMotionCount(group.c_str()) : 0;
    int next = -1;
    float delay = 0.0f;
    if (settings_ && queued) {
      next = settings_->GetMotionJumpIndex(queued_group_.c_str(), last_index_);
      // A queued group must run out, so a negative delay counts as 0 and a jump may only go
      // forward: after index 1, a jump to 0 is ignored and index 2 follows.
      delay = std::max(0.0f, settings_->GetMotionEndDelay(queued_group_.c_str(), last_index_));
      if (next <= last_index_) next = -1;
    } else if (settings_ && play_mode_ == 2) {
      next = settings_->GetMotionJumpIndex(current_group_.c_str(), last_index_);
      delay = settings_->GetMotionEndDelay(current_group_.c_str(), last_index_);
    }
    bool go = true;
    if (delay > 0.0f) {
      // 0 means that no wait is running. A delay of 2 met at user time 10 sets the end to 12;
      // frames before that start nothing, and the first one from 12 on clears it and goes on.
      if (chain_wait_end_ == 0.0f) chain_wait_end_ = user_time_ + delay;
      if (user_time_ < chain_wait_end_) {
        go = false;
      } else {
        chain_wait_end_ = 0.0f;
      }
    } else if (delay < 0.0f) {
      // A negative delay in mode 2 ends the chain, and no follow-up starts.
      go = false;
    }
    if (go) {
      int i = next >= 0 ? next : last_index_ + 1;
      bool started = false;
      if (queued) {
        if (i < count) {
          StartMotion(queued_group_.c_str(), i, 1);
          started = true;
        } else {
          // The queued group is used up, so the current group takes over, from its first motion in
          // mode 2.
          queued_group_.clear();
          i = 0;
        }
      }
      if (!started) {
        if (play_mode_ == 2) {
          const int current_count = settings_ ? settings_->GetMotionCount(current_group_.c_str()) : 0;
          // Wraps around at the end of the group: after index 2 of 3 motions, 3 % 3 gives 0.
          StartMotion(current_group_.c_str(), current_count > 0 ? i % current_count : 0, 1);
        } else {
          StartRandomMotion(current_group_.c_str(), 1);
        }
      }
      // Applies the new motion in this same frame instead of leaving one frame without any.
      updated = motion_manager_->UpdateMotions(model_, dt);
    }
  }
  // Must come before the effects below. They add to the parameters, and saving after them would
  // pile their amounts up frame after frame.
  model_->SaveParameters();

  if (!updated && eye_blink_ && eye_blink_->IsEnabled()) eye_blink_->UpdateParameters(model_, dt);

  const int layers = expression_layers_.GetSize();
  for (int i = 0; i < layers && i < static_cast<int>(layer_expression_names_.size()); ++i) {
    if (layer_expression_names_[static_cast<std::size_t>(i)].empty()) continue;
    if (expression_layers_[i]) expression_layers_[i]->UpdateMotions(model_, dt);
  }

  // Turns the face direction into angles. With a look weight of 1, face x 1 and face y 0.5 add 30,
  // 15 and -15 to the three head angles and 10 to the body.
  const float a = look_weight_ * std::clamp(face_x_, -1.0f, 1.0f);
  const float b = look_weight_ * std::clamp(face_y_, -1.0f, 1.0f);
  model_->AddParameterValue(angle_x_, 30.0f * a, 1.0f);
  model_->AddParameterValue(angle_y_, 30.0f * b, 1.0f);
  model_->AddParameterValue(angle_z_, -30.0f * a * b, 1.0f);
  model_->AddParameterValue(body_angle_x_, 10.0f * a, 1.0f);
  model_->AddParameterValue(eye_ball_x_, a, 1.0f);
  model_->AddParameterValue(eye_ball_y_, b, 1.0f);

  if (breath_) breath_->UpdateParameters(model_, dt);
  // Physics follows the head, body and breath changes so that it reacts to this frame's values.
  if (physics_) physics_->Evaluate(model_, dt);

  if (lip_sync_) {
    const float v = lip_value_;
    for (int i = 0; i < lip_sync_ids_.GetSize(); ++i) {
      const float weight = i < lip_weights_.GetSize() ? lip_weights_[i] : 1.0f;
      // A timer the list lacks counts as absent: start 0, no end.
      const float start = i > 0 && i - 1 < lip_timers_.GetSize() ? lip_timers_[i - 1] : 0.0f;
      const float end = i < lip_timers_.GetSize() && lip_timers_[i] >= 0.0f ? lip_timers_[i] : FLT_MAX;
      const float value = start <= motion_time_ && motion_time_ < end ? v : 0.0f;
      model_->AddParameterValue(lip_sync_ids_[i], value, weight);
    }
  }
  if (pose_) pose_->UpdateParameters(model_, dt);
  model_->Update();
}

float AppModel::HitAreaValue(int area, const char* key, float fallback) {
  Utils::Value* node = settings_ ? settings_->GetNode(ModelSettingJsonEx::kHitAreas) : nullptr;
  if (!node) return fallback;
  Utils::Value& value = (*node)[area][key];
  return detail_app_model::Present(value) ? value.ToFloat(fallback) : fallback;
}

// A model that is not fully opaque cannot be hit. The first area with the name decides, even when
// the point misses it.
bool AppModel::HitTestArea(const char* area_name, float x, float y) {
  if (GetOpacity() < 1.0f || !settings_ || !area_name) return false;
  for (int i = 0; i < settings_->GetHitAreaCount(); ++i) {
    if (std::strcmp(settings_->GetHitAreaName(i), area_name) == 0) return HitTest(settings_->GetHitAreaId(i), x, y);
  }
  return false;
}

// Bounds the area's vertices, projects two opposite corners and applies the area's own offset and
// scale. On false the outputs are left untouched.
bool AppModel::GetHitAreaScreenRect(const char* area_name, const ScreenPlacement& placement, float* left, float* top,
                                    float* right, float* bottom) {
  if (GetOpacity() < 1.0f || !settings_ || !model_ || !area_name) return false;
  int area = -1;
  for (int i = 0; i < settings_->GetHitAreaCount() && area < 0; ++i)
    if (std::strcmp(settings_->GetHitAreaName(i), area_name) == 0) area = i;
  if (area < 0) return false;
  const int index = model_->GetDrawableIndex(settings_->GetHitAreaId(area));
  if (index < 0) return false;
  const int count = model_->GetDrawableVertexCount(index);
  const rigVector2* vertices = model_->GetDrawableVertexPositions(index);
  if (count <= 0 || !vertices) return false;
  float l = vertices[0].X, r = vertices[0].X, t = vertices[0].Y, b = vertices[0].Y;
  for (int i = 1; i < count; ++i) {
    l = std::min(l, vertices[i].X);
    r = std::max(r, vertices[i].X);
    t = std::min(t, vertices[i].Y);
    b = std::max(b, vertices[i].Y);
  }
  D3DMATRIX raw;
  std::memcpy(&raw, placement.world, sizeof raw);
  const D3DXMATRIX world(raw);
  D3DVIEWPORT9 viewport{};
  viewport.X = static_cast<DWORD>(placement.left);
  viewport.Y = static_cast<DWORD>(placement.top);
  viewport.Width = static_cast<DWORD>(placement.width);
  viewport.Height = static_cast<DWORD>(placement.height);
  viewport.MinZ = 0.0f;
  viewport.MaxZ = 1.0f;
  const D3DXVECTOR3 first(l, t, 0.0f), second(r, b, 0.0f);
  D3DXVECTOR3 p1, p2;
  // Only one matrix is passed, so placement.world has to hold the whole transform.
  D3DXVec3Project(&p1, &first, &viewport, nullptr, nullptr, &world);
  D3DXVec3Project(&p2, &second, &viewport, nullptr, nullptr, &world);
  // Projection turns y over: in a 720 high viewport at top 0, y = 1 lands at 0 and y = -1 at 720.
  // The corner with the larger model y is therefore the top.
  const float screen_left = p1.x, screen_right = p2.x, screen_top = p2.y, screen_bottom = p1.y;
  const float offset_x = HitAreaValue(area, "OffsetX", 0.0f) * placement.display_scale;
  const float offset_y = HitAreaValue(area, "OffsetY", 0.0f) * placement.display_scale;
  const float scale_x = HitAreaValue(area, "ScaleX", 1.0f);
  const float scale_y = HitAreaValue(area, "ScaleY", 1.0f);
  // Scaling works around the centre: edges 100 and 200 with ScaleX 2 become 50 and 250. The offset
  // is multiplied by the display scale, so 10 at 1.5 moves the rectangle by 15.
  const float cx = (screen_left + screen_right) / 2.0f + offset_x;
  const float hw = (screen_right - screen_left) / 2.0f * scale_x;
  const float cy = (screen_top + screen_bottom) / 2.0f + offset_y;
  const float hh = (screen_bottom - screen_top) / 2.0f * scale_y;
  if (left) *left = cx - hw;
  if (top) *top = cy - hh;
  if (right) *right = cx + hw;
  if (bottom) *bottom = cy + hh;
  return true;
}

// Loads the same settings file afresh, so the copy owns its own model, motions and textures, then
// copies placement and look. Playback does not carry over: the group restarts at index 0 in mode
// 2.
bool AppModel::DuplicateInto(AppModel* target) {
  if (!target || !target->LoadAssets(settings_path_.c_str(), mip_levels_)) return false;
  target->drag_manager_->SetTarget(drag_manager_->GetX(), drag_manager_->GetY());
  target->look_weight_ = look_weight_;
  target->anchor_x_ = anchor_x_;
  target->anchor_y_ = anchor_y_;
  target->position_x_ = position_x_;
  target->position_y_ = position_y_;
  target->scale_x_ = scale_x_;
  target->scale_y_ = scale_y_;
  target->rotation_ = rotation_;
  target->SetOpacity(GetOpacity());
  // A queued group becomes the copy's current group, so the copy loops it instead of returning to
  // the source's current one.
  const std::string group = !queued_group_.empty() ? queued_group_ : current_group_;
  if (!group.empty()) {
    target->queued_group_.clear();
    target->current_group_ = group;
    target->play_mode_ = 2;
    target->LoadMotionGroup(group.c_str());
    if (target->updating_) {
      target->motion_manager_->StopAllMotions();
      target->initialized_ = true;
      target->updating_ = false;
    }
    target->StartMotion(group.c_str(), 0, -1);
  } else {
    // "Warning: the copied model has no motion." in the program's code page.
    const std::wstring text = L"警告：複製したモデルにモーションがありません。";
    const std::string narrow = WideToMultiByteString(text.c_str(), static_cast<int>(text.size()), sys::CP_THREAD_ACP);
    ModelLog("%s%s", narrow.c_str(), settings_path_.c_str());
  }
  // Comes after StartMotion, which clears the lip lists; in the other order the expressions' lip
  // settings would be lost.
  for (const std::string& name : layer_expression_names_)
    if (!name.empty()) target->SetExpression(name.c_str());
  return true;
}

}  // namespace rig2d
