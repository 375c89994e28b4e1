// Choice menus, links, branches, label tests and included scripts.
#include "script/bind/story_calls.h"
#include "platform/file_path.h"
#include "platform/shell_settings.h"
#include "script/runner.h"
#include "tests/script/lua_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace VARUNE_TEST_NS {

using varune::story::story;
using varune::story::variables;

// Result and Code are read back from the script variables, where a finished choice leaves its
// outcome, and the menu is read from the port it was shown on.
class StoryChoice : public scripttest::LuaFixture {
 protected:
  std::int32_t result() { return variables().script.get_int("Result"); }
  std::int32_t code() { return variables().script.get_int("Code"); }
  // Valid only after a _select that really showed a menu; a replayed _select leaves
  // ports.menu.shown empty.
  const varune::story::choice_menu_t& shown() { return *ports.menu.shown; }

  // Being a member, this is set before SetUp and the test body run, so scripts named there, such
  // as s_include, are looked up with the program directory already pointing at the fixtures.
  testsupport::ScopedEnv program_dir{"VARUNE_PROGRAM_DIR", testsupport::source_path("fixtures").string()};
};

TEST_F(StoryChoice, ThreeTextsAndTheSecondChosen) {
  // The first argument becomes the menu's id, the second allows cancelling, and the texts follow.
  // Empty texts make no item, so three remain.
  ASSERT_EQ(run("_select(0, false, 0, 'a', 'b', 'c', '', '', '', '', '', '', '', '', '', '', '', '', '')"), "");
  ASSERT_TRUE(ports.menu.shown);
  ASSERT_EQ(shown().items.size(), 3u);
  for (std::int32_t i = 0; i < 3; ++i) EXPECT_EQ(shown().items[static_cast<std::size_t>(i)].value, i);
  EXPECT_EQ(shown().items[1].text, " b ");
  EXPECT_EQ(shown().cursor, 0);
  // A refused cancel must leave the menu open, as the choice on the next line still has to
  // succeed.
  EXPECT_FALSE(varune::bind::cancel_menu()) << "cancel not allowed";
  ASSERT_TRUE(varune::bind::choose_menu_item(1));
  // Result is the item's index in the menu and Code is its value. They agree here because a text
  // of _select gets its position as value; items from _param can differ.
  EXPECT_EQ(result(), 1);
  EXPECT_EQ(code(), 1);
  // The pair is recorded as Result, then Code, the order in which a replay reads it back.
  EXPECT_EQ(story().replay.answers, (std::vector<varune::story::answer_t>{{1, 1}}));
  ASSERT_EQ(varune::story::get_backlog().size(), 1u) << "the chosen text goes into the backlog";
  EXPECT_EQ(varune::story::get_backlog().entries().back()->lines, std::vector<std::string>{" b "});
  EXPECT_EQ(varune::story::get_backlog().entries().back()->name, varune::story::narrow("選択"));
  EXPECT_FALSE(story().menu) << "the menu is gone";
}

