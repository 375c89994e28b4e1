#pragma once
// Presentation orders: what the battle logic decided, written down for the
// presentation to play later. Logic appends orders to a vector; the
// presentation plays them in vector order through order_visitor (accept is
// not const: playing may move held objects out). Orders never point into
// live units: they carry ids and copies.
#include <cstdint>
#include <memory>
#include <vector>

#include "battle/records/gameid.h"
#include "battle/ports/facade.h"
#include "battle/ports/order_list.h"
#include "vlib/noncopyable.h"

namespace varune::battle::act {

using gameid::UNIT_ID;
// A floor rectangle (left, top, right, bottom); kUnset coordinates are NaN
// once converted to a float point.
using rect_t = Interface::grid_rect_t;
// A grid point (x, y).
using point_t = Interface::cell_t;
using Interface::footer_value_t;
using Interface::kUnset;

class order_visitor;
struct play_context_t;

class order_t {
 public:
  virtual ~order_t() = default;
  virtual void accept(order_visitor& visitor) = 0;
};

class base_t : public order_t, public noncopyable {};

// Orders that join a unit's command chain.
class toppable_t : public base_t {
 public:
  explicit toppable_t(std::int32_t lane_value = 2) : lane(lane_value) {}
  // False skips the order entirely.
  virtual bool is_active() const { return true; }

  UNIT_ID unit = 0;               // the unit whose chain this order joins
  std::vector<UNIT_ID> units;     // several units' chains
  bool follow_chain = false;      // "mode byte a"
  bool wait_idle = true;          // "mode byte b"
  std::int32_t lane = 2;          // 2 = the main container, else the second
  play_context_t* context = nullptr;  // the context playing it; null outside play
  bool fresh = true;              // cleared after the first play
};

// Orders that choose their own predecessor (actions, movements).
class busiable_t : public base_t {};

// Second base of the top-level orders that name a target unit.
struct has_target_t {
  UNIT_ID target = 0;
};

class turnend_t : public base_t {
 public:
  void accept(order_visitor& visitor) override;

  bool first_flag = false;
  bool reset_rhythm = false;  // the movement rhythm starts afresh
};

}  // namespace varune::battle::act
