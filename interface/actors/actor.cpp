/*
 * Builds a unit's body from its init record and table row, then moves, scales, re-dresses and at
 * last removes it. Data runs from placement_of through make_actor to the constructor, which makes
 * the puppet and fills it in. Later calls change the actor's own fields first and then copy the
 * result to the puppet if there is one, since an actor without a core or row has none. Handles
 * decide how long fades, scale factors and position overrides last: the lists hold weak pointers,
 * so an effect ends when its owner lets go. Swapping the puppet has to carry this state across.
 */
#include "interface/actors/actor.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "interface/actors/condition_icons.h"
#include "interface/actors/footer.h"
#include "interface/actors/timed.h"
#include "interface/core/cockpit.h"
#include "puppet/display.h"
#include "puppet/model_part.h"
#include "render/d3d_app.h"
#include "render/d3d_transform.h"
#include "stratum/floor.h"
#include "stratum/grid.h"
#include "vlib/fmath.h"
#include "vlib/holder_3d.h"
#include "vlib/render_node.h"

namespace varune::Interface {

namespace detail_actor {

constexpr float kCell = 5.0f;
// As a signed number this is -2147450881, close to the bottom of the 32-bit range.
constexpr std::int32_t kRowMotionPriority = static_cast<std::int32_t>(0x80007FFFu);

struct stand_in_t {
  render::container_t* render_list = nullptr;
  std::vector<std::weak_ptr<core::SHADOW::shadow_t>>* shadows = nullptr;
};
stand_in_t& stand_in() {
  static stand_in_t lists;
  return lists;
}

struct actor_random_t {
  xorshift64_t engine;
  bool seeded = false;
};
actor_random_t& actor_random() {
  static actor_random_t r;
  return r;
}

// A fixed-width name field read up to its first NUL or its width.
std::string field_text(const char* field, std::size_t width) {
  // A name that fills the whole field has no NUL, so the search is bounded by the width; a plain
  // C-string read would run on into the next field.
  const void* end = std::memchr(field, 0, width);
  return std::string(field, end ? static_cast<const char*>(end) - field : width);
}

bool any_nan(const D3DXVECTOR3& v) { return std::isnan(v.x) || std::isnan(v.y) || std::isnan(v.z); }

// The record's shadow time (the floor's tone) is the shadow's opacity.
void setup_shadow(puppet::implement_t& display, const actorinf_t& row, double time) {
  const float offset[3] = {0.0f, 0.0f, -row.depth_offset};
  display.set_shadow(offset, row.shadow, static_cast<float>(time));
}

}  // namespace detail_actor

namespace da = detail_actor;

// ---------------------------------------------------------------------------
// Helpers

const string_t& actor_motion_name(std::uint32_t kind) {
  // Slot 9 serves all kinds from 9 to 108. The kind is unsigned, so a negative number passed in
  // becomes a huge one and ends at the empty name. The strings are static, so the returned
  // reference stays valid.
  static const std::array<string_t, 10> table = {string_t(""),      string_t("STAND"), string_t("HUNGRY"),
                                                 string_t("FREEZE"), string_t("DAMAGE"), string_t("DEAD"),
                                                 string_t("READY"),  string_t("CHARGE"), string_t("CAST"),
                                                 string_t("DAMAGE")};
  if (kind < 9) return table[kind];
  if (kind <= 108) return table[9];
  if (kind == 109) {
    static const string_t run("RUN");
    return run;
  }
  return table[0];
}

std::shared_ptr<D3DXMATRIX> make_scaling(float sx, float sy) {
  // The identity is shared by every holder, so treat the result as read-only: writing into it
  // would change the matrix for the others too.
  if (sx == 1.0f && sy == 1.0f) return identity_matrix_ptr();
  auto matrix = std::make_shared<D3DXMATRIX>();
  D3DXMatrixScaling(matrix.get(), sx, sy, 1.0f);
  return matrix;
}

std::int32_t grid_cell_lookup(const stratum::floor_holder_t* floor, std::int32_t x, std::int32_t y) {
  // Two cases give -1 here: no holder at all, and a holder that has no floor in it yet.
  if (!floor || !*floor) return -1;
  return (*floor)->room_of_cell(stratum::to_grid_no(stratum::int_point_t{x, y}));
}

puppet::stage_t actor_stage(implement_t& core) {
  puppet::stage_t stage;
  if (core.scene_core) stage.advance_list = &core.scene_core->advance_list;
  if (core.holder3d) {
    stage.render_list = core.holder3d->render_list;
    stage.shadow_meshes = core.holder3d->shadow_nodes;
  } else {
    stage.render_list = da::stand_in().render_list;
    stage.shadow_meshes = da::stand_in().shadows;
  }
  return stage;
}

void set_actor_stand_in(render::container_t* list, std::vector<std::weak_ptr<core::SHADOW::shadow_t>>* shadows) {
  da::stand_in() = {list, shadows};
}

xorshift64_t& actor_random_engine() {
  da::actor_random_t& r = da::actor_random();
  // Seeding waits for the first draw. A reset just clears the flag, so the next call seeds the
  // same engine again.
  if (!r.seeded) {
    seed_from_program_source(r.engine);
    r.seeded = true;
  }
  return r.engine;
}

void reset_actor_random_engine() { da::actor_random().seeded = false; }

std::pair<std::shared_ptr<puppet::puppet_t>, std::shared_ptr<double>> make_actor_puppet(
    implement_t& core, const actorinf_t& row, bool world, float scale, float alpha, bool option, bool second) {
  const puppet::stage_t stage = actor_stage(core);
  std::shared_ptr<puppet::puppet_t> made;
  if (row.kind == 'E') {
    made = puppet::puppet_t::make_effect(stage, row.number, world, 0, scale * row.scale, row.effect_a, row.effect_b);
  } else {
    std::string name;
    // For models the sign of effect_a picks the folder: 0 or more gives ENEMY, a negative value
    // OBJ. Other kinds use the number, so 7 becomes UNIT\CH007, except that kind 'S' with -1 is
    // the item model.
    if (row.kind == 'M') {
      name = std::string(row.effect_a >= 0.0f ? "ENEMY" : "OBJ") + "\\" + da::field_text(row.model, sizeof row.model);
    } else if (row.kind == 'S' && row.number == -1) {
      static const std::string item = "BATTLE\\ITEM";
      name = item;
    } else {
      char text[32];
      std::snprintf(text, sizeof text, "UNIT\\CH%03d", row.number);
      name = text;
    }
    // The option flags: the first asks for fast turns; the second has no use
    // on this side.
    (void)second;
    made = puppet::puppet_t::make(stage, static_cast<char>(row.kind), name, scale * row.scale, !option);
  }
  std::shared_ptr<double> alpha_handle;
  // The puppet may have failed to load, hence the check. The caller must keep the handle, because
  // the puppet's alpha list holds weak tokens and the factor ends with its handle.
  if (made && alpha != 1.0f) alpha_handle = made->add_alpha(alpha);
  return {std::move(made), std::move(alpha_handle)};
}

actor_placement_t placement_of(implement_t& core, const unit_actor_init_t& init) {
  actor_placement_t p;
  p.core = &core;
  p.row = find_actorinf(init.actor_kind);
  p.x = init.x;
  p.y = init.y;
  const stratum::float_point_t cell{static_cast<float>(init.x), static_cast<float>(init.y)};
  // One unset coordinate is enough to make the whole point NaN, which tells the constructor to
  // leave the puppet where it is.
  p.world_position = (init.x == kUnset || init.y == kUnset)
                         ? D3DXVECTOR3(NAN, NAN, NAN)
                         : stratum::grid_to_world(cell);
  // Directions are eighths of a turn in radians: 2 gives 2 * 6.2831855 / 8, about 1.5708, a
  // quarter turn. From 8 up the angle stays NaN, meaning no facing is given.
  if (init.direction < 8) p.angle = static_cast<float>(init.direction) * 6.2831855f * 0.125f;
  p.puppet_option = init.puppet_option != 0;
  p.world = init.world != 0;
  return p;
}

std::shared_ptr<actor_t> make_actor(const unit_actor_init_t& init, const actor_placement_t& placement) {
  return pre_shared::make_pre_shared<actor_t>(init, placement);
}

residuum_t make_residuum(const actor_t& actor) {
  residuum_t r;
  r.row = actor.info();
  r.at = actor.position();
  r.ground = actor.base();
  r.scale = actor.scale2d();
  r.lower = actor.depth_value();
  return r;
}

// ---------------------------------------------------------------------------
// Construction and destruction

actor_t::actor_t(const std::shared_ptr<actor_t>& self, const unit_actor_init_t& init,
                 const actor_placement_t& placement)
    : enable_pre_shared_from_this<actor_t>(self) {
  core = placement.core;
  // A weak copy lets the destructor reach the map without going through the core, and skip the
  // record if the map is already gone.
  if (core) residua = core->residua;
  unit = init.unit;
  unit_byte = init.unit_byte;
  shadow_time = init.shadow_time;
  hideable = init.hideable;
  mark_anchor = init.initial_aura.scale;
  kind_id = init.actor_kind;
  info_ = placement.row;
  size = init.size;
  puppet_option = placement.puppet_option;
  world = placement.world;
  // Moves the body from its base cell to the middle of the square it covers. Size 1 gives no
  // shift; size 3 gives (3 - 1) * 5 * 0.5, so +5 in x and -5 in z.
  offset = D3DXVECTOR3(static_cast<float>(size - 1) * da::kCell * 0.5f, 0.0f,
                       static_cast<float>(size - 1) * -da::kCell * 0.5f);
  position_ = base_ + offset;
  base_scale = size_scale = init.scale;
  marker.requested_kind = init.marker_kind;
  marker.kind = (info_ && (info_->flags & actorinf_t::kMarkerAndFooterText)) ? 3 : init.marker_kind;
  marker.marked = marker.kind == 13;
  marker.unit = unit;
  // Works inside the constructor because the base class was given the actor's own pointer first.
  // The set_aura calls below rely on the same thing through shared_from_this.
  marker.owner = weak_from_this();
  if (!core || !info_) return;

  auto made = make_actor_puppet(*core, *info_, world, init.scale, init.alpha, puppet_option, true);
  puppet = std::move(made.first);
  initial_alpha = std::move(made.second);
  if (!puppet) return;
  puppet::implement_t& display = *puppet->impl;

  if (info_->flags & actorinf_t::kRandomFacing) {
    const std::int32_t r = uniform_below(actor_random_engine(), 13);
    // Turns the draw into steps of 10 degrees around 270 degrees: a draw of 0 gives 210 degrees, 6
    // gives 270 and 12 gives 330. The bias is added to the direction's angle below, or used alone
    // when there is none.
    facing_bias = static_cast<float>(r - 6) * 0.17453292f + 4.712389f;
  }
  const std::string motion = da::field_text(info_->motion, sizeof info_->motion);
  if (!motion.empty()) kept.push_back(puppet->request(motion, da::kRowMotionPriority, true));
  if (!da::any_nan(placement.world_position)) {
    base_ = placement.world_position;
    position_ = base_ + offset;
    std::copy(&position_.x, &position_.x + 3, display.position);
  }
  if (!std::isnan(placement.angle)) {
    display.set_yaw(facing_bias + placement.angle);
  } else if (facing_bias != 0.0f) {
    display.set_yaw(facing_bias);
  }
  display.offset[0] = 0.0f;
  display.offset[1] = info_->height_offset * init.scale;
  display.offset[2] = info_->depth_offset;
  display.ground_height = 0.01f;
  display.set_bias(info_->ground, 1.0f);
  if (display.kind == 'M' || display.kind == 'm') install_model_callback();
  da::setup_shadow(display, *info_, shadow_time);
  // Read back from the puppet after the yaw is set, so the actor's copies start out equal to what
  // is shown.
  facing = display.yaw();
  tilt = display.roll;

  if (init.initial_aura.kind != 0) set_aura(init.initial_aura, true);
  if (info_->flags & actorinf_t::kAura1) set_aura(aura_value_t{1, mark_anchor}, true);
  if (info_->flags & actorinf_t::kAura3) set_aura(aura_value_t{3, mark_anchor}, true);
  if (info_->flags & actorinf_t::kAura4) set_aura(aura_value_t{4, mark_anchor}, true);
  set_floating((info_->flags & actorinf_t::kFloats) != 0);
  set_grid_position(placement.x, placement.y);
}

actor_t::~actor_t() {
  if (std::shared_ptr<hug_t> carry = hug_node.lock()) carry->release(false);
  // The record takes its scale and depth from the puppet, so it must be made while the puppet is
  // still held; without one it would get the defaults.
  if (std::shared_ptr<residua_t> map = residua.lock()) map->emplace(unit, make_residuum(*this));
  while (!kept.empty()) kept.pop_back();
  // The callback holds a bare pointer to this actor, and the puppet is shared, so another owner
  // could still draw it after the actor is gone.
  if (puppet) puppet->set_render_callback(nullptr);
}

// ---------------------------------------------------------------------------
// Geometry

void actor_t::set_base_position(const D3DXVECTOR3& p) {
  if (p.x == base_.x && p.y == base_.y && p.z == base_.z) return;
  if (!(p.y == base_.y)) {
    // Fades the body out with height: opaque up to y = 10, 0.5 at y = 20, and 0 from y = 30 on. At
    // full opacity, or for a NaN height, the handle is dropped; in between one handle is reused
    // and its value rewritten.
    const double a = 1.0 - (static_cast<double>(p.y) - 10.0) / 20.0;
    if (a >= 1.0 || std::isnan(a)) {
      height_fade.reset();
    } else {
      if (!height_fade && puppet) height_fade = puppet->add_alpha(1.0);
      if (height_fade) *height_fade = a < 0.0 ? 0.0 : a;
    }
  }
  base_ = p;
  apply_position();
}

void actor_t::apply_position() {
  position_ = base_ + offset;
  // While the actor is hugged, position_ still follows the base but the puppet is left alone.
  if (puppet && !is_hugged()) std::copy(&position_.x, &position_.x + 3, puppet->impl->position);
}

void actor_t::set_grid_position(std::int32_t x, std::int32_t y) {
  if (x == marker.grid_x && y == marker.grid_y) return;
  marker.grid_x = x;
  marker.grid_y = y;
  // Looked up just when the cell changes; without a core the floor is null and the room becomes
  // -1.
  marker.room = grid_cell_lookup(core ? core->record.floor : nullptr, x, y);
}

std::pair<std::shared_ptr<D3DXVECTOR3>, const D3DXVECTOR3*> actor_t::position_override() {
  while (!position_overrides.empty() && position_overrides.back().expired()) position_overrides.pop_back();
  // The newest live override wins. Expired entries are trimmed from the back alone, so one in the
  // middle stays until those after it are gone.
  if (!position_overrides.empty()) {
    std::shared_ptr<D3DXVECTOR3> live = position_overrides.back().lock();
    // Taken before the move below empties the pointer. The caller must hold the first member of
    // the pair for as long as it reads through the second.
    const D3DXVECTOR3* at = live.get();
    return {std::move(live), at};
  }
  return {nullptr, &position_};
}

void actor_t::update_scale() {
  float product = scale_factor;
  // Multiplies the live factors and closes the gaps left by expired ones in the same pass. With
  // scale_factor 1 and live factors 2 and 0.75 both puppet scales become 1.5. Changing a value
  // through its handle, or dropping the handle, shows at the next call.
  auto out = scale_factors.begin();
  for (auto it = scale_factors.begin(); it != scale_factors.end(); ++it) {
    if (std::shared_ptr<float> f = it->lock()) {
      product *= *f;
      *out++ = *it;
    }
  }
  scale_factors.erase(out, scale_factors.end());
  if (puppet) puppet->impl->scale_h = puppet->impl->scale_v = product;
}

std::shared_ptr<float> actor_t::add_scale_factor(float factor) {
  auto handle = std::make_shared<float>(factor);
  scale_factors.push_back(handle);
  if (!(factor == 1.0f)) update_scale();
  return handle;
}

float actor_t::height() const {
  if (!info_ || std::isnan(info_->height)) return 1.0f;
  const float vertical = puppet ? puppet->impl->scale_v : 1.0f;
  // relative_scale is the current size over the size at construction. A row height of 2 with
  // vertical scale 1, after a change from size 1 to 1.5, gives 3.
  return vertical * info_->height * relative_scale;
}

std::array<float, 2> actor_t::scale2d() const {
  if (!puppet) return {1.0f, 1.0f};
  return {puppet->impl->scale_h, puppet->impl->scale_v};
}

float actor_t::depth_value() const { return puppet ? puppet->impl->lower_limit : -FLT_MAX; }

void actor_t::set_aura(const aura_value_t& value, bool on) {
  const std::int32_t kind = value.kind;
  // Kinds come from passive data: one outside the slots changes nothing.
  if (kind < 0 || kind >= kAuraKinds) return;
  std::shared_ptr<aura_t>& slot = marks[static_cast<std::size_t>(kind)];
  // Only set_status keeps mark_table; a puppet swap reads the slots.
  if (!on) {
    slot.reset();
    return;
  }
  mark_anchor = value.scale;
  if (kind == 0) {
    slot.reset();
    return;
  }
  // The old aura goes before the new one is made, so the two never exist side by side. Without a
  // scene the slot then stays empty.
  slot.reset();
  core::core_t* scene = core ? core->scene_core : nullptr;
  if (scene) slot = make_aura(*scene, shared_from_this(), kind, mark_anchor);
}

void actor_t::set_status(std::vector<std::int32_t> icons, const std::vector<aura_value_t>& auras) {
  set_condition_icons(*this, std::move(icons));
  set_auras(*this, auras);
}

void actor_t::change_appearance(std::int32_t kind, float new_size_scale, float alpha, std::int32_t marker_kind) {
  // A new kind or size needs a new puppet; otherwise just the start alpha changes, in the branches
  // at the end.
  if (!info_ || kind != kind_id || !(new_size_scale == size_scale)) {
    std::array<bool, 22> in_use{};
    for (std::size_t i = 0; i < in_use.size(); ++i) in_use[i] = marks[i] != nullptr;
    const actorinf_t* row = find_actorinf(kind);
    // An unknown kind leaves everything as it was, the marker included. If the row exists but no
    // puppet can be made, the old body stays and the marker is still updated.
    if (!row) return;
    std::pair<std::shared_ptr<puppet::puppet_t>, std::shared_ptr<double>> made;
    if (core) made = make_actor_puppet(*core, *row, world, new_size_scale, alpha, puppet_option, true);
    if (made.first) {
      std::shared_ptr<puppet::puppet_t> old = std::move(puppet);
      puppet = made.first;
      reapply_stop_passive();
      reapply_invert_colors();
      puppet::implement_t& to = *puppet->impl;
      if (old) {
        const puppet::implement_t& from = *old->impl;
        std::copy(from.position, from.position + 3, to.position);
        std::copy(from.offset, from.offset + 3, to.offset);
        to.set_yaw(from.yaw());
        to.roll = from.roll;
        to.ground_height = from.ground_height;
        to.set_bias(from.lower_limit, 1.0f);
        auto copy_list = [](const auto& source, auto& target) {
          if (!source) return;
          using list_t = typename std::decay_t<decltype(*source)>;
          if (!target) target = std::make_unique<list_t>();
          // Copies the weak tokens, not the values, so fades and tints held elsewhere go on
          // working on the new puppet through the handles their owners already have.
          for (const auto& w : source->tokens)
            if (!w.expired()) target->tokens.push_back(w);
          target->bump();
        };
        copy_list(from.alpha_tokens, to.alpha_tokens);
        copy_list(from.color_tokens, to.color_tokens);
        copy_list(from.brightness_tokens, to.brightness_tokens);
        old->set_render_callback(nullptr);
      }
      // Replaced after the lists are copied: the old start alpha came across as a token too, and
      // letting its handle go here ends it, so it is not multiplied with the new one.
      initial_alpha = std::move(made.second);
      da::setup_shadow(to, *row, shadow_time);
      size_scale = new_size_scale;
      kind_id = kind;
      info_ = row;
      relative_scale = size_scale / base_scale;
      if (to.kind == 'M' || to.kind == 'm') install_model_callback();
      puppet->advance(0.0);
      // Rebuilds the auras that were showing before the swap, all with the current mark_anchor,
      // and clears the other slots.
      for (std::size_t i = 0; i < in_use.size(); ++i)
        set_aura(aura_value_t{static_cast<std::int32_t>(i), mark_anchor}, in_use[i]);
    }
  } else if (alpha == 1.0f) {
    initial_alpha.reset();
  } else if (puppet) {
    initial_alpha = puppet->add_alpha(alpha);
  }
  if (info_) set_floating((info_->flags & actorinf_t::kFloats) != 0);
  marker.kind = marker_kind == 0 ? marker.requested_kind : marker_kind;
  // Kinds 1 to 6 leave the mark as it is. Any other, such as 7, clears it and takes the unit out
  // of the core's marker set, whose saved state is then marked invalid.
  if (marker.kind < 1 || marker.kind > 6) {
    marker.marked = false;
    if (core) {
      data::keyed_section_t::entries_b(core->marker_set).erase(unit);
      core->marker_set.saved_valid = 0;
    }
  }
}

// ---------------------------------------------------------------------------
// The model render callback: models draw without the darkness light and
// with the scene's base ambient.

void actor_t::install_model_callback() {
  if (!puppet) return;
  // A bare pointer, since a shared one stored in the actor's own puppet would form a cycle and
  // keep both alive. Each place that gives up a puppet must therefore clear the callback.
  actor_t* self = this;
  puppet->set_render_callback([self](const puppet::render_callback_param_t& param) {
    const auto* model_param = dynamic_cast<const puppet::model_render_callback_param_t*>(&param);
    self->model_render_callback(model_param ? model_param->begin : true);
    return false;
  });
}

bool actor_t::model_render_callback(bool before) {
  auto* device = g_d3dApp ? g_d3dApp->device : nullptr;
  if (before) {
    const dark_light_t dark = core && core->raw_cockpit ? core->raw_cockpit->dark_light_state() : dark_light_t{};
    // With no darkness light, or no device, nothing is changed and both flags stay false, so the
    // matching call after the draw restores nothing.
    if (!dark.lit || !device) return false;
    if (dark.slot >= 0) {
      sys::d3d9::BOOL enabled = 0;
      // True just when the light was really on, so that the call after the draw does not switch on
      // a light that was off before.
      light_disabled = device->GetLightEnable(static_cast<sys::d3d9::DWORD>(dark.slot), &enabled) == sys::d3d9::D3D_OK && enabled;
      if (light_disabled) {
        saved_light = dark.slot;
        device->LightEnable(static_cast<sys::d3d9::DWORD>(dark.slot), 0);
      }
    }
    sys::d3d9::DWORD ambient = 0;
    // Remembers the ambient only if it differs from the base value; when they are equal there is
    // nothing to set or put back.
    ambient_replaced = device->GetRenderState(sys::d3d9::D3DRS_AMBIENT, &ambient) == sys::d3d9::D3D_OK && ambient != dark.base_ambient;
    if (ambient_replaced) {
      saved_ambient = ambient;
      device->SetRenderState(sys::d3d9::D3DRS_AMBIENT, dark.base_ambient);
    }
    return false;
  }
  if (ambient_replaced) {
    // Cleared even when the device is gone, so a stale ambient is not restored after some later
    // draw. The light flag below follows the same rule.
    ambient_replaced = false;
    if (device) device->SetRenderState(sys::d3d9::D3DRS_AMBIENT, saved_ambient);
  }
  if (light_disabled) {
    light_disabled = false;
    if (device) device->LightEnable(static_cast<sys::d3d9::DWORD>(saved_light), 1);
  }
  return false;
}

}  // namespace varune::Interface
