// The battle system's making and its set-up callbacks: the pre-shared
// owner, the battle main made once, the marker refresh of a gone object,
// the order player, and the item charges of kind-110 records.
#include "battle/main/set_up.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "battle/act/orders.h"
#include "battle/records/btText.h"
#include "battle/records/decision_serial.h"
#include "battle/floor/floor_initialized.h"
#include "battle/main/main.h"
#include "battle/scene/system.h"
#include "battle/unit/type_word.h"
#include "data/game_record.h"
#include "platform/clock_seam.h"
#include "sys/clock.h"
#include "tests/support/battle_shell.h"
#include "tests/support/battle_world.h"
#include "tests/support/manual_clock.h"
#include "tests/support/order_dump.h"
#include "tests/support/port_fakes.h"
#include "tests/support/rec_presentation.h"

namespace VARUNE_TEST_NS {

namespace vb = varune::battle;

// Fixture that clears process-wide state on both sides of every test, since program caches, game
// records, the presentation maker and the clock source all outlive a single battle system. A test
// assigns `system` itself, so the presentation maker and clock must already be installed when its
// body starts.
class SetUpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    vb::test_reset_program_caches();
    varune::data::reset_record_state();
    varune::Interface::install_presentation_maker(testsupport::rec_presentation_t::maker(&rec));
    vb::main_test_hooks() = {};
    clock.counter_value = 5000;
    sys::SetClockSource(&clock);
    RestartSecondsForTest();
    testsupport::load_battle_texts({{6, {{0, ""}}}});
  }
  void TearDown() override {
    // `system->main` is a weak pointer, so a test that made no main, or whose main is gone, skips
    // this. A live main is ended while its system still exists. The system is then released before
    // the records are reset and the maker removed, because its destructor writes to the game
    // record.
    if (auto scene = system ? system->main.lock() : nullptr) scene->suicide();
    system.reset();
    sys::SetClockSource(nullptr);
    RestartSecondsForTest();
    varune::Interface::install_presentation_maker(nullptr);
    varune::data::reset_record_state();
    varune::bt_text_reset();
    vb::test_reset_program_caches();
  }

  testsupport::battle_shell_t shell;
  testsupport::ports_t ports;
  testsupport::battle_rows_t rows;
  testsupport::manual_clock_t clock;
  // Not owned here. The installed maker is given this pointer's address so that a test can reach
  // the recording presentation made for the system.
  testsupport::rec_presentation_t* rec = nullptr;
  std::shared_ptr<vb::system_t> system;
};

TEST_F(SetUpTest, TheOwnerIsTheSystemsWeakSelf) {
  system = vb::make_battle_system(true, false);
  ASSERT_NE(system, nullptr);
  // `weak_from_this` can only be locked once a `shared_ptr` owns the object, so a non-null match
  // proves the system is held by shared ownership. The locked pointer is a temporary that ends
  // with this statement, which lets the next line expect a count of one.
  EXPECT_EQ(system->weak_from_this().lock().get(), static_cast<varune::core::core_t*>(system.get()));
  EXPECT_EQ(system.use_count(), 1) << "the one owner the maker returned";
}

TEST_F(SetUpTest, AThrowingConstructorRunsNoDestructor) {
  // The destructor would empty the restore bytes; a presentation maker that
  // throws stops the constructor half way.
  varune::data::game_record().battle = {1, 2, 3};
  varune::Interface::install_presentation_maker(
      [](const varune::Interface::presentation_setup_t&) -> std::unique_ptr<varune::Interface::interface_t> {
        throw std::runtime_error("no presentation");
      });
  // C++ runs no destructor for an object whose constructor threw. The three bytes stored above
  // therefore act as the witness: they stay at size 3 here and are emptied once a fully built
  // system is released.
  EXPECT_THROW(vb::make_battle_system(true, false), std::runtime_error);
  EXPECT_EQ(varune::data::game_record().battle.size(), 3u) << "no destructor ran";
  // A normal one after it: made and released in full.
  varune::Interface::install_presentation_maker(testsupport::rec_presentation_t::maker(&rec));
  vb::make_battle_system(true, false).reset();
  EXPECT_TRUE(varune::data::game_record().battle.empty()) << "the destructor of a constructed system ran";
}

