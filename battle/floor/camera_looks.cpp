// The camera looks of floor scripts: at the bosses (or a point near the
// player) and back to the player. Both only queue camera commands on the
// presentation's second container (the blocking one), chained one after
// another behind a drop of the camera's focus, and return at once.
#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <memory>
#include <vector>

#include "battle/scene/system.h"
#include "battle/unit/unit.h"
#include "stratum/grid.h"
#include "vlib/d3dx_math.h"
#include "vlib/field_port.h"
#include "vlib/input_info.h"

namespace varune::battle {

namespace detail_camera_looks {

// Turns script arguments into a target point, field of view and angles for the camera, with NaN
// standing for a value that was not given. The two looks are linked by look_token and
// camera_reset: do_BTL_LookBoss leaves them set, and do_BTL_LookPlayer uses them to release the
// focus effect and restore the default angles.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr double kReferenceAspect = 16.0 / 9.0;

float coordinate(std::int32_t v) { return v == Interface::kUnset ? kNaN : static_cast<float>(v); }

// The four corner cells of every live unit with the event flag, as (x, 0, y).
std::vector<D3DXVECTOR3> boss_corners(const system_t& system) {
  std::vector<D3DXVECTOR3> points;
  for (const auto& [id, object] : system.units) {
    const auto* unit = dynamic_cast<const unit::unit_t*>(object.get());
    if (!unit || (unit->type_word().foe_flags() & 0x02u) == 0 || !(unit->life() >= 1.0)) continue;
    const auto& a = unit->has_area_t::area;
    const float x0 = coordinate(a.x0), y0 = coordinate(a.y0);
    // The area's far edge is exclusive, so the last cell is one less: x0 4 and x1 6 give corners
    // at 4 and 5. The unset marker is tested before the subtraction, which would otherwise turn it
    // into an ordinary number.
    const float x1 = a.x1 == Interface::kUnset ? kNaN : static_cast<float>(a.x1 - 1);
    const float y1 = a.y1 == Interface::kUnset ? kNaN : static_cast<float>(a.y1 - 1);
    points.emplace_back(x0, 0.0f, y0);
    points.emplace_back(x0, 0.0f, y1);
    points.emplace_back(x1, 0.0f, y0);
    points.emplace_back(x1, 0.0f, y1);
  }
  return points;
}

bool given(float v) { return !std::isnan(v); }

// A requested skip shortens the moves to zero seconds instead of dropping them, so the camera
// commands are still queued with their targets.
double look_seconds(double d) { return input_info::skip_requested() ? 0.0 : d; }

}  // namespace detail_camera_looks
namespace dl = detail_camera_looks;

bool system_t::do_BTL_LookBoss(std::int32_t bosses, float x, float height, float z, float angle1, float angle2,
                               float distance, float fov, float focus, float duration) {
  if (!interface) return false;
  Interface::interface_t& view = *interface;
  Interface::node_ptr node = view.blocking_node()->push(view.make_drop_focus_callback());

  if (dl::given(focus)) {
    const float r = dl::given(distance) ? distance : view.camera_state().focus_range;
    // The range is squared, so a distance of 10 gives 100. The cap is the largest size whose own
    // square still fits a float.
    const float range = std::min(r * r, std::sqrt(std::numeric_limits<float>::max()));
    std::array<float, 26> block{};
    block[0] = 1.0f;
    block[1] = block[2] = block[3] = focus;
    block[4] = 1.0f;
    block[13] = block[14] = block[15] = dl::kNaN;
    block[19] = range;
    block[22] = 1.0f;
    // The token is made once and kept, so a repeated look before the return to the player reuses
    // it.
    if (!look_token) look_token = std::make_shared<std::int32_t>(0);
    node = node->push(view.focus_effect(look_token, block, 0.5, 0.5));
  }

  std::array<float, 3> target{0.0f, 0.0f, 0.0f};
  gameid::UNIT_ID follow = 0;
  if (bosses != 0) {
    const std::vector<D3DXVECTOR3> points = dl::boss_corners(*this);
    // Without a living boss there is no point to look at, and the look fails before a camera move
    // is queued.
    if (points.empty()) return false;
    D3DXVECTOR3 centre;
    float radius = 0.0f;
    const HRESULT sphere = D3DXComputeBoundingSphere(points.data(), static_cast<UINT>(points.size()),
                                                     sizeof(D3DXVECTOR3), &centre, &radius);
    if (sphere < 0) return false;
    float cx = centre.x;
    float cz = centre.z;
    // With bosses, x and z shift the sphere's centre in cell units before the conversion to world
    // space, and height is multiplied by 5, so 2 becomes 10.
    if (dl::given(x) && x != 0.0f) cx += x;
    if (dl::given(z) && z != 0.0f) cz += z;
    const D3DXVECTOR3 p = stratum::point_to_world(stratum::float_point_t{cx, cz}, height * 5.0f);
    target = {p.x, p.y, p.z};
  } else {
    if (const std::shared_ptr<unit::unit_t> player = active_player()) {
      const auto& a = player->has_area_t::area;
      const D3DXVECTOR3 p = stratum::rect_to_world({a.x0, a.y0, a.x1, a.y1});
      target = {p.x, p.y, p.z};
      follow = player->id;
    }
    // Without bosses, each given value replaces that world coordinate of the player's position,
    // unscaled; the others keep following from the player's area, or stay 0 without a player.
    if (dl::given(x)) target[0] = x;
    if (dl::given(height)) target[1] = height;
    if (dl::given(z)) target[2] = z;
  }

  const auto& port = graphic::field_port();
  const double aspect = port.screen_aspect ? port.screen_aspect() : dl::kReferenceAspect;
  // Screens wider than 16:9 get a proportionally larger value: at 21:9 the ratio is 1.3125, so 40
  // becomes 52.5. Narrower screens keep the given one.
  if (dl::given(fov) && aspect > dl::kReferenceAspect)
    fov = static_cast<float>(fov * (aspect / dl::kReferenceAspect));
  const double seconds = dl::look_seconds(duration);
  node = node->push(view.camera_look_over(target, follow, seconds));
  if (dl::given(fov)) node = node->push(view.camera_fov_over(fov, seconds));
  // One given value is enough to queue the angle move; the missing ones are filled from the
  // current camera so that they hold still.
  if (dl::given(angle1) || dl::given(angle2) || dl::given(distance)) {
    const Interface::camera_state_t camera = view.camera_state();
    if (!dl::given(angle1)) angle1 = camera.current[0];
    if (!dl::given(angle2)) angle2 = camera.current[1];
    if (!dl::given(distance)) distance = camera.current[2];
    // Moves of one second or less are not transitions and leave camera_reset alone. The negated
    // test also counts a NaN duration as a transition.
    const bool transition = !(seconds <= 1.0);
    node->push(view.camera_angles_over(angle1, angle2, distance, seconds, transition));
    if (transition) camera_reset = true;
  }
  return true;
}

bool system_t::do_BTL_LookPlayer(float duration) {
  if (!interface) return false;
  Interface::interface_t& view = *interface;
  double seconds = dl::look_seconds(duration);
  Interface::node_ptr node = view.blocking_node()->push(view.make_drop_focus_callback());
  if (look_token) node = node->push(view.make_callback(std::move(look_token)));
  // Empties the member whether or not the callback took it over, so the next boss look with a
  // focus makes a fresh token.
  look_token.reset();
  node = node->push(view.camera_projection_over(dl::kNaN, dl::kNaN, seconds));
  const std::shared_ptr<unit::unit_t> player = active_player();
  if (player) {
    const auto& a = player->has_area_t::area;
    const D3DXVECTOR3 p = stratum::rect_to_world({a.x0, a.y0, a.x1, a.y1});
    node = node->push(view.camera_look_over({p.x, p.y, p.z}, player->id, seconds));
  } else {
    node = node->push(view.camera_look_over({dl::kNaN, dl::kNaN, dl::kNaN}, 0, seconds));
  }
  if (camera_reset) {
    // The request is used up here, so a second return to the player takes the other branch unless
    // a boss look sets it again.
    camera_reset = false;
    const Interface::camera_state_t camera = view.camera_state();
    node->push(view.camera_angles_over(camera.defaults[0], camera.defaults[1], camera.defaults[2], seconds,
                                       !(seconds <= 1.0)));
  } else {
    // The speed-based duration replaces a missing one for this last command only; the commands
    // above were queued with the NaN.
    if (std::isnan(seconds)) seconds = 1.5 * view.camera_state().distance_speed;
    node->push(view.camera_angles_over(dl::kNaN, dl::kNaN, dl::kNaN, seconds, false));
  }
  // The camera commands are queued either way; the result only tells whether there was a player to
  // look at.
  return player != nullptr;
}

}  // namespace varune::battle