TEST_F(StoryChoice, ParamMarkupKeysAndCursor) {
  // _param collects items in a pending menu, and the next _select puts them ahead of its own
  // texts, so the order is first, yes, skip, two, x.
  ASSERT_EQ(run("_param('first', 3, 'more')"), "");
  // Markers are taken off the front one by one: ! puts the cursor on this item, and &+Y makes Y
  // its key and shows it, giving " yes(Y) ". With &- the key works but is not shown.
  ASSERT_EQ(run("_param('!&+Yyes', 10, '')"), "");
  ASSERT_EQ(run("_param('*&-1skip', 11, '')"), "");
  ASSERT_EQ(run("_param('@+&2two', 12, '')"), "");
  // A text starting with $ names a Lua function and makes no item. It is not counted either, so x
  // gets the value 0 and not 1.
  ASSERT_EQ(run("_select(4, true, 0, '$onmove', 'x', '', '', '', '', '', '', '', '', '', '', '', '', '', '')"), "");
  const auto& items = shown().items;
  ASSERT_EQ(items.size(), 5u);
  EXPECT_EQ(items[0].text, " first ");
  EXPECT_EQ(items[0].extra, std::optional<std::string>("more"));
  EXPECT_EQ(items[1].text, " yes(Y) ");
  // An empty third argument of _param is stored as no value at all, not as an empty string.
  EXPECT_EQ(items[1].extra, std::nullopt);
  EXPECT_EQ(items[2].text, " skip ") << "a hidden key";
  EXPECT_EQ(items[2].flags, 8u);
  EXPECT_EQ(items[2].colour, 0xFF0090FFu);
  EXPECT_EQ(items[3].text, " two(2) ");
  EXPECT_EQ(items[3].flags, 20u);
  EXPECT_EQ(items[4].text, " x ");
  EXPECT_EQ(items[4].value, 0) << "its position among the texts of _select";
  EXPECT_EQ(shown().function_name, "onmove");
  // The function is defined only after the menu is shown, which works because the menu keeps just
  // its name.
  ASSERT_EQ(run("function onmove(p, v) moved = p .. ':' .. v end"), "");
  // The first argument is passed on as it is, while the second is an item index that is turned
  // into that item's value: item 1 has the value 10, hence 3:10.
  EXPECT_TRUE(varune::bind::call_menu_function(3, 1));
  EXPECT_EQ(eval("moved"), "3:10");
  EXPECT_EQ(shown().cursor, 1) << "the item marked with !";
  EXPECT_EQ(shown().id, 4);

  // The keypad digit 1 chooses the item keyed 1.
  ASSERT_TRUE(varune::bind::press_menu_key(0x61));
  // The index counts all items of the menu, so skip is 2, and its Code is the 11 given to _param.
  // The * mark keeps the cursor off an item but does not stop its key from choosing it.
  EXPECT_EQ(result(), 2);
  EXPECT_EQ(code(), 11);
}

TEST_F(StoryChoice, KeyedItemChosenByItsLetterAndCancel) {
  ASSERT_EQ(run("_param('!&+Yyes', 10, '')"), "");
  // With no texts of its own, _select still shows what _param has collected.
  ASSERT_EQ(run("_select(0, true, 0, '', '', '', '', '', '', '', '', '', '', '', '', '', '', '', '')"), "");
  EXPECT_EQ(shown().items.at(0).text, " yes(Y) ");
  EXPECT_EQ(shown().cursor, 0);
  ASSERT_TRUE(varune::bind::press_menu_key('Y'));
  EXPECT_EQ(code(), 10);
  EXPECT_EQ(result(), 0);
  ASSERT_EQ(run("_select(0, true, 0, 'a', '', '', '', '', '', '', '', '', '', '', '', '', '', '', '')"), "");
  // A cancel writes -1 to both Result and Code, and the backlog gets a fixed word in place of an
  // item's text.
  ASSERT_TRUE(varune::bind::cancel_menu());
  EXPECT_EQ(result(), -1);
  EXPECT_EQ(code(), -1);
  EXPECT_EQ(varune::story::get_backlog().entries().back()->lines,
            std::vector<std::string>{varune::story::narrow("キャンセル")});
}

TEST_F(StoryChoice, CursorStepsOverSkippedItems) {
  // The cursor would start on item 0, but * marks that as skipped, so it moves on to item 1.
  ASSERT_EQ(run("_param('*a', 1, '') _param('b', 2, '')"), "");
  ASSERT_EQ(run("_select(0, false, 0, '', '', '', '', '', '', '', '', '', '', '', '', '', '', '', '')"), "");
  EXPECT_EQ(shown().cursor, 1);
}

TEST_F(StoryChoice, EmptyParamDropsTheMenuAndMarkupEndsSafely) {
  ASSERT_EQ(run("_param('a', 1, '') _param('b', 2, '') _param('', 0, '')"), "");
  EXPECT_FALSE(story().menu);
  // A text that ends within its markers throws the pending menu away, with
  // everything added before: no read past the end.
  for (const char* text : {"&", "&+", "&-", "!&", "!", "*@+"}) {
    // The valid first _param makes sure that a menu is pending, so finding none afterwards shows
    // that the second one discarded it.
    ASSERT_EQ(run(std::string("_param('a', 1, '') _param('") + text + "', 5, '')"), "") << text;
    EXPECT_FALSE(story().menu) << text;
  }
  // Keys are folded to upper case, so &a asks for the same key A as the item before it. The first
  // item, index 0, keeps the key.
  ASSERT_EQ(run("_param('&Aa', 1, '') _param('&ab', 2, '')"), "");
  EXPECT_EQ(story().menu->keys.at('A'), 0u) << "an existing key keeps its option";
}

