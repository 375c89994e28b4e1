// A saved battle unit from hostile bytes: the construction record with its
// defaults, the controllers and the hug link, then their saved arrays read
// back (a round trip keeps every saved field). The same map read as a trap
// ("no", "ext", "rem") and as a lying item ("item"): wrong kinds fall back
// to the defaults, and a saved object reads back the same. An enemy's "npc"
// state bytes decode into a state that encodes and decodes to itself; a
// "valet" array of any shape reads as three values with their defaults.
#include <cstdint>
#include <vector>

#include "battle/unit/controllers.h"
#include "battle/unit/enemy.h"
#include "battle/unit/factory.h"
#include "battle/unit/hug.h"
#include "battle/unit/lower.h"
#include "data/record_cells.h"
#include "battle/unit/unit.h"
#include "vlib/packed_value.h"
#include "vlib/packed_writer.h"

namespace {

// Traps on a false condition, which is how a broken rule becomes visible to the fuzzer. One input
// is parsed once into a map, and that map is then read in turn as a unit, a trap, an item, a valet
// array and an enemy's state bytes. Most parts follow the same path: load, save through a writer,
// parse the result, load again and compare. The seeds put the keys of all these readers into one
// object, so that a single input reaches each of them.
void check(bool ok) {
  if (!ok) __builtin_trap();
}

// The save calls write one array as the single element of an outer array, and this unwraps it. The
// buffer belongs to the caller, so that it outlives the parse while the returned value is still
// being read. Any other element count gives a default value, left to the caller's size check.
varune::packed_value_t reparse(varune::value_writer_t& w, std::vector<std::uint8_t>& bytes) {
  bytes = w.finish();
  const std::uint8_t* cursor = bytes.data();
  varune::packed_value_t root = varune::packed_parse(cursor, bytes.data() + bytes.size());
  return root.size() == 1 ? *root.at(0) : varune::packed_value_t{};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varune;
  namespace vl = battle::logic;
  const std::uint8_t* cursor = data;
  const std::uint8_t* end = data + size;
  // The string table comes first in the input and the document is parsed from the same cursor, so
  // these two calls can't be swapped.
  const packed_strings_ptr strings = packed_read_string_table(cursor, end);
  (void)strings;
  const packed_value_t map = packed_parse(cursor, end);
  // The counter starts with its low 24 bits full to show that the id takes just those bits:
  // 0x1FFFFFF gives 0xFFFFFF under 0x20000000, so 0x20FFFFFF, while the counter itself goes on to
  // 0x2000000.
  std::int32_t serial = 0x1FFFFFF;
  const battle::unit::object_init_t init = battle::unit::unit_init_from_saved(nullptr, serial, map, nullptr, 0);
  check(init.id == 0x20FFFFFF && serial == 0x2000000);
  // The defaults are pinned for a missing key; a key of the wrong kind is left open here.
  if (!map.find("dir")) check(init.dir == 4);
  if (!map.find("seeds")) check(init.seeds[0] == 0 && init.seeds[1] == 0x0139408Du);
  check(init.log == nullptr && init.attachment == nullptr);
  if (init.pc) {
    // A loaded pc starts with sight 0, though the seeds set -1 before saving.
    check(init.pc->sight == 0);
    value_writer_t w = value_writer_t::array();
    vl::save_pc(*init.pc, w);
    std::vector<std::uint8_t> bytes;
    const packed_value_t array = reparse(w, bytes);
    check(array.size() == 11);
    const auto again = vl::restore_pc(&array);
    // Sight is left out, as the load resets it.
    check(again->trail == init.pc->trail && again->mark == init.pc->mark &&
          again->last_room_cell == init.pc->last_room_cell && again->stay_turn == init.pc->stay_turn);
  }
  if (init.ai) {
    // Just these three values may come out of a load, although the seeds set sight to 1 before
    // saving.
    check(init.ai->sight == 2 || init.ai->sight == -2 || init.ai->sight == 0);
    value_writer_t w = value_writer_t::array();
    vl::save_ai(*init.ai, w);
    std::vector<std::uint8_t> bytes;
    const packed_value_t array = reparse(w, bytes);
    // Two lengths are valid, four values apart; a change to the saved layout has to change these
    // counts too.
    check(array.size() == 49 || array.size() == 53);
    const auto again = vl::restore_ai(&array);
    // The disguise is compared by presence, not by content.
    check(again->entrances == init.ai->entrances && again->held_cells == init.ai->held_cells &&
          again->warp_cell == init.ai->warp_cell && again->hit_flags == init.ai->hit_flags &&
          again->merge_count == init.ai->merge_count && again->gather_counter == init.ai->gather_counter &&
          again->gather_stamp == init.ai->gather_stamp && again->turn_stamp == init.ai->turn_stamp &&
          again->disguise.has_value() == init.ai->disguise.has_value());
  }
  if (init.hug) {
    value_writer_t w = value_writer_t::array();
    init.hug->save(w);
    std::vector<std::uint8_t> bytes;
    const packed_value_t array = reparse(w, bytes);
    check(array.size() == 9);
    const auto again = battle::unit::hug_t::restore(array);
    check(again->held_id == init.hug->held_id && again->direction == init.hug->direction &&
          again->held_cell[1] == init.hug->held_cell[1]);
  }
  // True just for a present key stored as a signed or unsigned integer, so a missing key, a
  // string, a bool or 2.5 all count as wrong and must lead to the default.
  const auto is_int = [&](const char* key) {
    const packed_value_t* v = map.find(key);
    return v && v->is_view() && (v->type() == packed_int || v->type() == packed_uint);
  };
  {
    namespace vu = battle::unit;
    std::int32_t trap_serial = 5;
    // The trap borrows fields of the shared construction record: "no" travels in dir, "ext" in
    // seeds[0] and "rem" in seeds[1].
    const vu::object_init_t trap_init = vu::ltrap_init_from_save(nullptr, trap_serial, nullptr, map);
    check(trap_serial == 6 && trap_init.id == 0x20000005);
    if (!is_int("no")) check(trap_init.dir == 0);
    if (!is_int("rem")) check(trap_init.seeds[1] == static_cast<std::uint32_t>(vu::kTrapNoCount));
    // Tested on absence alone, unlike "no" and "rem", so an "ext" of another kind is not pinned to
    // 0.
    if (!map.find("ext")) check(trap_init.seeds[0] == 0);
    const auto trap = std::make_shared<vu::ltrap_t>(trap_init);
    // The trap saves into an object of its own, so the parsed root is used directly, without
    // reparse.
    value_writer_t w = value_writer_t::object();
    trap->save(w);
    std::vector<std::uint8_t> bytes = w.finish();
    const std::uint8_t* at = bytes.data();
    const packed_value_t saved = packed_parse(at, bytes.data() + bytes.size());
    // The second load takes the next serial, 6 after 5, so the two ids differ and are not
    // compared.
    const auto again = std::make_shared<vu::ltrap_t>(vu::ltrap_init_from_save(nullptr, trap_serial, nullptr, saved));
    check(again->no == trap->no && again->ext == trap->ext && again->rem == trap->rem &&
          again->cell_x == trap->cell_x && again->cell_z == trap->cell_z);
    (void)trap->display_name();

    const vu::object_init_t item_init = vu::litem_init_from_save(nullptr, trap_serial, nullptr, map);
    const packed_value_t* item_value = map.find("item");
    // Without an array under "item" the record must describe no item.
    if (!item_value || !item_value->is_array()) check(item_init.dir == 0 && item_init.seeds[1] == 0);
    const auto item = std::make_shared<vu::litem_t>(item_init);
    // Bit 0 of the flags tells whether the appends count; when it is clear both must be zero.
    if ((item->item.flags & 1u) == 0) check(item->item.appends[0] == 0 && item->item.appends[1] == 0);
    value_writer_t iw = value_writer_t::object();
    item->save(iw);
    // This replaces the buffer that saved was parsed from, so saved must not be read from here on.
    bytes = iw.finish();
    at = bytes.data();
    const packed_value_t item_saved = packed_parse(at, bytes.data() + bytes.size());
    // An item with id 0 is saved without the key, and any other id must write it.
    check((item_saved.find("item") != nullptr) == (item->item.id != 0));
  }
  {
    namespace vu = battle::unit;
    // Filled with 9 so that a slot the reader leaves alone can be told from one it sets. The
    // fourth must still be 9 afterwards, as the array has three values.
    std::int32_t tail[4] = {9, 9, 9, 9};
    vu::read_valet_array(map, tail);
    // The second value is a flag and comes out as 0 or 1 for any input.
    check(tail[1] == 0 || tail[1] == 1);
    check(tail[3] == 9);
    if (!map.find("valet")) check(tail[0] == -2 && tail[2] == 0);
    const packed_value_t* npc = map.find("npc");
    // A missing key or a value that is not binary leaves ok false, and the state checks are
    // skipped.
    const packed_bytes_t b = npc && npc->is_view() ? npc->binary() : packed_bytes_t{};
    if (b.ok) {
      const std::vector<std::uint8_t> state_bytes(b.begin, b.end);
      const packed_value_t value = data::cells::parse(state_bytes);
      // Decoding writes over a default state, and the second decode below gets a fresh one, so
      // nothing can leak from the first into the comparison.
      vu::enemy_state_t state = vu::enemy_state_t::make_default();
      vu::decode_enemy_state(state, value);
      // Holds for any decoded bytes, even when the input gives a highest level below the current
      // one.
      check(state.levels.highest >= state.levels.level);
      const std::vector<std::uint8_t> again_bytes = vu::encode_enemy_state(state);
      const packed_value_t again_value = data::cells::parse(again_bytes);
      // The encoder writes eleven values even if the state came from the shorter layout.
      check(again_value.is_array() && again_value.size() == 11);
      vu::enemy_state_t again = vu::enemy_state_t::make_default();
      vu::decode_enemy_state(again, again_value);
      // Carried items are compared by count, not one by one.
      check(again.levels.level == state.levels.level && again.levels.highest == state.levels.highest &&
            again.form_id == state.form_id && again.origin_level == state.origin_level &&
            again.stock_set == state.stock_set && again.stock == state.stock &&
            again.carried_items.size() == state.carried_items.size());
    }
  }
  return 0;
}

// Builds two seeds with the same unit keys. The first has a string table and well-formed values;
// the second has no table and wrong kinds or the older layout, to reach the fallbacks.
std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  using namespace varune;
  namespace vl = battle::logic;
  std::vector<std::vector<std::uint8_t>> seeds;
  for (int variant = 0; variant < 2; ++variant) {
    value_string_table_t table;
    value_writer_t w = variant == 0 ? value_writer_t::object(&table) : value_writer_t::object();
    w.member("unit", std::int32_t{0x20000001});
    w.member("race", std::int32_t{0x100});
    w.member("x", 3);
    w.member("z", 4);
    w.member("dir", 2);
    {
      // The inner writer goes out of scope before the next member is written to w.
      auto words = w.member_array("seeds");
      words.write(0xbde13579u);
      words.write(0x23456781u);
    }
    w.member("type", std::uint32_t{1});
    vl::pc_t pc;
    pc.trail = {5, 6};
    pc.sight = -1;
    // The key is written by itself, because the save call that follows writes the value.
    w.write(std::string_view("pc"));
    vl::save_pc(pc, w);
    vl::ai_t ai;
    ai.entrances = {1, 2, 3};
    ai.extra_seeds.emplace();
    ai.extra_seeds->x = 0x1234;
    ai.disguise = vl::disguise_t{};
    ai.known_ids.noted = true;
    ai.known_ids.ids = {4, 8};
    ai.sight = 1;
    w.write(std::string_view("ai"));
    vl::save_ai(ai, w);
    {
      auto general = w.member_array("general");
      general.write(7);
    }
    battle::unit::hug_t hug;
    hug.held_id = 0x20000002;
    hug.direction = 6;
    w.write(std::string_view("hug2"));
    hug.save(w);
    // The floor-object keys, of the right kind in one seed and the wrong
    // kind in the other.
    if (variant == 0) {
      w.member("no", -3);
      w.member("ext", true);
      w.member("rem", 4);
      auto item = w.member_array("item");
      item.write(0x21000001);
      item.write(1u);
      item.write(2);
    } else {
      w.member("no", "x");
      w.member("ext", 1);
      w.member("rem", 2.5);
      w.member("item", 7);
    }
    // An enemy's state bytes (the second seed: the old seven-value layout)
    // and a valet array (the second seed: of the wrong kinds).
    battle::unit::enemy_state_t state;
    state.levels = {3, 4, 300};
    state.life = 12.5;
    state.origin_level = 2;
    state.stock = 7;
    // Matters for the first seed alone, as the second replaces these bytes below.
    state.stock_set = variant == 0;
    std::vector<std::uint8_t> state_bytes = battle::unit::encode_enemy_state(state);
    if (variant == 1) {
      // Three empty arrays and four plain values make the seven.
      value_writer_t old = value_writer_t::array();
      for (int k = 0; k < 3; ++k) {
        auto columns = old.open_array();
      }
      old.write(3);
      old.write(4);
      old.write(12.5);
      old.write(0x21000001);
      state_bytes = old.finish();
    }
    w.write(std::string_view("npc"));
    w.write_binary(state_bytes.data(), state_bytes.data() + state_bytes.size());
    {
      auto valet = w.member_array("valet");
      if (variant == 0) {
        valet.write(3);
        valet.write(true);
        valet.write(0x10000005);
      } else {
        // Two values instead of three, so the array is short as well as of the wrong kinds.
        valet.write("x");
        valet.write(2.5);
      }
    }
    seeds.push_back(w.finish());
  }
  return seeds;
}
