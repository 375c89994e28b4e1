#pragma once
// The program's Rig2D models: `AppModel` loads a model folder from its
// settings document and runs its frame (motion groups that chain and queue,
// expression layers, blinking, breathing, face direction, physics, lip sync
// and pose); `CR2DModel` is the story scene's variant; `AppRig2DManager`
// holds the live models, advances them with the gathered frame time and
// deletes released ones through a queue.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "rig2d/framework/model_setting.h"
#include "rig2d/framework/rig_effects.h"
#include "rig2d/framework/rig_offscreen_frame.h"
#include "rig2d/framework/rig_user_model.h"

namespace rig2d {

// The file's bytes (a LocalAlloc block the caller frees with LocalFree), or
// null; the path is CP932 and goes through the program's file lookup (loose
// files first, then the archives).
void* LoadModelFile(const char* path, std::uint32_t* size);

// The frame time of the model layer; its existence is the sign that the
// Rig2D layer runs.
struct R2DFrameTime {
  double accumulated = 0.0;
  double scale = 1.0;
};
R2DFrameTime* GetR2DFrameTime();
void CreateR2DFrameTime();
void ReleaseR2DFrameTime();

class AppModel : public RigUserModel {
 public:
  // Draws in [0, n) for random motions.
  using RandomIndex = int (*)(int n);

  AppModel();
  ~AppModel() override;

  void OnMotionEvent(const rigString& event_value) override;
  virtual bool HitTestArea(const char* area_name, float x, float y);

  bool LoadAssets(const char* settings_path, std::int32_t mip_levels = 1);
  void SetupModel(ModelSettingJsonEx* settings);
  void SetupTextures();
  bool DuplicateInto(AppModel* target);

  int LoadMotionGroup(const char* group);
  RigMotionQueueEntryHandle StartMotion(const char* group, int index, int priority);
  RigMotionQueueEntryHandle StartRandomMotion(const char* group, int priority);
  RigMotionQueueEntryHandle StartNamedMotion(const char* group, int play_mode);
  const char* GetMotionMemo(const char* group);

  void SetExpression(const char* name);
  void SetExpressionOnLayer(const char* name, int layer);

  // One frame of the manager's gathered time.
  void Update(double frame_seconds);

  // Draws the model into the view's offscreen frame and composites it at
  // its opacity; nothing while it is not running or fully transparent.
  void Draw();
  // The model matrix, then the anchor offset, scale, rotation and the move
  // to the position (pixels of the 1280 x 720 screen) in view units.
  void BuildDrawMatrix(float* out);
  // The display's aspect, then the view matrix.
  void BuildProjection(float* out);
  // BuildDrawMatrix, then BuildProjection: model units to clip space.
  void BuildMvp(float* out);

  // The display rectangle (left, top, width, height) and the world matrix
  // the model is drawn with; GetHitAreaScreenRect projects through them.
  struct ScreenPlacement {
    float left = 0, top = 0, width = 1280, height = 720;
    float display_scale = 1.0f;
    float world[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  };
  bool GetHitAreaScreenRect(const char* area_name, const ScreenPlacement& placement, float* left, float* top,
                            float* right, float* bottom);

  // Tests and tools: the random source of random motions (the program's
  // xorshift by default).
  static void SetRandomIndex(RandomIndex source);
  static void SeedRandom(std::uint64_t seed);

  ModelSettingJsonEx* GetSettings() const { return settings_; }
  const rigString& GetHomeDirectory() const { return home_directory_; }
  const std::string& GetSettingsPath() const { return settings_path_; }
  float GetUserTime() const { return user_time_; }
  float GetMotionTime() const { return motion_time_; }
  const std::string& GetCurrentGroup() const { return current_group_; }
  const std::string& GetQueuedGroup() const { return queued_group_; }
  const std::string& GetLastGroup() const { return last_group_; }
  int GetLastIndex() const { return last_index_; }
  int GetLastPriority() const { return last_priority_; }
  int GetPlayMode() const { return play_mode_; }
  float GetChainWaitEnd() const { return chain_wait_end_; }
  bool IsReleased() const { return released_; }
  void SetReleased(bool released) { released_ = released; }
  double GetSpeed() const { return speed_; }
  void SetSpeed(double speed) { speed_ = speed; }
  const std::vector<std::string>& GetLayerExpressionNames() const { return layer_expression_names_; }
  const rigVector<RigMotionManager*>& GetExpressionLayers() const { return expression_layers_; }
  ARigMotion* FindExpression(const char* name);
  ARigMotion* FindMotion(const char* group, int index);
  EyeBlinkEx* GetEyeBlink() const { return eye_blink_; }
  BreathEx* GetBreath() const { return breath_; }
  const rigVector<RigIdHandle>& GetLipSyncIds() const { return lip_sync_ids_; }
  const rigVector<std::uint64_t>& GetTextureIds() const { return texture_ids_; }
  RigOffscreenFrame_D3D9& GetOffscreenFrame() { return offscreen_frame_; }

