/*
 * Loads the btRange file into a table of range entries keyed by action id and width, finds the
 * entry for a record, and turns its offsets into floor cells. range_table loads the file on first
 * use, find_range_entry_in picks the entry, range_offsets or all_direction_offsets gives its
 * offsets, and expand_range places them at an area and applies the floor rules the flags ask for.
 * Direction, line and gathered lists are made on demand and kept inside the entry, so even a const
 * entry changes. Pointers to entries end when the table is dropped or replaced.
 */
#include "battle/logic/range_table.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <set>
#include <sstream>
#include <string>
#include <unordered_set>

#include "battle/step/orderings.h"
#include "battle/scene/system.h"
#include "battle/unit/hug.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/info_tables.h"
#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/log.h"
#include "stratum/floor.h"
#include "stratum/rogue_map.h"
#include "sys/codepage.h"
#include "sys/local_alloc.h"
#include "vlib/packed_value.h"
#include "vlib/vxlDeserialize.h"

namespace varune::battle::logic {

namespace detail_range_table {

// A coordinate from 64-bit arithmetic: outside int32 it is unset.
std::int32_t narrow(std::int64_t v) {
  if (v < std::numeric_limits<std::int32_t>::min() || v > std::numeric_limits<std::int32_t>::max())
    return stratum::unset_coord;
  return static_cast<std::int32_t>(v);
}

int_point_t moved(int_point_t p, std::int64_t dx, std::int64_t dy) {
  const std::int64_t x = static_cast<std::int64_t>(p.x) + dx;
  const std::int64_t y = static_cast<std::int64_t>(p.y) + dy;
  const std::int32_t nx = narrow(x), ny = narrow(y);
  // An overflow in one coordinate makes the whole point unset: (2147483647, 5) moved by (1, 0)
  // gives unset_point. A sum that equals unset_coord without overflowing is kept as it is.
  if (nx == stratum::unset_coord && x != stratum::unset_coord) return stratum::unset_point;
  if (ny == stratum::unset_coord && y != stratum::unset_coord) return stratum::unset_point;
  return {nx, ny};
}

// Row order: y first, then x. The sorts and the binary search in add_hug_held_cell must agree on
// it.
bool yx_less(const int_point_t& a, const int_point_t& b) { return a.y != b.y ? a.y < b.y : a.x < b.x; }

std::int32_t read_int(const dynamic_value_t& cell, const packed_string_table_t* strings) {
  if (!cell.is_scalar()) return unreadable_offset;
  const auto v = value_as_int32(cell.data, cell.end, strings);
  return v.ok ? v.value : unreadable_offset;
}

point_list_t read_list(const dynamic_value_t& list, const packed_string_table_t* strings) {
  point_list_t out;
  if (!list.is_array()) return out;
  out.reserve(list.elements.size() / 2);
  // Elements are read as x, y pairs and an odd last one is dropped: [1, 0, 2, 0, 3] gives (1, 0)
  // and (2, 0).
  for (std::size_t i = 0; i + 1 < list.elements.size(); i += 2)
    out.push_back({read_int(list.elements[i], strings), read_int(list.elements[i + 1], strings)});
  return out;
}

range_entry_t read_array_entry(std::int32_t id, std::int32_t width, const dynamic_value_t& array,
                               const packed_string_table_t* strings) {
  range_entry_t e;
  e.action_id = id;
  e.width = width;
  e.offsets = std::make_shared<range_offsets_t>();
  const auto& cells = array.elements;
  if (cells.empty()) return e;
  e.flags = static_cast<std::uint32_t>(read_int(cells[0], strings));
  // The number of cells decides the form. Flags and two or more lists make a directional entry,
  // whose first two lists become the bases of the even and the odd directions. Flags and one list
  // make a plain entry used for every direction. Flags alone leave both plain lists empty.
  if (cells.size() >= 3) {
    e.offsets->directions = std::make_unique<std::array<point_list_t, 8>>();
    (*e.offsets->directions)[0] = read_list(cells[1], strings);
    (*e.offsets->directions)[1] = read_list(cells[2], strings);
  } else if (cells.size() == 2) {
    e.offsets->plain[0] = read_list(cells[1], strings);
    e.offsets->plain[1] = e.offsets->plain[0];
  }
  return e;
}

struct reference_t {
  std::int32_t id = 0;
  std::int32_t volume = 1;
  std::int32_t option = 0;
};

std::int32_t member_int(const dynamic_value_t& map, const char* key, std::int32_t fallback,
                        const packed_string_table_t* strings) {
  // The first member with the key decides; a missing, non-scalar or unreadable value gives the
  // fallback.
  for (const dynamic_member_t& m : map.members) {
    if (m.first.view() != key) continue;
    if (!m.second.is_scalar()) return fallback;
    const auto v = value_as_int32(m.second.data, m.second.end, strings);
    return v.ok ? v.value : fallback;
  }
  return fallback;
}

// The source's own cells: (0, 0) for width 1, the w x w block otherwise.
void drop_own_cells(point_list_t& list, std::int32_t w) {
  const auto own = [w](const int_point_t& p) {
    if (w <= 1) return p.x == 0 && p.y == 0;
    return p.x >= 0 && p.x < w && p.y >= 0 && p.y < w;
  };
  list.erase(std::remove_if(list.begin(), list.end(), own), list.end());
}

range_entry_t resolve(const reference_t& ref, std::int32_t id, std::int32_t width, const range_entry_t& source) {
  range_entry_t e;
  e.action_id = id;
  e.width = width;
  e.flags = source.flags;
  if (ref.option & 0x02) e.flags |= range_flag::any_side;
  // A copy either way: direction lists are made per entry width on first
  // use, so two widths never share them.
  e.offsets = std::make_shared<range_offsets_t>(source.offsets ? *source.offsets : range_offsets_t{});
  // The source's width counts here, not the new entry's, because the copied lists belong to the
  // source's block: a width 2 source loses (0, 0), (1, 0), (0, 1) and (1, 1).
  if (ref.option & 0x01) {
    if (e.offsets->directions)
      for (point_list_t& l : *e.offsets->directions) drop_own_cells(l, source.width);
    for (point_list_t& l : e.offsets->plain) drop_own_cells(l, source.width);
  }
  return e;
}

struct table_state_t {
  std::unique_ptr<range_table_t> table;
};

table_state_t& state() {
  static table_state_t s;
  return s;
}

bool on_line(const int_point_t& p) {
  // Widened to 64 bits so that negating the lowest int32 cannot overflow. (3, -3) and (0, 5) are
  // on a line, (2, 1) is not.
  const std::int64_t x = p.x, y = p.y;
  return x == 0 || y == 0 || (x < 0 ? -x : x) == (y < 0 ? -y : y);
}

// The list of direction d of a directional entry, made from the base lists.
point_list_t make_direction(const range_offsets_t& o, std::uint32_t flags, std::int32_t w, std::int32_t d) {
  const point_list_t& source = (d % 2 == 0) ? (*o.directions)[0] : (*o.directions)[1];
  point_list_t out;
  out.reserve(source.size());
  const std::int64_t s = static_cast<std::int64_t>(w) - 1;
  // With the mirror flag the odd base list is reflected instead of turned, which matters for
  // lopsided shapes: at width 1, (2, -1) becomes (2, 1) for direction 3, where a quarter turn
  // gives (1, 2). Reflecting with s keeps the unit's own block on itself.
  if (d % 2 == 1 && (flags & range_flag::mirror)) {
    for (const int_point_t& p : source) {
      std::int64_t x = p.x, y = p.y;
      if (d == 3 || d == 5) y = s - y;
      if (d == 7 || d == 5) x = s - x;
      out.push_back(moved({0, 0}, x, y));
    }
    return out;
  }
  // k counts quarter turns: directions 2 and 3 give 1, directions 6 and 7 give 3. An odd direction
  // turns the diagonal base by the same k as the even one below it.
  const std::int32_t k = d / 2;
  for (const int_point_t& p : source) {
    const std::int64_t x = p.x, y = p.y;
    std::int64_t nx = x, ny = y;
    switch (k) {
      case 1: nx = -y; ny = x; break;
      case 2: nx = -x; ny = -y; break;
      case 3: nx = y; ny = -x; break;
      default: break;
    }
    // A turn about (0, 0) carries a wide block off its own cells, and s shifts it back. At width 2
    // and k = 1, (2, 0) turns to (0, 2) and ends as (1, 2), while the block's own (0, 0) ends as
    // (1, 0).
    if (w > 1) {
      if (k == 1) nx += s;
      if (k == 2) { nx += s; ny += s; }
      if (k == 3) ny += s;
    }
    out.push_back(moved({0, 0}, nx, ny));
  }
  return out;
}

void ensure_direction(const range_entry_t& e, range_offsets_t& o, std::int32_t d) {
  point_list_t& list = (*o.directions)[static_cast<std::size_t>(d)];
  // Lists 0 and 1 are the loaded bases and are not made here. The others are filled on first need
  // and kept; if the base is empty they stay empty.
  if (list.empty() && d > 1) list = make_direction(o, e.flags, e.width, d);
}

range_offsets_t& line_offsets(const range_entry_t& e) {
  if (!e.line) {
    if (!e.offsets) e.offsets = std::make_shared<range_offsets_t>();
    // Every direction list first, so the result does not depend on which
    // directions were asked for before.
    if (e.offsets->directions)
      for (std::int32_t d = 0; d < 8; ++d) ensure_direction(e, *e.offsets, d);
    // The filter works on a separate copy, so the full lists stay whole for list index 0.
    e.line = std::make_shared<range_offsets_t>(*e.offsets);
    const auto keep = [](point_list_t& l) { l.erase(std::remove_if(l.begin(), l.end(), [](const int_point_t& p) { return !on_line(p); }), l.end()); };
    if (e.line->directions)
      for (point_list_t& l : *e.line->directions) keep(l);
    // Slot 1 is the one read for list index 1. When the filter empties a list that had cells, (0,
    // 0) stands in for them.
    const bool had = !e.line->plain[1].empty();
    keep(e.line->plain[1]);
    if (had && e.line->plain[1].empty()) e.line->plain[1].push_back({0, 0});
  }
  return *e.line;
}

range_offsets_t& offsets_of(const range_entry_t& e, std::int32_t list_index) {
  if (list_index == 1) return line_offsets(e);
  if (!e.offsets) e.offsets = std::make_shared<range_offsets_t>();
  return *e.offsets;
}

std::uint64_t cell_key(const int_point_t& p) {
  // Each half passes through uint32 so that a negative y does not spread its sign into the x half:
  // (1, -1) gives 0x00000001FFFFFFFF.
  return (static_cast<std::uint64_t>(static_cast<std::uint32_t>(p.x)) << 32) | static_cast<std::uint32_t>(p.y);
}

bool inside(const cell_rect_t& r, const int_point_t& p) {
  // The far edges are outside: an area (5, 5, 7, 7) holds x 5 and 6, but not 7.
  return p.x >= r.x0 && p.x < r.x1 && p.y >= r.y0 && p.y < r.y1;
}

float distance_sq(const stratum::float_point_t& c, const int_point_t& p) {
  const float dx = static_cast<float>(p.x) - c.x;
  const float dy = static_cast<float>(p.y) - c.y;
  return dx * dx + dy * dy;
}

void sort_by_distance(point_list_t& cells, const stratum::float_point_t& centre) {
  // Cells at equal distance stand in whatever order battle_sort gives them. expand_range cuts the
  // list at the first failing cell, so another sort could change which cells survive.
  step::battle_sort(cells.begin(), cells.end(),
                    [&](const int_point_t& a, const int_point_t& b) { return distance_sq(centre, a) < distance_sq(centre, b); });
}

// King-move distance to the area (its four corner cells), in 64 bits.
std::int64_t distance_to_area(const cell_rect_t& r, const int_point_t& p) {
  const auto king = [](std::int64_t x0, std::int64_t y0, std::int64_t x1, std::int64_t y1) {
    return std::max(x0 > x1 ? x0 - x1 : x1 - x0, y0 > y1 ? y0 - y1 : y1 - y0);
  };
  const std::int64_t x = p.x, y = p.y;
  if (static_cast<std::int64_t>(r.x1) == static_cast<std::int64_t>(r.x0) + 1 &&
      static_cast<std::int64_t>(r.y1) == static_cast<std::int64_t>(r.y0) + 1)
    return king(x, y, r.x0, r.y0);
  // x1 and y1 are exclusive, so the last corner lies one before them: for a 2 x 2 area at (0, 0),
  // cell (3, 0) is 2 away, measured to (1, 0).
  const std::int64_t cx[2] = {r.x0, static_cast<std::int64_t>(r.x1) - 1};
  const std::int64_t cy[2] = {r.y0, static_cast<std::int64_t>(r.y1) - 1};
  std::int64_t best = std::numeric_limits<std::int64_t>::max();
  for (const std::int64_t ax : cx)
    for (const std::int64_t ay : cy) best = std::min(best, king(x, y, ax, ay));
  return best;
}

// Moves every list cell joined to the reached set by a chain of touching
// cells into the result (passes in list order until one moves nothing).
void join_passes(point_list_t& list, point_list_t& result, std::unordered_set<std::uint64_t>& reached) {
  // Cells joined earlier in a pass already count for later ones. With (0, 0) reached and the list
  // (2, 0), (1, 0), the first pass takes (1, 0) and the second (2, 0). Each repeat needs a
  // removal, so the loop ends; what stays in the list was not joined.
  for (bool moved_any = true; moved_any;) {
    moved_any = false;
    for (std::size_t i = 0; i < list.size();) {
      const int_point_t c = list[i];
      bool touches = false;
      for (std::int32_t d = 0; d < 8 && !touches; ++d) {
        const int_point_t step = stratum::dir_offset(d);
        touches = reached.count(cell_key(moved(c, step.x, step.y))) != 0;
      }
      if (!touches) {
        ++i;
        continue;
      }
      reached.insert(cell_key(c));
      result.push_back(c);
      list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
      moved_any = true;
    }
  }
}

void add_area_cells(std::unordered_set<std::uint64_t>& reached, const cell_rect_t& r) {
  // Bounded: a parked or odd area adds at most its first 4096 cells.
  std::size_t n = 0;
  for (std::int64_t y = r.y0; y < r.y1 && n < 4096; ++y)
    for (std::int64_t x = r.x0; x < r.x1 && n < 4096; ++x, ++n)
      reached.insert(cell_key({static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)}));
}

}  // namespace detail_range_table

