// The game record: read from hostile bytes, then decode every lazy section
// and write the record again.
#include <cstdint>
#include <vector>

#include "data/game_record.h"
#include "data/game_reset.h"
#include "vlib/packed_writer.h"

// Fills the shared game record from the input, then calls the accessor of one section after
// another so that each has to decode its bytes. The sizes and values are summed only to give the
// calls a used result. The seeds go the other way: they reset the shared state, fill it through
// the setters and stores, and write it out.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varune::data;
  const std::uint8_t* cursor = data;
  if (!read_game_record(cursor, data + size)) return 0;
  game_record_t& r = game_record();
  std::size_t sink = ivalue_values().size() + fvalue_values().size() + svalue_values().size();
  sink += static_cast<std::size_t>(pc_section().level) + exist_section().size() + dvalet_section().size();
  for (auto* keyed : {&r.cvalet, &r.vyriki, &r.ryriki, &r.bexp}) sink += keyed_section_t::entries(*keyed).size();
  for (auto* set : {&r.avalet, &r.kill}) sink += keyed_section_t::entries_b(*set).size();
  sink += static_cast<std::size_t>(rdrp_section().first.run);
  for (auto* store : {&r.items, &r.strage, &r.delivery}) sink += item_store_t::slots(*store).size();
  sink += notimport_section().size() + build_section().size() + rem_section().size();
  sink += static_cast<std::size_t>(shortcut_section()[0] + result_section().first);
  // The status, dungeon and dung2 parts may be absent after a read, so each is tested before it is
  // dereferenced.
  if (r.status) {
    status_t& s = status_store_t::body(*r.status);
    // Decoding is nested: the store's body gives the entries, and each entry has a body of its own
    // to open.
    for (auto& [id, e] : s.entries) sink += static_cast<std::size_t>(status_entry_t::body(e).gauge);
  }
  if (r.dungeon) {
    dungeon_t& d = dungeon_store_t::body(*r.dungeon);
    sink += known_items_t::items(d.known).size() + d.rows.size();
  }
  if (r.dung2) sink += r.dung2->pending.size();
  std::vector<std::uint8_t> out;
  // Runs after the sections were opened, so the writer meets decoded sections and not just
  // untouched ones.
  write_game_record(out);
  volatile std::size_t keep = sink + out.size();
  (void)keep;
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  using namespace varune::data;
  std::vector<std::vector<std::uint8_t>> seeds;
  varune::reset_game_state();
  set_ivalue(3, 7);
  set_svalue(2, "name");
  item_t potion{.id = 5, .flags = 0x10, .count = 2};
  item_store_t::slots_for_change(game_record().items).push_back(potion);
  item_t sword{.id = 6, .flags = 0x11, .count = 101, .appends = {1, 0}};
  sword.set_level(2);
  item_store_t::slots_for_change(game_record().strage).push_back(sword);
  dvalet_section_for_change()[101] = valet_record_t{.id = 101};
  build_section()[7] = stored_build_t{};
  // The build section was edited through its plain accessor, so the flag is cleared by hand after
  // the edit; rem below is treated alike, while items and strage go through slots_for_change.
  game_record().build.saved_valid = 0;
  rem_section()[1] = 2;
  game_record().rem.saved_valid = 0;
  status_store_t::body_for_change(status_store()).entries[101].gauge = 3;
  dungeon_store_t::body_for_change(dungeon_store()).known.value[5] = known_item_t{2, 1};
  dungeon_store().rows[3] = dungeon_row_t{1, 2};
  dung2_t& d2 = dung2_store();
  d2.pairs = {{5, 7}};
  d2.pending.emplace(3, std::make_unique<reserve_t<3>>());
  std::vector<std::uint8_t> full;
  write_game_record(full);
  seeds.push_back(full);
  // The full record is already in its own buffer, so this reset leaves the first seed alone and
  // the second holds just a fresh game.
  varune::reset_game_state();
  std::vector<std::uint8_t> fresh;
  write_game_record(fresh);
  seeds.push_back(fresh);
  return seeds;
}
