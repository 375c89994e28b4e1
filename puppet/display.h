#pragma once
// The puppet display: one character or object of the battle view, shown
// through one part (sprite, articulated figure, model or effect) and driven
// by the motions of the puppet info table. It is an advancer node and a
// render node of its scene; its users hold it through `puppet_t` and change
// it through tokens: motion requests, alpha, colour, brightness, facing and
// depth-bias values that count while they are held. It casts a round shadow
// into the scene's shared shadow mesh. Main thread only.
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "puppet/holder.h"
#include "puppet/table.h"
#include "vlib/advancer.h"
#include "vlib/holder_3d.h"
#include "vlib/render_node.h"

namespace varune::puppet {

class implement_t;
class puppet_t;

// The lists a puppet lives in: the scene's advancer and render containers
// and its list of shadow meshes (no shadows without it).
struct stage_t {
  advancer::container_t* advance_list = nullptr;
  render::container_t* render_list = nullptr;
  std::vector<std::weak_ptr<core::SHADOW::shadow_t>>* shadow_meshes = nullptr;
};
// The stage of a scene's 3-D holder and core.
stage_t stage_of(core::core_t& core, core::has_3d_t& holder);

// A token list: weak references to the values that users hold, in the
// order added; `version` moves at each addition (skipping 0).
template <class T>
struct token_list_t {
  std::vector<std::weak_ptr<T>> tokens;
  std::uint32_t version = 1;
  void bump() {
    if (++version == 0) version = 1;
  }
};

// A tint: r, g, b, a in 0..1.
struct colour_t {
  float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;
};

// Combinations of the token lists; dead tokens are erased, and a list left
// empty is freed with the neutral result (1.0, 1.0, 0xFFFFFFFF).
float combine_alpha(std::unique_ptr<token_list_t<double>>& list);
float combine_brightness(std::unique_ptr<token_list_t<float>>& list);
std::uint32_t combine_colour(std::unique_ptr<token_list_t<colour_t>>& list);
// Every live token of a list, in order (empty without a list).
template <class T>
std::vector<std::shared_ptr<T>> live_tokens(const std::unique_ptr<token_list_t<T>>& list) {
  std::vector<std::shared_ptr<T>> out;
  if (!list) return out;
  for (const std::weak_ptr<T>& w : list->tokens)
    if (std::shared_ptr<T> t = w.lock()) out.push_back(std::move(t));
  return out;
}

// An owned object that a requester may attach to a request.
struct payload_t {
  virtual ~payload_t() = default;
};

// One motion request.
struct passive_t {
  std::string name;
  std::unique_ptr<payload_t> payload;
  std::int32_t priority = 0;
  bool random_start = false;
  bool restart_at_end = false;
};
using request_token_t = std::shared_ptr<passive_t>;

// The running motion: pending parts and events of a compiled motion.
struct play_state_t {
  play_state_t(std::shared_ptr<anime_inf_t> motion, double min_end);

  // Time passes: the events due fire, the parts due are applied through
  // `apply`. True when a part was applied with success. `at_end()` then
  // tells whether the end is due.
  bool advance(void* owner, owner_t& display, const std::function<bool(const anime_part_t&)>& apply, double dt);
  bool at_end() const { return next_part >= parts.size() && elapsed >= end; }