range_offsets_t::range_offsets_t(const range_offsets_t& other) : plain(other.plain) {
  // The array sits behind a unique_ptr and is copied by hand, so resolve and line_offsets can
  // change their copy without touching the source's lists.
  if (other.directions) directions = std::make_unique<std::array<point_list_t, 8>>(*other.directions);
}

void load_range_table(range_table_t& table, const std::uint8_t* begin, const std::uint8_t* end) {
  using namespace detail_range_table;
  // doc owns the string table that strings points to, so it must live until the last value is
  // read.
  const dynamic_document_t doc = decode_dynamic_value(begin, end);
  if (!doc.root.is_table()) return;
  const packed_string_table_t* strings = doc.strings.get();
  using key_t = std::pair<std::int32_t, std::int32_t>;
  std::map<key_t, reference_t> pending;
  for (const dynamic_member_t& id_member : doc.root.members) {
    if (!id_member.second.is_table()) continue;
    const std::int32_t id = packed_text_to_int32(id_member.first.view());
    for (const dynamic_member_t& width_member : id_member.second.members) {
      const std::int32_t width = packed_text_to_int32(width_member.first.view());
      const dynamic_value_t& v = width_member.second;
      // An array carries its own lists. A table names another entry by id and volume, the source's
      // width, and waits in pending because that source may come later in the file.
      if (v.is_array()) {
        table[{id, width}] = read_array_entry(id, width, v, strings);
      } else if (v.is_table()) {
        pending[{id, width}] = {member_int(v, "id", 0, strings), member_int(v, "volume", 1, strings),
                                member_int(v, "option", 0, strings)};
      }
    }
  }
  // A reference resolves once its source is in the table; chains resolve
  // from their far end, cycles and dangling references are dropped. Each
  // reference is visited a bounded number of times.
  std::set<key_t> dead;
  for (auto it = pending.begin(); it != pending.end(); ++it) {
    if (table.count(it->first) || dead.count(it->first)) continue;
    std::vector<key_t> path;
    std::set<key_t> on_path;
    key_t k = it->first;
    bool ok = false;
    // Follows the chain until it meets an entry in the table. If A refers to B, B to C, and C is
    // loaded, path holds A, B; it is then resolved backwards, B before A, so that table.at finds
    // each source.
    for (;;) {
      if (table.count(k)) {
        ok = true;
        break;
      }
      const auto p = pending.find(k);
      // A missing source, a key already known to fail and a loop back onto this path all end the
      // walk without success. The whole path then goes into dead, which spares later walks the
      // same steps.
      if (p == pending.end() || dead.count(k) || on_path.count(k)) break;
      path.push_back(k);
      on_path.insert(k);
      k = {p->second.id, p->second.volume};
    }
    if (!ok) {
      dead.insert(path.begin(), path.end());
      continue;
    }
    for (auto r = path.rbegin(); r != path.rend(); ++r) {
      const reference_t& ref = pending[*r];
      const range_entry_t& source = table.at({ref.id, ref.volume});
      table[*r] = resolve(ref, r->first, r->second, source);
    }
  }
}

