// Reminiscences.
#include "data/reminiscence.h"

#include <algorithm>
#include <cstdio>
#include <mutex>

#include "data/dungeon_modes.h"
#include "data/info_tables.h"
#include "data/save_ports.h"
#include "data/saveload.h"

namespace varune::data {

namespace detail_reminiscence {

// Names are handed out from four slots in turn; for k from 1 to 32 a name takes 9 bytes with its
// terminator.
char g_names[4][16];
int g_ring = 0;
std::mutex g_ring_lock;

std::int32_t script_int(const char* name) {
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(story_save_port().script_variable(name)));
}

}  // namespace detail_reminiscence

using namespace detail_reminiscence;

const char* tuisou_name(std::uint32_t k) {
  int index = 0;
  {
    std::lock_guard<std::mutex> lock(g_ring_lock);
    // The step comes before the use, so the slots go 1, 2, 3, 0.
    if (++g_ring > 3) g_ring = 0;
    index = g_ring;
  }
  std::snprintf(g_names[index], sizeof g_names[index], "Tuisou%02u", k);
  return g_names[index];
}

std::uint32_t reminiscence_mask(std::int32_t floor_id) {
  auto& table = info::reminiscence_table();
  const info::reminiscenceinf_t* row = table.find(floor_id);
  if (!row) return 0;
  const std::int32_t first = row->i32(8), last = row->i32(12);
  if (first > last) return 0;
  // Only the rows present between the bounds are walked; of equal keys the
  // first row counts, as a search by key finds it.
  const auto rows = table.rows();
  // The binary search needs the rows sorted by key; it lands on the first row at or above the
  // lower bound, which itself need not exist.
  const id_less_t less{};
  auto it = std::lower_bound(rows.begin(), rows.end(), first, less);
  std::uint32_t mask = 0;
  bool have_previous = false;
  std::int32_t previous = 0;
  for (; it != rows.end() && it->i32(0) <= last; ++it) {
    // Equal keys are neighbours in sorted rows, so comparing with the last one is enough; keys 10,
    // 10, 12 add the first 10 and the 12.
    if (have_previous && it->i32(0) == previous) continue;
    previous = it->i32(0);
    have_previous = true;
    mask |= it->u32(4);
  }
  return mask;
}

reminiscence_counts_t reminiscence_counts(std::int32_t floor_id) {
  const std::uint32_t mask = reminiscence_mask(floor_id);
  reminiscence_counts_t counts;
  for (std::uint32_t k = 1; k <= 32; ++k) {
    // Reminiscence k sits at bit k - 1: a mask of 5 gives a total of 2, and only flags 1 and 3 are
    // asked for.
    if (!(mask & (1u << (k - 1)))) continue;
    ++counts.total;
    if (script_int(tuisou_name(k)) != 0) ++counts.held;
  }
  return counts;
}

std::vector<std::int32_t> reminiscence_numbers(std::int32_t floor_id) {
  const std::uint32_t mask = reminiscence_mask(floor_id);
  std::vector<std::int32_t> out;
  for (std::int32_t k = 1; k <= 32; ++k)
    if (mask & (1u << (k - 1))) out.push_back(k);
  return out;
}

// A flag already held returns false before the save step, even with save set. The variable is set
// first because the save call receives only its name.
bool carry_reminiscence_flag(const char* name, bool save) {
  if (!name || script_int(name) != 0) return false;
  story_save_port().set_script_variable(name, 1);
  if (save) save_memory_variables(name);
  return true;
}

std::optional<std::int32_t> reminiscence_floor_of(std::int32_t id) {
  // The unsigned cast keeps the shift from spreading a sign bit. Ids with another top byte come
  // back unchanged, without a check that such a floor exists.
  if ((static_cast<std::uint32_t>(id) >> 24) != 0x25) return id;
  const info::floorinf_t* floor = find_floorinf(id);
  if (!floor) return std::nullopt;
  return floor->id();
}

}  // namespace varune::data