TEST_F(SetUpTest, TheBattleMainStarterMakesOneMain) {
  system = vb::make_battle_system(false, false);
  const std::function<void()> start = vb::battle_main_starter(*system);
  start();
  const std::shared_ptr<vb::main_t> first = system->main.lock();
  ASSERT_NE(first, nullptr);
  // The second call finds the main through the system's weak pointer and leaves it in place, so
  // the construction count stays at 1 and the pointer is unchanged.
  start();
  EXPECT_EQ(vb::main_test_hooks().constructed, 1);
  EXPECT_EQ(system->main.lock(), first);
  // The system gone: nothing happens.
  first->suicide();
  // The callback does not keep the system alive. Calling it after this reset must be harmless, and
  // the unchanged count shows that no second main was built.
  system.reset();
  start();
  EXPECT_EQ(vb::main_test_hooks().constructed, 1);
}

// The busy token handed to the starter lives exactly as long as the main
// it made: the scene stays running while the battle main lives.
TEST_F(SetUpTest, TheStarterHandsItsBusyTokenToTheMain) {
  system = vb::make_battle_system(false, false);
  auto hold = std::make_shared<int>(1);
  const std::weak_ptr<int> watch = hold;
  // Moving `hold` in leaves the test with only the weak `watch`, so `watch` expires as soon as the
  // last holder inside the battle code lets go.
  std::function<void()> start = vb::battle_main_starter(*system, std::move(hold));
  start();
  std::shared_ptr<vb::main_t> made = system->main.lock();
  ASSERT_NE(made, nullptr);
  // Destroying the callable removes any copy it might still hold, which leaves the main as the
  // only possible owner of the token.
  start = nullptr;
  EXPECT_FALSE(watch.expired()) << "the main keeps the token";
  EXPECT_EQ(made->scene_hold.get(), watch.lock().get());
  made->suicide();
  made.reset();
  EXPECT_TRUE(watch.expired()) << "the main's end drops it";

  // A starter that makes no main drops its token when it runs.
  auto spare = std::make_shared<int>(2);
  const std::weak_ptr<int> spare_watch = spare;
  std::function<void()> again = vb::battle_main_starter(*system, std::move(spare));
  const std::shared_ptr<vb::main_t> live = vb::make_main(*system, system->scene_turn_mark.data());
  // Registering a live main first makes the starter take its do-nothing path. `again` itself is
  // still alive at the check below, so the token must have been released by the run and not by the
  // callable's destruction.
  system->main = live;
  again();
  EXPECT_TRUE(spare_watch.expired());
  live->suicide();
}

TEST_F(SetUpTest, TheMarkerRefreshOfAGoneObjectDoesNothing) {
  system = vb::make_battle_system(true, false);
  auto unit = testsupport::add_real_enemy(*system, rows.find(0x100), vb::unit::foe_class1, 3, 4, 10.0);
  ASSERT_TRUE(unit);
  const std::function<void()> refresh = vb::marker_refresh(unit);
  const std::size_t before = ports.log.size();
  refresh();
  // The live unit's refresh shows its (blind) scope at once.
  ASSERT_EQ(ports.log.size(), before + 1);
  EXPECT_EQ(ports.log.back().operation, "presentation_link::play_now");
  // Both owners have to go, the system's unit table and the local pointer. The refresh then finds
  // no unit, and the log keeps the one entry made while the unit lived.
  system->units.erase(unit->id);
  unit.reset();
  refresh();
  EXPECT_EQ(ports.log.size(), before + 1);
}

