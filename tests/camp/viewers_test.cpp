// The camp's panels: the balloon's requests, fade and sheers; the caption
// strip's stack and layout; the money accounts; the leader's status panel
// with its tokens; what a shop frame draws, in order on the recording
// device and as a picture on the OpenGL one.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "battle/records/btText.h"
#include "camp/facilities.h"
#include "camp/viewers.h"
#include "data/game_record.h"
#include "platform/shell_settings.h"
#include "script/story_state.h"
#include "tests/camp/camp_fixture.h"
#include "tests/camp/frame_checks.h"
#include "tests/data/fakes.h"
#include "tests/support/golden_image.h"
#include "vlib/inputter_state.h"
#include "widget/font_text.h"
#include "widget/legacy/balloon_box.h"
#include "widget/line.h"
#include "tools/common/fldpack.h"
#include "widget/shapes.h"

namespace VARUNE_TEST_NS {

namespace vc = varune::camp;
using varune::widget::font_text_t;

// The camp's io with a leader of fixed values.
class status_io_t : public vc::camp_io_t {
 public:
  // The same 0x10 is the first member of the level record and the character that the shorter stats
  // overload passes on, so all three must change together.
  std::int32_t current_character() override { return 0x10; }
  bool details_shown() override { return numbers; }
  level_record_t level_record() override { return record; }
  // Only the item pointer decides the answer: null gives the plain block, any item gives the
  // preview block. The character, the replace flag and the last argument are ignored, so a test
  // picks the block just by passing or leaving out an item.
  stats_record_t stats_with_equipment(std::int32_t, const varune::data::item_t* item, bool, std::uint32_t) override {
    return item ? preview : plain;
  }
  stats_record_t stats_with_equipment(const varune::data::item_t* item, bool replace, std::uint32_t c) override {
    return stats_with_equipment(0x10, item, replace, c);
  }