TEST_F(StoryChoice, ReplayTakesRecordedAnswers) {
  story().replay.replaying = true;
  // Two answers for three calls of _select: the first takes {2, 7}, the second the cancel {-1,
  // -1}, and the third finds nothing left.
  story().replay.answers = {{2, 7}, {-1, -1}};
  const std::string select = "_select(12, true, 0, 'a', 'b', 'c', '', '', '', '', '', '', '', '', '', '', '', '', '')";
  ASSERT_EQ(run("_param('x', 1, '')" + select), "");
  EXPECT_EQ(result(), 2);
  // Code comes from the recorded pair as it stands; none of the texts shown here would have the
  // value 7.
  EXPECT_EQ(code(), 7);
  EXPECT_FALSE(ports.menu.shown) << "a replay shows nothing";
  EXPECT_FALSE(story().menu) << "_param does nothing while replaying";
  ASSERT_EQ(run(select), "");
  EXPECT_EQ(result(), -1);
  ASSERT_EQ(run(select), "");
  EXPECT_TRUE(log.contains("Script Loading Error. select(12)"));
  // The position moves on even when no answer is left, so three calls leave it at 3 with only two
  // pairs recorded.
  EXPECT_EQ(story().replay.read_pos, 3u);
  // Told to stop at the next choice: the menu shows and the replay is over.
  story().replay.stop_replay_at_choice = true;
  ASSERT_EQ(run(select), "");
  EXPECT_TRUE(story().replay.replay_interrupted);
  EXPECT_TRUE(ports.menu.shown);
}

TEST_F(StoryChoice, BranchOutOfRangeLogsAndStays) {
  const std::string labels = "'', '', '', '', '', '', '', '', '', '', '', '', '', '', '', ''";
  // Sixteen labels take the indexes 0 to 15, so these are the nearest values outside at either
  // end. Both are logged and neither raises a Lua error.
  for (int index : {16, -1}) {
    ASSERT_EQ(run("_branch(" + std::to_string(index) + ", " + labels + ")"), "");
    EXPECT_TRUE(log.contains("Branch(16): error no. (" + std::to_string(index) + ")")) << index;
  }
  ASSERT_EQ(run("_branch(3, " + labels + ")"), "") << "an empty label does nothing";
}

TEST_F(StoryChoice, LinksOnSprites) {
  // _setlink looks its name up among these planes, so door can take a link and nothing cannot.
  ports.story.planes = {{.name = "door", .type = "sprite"}};
  EXPECT_EQ(eval("_haslink(nil)"), "false");
  // The link state is set to values left from a choice, so that the reset done by _setlink can be
  // seen.
  story().link_mode = 1;
  story().cancel_latch = true;
  ASSERT_EQ(run("_setlink('door', 4, 'a', 'b', '', 'd', '') _setlink('nothing', 1, '', '', '', '', '')"), "");
  ASSERT_EQ(story().links.size(), 1u) << "no sprite, no link";
  EXPECT_EQ(story().links[0].state_animations, (std::vector<std::string>{"a", "b"})) << "up to the first empty name";
  EXPECT_EQ(story().link_mode, 0) << "a new link resets the choice";
  EXPECT_FALSE(story().cancel_latch);
  // Names are compared without regard to case. An empty name asks whether there is any link at
  // all, unlike nil, which gives false even when links exist.
  EXPECT_EQ(eval("_haslink('DOOR')"), "true");
  EXPECT_EQ(eval("_haslink('')"), "true");
  EXPECT_EQ(eval("_haslink('window')"), "false");

  // The choice starts: one for the running choice in link_busy, the pointer
  // shown (on the cursor link only with CursorAutoMove).
  const std::int32_t auto_move = CursorAutoMove;
  for (const std::int32_t on : {0, 1}) {
    CursorAutoMove = on;
    // Cleared for each round, so that the 1 checked below comes from this round's _startlink.
    story().link_busy = 0;
    ports.story.calls.clear();
    ASSERT_EQ(run("_startlink(true, 'door', 'pick')"), "");
    EXPECT_EQ(story().link_mode, 1);
    EXPECT_EQ(story().link_busy, 1);
    EXPECT_TRUE(story().link_cancellable);
    EXPECT_TRUE(story().cancel_latch);
    EXPECT_EQ(story().selected_link, -1);
    EXPECT_EQ(story().cancel_link_name, "pick");
    EXPECT_EQ(ports.story.calls.back(), (scripttest::Call{"show_link_pointer", {on ? "door" : ""}}));
  }
  CursorAutoMove = auto_move;
  ASSERT_EQ(run("_clearlink()"), "");
  EXPECT_EQ(eval("_haslink('')"), "false");
  EXPECT_EQ(ports.story.calls.back(), (scripttest::Call{"release_link_sprites", {"1"}}));
}