  float GetLookWeight() const { return look_weight_; }
  void SetLookWeight(float weight) { look_weight_ = weight; }
  bool IsLipSyncEnabled() const { return lip_sync_enabled_; }
  void SetLipSyncEnabled(bool enabled) { lip_sync_enabled_ = enabled; }
  bool IsLipSync() const { return lip_sync_; }
  float GetLipValue() const { return lip_value_; }
  void SetLipValue(float value) { lip_value_ = value; }
  float GetFaceX() const { return face_x_; }
  float GetFaceY() const { return face_y_; }
  void SetAnchor(float x, float y) {
    anchor_x_ = x;
    anchor_y_ = y;
  }
  void SetPosition(float x, float y) {
    position_x_ = x;
    position_y_ = y;
  }
  void SetScale(float x, float y) {
    scale_x_ = x;
    scale_y_ = y;
  }
  void SetRotation(float radians) { rotation_ = radians; }
  float GetAnchorX() const { return anchor_x_; }
  float GetAnchorY() const { return anchor_y_; }
  float GetPositionX() const { return position_x_; }
  float GetPositionY() const { return position_y_; }
  float GetScaleX() const { return scale_x_; }
  float GetScaleY() const { return scale_y_; }
  float GetRotation() const { return rotation_; }

 private:
  // The bytes of a file the settings name (home directory + name, "/" as
  // "\"), null when it cannot be read.
  void* ReadAsset(const char* name, std::uint32_t* size);
  float HitAreaValue(int area, const char* key, float fallback);

  ModelSettingJsonEx* settings_ = nullptr;
  rigString home_directory_;
  float user_time_ = 0.0f;
  rigVector<RigIdHandle> eye_blink_ids_;
  rigVector<RigIdHandle> lip_sync_ids_;
  rigMap<rigString, ARigMotion*> motions_;
  rigMap<rigString, ARigMotion*> expressions_;
  RigIdHandle angle_x_ = nullptr, angle_y_ = nullptr, angle_z_ = nullptr, body_angle_x_ = nullptr,
              breath_id_ = nullptr, eye_ball_x_ = nullptr, eye_ball_y_ = nullptr;
  rigVector<std::uint64_t> texture_ids_;
  bool released_ = false;
  RigOffscreenFrame_D3D9 offscreen_frame_;
  std::string settings_path_;
  std::int32_t mip_levels_ = 1;
  std::string current_group_;
  std::string queued_group_;
  std::string last_group_;
  std::int32_t play_mode_ = 2;
  std::int32_t last_index_ = 0;
  float chain_wait_end_ = 0.0f;
  std::int32_t last_priority_ = 0;
  bool chain_handled_ = false;
  float motion_time_ = 0.0f;
  double speed_ = 1.0;
  std::vector<std::string> layer_expression_names_;
  rigMap<rigString, std::int32_t> expression_layer_map_;
  rigVector<RigMotionManager*> expression_layers_;
  float look_weight_ = 1.0f;
  float breath_weight_ = 1.0f;
  bool lip_sync_enabled_ = true;
  rigVector<float> lip_weights_;
  rigVector<float> lip_timers_;
  float anchor_x_ = 0, anchor_y_ = 0;
  float position_x_ = 0, position_y_ = 0;
  float scale_x_ = 1, scale_y_ = 1;
  float rotation_ = 0;
};

// The story scene's model: the name of the layer it was made under. The
// story scene adds its place on the stage (slot, timeline, drawn flag).
class CR2DModel : public AppModel {
 public:
  std::string name;
};

class AppRig2DManager {
 public:
  struct ReleaseModel {
    AppModel* model = nullptr;
    std::int32_t countdown = 0;
  };

  virtual ~AppRig2DManager();

  static AppRig2DManager* GetInstance();
  // Deletes the instance (its destructor releases every model and disposes
  // the framework).
  static void DeleteInstance();

  void AddModel(AppModel* model) { models_.push_back(model); }
  // Gathers t times the time scale; from 2 ms on, updates every running
  // model with the gathered time.
  void OnUpdate(double frame_seconds);
  void ReleaseAllModels();
  // Counts every queued model down and deletes those that reach 0.
  void StepDeletionQueue();
  const std::vector<AppModel*>& GetModels() const { return models_; }
  const std::vector<ReleaseModel>& GetDeletionQueue() const { return deletion_queue_; }

 private:
  AppRig2DManager() = default;
  std::vector<AppModel*> models_;
  std::vector<ReleaseModel> deletion_queue_;
};

}  // namespace rig2d