  bool numbers = true;
  level_record_t record{0x10, 7, 7, 100, 0, 0, 1};
  stats_record_t plain{{10, 20, 30, 40}, {0, 0, 0, 0}, {}};
  // The second group is the difference the panel previews. With 30 and -3 the panel shows 27, and
  // a 0 shows no change at all. Tests may overwrite an entry before they ask for a preview.
  stats_record_t preview{{10, 20, 30, 40}, {0, 5, -3, 0}, {}};
};

// The widgets of type T among the holders (in holder order), found under
// the root they were added to.
template <class T>
std::vector<T*> held(varune::draw::has_children_t& root, const vc::holders_t& holders) {
  // The outer loop runs over the holders and the inner one over the children, so the result keeps
  // the holders' order even where the root's children stand in another. A holder that is not a
  // direct child of the root adds nothing.
  std::vector<T*> out;
  for (const auto& h : holders) {
    root.children.for_each([&](varune::draw::node_t& node) {
      // dynamic_cast to void* yields the address of the complete object. Comparing that with the
      // holder's pointer works even when the node_t base does not sit at the start of the widget.
      if (dynamic_cast<void*>(&node) != h.get()) return;
      // Widgets of other types are skipped without a failure, so the size of the result counts
      // only the T among the holders.
      if (T* typed = dynamic_cast<T*>(&node)) out.push_back(typed);
    });
  }
  return out;
}
std::vector<std::string> texts_of(varune::draw::has_children_t& root, const vc::holders_t& holders) {
  std::vector<std::string> out;
  for (const font_text_t* text : held<font_text_t>(root, holders)) out.push_back(text->text);
  return out;
}

class Viewers : public camptest::CampTest {
 protected:
  void SetUp() override {
    CampTest::SetUp();
    // The expected positions are absolute pixels for a 1280 by 720 screen, for example the status
    // frame from 926 to 1216. The old rectangle is kept so that TearDown can put it back for other
    // tests.
    saved_rect_ = DrawingRectangle;
    DrawingRectangle = {0, 0, 1280, 720};
    // The record and the script variables are global. Without the reset, money or flags set by one
    // test would show up in the captions of the next.
    varune::data::reset_game_record();
    varune::story::variables().script.clear();
    auto& t = varune::bt_text_table();
    // These are the texts the expectations below quote: 4 is the arrow mark in a stat preview, 17
    // the hidden value, 104 and 145 the labels of the two amounts. A test that needs another label
    // overwrites its entry before it opens the camp.
    for (auto [id, text] : std::vector<std::pair<int, const char*>>{
             {4, ">"}, {17, "??"}, {104, "Money"}, {105, "Change"}, {106, "After"}, {145, "Youkon"},
             {284, "Atk"}, {285, "Def"}, {286, "Mag"}, {287, "Spd"}, {43, "Buy"}, {44, "Sell"}, {34, "Items"},
             {41, "Leave"}, {279, "Lv"}, {281, "Next %d"}}) {
      t.groups[0].singles[id] = varune::basic_string_t<char>(text);
    }
    // Marks the table as filled, so the texts above stand in for loaded ones. TearDown sets the
    // flag again together with clearing the groups.
    t.needs_loading = false;
  }
  // The camp goes first, while the texts and the drawing rectangle it was built with still exist.
  // The loop relies on Release() changing the current body, and ends once there is none.
  void TearDown() override {
    while (CProcess* body = vc::camp_process().body) body->Release();
    varune::bt_text_table().groups.clear();
    varune::bt_text_table().needs_loading = true;
    DrawingRectangle = saved_rect_;
    CampTest::TearDown();
  }
  // A camp over the facility with the given io; its scene.
  vc::system_t* Open(std::shared_ptr<vc::facilitator_t> facility, std::shared_ptr<vc::io_t> io = nullptr) {
    // Tests that don't care about the leader get the fixed one. A test that wants to change values
    // later passes its own io and keeps a pointer to it.
    if (!io) io = std::make_shared<status_io_t>();
    EXPECT_EQ(vc::launch_camp_process(io, std::move(facility)), 1);
    return Scene();
  }
  static varune::inputter::state_t Step(double dt) {
    varune::inputter::state_t step;
    step.running = true;
    // Both times get the same value, so a step of 0.05 moves the viewers by exactly that much,
    // independent of any clock.
    step.frame_time = step.advance_time = dt;
    return step;
  }
  // The top caption of the strip: per line, the segments' texts.
  std::vector<std::vector<std::string>> Caption() {
    std::vector<std::vector<std::string>> out;
    auto strip = vc::captions();
    // No strip and an empty stack both come back as an empty list, which no expected caption in
    // these tests equals.
    if (!strip || strip->stack.empty()) return out;
    for (const auto& [line, segments] : strip->stack.back().caption) {
      // The list grows to the line's own number, so a skipped line stays as an empty entry: keys 0
      // and 2 give three entries. Lines have to come in ascending order, because a smaller number
      // after a larger one would cut the list again.
      out.resize(static_cast<std::size_t>(line) + 1);
      // A segment of zero width is written as "-", to tell it from one that has room but no text,
      // which stays "". The barn test depends on this difference.
      for (const auto& s : segments) out[static_cast<std::size_t>(line)].push_back(s.width ? s.text.str() : "-");
    }
    return out;
  }