TEST_F(SetUpTest, TheOrderPlayerHandsItsOrdersToThePresentationLink) {
  system = vb::make_battle_system(true, false);
  vb::act::order_list_t orders;
  orders.push_back(std::make_shared<vb::act::upd_marker_t>());
  orders.push_back(std::make_shared<vb::act::upd_marker_t>());
  const std::function<void()> play = vb::order_player(*system, orders);
  play();
  ASSERT_EQ(ports.presentation->dumps.size(), 1u);
  // Two orders went in but one dump is expected: the list is handed over as a whole, in its order,
  // and not one order at a time.
  EXPECT_EQ(ports.presentation->dumps[0], testsupport::order_dump(orders));
  system.reset();
  play();
  EXPECT_EQ(ports.presentation->dumps.size(), 1u) << "the system gone: nothing is played";
}

// ---- the item charges of kind-110 records ----

varune::info::passiveinf_t charge_row(std::int32_t item, float x, float y) {
  // The row is a raw byte block, so the values are copied in by offset: item id at 16, X at 32, Y
  // at 36. `memcpy` avoids alignment and aliasing trouble.
  varune::info::passiveinf_t row{};
  std::memcpy(row.bytes + 16, &item, 4);
  std::memcpy(row.bytes + 32, &x, 4);
  std::memcpy(row.bytes + 36, &y, 4);
  return row;
}

TEST(ItemChargeVisitor, AddsXWithinOneAndY) {
  const auto slot = [](std::int32_t id, std::uint32_t flags, float charge) {
    varune::data::item_t item{};
    item.id = id;
    item.flags = flags;
    // For an item that is not equipment this word carries the charge as the bit pattern of a
    // float, hence the bit casts in both directions.
    item.level_bits = std::bit_cast<std::uint32_t>(charge);
    return item;
  };
  const auto charge = [](const varune::data::item_t& item) { return std::bit_cast<float>(item.level_bits); };
  // The result is value plus X, held between 1 and Y. 3 + 2 = 5 is cut to 4, 1 + 2 = 3 stays, and
  // 3 - 5 = -2 is raised to 1.
  const struct {
    const char* what;
    float value, x, y, expected;
  } cases[] = {
      {"5 is above Y", 3.0f, 2.0f, 4.0f, 4.0f},
      {"within", 1.0f, 2.0f, 4.0f, 3.0f},
      {"raised to 1", 3.0f, -5.0f, 4.0f, 1.0f},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Two slots share id 7 with another item between them, which shows that the visitor changes
    // every matching slot and does not stop at the first.
    std::vector<varune::data::item_t> items = {slot(7, 0, c.value), slot(8, 0, c.value), slot(7, 0, c.value)};
    const auto visit = vb::item_charge_visitor(items);
    EXPECT_FALSE(visit(charge_row(7, c.x, c.y))) << "every record is visited";
    EXPECT_EQ(charge(items[0]), c.expected);
    EXPECT_EQ(charge(items[1]), c.value) << "another item";
    EXPECT_EQ(charge(items[2]), c.expected);
  }
  // An equipment's word is its level: left alone. Value A 0 names no item.
  std::vector<varune::data::item_t> items = {slot(7, varune::data::item_t::equipment, 0.0f), slot(0, 0, 2.0f)};
  items[0].set_level(3);
  const auto visit = vb::item_charge_visitor(items);
  EXPECT_FALSE(visit(charge_row(7, 2.0f, 4.0f)));
  // The second slot really has id 0, so a plain id comparison would match it and give 2 + 2 = 4.
  // The charge staying at 2 shows that a zero id is skipped.
  EXPECT_FALSE(visit(charge_row(0, 2.0f, 4.0f)));
  EXPECT_EQ(items[0].level(), 3);
  EXPECT_EQ(charge(items[1]), 2.0f);
}

}  // namespace VARUNE_TEST_NS
