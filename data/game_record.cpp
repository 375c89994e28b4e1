/*
 * Keeps the one game record as sections that hold both a live value and its encoded bytes, and
 * turns the record into a saved map and back. Loading copies a section's bytes without decoding
 * them, except for the mode data and dung2, which are read at once. The first access decodes a
 * section, and writing encodes again only those whose bytes are stale. Two flags steer this:
 * decoded says the value is ready, saved_valid that the bytes are current. A change must therefore
 * decode first and clear saved_valid second.
 */
#include "data/game_record.h"

#include <cstdio>
#include <cstdlib>
#include <string>

#include "data/dungeon_modes.h"
#include "data/game_ports.h"
#include "data/game_reset.h"
#include "data/passive_sets.h"
#include "data/record_cells.h"
#include "vlib/log_stream.h"
#include "vlib/packed_writer.h"
#include "vlib/record_keys.h"

namespace varune::data {

namespace detail_game_record {

// A static inside a function is built on the first call, so this also works for code that runs
// during the static initialization of another file.
std::uint64_t& encode_counter() {
  static std::uint64_t count = 0;
  return count;
}

std::uint64_t& change_counter() {
  static std::uint64_t count = 0;
  return count;
}

battle_record_port_t*& battle_port() {
  static battle_record_port_t* port = nullptr;
  return port;
}

using cells::log_record_error;

// ---- section defaults, decoders and encoders ----

template <class T>
void reset_value(T& value) {
  value = T{};
}
// This plain overload wins over the template when first_use resets the section, so a record
// without saved rdrp bytes does not replace the generators with T{}.
void reset_value(rdrp_t&) {}  // keeps the generators seeded at the reset

// The saved list sets the length, and the fallback 0 brings back the nulls written by
// encode_value: 5, null, 7 becomes 5, 0, 7.
void decode_value(std::vector<std::int32_t>& v, const packed_value_t& root) {
  v.resize(root.size());
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = cells::i32(cells::at(root, i), 0);
}
void encode_value(const std::vector<std::int32_t>& v, value_writer_base_t& w) {
  for (std::int32_t x : v) {
    if (x == 0) w.write_null();
    else w.write(x);
  }
}

void decode_value(std::vector<double>& v, const packed_value_t& root) {
  v.resize(root.size());
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = cells::real(cells::at(root, i), 0.0);
}
void encode_value(const std::vector<double>& v, value_writer_base_t& w) {
  for (double x : v) {
    // Negative zero also compares equal to 0.0, so it is written as null and comes back as plain
    // zero.
    if (x == 0.0) w.write_null();
    else w.write(x);
  }
}

void decode_value(std::vector<string_t>& v, const packed_value_t& root) {
  v.resize(root.size());
  for (std::size_t i = 0; i < v.size(); ++i) v[i] = cells::text(cells::at(root, i));
}
void encode_value(const std::vector<string_t>& v, value_writer_base_t& w) {
  for (const string_t& s : v) w.write(s.data(), static_cast<std::ptrdiff_t>(s.length()));
}

void decode_value(pc_record_t& pc, const packed_value_t& root) {
  pc.level = cells::i32(cells::at(root, 0), 1);
  pc.master_level = cells::i32(cells::at(root, 1), 1);
  pc.experience = cells::i32(cells::at(root, 2), 0);
}
void encode_value(const pc_record_t& pc, value_writer_base_t& w) {
  w.write(pc.level);
  w.write(pc.master_level);
  w.write(pc.experience);
  // decode_value reads only the first three elements; this constant fourth one keeps the saved
  // list at four.
  w.write(0);
}

// Inserting adds to what the set already holds, so it relies on first_use having reset the value
// before. Id 0 is dropped.
void decode_value(id_set_t& s, const packed_value_t& root) {
  for (std::size_t i = 0; i < root.size(); ++i) {
    std::int32_t id = 0;
    if (cells::read_i32(cells::at(root, i), id) && id != 0) s.insert(id);
  }
}
void encode_value(const id_set_t& s, value_writer_base_t& w) {
  for (std::int32_t id : s) w.write(id);
}

// Keys and values alternate in one flat list. The bound drops a key without a value: five elements
// give the pairs at 0 and 2, and element 4 is ignored. A key that occurs twice keeps its later
// value.
void decode_value(id_map_t& m, const packed_value_t& root) {
  for (std::size_t i = 0; i + 1 < root.size(); i += 2) {
    std::int32_t key = 0;
    if (!cells::read_i32(cells::at(root, i), key) || key == INT32_MIN) continue;
    m[key] = cells::i32(cells::at(root, i + 1), 0);
  }
}
void encode_value(const id_map_t& m, value_writer_base_t& w) {
  for (const auto& [key, value] : m) {
    w.write(key);
    w.write(value);
  }
}

// The valets are saved by column: list 0 holds the ids and lists 1 to 6 one field each, so valet i
// is put together from element i of every list. The order of the fields must match the column
// calls in encode_value below. An id that occurs twice fills the same record again.
void decode_value(std::map<std::int32_t, valet_record_t>& m, const packed_value_t& root) {
  const packed_value_t* ids = cells::at(root, 0);
  if (!cells::is_list(ids)) return;
  for (std::size_t i = 0; i < ids->size(); ++i) {
    std::int32_t id = 0;
    if (!cells::read_i32(cells::at(*ids, i), id) || id == 0) continue;
    auto [it, made] = m.try_emplace(id);
    valet_record_t& v = it->second;
    if (made) {
      v.id = id;
      // kind is not saved but worked out when the entry is made: 1 if the unit's row has the
      // inherits field, 0 if it lacks it or there is no row.
      const info::unitinf_t* row = info::unit_table().find(id);
      v.kind = row && row->has(info::fields::creature::inherits) ? 1 : 0;
    }
    std::int32_t* fields[6] = {&v.level, &v.highest_level, &v.experience, &v.youkon[1], &v.youkon[2], &v.youkon[3]};
    for (std::size_t c = 0; c < 6; ++c) {
      const packed_value_t* column = cells::at(root, c + 1);
      if (cells::is_list(column)) cells::read_i32(cells::at(*column, i), *fields[c]);
    }
  }
}
void encode_value(const std::map<std::int32_t, valet_record_t>& m, value_writer_base_t& w) {
  // Each call writes one complete list, as the list writer is destroyed when the lambda returns.
  // All calls walk the same map in the same id order, which keeps element i of every list on the
  // same valet.
  auto column = [&](auto field) {
    auto list = w.open_array();
    for (const auto& [id, v] : m) list.write(field(v));
  };
  column([](const valet_record_t& v) { return v.id; });
  column([](const valet_record_t& v) { return v.level; });
  column([](const valet_record_t& v) { return v.highest_level; });
  column([](const valet_record_t& v) { return v.experience; });
  column([](const valet_record_t& v) { return v.youkon[1]; });
  column([](const valet_record_t& v) { return v.youkon[2]; });
  column([](const valet_record_t& v) { return v.youkon[3]; });
}

// Six flat elements, 0 to 2 for first and 3 to 5 for second, in the order encode_value writes
// them.
void decode_value(rdrp_t& r, const packed_value_t& root) {
  std::size_t i = 0;
  for (streak_chance_t* c : {&r.first, &r.second}) {
    cells::read_bool(cells::at(root, i), c->last);
    cells::read_i32(cells::at(root, i + 1), c->run);
    cells::read_u64(cells::at(root, i + 2), c->engine.x);
    i += 3;
  }
}
void encode_value(const rdrp_t& r, value_writer_base_t& w) {
  for (const streak_chance_t* c : {&r.first, &r.second}) {
    w.write(c->last);
    w.write(c->run);
    w.write(c->engine.x);
  }
}

// The build section is a map with the race in decimal as its key. A key that atoi turns into 0 is
// skipped, and so is a race already present: of "7" and "07" only the first one met counts.
void decode_value(std::map<std::int32_t, stored_build_t>& m, const packed_value_t& root) {
  const packed_value_t::object_t* members = root.object();
  if (!members) return;
  for (const auto& [key, value] : *members) {
    const std::int32_t race = std::atoi(std::string(key.view()).c_str());
    if (race == 0 || !value.is_array() || m.count(race)) continue;
    stored_build_t& b = m[race];
    std::int32_t* fields[6] = {&b.vyriki, &b.ryriki, &b.youkon[0], &b.youkon[1], &b.youkon[2], &b.experience};
    for (std::size_t c = 0; c < 6; ++c) *fields[c] = cells::i32(cells::at(value, c), 0);
  }
}
void encode_value(const std::map<std::int32_t, stored_build_t>& m, value_writer_base_t& w) {
  for (const auto& [race, b] : m) {
    // The longest key, -2147483648, takes 11 characters and a terminator, so 16 bytes hold any
    // race.
    char key[16];
    std::snprintf(key, sizeof key, "%d", race);
    auto list = w.member_array(key);
    for (std::int32_t v : {b.vyriki, b.ryriki, b.youkon[0], b.youkon[1], b.youkon[2], b.experience}) list.write(v);
  }
}

// The row is a list inside the section's list. Its length is fixed by its type: a shorter saved
// list leaves zeros at the end, and surplus elements are ignored.
void decode_value(shortcut_row_t& row, const packed_value_t& root) {
  const packed_value_t* first = cells::at(root, 0);
  if (!cells::is_list(first)) return;
  for (std::size_t i = 0; i < row.size(); ++i) row[i] = cells::i64(cells::at(*first, i), 0);
}
void encode_value(const shortcut_row_t& row, value_writer_base_t& w) {
  auto list = w.open_array();
  for (std::int64_t v : row) list.write(v);
}

// Keys and values lie in two parallel lists, and the shorter one sets the number of entries.
// try_emplace keeps the first value of a repeated key, whereas in the id_map_t decoder the last
// one wins.
void decode_value(std::unordered_map<std::int32_t, std::int32_t>& m, const packed_value_t& root) {
  const packed_value_t* keys = cells::at(root, 0);
  const packed_value_t* values = cells::at(root, 1);
  if (!cells::is_list(keys) || !cells::is_list(values)) return;
  const std::size_t n = std::min(keys->size(), values->size());
  for (std::size_t i = 0; i < n; ++i)
    m.try_emplace(cells::i32(cells::at(*keys, i), 0), cells::i32(cells::at(*values, i), 0));
}
void encode_value(const std::unordered_map<std::int32_t, std::int32_t>& m, value_writer_base_t& w) {
  {
    // The inner scope ends the keys list before the values list opens. A map that is not changed
    // in between is walked in the same order both times, so the two lists stay aligned.
    auto keys = w.open_array();
    for (const auto& [key, value] : m) keys.write(key);
  }
  auto values = w.open_array();
  for (const auto& [key, value] : m) values.write(value);
}

void decode_value(result_t& r, const packed_value_t& root) {
  r.first = cells::i32(cells::at(root, 0), 0);
  r.second = cells::i32(cells::at(root, 1), 0);
  r.third = cells::u32(cells::at(root, 2), 0);
  r.flag = cells::boolean(cells::at(root, 3), false);
}
void encode_value(const result_t& r, value_writer_base_t& w) {
  w.write(r.first);
  w.write(r.second);
  w.write(r.third);
  w.write(r.flag);
}

template <class T>
constexpr bool is_map_section = std::is_same_v<T, std::map<std::int32_t, stored_build_t>>;

template <class T>
bool root_fits(const packed_value_t& root) {
  // refresh picks the outer container by the same constant, so what it writes passes this test.
  // Another section written with member keys would have to be added to is_map_section.
  return is_map_section<T> ? root.is_object() : root.is_array();
}

template <class T>
T& first_use(lazy_section_t<T>& s) {
  // Decodes at most once per load. The value is reset before decoding because some decoders add to
  // what is there. With stale or empty bytes, or a root of the wrong kind, the reset value stays;
  // only the wrong kind is logged here. decoded is set in all these cases, so the attempt is not
  // repeated.
  if (s.decoded) return s.value;
  reset_value(s.value);
  if (s.saved_valid) {
    const packed_value_t root = cells::parse_section(s.saved_bytes);
    if (root_fits<T>(root)) decode_value(s.value, root);
    else if (!root.is_empty()) log_record_error("record section of the wrong kind.");
  }
  s.decoded = 1;
  return s.value;
}

template <class T>
T& for_change(lazy_section_t<T>& s) {
  // This has to run before saved_valid is cleared: first_use decodes only bytes marked valid, so
  // the other order would hand out defaults and lose the loaded data. Fetch the reference anew for
  // each change, since a write through an old one, made after refresh has marked the bytes
  // current, is not saved.
  first_use(s);
  s.saved_valid = 0;
  return s.value;
}

// The list starts with the slot limit, followed by one list per occupied slot. Empty slots are
// left out, so an element's position in the list does not tell its slot.
void encode_store(item_store_t& store, value_writer_base_t& w) {
  w.write(static_cast<std::uint32_t>(item_store_t::slot_limit(store)));
  for (const item_t& slot : store.value) {
    if (slot.id == 0) continue;
    auto list = w.open_array();
    write_slot_value(slot, list);
  }
}

// Encodes a stale section again; the saved bytes are then current.
template <class T>
const std::vector<std::uint8_t>& refresh(lazy_section_t<T>& s) {
  if (s.saved_valid) return s.saved_bytes;
  // encode_value takes s.value as it stands, so a value not yet decoded is set to its defaults
  // here first.
  first_use(s);
  value_writer_t w(is_map_section<T> ? packed_object : packed_array);
  encode_value(s.value, w);
  s.saved_bytes = w.finish();
  s.saved_valid = 1;
  note_section_encoded();
  return s.saved_bytes;
}

const std::vector<std::uint8_t>& refresh(item_store_t& store) {
  if (store.saved_valid) return store.saved_bytes;
  value_writer_t w = value_writer_t::array();
  encode_store(store, w);
  store.saved_bytes = w.finish();
  store.saved_valid = 1;
  note_section_encoded();
  return store.saved_bytes;
}

template <class Record, class Encode>
const std::vector<std::uint8_t>& refresh_record(Record& r, Encode encode) {
  // Works for records encoded by a function the caller passes in. There is no decoding step as in
  // refresh; write_game_record calls body on the record beforehand.
  if (r.saved_valid) return r.saved_bytes;
  value_writer_t w = value_writer_t::array();
  encode(r, w);
  r.saved_bytes = w.finish();
  r.saved_valid = 1;
  note_section_encoded();
  return r.saved_bytes;
}

template <class T>
void reset_section(lazy_section_t<T>& s) {
  // With decoded at 1, first_use returns these defaults as they are; with saved_valid at 0, the
  // next write encodes them.
  s.value = T{};
  s.decoded = 1;
  s.saved_bytes.clear();
  s.saved_valid = 0;
}

// Leaves is_delivery alone, because game_record sets it only once.
void reset_store(item_store_t& store) {
  store.value.clear();
  store.limit = 0;
  store.decoded = 1;
  store.saved_bytes.clear();
  store.saved_valid = 0;
}

template <class Section>
void load_section(Section& s, const packed_value_t& map, record_keys::game key) {
  // A missing key or a value that is not binary gives empty bytes, which first_use turns into
  // defaults. The bytes are copied, so the section does not depend on the record's buffer. With
  // saved_valid at 1 and decoded at 0, a section nobody changes goes into the next record byte for
  // byte.
  const packed_value_t* v = map.find(record_keys::key(key).view());
  const packed_bytes_t b = v ? v->binary() : packed_bytes_t{};
  s.saved_bytes.assign(b.ok ? b.begin : nullptr, b.ok ? b.end : nullptr);
  s.saved_valid = 1;
  s.decoded = 0;
}

// True means refused. The setters ask only about values other than zero or empty, as clearing an
// index past the end changes nothing.
bool refuse_index(std::uint32_t n) {
  if (n < script_variable_limit) return false;
  log_record_error("script variable index too large. " + std::to_string(n));
  return true;
}

// The setter rule shared by the three kinds of variable.
template <class T, class Zero>
bool set_variable(lazy_section_t<std::vector<T>>& section, std::uint32_t n, T v, Zero is_zero) {
  std::vector<T>& vec = first_use(section);
  section.saved_valid = 0;
  if (n < vec.size()) {
    // Clearing the last element also removes the zeros before it: {4, 0, 0, 9} with index 3 set to
    // 0 shrinks to {4}. The getters return zero or the empty text past the end, so readers see no
    // difference.
    if (is_zero(v) && n + 1 == vec.size()) {
      vec.pop_back();
      while (!vec.empty() && is_zero(vec.back())) vec.pop_back();
    } else {
      vec[n] = std::move(v);
    }
    return true;
  }
  if (is_zero(v)) return true;
  // Here n is at or past the end, so resize can only grow the vector. With {4}, n = 3 and v = 9
  // the gap is filled to {4, 0, 0} and 9 is appended. Reserving n + 10 elements, 13 here, spares
  // reallocations for the next few indexes.
  if (vec.capacity() <= n) vec.reserve(static_cast<std::size_t>(n) + 10);
  vec.resize(n);
  vec.push_back(std::move(v));
  return true;
}

}  // namespace detail_game_record

namespace gr = detail_game_record;

game_record_t& game_record() {
  static game_record_t record = [] {
    game_record_t r;
    // Set inside the initializer, so no caller sees the delivery store without the mark.
    r.delivery.is_delivery = true;
    return r;
  }();
  return record;
}

// Reading decodes the section if need be but leaves its saved bytes current. The reference shows
// the live vector: setting a variable can move or shorten it, and a reset empties it, so do not
// hold on to elements.
const std::vector<std::int32_t>& ivalue_values() { return gr::first_use(game_record().ivalue); }
const std::vector<double>& fvalue_values() { return gr::first_use(game_record().fvalue); }
const std::vector<string_t>& svalue_values() { return gr::first_use(game_record().svalue); }
pc_record_t& pc_section() { return gr::first_use(game_record().pc); }
// The accessors for a change mark the bytes stale, the plain ones do not. Whoever changes a value
// through first_use alone must clear saved_valid as well, as add_kill does, or refresh returns the
// old bytes.
pc_record_t& pc_section_for_change() { return gr::for_change(game_record().pc); }
id_set_t& exist_section() { return gr::first_use(game_record().exist); }
std::map<std::int32_t, valet_record_t>& dvalet_section() { return gr::first_use(game_record().dvalet); }
std::map<std::int32_t, valet_record_t>& dvalet_section_for_change() { return gr::for_change(game_record().dvalet); }
std::map<std::int32_t, stored_build_t>& build_section() { return gr::first_use(game_record().build); }
shortcut_row_t& shortcut_section() { return gr::first_use(game_record().shortcut); }
rdrp_t& rdrp_section() { return gr::first_use(game_record().rdrp); }
std::unordered_map<std::int32_t, std::int32_t>& rem_section() { return gr::first_use(game_record().rem); }
result_t& result_section() { return gr::first_use(game_record().result); }
result_t& result_section_for_change() { return gr::for_change(game_record().result); }
id_set_t& notimport_section() { return gr::first_use(game_record().notimport); }

id_map_t& keyed_section_t::entries(lazy_section_t<id_map_t>& section) { return gr::first_use(section); }
id_set_t& keyed_section_t::entries_b(lazy_section_t<id_set_t>& section) { return gr::first_use(section); }

// Creates the record on first use, and from then on write_game_record includes it.
// reset_record_state frees it, so no reference may be kept across that reset; the same holds for
// the two stores below.
status_t& status_store() {
  auto& p = game_record().status;
  if (!p) p = std::make_unique<status_t>();
  return *p;
}

dungeon_t& dungeon_store() {
  auto& p = game_record().dungeon;
  if (!p) {
    p = std::make_unique<dungeon_t>();
    // A new dungeon_t goes through create_dungeon before it is handed out; read_game_record does
    // the same for a loaded one.
    create_dungeon(*p);
  }
  return *p;
}

dung2_t& dung2_store() {
  auto& p = game_record().dung2;
  if (!p) p = std::make_unique<dung2_t>();
  return *p;
}

std::int32_t get_ivalue(std::uint32_t n) {
  const auto& v = ivalue_values();
  return n < v.size() ? v[n] : 0;
}

double get_fvalue(std::uint32_t n) {
  const auto& v = fvalue_values();
  return n < v.size() ? v[n] : 0.0;
}

// The result refers to an element of the section or to a static empty text; a later set_svalue or
// reset can invalidate the former.
const string_t& get_svalue(std::uint32_t n) {
  static const string_t none;
  const auto& v = svalue_values();
  return n < v.size() ? v[n] : none;
}

void set_ivalue(std::uint32_t n, std::int32_t v) {
  // An unchanged value returns early, so the saved bytes stay current. As a missing variable reads
  // as 0, writing 0 past the end stops here too.
  if (get_ivalue(n) == v || (v != 0 && gr::refuse_index(n))) return;
  gr::set_variable(game_record().ivalue, n, v, [](std::int32_t x) { return x == 0; });
  // Of the integer variables only these three count as a change of the game data. The call follows
  // the write, so anything computed afresh afterwards sees the new value.
  if (n == 0 || n == 15 || n == 16) touch_game_data();
}

void set_fvalue(std::uint32_t n, double v) {
  // A NaN is unequal even to itself, so storing it again is not caught here and makes the section
  // stale.
  if (get_fvalue(n) == v || (v != 0.0 && gr::refuse_index(n))) return;
  gr::set_variable(game_record().fvalue, n, v, [](double x) { return x == 0.0; });
}

void set_svalue(std::uint32_t n, std::string_view text) {
  if (get_svalue(n).view() == text || (!text.empty() && gr::refuse_index(n))) return;
  gr::set_variable(game_record().svalue, n, string_t(text), [](const string_t& s) { return s.empty(); });
}

void add_kill(std::int32_t id) {
  lazy_section_t<id_set_t>& kill = game_record().kill;
  gr::first_use(kill).insert(id);
  kill.saved_valid = 0;
}

// A caller can keep the number from game_data_change_count and compare it later to notice a
// change. The status pointer is tested directly, not through status_store, so no status record is
// created just to reset its unsaved fields.
void touch_game_data() {
  ++gr::change_counter();
  drop_passive_caches();
  if (status_t* s = game_record().status.get()) {
    if (s->unsaved[0] != 0 || s->unsaved[1] != -1 || s->unsaved[2] != 0) {
      s->unsaved[0] = 0;
      s->unsaved[1] = -1;
      s->unsaved[2] = 0;
    }
  }
}
std::uint64_t game_data_change_count() { return gr::change_counter(); }

std::uint64_t section_encode_count() { return gr::encode_counter(); }
void note_section_encoded() { ++gr::encode_counter(); }

// The previous port is returned so that a caller can put it back. Null removes the port, after
// which write_game_record leaves out the battle section.
battle_record_port_t* set_battle_record_port(battle_record_port_t* port) {
  battle_record_port_t* previous = gr::battle_port();
  gr::battle_port() = port;
  return previous;
}

void reset_game_record() {
  game_record_t& r = game_record();
  gr::reset_section(r.ivalue);
  gr::reset_section(r.fvalue);
  gr::reset_section(r.svalue);
  gr::reset_store(r.items);
  gr::reset_store(r.strage);
  gr::reset_store(r.delivery);
  gr::reset_section(r.notimport);
  gr::reset_section(r.build);
  // The stores are empty by now, so the selection must not go on referring to an item in them.
  item_ref_t::set(selected_item_ref(), nullptr, 0);
  gr::reset_section(r.shortcut);
  gr::reset_section(r.bexp);
  gr::reset_section(r.kill);
  gr::reset_section(r.dvalet);
  gr::reset_section(r.avalet);
  gr::reset_section(r.cvalet);
  gr::reset_section(r.vyriki);
  gr::reset_section(r.ryriki);
  gr::reset_section(r.exist);
  gr::reset_section(r.pc);
  drop_passive_caches();  // the change counter stays
  // Done by hand because reset_section would replace the generators with T{}; the flags end up the
  // same as there.
  reseed_drop_chances(r.rdrp.value);
  r.rdrp.decoded = 1;
  r.rdrp.saved_bytes.clear();
  r.rdrp.saved_valid = 0;
  gr::reset_section(r.rem);
  // These must follow the reset of ivalue, which would wipe them. Index 13 grows the vector to 14
  // elements, 5 is then written in place, and 14 is appended if the configuration gives a value
  // other than 0. None of them triggers touch_game_data.
  set_ivalue(13, 1);
  set_ivalue(5, 2);
  set_ivalue(14, config_int(2, 1));
}

void reset_record_state() {
  game_record_t& r = game_record();
  r.battle.clear();
  gr::reset_section(r.result);
  touch_game_data();
  // The records are freed, not emptied; the store functions make new ones on demand, and until
  // then a written record lacks these keys.
  r.dungeon.reset();
  r.dung2.reset();
  r.status.reset();
  reset_game_record();
  reset_game_mode();
}

// The section's own encoding is nested as one binary value, which lets load_section copy it
// without decoding.
void write_binary_entry(value_writer_base_t& map, const string_t& key, const std::vector<std::uint8_t>& bytes) {
  map.write(key);
  map.write_binary(bytes.data(), bytes.data() + bytes.size());
}

const std::vector<std::uint8_t>& write_result_section() { return gr::refresh(game_record().result); }

bool write_game_record(std::vector<std::uint8_t>& out) {
  using record_keys::game;
  using record_keys::key;
  game_record_t& r = game_record();
  value_writer_t w = value_writer_t::object();
  {
    const game_mode_state_t& m = game_mode_state();
    // The surrounding braces end this list before the next key goes into w.
    auto inf = w.member_array(key(game::inf).view());
    inf.write(m.maze_rank >= 1);
    inf.write(m.maze_value);
    inf.write(m.maze_rank);
    inf.write(m.mode);
    inf.write(m.maze_flag != 0);
  }
  // refresh returns the stored bytes of a section that is not stale, so a second write without
  // changes encodes none of these again.
  write_binary_entry(w, key(game::ivalue), gr::refresh(r.ivalue));
  write_binary_entry(w, key(game::fvalue), gr::refresh(r.fvalue));
  write_binary_entry(w, key(game::svalue), gr::refresh(r.svalue));
  write_binary_entry(w, key(game::pc), gr::refresh(r.pc));
  write_binary_entry(w, key(game::exist), gr::refresh(r.exist));
  write_binary_entry(w, key(game::dvalet), gr::refresh(r.dvalet));
  write_binary_entry(w, key(game::avalet), gr::refresh(r.avalet));
  write_binary_entry(w, key(game::cvalet), gr::refresh(r.cvalet));
  write_binary_entry(w, key(game::vyriki), gr::refresh(r.vyriki));
  write_binary_entry(w, key(game::ryriki), gr::refresh(r.ryriki));
  write_binary_entry(w, key(game::rdrp), gr::refresh(r.rdrp));
  write_binary_entry(w, key(game::items), gr::refresh(r.items));
  write_binary_entry(w, key(game::strage), gr::refresh(r.strage));
  write_binary_entry(w, key(game::delivery), gr::refresh(r.delivery));
  write_binary_entry(w, key(game::notimport), gr::refresh(r.notimport));
  write_binary_entry(w, key(game::build), gr::refresh(r.build));
  write_binary_entry(w, key(game::shortcut), gr::refresh(r.shortcut));
  write_binary_entry(w, key(game::kill), gr::refresh(r.kill));
  write_binary_entry(w, key(game::bexp), gr::refresh(r.bexp));
  write_binary_entry(w, key(game::rem), gr::refresh(r.rem));
  if (r.status) {
    status_store_t::body(*r.status);
    write_binary_entry(w, key(game::status), gr::refresh_record(*r.status, encode_status));
  }
  if (r.dungeon) {
    dungeon_store_t::body(*r.dungeon);
    write_binary_entry(w, key(game::dungeon), gr::refresh_record(*r.dungeon, encode_dungeon));
  }
  if (r.dung2) {
    auto list = w.member_array(key(game::dung2).view());
    encode_dung2(*r.dung2, list);
  }
  write_binary_entry(w, key(game::result), gr::refresh(r.result));
  // Written only while a battle runs, and straight from the port; the bytes that read_game_record
  // puts into r.battle are not used here.
  if (battle_record_port_t* port = gr::battle_port(); port && port->battle_running()) {
    value_writer_t battle = value_writer_t::object();
    port->write_battle_state(battle);
    write_binary_entry(w, key(game::battle), battle.finish());
  }
  w.finish(out);
  return true;
}

bool check_game_record(const std::uint8_t* cursor, const std::uint8_t* end) {
  // Completeness is tested before parsing, so packed_parse gets only a value that ends within the
  // range. cursor is a copy, and the caller's position does not move.
  if (!cells::is_whole_value(cursor, end)) {
    gr::log_record_error("game record is cut short or damaged. " + std::to_string(end - cursor) + " bytes");
    return false;
  }
  if (!packed_parse(cursor, end).is_object()) {
    gr::log_record_error("game record is not a map.");
    return false;
  }
  return true;
}

// Names the first section, in table order, that is cut short or of the wrong outer kind; the
// elements inside are not examined. An empty result can also mean that the record as a whole does
// not read, which check_game_record reports.
std::string damaged_record_section(const std::uint8_t* cursor, const std::uint8_t* end) {
  using record_keys::game;
  if (!cells::is_whole_value(cursor, end)) return {};
  const packed_value_t map = packed_parse(cursor, end);
  if (!map.is_object()) return {};
  // Each section with the kind its reader takes: a list, save the map of
  // the builds and the battle; "inf" and "dung2" are lists in the record
  // itself, the others binary values holding their own encoding.
  enum kind_t { list, map_kind };
  struct section_t {
    game key;
    kind_t kind;
    bool binary;
  };
  // Has to agree with write_game_record and is_map_section: a section left out here is not
  // checked, and a wrong kind would report good records as damaged.
  static constexpr section_t kSections[] = {
      {game::inf, list, false},     {game::ivalue, list, true},    {game::fvalue, list, true},
      {game::svalue, list, true},   {game::pc, list, true},        {game::exist, list, true},
      {game::dvalet, list, true},   {game::avalet, list, true},    {game::cvalet, list, true},
      {game::vyriki, list, true},   {game::ryriki, list, true},    {game::rdrp, list, true},
      {game::items, list, true},    {game::strage, list, true},    {game::delivery, list, true},
      {game::notimport, list, true}, {game::build, map_kind, true}, {game::shortcut, list, true},
      {game::kill, list, true},     {game::bexp, list, true},      {game::rem, list, true},
      {game::status, list, true},   {game::dungeon, list, true},   {game::dung2, list, false},
      {game::result, list, true},   {game::battle, map_kind, true},
  };
  for (const section_t& s : kSections) {
    const string_t& name = record_keys::key(s.key);
    const packed_value_t* value = map.find(name.view());
    if (!value) continue;
    const auto fits = [&s](const packed_value_t& v) { return s.kind == list ? v.is_array() : v.is_object(); };
    if (!s.binary) {
      if (!fits(*value)) return std::string(name.view());
      continue;
    }
    const packed_bytes_t bytes = value->binary();
    if (!bytes.ok) return std::string(name.view());
    if (bytes.begin == bytes.end) continue;  // empty: the section's defaults, as when the key is absent
    if (!cells::is_whole_value(bytes.begin, bytes.end)) return std::string(name.view());
    const std::uint8_t* at = bytes.begin;
    if (!fits(packed_parse(at, bytes.end))) return std::string(name.view());
  }
  return {};
}

bool read_game_record(const std::uint8_t*& cursor, const std::uint8_t* end) {
  using record_keys::game;
  // Checked whole before the reset: a record that does not read leaves the
  // running game as it was.
  if (!check_game_record(cursor, end)) {
    // On failure the cursor moves to the end, so a caller reading on from it finds nothing left.
    cursor = end;
    return false;
  }
  const packed_value_t map = packed_parse(cursor, end);
  // Has to come before the loading below, which fills the sections that a reset would empty.
  reset_game_state();
  game_record_t& r = game_record();
  if (const packed_value_t* inf = map.find(record_keys::key(game::inf).view()); cells::is_list(inf)) {
    // Element 0 serves only as the fallback for the rank: if element 2 does not read, true gives
    // rank 1 and false rank 0.
    const std::int32_t rank_default = cells::boolean(cells::at(*inf, 0), false) ? 1 : 0;
    // The arguments are not in list order: elements 3, 2, 1 and 4 become mode, rank, value and
    // flag.
    set_game_mode(cells::i32(cells::at(*inf, 3), 0), cells::i32(cells::at(*inf, 2), rank_default),
                  cells::i32(cells::at(*inf, 1), 0),
                  static_cast<std::uint8_t>(cells::boolean(cells::at(*inf, 4), false)));
  }
  // Only bytes are copied from here on. A section of the wrong kind is noticed by first_use, not
  // here, and then takes its defaults.
  gr::load_section(r.ivalue, map, game::ivalue);
  gr::load_section(r.fvalue, map, game::fvalue);
  gr::load_section(r.svalue, map, game::svalue);
  gr::load_section(r.pc, map, game::pc);
  gr::load_section(r.exist, map, game::exist);
  gr::load_section(r.dvalet, map, game::dvalet);
  gr::load_section(r.avalet, map, game::avalet);
  gr::load_section(r.cvalet, map, game::cvalet);
  gr::load_section(r.vyriki, map, game::vyriki);
  gr::load_section(r.ryriki, map, game::ryriki);
  gr::load_section(r.rdrp, map, game::rdrp);
  gr::load_section(r.items, map, game::items);
  gr::load_section(r.strage, map, game::strage);
  gr::load_section(r.delivery, map, game::delivery);
  gr::load_section(r.notimport, map, game::notimport);
  gr::load_section(r.build, map, game::build);
  gr::load_section(r.shortcut, map, game::shortcut);
  gr::load_section(r.kill, map, game::kill);
  gr::load_section(r.bexp, map, game::bexp);
  gr::load_section(r.rem, map, game::rem);
  {
    // Loaded into a temporary first, so a record without status bytes creates no status_t.
    status_t fresh;
    gr::load_section(fresh, map, game::status);
    if (!fresh.saved_bytes.empty()) r.status = std::make_unique<status_t>(std::move(fresh));
  }
  {
    dungeon_t fresh;
    gr::load_section(fresh, map, game::dungeon);
    if (!fresh.saved_bytes.empty()) {
      // The object must be prepared by create_dungeon, so only the bytes are moved over from
      // fresh. The flags are set after that call, to have the saved bytes decoded later.
      auto record = std::make_unique<dungeon_t>();
      create_dungeon(*record);
      record->saved_bytes = std::move(fresh.saved_bytes);
      record->saved_valid = 1;
      record->decoded = 0;
      r.dungeon = std::move(record);
    }
  }
  if (const packed_value_t* dung2 = map.find(record_keys::key(game::dung2).view()); cells::is_list(dung2)) {
    r.dung2 = std::make_unique<dung2_t>();
    // dung2 is stored as a plain list without bytes of its own to keep, so it is decoded right
    // away.
    decode_dung2(*r.dung2, *dung2);
  }
  gr::load_section(r.result, map, game::result);
  if (const packed_value_t* battle = map.find(record_keys::key(game::battle).view())) {
    const packed_bytes_t b = battle->binary();
    // Kept as raw bytes and not decoded here; an empty value leaves r.battle as it was.
    if (b.ok && b.size() > 0) r.battle.assign(b.begin, b.end);
  }
  return true;
}

}  // namespace varune::data