 private:
  DrawingRect saved_rect_{};
};

TEST_F(Viewers, SplitBalloonText) {
  using piece = vc::balloon_piece_t;
  // A piece gets 1 when a lone \n ends it, and 4 when "/", \r, \r\n or the end of the text does.
  // \r\n counts as one break, so "a\r\n\r\nb" has a single empty piece in the middle. A break at
  // the very end adds no piece, and an empty text gives none.
  const std::pair<const char*, std::vector<piece>> cases[] = {
      {"a\nb", {{"a", 1}, {"b", 4}}},
      {"a/b\r\n", {{"a", 4}, {"b", 4}}},
      {"a\r\n\r\nb", {{"a", 4}, {"", 4}, {"b", 4}}},
      {"a\rb", {{"a", 4}, {"b", 4}}},
      {"plain", {{"plain", 4}}},
      {"", {}},
  };
  for (const auto& [text, want] : cases) EXPECT_EQ(vc::split_balloon_text(text), want) << text;
}

TEST_F(Viewers, TheBalloonShowsTheNewestLiveRequestTwoAdvancesLater) {
  // The camp's command menu leaves the balloon to others.
  vc::system_t* scene = Open(vc::make_script_facility(1, {}));
  auto& balloon = *scene->balloon_viewer;
  auto shown = [&] { return texts_of(*balloon.root, balloon.widgets); };
  auto request = [&](const char* text) {
    // Only the token leaves the lambda. The request lives as long as the caller keeps that token,
    // so dropping the result drops the request.
    vc::balloon_viewer_t::handle_t h = balloon.open_request();
    balloon.add_text(h, 1, -1, text, false, false, 0);
    return h.token;
  };
  auto first = request("first");
  auto second = request("second");
  balloon.advance(Step(0.05));
  EXPECT_NE(shown(), std::vector<std::string>{"second"}) << "not before the second advance";
  balloon.advance(Step(0.05));
  EXPECT_EQ(shown(), std::vector<std::string>{"second"});
  // Losing the newest request takes the same two advances as gaining one: after the first the old
  // text is still up, after the second the older live request replaces it.
  second.reset();
  balloon.advance(Step(0.05));
  EXPECT_EQ(shown(), std::vector<std::string>{"second"});
  balloon.advance(Step(0.05));
  EXPECT_EQ(shown(), std::vector<std::string>{"first"});
  first.reset();
  balloon.advance(Step(0.05));
  balloon.advance(Step(0.05));
  EXPECT_TRUE(balloon.widgets.empty());

  const std::uint64_t builds = balloon.builds;
  // The returned token is a temporary and dies at the end of this statement, before any advance.
  // Four advances follow, twice what a build takes, so a late build would be counted too.
  request("gone at once");
  for (int i = 0; i < 4; ++i) balloon.advance(Step(0.05));
  EXPECT_EQ(balloon.builds, builds) << "a request dropped in its frame is never built";

  auto parts = request("");
  // The empty text added by the lambda is removed, leaving a live request without parts. rbegin()
  // is the request just opened, so nothing may be opened between these lines.
  balloon.requests.rbegin()->second.parts.clear();
  // The lambda returned only the token, so the handle is put together again from it and the newest
  // request.
  vc::balloon_viewer_t::handle_t h{parts, &balloon.requests.rbegin()->second};
  balloon.add_text(h, 5, -1, "at five", false, false, 0);
  balloon.add_text(h, 1, -1, "at one", false, false, 0);
  balloon.add_underline(h, 1, 1.0f, 0, 10);
  balloon.advance(Step(0.05));
  balloon.advance(Step(0.05));
  const auto texts = held<font_text_t>(*balloon.root, balloon.widgets);
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(held<varune::widget::line_segment_t>(*balloon.root, balloon.widgets).size(), 1u);
  // Texts come in the order they were added, not by height, so the one at 5 is first. The expected
  // heights fit 16 + 7 * n: 16 + 35 = 51 for 5, and 16 + 7 = 23 for 1.
  const font_text_t* five = texts[0];
  const font_text_t* one = texts[1];
  EXPECT_EQ(five->position().x, 0.0f);
  EXPECT_EQ(five->position().y, 51.0f);
  EXPECT_EQ(one->position().y, 23.0f);
  EXPECT_EQ(one->align_h(), -1);
}

TEST_F(Viewers, TheBalloonFadesTowardsTheNewestSheer) {
  testsupport::FakeConfig config;
  // Cell 217 gives the target of sheer(0), 0.5, and cell 218 that of sheer(1), 0.8.
  config.cells[217] = varune::variant_t(0.5f);
  config.cells[218] = varune::variant_t(0.8f);
  vc::system_t* scene = Open(vc::make_script_facility(1, {}));
  auto& balloon = *scene->balloon_viewer;
  // The root is visible only while a show token is held, and the token's release at the end of the
  // test hides it without another advance.
  auto token = balloon.show();
  balloon.advance(Step(0.05));
  EXPECT_EQ(balloon.root->alpha, 1.0);
  EXPECT_EQ(balloon.box->alpha(), 1.0);

  auto sheer = balloon.sheer(0);
  EXPECT_EQ(balloon.sheer(0)->first, sheer->first) << "one kind shares a token";
  // A step of 0.05 lowers the alpha by 0.1, so five steps lead from 1.0 to 0.5 and the sixth must
  // change nothing. The near check allows for rounding in the sum, while the lower bound rules out
  // an overshoot.
  for (double want : {0.9, 0.8, 0.7, 0.6, 0.5, 0.5}) {
    balloon.advance(Step(0.05));
    EXPECT_NEAR(balloon.box->alpha(), want, 1e-9);
    EXPECT_GE(balloon.box->alpha(), 0.5);
  }
  EXPECT_EQ(balloon.box->alpha(), 0.5) << "exactly at the target";
  auto newer = balloon.sheer(1);
  EXPECT_NE(newer->first, sheer->first);
  // The target changes as soon as a token is taken or released, with no advance in between; only
  // the box's alpha moves in steps. The tolerance is needed because 0.8f is not exactly the double
  // 0.8.
  EXPECT_NEAR(balloon.target_alpha, 0.8, 1e-6);
  newer.reset();
  EXPECT_NEAR(balloon.target_alpha, 0.5, 1e-6) << "back to the older sheer";
  sheer.reset();
  EXPECT_EQ(balloon.target_alpha, 1.0);
  token.reset();
  EXPECT_EQ(balloon.root->alpha, 0.0) << "hidden with its last show token";
}

TEST_F(Viewers, TheCaptionStripShowsTheNewestOwnersCaption) {
  Open(vc::make_script_facility(4, {}));
  auto strip = vc::captions();
  ASSERT_TRUE(strip);
  EXPECT_EQ(vc::captions(), strip) << "one strip per scene";
  // The integers' values don't matter. They are owners: a caption stays in the stack while its
  // owner lives, and the strip drops it at the first advance after the owner is gone.
  auto older = std::make_shared<int>(0);
  auto newer = std::make_shared<int>(0);
  strip->push_text(varune::basic_string_t<char>("older"), older, false);
  strip->push_text(varune::basic_string_t<char>("newer"), newer, false);
  EXPECT_EQ(Caption(), (std::vector<std::vector<std::string>>{{"newer"}}));
  auto strip_texts = [&] { return held<font_text_t>(*strip->group, strip->texts); };
  ASSERT_EQ(strip_texts().size(), 1u);
  const font_text_t* text = strip_texts()[0];
  EXPECT_EQ(text->position().x, -55.0f) << "55 px left of the right edge";
  EXPECT_EQ(text->align_h(), 1);
  newer.reset();
  strip->advance(Step(0.05));
  EXPECT_EQ(Caption(), (std::vector<std::vector<std::string>>{{"older"}}));

  // The new owner is stored in newer within the call, so it outlives the statement. The older
  // owner is still alive here, which shows that the clearing flag and not an expired owner empties
  // the stack.
  strip->push_text(varune::basic_string_t<char>("alone"), newer = std::make_shared<int>(0), true);
  EXPECT_EQ(strip->stack.size(), 1u) << "a clearing push removes the live older caption too";

  vc::caption_t gap;
  gap[0].push_back({varune::basic_string_t<char>("top"), 1, 1});
  gap[2].push_back({varune::basic_string_t<char>("bottom"), 1, 1});
  strip->push_caption(gap, newer, true);
  EXPECT_EQ(strip->backdrop_lines, 3) << "lines 0 and 2 size the backdrop for three";
  EXPECT_EQ(strip->backdrop->rect(), (varune::widget::rect_t{-448, -42, 0, 27}));
  const auto lines = strip_texts();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0]->position().y, -20.0f);
  EXPECT_EQ(lines[1]->position().y, 0.0f) << "drawn one spacing apart";
}