TEST_F(StoryChoice, AReplayedLinkChoiceTakesOneRecordedPair) {
  // (index, Code) pairs; a cancel keeps the links of a cancellable choice.
  story().links = {{"door", 4, {}}};
  story().replay.replaying = true;
  // The first pair is a cancel; the second picks link 0, whose value is 4.
  story().replay.answers = {{-1, -1}, {0, 4}};
  story().link_mode = 1;
  story().cancel_link_name = "x";
  // A marker value: Result must still be 77 after the replayed choice.
  variables().script.set_int("Result", 77);
  ASSERT_EQ(run("_startlink(true, '', '')"), "");
  EXPECT_EQ(variables().script.get_int("Code"), -1);
  EXPECT_EQ(variables().script.get_int("Result"), 77) << "a link choice writes Code only";
  EXPECT_EQ(story().links.size(), 1u) << "kept: a cancel with cancellable";
  EXPECT_EQ(story().link_mode, 0);
  EXPECT_TRUE(story().cancel_link_name.empty());
  EXPECT_EQ(story().link_busy, 0) << "a replay does not wait";
  ASSERT_EQ(run("_startlink(true, '', '')"), "");
  EXPECT_EQ(variables().script.get_int("Code"), 4);
  // A real pick drops the links, while the cancel before it kept them for another try.
  EXPECT_TRUE(story().links.empty());
  EXPECT_EQ(story().replay.read_pos, 2u);
  variables().script.set_int("Code", 9);
  ASSERT_EQ(run("_startlink(false, '', '')"), "");
  EXPECT_TRUE(log.contains("Script Loading Error. startlink"));
  EXPECT_EQ(variables().script.get_int("Code"), 9) << "unchanged without a pair";
  EXPECT_EQ(story().replay.read_pos, 3u) << "the position advances either way";
}

TEST_F(StoryChoice, IncludeLoadsOnceAndLabelsOfTheTopFrame) {
  // The return value says whether the script is available, not whether it ran: it is true again on
  // the second call, while include_runs stays at 1. A script that cannot be found gives false
  // without an error.
  EXPECT_EQ(eval("_include('s_include')"), "true");
  EXPECT_EQ(eval("include_runs"), "1");
  EXPECT_EQ(eval("_include('s_include')"), "true");
  EXPECT_EQ(eval("include_runs"), "1") << "loaded before: not run again";
  EXPECT_EQ(eval("_include('no_such_script')"), "false");

  EXPECT_EQ(eval("_is_exist_label('x', '')"), "false") << "no frame";
  // Puts a frame on the stack for the checks that follow. An empty script name, or *, then means
  // the script of the top frame, and a name given in full is looked up as such.
  ASSERT_TRUE(CallScript(GetFilePath(CurrentDataPathTable, 7, "s_include"), "x", ": CallScript:"));
  EXPECT_EQ(eval("_is_exist_label('x', '')"), "true");
  EXPECT_EQ(eval("_is_exist_label('x', '*')"), "true");
  EXPECT_EQ(eval("_is_exist_label('nope', '')"), "false");
  EXPECT_EQ(eval("_is_exist_label('x', 's_include')"), "true");
}

}  // namespace VARUNE_TEST_NS