  std::shared_ptr<anime_inf_t> motion;  // keeps the timeline and events alive
  std::vector<std::pair<double, const anime_part_t*>> parts;  // null: the end marker
  std::size_t next_part = 0;
  std::vector<std::pair<double, event_t*>> events;
  std::size_t next_event = 0;
  double elapsed = 0.0;
  double end = 0.0;
  bool random_start = false;
  bool finished = false;
  bool direct = false;
  std::weak_ptr<passive_t> request;
  bool restart_at_end = false;
};

// A follow-up request held for a short time after a direct play.
struct follow_t {
  request_token_t token;
  double remaining = 0.1;
};

// The arguments of an effect puppet's part.
struct effect_args_t {
  std::int32_t id = 0;
  bool fresh = false;
  std::int32_t sub_kind = 0;
  float parameter[2] = {0.0f, 0.0f};
};

class implement_t : public advancer::node_t,
                    public render::node_t,
                    public owner_t,
                    public std::enable_shared_from_this<implement_t> {
 public:
  class shadow_t;
  using event_callback_t = std::function<void(void* owner, int id, double value)>;
  using render_callback_t = std::function<bool(const render_callback_param_t&)>;

  static constexpr std::int32_t kAdvanceOrder = 2147483642;

  // A table puppet: its part from the kind letter, the default requests.
  implement_t(puppet_t* owner, const stage_t& stage, char kind, std::string_view name, float base_scale,
              bool fast_turn);
  // An effect puppet: an effect part, no default requests.
  implement_t(puppet_t* owner, const stage_t& stage, char kind, std::string_view name, float base_scale,
              const effect_args_t& effect);
  ~implement_t() override;

  // A copy that shares the requests and tokens of this one (see display.cpp);
  // null when the part cannot be copied. It has no owner and is in no list.
  std::shared_ptr<implement_t> clone();

  // Motions.
  request_token_t request(std::string_view name, std::unique_ptr<payload_t> payload, std::int32_t priority,
                          bool looping);
  std::pair<bool, const anime_timing_t*> play_direct(std::string_view name, double min_end);
  double timeline_length(std::string_view name);
  void reselect(bool force);
  anime_inf_t& resolve_motion(std::string_view name, bool queued);

  // Appearance tokens.
  std::shared_ptr<double> add_alpha(double value);
  void add_color(const std::vector<std::shared_ptr<colour_t>>& tokens);
  void add_brightness(const std::vector<std::shared_ptr<float>>& tokens);
  void add_invert(const std::shared_ptr<bool>& token);
  bool is_inverted();
  // Depth-bias tokens. An override list that no live token is left in is
  // freed by the next update_bias.
  void add_bias_override(const std::shared_ptr<float>& token);
  void add_bias_addition(const std::shared_ptr<float>& token);
  // The default bias (a NaN leaves it) and the render-parameter record's
  // bias (a NaN stores 0); the depth bias follows when the base changed.
  // The battle actors call this pair their ground pair.
  void set_bias(float default_bias, float param_bias);
  // The depth bias from the base and the tokens; also refreshes
  // lower_limit.
  void update_bias();

  // Render parameters for things drawn on the puppet: false without a record.
  bool has_param() const { return param_record != nullptr; }
  bool get_param(float position[3], float scale[2]) const;

  std::unique_ptr<locater_t> make_locater(const std::string& name);
  std::unique_ptr<locater_t> make_locater_at(int index);
  void set_shadow(const float offset[3], float size, float opacity);

  // advancer::node_t and render::node_t.
  void advance(const inputter::state_t& step) override;
  void prepare(render_context_t& context) override;
  void draw(render_context_t& context) override;
  // The prepare without the shadow's part (the handle's part-only advance).
  void prepare_render(const render_context_t* pass);

  // owner_t: what the part and the events ask.
  void* owner_value() const override { return owner; }
  bool has_render_callback() const override { return static_cast<bool>(render_callback_fn); }
  bool render_callback(const render_callback_param_t& param) override;
  bool has_event_callback() const override { return static_cast<bool>(event_callback_fn); }
  void event_callback(void* who, int id, double value) override;
  const render_params_t& render_params() const override { return params_; }
  const char* locater_name(int index) const override;
  float horizontal_scale() const override { return scale_h; }
  float base_scale() const override { return base_scale_; }
  holder_t* part() const override { return holder.get(); }
  std::weak_ptr<const void> life() const override { return weak_from_this(); }

  stage_t stage;
  char kind;
  puppet_t* owner;
  event_callback_t event_callback_fn;
  render_callback_t render_callback_fn;
  std::shared_ptr<shared_t> table;
  puppet_entry_t* entry;
  std::unique_ptr<holder_t> holder;
  std::shared_ptr<shadow_t> shadow;
  bool visible = false;

  std::shared_ptr<play_state_t> running;  // shared: held through its own advance
  std::unique_ptr<follow_t> follow;
  std::weak_ptr<passive_t> current;
  std::deque<std::weak_ptr<passive_t>> requests;
  bool requests_dirty = false;

  std::uint32_t color = 0xFFFFFFFFu;
  float brightness = 1.0f;
  float alpha = 1.0f;
  std::unique_ptr<token_list_t<colour_t>> color_tokens;
  std::unique_ptr<token_list_t<float>> brightness_tokens;
  std::unique_ptr<token_list_t<double>> alpha_tokens;
  int alpha_byte = 0;
  std::vector<std::weak_ptr<bool>> invert_tokens;
  std::uint32_t invert_stamp = 1;

  float offset[3] = {0.0f, 0.0f, 0.0f};
  float position[3] = {0.0f, 0.0f, 0.0f};
  float world_position[3] = {0.0f, 0.0f, 0.0f};
  float base_scale_;
  float scale_h = 1.0f, scale_v = 1.0f;
  float scale_x = 1.0f, scale_y = 1.0f;
  float depth_bias = 1.0f;
  std::unique_ptr<std::vector<std::weak_ptr<float>>> bias_overrides;
  std::unique_ptr<std::vector<std::weak_ptr<float>>> bias_additions;
  float base_bias = 1.0f;
  float default_bias = 1.0f;
  float motion_bias = std::numeric_limits<float>::quiet_NaN();
  float param_bias = 0.0f;
  struct param_record_t {
    float lift = 0.0f;
    float scale_x = 1.0f, scale_y = 1.0f;
    float position[3] = {0.0f, 0.0f, 0.0f};
  };
  std::unique_ptr<param_record_t> param_record;
  float ground_height = std::numeric_limits<float>::quiet_NaN();
  request_token_t stand_token, basic_token;

  // What the battle actors write and read directly besides the fields
  // above: the yaw (the part's facing) and the roll. The actors' names for
  // the others: the blend value is ground_height, the lower levels are the
  // bias overrides, and the lower limit is the greatest live override
  // (-FLT_MAX when there is none), kept by update_bias.
  float yaw() const { return holder ? holder->facing : yaw_value; }
  void set_yaw(float value) {
    yaw_value = value;
    if (holder) holder->facing = value;
  }
  float yaw_value = 0.0f;
  float roll = 0.0f;
  float lower_limit = -std::numeric_limits<float>::max();

  // The motion transition: a cross-fade into a motion, which then plays
  // above every request for its seconds. `running` drops to 0 at the end
  // (or on a stop) and the request goes; `second` keeps the caller's flag.
  struct transition_t {
    request_token_t token;
    double seconds = 0.0;
    double elapsed = 0.0;
    std::uint8_t running = 1;
    bool second = false;
  };
  std::shared_ptr<transition_t> transition;
  // False (the transition unchanged) when the part has no such motion.
  bool crossfade(std::string_view name, bool flag, double seconds);
  // Stops a running transition (the argument is 0).
  void stop_transition(int how);
  void step_transition(double seconds);

 private:
  implement_t(puppet_t* owner, const stage_t& stage, char kind, float base_scale, std::shared_ptr<shared_t> table,
              puppet_entry_t* entry);
  void apply_base_bias();
  std::shared_ptr<anime_inf_t> resolve_shared(std::string_view name, bool queued);
  bool start_motion();
  bool apply_part(const anime_part_t* part);
  bool advance_running(double dt);
  void compile(anime_inf_t& motion);
  double part_duration(const anime_part_t& part, int count) const;

  // A choice asked for while a motion is being advanced or chosen waits
  // until the outermost of those returns.
  struct choice_scope_t {
    explicit choice_scope_t(implement_t& self) : self(self) { ++self.busy_; }
    ~choice_scope_t();
    implement_t& self;
  };
  int busy_ = 0;
  bool deferred_ = false;
  bool deferred_force_ = false;

  render_params_t params_;
};

// Pulls a point toward the camera position by up to `amount` world units,
// never nearer than 5 units; the ratio of the new to the old distance (1
// when nothing moved).
float pull_toward_camera(float point[3], const float camera[3], float amount);

// Test seam: builds the parts of table puppets instead of make_part while
// set; an empty function puts make_part back.
using part_factory_t = std::function<std::unique_ptr<holder_t>(char kind, std::string_view name)>;
void set_part_factory(part_factory_t factory);

// The handle that the battle presentation holds.
class puppet_t {
 public:
  // A table puppet, added to the stage's lists unless `unregistered`.
  static std::shared_ptr<puppet_t> make(const stage_t& stage, char kind, std::string_view name, float base_scale,
                                        bool fast_turn = false, bool unregistered = false);
  // An effect puppet named ".EFFECT_<id>", kind 'E'; added to the lists
  // unless `detached`.
  static std::shared_ptr<puppet_t> make_effect(const stage_t& stage, std::int32_t id, bool fresh,
                                               std::int32_t sub_kind, float scale, float first, float second,
                                               bool detached = false);
  // A copy in a new handle, added to the source's lists; null when the part
  // cannot be copied.
  std::shared_ptr<puppet_t> clone() const;

  void set_render_callback(implement_t::render_callback_t callback);
  request_token_t request(std::string_view name, std::int32_t priority, bool looping);
  std::pair<bool, const anime_timing_t*> play_direct(std::string_view name, double min_end);
  double timeline_length(std::string_view name);
  bool crossfade(std::string_view name, bool flag, double seconds);
  std::shared_ptr<double> add_alpha(double value);
  void add_color(const std::vector<std::shared_ptr<colour_t>>& tokens);
  void add_brightness(const std::vector<std::shared_ptr<float>>& tokens);
  // Advances the part only and prepares the display without a pass; the
  // motion timeline does not move.
  void advance(double seconds);

  std::shared_ptr<implement_t> shared;
  implement_t* impl = nullptr;

 private:
  void attach() const;
};

}  // namespace varune::puppet