TEST_F(Viewers, TheShopAccountPreviewsAChange) {
  varune::data::set_ivalue(3, 1000);
  vc::system_t* scene = Open(vc::make_script_facility(2, {}));
  auto* money = dynamic_cast<vc::dynamic_money_viewer_t*>(scene->money_viewer.get());
  ASSERT_TRUE(money);
  using lines = std::vector<std::vector<std::string>>;
  EXPECT_EQ(Caption(), (lines{{"Money", "1000"}, {"Change", ""}, {"After", ""}}));
  // The change is shown without its sign, the colour marking it as a loss, and the last line holds
  // the result: 1000 - 300 = 700.
  auto older = money->preview(-300);
  EXPECT_EQ(Caption(), (lines{{"Money", "1000"}, {"Change", "[ffff796a]300"}, {"After", "[ffffc060]700"}}));
  // A preview of 0 is still a preview. It shows a white 0 and the unchanged 1000, whereas no
  // preview leaves both values blank.
  auto zero = money->preview(0);
  EXPECT_EQ(Caption(), (lines{{"Money", "1000"}, {"Change", "[ffffffff]0"}, {"After", "[ffffc060]1000"}}));
  zero.reset();
  // Releasing a token does not touch the caption by itself; the next frame notices it and falls
  // back to the newest token still held.
  Frame(0.05);
  EXPECT_EQ(Caption()[1][1], "[ffff796a]300") << "the older token at the next advance";
  older.reset();
  Frame(0.05);
  EXPECT_EQ(Caption(), (lines{{"Money", "1000"}, {"Change", ""}, {"After", ""}}));
  EXPECT_EQ(vc::captions()->stack.size(), 1u) << "each show replaces the viewer's entry";
}

