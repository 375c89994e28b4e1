/*
 * Holds the rules of a single item slot and of the stores that keep slots. Slots are compared,
 * created from a table row, and written to or read from a compact list of cells. A store decodes
 * its saved bytes on first access and hands out the live list afterwards. Code that edits the list
 * must go through slots_for_change, which marks the saved bytes as out of date. One shared
 * reference names the selected item, either as a copy or as a store and index.
 */
#include "data/item_slot.h"

#include <bit>
#include <tuple>

#include "data/record_cells.h"
#include "vlib/packed_writer.h"

namespace varune::data {

// The float's bit pattern is kept in the integer field; an ordinary conversion would lose the
// fraction.
float item_t::rot() const { return std::bit_cast<float>(level_bits); }
void item_t::set_rot(float v) { level_bits = std::bit_cast<std::uint32_t>(v); }

bool item_t::is_identified(const item_t& slot) {
  if (slot.id == 0) return false;
  // An explicit flag overrides the row, and identified wins if both are set.
  if (slot.flags & (unidentified | identified)) return (slot.flags & identified) != 0;
  return slot.info && slot.info->has(info::fields::item::always_identified);
}

// Returns the low byte with the identification filled in from the row when neither flag is set;
// the slot itself stays as it is. An empty slot counts as unidentified.
std::uint8_t item_t::effective_flags(const item_t& slot) {
  std::uint8_t low = static_cast<std::uint8_t>(slot.flags);
  if (!(low & (unidentified | identified))) {
    const bool by_row = slot.id != 0 && slot.info && slot.info->has(info::fields::item::always_identified);
    low |= by_row ? identified : unidentified;
  }
  return low;
}

namespace detail_item_slot {

// Bits 8-31 of the flags and the compared low byte.
std::uint32_t compared_flags(const item_t& s) {
  return (s.flags & 0xFFFFFF00u) | (item_t::effective_flags(s) & item_t::compared_low);
}

}  // namespace detail_item_slot

// Owner, stack size and rot are left out, so stacks of 3 and 8 of one item can be the same kind.
bool item_t::same_kind(const item_t& a, const item_t& b) {
  if (a.id != b.id || detail_item_slot::compared_flags(a) != detail_item_slot::compared_flags(b)) return false;
  if (a.is_equipment() != b.is_equipment()) return false;
  if (!a.is_equipment()) return true;
  return a.level() == b.level() && a.appends[0] == b.appends[0] && a.appends[1] == b.appends[1];
}

bool item_t::equals(const item_t& a, const item_t& b) {
  if (!same_kind(a, b)) return false;
  if (a.is_equipment()) return a.owner() == b.owner();
  return a.stack() == b.stack() && a.rot() == b.rot();
}

// Orders by the same fields that equals compares, with plain items before equipment. A field added
// to one must go into the other, or unequal slots would sort as equivalent.
bool item_t::less(const item_t& a, const item_t& b) {
  if (a.id != b.id) return a.id < b.id;
  const std::uint32_t fa = detail_item_slot::compared_flags(a);
  const std::uint32_t fb = detail_item_slot::compared_flags(b);
  if (fa != fb) return fa < fb;
  if (a.is_equipment() != b.is_equipment()) return !a.is_equipment();
  if (!a.is_equipment()) {
    if (a.stack() != b.stack()) return a.stack() < b.stack();
    return a.rot() < b.rot();
  }
  return std::tuple(a.level(), a.appends[0], a.appends[1], a.owner()) <
         std::tuple(b.level(), b.appends[0], b.appends[1], b.owner());
}

// Mode 1 marks the item unidentified, 2 and above identified, and lower modes leave the question
// to the row. The slot keeps a pointer to the row, which must outlive it.
void item_slot_view_t::init(item_t& slot, const info::unitinf_t& row, int mode) {
  slot = item_t{};
  slot.id = row.id();
  slot.info = &row;
  const std::int32_t type = row.type();
  slot.flags = (type == 7 || type == 8 || type == 9) ? item_t::equipment : 0;
  if (mode == 1) {
    if (slot.id != 0) slot.flags |= item_t::unidentified;
  } else if (mode >= 2) {
    slot.flags = item_t::identified | (slot.id != 0 ? (slot.flags & item_t::equipment) : 0);
  }
  if (!slot.is_equipment()) slot.count = 1;
}

void write_slot_value(const item_t& slot, value_writer_base_t& list) {
  list.write(slot.id);
  if (!slot.is_equipment()) {
    list.write(slot.flags);
    list.write(slot.stack());
    if (slot.rot() != 0.0f) list.write(static_cast<double>(slot.rot()));
    return;
  }
  // The has_ bits are worked out from the values and tell the reader which optional cells follow.
  // Equipment with level 2, no owner and no appends takes three cells: id, flags with has_level,
  // and 2.
  std::uint32_t low = slot.flags & item_t::compared_low;
  if (slot.owner() != 0) low |= item_t::has_owner;
  if (slot.level() != 0) low |= item_t::has_level;
  const bool appends = slot.appends[0] != 0 || slot.appends[1] != 0;
  if (appends) low |= item_t::has_appends;
  list.write((slot.flags & 0xFFFFFF00u) | low);
  if (slot.owner() != 0) list.write(slot.owner());
  if (slot.level() != 0) list.write(slot.level());
  if (appends) {
    list.write(slot.appends[0]);
    list.write(slot.appends[1]);
  }
}

item_t read_slot_value(const packed_value_t& cells) {
  item_t slot;
  slot.id = cells::i32(cells::at(cells, 0), 0);
  slot.flags = cells::u32(cells::at(cells, 1), 0);
  // The row pointer is not saved but looked up again by id.
  slot.info = slot.id != 0 ? info::unit_table().find(slot.id) : nullptr;
  std::size_t next = 2;
  if (slot.is_equipment()) {
    // The optional cells must be read in the order they were written: owner, level, then both
    // appends. Each one present moves the position on.
    if (slot.flags & item_t::has_owner) slot.set_owner(cells::i32(cells::at(cells, next++), 0));
    if (slot.flags & item_t::has_level) slot.set_level(cells::i32(cells::at(cells, next++), 0));
    if (slot.flags & item_t::has_appends) {
      slot.appends[0] = cells::i32(cells::at(cells, next++), 0);
      slot.appends[1] = cells::i32(cells::at(cells, next++), 0);
    }
    // These bits describe only the cell layout, and the writer derives them afresh.
    slot.flags &= ~(item_t::has_owner | item_t::has_level | item_t::has_appends);
  } else {
    slot.count = cells::i32(cells::at(cells, 2), 0);
    slot.set_rot(static_cast<float>(cells::real(cells::at(cells, 3), 0.0)));
  }
  return slot;
}

namespace detail_item_slot {

void decode_store(item_store_t& store) {
  store.value.clear();
  store.limit = 0;
  if (store.saved_valid) {
    const packed_value_t root = cells::parse_section(store.saved_bytes);
    if (root.is_array()) {
      std::size_t i = 0;
      const packed_value_t* first = cells::at(root, 0);
      // A leading entry that is not an array is the limit: [20, [...], [...]] gives limit 20 and
      // two slots. Without it the limit stays 0 and the slots start at entry 0.
      if (first && !first->is_array()) {
        store.limit = cells::i32(first, 0);
        i = 1;
      }
      for (; i < root.size(); ++i) {
        const packed_value_t* e = cells::at(root, i);
        if (e->is_array()) store.value.push_back(read_slot_value(*e));
      }
    }
  }
  // Set after decoding so that it overrides a saved limit. Read as unsigned, -1 is the no_limit
  // value of the item lists.
  if (store.is_delivery) store.limit = -1;
  // Also set when nothing could be read, so the store stays empty and is not parsed on every
  // access.
  store.decoded = 1;
}

}  // namespace detail_item_slot

std::vector<item_t>& item_store_t::slots(item_store_t& store) {
  if (!store.decoded) detail_item_slot::decode_store(store);
  return store.value;
}

std::vector<item_t>& item_store_t::slots_for_change(item_store_t& store) {
  // Decoding has to come first: with saved_valid already cleared, decode_store would skip the
  // bytes and the saved slots would be lost.
  slots(store);
  store.saved_valid = 0;
  return store.value;
}

std::int32_t item_store_t::slot_limit(item_store_t& store) {
  // The limit is known only after decoding.
  slots(store);
  return store.limit;
}

void item_ref_t::set(item_ref_t& ref, item_store_t* store, std::uint32_t index) {
  // An old copy must go, because selected_item prefers it over the store.
  ref.copy.reset();
  if (store && index < item_store_t::slots(*store).size()) {
    ref.store = store;
    ref.index = index;
  } else {
    ref.store = nullptr;
    ref.index = 0;
  }
}

item_ref_t& selected_item_ref() {
  static item_ref_t ref;
  return ref;
}

item_ref_t& select_item(item_store_t* store, std::uint32_t index) {
  item_ref_t& ref = selected_item_ref();
  item_ref_t::set(ref, store, index);
  return ref;
}

item_t* selected_item(item_ref_t& ref) {
  if (ref.copy) return ref.copy.get();
  if (!ref.store) return nullptr;
  std::vector<item_t>& s = item_store_t::slots(*ref.store);
  // The index is checked again because the list may have shrunk since the selection. The pointer
  // leads into the vector and does not survive its growth.
  return ref.index < s.size() ? &s[ref.index] : nullptr;
}

void visit_worn_equipment(std::vector<item_t>& slots, std::int32_t unit, const item_t* candidate, bool replace,
                          const std::function<void(const item_t&)>& visit) {
  // Unworn equipment has owner 0 and would otherwise match.
  if (unit == 0) return;
  for (const item_t& s : slots) {
    if (!s.info || !s.is_equipment() || s.owner() != unit) continue;
    if (candidate) {
      // A candidate from the same list is recognised by address and skipped; with replace it is
      // visited once at the end, otherwise not at all. For a unit wearing types 7, 8 and 9, a
      // type-7 candidate with replace gives 8, 9 and the candidate.
      if (&s == candidate) continue;
      if (replace && candidate->info && s.info->type() == candidate->info->type()) continue;
    }
    visit(s);
  }
  if (candidate && replace) visit(*candidate);
}

}  // namespace varune::data
