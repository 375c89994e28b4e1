// The message action: its log line, the item names waiting for it and their
// lifetime on the program clock.
#include <string>

#include "battle/act/suborders.h"
#include "battle/records/btText.h"
#include "battle/logic/actions/message.h"
#include "battle/logic/use.h"
#include "platform/clock_seam.h"
#include "tests/battle/logic/action_base_fixture.h"
#include "tests/support/manual_clock.h"
#include "tests/support/order_parts.h"

namespace VARUNE_TEST_NS {

using namespace actiontest;

constexpr std::uint32_t kItemKey = 0x02000031;  // an item id of the use
constexpr std::uint32_t kRowKey = 0x10000069;   // the effect row's id

// Runs the message action on an empty target list and checks the line it logs and the entries it
// takes from the shared list of item names. The program clock is replaced by a manual one, so a
// test sets the time with at(), files entries with entry() or the real registering call, and then
// calls run(). The list lives outside the fixture and is cleared on both sides of a test.
class MessageTest : public ActionTest {
 protected:
  void SetUp() override {
    ActionTest::SetUp();
    sys::SetClockSource(&clock);
    // Seconds are restarted after the manual clock is in place, so that they count from its
    // counter and at(5.0) means five seconds into the test.
    RestartSecondsForTest();
    testsupport::load_battle_texts({{2, {{50, "<unit> read <item>, <item2>."}, {51, "<unit> shouts."}}}});
    reader = put(vu::friend_player, 2, 2);
    user = std::make_unique<vl::combatant_t>(reader);
    vl::item_substitutions().clear();
  }
  void TearDown() override {
    vl::item_substitutions().clear();
    varune::bt_text_reset();
    // The clock source is a member of this fixture and dies with it, so the pointer is withdrawn
    // before the seconds are restarted.
    sys::SetClockSource(nullptr);
    RestartSecondsForTest();
    ActionTest::TearDown();
  }
  static skillinf_t row(std::int32_t text) {
    skillinf_t r = skill(static_cast<std::int32_t>(kRowKey), 69);
    varune::fld_detail::store_i32(r.bytes + 32, text);
    return r;
  }
  // The manual counter runs in thousandths of a second: 7.5 becomes 7500.
  void at(double seconds) { clock.counter_value = static_cast<std::int64_t>(seconds * 1000.0); }
  void entry(double when, std::uint32_t unit_key, std::uint32_t id_key, const char* name) {
    vl::item_substitution_t e;
    e.unit_key = unit_key;
    e.id_key = id_key;
    e.text = std::make_shared<const varune::basic_string_t<char>>(name);
    // Files the entry directly under a chosen time, bypassing the clock, so a test can make
    // entries of any age.
    vl::item_substitutions().emplace(when, std::move(e));
  }
  bool run(const skillinf_t& r) {
    vl::message_t a(&order, user.get(), &pool, use.get(), &r, nullptr);
    vl::combatant_list_t none;
    // The action gets no targets; the line is built from the user, the row and the use alone.
    return a.global_before_compute(none);
  }
  std::vector<std::string> logs() const { return testsupport::log_texts_of<5>(order); }
  std::uint32_t instance_key() const { return static_cast<std::uint32_t>(reader->id); }

