/*
 * Combines what affects one puppet (position, scale, colour, transparency, inversion and depth
 * bias) and hands the result to its holder, which draws, and to its shadow. Effects come from
 * tokens that callers own and the puppet references weakly, so an effect ends when its token is
 * released. In a frame, advance moves the motions and the bias, prepare_render combines the tokens
 * and poses the holder, and draw uses the alpha and parameters stored by that step. puppet_t is
 * the outer handle, which creates the inner object and can register it in the stage's lists.
 */
#include "puppet/display.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "puppet/effect_part.h"
#include "puppet/model_part.h"
#include "puppet/shadow.h"
#include "vlib/d3dx_math.h"

namespace varune::puppet {

namespace detail_puppet_display {

constexpr float kFloatMax = std::numeric_limits<float>::max();

// Rounds to nearest and clamps: 0.5 becomes 128, and anything from 1 up becomes 255.
int channel_byte(float c) {
  if (c >= 1.0f) return 255;
  if (c <= 0.0f) return 0;
  return static_cast<int>(c * 255.0f + 0.5f);
}

// The live values of a weak list; dead ones erased, the order kept.
template <class T, class Op>
bool walk_live(std::vector<std::weak_ptr<T>>& tokens, Op&& op) {
  bool any = false;
  for (auto it = tokens.begin(); it != tokens.end();) {
    // The lock keeps the value alive while op reads it, even if its owner lets go meanwhile.
    std::shared_ptr<T> t = it->lock();
    if (!t) {
      // erase returns the following element, so the iterator must not be advanced again here.
      it = tokens.erase(it);
      continue;
    }
    op(*t);
    any = true;
    ++it;
  }
  return any;
}

part_factory_t& part_factory() {
  // Built on first use, so setting a factory during static initialisation works regardless of file
  // order.
  static part_factory_t factory;
  return factory;
}

}  // namespace detail_puppet_display

using namespace detail_puppet_display;

// Affects puppets built afterwards; effect puppets create their part directly and do not consult
// it.
void set_part_factory(part_factory_t factory) { part_factory() = std::move(factory); }

stage_t stage_of(core::core_t& core, core::has_3d_t& holder) {
  stage_t s;
  // A plain pointer into core, so core must outlive the stage and the puppets made with it.
  s.advance_list = &core.advance_list;
  s.render_list = holder.render_list;
  s.shadow_meshes = holder.shadow_nodes;
  return s;
}

float combine_alpha(std::unique_ptr<token_list_t<double>>& list) {
  if (!list) return 1.0f;
  double product = 1.0;
  // Factors multiply, so two tokens of 0.5 give 0.25. When no token is left the list is freed and
  // 1 is returned; prepare_render stores that 1 and skips the missing list from then on, which is
  // how the alpha recovers.
  if (!walk_live(list->tokens, [&product](double v) { product *= v; })) {
    list.reset();
    return 1.0f;
  }
  return static_cast<float>(product);
}

float combine_brightness(std::unique_ptr<token_list_t<float>>& list) {
  if (!list) return 1.0f;
  float product = 1.0f;
  if (!walk_live(list->tokens, [&product](float v) { product *= v; })) {
    list.reset();
    return 1.0f;
  }
  return product;
}

// Takes the darkest red, green and blue separately but multiplies the alphas. Tokens (r 1, g 0.5,
// b 1, a 0.5) and (0.8, 1, 1, 0.5) give (0.8, 0.5, 1, 0.25), packed as 0x40CC80FF.
std::uint32_t combine_colour(std::unique_ptr<token_list_t<colour_t>>& list) {
  if (!list) return 0xFFFFFFFFu;
  colour_t c;
  bool first = true;
  const bool any = walk_live(list->tokens, [&](const colour_t& t) {
    // The first live token is copied whole, so the initial contents of c never enter the result.
    if (first) {
      c = t;
      first = false;
      return;
    }
    c.r = std::min(c.r, t.r);
    c.g = std::min(c.g, t.g);
    c.b = std::min(c.b, t.b);
    c.a *= t.a;
  });
  if (!any) {
    list.reset();
    return 0xFFFFFFFFu;
  }
  return (static_cast<std::uint32_t>(channel_byte(c.a)) << 24) | (static_cast<std::uint32_t>(channel_byte(c.r)) << 16) |
         (static_cast<std::uint32_t>(channel_byte(c.g)) << 8) | static_cast<std::uint32_t>(channel_byte(c.b));
}

// Moves the point along its line to the camera and returns new distance over old. Callers multiply
// the size by this ratio, so the puppet looks equally large in perspective although it is nearer.
float pull_toward_camera(float point[3], const float camera[3], float amount) {
  const float d0 = point[0] - camera[0], d1 = point[1] - camera[1], d2 = point[2] - camera[2];
  const float d = std::sqrt(d0 * d0 + d1 * d1 + d2 * d2);
  // The negated test also catches a NaN distance, and a point at the camera would divide by zero
  // below.
  if (amount == 0.0f || !(d > 0.0f)) return 1.0f;
  // The pull stops at distance 5, and a point already nearer stays put. With amount 6, a distance
  // of 20 becomes 14 (ratio 0.7), 8 becomes 5 (0.625) and 3 stays 3.
  const float m = std::max(std::min(d, 5.0f), d - amount);
  if (!(m > 0.0f)) return 1.0f;
  const float ratio = m / d;
  point[0] = camera[0] + d0 * ratio;
  point[1] = camera[1] + d1 * ratio;
  point[2] = camera[2] + d2 * ratio;
  return ratio;
}

// ---------------------------------------------------------------------------
// Construction

implement_t::implement_t(puppet_t* owner, const stage_t& stage, char kind, float base_scale,
                         std::shared_ptr<shared_t> shared_table, puppet_entry_t* table_entry)
    : advancer::node_t(kAdvanceOrder),
      render::node_t(1.0f),
      stage(stage),
      kind(kind),
      owner(owner),
      table(std::move(shared_table)),
      entry(table_entry),
      base_scale_(base_scale) {}

namespace {
puppet_entry_t* entry_of(const std::shared_ptr<shared_t>& table, char kind, std::string_view name) {
  // Names are upper-cased first, so spellings that differ in case share an entry. The result is a
  // raw pointer into the table and is valid while the table lives.
  return &table->entry(kind, upper_name(name));
}
}  // namespace

implement_t::implement_t(puppet_t* owner, const stage_t& stage, char kind, std::string_view name, float base_scale,
                         bool fast_turn)
    : implement_t(owner, stage, kind, base_scale, acquire_shared(), nullptr) {
  // Must precede the part's creation, which reads the entry's model and form flags.
  entry = entry_of(table, kind, name);
  // A factory, when set, replaces make_part entirely. No shared_ptr owns this object yet, so
  // weak_from_this gives nothing during the make_part call.
  if (part_factory())
    holder = part_factory()(kind, name);
  else
    holder = make_part(kind, string_t(name), fast_turn, entry->model_flag != 0, entry->form_flag != 0, this);
  // The two looping default requests take the lowest 32-bit priorities, STAND one above BASIC.
  basic_token = request("BASIC", nullptr, std::numeric_limits<std::int32_t>::min(), true);
  stand_token = request("STAND", nullptr, std::numeric_limits<std::int32_t>::min() + 1, true);
}

implement_t::implement_t(puppet_t* owner, const stage_t& stage, char kind, std::string_view name, float base_scale,
                         const effect_args_t& effect)
    : implement_t(owner, stage, kind, base_scale, acquire_shared(), nullptr) {
  entry = entry_of(table, kind, name);
  holder = std::make_unique<effect_t>(effect.id, effect.fresh, effect.sub_kind, effect.parameter[0],
                                      effect.parameter[1]);
  invert_stamp = 0;
}

implement_t::~implement_t() {
  // The order of release: records and tokens, the motions, the shadow, the
  // part, then the table.
  param_record.reset();
  bias_overrides.reset();
  bias_additions.reset();
  invert_tokens.clear();
  color_tokens.reset();
  brightness_tokens.reset();
  alpha_tokens.reset();
  requests.clear();
  current.reset();
  follow.reset();
  running.reset();
  shadow.reset();
  holder.reset();
  // Comes last because entry points into the table and this may be its last reference.
  table.reset();
}

// Gives null when there is no part or the part cannot be cloned. The copy starts without an owner,
// which puppet_t::clone fills in; the callbacks and the running motion are not carried over.
std::shared_ptr<implement_t> implement_t::clone() {
  if (!holder) return nullptr;
  std::unique_ptr<holder_t> part = holder->clone();
  if (!part) return nullptr;
  auto copy = std::shared_ptr<implement_t>(new implement_t(nullptr, stage, kind, base_scale_, table, entry));
  copy->holder = std::move(part);
  copy->requests = requests;
  copy->requests_dirty = false;
  copy->color = color;
  copy->brightness = brightness;
  copy->alpha = alpha;
  // The list is copied but its weak references name the same values: releasing an existing token
  // ends its effect on both puppets, while a token added later reaches just one.
  if (color_tokens) copy->color_tokens = std::make_unique<token_list_t<colour_t>>(*color_tokens);
  if (brightness_tokens) copy->brightness_tokens = std::make_unique<token_list_t<float>>(*brightness_tokens);
  if (alpha_tokens) copy->alpha_tokens = std::make_unique<token_list_t<double>>(*alpha_tokens);
  copy->alpha_byte = alpha_byte;
  copy->invert_tokens = invert_tokens;
  copy->invert_stamp = 0;
  std::copy(offset, offset + 3, copy->offset);
  std::copy(position, position + 3, copy->position);
  std::copy(world_position, world_position + 3, copy->world_position);
  copy->scale_h = scale_h;
  copy->scale_v = scale_v;
  copy->scale_x = scale_x;
  copy->scale_y = scale_y;
  copy->depth_bias = depth_bias;
  if (bias_overrides) copy->bias_overrides = std::make_unique<std::vector<std::weak_ptr<float>>>(*bias_overrides);
  if (bias_additions) copy->bias_additions = std::make_unique<std::vector<std::weak_ptr<float>>>(*bias_additions);
  copy->base_bias = base_bias;
  copy->default_bias = default_bias;
  copy->motion_bias = motion_bias;
  copy->param_bias = param_bias;
  copy->lower_limit = lower_limit;
  copy->ground_height = ground_height;
  copy->stand_token = stand_token;
  copy->basic_token = basic_token;
  // The copy gets a shadow of its own with the same settings, so the two can be placed separately.
  if (shadow) copy->set_shadow(shadow->offset, shadow->size, shadow->opacity);
  // Runs after the requests, bias values and part are in place, to choose a motion that was not
  // copied.
  copy->reselect(true);
  return copy;
}

// ---------------------------------------------------------------------------
// Tokens

std::shared_ptr<double> implement_t::add_alpha(double value) {
  if (!alpha_tokens) alpha_tokens = std::make_unique<token_list_t<double>>();
  // The returned pointer is the sole owner, since the list keeps a weak reference. Dropping it
  // ends the effect, and writing through it changes the factor at the next prepare_render.
  auto token = std::make_shared<double>(value);
  alpha_tokens->tokens.push_back(token);
  alpha_tokens->bump();
  return token;
}

namespace {
template <class T>
void add_tokens(std::unique_ptr<token_list_t<T>>& list, const std::vector<std::shared_ptr<T>>& tokens) {
  if (tokens.empty()) return;
  if (!list) list = std::make_unique<token_list_t<T>>();
  // Null tokens are skipped, and the list is bumped once per batch, just when something was really
  // added.
  bool added = false;
  for (const std::shared_ptr<T>& t : tokens) {
    if (!t) continue;
    list->tokens.push_back(t);
    added = true;
  }
  if (added) list->bump();
}
}  // namespace

void implement_t::add_color(const std::vector<std::shared_ptr<colour_t>>& tokens) { add_tokens(color_tokens, tokens); }

void implement_t::add_brightness(const std::vector<std::shared_ptr<float>>& tokens) {
  add_tokens(brightness_tokens, tokens);
}

void implement_t::add_invert(const std::shared_ptr<bool>& token) {
  while (!invert_tokens.empty() && invert_tokens.back().expired()) invert_tokens.pop_back();
  if (!token) return;
  invert_tokens.push_back(token);
  // Skips 0 on wrap-around, because clones and effect puppets start from that value.
  if (++invert_stamp == 0) invert_stamp = 1;
}

bool implement_t::is_inverted() {
  while (!invert_tokens.empty()) {
    if (std::shared_ptr<bool> t = invert_tokens.back().lock()) {
      (void)t;
      break;
    }
    invert_tokens.pop_back();
  }
  // The newest live token decides by its value, not by its presence: true followed by false gives
  // false, and releasing the second brings back true. Expired tokens in the middle are passed
  // over.
  for (auto it = invert_tokens.rbegin(); it != invert_tokens.rend(); ++it)
    if (std::shared_ptr<bool> t = it->lock()) return *t;
  return false;
}

void implement_t::add_bias_override(const std::shared_ptr<float>& token) {
  if (!bias_overrides) bias_overrides = std::make_unique<std::vector<std::weak_ptr<float>>>();
  // Has no effect until the next update_bias, which advance calls on each running step.
  bias_overrides->push_back(token);
}

void implement_t::add_bias_addition(const std::shared_ptr<float>& token) {
  if (!bias_additions) bias_additions = std::make_unique<std::vector<std::weak_ptr<float>>>();
  bias_additions->push_back(token);
}

// ---------------------------------------------------------------------------
// Depth bias

void implement_t::apply_base_bias() {
  const float before = base_bias;
  // NaN marks a motion without a bias of its own, and the default then applies. A motion bias of 0
  // is a real value and wins.
  base_bias = std::isnan(motion_bias) ? default_bias : motion_bias;
  if (!(base_bias == before)) update_bias();
}

void implement_t::set_bias(float default_value, float param_value) {
  // NaN means something different for each argument: the parameter bias falls back to 0, while the
  // default bias keeps its earlier value.
  param_bias = std::isnan(param_value) ? 0.0f : param_value;
  if (!std::isnan(default_value)) default_bias = default_value;
  apply_base_bias();
}

// Example: a base of 2 with an override of -1 and an addition of 3 gives a base of max(0, -1) = 0,
// a lower_limit of -1 and a depth_bias of 3.
void implement_t::update_bias() {
  float base = base_bias;
  lower_limit = -kFloatMax;
  if (bias_overrides) {
    // The greatest live value; as a base, at least 0.
    float v = -kFloatMax;
    bool live = false, found = false;
    for (const std::weak_ptr<float>& w : *bias_overrides) {
      std::shared_ptr<float> t = w.lock();
      if (!t) continue;
      live = true;
      // A NaN token changes no value but still counts as live, so it keeps the list from being
      // dropped.
      if (std::isnan(*t)) continue;
      v = found ? std::max(v, *t) : *t;
      found = true;
    }
    if (found) base = std::max(0.0f, v);
    lower_limit = v;
    if (!live) bias_overrides.reset();
  }
  float sum = 0.0f;
  if (bias_additions) {
    for (const std::weak_ptr<float>& w : *bias_additions) {
      std::shared_ptr<float> t = w.lock();
      if (t && !std::isnan(*t)) sum += *t;
    }
  }
  // Negative additions can cancel the base but cannot push the puppet away from the camera.
  depth_bias = std::max(0.0f, base + sum);
}

bool implement_t::get_param(float out_position[3], float out_scale[2]) const {
  // The record exists while param_bias is nonzero, so false tells the caller there is no separate
  // placement.
  if (!param_record) return false;
  std::copy(param_record->position, param_record->position + 3, out_position);
  out_scale[0] = scale_x;
  out_scale[1] = scale_y;
  // The lift already given by the vertical offset is taken off the pull. With param_bias 2,
  // depth_bias 1, scale_y 2 and lift 1.5, k is 3 * 2 - 1.5 = 4.5.
  const float k = std::max(0.0f, (param_bias + depth_bias) * param_record->scale_y - param_record->lift);
  if (k != 0.0f) {
    const float ratio = pull_toward_camera(out_position, graphic::camera_snapshot().eye, k);
    out_scale[0] *= ratio;
    out_scale[1] *= ratio;
  }
  return true;
}

// ---------------------------------------------------------------------------
// Locaters and callbacks

std::unique_ptr<locater_t> implement_t::make_locater(const std::string& name) {
  if (!holder || name.empty()) return nullptr;
  // The locater receives a weak reference, which by itself does not keep the puppet alive.
  return holder->find_locater(weak_from_this(), name.c_str());
}

std::unique_ptr<locater_t> implement_t::make_locater_at(int index) {
  if (index < 0 || static_cast<std::size_t>(index) >= entry->locater_names.size()) return nullptr;
  return make_locater(entry->locater_names[static_cast<std::size_t>(index)]);
}

const char* implement_t::locater_name(int index) const {
  if (index < 0 || static_cast<std::size_t>(index) >= entry->locater_names.size()) return nullptr;
  // Points into the table entry's own string, so it is valid while that name stays unchanged
  // there.
  return entry->locater_names[static_cast<std::size_t>(index)].c_str();
}

bool implement_t::render_callback(const render_callback_param_t& param) {
  return render_callback_fn ? render_callback_fn(param) : false;
}

void implement_t::event_callback(void* who, int id, double value) {
  if (event_callback_fn) event_callback_fn(who, id, value);
}

// ---------------------------------------------------------------------------
// Frame

void implement_t::advance(const inputter::state_t& step) {
  if (!step.running) return;
  const double seconds = step.advance_time;
  update_bias();
  // The follow-up's time stands still while a direct motion runs. The negated test below also ends
  // it on a NaN remainder.
  if (follow && (!running || !running->direct)) {
    follow->remaining -= seconds;
    if (!(follow->remaining > 0.0)) follow.reset();
  }
  int n = 1;
  double slice = seconds;
  if (holder && holder->fine_steps() && seconds > 0.02) {
    // Parts that ask for fine steps get slices of at most 0.02 seconds: 0.05 gives ceil(2.5) = 3
    // slices of about 0.0167.
    n = std::max(1, static_cast<int>(std::ceil(seconds / 0.02)));
    slice = seconds / n;
  }
  // Hold the part: a callback may not take it away, but a step must not
  // outlive this puppet either.
  std::shared_ptr<implement_t> keep = weak_from_this().lock();
  // Gets the whole time once, outside the slices.
  step_transition(seconds);
  for (int i = 0; i < n; ++i) {
    advance_running(slice);
    // Tested in every slice before the part moves, so a request that expires during
    // advance_running is replaced within the same frame. A direct motion is left alone.
    if (!requests_dirty && (!running || !running->direct) && !requests.empty() && requests.front().expired())
      reselect(false);
    if (holder) holder->advance(slice);
  }
}

void implement_t::prepare_render(const render_context_t* pass) {
  if (color_tokens) color = combine_colour(color_tokens);
  if (brightness_tokens) brightness = combine_brightness(brightness_tokens);
  if (alpha_tokens) alpha = combine_alpha(alpha_tokens);
  // When alpha first reaches 0, visible is still true and the function goes on, so the part is
  // posed once with alpha 0; later frames return here until alpha rises again.
  if (!visible && !(alpha > 0.0f)) {
    alpha_byte = 0;
    return;
  }
  visible = alpha > 0.0f;
  const int previous = alpha_byte;
  alpha_byte = static_cast<int>(color >> 24);
  // Rounds to nearest. An alpha of 1 or more leaves the byte alone, so it cannot make the colour
  // more opaque.
  if (alpha < 1.0f) alpha_byte = static_cast<int>(static_cast<float>(alpha_byte) * alpha + 0.5f);
  if (alpha_byte == 0 && previous == 0) return;

  std::uint32_t rgb = color & 0x00FFFFFFu;
  // Brightness can darken but not brighten: 0.5 turns FF8040 into 804020. The negated tests send
  // NaN to black.
  if (!(brightness >= 1.0f)) {
    if (!(brightness > 0.0f)) {
      rgb = 0;
    } else {
      auto scale = [this](std::uint32_t c) {
        return static_cast<std::uint32_t>(static_cast<float>(c) * brightness + 0.5f);
      };
      rgb = (scale((color >> 16) & 0xFF) << 16) | (scale((color >> 8) & 0xFF) << 8) | scale(color & 0xFF);
    }
  }
  const std::uint32_t colour = (static_cast<std::uint32_t>(alpha_byte) << 24) | rgb;

  scale_x = base_scale_ * scale_h;
  scale_y = base_scale_ * scale_v;
  world_position[0] = position[0] + offset[0] * scale_x;
  world_position[1] = position[1] + offset[1] * scale_y;
  // Depth has no scale of its own and follows the horizontal one.
  world_position[2] = position[2] + offset[2] * scale_x;

  const graphic::camera_snapshot_t& camera = graphic::camera_snapshot();
  {
    const D3DXVECTOR3 p{world_position[0], world_position[1], world_position[2]};
    const D3DXMATRIX m(camera.combined);
    D3DXVECTOR3 screen;
    D3DXVec3TransformCoord(&screen, &p, &m);
    // Depth comes from the position before the camera pull, so the bias does not alter it. Two
    // NaNs count as equal, which avoids a set_depth call on every frame.
    if (!(screen.z == depth) && !(std::isnan(screen.z) && std::isnan(depth))) set_depth(screen.z);
  }

  // Must be settled before get_param is called below, since that reads the record and reports
  // whether it exists.
  if (param_bias == 0.0f) {
    param_record.reset();
  } else {
    if (!param_record) param_record = std::make_unique<param_record_t>();
    param_record->lift = scale_y * offset[1];
    param_record->scale_x = scale_x;
    param_record->scale_y = scale_y;
    std::copy(world_position, world_position + 3, param_record->position);
  }

  // The pull works on copies: the shadow and param_record keep the true world position.
  float pulled[3] = {world_position[0], world_position[1], world_position[2]};
  float pulled_scale[2] = {scale_x, scale_y};
  const float lift = scale_y * offset[1];
  // Example: scale_y 2, depth_bias 3 and a vertical offset of 1 give 6 - 2 = 4; a lift greater
  // than the bias gives no pull.
  const float k = std::max(0.0f, scale_y * depth_bias - lift);
  if (k != 0.0f) {
    const float ratio = pull_toward_camera(pulled, camera.eye, k);
    pulled_scale[0] *= ratio;
    pulled_scale[1] *= ratio;
  }
  params_.inverted_colours = is_inverted();
  params_.has_override = get_param(params_.override_position, params_.override_scale);
  if (holder) holder->pose(pass, pulled, pulled_scale, 0.0, ground_height, colour);
  if (shadow) shadow->place(world_position, scale_x);
}

void implement_t::prepare(render_context_t& context) {
  prepare_render(&context);
  if (!shadow) return;
  // Set even at 0, so the shadow learns that the puppet has vanished although its own preparation
  // is skipped.
  shadow->set_alpha(alpha_byte);
  if (alpha_byte != 0) shadow->prepare();
}

void implement_t::draw(render_context_t& context) {
  // Uses what the last prepare_render stored, so that has to run first in the frame.
  if (holder) holder->render(context, alpha_byte, params_);
}

// ---------------------------------------------------------------------------
// The handle

std::shared_ptr<puppet_t> puppet_t::make(const stage_t& stage, char kind, std::string_view name, float base_scale,
                                         bool fast_turn, bool unregistered) {
  auto handle = std::make_shared<puppet_t>();
  // The handle is created first because the inner object stores a plain pointer to it as owner.
  handle->shared = std::make_shared<implement_t>(handle.get(), stage, kind, name, base_scale, fast_turn);
  handle->impl = handle->shared.get();
  // An unregistered puppet is in neither list, so its user has to step it, for example through
  // puppet_t::advance.
  if (!unregistered) handle->attach();
  return handle;
}

std::shared_ptr<puppet_t> puppet_t::make_effect(const stage_t& stage, std::int32_t id, bool fresh,
                                                std::int32_t sub_kind, float scale, float first, float second,
                                                bool detached) {
  char name[32];
  // The name serves to find the table entry; the part itself is built from args. The longest
  // result, with id -2147483648, takes 20 bytes including the terminator.
  std::snprintf(name, sizeof name, ".EFFECT_%d", id);
  effect_args_t args;
  args.id = id;
  args.fresh = fresh;
  args.sub_kind = sub_kind;
  args.parameter[0] = first;
  args.parameter[1] = second;
  auto handle = std::make_shared<puppet_t>();
  handle->shared = std::make_shared<implement_t>(handle.get(), stage, 'E', name, scale, args);
  handle->impl = handle->shared.get();
  if (!detached) handle->attach();
  return handle;
}

void puppet_t::attach() const {
  // Either list may be absent, in which case the puppet is left out of that kind of processing.
  if (impl->stage.advance_list) impl->stage.advance_list->add(std::shared_ptr<advancer::node_t>(shared));
  if (impl->stage.render_list) impl->stage.render_list->add(std::shared_ptr<render::node_t>(shared));
}

std::shared_ptr<puppet_t> puppet_t::clone() const {
  std::shared_ptr<implement_t> copy = impl ? impl->clone() : nullptr;
  if (!copy) return nullptr;
  auto handle = std::make_shared<puppet_t>();
  handle->shared = std::move(copy);
  handle->impl = handle->shared.get();
  // A clone is registered even if the original was created unregistered.
  handle->attach();
  handle->impl->owner = handle.get();
  return handle;
}

void puppet_t::set_render_callback(implement_t::render_callback_t callback) {
  impl->render_callback_fn = std::move(callback);
  // Called after the callback is stored, so the part finds the new one when it looks.
  if (impl->holder) impl->holder->on_render_callback(*impl);
}

request_token_t puppet_t::request(std::string_view name, std::int32_t priority, bool looping) {
  return impl->request(name, nullptr, priority, looping);
}

std::pair<bool, const anime_timing_t*> puppet_t::play_direct(std::string_view name, double min_end) {
  return impl->play_direct(name, min_end);
}

double puppet_t::timeline_length(std::string_view name) { return impl->timeline_length(name); }

bool puppet_t::crossfade(std::string_view name, bool flag, double seconds) {
  return impl->crossfade(name, flag, seconds);
}

std::shared_ptr<double> puppet_t::add_alpha(double value) { return impl->add_alpha(value); }

void puppet_t::add_color(const std::vector<std::shared_ptr<colour_t>>& tokens) { impl->add_color(tokens); }

void puppet_t::add_brightness(const std::vector<std::shared_ptr<float>>& tokens) { impl->add_brightness(tokens); }

void puppet_t::advance(double seconds) {
  // Steps the part alone, without the inner advance: no motion change, bias update or request
  // selection takes place. The pose that follows has no render pass, so an articulated part keeps
  // its earlier bounds.
  if (impl->holder) impl->holder->advance(seconds);
  impl->prepare_render(nullptr);
}

}  // namespace varune::puppet