TEST_F(Viewers, TheBarnShowsASecondColumnForItsTarget) {
  varune::data::set_ivalue(3, 50);
  varune::data::set_ivalue(4, 9);
  vc::system_t* scene = Open(vc::make_script_facility(7, {}));
  auto* barn = dynamic_cast<vc::dynamic_youkon_viewer_t*>(scene->money_viewer.get());
  ASSERT_TRUE(barn);
  using lines = std::vector<std::vector<std::string>>;
  // Without a target the last three segments of each line keep their place but have no width, so
  // only the money column is seen.
  EXPECT_EQ(Caption(), (lines{{"Money", "50", "-", "-", "-"}, {"Change", "", "-", "-", "-"},
                              {"After", "", "-", "-", "-"}}));
  // The target's column opens at once, with its own label and base: 9 - 2 = 7. The money column
  // has no change of its own, so its lower lines stay blank.
  auto change = barn->modify_reminiscence(-2);
  EXPECT_EQ(Caption(), (lines{{"Money", "50", "", "Youkon", "9"},
                              {"Change", "", "", "", "[ffff796a]2"},
                              {"After", "", "", "", "[ffffc060]7"}}));
  // The first change is still held here, so the column's switch to base 0 shows that the newest
  // target wins.
  auto other = barn->modify(std::make_shared<vc::dynamic_youkon_viewer_t::modify_t>(
      vc::dynamic_youkon_viewer_t::modify_t{5, std::make_shared<std::int32_t>(0x300)}));
  EXPECT_EQ(Caption()[0][4], "0") << "the newest target: a race, base 0";
  other.reset();
  change.reset();
  Frame(0.05);
  EXPECT_EQ(Caption()[0][2], "-") << "no live target: the column goes";
}

TEST_F(Viewers, TheCampOutsideADungeonCaptionsMoneyAndYoukon) {
  // Replaces the "Money" of SetUp, which shows that the caption takes its label from entry 104.
  // This has to happen before Open, which builds the caption.
  varune::bt_text_table().groups[0].singles[104] = varune::basic_string_t<char>("Gold");
  varune::data::set_ivalue(3, 120);
  varune::data::set_ivalue(4, 8);
  Open(vc::make_script_facility(1, {}));
  EXPECT_EQ(Caption(), (std::vector<std::vector<std::string>>{{"Gold 120  Youkon 8"}}));
}