range_table_t& range_table() {
  auto& s = detail_range_table::state();
  if (s.table) return *s.table;
  // The empty table is stored before loading, so a missing path or file leaves it empty and is not
  // tried again until drop_range_table.
  s.table = std::make_unique<range_table_t>();
  const char* path = GetFilePath(CurrentDataPathTable, 5, "btRange");
  if (!path) return *s.table;
  const std::wstring wide = sys::Cp932ToWide(path);
  const sys::LocalBlock block = LoadFileBlockW(wide.c_str());
  if (!block) return *s.table;
  load_range_table(*s.table, block.data(), block.data() + block.size());
  return *s.table;
}

void drop_range_table() { detail_range_table::state().table.reset(); }

void install_range_table(range_table_t table) {
  // The former table is freed here, so entries found earlier must not be used after this call.
  detail_range_table::state().table = std::make_unique<range_table_t>(std::move(table));
}

const range_entry_t* find_range_entry_in(const range_table_t& table, const range_record_t& record,
                                         std::int32_t width, std::size_t followers) {
  if (width <= 0) return nullptr;
  // With widths 1 and 3 in the table, a request for width 2 gets the entry of width 1. An id that
  // has just larger widths gives null.
  const auto lookup = [&table](std::int32_t id, std::int32_t w) -> const range_entry_t* {
    // The nearest width at or below w that has an entry.
    auto it = table.upper_bound({id, w});
    if (it == table.begin()) return nullptr;
    --it;
    if (it->first.first != id || it->first.second < 1) return nullptr;
    return &it->second;
  };
  const range_entry_t* e = lookup(record.action_id, width);
  if (!e) return nullptr;
  if (e->flags & range_flag::follower_count) {
    // The id moves up by the follower count less one, and no followers count as 2: id 100 becomes
    // 102 for three followers and 101 for none. If that id has no fitting entry, the record's own
    // entry stays.
    const std::int64_t s = followers == 0 ? 2 : static_cast<std::int64_t>(followers);
    if (s != 1) {
      const std::int64_t id = static_cast<std::int64_t>(record.action_id) - 1 + s;
      if (id >= std::numeric_limits<std::int32_t>::min() && id <= std::numeric_limits<std::int32_t>::max())
        if (const range_entry_t* v = lookup(static_cast<std::int32_t>(id), width)) e = v;
    }
  }
  // The flag is read from the entry chosen so far, which the follower step may have replaced, but
  // ids are counted from the record's own. With id 100 and n = 3, entry 103 wins over 102 and 101;
  // if none of them fits, e is returned.
  if ((e->flags & range_flag::counted) && !record.counts.empty()) {
    std::int64_t n = 0;
    for (const auto& [row, count] : record.counts)
      if (row) n += static_cast<std::int64_t>(row->value_a()) * static_cast<std::int64_t>(count);
    if (n >= 1) {
      // The first existing id in (id, id + n], walking down: only ids the
      // table holds are visited.
      const std::int64_t base = record.action_id;
      const std::int64_t top = std::min<std::int64_t>(base + n, std::numeric_limits<std::int32_t>::max());
      auto it = table.upper_bound({static_cast<std::int32_t>(top), std::numeric_limits<std::int32_t>::max()});
      while (it != table.begin()) {
        --it;
        const std::int64_t id = it->first.first;
        if (id <= base) break;
        if (const range_entry_t* v = lookup(it->first.first, width)) return v;
        // Skip the rest of this id's widths.
        it = table.lower_bound({it->first.first, std::numeric_limits<std::int32_t>::min()});
      }
    }
  }
  return e;
}

