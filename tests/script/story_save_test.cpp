// Save points, the saved label and the save thumbnail's flags.
#include <tolua++.h>

#include <cstring>

#include "script/runner.h"
#include "script/save_story_port.h"
#include "tests/script/lua_fixture.h"

namespace VARUNE_TEST_NS {

using scripttest::Call;
using varune::story::story;

using StorySave = scripttest::LuaFixture;

TEST_F(StorySave, ASavePointResetsTheCountsAndCutsTheLabel) {
  // Both values start out filled, so that the reset below can be seen.
  story().page_counter = 4;
  story().replay.answers = {{1, 1}};
  ASSERT_EQ(run("_save('*chapter1', '', false)"), "");
  // The leading star of the label is dropped.
  EXPECT_EQ(story().save_point_label, "chapter1");
  EXPECT_EQ(story().page_counter, 0);
  EXPECT_TRUE(story().replay.answers.empty());
  // An empty title is what marks the save point as unlabelled.
  EXPECT_TRUE(story().save_point_unlabelled);
  EXPECT_TRUE(ports.story.calls.empty()) << "system flag 1 clear: no save";

  // Only with this flag set does the command also ask the port to save; the reset of the counts
  // above happened without it.
  story().system_flags[1] = 1;
  ASSERT_EQ(run("_save('" + std::string(100, 'x') + "', 'Title', true)"), "");
  // The label keeps its first 63 characters, and the port below receives the same cut text as the
  // story state.
  EXPECT_EQ(story().save_point_label, std::string(63, 'x'));
  EXPECT_FALSE(story().save_point_unlabelled);
  EXPECT_EQ(ports.story.calls, (std::vector<Call>{{"save_game", {std::string(63, 'x'), "Title", "true"}}}));
}

TEST_F(StorySave, NestedAndReplayingSavePointsChangeNothing) {
  story().page_counter = 2;
  // While a replay runs, the count and the recorded answers are what it works through, so passing
  // the save point again must not reset them.
  story().replay.replaying = true;
  story().replay.answers = {{0, 5}};
  ASSERT_EQ(run("_save('a', '', false)"), "");
  EXPECT_EQ(story().page_counter, 2);
  EXPECT_EQ(story().replay.answers.size(), 1u);

  story().replay.replaying = false;
  ScriptStack& s = *script_stack();
  // Two frames are pushed by hand to look like one script called from another. That depth is the 2
  // in the warning, which names the inner script first and then its caller.
  s.frames.push_back({"script\\outer.scb", "outer", "start", "outer"});
  s.frames.push_back({"script\\inner.scb", "inner", "sub", "inner"});
  ASSERT_EQ(run("_save('b', '', false)"), "");
  // A nested save point is refused with a warning, and the count stays as it was.
  EXPECT_EQ(story().page_counter, 2);
  EXPECT_TRUE(log.contains("Save: warning. save nest(2) \"inner\" [sub]"));
  EXPECT_TRUE(log.contains("                     caller \"outer\" [start]"));
  // The frames stand for no loaded script, so they are taken off again before the fixture is torn
  // down.
  s.frames.clear();
}

TEST_F(StorySave, AbortEndsAReplayAtTheNextPage) {
  story().page_counter = 1;
  story().replay_target = 5;
  ASSERT_EQ(run("_abort_save_point()"), "");
  EXPECT_EQ(story().page_counter, 1) << "outside a replay nothing";
  story().replay.replaying = true;
  ASSERT_EQ(run("_abort_save_point()"), "");
  // The count jumps to the replay's target, but the replay itself goes on until the next page
  // command sees that the target is reached.
  EXPECT_EQ(story().page_counter, 5);
  EXPECT_TRUE(story().replay.replaying);
  ASSERT_EQ(run("_page(1, 0, false)"), "");
  EXPECT_FALSE(story().replay.replaying);
}

TEST_F(StorySave, TheSaveRecordTakesAndRestoresTheReplayState) {
  varune::story::script_save_port_t& port = varune::story::script_save_port();
  ASSERT_EQ(run("_save('point', '', false)"), "");
  story().page_counter = 3;
  story().replay.answers = {{1, 10}, {-1, -1}};
  EXPECT_EQ(port.page_counter(), 3u);
  EXPECT_TRUE(port.last_save_point_without_label());
  const std::vector<std::uint64_t> records = port.choices();
  // Each answer is packed into 64 bits, the first number in the low half and the second in the
  // high half. {1, 10} becomes 0x0000000A00000001, and {-1, -1} sets every bit, so negative
  // numbers must survive the round trip.
  EXPECT_EQ(records, (std::vector<std::uint64_t>{0x0000000A00000001u, 0xFFFFFFFFFFFFFFFFu}));
  EXPECT_FALSE(port.replaying());

  // Wiping the state proves that what follows comes only from the values handed to the port.
  story() = {};
  port.start_replay(3, records);
  EXPECT_TRUE(port.replaying());
  EXPECT_EQ(story().replay_target, 3);
  // The saved page count becomes the target, not the count, because the script runs again from the
  // save point and counts its pages anew.
  EXPECT_EQ(story().page_counter, 0);
  EXPECT_EQ(story().replay.answers, (std::vector<varune::story::answer_t>{{1, 10}, {-1, -1}}));
}

TEST_F(StorySave, SavedLabelIsAConstValue) {
  std::strcpy(story().save_label, "chapter2");
  EXPECT_EQ(eval("tolua.type(_saved_label())"), "const");
  lua_getglobal(L, "_saved_label");
  ASSERT_EQ(lua_pcall(L, 0, 1, 0), 0);
  // The script is given the address of the story's own buffer and not a copy, so the value follows
  // later changes to the label.
  EXPECT_EQ(tolua_tousertype(L, -1, nullptr), static_cast<void*>(story().save_label));
  // The result is taken off again to leave the Lua stack as it was.
  lua_pop(L, 1);
}

TEST_F(StorySave, SnapshotRequestFlags) {
  struct Row {
    bool force;
    bool requested;
    bool flag11;
    std::int32_t hold;
    bool pending_after;
    bool requested_after;
  };
  // Force sets both flags whatever the rest says. Otherwise the request is noted exactly when flag
  // 11 is clear, and a snapshot becomes pending only at hold 0, if one was already requested or
  // flag 11 is clear. In the fourth row an earlier request makes it pending even though flag 11 is
  // set.
  const Row rows[] = {
      {true, false, true, 1, true, true},     {false, false, false, 0, true, true},
      {false, false, true, 0, false, false},  {false, true, true, 0, true, false},
      {false, true, false, 1, false, true},   {false, false, false, 1, false, true},
  };
  for (const Row& r : rows) {
    // The state is built anew for every row, so no row depends on the one before.
    story().snapshot = {};
    story().snapshot.requested = r.requested;
    story().snapshot.hold = r.hold;
    story().system_flags[11] = r.flag11;
    // The unforced rows pass nil, which the binding takes as false.
    ASSERT_EQ(run(std::string("_request_snapshot_for_save(") + (r.force ? "true" : "nil") + ")"), "");
    EXPECT_EQ(story().snapshot.pending, r.pending_after)
        << r.force << r.requested << r.flag11 << r.hold;
    EXPECT_EQ(story().snapshot.requested, r.requested_after) << r.force << r.requested << r.flag11 << r.hold;
  }
  // _clear asks the same way but leaves whether the page is a save point.
  struct ClearRow {
    bool requested, flag11, pending_after;
  };
  // The same rule at hold 0: pending if already requested or if flag 11 is clear. The last row has
  // neither, so nothing becomes pending.
  for (const ClearRow& r : {ClearRow{false, false, true}, ClearRow{true, true, true}, ClearRow{false, true, false}}) {
    story().snapshot = {};
    story().snapshot.hold = 0;  // the first frame's check has run
    story().snapshot.requested = r.requested;
    story().system_flags[11] = r.flag11;
    ASSERT_EQ(run("_clear('x')"), "");
    EXPECT_EQ(story().snapshot.pending, r.pending_after) << r.requested << r.flag11;
    EXPECT_EQ(story().snapshot.requested, r.requested) << r.requested << r.flag11;
  }
  story().system_flags[11] = 0;
}

TEST_F(StorySave, SnapshotsTakenNowOrWhenPending) {
  ASSERT_EQ(run("_snapshot_for_save(false)"), "");
  EXPECT_TRUE(ports.story.calls.empty()) << "nothing pending";
  // Nothing is pending, flag 11 is set and the hold is not 0, all of which would stop an ordinary
  // request; the forced call goes through regardless.
  story().system_flags[11] = 1;
  story().snapshot.hold = 3;
  story().snapshot.pending_text = "scene 3";
  ASSERT_EQ(run("_snapshot_for_save(true)"), "");
  EXPECT_EQ(ports.story.calls, (std::vector<Call>{{"prepare_snapshot", {}}, {"take_snapshot", {}}}));
  // The text waiting for the snapshot becomes the snapshot's own text when it is taken.
  EXPECT_EQ(story().snapshot.text, "scene 3");
  EXPECT_FALSE(story().snapshot.pending);
  EXPECT_TRUE(story().snapshot.requested);
  EXPECT_EQ(story().system_flags[11], 1) << "restored";
  EXPECT_EQ(story().snapshot.hold, 3);
  story().snapshot.pending = true;
  ASSERT_EQ(run("_snapshot_for_save(false)"), "");
  // The list was not cleared, so 3 means that the unforced call added one to the two above.
  EXPECT_EQ(ports.story.calls.size(), 3u);
}

TEST_F(StorySave, TheForceArgumentMayBeAbsentButNotOfAnotherType) {
  story().system_flags[11] = 0;
  story().snapshot.hold = 0;  // the first frame's check has run
  ASSERT_EQ(run("_request_snapshot_for_save()"), "");
  EXPECT_TRUE(story().snapshot.pending);
  ASSERT_EQ(run("_snapshot_for_save()"), "");
  EXPECT_FALSE(story().snapshot.pending) << "taken now";
  // A number, a string and a surplus argument are each refused, even when the first argument is
  // valid.
  for (const char* bad : {"_request_snapshot_for_save(1)", "_request_snapshot_for_save(true, true)",
                          "_snapshot_for_save('x')", "_snapshot_for_save(false, 2)"}) {
    // The error text quotes the function, so its name is cut out of the call up to the bracket.
    const std::string name = std::string(bad).substr(0, std::string(bad).find('('));
    EXPECT_NE(run(bad).find("error in function '" + name + "'."), std::string::npos) << bad;
  }
}

}  // namespace VARUNE_TEST_NS