// In a dungeon the caption lists the dungeon's reminiscences as icons,
// lit when held; without the icons' picture or reminiscences the money.
TEST_F(Viewers, TheDungeonCampCaptionsTheDungeonsReminiscences) {
  class dungeon_io_t : public status_io_t {
   public:
    bool in_dungeon() override { return true; }
    std::int32_t battle_caption_id() override { return dungeon; }
    std::int32_t dungeon = 10;
  };
  // Turns readable rows into a packed table in the program's data folder. A failed ASSERT leaves
  // only this lambda, not the test around it, and it requires the lambda to return void.
  const auto pack = [this](const std::string& file, const std::string& rows) {
    std::vector<std::uint8_t> bytes;
    std::string message;
    ASSERT_TRUE(fldpack::Encode(rows, &bytes, &message)) << message;
    WriteProgramFile("data/" + file, std::string(bytes.begin(), bytes.end()));
  };
  // 0x80000005 has bits 0, 2 and 31 set, so dungeon 10 lists three reminiscences, numbers 1, 3 and
  // 32. Dungeon 20 has a row but no bits, and so none.
  pack("btReminiscence.dat",
       "format FLD1\nrow_size 16\nrow i32:10 u32:0x80000005 i32:10 i32:10\nrow i32:20 u32:0 i32:20 i32:20\n");
  // Drops what an earlier test may have loaded, so that the next use reads the file just written.
  // The same call at the end keeps these rows from later tests.
  varune::info::reminiscence_table().unload();
  auto& t = varune::bt_text_table();
  t.groups[0].singles[104] = varune::basic_string_t<char>("Gold");
  t.groups[0].singles[189] = varune::basic_string_t<char>("Memories");
  varune::data::set_ivalue(3, 120);
  varune::data::set_ivalue(4, 8);
  // Of the three listed, number 1 is held and becomes {21}. Number 32 is set to 0 and number 3 is
  // not set at all; both count as missing and become {22}.
  varune::story::variables().script.set_int("Tuisou01", 1);
  varune::story::variables().script.set_int("Tuisou32", 0);
  const std::string icons = std::string(widgettest::ListButtonImages()) +
                            "row i32:1024 i32:0x21 f32:0 f32:0 f32:0 f32:0 f32:0 f32:0 str:32:\"held\"\n"
                            "row i32:1025 i32:0x22 f32:0 f32:0 f32:0 f32:0 f32:0 f32:0 str:32:\"missing\"\n";
  struct Case {
    std::int32_t dungeon;
    bool icons;
    std::string caption;
  };
  // Each of the last three cases takes away one condition: the icons' pictures, the reminiscences
  // of the dungeon, and the dungeon's row itself. All of them fall back to the money caption.
  const Case cases[] = {
      {10, true, "Youkon 8  Memories{21}{22}{22}"},
      {10, false, "Gold 120  Youkon 8"},
      {20, true, "Gold 120  Youkon 8"},
      {0, true, "Gold 120  Youkon 8"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.caption + " " + std::to_string(c.dungeon));
    // The image file is written anew for each case and its table unloaded after it. In the other
    // order, or without the unload, a case could still see the icons of the one before.
    pack("btImage.dat", c.icons ? icons : std::string(widgettest::ListButtonImages()));
    varune::info::image_table().unload();
    auto io = std::make_shared<dungeon_io_t>();
    io->dungeon = c.dungeon;
    Open(vc::make_script_facility(1, {}), io);
    EXPECT_EQ(Caption(), (std::vector<std::vector<std::string>>{{c.caption}}));
    while (CProcess* body = vc::camp_process().body) body->Release();
  }
  varune::info::reminiscence_table().unload();
}

