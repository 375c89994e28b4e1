#pragma once
// Battle objects: everything that stands on the battle floor. Units act
// (unit.h); floor objects ("lowers") only lie on a cell. The battle scene
// core owns every object through shared pointers; everything else refers to
// an object by its id or by a weak pointer.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "battle/records/gameid.h"
#include "battle/records/turn_key.h"
#include "vlib/basic_string.h"
#include "vlib/noncopyable.h"
#include "vlib/rng.h"

namespace varune {
class packed_value_t;
class value_writer_base_t;
namespace info {
struct unitinf_t;
}
}  // namespace varune

namespace varune::battle {
class system_t;
}

namespace varune::battle::logic {
class log_t;
class pc_t;
class ai_t;
}  // namespace varune::battle::logic

namespace varune::battle::unit {

class hug_t;

// A half-open cell rectangle: x1 = x0 + size, y1 = y0 + size.
struct area_t {
  std::int32_t x0 = 0;
  std::int32_t y0 = 0;
  std::int32_t x1 = 0;
  std::int32_t y1 = 0;

  friend bool operator==(const area_t&, const area_t&) = default;
};

// One entry of object_t::entries: (row id, 0, kind).
struct object_entry_t {
  std::int32_t row_id = 0;
  std::int32_t value = 0;
  std::int32_t kind = 0;
};

// The construction record of every object (units and floor objects).
struct object_init_t {
  system_t* system = nullptr;
  gameid::UNIT_ID id = 0;
  const info::unitinf_t* row = nullptr;
  std::shared_ptr<void> attachment;
  std::int32_t x = 0;
  std::int32_t z = 0;
  std::int32_t dir = 4;
  std::uint32_t seeds[2] = {0, 0};  // low word, high word
  std::uint32_t type = 0;
  std::shared_ptr<logic::log_t> log;
  std::shared_ptr<logic::ai_t> ai;
  std::shared_ptr<logic::pc_t> pc;
  std::int32_t general = 0;
  std::int32_t life_meter = 0;  // units only: the second "general" item
  std::shared_ptr<hug_t> hug;
  // Read only by the NPC kinds.
  std::int32_t npc_tail[4] = {0, 0, 0, 0};
  // Floor objects: the words after z keep their meanings (a trap's number
  // in dir, its extra flag and remaining count in the seed words; an item's
  // id in dir, its flag word in the second seed word, its count and owner
  // in npc_tail); an item's info row has a typed place here instead of the
  // first seed word.
  const info::unitinf_t* item_info = nullptr;
  // A restored enemy's saved state (the bytes of its "npc" key).
  std::vector<std::uint8_t> npc_state;
};

// The id of the next object: 0x20000000 | (serial & 0xFFFFFF); the serial
// advances by one.
gameid::UNIT_ID next_object_id(std::int32_t& serial);
// A unit's seeds from the battle's four seed words: q = id / 7; the high word
// is word q mod 4 rotated left by q mod 32, the low word word id mod 4 rotated
// left by id mod 31; both 0 give the standard seed 0x0139408DCBBF7A44.
// {low, high}.
std::array<std::uint32_t, 2> unit_seed_words(gameid::UNIT_ID id, const std::uint32_t (&words)[4]);

// Old id -> new id, for a restored battle.
using id_map_t = std::map<gameid::UNIT_ID, gameid::UNIT_ID>;

class object_t : public noncopyable, public std::enable_shared_from_this<object_t> {
 public:
  explicit object_t(const object_init_t& init);
  virtual ~object_t();

  // Writes the saved form (a map) key by key.
  virtual void save(value_writer_base_t& writer) const;
  // Re-resolves links to other objects after a restore.
  virtual void relink(const id_map_t& ids);
  // Hands the attachment to the object's presentation actor.
  virtual void attach_actor();
  // The actor of the object's id keeps the attachment, or `hold` (nothing
  // without an actor or without the object to keep).
  void attach_to_actor();
  void attach_to_actor(const std::shared_ptr<void>& hold);
  // Group-1 text of the current row's id (a transformed unit shows its new
  // name).
  virtual basic_string_t<char> name() const;
  virtual basic_string_t<char> display_name() const;
  // name(), or "R(<initial row id>)" when it is empty.
  virtual basic_string_t<char> debug_name() const;
  virtual std::vector<object_entry_t> entries(std::int32_t kind) const;
  virtual void append_entries(std::vector<object_entry_t>& list, std::int32_t kind) const;
  virtual bool entry_allowed(std::int32_t kind) const;
  virtual const area_t* area() const = 0;
  virtual bool is_present() const;

  system_t* system;
  gameid::UNIT_ID id;
  std::shared_ptr<void> attachment;
  const info::unitinf_t* initial_row;
  const info::unitinf_t* current_row;
  // Where the object stands in the battle's turn order; the battle re-keys
  // an object whose key is taken.
  turn_key_t order_key;
  // Held while the player's view hides the object; empty while it is shown.
  std::shared_ptr<void> view_token;
};

}  // namespace varune::battle::unit
