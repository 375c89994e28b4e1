/*
 * Checks which drop row applies to an id, what weight that row gives at a level, and which
 * candidates end up in the lists for items, stops, traps and units. A difficulty row is tried
 * first, and the row of the current game mode stands in when it does not apply. The item lists
 * then feed seeded weighted picks, whose sequence is compared with a stored text. A second suite
 * makes some of the same calls with no drop tables set up.
 */
#include "data/drop_tables.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "tests/data/rules_fixture.h"

namespace varune::data {
namespace VARUNE_TEST_NS {

constexpr std::int32_t kPotion = 0x21000001, kHerb = 0x21000002, kCharm = 0x21000004, kSword = 0x22000001;

class DropTables : public testsupport::RulesFixture {
 protected:
  void SetUp() override {
    RulesFixture::SetUp();
    use_rules();
  }
  static std::vector<std::pair<std::int32_t, double>> listed(const weighted_list_t& list) {
    std::vector<std::pair<std::int32_t, double>> out;
    for (const weighted_candidate_t& c : list.candidates) out.emplace_back(c.id, c.weight);
    return out;
  }
  static double weight_of(std::int32_t id, std::int32_t level) {
    return level_band_t::value_at(*droppedinf_by_mode(id), level);
  }
};

TEST_F(DropTables, DifficultyRowsOverrideModeRows) {
  // Difficulty 0: the sword's difficulty row (weight 3) wins; the herb's
  // difficulty row has only bit 5, so its mode row stands.
  const weighted_list_t items = weighted_items_at(5, 0);
  EXPECT_EQ(listed(items), (std::vector<std::pair<std::int32_t, double>>{{kSword, 3.0}, {kHerb, 0.8}}));
  EXPECT_DOUBLE_EQ(items.total, 3.8);
  // The row stores the weight in hundredths: 300 here is the 3.0 in the list.
  EXPECT_EQ(drop_row_for(kSword, 0)->i16(16 + 4), 300);
  EXPECT_EQ(drop_row_for(kHerb, 0), droppedinf_by_mode(kHerb));

  // Mode 1, stage 1: the mode table is "btDroppedkaeraz1"; the herb's
  // difficulty row (bit 5 only) is skipped there too.
  set_game_mode(1, 1, 0, 0);
  EXPECT_EQ(listed(weighted_items_at(5, 0)),
            (std::vector<std::pair<std::int32_t, double>>{{kPotion, 1.0}, {kHerb, 2.0}}));
  set_game_mode(1, 2, 0, 0);
  EXPECT_EQ(drop_row_for(kHerb, 0)->i16(16 + 4), 900) << "stage 2 reads bit 5";
  set_game_mode(0, 0, 0, 0);

  // Difficulties 1 and -1 share "btDroppedeasy".
  EXPECT_EQ(dropped_table_begin_by(1), dropped_table_begin_by(-1));
  EXPECT_EQ(dropped_table_size_by(-1), dropped_easy_count());
  EXPECT_EQ(listed(weighted_items_at(50, -1)).front(), std::pair(kSword, 7.0));
  EXPECT_EQ(dropped_table_size_by(-2), 0u) << "very easy has no file here";
}

TEST_F(DropTables, Bands) {
  // The weight runs linearly from 0.5 at level 10 to 1.5 at level 20, both ends included: level 15
  // gives 0.5 + 0.5 x 1.0 = 1. Outside the band it is 0.
  const struct {
    std::int32_t level;
    double weight;
  } band[] = {{15, 1.0}, {10, 0.5}, {20, 1.5}, {21, 0.0}, {9, 0.0}};
  for (const auto& c : band) EXPECT_DOUBLE_EQ(weight_of(kPotion, c.level), c.weight) << c.level;
  EXPECT_DOUBLE_EQ(weight_of(kHerb, 5), 0.8) << "min = max: the weight at max";
  EXPECT_DOUBLE_EQ(weight_of(0x21000003, 10), 0.0) << "negative weights read 0";
  for (const auto& c : weighted_items_at(10, 0).candidates) EXPECT_NE(c.id, 0x21000003);
}

TEST_F(DropTables, FixedPlacement) {
  std::vector<std::int32_t> placed;
  for (std::int32_t level = 0; level <= 14; ++level)
    for (const std::int32_t id : fixed_item_ids_at(level, 0))
      if (id == kPotion) placed.push_back(level);
  // From level 3 to 12 in steps of 3; level 0 gets none although 3 divides it.
  EXPECT_EQ(placed, (std::vector<std::int32_t>{3, 6, 9, 12}));
  for (std::int32_t level = 0; level <= 100; ++level)
    for (const std::int32_t id : fixed_item_ids_at(level, 0)) EXPECT_NE(id, kCharm) << "step 0 is never placed";
}

TEST_F(DropTables, ClassesOfIds) {
  const struct {
    std::int32_t selector;
    std::int32_t id;
  } stops[] = {{-4, 0x29000001}, {0, 0x26000001}, {7, 0x2a000001}};
  // The selector picks the class of stops; the ids differ in their top byte.
  for (const auto& c : stops)
    EXPECT_EQ(listed(weighted_stops_at(1, 0, c.selector)), (std::vector<std::pair<std::int32_t, double>>{{c.id, 1.0}}))
        << c.selector;
  EXPECT_EQ(listed(weighted_traps_at(1, 0)), (std::vector<std::pair<std::int32_t, double>>{{0x01000009, 1.0}}));
  EXPECT_EQ(listed(weighted_units_at(1, 0)), (std::vector<std::pair<std::int32_t, double>>{{0x10, 1.0}}));
}

// Every draw goes through the engines of vlib/rng.h: the same state gives
// the same picks on every machine. 1,000 seeded picks from the candidates
// of a floor and from the configured pairs are pinned in a dump
// (VARUNE_REFRESH_FIXTURES=1 writes it again).
TEST_F(DropTables, SeededPicksArePinned) {
  set_real(121, 0.25f);
  set_int(122, 11);
  set_real(123, 0.5f);
  set_int(124, 22);
  set_real(125, 2.0f);
  set_int(126, 33);
  std::string dump;
  for (const std::int32_t level : {5, 15}) {
    const weighted_list_t list = weighted_items_at(level, 0);
    std::vector<weighted_entry_t> entries;
    // Going through uint32 keeps a negative id from filling the upper 32 bits of the 64-bit entry
    // value.
    for (const weighted_candidate_t& c : list.candidates)
      entries.push_back({c.weight, static_cast<std::uint64_t>(static_cast<std::uint32_t>(c.id))});
    xorshift64_t engine;
    engine.x = 0x9E3779B97F4A7C15ull + static_cast<std::uint64_t>(level);
    xorshift64_t again = engine;
    char line[64];
    // Two levels, 250 rounds and two picks a round make the 1,000. Both picks come from one
    // engine, so their order is part of the pinned result.
    for (int i = 0; i < 250; ++i) {
      const auto a = static_cast<std::uint32_t>(engine.pick_weighted(entries, list.total));
      EXPECT_EQ(a, static_cast<std::uint32_t>(again.pick_weighted(entries, list.total)));
      std::snprintf(line, sizeof line, "%d item %08x\n", level, a);
      dump += line;
      std::snprintf(line, sizeof line, "%d rate %d\n", level, config_rate(engine, false));
      dump += line;
      // config_rate advanced engine but not the copy, so the copy is brought level before the next
      // comparison.
      again = engine;
    }
  }
  const std::filesystem::path golden = testsupport::source_path("data/rules/seeded_picks.txt");
  if (std::getenv("VARUNE_REFRESH_FIXTURES")) {
    // The temporary stream closes at the end of this statement, so the read below sees the full
    // text; binary mode keeps the line ends as they are.
    std::ofstream(golden, std::ios::binary) << dump;
  }
  EXPECT_EQ(dump, testsupport::read_text_file(golden));
}

using DropTablesEmpty = testsupport::RulesFixture;

// This fixture calls no use_rules, so the lookups must cope with absent tables and give a total of
// 0.
TEST_F(DropTablesEmpty, EmptyTablesGiveEmptyLists) {
  const weighted_list_t items = weighted_items_at(5, 0);
  EXPECT_TRUE(items.candidates.empty());
  EXPECT_EQ(items.total, 0.0);
  EXPECT_TRUE(fixed_unit_ids_at(5, 3).empty());
  EXPECT_TRUE(weighted_stops_at(5, -2, 0).candidates.empty());
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::data
