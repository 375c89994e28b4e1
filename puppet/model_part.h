#pragma once
// The model part: a puppet shown as an X-file model of the rendering layer,
// whose motions are the model's animation sets (cross-faded, with a short
// history), turning toward the facing at a fixed speed; and the frame
// locaters it lends for named frames.
#include <cstdint>
#include <deque>
#include <memory>

#include "puppet/holder.h"
#include "vlib/d3dx_math.h"

class CModel;
class CFieldMap;
class D3DObject;
struct MeshFrame;

namespace varune::graphic {
class auto_invert_texture01_t;
class modulated_stage_guard_t;
}

namespace varune::puppet {

// A named frame of a puppet: its world matrix and what follows from it.
class locater_t {
 public:
  virtual ~locater_t() = default;
  virtual const D3DXMATRIX& matrix() = 0;
  virtual const D3DXVECTOR3& position() = 0;
  virtual const D3DXVECTOR3& forward() = 0;
  virtual const D3DXVECTOR3& scale() = 0;
  virtual const D3DXQUATERNION& rotation() = 0;
  virtual const D3DXVECTOR3& translation() = 0;
  virtual bool decompose(D3DXVECTOR3* scale, D3DXQUATERNION* rotation, D3DXVECTOR3* translation) = 0;
  // Whether the frame's owner still lives; a follower keeps its place once
  // it does not.
  virtual bool attached() { return true; }
};

// A frame of a model part. Once the owner is gone (or none was given) it
// answers as if there were no frame: the identity and (0, 0, 0).
class model_locater_t : public locater_t {
 public:
  model_locater_t(std::weak_ptr<const void> owner, MeshFrame* frame);
  const D3DXMATRIX& matrix() override;
  const D3DXVECTOR3& position() override;
  const D3DXVECTOR3& forward() override;
  const D3DXVECTOR3& scale() override;
  const D3DXQUATERNION& rotation() override;
  const D3DXVECTOR3& translation() override;
  bool decompose(D3DXVECTOR3* scale, D3DXQUATERNION* rotation, D3DXVECTOR3* translation) override;
  bool attached() override { return alive() != nullptr; }

 private:
  const MeshFrame* alive() const;

  std::weak_ptr<const void> owner_;
  MeshFrame* frame_;
  D3DXVECTOR3 position_, forward_, scale_, translation_;
  D3DXQUATERNION rotation_;
};

// What the model's draw hands the puppet display's render callback.
struct model_render_callback_param_t : render_callback_param_t {
  bool begin = false;  // before a mesh draw; false after it
  int stage = 0;       // the draw's blend class
  std::uint32_t value[2] = {0, 0};
};

// One started animation set.
struct motion_record_t {
  int index = -1;
  double period = 0.0;
  int mode = 0;  // 0 repeat, 1 play once
  double elapsed = 0.0;
};

class model_t : public holder_t {
 public:
  // Loads the model "mesh\<name>" with the text of material extensions
  // beside it; a failed load leaves the part empty.
  model_t(const string_t& name, bool model_flag, bool fast_turn, owner_t* owner);
  // Takes a loaded model (one reference).
  model_t(CModel* model, bool fast_turn, owner_t* owner);
  ~model_t() override;

  void snap_facing() override;
  std::unique_ptr<locater_t> find_locater(const std::weak_ptr<const void>& owner, const char* name) const override;
  double motion_length(const string_t& name) const override;
  double animation_length(const string_t& name) const override;
  bool play(const string_t& name, bool random_start) override;
  bool play_at(const string_t& name, double position) override;
  bool play_repeat(const string_t& name, double position, int plays) override;
  void stop() override;
  bool fine_steps() const override { return true; }
  void advance(double seconds) override;
  void pose(const render_context_t* pass, const float position[3], const float scale[2], double unused,
            float ground, std::uint32_t colour) override;
  void render(const render_context_t& pass, int alpha, const render_params_t& params) override;

  // The model's draw hook (user: the part).
  static int draw_callback(CModel* model, int phase, int blend, int layer, std::uint32_t mask, CFieldMap* field_map,
                           void* user);

  CModel* model() const { return model_; }

  int remaining_plays = 0;
  int current_set = -1;
  float shown_position[3] = {0.0f, 0.0f, 0.0f};
  float shown_scale[2] = {0.0f, 0.0f};
  float applied_yaw = 0.0f;
  float shown_yaw;
  float turn_speed = 5.0f;
  int shown_alpha = 0;
  std::deque<motion_record_t> history;
  double last_blend = 0.0;  // the cross-fade time of the last set switch

 private:
  using end_callback_t = void (*)(D3DObject*, const char*, void*, std::uintptr_t);
  bool resolve(const string_t& name, motion_record_t& record) const;
  bool start_set(const motion_record_t& record, int mode, end_callback_t callback, double blend, double start);
  double transition_time(const motion_record_t& record);
  void set_mode(int mode);
  void step_model(double seconds);
  static void repeat_callback(D3DObject* object, const char* set, void* data, std::uintptr_t context);
  static void once_callback(D3DObject* object, const char* set, void* data, std::uintptr_t context);
  void hook(owner_t* owner);

  CModel* model_ = nullptr;
  owner_t* owner_ = nullptr;
  std::unique_ptr<graphic::auto_invert_texture01_t> inverted_;
  // Stage 0 modulates by the material's alpha between a draw's begin and end.
  std::unique_ptr<graphic::modulated_stage_guard_t> modulated_;
};

// Loads a model as the part does: file id 21, the extension text beside it,
// a field-map loader (model_flag: a private copy); none on failure.
CModel* load_model(const char* name, bool model_flag);

}  // namespace varune::puppet