TEST_F(Viewers, IoSlot21ReachesTheStripOnlyWhileACampLives) {
  auto io = vc::make_camp_io();
  const varune::basic_string_t<char> text("caption");
  EXPECT_FALSE(io->show_caption(text, std::make_shared<int>(0), true)) << "no camp";
  vc::system_t* scene = Open(vc::make_script_facility(2, {}));
  ASSERT_TRUE(scene);
  // Both owners are kept in variables until the end, so the stack sizes below follow from the
  // clear flag alone and not from captions that ran out.
  auto held = std::make_shared<int>(0);
  EXPECT_TRUE(io->show_caption(text, held, true)) << "while the strip shows the account";
  EXPECT_EQ(Caption(), (std::vector<std::vector<std::string>>{{"caption"}}));
  EXPECT_EQ(vc::captions()->stack.size(), 1u) << "a clearing push replaces the account";
  auto more = std::make_shared<int>(1);
  EXPECT_TRUE(io->show_caption(varune::basic_string_t<char>("more"), more, false));
  EXPECT_EQ(vc::captions()->stack.size(), 2u) << "a push without clear keeps the one before";
  EXPECT_EQ(Caption(), (std::vector<std::vector<std::string>>{{"more"}}));
}

TEST_F(Viewers, TheStatusPanelFollowsItsTokens) {
  auto io = std::make_shared<status_io_t>();
  vc::system_t* scene = Open(vc::make_script_facility(4, {}), io);
  auto* status = dynamic_cast<vc::status_viewer_t*>(scene->status_viewer.get());
  ASSERT_TRUE(status);
  EXPECT_EQ(status->width, 290.0f);
  varune::draw::node_t* first_child = nullptr;
  // for_each visits all children and cannot stop early, so the null check is what keeps the first
  // one.
  status->root->children.for_each([&](varune::draw::node_t& node) {
    if (!first_child) first_child = &node;
  });
  auto* frame = dynamic_cast<varune::widget::frame_box_t*>(first_child);
  ASSERT_TRUE(frame) << "the frame is the first child";
  EXPECT_EQ(frame->rect(), (varune::widget::rect_t{0, 0, 290, 252}));
  // _41 and _42 are the translation of the panel's matrix. Added to the frame's 290 by 252 they
  // give the edges 1216 and 457 that the shop frame test expects.
  EXPECT_EQ((*status->root->transform)._41, 926.0f);
  EXPECT_EQ((*status->root->transform)._42, 205.0f);
  auto values = [&] { return texts_of(*status->root, status->section); };
  const std::vector<std::string> plain = {"Atk", "10", "Def", "20", "Mag", "30", "Spd", "40", "", "", ""};
  EXPECT_EQ(values(), plain);

  auto older = status->show_equipment(nullptr, true, 1);
  // Changed before the next call asks for the preview, so Def reads 20 + 1 = 21 rather than 25.
  // The older token was taken without an item and keeps to the plain block.
  io->preview.difference[1] = 1;
  const varune::data::item_t sword{};
  auto newer = status->show_equipment(&sword, true, 1);
  // A changed stat puts the arrow and the new value before the old one, in one colour for a rise
  // and another for a fall: 30 - 3 = 27. Atk and Spd have a difference of 0 and look as in the
  // plain block.
  EXPECT_EQ(values(), (std::vector<std::string>{"Atk", "10", "Def", "[ff6ab5ff]>", "[ff6ab5ff]21", "20", "Mag",
                                                "[ffff796a]>", "[ffff796a]27", "30", "Spd", "40", "", "", ""}))
      << "a change of 0 shows no arrow";
  newer.reset();
  status->advance(Step(0.05));
  EXPECT_EQ(values(), plain) << "the older token (the plain block here) at the next advance";
  older.reset();

  auto mark = status->make_remarkable(2);
  auto underlines = [&] { return held<varune::widget::line_segment_t>(*status->root, status->section); };
  ASSERT_EQ(underlines().size(), 1u);
  EXPECT_EQ(underlines()[0]->color(), 0xff6e69f1u);
  // Unlike an equipment token, whose end waits for the next advance, releasing this one rebuilds
  // the section right away, so no advance stands between here and the checks.
  mark.reset();
  EXPECT_EQ(values(), plain) << "refreshed at once";
  EXPECT_TRUE(underlines().empty());

  io->numbers = false;
  // The flag belongs to the io, so the panel has to be told to read it again. The labels stay and
  // only the four values are hidden.
  status->refresh();
  EXPECT_EQ(values(), (std::vector<std::string>{"Atk", "??", "Def", "??", "Mag", "??", "Spd", "??", "", "", ""}));
  EXPECT_EQ(texts_of(*status->root, status->header).back(), "Next 0") << "at the level cap nothing is still needed";
}