const range_entry_t* find_range_entry(const range_record_t& record, std::int32_t width) {
  const auto& followers = data::keyed_section_t::entries_b(data::game_record().avalet);
  return find_range_entry_in(range_table(), record, width, followers.size());
}

void range_offsets(const range_entry_t& entry, point_list_t& out, std::int32_t list_index, std::int32_t direction) {
  using namespace detail_range_table;
  // Cells are appended, which all_direction_offsets relies on to gather eight lists into one.
  // Direction 8 passes this check because a plain entry gives the same list for any direction.
  if (direction < 0 || direction > 8) return;
  const std::size_t i = list_index == 1 ? 1 : 0;
  range_offsets_t& o = offsets_of(entry, list_index);
  if (!o.directions) {
    out.insert(out.end(), o.plain[i].begin(), o.plain[i].end());
    return;
  }
  if (direction == 8) {
    LogPrintf("battle: range %#x width %d has no list for direction 8.", static_cast<unsigned>(entry.action_id),
              entry.width);
    return;
  }
  ensure_direction(entry, o, direction);
  const point_list_t& list = (*o.directions)[static_cast<std::size_t>(direction)];
  out.insert(out.end(), list.begin(), list.end());
}

const point_list_t& all_direction_offsets(const range_entry_t& entry, std::int32_t list_index) {
  using namespace detail_range_table;
  const std::size_t i = list_index == 1 ? 1 : 0;
  range_offsets_t& o = offsets_of(entry, list_index);
  point_list_t& plain = o.plain[i];
  // For a directional entry the plain slot caches the sorted union of the eight directions, so it
  // is gathered once. A loaded plain list is returned in its own order, unsorted. The result is
  // never empty, as (0, 0) stands in.
  if (!plain.empty()) return plain;
  point_list_t gathered;
  if (o.directions)
    for (std::int32_t d = 0; d < 8; ++d) range_offsets(entry, gathered, list_index, d);
  if (gathered.empty()) {
    gathered.push_back({0, 0});
  } else {
    sort_unique_cells(gathered);
  }
  plain = std::move(gathered);
  return plain;
}

