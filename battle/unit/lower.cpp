/*
 * Builds floor objects, writes and reads their saved form, and answers which of them lie on a cell
 * or in a rectangle. A saved map becomes a construction record whose shared words (dir, seeds,
 * npc_tail) carry a trap's or an item's values, and the constructors unpack those same words. The
 * index sorts its entries by cell number lazily: adding or bumping only changes the version, and
 * the next lookup recomputes the cells. A moved object is therefore found at its old cell until
 * the version changes.
 */
#include "battle/unit/lower.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <utility>

#include "data/item_names.h"
#include "stratum/grid.h"
#include "vlib/packed_value.h"
#include "vlib/packed_writer.h"

namespace varune::battle::unit {

namespace detail_lower {

// A null v, as find gives for a missing key, answers false, so callers need no check of their own.
bool is_integer(const packed_value_t* v) {
  return v && v->is_view() && (v->type() == packed_int || v->type() == packed_uint);
}

packed_result_t<std::int32_t> integer(const packed_value_t& map, const char* key) {
  const packed_value_t* v = map.find(key);
  if (!is_integer(v)) return {};
  return v->as_int32();
}

object_init_t plain_record(system_t* system, std::int32_t& serial, const info::unitinf_t* row,
                           const packed_value_t& map) {
  object_init_t init;
  init.system = system;
  // Takes an id even when "x" or "z" turns out to be missing; the order in which records are built
  // decides the ids.
  init.id = next_object_id(serial);
  init.row = row;
  // Only a neutral start: the trap loader puts "no" here and the item loader the item id.
  init.dir = 0;
  if (const auto x = integer(map, "x"); x.ok) init.x = x.value;
  if (const auto z = integer(map, "z"); z.ok) init.z = z.value;
  return init;
}

}  // namespace detail_lower

// The area is half-open: cell (4, 7) gives {4, 7, 5, 8}, which the index queries count as one
// cell.
lower_t::lower_t(const object_init_t& init)
    : object_t(init), has_lt_t(init.x, init.z), cell_area_{init.x, init.z, init.x + 1, init.z + 1} {}

void lower_t::save(value_writer_base_t& writer) const {
  object_t::save(writer);
  writer.member("x", cell_x);
  writer.member("z", cell_z);
}

const area_t* lower_t::area() const { return &cell_area_; }

// The cell fields and the stored area must change together, since area() hands out the stored
// block. The x and z views follow by themselves because they point at the cell fields.
void lower_t::move_to(std::int32_t x, std::int32_t z) {
  cell_x = x;
  cell_z = z;
  cell_area_ = {x, z, x + 1, z + 1};
}

// rem travels through an unsigned seed word and back, so a negative count survives the trip.
ltrap_t::ltrap_t(const object_init_t& init)
    : lower_t(init), ext((init.seeds[0] & 0xFFu) != 0), rem(static_cast<std::int32_t>(init.seeds[1])), no(init.dir) {}

// Leaves out values equal to the defaults that ltrap_init_from_save fills in, so a default must
// change in both places or saved traps load differently.
void ltrap_t::save(value_writer_base_t& writer) const {
  lower_t::save(writer);
  if (no != 0) writer.member("no", no);
  if (ext) writer.member("ext", true);
  if (rem != kTrapNoCount) writer.member("rem", rem);
}

basic_string_t<char> ltrap_t::display_name() const {
  basic_string_t<char> plain = name();
  if (rem == kTrapNoCount) return plain;
  std::string text(plain.view());
  // The longest text, "(-2147483648)", takes 13 characters and a terminator, so 16 bytes hold any
  // 32-bit count.
  char count[16];
  std::snprintf(count, sizeof count, "(%d)", rem);
  return basic_string_t<char>(text + count);
}

litem_t::litem_t(const object_init_t& init) : lower_t(init) {
  item.id = init.dir;
  item.info = init.item_info;
  item.flags = init.seeds[1];
  item.count = init.npc_tail[0];
  item.level_bits = static_cast<std::uint32_t>(init.npc_tail[1]);
  // Without the flag bit the record's append words are ignored and the item keeps its initial
  // ones.
  if ((item.flags & 0x01u) != 0) {
    item.appends[0] = init.npc_tail[2];
    item.appends[1] = init.npc_tail[3];
  }
}

void litem_t::save(value_writer_base_t& writer) const {
  lower_t::save(writer);
  if (item.id == 0) return;
  auto array = writer.member_array("item");
  data::write_slot_value(item, array);
}

basic_string_t<char> litem_t::name() const { return data::format_item_name(item, 0, 5, 10, 3, 8, true, true, false); }

basic_string_t<char> litem_t::display_name() const {
  return data::format_item_name(item, 0, 3, 8, 3, 8, true, true, false);
}

basic_string_t<char> litem_t::debug_name() const {
  return data::format_item_name(item, 0, 5, 10, 3, 8, false, false, true);
}

// The inverse of the litem_t constructor; a word moved in one must move in the other.
void put_item_words(object_init_t& init, const data::item_t& item) {
  init.dir = item.id;
  init.item_info = item.info;
  init.seeds[1] = item.flags;
  init.npc_tail[0] = item.count;
  init.npc_tail[1] = static_cast<std::int32_t>(item.level_bits);
  // The append words are zeroed rather than left alone, so a reused record carries none over from
  // another item.
  const bool long_form = (item.flags & 0x01u) != 0;
  init.npc_tail[2] = long_form ? item.appends[0] : 0;
  init.npc_tail[3] = long_form ? item.appends[1] : 0;
}

object_init_t ltrap_init_from_save(system_t* system, std::int32_t& serial, const info::unitinf_t* row,
                                   const packed_value_t& map) {
  object_init_t init = detail_lower::plain_record(system, serial, row, map);
  if (const auto no = detail_lower::integer(map, "no"); no.ok) init.dir = no.value;
  init.seeds[0] = 0;
  // Decided by the type tag, so an integer 1 under "ext" does not count as true.
  if (const packed_value_t* ext = map.find("ext");
      ext && ext->is_view() && (ext->type() == packed_true || ext->type() == packed_false)) {
    init.seeds[0] = ext->type() == packed_true ? 1u : 0u;
  }
  // A trap saved without "rem" was not counting, so the word starts at kTrapNoCount; a 0 here
  // would make display_name add "(0)".
  init.seeds[1] = static_cast<std::uint32_t>(kTrapNoCount);
  if (const auto rem = detail_lower::integer(map, "rem"); rem.ok) init.seeds[1] = static_cast<std::uint32_t>(rem.value);
  return init;
}

object_init_t lower_init_from_save(system_t* system, std::int32_t& serial, const info::unitinf_t* row,
                                   const packed_value_t& map) {
  return detail_lower::plain_record(system, serial, row, map);
}

object_init_t litem_init_from_save(system_t* system, std::int32_t& serial, const info::unitinf_t* row,
                                   const packed_value_t& map) {
  object_init_t init = detail_lower::plain_record(system, serial, row, map);
  data::item_t item;
  if (const packed_value_t* value = map.find("item"); value && value->is_array()) item = data::read_slot_value(*value);
  // Runs even without a saved item, so each word the litem_t constructor reads is set.
  put_item_words(init, item);
  return init;
}

void read_saved_unit(const packed_value_t& map, std::int32_t& out) {
  if (const auto v = detail_lower::integer(map, "unit"); v.ok) out = v.value;
}

void read_saved_race(const packed_value_t& map, std::int32_t& out) {
  if (const auto v = detail_lower::integer(map, "race"); v.ok) out = v.value;
}

// ---- the index ----

std::int32_t lower_index_t::cell_of(std::int32_t x, std::int32_t z) { return stratum::to_grid_no({x, z}); }

// The entry goes to the end, out of order, until the version bump makes the next refresh sort it
// in. Adding an object twice gives two entries, and remove_object erases both.
bool lower_index_t::add(std::shared_ptr<lower_t> object) {
  if (!object) return false;
  const std::int32_t cell = cell_of(object->cell_x, object->cell_z);
  entries.push_back({static_cast<std::uint32_t>(cell), std::move(object)});
  bump_version();
  return true;
}

lower_index_t& lower_index_t::bump_version() {
  // Counts in unsigned arithmetic, where wrapping is defined: 2147483647 goes on to -2147483648,
  // and -1 goes to 0, which the next line turns into 1.
  version = static_cast<std::int32_t>(static_cast<std::uint32_t>(version) + 1u);
  if (version == 0) version = 1;
  return *this;
}

void lower_index_t::refresh() {
  // Any difference triggers a sort, not just a larger version, so a wrapped counter still works.
  if (version == seen_version) return;
  seen_version = version;
  for (entry_t& entry : entries) {
    // An entry without an object gets -1, which as unsigned is 0xFFFFFFFF, and sorts last together
    // with the off-floor objects.
    entry.cell = static_cast<std::uint32_t>(entry.object ? cell_of(entry.object->cell_x, entry.object->cell_z) : -1);
  }
  // Stable, so objects sharing a cell keep their relative order, which single-cell queries expose.
  std::stable_sort(entries.begin(), entries.end(),
                   [](const entry_t& a, const entry_t& b) { return a.cell < b.cell; });
  ++sorts_;
}

// Finds the start of the run by binary search, then walks to its end. The iterators point into
// entries, so they must not be used after an add, a removal or a new sort.
lower_index_t::range_t lower_index_t::cell_range(std::uint32_t cell) {
  refresh();
  const auto first = std::lower_bound(entries.cbegin(), entries.cend(), cell,
                                      [](const entry_t& e, std::uint32_t c) { return e.cell < c; });
  auto last = first;
  while (last != entries.cend() && last->cell == cell) ++last;
  return {first, last};
}

// Goes row by row and stops at the first true: {2, 3, 4, 5} visits (2, 3), (3, 3), (2, 4), (3, 4).
// Off-floor positions all map to -1, so off-floor entries come up once for each such position.
template <typename Visit>
bool lower_index_t::walk_rect(const area_t& rect, Visit&& visit) {
  refresh();
  for (std::int32_t y = rect.y0; y < rect.y1; ++y) {
    for (std::int32_t x = rect.x0; x < rect.x1; ++x) {
      for (const entry_t& entry : cell_range(cell_of(x, y))) {
        if (visit(entry)) return true;
      }
    }
  }
  return false;
}

bool lower_index_t::any_in_rect(const area_t& rect) {
  return walk_rect(rect, [](const entry_t&) { return true; });
}

// Entries without an object are skipped here, while the overload without a predicate counts them.
bool lower_index_t::any_in_rect(const area_t& rect, const predicate_t& predicate) {
  return walk_rect(rect, [&](const entry_t& entry) { return entry.object && predicate(*entry.object); });
}

bool lower_index_t::any_at_cell(std::int32_t cell, const predicate_t& predicate) {
  for (const entry_t& entry : cell_range(cell)) {
    if (entry.object && predicate(*entry.object)) return true;
  }
  return false;
}

void lower_index_t::collect_in_rect(const area_t& rect, std::vector<std::shared_ptr<lower_t>>& out) {
  walk_rect(rect, [&](const entry_t& entry) {
    // Appends without clearing out or dropping repeats; answering false keeps the walk going to
    // the end.
    out.push_back(entry.object);
    return false;
  });
}

void lower_index_t::collect_at_cells(const std::vector<std::int32_t>& cells,
                                     std::vector<std::shared_ptr<lower_t>>& out) {
  for (std::int32_t cell : cells) {
    for (const entry_t& entry : cell_range(cell)) out.push_back(entry.object);
  }
}

// ---- queries ----

namespace detail_lower {

// The cell number of a one-cell rectangle's cell (-1 off the floor).
std::int32_t single_cell(const area_t& rect) { return lower_index_t::cell_of(rect.x0, rect.y0); }

// Each side is widened before subtracting, so distant corners do not overflow 32 bits: {0, 0,
// 100000, 100000} gives 10000000000.
std::int64_t cell_count(const area_t& rect) {
  return (static_cast<std::int64_t>(rect.x1) - rect.x0) * (static_cast<std::int64_t>(rect.y1) - rect.y0);
}

// Distinct objects in ascending id (the id is the object's identity; ids
// are reproducible, addresses are not).
void sort_distinct(std::vector<std::shared_ptr<lower_t>>& v) {
  // The address breaks ties, so equal pointers become neighbours even if two objects share an id;
  // std::unique drops only neighbouring repeats.
  const auto key = [](const std::shared_ptr<lower_t>& o) {
    return std::make_pair(o ? o->id : 0u, reinterpret_cast<std::uintptr_t>(o.get()));
  };
  std::sort(v.begin(), v.end(), [&](const auto& a, const auto& b) { return key(a) < key(b); });
  v.erase(std::unique(v.begin(), v.end()), v.end());
  // The visit functions dereference the result unchecked, so empty pointers must go.
  v.erase(std::remove(v.begin(), v.end(), nullptr), v.end());
}

}  // namespace detail_lower

// Erasing leaves the other entries in order with their cells unchanged, so no new sort is needed;
// one already pending stays pending.
std::uint32_t lower_index_t::remove_object(gameid::UNIT_ID id) {
  const std::size_t before = entries.size();
  entries.erase(std::remove_if(entries.begin(), entries.end(),
                               [id](const entry_t& e) { return e.object && e.object->id == id; }),
                entries.end());
  return static_cast<std::uint32_t>(before - entries.size());
}

bool lower_index_t::occupied(const area_t& rect) {
  if (detail_lower::cell_count(rect) == 1) return !cell_range(detail_lower::single_cell(rect)).empty();
  return any_in_rect(rect);
}

bool lower_index_t::occupied_if(const area_t& rect, const predicate_t& predicate) {
  if (detail_lower::cell_count(rect) == 1) return any_at_cell(detail_lower::single_cell(rect), predicate);
  return any_in_rect(rect, predicate);
}

std::vector<std::shared_ptr<lower_t>> lower_index_t::objects_at_cell(std::int32_t cell) {
  std::vector<std::shared_ptr<lower_t>> out;
  for (const entry_t& entry : cell_range(cell)) out.push_back(entry.object);
  return out;
}

std::vector<std::shared_ptr<lower_t>> lower_index_t::objects_in_rect(const area_t& rect) {
  const std::int64_t n = detail_lower::cell_count(rect);
  // Returns before sort_distinct, so a one-cell result can still hold repeats and empty pointers.
  if (n == 1) return objects_at_cell(detail_lower::single_cell(rect));
  std::vector<std::shared_ptr<lower_t>> out;
  if (n <= 0) return out;
  // Bounded by the number of entries, so a huge rectangle does not reserve memory for its whole
  // area.
  out.reserve(static_cast<std::size_t>(std::min<std::int64_t>(n, static_cast<std::int64_t>(entries.size()))));
  collect_in_rect(rect, out);
  detail_lower::sort_distinct(out);
  return out;
}

std::vector<std::shared_ptr<lower_t>> lower_index_t::objects_at_cells(const std::vector<std::int32_t>& cells) {
  std::vector<std::shared_ptr<lower_t>> out;
  out.reserve(cells.size());
  collect_at_cells(cells, out);
  detail_lower::sort_distinct(out);
  return out;
}

std::vector<std::shared_ptr<lower_t>> lower_index_t::objects_in_rect_if(const area_t& rect,
                                                                        const predicate_t& predicate) {
  std::vector<std::shared_ptr<lower_t>> v = objects_in_rect(rect);
  // The null test matters for the one-cell path of objects_in_rect, which does not strip empty
  // pointers.
  v.erase(std::remove_if(v.begin(), v.end(), [&](const auto& o) { return !o || !predicate(*o); }), v.end());
  return v;
}

void lower_index_t::visit_in_rect(const area_t& rect, const predicate_t& visitor) {
  const std::int64_t n = detail_lower::cell_count(rect);
  if (n == 1) {
    // Runs over the live entries, so the visitor must not add to or remove from the index. The
    // wider path below works on a separate list.
    any_at_cell(detail_lower::single_cell(rect), visitor);
    return;
  }
  if (n <= 0) return;
  for (const auto& object : objects_in_rect(rect)) {
    if (visitor(*object)) return;
  }
}

void lower_index_t::visit_at_cells(const std::vector<std::int32_t>& cells, const predicate_t& visitor) {
  // A list naming one cell twice does not come this way; objects_at_cells drops its repeats.
  if (cells.size() == 1) {
    any_at_cell(cells.front(), visitor);
    return;
  }
  for (const auto& object : objects_at_cells(cells)) {
    if (visitor(*object)) return;
  }
}

}  // namespace varune::battle::unit
