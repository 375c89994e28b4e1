#pragma once
// Rebuilding a battle from the battle state record of a loaded game: the
// record is read into a fresh core, the floor is made again from its
// descriptor and seeds, every unit and floor object comes back under a new
// id (stored ids are translated), the presentation is rebuilt and the floor
// entry and the milestones already reached are replayed.
#include <memory>
#include <set>
#include <string_view>
#include <vector>

#include "battle/unit/object.h"

namespace varune {
class packed_value_t;
}
namespace varune::info {
struct unitinf_t;
}

namespace varune::battle {

class system_t;
namespace unit {
class lower_t;
class unit_t;
}  // namespace unit

// Stage names reach the stage file lookups: a name with "..", a drive
// letter or a leading separator is refused (names from save files only).
bool stage_name_allowed(std::string_view name);

// A floor object from a "lowers" element: a trap for the trap kinds (3, 4,
// 5, 12), an item for the item kinds (6 to 11), else a plain object; null
// when the element names no known row.
std::shared_ptr<unit::lower_t> load_lower(system_t& system, const packed_value_t& element);
// The same for a row the caller found: the kind of the row picks the
// object; one serial number is taken whatever the kind.
std::shared_ptr<unit::lower_t> load_lower(system_t* system, std::int32_t& serial, const info::unitinf_t* row,
                                          const packed_value_t& element);

// The working maps of one restore.
struct restore_context_t {
  unit::id_map_t old_to_new;
  unit::id_map_t new_to_old;
  std::vector<std::shared_ptr<unit::object_t>> restored_valets;
  std::set<std::int32_t> marker_ids;
};
// Every map element of the saved list restored as a unit (floor object);
// elements of other kinds are skipped. The last one restored, or null.
std::shared_ptr<unit::unit_t> restore_units(system_t& system, const packed_value_t& list, restore_context_t& context);
std::shared_ptr<unit::lower_t> restore_lowers(system_t& system, const packed_value_t& list,
                                             restore_context_t& context);

// The restore on a core just built for it; true.
bool do_BTL_RestoreData(system_t& system, const packed_value_t& record);

// BTL_HasRestore: the loaded game holds battle bytes.
bool has_restore();
// BTL_RestoreData: consumes the bytes, builds a new battle and restores it;
// bytes that hold no non-empty record release the battle (false).
bool restore_data();

}  // namespace varune::battle