void sort_cells(point_list_t& cells) { std::sort(cells.begin(), cells.end(), detail_range_table::yx_less); }

void sort_unique_cells(point_list_t& cells) {
  sort_cells(cells);
  // std::unique drops only neighbouring duplicates, so the sort has to come first.
  cells.erase(std::unique(cells.begin(), cells.end()), cells.end());
}

void sorted_range_offsets(const range_entry_t& entry, point_list_t& out, std::int32_t list_index,
                          std::int32_t direction) {
  range_offsets(entry, out, list_index, direction);
  // Sorts out as a whole, with the cells it held before the call, and leaves duplicates in.
  sort_cells(out);
}

void range_offsets_of_id(point_list_t& out, std::int32_t action_id, std::int32_t list_index, std::int32_t direction) {
  range_record_t record;
  record.action_id = action_id;
  // Looks up width 1 without any counts; an id that has no entry adds nothing.
  if (const range_entry_t* e = find_range_entry(record, 1)) sorted_range_offsets(*e, out, list_index, direction);
}

const unit::area_t& area_of(const unit::unit_t& unit) { return unit.has_area_t::area; }

std::shared_ptr<unit::unit_t> live_held_unit(const unit::unit_t& u) {
  if (!u.hug) return nullptr;
  std::shared_ptr<unit::unit_t> held = u.hug->held.lock();
  // The link must still stand from the other end: a held unit whose own partner has expired counts
  // as not held, just as one below 1.0 life does.
  if (!held || held->life() < 1.0) return nullptr;
  if (!held->hug_partner.lock()) return nullptr;
  return held;
}

