// The battle state record: writer, reader and the save record's port.
#include "battle/saved/state_record.h"

#include <algorithm>
#include <cstring>
#include <string_view>

#include "battle/scene/lifecycle.h"
#include "battle/scene/system.h"
#include "battle/unit/lower.h"
#include "battle/unit/unit.h"
#include "data/game_record.h"
#include "data/record_cells.h"
#include "stratum/floor.h"
#include "vlib/packed_value.h"
#include "vlib/packed_writer.h"

namespace varune::battle {

namespace detail_state_record {

namespace cells = data::cells;

// Element i of a list value, or null (also for a value that is no list).
const packed_value_t* item(const packed_value_t* list, std::size_t i) {
  // A null list passes straight through, so callers can hand in the result of a failed find and
  // still reach their default.
  return list && list->is_array() ? list->at(i) : nullptr;
}

// A present list with at least one element.
bool non_empty_list(const packed_value_t* list) { return list && list->is_array() && list->size() > 0; }

// int_of and flag_of make this test before they try the number readers, so true and false are
// settled by the type tag alone.
bool is_boolean(const packed_value_t* e) {
  return e && e->is_view() && (e->type() == packed_true || e->type() == packed_false);
}

// Integers, reals and booleans (1 or 0) convert; anything else is the default.
std::int32_t int_of(const packed_value_t* e, std::int32_t fallback) {
  if (is_boolean(e)) return e->type() == packed_true ? 1 : 0;
  std::int64_t wide = 0;
  // The narrowing keeps the low 32 bits. A stored 4294967295 comes out as -1, which is what lets
  // uint_of share this path.
  if (cells::read_i64(e, wide)) return static_cast<std::int32_t>(wide);
  return fallback;
}

std::uint32_t uint_of(const packed_value_t* e, std::uint32_t fallback) {
  // Casting back restores the same 32 bits: 4294967295 becomes -1 in int_of and 4294967295 again
  // here, so words with the top bit set survive.
  return static_cast<std::uint32_t>(int_of(e, static_cast<std::int32_t>(fallback)));
}

bool flag_of(const packed_value_t* e, bool fallback) {
  if (is_boolean(e)) return e->type() == packed_true;
  std::int64_t wide = 0;
  // Tested at 64 bits, before any narrowing: 4294967296 is true here, while int_of would reduce it
  // to 0.
  if (cells::read_i64(e, wide)) return wide != 0;
  return fallback;
}

float real_of(const packed_value_t* e, float fallback) {
  double d = 0.0;
  if (cells::read_real(e, d)) return static_cast<float>(d);
  return fallback;
}

// Keeps all 64 bits, unlike int_of. Callers pass the engine's present state as the fallback, so an
// absent or unreadable value leaves that engine as it was constructed.
std::uint64_t engine_word(const packed_value_t* e, std::uint64_t fallback) {
  std::uint64_t v = 0;
  return cells::read_u64(e, v) ? v : fallback;
}

// The position is the only label these three values have; read_alert takes them back by index, so
// both must change together.
void write_alert(value_writer_base_t& w, std::string_view key, const alert_state_t& a) {
  auto list = w.member_array(key);
  list.write(a.turns);
  list.write(a.rate);
  list.write(a.extra);
}

// Never returns null. Each missing element takes its own default, so a list holding just 5 gives
// turns 5, rate 1.0 and extra 0. The caller decides beforehand whether the condition exists at
// all.
std::unique_ptr<alert_state_t> read_alert(const packed_value_t* list) {
  auto a = std::make_unique<alert_state_t>();
  a->turns = int_of(item(list, 0), 1);
  a->rate = real_of(item(list, 1), 1.0f);
  a->extra = int_of(item(list, 2), 0);
  return a;
}

void read_id_set(const packed_value_t* list, std::set<std::int32_t>& out) {
  if (!list || !list->is_array()) return;
  for (std::size_t i = 0; i < list->size(); ++i) {
    // Zero stands for "no id" here, and it is also the fallback, so an element that does not
    // convert is dropped the same way. Ids are added to what the set already holds.
    if (const std::int32_t v = int_of(list->at(i), 0); v != 0) out.insert(v);
  }
}

void write_id_set(value_writer_base_t& w, std::string_view key, const std::set<std::int32_t>& ids) {
  // No key is written for an empty set; on reading, the missing key leaves the set as constructed.
  if (ids.empty()) return;
  auto list = w.member_array(key);
  for (std::int32_t id : ids) list.write(id);
}

void write_stratum(value_writer_base_t& w, const stratum_desc_t& d) {
  auto o = w.member_object("stratum");
  o.member("type", d.kind);
  o.member("ver", d.ver);
  o.write(std::string_view("name"));
  o.write(d.name);
  // Only the fields that belong to the kind are stored: kind 1 adds its id as "rank", kind 2 its
  // width and height as "x" and "z", and other kinds end after the name.
  if (d.kind == 1) o.member("rank", d.id);
  if (d.kind == 2) {
    o.member("x", static_cast<std::int32_t>(d.width));
    o.member("z", static_cast<std::int32_t>(d.height));
  }
}

// Holds no battle of its own. It asks for the current system on each call, so one instance stays
// valid while battles come and go.
class record_port_t final : public data::battle_record_port_t {
 public:
  bool battle_running() override { return current_system() != nullptr; }
  bool write_battle_state(value_writer_base_t& map) override {
    system_t* system = current_system();
    // The qualified name is needed: inside this class the member of the same name hides the free
    // function.
    return system && battle::write_battle_state(*system, map);
  }
};

}  // namespace detail_state_record

using namespace detail_state_record;

std::vector<std::uint8_t> encode_marker_ids(const std::set<std::int32_t>& ids) {
  value_writer_t w = value_writer_t::array();
  // A set iterates in ascending order, so equal sets give the ids in the same order whatever order
  // they were gathered in.
  for (std::int32_t id : ids) w.write(id);
  return w.finish();
}

std::set<std::int32_t> decode_marker_ids(const std::uint8_t* begin, const std::uint8_t* end) {
  std::set<std::int32_t> ids;
  if (!begin || begin >= end) return ids;
  const std::uint8_t* cursor = begin;
  // The string table stands ahead of the value and has to be read from the cursor before the list
  // is parsed.
  packed_read_string_table(cursor, end);
  const packed_value_t list = packed_parse(cursor, end);
  if (!list.is_array()) return ids;
  for (std::size_t i = 0; i < list.size(); ++i) {
    std::int64_t id = 0;
    // Stricter than int_of: a boolean is skipped and not taken as 1 or 0. An id of 0 is kept,
    // unlike in read_id_set.
    if (!is_boolean(list.at(i)) && cells::read_i64(list.at(i), id)) ids.insert(static_cast<std::int32_t>(id));
  }
  return ids;
}

// Optional state is written only when it exists, and the reader takes a missing key as "not
// active". Lists without inner keys are read back by index in read_battle_state, so a new value
// belongs at the end of its list; inserted earlier, it would shift every later slot for saves
// already made.
bool write_battle_state(system_t& s, value_writer_base_t& w) {
  const floor_state_t& fs = s.floor_state;
  {
    // The braces around this and the later blocks end the life of the nested writer before the
    // next key goes into the outer object.
    auto turn = w.member_array("turn");
    turn.write(static_cast<std::uint32_t>(s.turn_first));
    turn.write(static_cast<std::uint32_t>(s.turn_second));
    turn.write(s.side_start_valets);
    turn.write(s.side_start_enemies);
    turn.write(static_cast<std::uint32_t>(s.turn_total));
    turn.write(static_cast<std::uint32_t>(s.player_turns));
    turn.write(static_cast<std::uint32_t>(s.stopped_turns));
    turn.write(static_cast<std::uint32_t>(s.floor_start_turn));
  }
  {
    // Twelve slots, mixing core and floor state. The two flag words sit apart, flags[2] in slot 4
    // and flags[3] in slot 9, and the reader uses the same indexes.
    auto general = w.member_array("general");
    general.write(s.player_cell);
    general.write(s.win_event);
    general.write(s.hunger_progress);
    general.write(s.mutant_reserved);
    general.write(fs.flags[2]);
    general.write(s.zako_reserved);
    general.write(s.enemy_defeated);
    general.write(fs.condition_level);
    general.write(fs.general_flag);
    general.write(fs.flags[3]);
    general.write(fs.condition_count);
    general.write(s.condition_word);
  }
  // Written only on a floor that refuses summons.
  if (s.summon_block) w.member("nosummon", true);
  if (!fs.gacnd.empty()) {
    auto gacnd = w.member_array("gacnd");
    {
      // The pairs are split into two parallel lists: (7, 1) and (9, 4) become [[7, 9], [1, 4]].
      // The inner scope finishes the ids before the words are opened.
      auto ids = gacnd.open_array();
      for (const auto& [id, word] : fs.gacnd) ids.write(id);
    }
    auto words = gacnd.open_array();
    for (const auto& [id, word] : fs.gacnd) words.write(word);
  }
  if (fs.alert) write_alert(w, "alert", *fs.alert);
  if (fs.anacoustic) write_alert(w, "anacoustic", *fs.anacoustic);
  if (fs.loss) {
    auto loss = w.member_array("loss");
    loss.write(*fs.loss);
  }
  if (s.hi) {
    auto hi = w.member_array("hi");
    for (gameid::UNIT_ID id : *s.hi) hi.write(static_cast<std::int32_t>(id));
  }
  {
    std::vector<std::uint8_t> radar;
    // Without a floor the vector stays empty and the key still appears, with zero bytes.
    // read_battle_state does not touch this key.
    if (s.stratum && *s.stratum) radar = (*s.stratum)->state_record();
    w.write(std::string_view("radar"));
    w.write_binary(radar.data(), radar.data() + radar.size());
  }
  {
    const std::vector<std::uint8_t>& result = data::write_result_section();
    w.write(std::string_view("result"));
    w.write_binary(result.data(), result.data() + result.size());
  }
  write_id_set(w, "lyki", s.lyki);
  write_id_set(w, "lyriki", s.lyriki);
  if (fs.dkfh) {
    auto dkfh = w.member_array("dkfh");
    dkfh.write(*fs.dkfh);
  }
  if (fs.stw) {
    auto stw = w.member_array("stw");
    stw.write(fs.stw->turns);
  }
  {
    std::uint8_t seeds[16];
    const std::uint32_t words[4] = {s.seeds.x, s.seeds.y, s.seeds.z, s.seeds.w};
    for (int i = 0; i < 4; ++i) {
      // The bytes are laid out low byte first by shifting, so the record does not depend on the
      // machine's byte order: 0x11223344 is stored as 44 33 22 11.
      for (int b = 0; b < 4; ++b) seeds[4 * i + b] = static_cast<std::uint8_t>(words[i] >> (8 * b));
    }
    w.write(std::string_view("seeds"));
    w.write_binary(seeds, seeds + 16);
  }
  w.member("reloc", s.reloc.x);
  w.member("rlocate", s.rlocate.x);
  w.member("ritem", s.ritem.x);
  w.member("rtrap", s.rtrap.x);
  w.member("rbomb", s.rbomb.x);
  // The distributer may not exist yet. Leaving the key out tells the reader not to ask for one
  // either.
  if (s.renemy) {
    auto renemy = w.member_array("renemy");
    renemy.write(s.renemy->engine.x);
    renemy.write(s.renemy->hit_engine.x);
  }
  {
    auto racqs = w.member_array("racqs");
    for (const auto& engine : s.racqs) racqs.write(engine.x);
  }
  if (s.stratum_desc) write_stratum(w, *s.stratum_desc);
  {
    // Passing the ids through a set removes duplicates and sorts them. With no interface an empty
    // array is still encoded, which decodes to no ids.
    std::set<std::int32_t> ids;
    if (s.interface) {
      for (std::int32_t id : s.interface->marker_ids()) ids.insert(id);
    }
    const std::vector<std::uint8_t> marker = encode_marker_ids(ids);
    w.write(std::string_view("marker"));
    w.write_binary(marker.data(), marker.data() + marker.size());
  }
  {
    auto units = w.member_array("units");
    for (const auto& [id, object] : s.units) {
      // Empty slots are skipped, so the list can be shorter than the map. Each element writer
      // lives for one pass of the loop, ending its object before the next one opens.
      if (!object) continue;
      auto element = units.open_object();
      object->save(element);
    }
  }
  {
    auto lowers = w.member_array("lowers");
    for (const auto& entry : s.lowers.entries) {
      if (!entry.object) continue;
      auto element = lowers.open_object();
      entry.object->save(element);
    }
  }
  return true;
}

// Meant to run once on a new core: gacnd and the id sets are appended to, not cleared, so a second
// read would add to the first. Saved units, floor objects, markers and the floor description are
// not read here.
void read_battle_state(system_t& s, const packed_value_t& record) {
  floor_state_t& fs = s.floor_state;
  s.stratum_desc.reset();

  const packed_value_t* turn = record.find("turn");
  s.turn_first = int_of(item(turn, 0), 1);
  s.turn_second = int_of(item(turn, 1), 1);
  s.side_start_valets = flag_of(item(turn, 2), true);
  s.side_start_enemies = flag_of(item(turn, 3), true);
  s.turn_total = int_of(item(turn, 4), 0);
  s.player_turns = int_of(item(turn, 5), 0);
  s.stopped_turns = int_of(item(turn, 6), 0);
  s.floor_start_turn = int_of(item(turn, 7), 0);
  // Not stored but derived. As turn_second defaults to 1, a record without "turn" also leaves the
  // first turn pending.
  s.first_turn_pending = s.turn_second == 1;

  const packed_value_t* general = record.find("general");
  s.player_cell = int_of(item(general, 0), -1);
  s.win_event = int_of(item(general, 1), 0);
  s.hunger_progress = int_of(item(general, 2), 0);
  // Normalised to 0 or 1, so a stored 3 becomes 1.
  s.mutant_reserved = int_of(item(general, 3), 0) != 0 ? 1 : 0;
  fs.flags[2] = uint_of(item(general, 4), 0);
  s.zako_reserved = flag_of(item(general, 5), false);
  s.enemy_defeated = flag_of(item(general, 6), false);
  fs.condition_level = int_of(item(general, 7), 0);
  fs.general_flag = flag_of(item(general, 8), false);
  fs.flags[3] = uint_of(item(general, 9), 0);
  fs.condition_count = int_of(item(general, 10), 0);
  s.condition_word = uint_of(item(general, 11), 0);
  // This reaches outside the core: game value 25 mirrors whether a condition level is set. It is
  // written for level 0 too, so a 1 left over from earlier play does not survive the load.
  data::set_ivalue(25, fs.condition_level != 0 ? 1 : 0);
  s.summon_block = flag_of(record.find("nosummon"), false);

  if (const packed_value_t* gacnd = record.find("gacnd")) {
    const packed_value_t* ids = item(gacnd, 0);
    const packed_value_t* words = item(gacnd, 1);
    if (ids && ids->is_array() && words && words->is_array()) {
      // Only complete pairs are taken: three ids with two words give two entries.
      const std::size_t n = std::min(ids->size(), words->size());
      for (std::size_t i = 0; i < n; ++i) fs.gacnd.emplace_back(int_of(ids->at(i), 0), uint_of(words->at(i), 0));
    }
  }
  // For these conditions the pointer itself says whether the condition is active, so an empty list
  // must leave it null. A non-empty list with an unreadable first value still activates the
  // condition, with the default.
  if (const packed_value_t* alert = record.find("alert"); non_empty_list(alert)) fs.alert = read_alert(alert);
  if (const packed_value_t* a = record.find("anacoustic"); non_empty_list(a)) fs.anacoustic = read_alert(a);
  if (const packed_value_t* loss = record.find("loss"); non_empty_list(loss)) {
    fs.loss = std::make_unique<std::int32_t>(int_of(item(loss, 0), 1));
  }
  if (const packed_value_t* stw = record.find("stw"); non_empty_list(stw)) {
    fs.stw = std::make_unique<stw_state_t>();
    fs.stw->turns = int_of(item(stw, 0), 1);
  }
  // Has to follow the alert, anacoustic, loss and stw reads, so that the flags are worked out from
  // the restored conditions.
  fs.recompute_flags();

  if (const packed_value_t* hi = record.find("hi"); non_empty_list(hi)) {
    s.hi.emplace();
    for (std::size_t i = 0; i < hi->size(); ++i) {
      if (const std::int32_t id = int_of(hi->at(i), 0); id != 0) s.hi->push_back(static_cast<gameid::UNIT_ID>(id));
    }
    // If every id was zero or unreadable, hi goes back to unset, so it is never left present but
    // empty.
    if (s.hi->empty()) s.hi.reset();
  }

  if (const packed_value_t* result = record.find("result")) {
    const packed_bytes_t bytes = result->binary();
    if (bytes.ok) {
      auto& section = data::game_record().result;
      // The bytes are only copied here. Clearing decoded marks the section as not yet decoded, so
      // contents from before the load are not taken for the loaded ones.
      section.saved_bytes.assign(bytes.begin, bytes.end);
      section.saved_valid = 1;
      section.decoded = 0;
    }
  }

  read_id_set(record.find("lyki"), s.lyki);
  read_id_set(record.find("lyriki"), s.lyriki);
  if (const packed_value_t* dkfh = record.find("dkfh"); non_empty_list(dkfh)) {
    fs.dkfh = std::make_unique<float>(real_of(item(dkfh, 0), 0.0f));
  }

  if (const packed_value_t* seeds = record.find("seeds")) {
    const packed_bytes_t bytes = seeds->binary();
    // All or nothing: any length other than 16 leaves the constructed seeds in place, never a mix
    // of old and stored words.
    if (bytes.ok && bytes.size() == 16) {
      std::uint32_t words[4] = {0, 0, 0, 0};
      for (int i = 0; i < 4; ++i) {
        // Reverses the writer's layout, 44 33 22 11 giving 0x11223344. The cast comes before the
        // shift so that a byte of 0x80 or more does not run into the sign bit of an int.
        for (int b = 0; b < 4; ++b) words[i] |= static_cast<std::uint32_t>(bytes.begin[4 * i + b]) << (8 * b);
      }
      s.seeds = xorshift128_t{words[0], words[1], words[2], words[3]};
    }
  }

  s.reloc.x = engine_word(record.find("reloc"), s.reloc.x);
  s.rlocate.x = engine_word(record.find("rlocate"), s.rlocate.x);
  s.ritem.x = engine_word(record.find("ritem"), s.ritem.x);
  s.rtrap.x = engine_word(record.find("rtrap"), s.rtrap.x);
  s.rbomb.x = engine_word(record.find("rbomb"), s.rbomb.x);
  if (const packed_value_t* renemy = record.find("renemy")) {
    system_data_t::race_distributer_t& distributer = s.race_distributer();
    distributer.engine.x = engine_word(item(renemy, 0), distributer.engine.x);
    distributer.hit_engine.x = engine_word(item(renemy, 1), distributer.hit_engine.x);
  }
  if (const packed_value_t* racqs = record.find("racqs")) {
    // The core's own engine count drives the loop: surplus stored values are ignored, and engines
    // past the end of a shorter list keep their state.
    for (std::size_t i = 0; i < s.racqs.size(); ++i) s.racqs[i].x = engine_word(item(racqs, i), s.racqs[i].x);
  }
}

void install_battle_record_port() {
  // Static, because the data side keeps using the pointer after this returns. Calling again
  // registers the same object.
  static record_port_t port;
  data::set_battle_record_port(&port);
}

}  // namespace varune::battle
