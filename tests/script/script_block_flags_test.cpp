// The script variables' "SCR " block and the system flags as scripts set
// and reset them.
#include <vector>

#include "platform/clock.h"
#include "platform/process.h"
#include "platform/shell_settings.h"
#include "script/story_state.h"
#include "tests/script/lua_fixture.h"

namespace VARUNE_TEST_NS {

using namespace varune::story;
using bytes = std::vector<std::uint8_t>;
using ScriptBlock = scripttest::LuaFixture;

// Takes ints so that character literals and plain numbers can stand in one list. Each value is cut
// to its low eight bits, so 'A' goes in as 65.
bytes block_of(std::initializer_list<int> values) {
  bytes out;
  for (int v : values) out.push_back(static_cast<std::uint8_t>(v));
  return out;
}

TEST_F(ScriptBlock, WrittenInNameOrderAndReadBack) {
  // Even an empty store writes the twelve-byte head: the four tag bytes, a 32-bit 1 and the total
  // size, low byte first. The size counts the head itself, hence 12 here and not 0.
  EXPECT_EQ(script_vars_block(), block_of({0x53, 0x43, 0x52, 0x20, 1, 0, 0, 0, 12, 0, 0, 0})) << "empty store";
  variables().script.set_int("A", 5);
  const bytes a = script_vars_block();
  // One int cell adds its name with a closing zero (2 bytes) and a value of 8 bytes, so 12 + 2 + 8
  // = 22, which is also what the size field at byte 8 has to say.
  ASSERT_EQ(a.size(), 12u + 2 + 8);
  EXPECT_EQ(a[8], 22);
  // The int lies in the first four value bytes, low byte first; the other four are zero.
  EXPECT_EQ(bytes(a.begin() + 12, a.end()), block_of({'A', 0, 5, 0, 0, 0, 0, 0, 0, 0}));
  variables().script.set_pair("B", -1, 7);
  const bytes ab = script_vars_block();
  variables().script.clear();
  // A name that the saved block lacks. If loading merged into the store instead of replacing it,
  // this one would survive.
  variables().script.set_int("stale", 1);
  ASSERT_TRUE(load_script_vars(ab.data(), ab.size()));
  EXPECT_EQ(variables().script.get_int("A"), 5);
  EXPECT_EQ(variables().script.get_pair("B"), std::make_pair(-1, 7));
  EXPECT_FALSE(variables().script.has("stale")) << "the store is replaced";
}

TEST_F(ScriptBlock, DamagedBlocksLeaveAnEmptyStore) {
  variables().script.set_int("A", 5);
  const bytes good = script_vars_block();
  struct row_t {
    const char* what;
    bytes block;
  };
  bytes other_magic = good;
  other_magic[0] = 'X';
  // The block is 22 bytes long but claims 40, so a reader that trusted the field would run past
  // the end.
  bytes size_past = good;
  size_past[8] = 40;
  // Dropping three bytes leaves 19, and the size field is set to 19 to match. The size check
  // therefore passes and the damage shows up first in the value, which has 5 of its 8 bytes.
  bytes cut_value(good.begin(), good.end() - 3);
  cut_value[8] = static_cast<std::uint8_t>(cut_value.size());
  // The size is right here too (12 + 3 = 15), so what stops the load is the name running to the
  // end of the data without a zero.
  bytes no_zero = block_of({0x53, 0x43, 0x52, 0x20, 1, 0, 0, 0, 15, 0, 0, 0, 'a', 'b', 'c'});
  const row_t rows[] = {
      {"another magic", other_magic},
      {"a total size past the data", size_past},
      {"a value cut short", cut_value},
      {"a last name without its zero", no_zero},
      {"shorter than the head", bytes(good.begin(), good.begin() + 8)},
  };
  for (const row_t& row : rows) {
    // Filled again for each row: the empty store checked below then proves that the failed load
    // cleared it, not that it was empty beforehand.
    variables().script.set_int("stale", 1);
    // Exactly the bytes of the block, so that ASan sees any read past them.
    std::vector<std::uint8_t> exact(row.block);
    EXPECT_FALSE(load_script_vars(exact.data(), exact.size())) << row.what;
    EXPECT_TRUE(variables().script.cells().empty()) << row.what;
  }
  // A name given twice keeps its first value.
  bytes twice = block_of({0x53, 0x43, 0x52, 0x20, 1, 0, 0, 0, 32, 0, 0, 0});
  // Two cells of ten bytes each, both named "A", with the values 1 and 2. Together with the head
  // they make the 32 bytes that the size field gives.
  for (int v : {1, 2}) {
    for (int b : std::initializer_list<int>{'A', 0, v, 0, 0, 0, 0, 0, 0, 0}) twice.push_back(static_cast<std::uint8_t>(b));
  }
  ASSERT_TRUE(load_script_vars(twice.data(), twice.size()));
  EXPECT_EQ(variables().script.get_int("A"), 1);
  EXPECT_EQ(variables().script.cells().size(), 1u);
}

using SystemFlags = scripttest::LuaFixture;

TEST_F(SystemFlags, SettingAndResettingByNumber) {
  story_t& s = story();
  struct row_t {
    int n;
    bool on;
    const char* answer;
  };
  // Read-only or outside the table: nothing changes and the answer is false.
  for (int n : {7, 15, 22, 26, 100, -1}) {
    // Both flags start at 0, so the sum checked below stays 0 only if neither of them was written.
    s.system_flags[7] = 0;
    s.system_flags[15] = 0;
    EXPECT_EQ(eval("_SetSystemFlag(" + std::to_string(n) + ", true)"), "false") << n;
    EXPECT_EQ(s.system_flags[7] + s.system_flags[15], 0) << n;
  }
  // 14 and 23 turn the scene's skip switch when the wanted state differs
  // (14 reads skipping in effect, 23 the switch) and answer false.
  {
    // Counts the turns of the skip switch in `turns`. It lives for this block alone, so the flags
    // tested afterwards run without it.
    scripttest::skip_switch_stand_in_t skip;
    for (int n : {14, 23}) {
      skip.turns = 0;
      EXPECT_EQ(eval("_SetSystemFlag(" + std::to_string(n) + ", true)"), "false") << n;
      EXPECT_TRUE(s.skip_mode) << n;
      EXPECT_EQ(eval("_GetSystemFlag(" + std::to_string(n) + ")"), "true") << n;
      // Asking again for the state already in effect must not turn the switch back. The count
      // stays at 1 here and goes to 2 with the one real change to off.
      EXPECT_EQ(eval("_SetSystemFlag(" + std::to_string(n) + ", true)"), "false") << n;
      EXPECT_EQ(skip.turns, 1) << n << ": already on";
      EXPECT_EQ(eval("_SetSystemFlag(" + std::to_string(n) + ", false)"), "false") << n;
      EXPECT_FALSE(s.skip_mode) << n;
      EXPECT_EQ(eval("_SetSystemFlag(" + std::to_string(n) + ", false)"), "false") << n;
      EXPECT_EQ(skip.turns, 2) << n << ": already off";
    }
  }
  // 8 switches auto and skip off; the answer is the old value.
  s.set_auto_mode(true);
  s.skip_mode = true;
  // The answer is the value stored before the call, so this first one is "false" although both
  // modes go off. The "true" from the next call shows that this one was stored.
  EXPECT_EQ(eval("_SetSystemFlag(8, true)"), "false");
  EXPECT_FALSE(s.auto_mode());
  EXPECT_FALSE(s.skip_mode);
  EXPECT_EQ(eval("_SetSystemFlag(8, false)"), "true");
  // Resets: 0 and 2 to 1, 1 to 0, 22 clears the strict wait's mark.
  s.system_flags[0] = s.system_flags[2] = 0;
  s.system_flags[1] = 1;
  s.wait.strict_wait_state = -1;
  // Each value was set to something other than its reset value beforehand (0, 1, 0 and -1), so a
  // reset that did nothing would be noticed.
  ASSERT_EQ(run("_ResetSystemFlag(0); _ResetSystemFlag(1); _ResetSystemFlag(2); _ResetSystemFlag(22)"), "");
  EXPECT_EQ(s.system_flags[0], 1);
  EXPECT_EQ(s.system_flags[1], 0);
  EXPECT_EQ(s.system_flags[2], 1);
  EXPECT_EQ(s.wait.strict_wait_state, 0);
  EXPECT_EQ(eval("_GetSystemFlag(22)"), "false");
  s.system_flags[7] = 1;
  ASSERT_EQ(run("_ResetSystemFlag(7)"), "");
  EXPECT_EQ(s.system_flags[7], 1) << "7 keeps its value";
}

TEST_F(SystemFlags, FlagsThatReachFurther) {
  story_t& s = story();
  // 5 closes an open backlog view.
  bool open = true;
  int closes = 0;
  // The hooks hold references to `open` and `closes`, which end with this test; they have to be
  // emptied before it returns.
  system_flag_hooks().backlog_open = [&open] { return open; };
  system_flag_hooks().close_backlog = [&] {
    ++closes;
    open = false;
  };
  EXPECT_EQ(eval("_SetSystemFlag(5, true)"), "false");
  EXPECT_EQ(closes, 1);
  // The flag is still set from the first call, but the hook has marked the view as closed. Closing
  // depends on the open view and not on the flag's old value, so the count stays at 1.
  EXPECT_EQ(eval("_SetSystemFlag(5, true)"), "true");
  EXPECT_EQ(closes, 1) << "no view open";
  system_flag_hooks() = {};
  // 21 takes the clock.
  ASSERT_EQ(run("_SetSystemFlag(21, true)"), "");
  EXPECT_GT(s.realtime_start, 0);
  // Start and last come from the same reading. The clock is read again afterwards for the next
  // check, so the start may equal that later time but not pass it.
  EXPECT_EQ(s.realtime_start, s.realtime_last);
  EXPECT_LE(s.realtime_start, GetSeconds());
  // 16 is the frame step's repeat switch.
  ASSERT_EQ(run("_SetSystemFlag(16, true)"), "");
  EXPECT_EQ(GetFrameState().repeat, 1);
  ASSERT_EQ(run("_SetSystemFlag(16, false)"), "");
  EXPECT_EQ(GetFrameState().repeat, 0);
  // 19 resets both windows when the mode changes.
  for (message_window_t& w : s.windows) {
    w.show_state = 2;
    w.line_count = 3;
    w.name = "x";
  }
  ASSERT_EQ(run("_SetSystemFlag(19, true)"), "");
  for (const message_window_t& w : s.windows) {
    EXPECT_EQ(w.show_state, 0);
    EXPECT_EQ(w.line_count, -1);
    EXPECT_TRUE(w.name.empty());
  }
  s.windows[0].show_state = 2;
  // The mode is already on, so the windows are left alone. The 2 written just before would be 0
  // again if every call reset them.
  ASSERT_EQ(run("_SetSystemFlag(19, true)"), "");
  EXPECT_EQ(s.windows[0].show_state, 2) << "no change of mode";
}


TEST_F(SystemFlags, NineTenAndFifteenAreTheSettingsOfThoseNames) {
  story_t& s = story();
  struct row_t {
    int n;
    int* setting;
    bool settable;
  };
  // These settings are globals that outlive the test, so their values are kept here and put back
  // at the end.
  const int keep[3] = {AdvEffectEnable, MovieSkip, MsgSkipLowCancel};
  for (const row_t& r : {row_t{9, &AdvEffectEnable, true}, row_t{10, &MovieSkip, true},
                         row_t{15, &MsgSkipLowCancel, false}}) {
    const std::string n = std::to_string(r.n);
    // Flag and setting are given opposite values, first 0 and 1, then 1 and 0. The answer follows
    // the setting both times, which shows that the flag's own cell is not what is read.
    s.system_flags[r.n] = 0;
    *r.setting = 1;
    EXPECT_EQ(eval("_GetSystemFlag(" + n + ")"), "true") << r.n;
    *r.setting = 0;
    s.system_flags[r.n] = 1;
    EXPECT_EQ(eval("_GetSystemFlag(" + n + ")"), "false") << r.n;
    // "false" has two meanings here: for 9 and 10 it is the old value of the setting, for 15 it is
    // the refusal. The check of the setting that follows tells them apart.
    EXPECT_EQ(eval("_SetSystemFlag(" + n + ", true)"), "false") << r.n;
    EXPECT_EQ(*r.setting, r.settable ? 1 : 0) << r.n;
    *r.setting = 1;
    ASSERT_EQ(run("_ResetSystemFlag(" + n + ")"), "");
    EXPECT_EQ(*r.setting, 1) << r.n << ": the player's setting stays";
  }
  // The loop left the setting at 1, so the old value answered is "true" while the setting itself
  // goes to 0.
  EXPECT_EQ(eval("_SetSystemFlag(9, false)"), "true");
  EXPECT_EQ(AdvEffectEnable, 0);
  // The curtain keeps skipping with MsgSkipLowCancel on.
  for (int low_cancel : {1, 0}) {
    MsgSkipLowCancel = low_cancel;
    s.skip_mode = true;
    ASSERT_EQ(run("_curtain(true, 0)"), "");
    // With the setting at 1 the curtain leaves skip mode on; with 0 it ends it.
    EXPECT_EQ(s.skip_mode, low_cancel == 1);
  }
  AdvEffectEnable = keep[0];
  MovieSkip = keep[1];
  MsgSkipLowCancel = keep[2];
}

}  // namespace VARUNE_TEST_NS