  testsupport::manual_clock_t clock;
  std::shared_ptr<testsupport::unit_double_t> reader;
  std::unique_ptr<vl::combatant_t> user;
  std::unique_ptr<vl::skill_use_t> use = std::make_unique<vl::skill_use_t>(nullptr, 0, 0, nullptr, 0);
  vb::act::action_t order;
  vl::item_pool_t pool;
};

TEST_F(MessageTest, TextZeroWritesNothing) {
  entry(0.0, instance_key(), kRowKey, "Herb");
  EXPECT_TRUE(run(row(0)));
  EXPECT_TRUE(order.suborders.empty());
  EXPECT_EQ(vl::item_substitutions().size(), 1u) << "nothing is pruned either";
}

TEST_F(MessageTest, MatchingEntriesAreUsedOldestFirstAndRemoved) {
  use->item_id = static_cast<std::int32_t>(kItemKey);
  ASSERT_TRUE(reader->id >> 24 == 0x20) << "unit ids carry the instance byte";
  // In a regex replacement "$&" stands for the matched text, so a name handled as a format would
  // come out changed. This entry matches by instance id and item id, the next by kind id and row
  // id, so both ways of naming each side are covered.
  entry(1.0, instance_key(), kItemKey, "Old $& sword");  // data, never a format
  entry(2.0, 0x100, kRowKey, "New shield");              // the unit's kind id
  at(5.0);
  EXPECT_TRUE(run(row(50)));
  const auto lines = logs();
  ASSERT_EQ(lines.size(), 1u);
  const std::string& line = lines[0];
  const auto first = line.find("[ffff40]Old $& sword[]");
  const auto second = line.find("[ffff40]New shield[]");
  EXPECT_NE(first, std::string::npos) << line;
  EXPECT_NE(second, std::string::npos) << line;
  EXPECT_LT(first, second);
  EXPECT_EQ(line.find("<unit>"), std::string::npos) << "the acting unit's name is filled in";
  // A name is used once: both entries leave the list when the line is built.
  EXPECT_TRUE(vl::item_substitutions().empty());
}

TEST_F(MessageTest, StaleEntriesGoAfterThirtySeconds) {
  // Both entries belong to another unit and text 51 has no item placeholder, so neither can be
  // used. At 41 s the first is past the limit of 30 and goes; the second stays, which shows that
  // pruning does not depend on a match.
  entry(10.0, instance_key() + 1, kRowKey, "someone else's");  // 31 s before
  entry(12.0, instance_key() + 1, kRowKey, "recent");          // 29 s before
  at(41.0);
  EXPECT_TRUE(run(row(51)));
  ASSERT_EQ(vl::item_substitutions().size(), 1u);
  EXPECT_EQ(vl::item_substitutions().begin()->first, 12.0);
  EXPECT_EQ(logs().size(), 1u);
}

TEST_F(MessageTest, KeysWithOtherTopBytesNeverMatch) {
  use->item_id = 0x09000031;
  struct case_t {
    std::uint32_t unit_key;
    std::uint32_t id_key;
  };
  // Keeps the lower 24 bits of the reader's id and changes just the top byte, so a comparison that
  // masks the top byte off would wrongly match.
  const std::uint32_t odd_unit = (instance_key() & 0x00FFFFFFu) | 0x10000000u;
  // The second case equals the use's item id in full and still must not match, because its top
  // byte is not one an item or row key may have. The last two share the lower bits with a real
  // key.
  for (const case_t c : {case_t{odd_unit, kRowKey}, case_t{instance_key(), 0x09000031},
                         case_t{instance_key(), 0x01000031}, case_t{instance_key(), kRowKey & 0x00FFFFFFu}}) {
    SCOPED_TRACE(c.unit_key);
    vl::item_substitutions().clear();
    order.suborders.clear();
    entry(0.0, c.unit_key, c.id_key, "Herb");
    at(1.0);
    EXPECT_TRUE(run(row(50)));
    EXPECT_EQ(vl::item_substitutions().size(), 1u);
    ASSERT_EQ(logs().size(), 1u);
    // With no match the placeholder stays in the line as written, and the entry keeps waiting.
    EXPECT_NE(logs()[0].find("<item>"), std::string::npos);
  }
}

TEST_F(MessageTest, RegisteringTakesTheClockAndNeedsAnItem) {
  at(7.5);
  // Without an item there is no name to file, so the call leaves the list as it was.
  vl::register_item_substitution(instance_key(), kRowKey, nullptr);
  EXPECT_TRUE(vl::item_substitutions().empty());
  varune::data::item_t herb;
  herb.id = 0x02000031;
  vl::register_item_substitution(instance_key(), kRowKey, &herb);
  ASSERT_EQ(vl::item_substitutions().size(), 1u);
  const auto& [when, e] = *vl::item_substitutions().begin();
  // The entry is filed under the current program time, which is what its age is later measured
  // from.
  EXPECT_EQ(when, 7.5);
  EXPECT_EQ(e.placeholder, 2);
  EXPECT_EQ(e.colour, L"[ffff40]");
  EXPECT_NE(e.text, nullptr);
}

}  // namespace VARUNE_TEST_NS
