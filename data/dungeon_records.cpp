/*
 * Turns the status record, the dungeon record and the second dungeon record into packed lists and
 * back. The first two are decoded lazily: their body functions build defaults, lay the saved bytes
 * over them and set the decoded mark, and body_for_change then also declares those bytes out of
 * date. Status entries and the known items nest the same scheme one level deeper, so a part whose
 * bytes still stand is copied out without being decoded. The second dungeon record is plain and is
 * converted whole. Encoders and decoders agree on element positions alone, so each pair must
 * change together.
 */
#include "data/dungeon_records.h"

#include <cmath>
#include <cstdlib>

#include "data/game_record.h"
#include "data/record_cells.h"
#include "platform/clock.h"
#include "vlib/packed_writer.h"
#include "vlib/rng.h"

namespace varune::data {

namespace detail_dungeon_records {

// Returned by reference so that set_record_clock can swap the pointer in place.
record_clock_t& clock_hook() {
  static record_clock_t hook = &GetSeconds;
  return hook;
}

void write_passive_columns(const passive_values_t& passives, value_writer_base_t& list) {
  {
    // The block ends this array's writer before the next array opens on the same list. The three
    // loops walk the same unchanged map, so index i means the same passive in each column.
    auto ids = list.open_array();
    for (const auto& [kind, p] : passives) ids.write(p.id);
  }
  {
    auto levels = list.open_array();
    for (const auto& [kind, p] : passives) levels.write(p.level);
  }
  auto values = list.open_array();
  for (const auto& [kind, p] : passives) values.write(p.value);
}

// The three columns starting at element `first` of `list`.
void read_passive_columns(passive_values_t& passives, const packed_value_t& list, std::size_t first) {
  const packed_value_t* ids = cells::at(list, first);
  // Without an id column nothing is added. A missing level or value column only turns those
  // numbers into 0, because the ids decide how many passives there are.
  if (!cells::is_list(ids)) return;
  const packed_value_t* levels = cells::at(list, first + 1);
  const packed_value_t* values = cells::at(list, first + 2);
  for (std::size_t i = 0; i < ids->size(); ++i) {
    const std::int32_t id = cells::i32(cells::at(*ids, i), 0);
    if (id == 0) continue;
    const std::int32_t level = cells::is_list(levels) ? cells::i32(cells::at(*levels, i), 0) : 0;
    const double value = cells::is_list(values) ? cells::real(cells::at(*values, i), 0.0) : 0.0;
    passive_value_t p = make_passive_value(id, level, value);
    // The map key is not part of the saved form. It is taken again from the table row that id and
    // level select, so a passive without such a row lands under key 0.
    const std::int32_t kind = p.row ? p.row->kind() : 0;
    passives.emplace(kind, p);
  }
}

void encode_entry(const status_entry_t& e, std::vector<std::uint8_t>& out) {
  // Gives five elements: hit points at 0, the three passive columns at 1 to 3 and the gauge at 4.
  // status_entry_t::body reads these same positions.
  value_writer_t w = value_writer_t::array();
  w.write(e.hit_points);
  write_passive_columns(e.passives, w);
  w.write(e.gauge);
  out = w.finish();
  note_section_encoded();
}

// Element kinds of the dungeon's saved list, element 1 first.
enum class el : std::uint8_t { seed, u32, i32, flag, known, rows, nil, level, reserved, real };
struct layout_t {
  el kind;
  std::uint8_t index;  // seed number, or the slot in its array
};
// Both the encoder and the decoder walk this table, so a row's position is its place in the save
// and moving one makes existing saves read wrongly. Seed numbers are not in order here: the fifth
// row is seed 4 and the eighth is seed 3.
constexpr layout_t kLayout[dungeon_t::element_count] = {
    {el::u32, 0},  {el::known, 0}, {el::seed, 1},  {el::seed, 2},  {el::seed, 4},  {el::seed, 5},
    {el::seed, 6}, {el::seed, 3},  {el::seed, 7},  {el::seed, 8},  {el::seed, 9},  {el::seed, 10},
    {el::seed, 11}, {el::seed, 12}, {el::flag, 0}, {el::seed, 13}, {el::seed, 15}, {el::seed, 16},
    {el::seed, 17}, {el::i32, 0},  {el::u32, 1},  {el::i32, 1},  {el::u32, 2},  {el::seed, 18},
    {el::seed, 19}, {el::i32, 2},  {el::i32, 3},  {el::seed, 20}, {el::seed, 14}, {el::rows, 0},
    {el::seed, 21}, {el::nil, 0},  {el::seed, 22}, {el::seed, 23}, {el::seed, 24}, {el::i32, 4},
    {el::flag, 1}, {el::seed, 25}, {el::i32, 5},  {el::i32, 6},  {el::flag, 2}, {el::i32, 7},
    {el::seed, 26}, {el::level, 0}, {el::reserved, 0}, {el::seed, 27}, {el::seed, 28}, {el::real, 0},
    {el::i32, 8},  {el::u32, 3},  {el::seed, 29}, {el::i32, 9},
};

std::int32_t& int_slot(dungeon_t& d, std::uint8_t index) {
  // The array has slots 0 to 8. Index 9, used by the last layout row, falls through to
  // second_counter, which lets that separate field be saved like the others.
  return index < d.ints.size() ? d.ints[index] : d.second_counter;
}

void encode_known(known_items_t& known) {
  value_writer_t w = value_writer_t::array();
  for (const auto& [id, k] : known.value) {
    w.write(id);
    // The sign carries the seen mark and the magnitude the state: state 2 is written as 2 when
    // unseen and as -2 when seen.
    w.write(k.seen ? -static_cast<std::int32_t>(k.state) : static_cast<std::int32_t>(k.state));
  }
  known.saved_bytes = w.finish();
  known.saved_valid = 1;
  note_section_encoded();
}

}  // namespace detail_dungeon_records

record_clock_t set_record_clock(record_clock_t clock) {
  record_clock_t& hook = detail_dungeon_records::clock_hook();
  const record_clock_t previous = hook;
  // A null clock puts GetSeconds back, so the hook can be called without a test.
  hook = clock ? clock : &GetSeconds;
  return previous;
}

// ---- status ----

passive_value_t make_passive_value(std::int32_t id, std::int32_t level, double value) {
  passive_value_t p;
  p.id = id;
  p.level = level;
  p.value = value;
  auto rows = info::passive_table().rows();
  // The binary search relies on the table being sorted by owner id. Rows sharing an id then sit
  // side by side, and the loop below takes the first whose second() equals the level. If none
  // does, row stays null while id, level and value are still kept.
  const auto first = std::lower_bound(rows.begin(), rows.end(), id,
                                      [](const info::passiveinf_t& r, std::int32_t k) { return r.owner_id() < k; });
  for (auto it = first; it != rows.end() && it->owner_id() == id; ++it) {
    if (it->second() == level) {
      p.row = &*it;
      break;
    }
  }
  return p;
}

void condition_map_write(const passive_values_t& map, value_writer_base_t& list) {
  detail_dungeon_records::write_passive_columns(map, list);
}

void condition_map_read(passive_values_t& map, const packed_value_t& list, std::size_t first) {
  detail_dungeon_records::read_passive_columns(map, list, first);
}

status_entry_t& status_entry_t::body(status_entry_t& entry) {
  // A newly made entry counts as decoded, so its defaults stand. decode_status clears the mark on
  // entries that it fills with bytes.
  if (entry.decoded) return entry;
  // Defaults go in before parsing, so a section that is not an array, or an element that cannot be
  // read, leaves full hit points, no passives and gauge 0.
  entry.hit_points = std::numeric_limits<double>::max();
  entry.passives.clear();
  entry.gauge = 0;
  if (entry.saved_valid) {
    const packed_value_t root = cells::parse_section(entry.saved_bytes);
    if (root.is_array()) {
      cells::read_real(cells::at(root, 0), entry.hit_points);
      detail_dungeon_records::read_passive_columns(entry.passives, root, 1);
      cells::read_i32(cells::at(root, 4), entry.gauge);
    }
  }
  entry.decoded = 1;
  return entry;
}

void encode_status(status_t& s, value_writer_base_t& list) {
  {
    // The header is element 0 of the list, and its passive columns start at index 4, after the
    // four numbers. The entries follow from element 1 on.
    auto header = list.open_array();
    header.write(s.hit_points);
    header.write(s.second);
    header.write(s.skill_gauge);
    header.write(static_cast<double>(s.fourth));
    detail_dungeon_records::write_passive_columns(s.passives, header);
  }
  for (auto& [id, entry] : s.entries) {
    // Only an entry without valid bytes is encoded again, and the result is kept for the next
    // save. The others go out byte for byte.
    if (!entry.saved_valid) {
      status_entry_t::body(entry);
      detail_dungeon_records::encode_entry(entry, entry.saved_bytes);
      entry.saved_valid = 1;
    }
    auto row = list.open_array();
    row.write(id);
    row.write_binary(entry.saved_bytes.data(), entry.saved_bytes.data() + entry.saved_bytes.size());
  }
}

void decode_status(status_t& s, const packed_value_t& root) {
  if (!root.is_array()) return;
  const packed_value_t* header = cells::at(root, 0);
  if (!cells::is_list(header)) return;
  cells::read_real(cells::at(*header, 0), s.hit_points);
  cells::read_i32(cells::at(*header, 1), s.second);
  cells::read_i32(cells::at(*header, 2), s.skill_gauge);
  // The field is a float but the reader fills a double, so the value passes through a local and is
  // stored only when the read succeeds.
  double fourth = s.fourth;
  if (cells::read_real(cells::at(*header, 3), fourth)) s.fourth = static_cast<float>(fourth);
  detail_dungeon_records::read_passive_columns(s.passives, *header, 4);
  for (std::size_t i = 1; i < root.size(); ++i) {
    const packed_value_t* e = cells::at(root, i);
    if (!cells::is_list(e)) continue;
    const std::int32_t id = cells::i32(cells::at(*e, 0), 0);
    if (id == 0) continue;
    status_entry_t& entry = s.entries[id];
    const packed_value_t* bytes = cells::at(*e, 1);
    const packed_bytes_t b = bytes ? bytes->binary() : packed_bytes_t{};
    // Only the raw bytes are taken here; status_entry_t::body parses them on first use. An element
    // that is not readable binary gives empty bytes, and a repeated id replaces the bytes stored
    // before.
    entry.saved_bytes.assign(b.ok ? b.begin : nullptr, b.ok ? b.end : nullptr);
    entry.saved_valid = 1;
    entry.decoded = 0;
  }
}

status_t& status_store_t::body(status_t& record) {
  if (record.decoded) return record;
  const bool saved = record.saved_valid != 0;
  // The bytes are moved out first because the reset below would wipe them. They go back in before
  // decoding, and the decoded mark is set last because the reset clears it too.
  std::vector<std::uint8_t> bytes = std::move(record.saved_bytes);
  record = status_t{};
  record.saved_bytes = std::move(bytes);
  record.saved_valid = saved;
  if (saved) decode_status(record, cells::parse_section(record.saved_bytes));
  record.decoded = 1;
  return record;
}

status_t& status_store_t::body_for_change(status_t& record) {
  // Decoding has to come before the mark is dropped. With saved_valid already 0, body would skip
  // the saved bytes and hand back plain defaults.
  body(record);
  record.saved_valid = 0;
  return record;
}

// ---- dungeon ----

std::map<std::int32_t, known_item_t>& known_items_t::items(known_items_t& known) {
  if (known.decoded) return known.value;
  known.value.clear();
  if (known.saved_valid) {
    const packed_value_t root = cells::parse_section(known.saved_bytes);
    // Ids and values alternate in one flat array. Testing i + 1 ignores an id left at the end
    // without a value.
    for (std::size_t i = 0; i + 1 < root.size(); i += 2) {
      std::int32_t id = 0;
      if (!cells::read_i32(cells::at(root, i), id) || id == 0) continue;
      const packed_value_t* v = cells::at(root, i + 1);
      const unsigned type = v->type();
      // A boolean is also accepted as a value: true becomes state 2 and false state 1, both marked
      // seen.
      if (type == packed_true || type == packed_false) {
        known.value[id] = known_item_t{static_cast<std::uint8_t>(type == packed_true ? 2 : 1), 1};
        continue;
      }
      std::int32_t n = 0;
      if (!cells::read_i32(v, n)) continue;
      // Widening to 64 bits first keeps the smallest 32-bit number from overflowing when its sign
      // is dropped. A stored -2 gives state 2 with seen 1.
      const std::int64_t magnitude = std::llabs(static_cast<std::int64_t>(n));
      known.value[id] = known_item_t{static_cast<std::uint8_t>(magnitude & 0xFF), static_cast<std::uint8_t>(n < 0)};
    }
  }
  known.decoded = 1;
  return known.value;
}

void create_dungeon(dungeon_t& record) {
  // This also clears saved_bytes, saved_valid and decoded, so a caller that needs them must set
  // them aside, as dungeon_store_t::body does.
  record = dungeon_t{};
  seed_state_t state;
  for (int i = 0; i < 4; ++i) state.s[i] = static_cast<std::uint32_t>(get_ivalue(8 + static_cast<std::uint32_t>(i)));
  // The seeds, the combine source and the two generator words are drawn from one running state.
  // Adding or reordering a draw changes each word drawn after it.
  for (std::uint32_t& seed : record.seeds) seed = derive_seed_word(state);
  // A zero state would never leave 0.
  if (const std::uint32_t word = derive_seed_word(state); word != 0) record.combine_source = word;
  for (const std::size_t w : {kDungeonJoinWord, kDungeonPlacementWord}) {
    // Drawing repeats until the word is non-zero, whereas a zero combine source above simply
    // leaves the field's default in place.
    std::uint32_t word = derive_seed_word(state);
    while (word == 0) word = derive_seed_word(state);
    record.uints[w] = word;
  }
}

std::uint32_t& dungeon_generator_word(dungeon_t& record, std::size_t word) {
  std::uint32_t& state = record.uints[word];
  if (state != 0) return state;
  seed_state_t derive;
  // Word 1 takes seeds[4] to seeds[7] and word 2 takes seeds[8] to seeds[11]. The seeds are only
  // read, so filling in the word does not disturb their own sequences. The word number is then
  // mixed in, which keeps the two derivations apart even if their seeds were equal.
  for (std::size_t i = 0; i < 4; ++i) derive.s[i] = record.seeds[i + 4 * word];
  derive.s[0] ^= static_cast<std::uint32_t>(word);
  do state = derive_seed_word(derive);
  while (state == 0);
  return state;
}

std::uint16_t keyed_c_count(dungeon_t& record, std::int32_t id) {
  if (id == 0) return 0;
  auto& items = known_items_t::items(dungeon_store_t::body(record).known);
  const auto it = items.find(id);
  if (it == items.end()) return 0;
  // State 2 with seen 1 gives 0x0102, which is 258.
  return static_cast<std::uint16_t>(it->second.state | (it->second.seen << 8));
}

void encode_dungeon(dungeon_t& d, value_writer_base_t& list) {
  using detail_dungeon_records::el;
  for (const auto& [kind, index] : detail_dungeon_records::kLayout) {
    switch (kind) {
      // Seed numbers in the layout start at 1 and the array at 0.
      case el::seed: list.write(d.seeds[index - 1u]); break;
      case el::u32: list.write(d.uints[index]); break;
      case el::i32: list.write(detail_dungeon_records::int_slot(d, index)); break;
      case el::flag: list.write(static_cast<bool>(d.flags[index])); break;
      case el::known:
        // The known items are a nested section with bytes of their own. They are encoded again
        // only when those bytes are out of date, then embedded as one binary element.
        if (!d.known.saved_valid) {
          known_items_t::items(d.known);
          detail_dungeon_records::encode_known(d.known);
        }
        list.write_binary(d.known.saved_bytes.data(), d.known.saved_bytes.data() + d.known.saved_bytes.size());
        break;
      case el::rows:
        if (d.rows.empty()) {
          list.write_null();
        } else {
          // Rows are flattened to three numbers each, without inner arrays, so the decoder steps
          // through them by three.
          auto rows = list.open_array();
          for (const auto& [key, row] : d.rows) {
            rows.write(key);
            rows.write(row.first);
            rows.write(row.second);
          }
        }
        break;
      case el::nil: list.write_null(); break;
      case el::level:
        if (!d.level_state) {
          list.write_null();
        } else {
          auto level = list.open_array();
          for (std::int32_t v : *d.level_state) level.write(v);
        }
        break;
      // A fixed word fills this place to keep later elements at their positions; the decoder
      // passes over it.
      case el::reserved: list.write(dungeon_t::reserved_word); break;
      case el::real: list.write(d.real); break;
    }
  }
  // Past the fixed list: the valets-repositioned byte, only once set, so an
  // untouched record keeps its 52 elements.
  if (d.valets_repositioned != 0) list.write(static_cast<std::uint32_t>(d.valets_repositioned));
}

void decode_dungeon(dungeon_t& d, const packed_value_t& root) {
  using detail_dungeon_records::el;
  // Dropping the known items first means a root that is not an array, or a list too short to hold
  // them, leaves them empty.
  d.known = known_items_t{};
  if (!root.is_array()) return;
  for (std::size_t n = 0; n < dungeon_t::element_count; ++n) {
    const packed_value_t* e = cells::at(root, n);
    // A short list ends the loop, and the fields not reached keep what create_dungeon gave them,
    // derived seeds included.
    if (!e) break;
    const auto [kind, index] = detail_dungeon_records::kLayout[n];
    switch (kind) {
      case el::seed: cells::read_u32(e, d.seeds[index - 1u]); break;
      case el::u32: cells::read_u32(e, d.uints[index]); break;
      case el::i32: cells::read_i32(e, detail_dungeon_records::int_slot(d, index)); break;
      case el::flag: {
        // The local starts from the current flag, so a failed read leaves the flag unchanged.
        bool f = d.flags[index];
        cells::read_bool(e, f);
        d.flags[index] = f;
        break;
      }
      case el::known: {
        const packed_bytes_t b = e->binary();
        d.known.saved_bytes.assign(b.ok ? b.begin : nullptr, b.ok ? b.end : nullptr);
        // The bytes are only stored; known_items_t::items parses them on first use. Unreadable
        // binary counts as an empty section.
        d.known.saved_valid = 1;
        d.known.decoded = 0;
        break;
      }
      case el::rows:
        if (e->is_array()) {
          for (std::size_t i = 0; i < e->size(); i += 3) {
            // A new row starts at 0xFFFFFFFF and -1 instead of the struct's zeros, so a value that
            // cannot be read stays apart from cell 0 or direction 0. A key seen twice updates the
            // same row.
            dungeon_row_t& row = d.rows.try_emplace(cells::i32(cells::at(*e, i), 0), dungeon_row_t{0xFFFFFFFFu, -1})
                                     .first->second;
            cells::read_u32(cells::at(*e, i + 1), row.first);
            cells::read_i32(cells::at(*e, i + 2), row.second);
          }
          // Triples whose key is 0 or unreadable all gather under key 0 and are removed in one go.
          d.rows.erase(0);
        }
        break;
      case el::nil:
      case el::reserved: break;
      case el::level:
        if (e->type() == packed_null) d.level_state.reset();
        else d.level_state.emplace();
        break;
      case el::real: cells::read_real(e, d.real); break;
    }
  }
  // A list of 52 elements (an older save) keeps the byte at 0.
  if (const packed_value_t* e = cells::at(root, dungeon_t::element_count)) {
    std::uint32_t repositioned = 0;
    cells::read_u32(e, repositioned);
    d.valets_repositioned = repositioned != 0 ? 1 : 0;
  }
  const double seconds = detail_dungeon_records::clock_hook()();
  const double tenths = std::floor(seconds * 10.0);
  // Out-of-range readings become 0, because converting a negative, NaN or too large double to an
  // unsigned integer is undefined. At 0 neither seed moves.
  const std::uint64_t t = tenths > 0.0 && tenths < 1.8e19 ? static_cast<std::uint64_t>(tenths) : 0;
  xorshift32_t g4{d.seeds[3]};
  // At 12.34 seconds t is 123, so seed 4 skips 123 % 7 = 4 steps and seed 5 skips 123 % 13 = 6.
  // The same save loaded at another moment can therefore continue with different numbers from
  // these two generators.
  g4.discard(t % 7);
  d.seeds[3] = g4.x;
  xorshift32_t g5{d.seeds[4]};
  g5.discard(t % 13);
  d.seeds[4] = g5.x;
}

dungeon_t& dungeon_store_t::body(dungeon_t& record) {
  if (record.decoded) return record;
  const bool saved = record.saved_valid != 0;
  std::vector<std::uint8_t> bytes = std::move(record.saved_bytes);
  // A complete new record is made even when a save exists, so elements the save lacks and fields
  // that are never saved already hold usable values. It wipes the record, hence the moved bytes
  // around it.
  create_dungeon(record);
  record.saved_bytes = std::move(bytes);
  record.saved_valid = saved;
  if (saved) decode_dungeon(record, cells::parse_section(record.saved_bytes));
  record.decoded = 1;
  return record;
}

dungeon_t& dungeon_store_t::body_for_change(dungeon_t& record) {
  // As with the status record, decoding comes first; clearing saved_valid before it would discard
  // the saved run and leave a newly created one.
  body(record);
  record.saved_valid = 0;
  return record;
}

// ---- second dungeon record ----

void reserve_t<0>::remap_id(const std::map<std::int32_t, std::int32_t>& ids) {
  const auto it = ids.find(id);
  // An id without a mapping stays as it is.
  if (it != ids.end()) id = it->second;
}

void reserve_t<0>::write(value_writer_base_t& list) const {
  list.write(id);
  list.write(first);
  list.write(second);
}

void reserve_t<2>::write(value_writer_base_t& list) const {
  // The base writes id, first and second as elements 0 to 2, so the derived values start at index
  // 3, where make_reserve looks for them.
  reserve_t<0>::write(list);
  list.write(third);
}

void reserve_t<3>::write(value_writer_base_t& list) const {
  reserve_t<0>::write(list);
  list.write(third);
  list.write(fourth);
}

std::unique_ptr<reserve_t<0>> make_reserve(std::int32_t kind, const packed_value_t& c) {
  auto base = [&](reserve_t<0>& r) {
    r.id = cells::i32(cells::at(c, 0), 0);
    r.first = cells::i32(cells::at(c, 1), 0);
    r.second = cells::i32(cells::at(c, 2), 0);
  };
  switch (kind) {
    case 1: {
      auto r = std::make_unique<reserve_t<1>>();
      base(*r);
      return r;
    }
    case 2: {
      auto r = std::make_unique<reserve_t<2>>();
      base(*r);
      r->third = cells::i32(cells::at(c, 3), 0);
      return r;
    }
    case 3: {
      auto r = std::make_unique<reserve_t<3>>();
      base(*r);
      // The fallback is -1 for both extra values of this kind, matching its field defaults, while
      // kind 2 falls back to 0.
      r->third = cells::i32(cells::at(c, 3), -1);
      r->fourth = cells::i32(cells::at(c, 4), -1);
      return r;
    }
    default: return nullptr;
  }
}

// Writes eleven elements in a fixed order that differs from the field order. An empty container
// still writes a null, since the decoder finds each element by its index.
void encode_dung2(const dung2_t& d, value_writer_base_t& list) {
  list.write(d.first);
  if (d.pairs.empty()) {
    list.write_null();
  } else {
    auto pairs = list.open_array();
    // The leading number is the width of each group that follows, and the decoder uses it as its
    // step.
    pairs.write(2u);
    for (const auto& [a, b] : d.pairs) {
      pairs.write(a);
      pairs.write(b);
    }
  }
  list.write(d.flag);
  list.write(d.fourth);
  list.write(d.second);
  list.write(d.third);
  if (d.queue.empty()) {
    list.write_null();
  } else {
    auto queue = list.open_array();
    for (std::uint32_t v : d.queue) queue.write(v);
  }
  list.write(d.fifth);
  if (d.rows.empty()) {
    list.write_null();
  } else {
    auto rows = list.open_array();
    for (const auto& [key, row] : d.rows) {
      auto r = rows.open_array();
      r.write(key);
      r.write(row.first);
      r.write(row.second);
    }
  }
  if (d.pair_queue.empty()) {
    list.write_null();
  } else {
    auto queue = list.open_array();
    for (const auto& [a, b] : d.pair_queue) {
      auto p = queue.open_array();
      p.write(a);
      p.write(b);
    }
  }
  if (d.pending.empty()) {
    list.write_null();
  } else {
    auto pending = list.open_array();
    bool any = false;
    std::int32_t last = 0;
    for (const auto& [kind, entry] : d.pending) {
      // A null entry is passed over before its kind is written, so no kind number appears without
      // an array after it.
      if (!entry) continue;
      // The multimap is sorted by kind, so one kind number serves a whole run. Two entries of kind
      // 1 and one of kind 3 come out as 1, array, array, 3, array.
      if (!any || kind != last) pending.write(kind);
      any = true;
      last = kind;
      auto e = pending.open_array();
      entry->write(e);
    }
  }
}

void decode_dung2(dung2_t& d, const packed_value_t& list) {
  // Starting from defaults also empties captures, which has no place in the list.
  d = dung2_t{};
  const std::size_t n = list.size();
  // Each length test ends the decoding of a shorter list, and the fields after that point keep
  // their defaults.
  if (n < 1) return;
  cells::read_i32(cells::at(list, 0), d.first);
  if (n < 2) return;
  if (const packed_value_t* pairs = cells::at(list, 1); cells::is_list(pairs) && pairs->size() > 0) {
    const std::int32_t width = cells::i32(cells::at(*pairs, 0), 0);
    if (width >= 2) {
      const std::size_t w = static_cast<std::size_t>(width);
      const std::size_t length = pairs->size();
      // Wider groups are accepted, with only their first two values read. For width 3 and length
      // 7, i takes 1 and 4. The length >= w test stops the unsigned subtraction from wrapping
      // around when the array is shorter than one group.
      for (std::size_t i = 1; length >= w && i < length - w + 1; i += w) {
        const std::int32_t a = cells::i32(cells::at(*pairs, i), 0);
        const std::uint32_t b = cells::u32(cells::at(*pairs, i + 1), 0xFFFFFFFFu);
        // Both fallbacks double as markers for no value, so a pair lacking a usable id or cell is
        // dropped.
        if (a != 0 && b != 0xFFFFFFFFu) d.pairs.emplace_back(a, b);
      }
    }
  }
  if (n < 3) return;
  cells::read_bool(cells::at(list, 2), d.flag);
  if (n < 4) return;
  cells::read_i32(cells::at(list, 3), d.fourth);
  if (n < 5) return;
  cells::read_u32(cells::at(list, 4), d.second);
  if (n < 6) return;
  cells::read_i32(cells::at(list, 5), d.third);
  if (n < 7) return;
  if (const packed_value_t* queue = cells::at(list, 6); cells::is_list(queue)) {
    for (std::size_t i = 0; i < queue->size(); ++i) {
      const std::uint32_t v = cells::u32(cells::at(*queue, i), 0xFFFFFFFFu);
      if (v != 0xFFFFFFFFu) d.queue.push_back(v);
    }
  }
  if (n < 8) return;
  cells::read_i32(cells::at(list, 7), d.fifth);
  if (n < 9) return;
  if (const packed_value_t* rows = cells::at(list, 8); cells::is_list(rows)) {
    for (std::size_t i = 0; i < rows->size(); ++i) {
      const packed_value_t* r = cells::at(*rows, i);
      if (!cells::is_list(r) || r->size() == 0) continue;
      const std::int32_t key = cells::i32(cells::at(*r, 0), 0);
      if (key == 0) continue;
      // A repeated key reuses its row, so later readable values overwrite the earlier ones.
      dungeon_row_t& row = d.rows[key];
      cells::read_u32(cells::at(*r, 1), row.first);
      cells::read_i32(cells::at(*r, 2), row.second);
    }
  }
  if (n < 10) return;
  if (const packed_value_t* queue = cells::at(list, 9); cells::is_list(queue)) {
    for (std::size_t i = 0; i < queue->size(); ++i) {
      const packed_value_t* p = cells::at(*queue, i);
      if (!cells::is_list(p) || p->size() < 2) continue;
      const std::int32_t a = cells::i32(cells::at(*p, 0), 0);
      if (a == 0) continue;
      d.pair_queue.emplace_back(a, cells::u32(cells::at(*p, 1), 0xFFFFFFFFu));
    }
  }
  if (n < 11) return;
  if (const packed_value_t* pending = cells::at(list, 10); cells::is_list(pending)) {
    std::int32_t factory = 0;
    for (std::size_t i = 0; i < pending->size(); ++i) {
      const packed_value_t* e = cells::at(*pending, i);
      if (e->is_array()) {
        // Arrays that come before the first accepted kind number have no type to be built as and
        // are skipped.
        if (factory == 0) continue;
        if (auto r = make_reserve(factory, *e)) d.pending.emplace(factory, std::move(r));
        continue;
      }
      std::int32_t kind = 0;
      // The kind holds for the arrays after it until another valid one appears. In 1, array, 9,
      // array the 9 is ignored and both arrays become kind 1.
      if (cells::read_i32(e, kind) && kind >= 1 && kind <= 3) factory = kind;
    }
  }
}

}  // namespace varune::data