TEST_F(Viewers, TheEscortLineMakesThePanelTaller) {
  // One value set is not enough: with 3 and 0 the bottom stays at 457. Only with both set does the
  // panel grow, by 36 to 493.
  for (const auto& [first, second, bottom] : {std::tuple{0, 0, 457.0f}, {3, 0, 457.0f}, {3, 4, 493.0f}}) {
    varune::data::set_ivalue(15, first);
    varune::data::set_ivalue(16, second);
    EXPECT_EQ(vc::status_panel_bottom(), bottom) << first << " " << second;
  }
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

// Where a shop frame draws: the caption band, the balloon, the status frame
// and the command menu, in the panels' draw orders (menus last).
TEST_F(Viewers, AShopFrameDrawsThePanelsUnderTheMenu) {
  varune::data::set_ivalue(3, 1000);
  Open(vc::make_script_facility(2, {}));
  // The balloon builds its request on the second advance, so one frame runs before Observe() and
  // the next one has all four panels to draw.
  Frame(0.05);
  Observe();
  Frame(0.05);
  // The band starts at 832 because the caption's backdrop is 448 wide and ends at the right edge,
  // 1280.
  camptest::ExpectDrawOrder(draws, {
                                        {"caption band", 832, 0, 1280, 90},
                                        {"balloon", 192, 560, 1088, 704},
                                        {"status frame", 926, 205, 1216, 457},
                                        {"command menu", 60, 120, 400, 300},
                                    });
}

class ViewersGolden : public Viewers {
 protected:
  sys::gfx::Backend DeviceBackend() const override { return sys::gfx::Backend::OpenGL; }
  void SetUp() override {
    Viewers::SetUp();
    // The skin is written before the test body opens the camp, so the frames of the picture are
    // drawn with it.
    camptest::WritePlainFrameSkin(root);
  }
};

TEST_F(ViewersGolden, AShopFrame) {
  varune::data::set_ivalue(3, 1000);
  vc::system_t* scene = Open(vc::make_script_facility(2, {}));
  auto* money = dynamic_cast<vc::dynamic_money_viewer_t*>(scene->money_viewer.get());
  ASSERT_TRUE(money);
  // Both results are kept in variables until the picture is taken. As temporaries they would end
  // at once, and the preview would be missing from the frames.
  auto preview = money->preview(-300);
  auto description = scene->balloon_viewer->show_text("Buy", "What the shop sells./Two lines.", false, false);
  // The balloon needs two advances to appear, and the remaining frames show it settled. Each pass
  // clears the target first, so the picture read afterwards holds the last frame alone.
  for (int i = 0; i < 4; ++i) {
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF405060u, 1.0f, 0), D3D_OK);
    ASSERT_EQ(device->BeginScene(), D3D_OK);
    Frame(0.05);
    ASSERT_EQ(device->EndScene(), D3D_OK);
  }
  UINT w = 0, h = 0;
  const auto px = BackBuffer(&w, &h);
  testsupport::GoldenOptions options;
  options.tolerance = 8;
  EXPECT_TRUE(testsupport::MatchesGolden("data/camp/golden/shop", px, w, h, options));
}

}  // namespace VARUNE_TEST_NS