void add_hug_held_cell(point_list_t& cells, const unit::unit_t& unit) {
  const std::shared_ptr<unit::unit_t> held = live_held_unit(unit);
  if (!held) return;
  // The binary search needs yx order, and the insert keeps that order without adding a duplicate.
  // When no unit is held, the list keeps the order it came in.
  sort_cells(cells);
  const int_point_t p{area_of(*held).x0, area_of(*held).y0};
  const auto it = std::lower_bound(cells.begin(), cells.end(), p, detail_range_table::yx_less);
  if (it == cells.end() || !(*it == p)) cells.insert(it, p);
}

std::int32_t rule_room_index(const system_t* system, int_point_t p) {
  if (!system || !system->stratum || !*system->stratum) return -1;
  const stratum::implement_t& f = *system->stratum->get();
  const stratum::grid_no n = f.cell_of(p);
  return n < 0 ? -1 : f.room_of_cell(n);
}

bool cell_open(const system_t* system, int_point_t p) { return rule_cell(system, p).walkable != 0; }

point_list_t expand_range(const point_list_t& offsets, const range_entry_t* entry, const system_t* system,
                          const unit::unit_t* actor, const cell_rect_t& area, bool hug_flag, std::int32_t last_flag) {
  using namespace detail_range_table;
  point_list_t list;
  list.reserve(offsets.size() + 1);
  for (const int_point_t& o : offsets) list.push_back(moved(o, area.x0, area.y0));
  if (hug_flag && actor && last_flag == 1) add_hug_held_cell(list, *actor);
  // Without the floor filter or ray flag the placed cells go back as they are, and the other flags
  // have no effect here.
  if (!entry || !(entry->flags & (range_flag::floor_filter | range_flag::ray))) return list;
  const std::uint32_t flags = entry->flags;
  const stratum::float_point_t centre = stratum::rect_center(area);

  point_list_t near;
  // Wall cells close to the area are set aside before the filters below can drop them, and are put
  // back afterwards.
  if (flags & range_flag::near_cells) {
    for (const int_point_t& c : list)
      if (distance_to_area(area, c) < 2 && rule_cell(system, c).kind == ROGUE::TILE_WALL) near.push_back(c);
  }

  if (!(flags & range_flag::ray)) {
    list.erase(std::remove_if(list.begin(), list.end(), [&](const int_point_t& c) { return !cell_open(system, c); }),
               list.end());
  } else {
    // The ray works outwards from the area's centre and cuts at the first cell that fails, even if
    // farther cells would pass.
    sort_by_distance(list, centre);
    std::unordered_set<std::uint64_t> before;
    std::size_t keep = list.size();
    for (std::size_t i = 0; i < list.size(); ++i) {
      const int_point_t c = list[i];
      bool passes = false;
      // The cell itself is not tested for being open; it passes through an open neighbour n. An n
      // inside the area is enough. Otherwise the cell beyond n must be open too, and with at_unit
      // n must have passed before. For an area at (0, 0), cell (2, 0) passes through (1, 0) when
      // (1, 0) is open and lies in the area, or when (0, 0) is open as well.
      for (std::int32_t d = 0; d < 8 && !passes; ++d) {
        const int_point_t step = stratum::dir_offset(d);
        const int_point_t n = moved(c, step.x, step.y);
        if (!cell_open(system, n)) continue;
        if (inside(area, n)) {
          passes = true;
          break;
        }
        if (!cell_open(system, moved(n, step.x, step.y))) continue;
        passes = !(flags & range_flag::at_unit) || before.count(cell_key(n)) != 0;
      }
      if (!passes) {
        keep = i;
        // A cut at the very first cell would empty the list; with at_unit and hug_flag that cell
        // stays if it lies in the area.
        if (i == 0 && (flags & range_flag::at_unit) && hug_flag && inside(area, c)) keep = 1;
        break;
      }
      before.insert(cell_key(c));
    }
    list.resize(keep);
  }

  if (!near.empty()) {
    if (list.empty()) {
      list = std::move(near);
    } else {
      list.insert(list.end(), near.begin(), near.end());
    }
    // The added cells can repeat kept ones and break the distance order, so duplicates go first
    // and the order is then restored.
    sort_unique_cells(list);
    sort_by_distance(list, centre);
  }

  if (flags & range_flag::room_rule) {
    // The room is that of the first area cell, row by row, that has one. If none has, cells are
    // kept by chains of touching cells from the area instead.
    std::int32_t room = -1;
    for (std::int64_t y = area.y0; y < area.y1 && room < 0; ++y)
      for (std::int64_t x = area.x0; x < area.x1 && room < 0; ++x)
        room = rule_room_index(system, {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)});
    if (room >= 0) {
      list.erase(std::remove_if(list.begin(), list.end(),
                                [&](const int_point_t& c) { return rule_room_index(system, c) != room; }),
                 list.end());
    } else {
      std::unordered_set<std::uint64_t> reached;
      add_area_cells(reached, area);
      point_list_t result;
      join_passes(list, result, reached);
      sort_unique_cells(result);
      list = std::move(result);
    }
  }

  if (flags & range_flag::at_unit) {
    std::unordered_set<std::uint64_t> reached;
    add_area_cells(reached, area);
    point_list_t result;
    // The cell of a 1 x 1 area has no reached neighbour at the start, so join_passes alone would
    // drop it when nothing else joins. With hug_flag it is taken first. Just the front is looked
    // at, so the order left by the steps above matters.
    if (hug_flag && !list.empty() && inside(area, list.front())) {
      reached.insert(cell_key(list.front()));
      result.push_back(list.front());
      list.erase(list.begin());
    }
    join_passes(list, result, reached);
    // The joined cells come back in yx order, no longer by distance from the centre.
    sort_unique_cells(result);
    list = std::move(result);
  }
  return list;
}

std::string dump_range_table(const range_table_t& table) {
  std::ostringstream out;
  const auto list = [&out](const point_list_t& l) {
    out << "[";
    for (std::size_t i = 0; i < l.size(); ++i) out << (i ? " " : "") << l[i].x << "," << l[i].y;
    out << "]";
  };
  for (const auto& [key, e] : table) {
    char flags[16];
    std::snprintf(flags, sizeof flags, "%#x", e.flags);
    out << "(" << key.first << ", " << key.second << ") " << flags;
    // A directional entry prints its two base lists alone, so the text does not depend on which
    // directions were asked for before.
    if (e.directional()) {
      out << " base ";
      list((*e.offsets->directions)[0]);
      out << " diagonal ";
      list((*e.offsets->directions)[1]);
    } else if (e.offsets) {
      out << " plain ";
      list(e.offsets->plain[0]);
    }
    out << "\n";
  }
  return out.str();
}

}  // namespace varune::battle::logic
