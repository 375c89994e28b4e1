/*
 * Fills the shared game record with predictable values and turns a readable record text into
 * packed bytes. BuildRecord adds to whatever the record already holds, so a caller resets the game
 * state first to get the same record each time. It mixes accessor calls with direct writes into
 * section containers and follows most of the direct writes by clearing that section's saved_valid.
 * PackRecordText calls itself for nested binary parts, innermost first, before it encodes the
 * outer text.
 */
#pragma once
// Builds a game record from a short description, and packs record texts in
// valpack form where bin(<text>) stands for a binary value holding the
// packed form of <text>.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/game_record.h"
#include "tools/common/valpack.h"

namespace testsupport {

// Sizes for BuildRecord. The three flags switch whole blocks on or off; sections such as kills,
// shortcuts and results are filled whatever the shape.
struct RecordShape {
  int variables = 30;     // integer, real and text variables each
  int items = 5;          // in each of the three stores
  int companions = 3;
  bool status = true;
  bool dungeon = true;
  bool dung2 = true;
};

// Fills the record (after a game-state reset) through its accessors.
inline void BuildRecord(const RecordShape& shape) {
  using namespace varune::data;
  game_record_t& r = game_record();
  for (int i = 1; i <= shape.variables; ++i) {
    const auto n = static_cast<std::uint32_t>(i);
    // Zeros are mixed in on purpose-made steps: 1 gives 993, 7 gives 0, 8 gives 7993. Reals and
    // texts below do the same at multiples of 5 and 4.
    set_ivalue(n, i % 7 == 0 ? 0 : i * 1000 - 7);
    set_fvalue(n, i % 5 == 0 ? 0.0 : i * 0.25 + (i % 3 == 0 ? 0.1 : 0.0));
    set_svalue(n, i % 4 == 0 ? "" : "text " + std::to_string(i));
  }
  pc_section_for_change() = pc_record_t{12, 3, 4567};
  for (int c = 1; c <= shape.companions; ++c) {
    valet_record_t v;
    v.id = 100 + c;
    v.level = c + 1;
    v.highest_level = c + 2;
    v.experience = c * 100;
    v.youkon[1] = c;
    v.youkon[2] = -c;
    v.youkon[3] = 7;
    dvalet_section_for_change()[v.id] = v;
    keyed_section_t::entries(r.cvalet)[v.id] = c;
    keyed_section_t::entries(r.vyriki)[v.id] = 10 * c;
    keyed_section_t::entries(r.ryriki)[v.id] = -c;
    keyed_section_t::entries(r.bexp)[v.id] = 1000 + c;
    keyed_section_t::entries_b(r.avalet).insert(v.id);
    stored_build_t b{c, 2 * c, 3 * c, 0, {4, 5, 6}};
    build_section()[200 + c] = b;
    // Inside the loop, so a shape without companions leaves the build section and its flag alone.
    r.build.saved_valid = 0;
  }
  r.cvalet.saved_valid = r.vyriki.saved_valid = r.ryriki.saved_valid = r.bexp.saved_valid = 0;
  r.avalet.saved_valid = 0;
  exist_section().insert({5, 9, 11});
  r.exist.saved_valid = 0;
  add_kill(0x123);
  add_kill(-4);
  // Eight different bytes, so a swapped or shortened value would show.
  rdrp_section().first.engine.x = 0x0123456789ABCDEFull;
  rdrp_section().first.run = 2;
  rdrp_section().second.last = true;
  r.rdrp.saved_valid = 0;
  for (item_store_t* store : {&r.items, &r.strage, &r.delivery}) {
    auto& slots = item_store_t::slots_for_change(*store);
    for (int i = 0; i < shape.items; ++i) {
      item_t s;
      s.id = 0x10000 + i;
      // Odd items are equipment, even ones stacks. Item 1 gets owner 101, level 0 and appends 1
      // and 5; item 3 gets owner 0 and level 2. Item 2 gets count 3 and rot 1.0, item 4 rot 0.
      if (i % 2) {
        s.flags = item_t::equipment | item_t::identified | 0x80000;
        s.set_owner(i % 3 ? 101 : 0);
        s.set_level(i % 4 - 1);
        s.appends[0] = i % 3;
        s.appends[1] = 5;
      } else {
        s.flags = item_t::unidentified;
        s.count = i + 1;
        s.set_rot(i % 4 ? 0.5f * static_cast<float>(i) : 0.0f);
      }
      slots.push_back(s);
    }
    store->limit = store == &r.delivery ? -1 : 40;
  }
  shortcut_section() = {1, -2, 3, 0, 0, 1ll << 40, 0, 0, 9, 0};
  r.shortcut.saved_valid = 0;
  rem_section()[77] = 88;
  r.rem.saved_valid = 0;
  result_section() = result_t{3, 4, 5, true};
  r.result.saved_valid = 0;
  set_game_mode(2, 2, 17, 1);
  if (shape.status) {
    status_t& s = status_store_t::body_for_change(status_store());
    s.hit_points = 321.5;
    s.second = 8;
    s.passives.emplace(0, make_passive_value(0x700, 2, 1.5));
    status_entry_t& e = s.entries[101];
    e.hit_points = 50.0;
    e.gauge = 3;
    e.passives.emplace(0, make_passive_value(0x701, 1, 0.25));
  }
  if (shape.dungeon) {
    // Replaces the 7993 and 8993 that the variable loop stored under 8 and 9, so this must stay
    // after that loop.
    set_ivalue(8, 11);
    set_ivalue(9, 22);
    dungeon_t& d = dungeon_store_t::body_for_change(dungeon_store());
    d.uints[kDungeonMutantCountWord] = 5;
    d.known.value[0x10000] = known_item_t{2, 1};
    d.known.value[0x10001] = known_item_t{1, 0};
    d.known.saved_valid = 0;
    d.rows[3] = dungeon_row_t{7, -7};
    d.level_state.emplace();
    d.real = 2.5;
    d.second_counter = 9;
  }
  if (shape.dung2) {
    dung2_t& d = dung2_store();
    d.first = 4;
    d.pairs = {{5, 7}, {6, 8}};
    d.queue = {1, 2};
    d.rows[2] = dungeon_row_t{3, 4};
    d.pair_queue = {{9, 10}};
    auto two = std::make_unique<reserve_t<2>>();
    two->id = 12;
    two->third = 5;
    d.pending.emplace(2, std::move(two));
    auto three = std::make_unique<reserve_t<3>>();
    three->id = 13;
    d.pending.emplace(3, std::move(three));
  }
}

// Packs a record text: bin(<text>) becomes bin"<hex of the packed text>".
inline std::vector<std::uint8_t> PackRecordText(const std::string& text) {
  std::string out;
  std::size_t at = 0;
  for (;;) {
    const std::size_t open = text.find("bin(", at);
    if (open == std::string::npos) break;
    out += text.substr(at, open - at);
    std::size_t i = open + 4;
    int depth = 1;
    // Stops one past the matching parenthesis, hence the i - 1 below. In "a bin(xy) b" the inner
    // text starts at 6 and i ends at 9, which leaves 2 characters. Parentheses inside quoted text
    // count too, so they must balance.
    for (; i < text.size() && depth; ++i) {
      if (text[i] == '(') ++depth;
      if (text[i] == ')') --depth;
    }
    const std::string inner = text.substr(open + 4, i - 1 - (open + 4));
    const std::vector<std::uint8_t> bytes = PackRecordText(inner);
    static const char* hex = "0123456789abcdef";
    out += "bin\"";
    for (std::uint8_t b : bytes) {
      out += hex[b >> 4];
      out += hex[b & 15];
    }
    out += '"';
    at = i;
  }
  out += text.substr(at);
  std::vector<std::uint8_t> bytes;
  std::string message;
  // A failure at an inner level throws through all the outer ones, with the encoder's message.
  if (!valpack::Encode(out, {}, &bytes, &message)) throw std::runtime_error(message);
  return bytes;
}

}  // namespace testsupport
