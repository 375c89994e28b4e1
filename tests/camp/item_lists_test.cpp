// The camp's item lists: the rows an item slot makes, the paged inventory
// source with its page arrows and footers, the tidy order, the item menu's
// tidy line, decisions and page turns, the belongings' action menu by case,
// and what the opened belongings draw (call order on the recording device,
// a picture on the OpenGL one).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "battle/main/keycfg.h"
#include "battle/records/btText.h"
#include "camp/belongings.h"
#include "camp/command_menu.h"
#include "camp/facilities.h"
#include "camp/item_menu.h"
#include "camp/item_texts.h"
#include "camp/lower_menu.h"
#include "camp/target_menus.h"
#include "camp/system.h"
#include "camp/viewers.h"
#include "data/battle_options.h"
#include "data/game_record.h"
#include "interface/hud/msgbox.h"
#include "platform/input.h"
#include "platform/shell_settings.h"
#include "sys/input.h"
#include "script/story_state.h"
#include "tests/camp/camp_fixture.h"
#include "tests/camp/frame_checks.h"
#include "tests/support/golden_image.h"
#include "tests/support/battle_world.h"
#include "tests/support/lower_world.h"
#include "vlib/inputter_state.h"
#include "widget/list_menu.h"

namespace VARUNE_TEST_NS {

namespace vc = varune::camp;
namespace vd = varune::data;
using varune::info::unitinf_t;
using menu_t = varune::widget::menu::menu_t;

// Drives the camp's item, floor, skill and shortcut menus through a recording io and checks the
// rows, sounds, io calls and pictures that come out. A fixture lays down texts, item rows and
// table files and then opens the camp; its helpers find the front menu on the focus stack, read
// its lines and decide one without a key press. Derived fixtures put their own io into the shared
// `io` pointer, which has to happen before the camp is launched. Texts, tables, settings and the
// game record outlive a single test, so set-up resets them and tear-down restores them.
constexpr std::int32_t kHero = 0x10, kCompanion = 0x11;
// Item rows: a stacking herb, a single lamp, a sword, a known scroll, an
// unknown scroll of one group, a good used through a skill.
constexpr std::int32_t kHerb = 0x311, kLamp = 0x312, kSword = 0x313, kKnown = 0x314, kUnknown = 0x315,
                       kUnknown2 = 0x316, kCharm = 0x317, kCloth = 0x318;

// The camp's io with a fixed leader; it records the stat previews and the
// belongings' actions.
class items_io_t : public vc::camp_io_t {
 public:
  // Answered from a plain member, so a test can flip `dungeon` between two openings of the camp.
  // The lists and action menus opened afterwards then trade the close line (value 41) for a close
  // button and offer other commands.
  bool in_dungeon() override { return dungeon; }
  std::int32_t current_character() override { return character; }
  // A null item leaves no record, so `previews` holds just the calls that named an item, in call
  // order. Id and plus are copied at the call, which keeps the record valid after the slot itself
  // changes. The returned stats are empty: the tests look at what was asked, not at the numbers
  // shown.
  stats_record_t stats_with_equipment(std::int32_t, const vd::item_t* item, bool replace, std::uint32_t) override {
    if (item) previews.push_back({item->id, item->level(), replace});
    return {};
  }
  // The overload without a character stands for the leader. It goes through the other one with
  // kHero, whatever `character` says, so both forms land in the same `previews` list.
  stats_record_t stats_with_equipment(const vd::item_t* item, bool replace, std::uint32_t c) override {
    return stats_with_equipment(kHero, item, replace, c);
  }
  bool can_use(std::int32_t) override { return true; }
  bool can_equip(std::int32_t, bool) override { return true; }
  bool can_unequip(std::int32_t, bool) override { return true; }
  bool can_throw(std::int32_t, bool) override { return true; }
  bool can_put_down(std::int32_t) override { return true; }
  // Records the slot index and answers what the test has set. The byte passed by reference stays
  // as the caller had it, so the menu's behaviour after a put-down rests on the returned result
  // alone.
  result_id put_down(std::int32_t index, std::uint8_t&) override {
    actions.push_back("put down " + std::to_string(index));
    return put_down_answer;
  }
  // Only the index is written down; the two item arguments are dropped here. A fixture that cares
  // about them, such as the one for lying items, overrides the matching floor call and records
  // their ids.
  result_id use(std::int32_t index, input_t&, const vd::item_t*, const vd::item_t*) override {
    actions.push_back("use " + std::to_string(index));
    return use_answer;
  }
  // Notes which skill was asked about, 0 for a reference without an entry, and returns the test's
  // text. With `note` empty the skill balloon has no extra line, which is what the balloon tests
  // expect until they set one.
  varune::basic_string_t<char> skill_note(const varune::info::skill_entry_ref_t& skill) override {
    noted.push_back(skill.entry ? skill.entry->skill_id() : 0);
    return varune::basic_string_t<char>(note);
  }

  struct preview_t {
    std::int32_t id, plus;
    bool replace;
    // The defaulted comparison lets whole vectors of previews be compared at once, so a missing,
    // extra or reordered call fails as well as a wrong id, plus or direction.
    bool operator==(const preview_t&) const = default;
  };
  bool dungeon = false;
  std::int32_t character = kHero;
  std::vector<preview_t> previews;
  std::vector<std::string> actions;
  // The two answers differ on purpose of the cases: a test overwrites them with `refused` before
  // deciding to see the menu stay open, and the put-down default of `close` makes the action menu
  // go away after success.
  result_id use_answer = rebuild;
  result_id put_down_answer = close;
  std::string note;  // the skills' extra text
  std::vector<std::int32_t> noted;
};

// Found by argument-dependent lookup because it stands in the namespace of items_io_t; without it
// gtest would print a failed preview as raw bytes. A sword +2 taken off reads "313 +2 off", the id
// in hexadecimal.
std::ostream& operator<<(std::ostream& out, const items_io_t::preview_t& p) {
  return out << std::hex << p.id << std::dec << " +" << p.plus << (p.replace ? " on" : " off");
}

// One menu line: value (row lines: "row <slot index>"), text, colour.
struct line_t {
  // Holds "-" for a line without a value, such as a title or caption, the decimal command number
  // for a command line, and "row N" for an item row, where N is the inventory slot and not the
  // line on the page.
  std::string value;
  std::string text;
  std::uint32_t colour;
  bool operator==(const line_t&) const = default;
};
std::ostream& operator<<(std::ostream& out, const line_t& l) {
  return out << "{" << l.value << ", \"" << l.text << "\", " << std::hex << l.colour << std::dec << "}";
}

class ItemLists : public camptest::CampTest {
 protected:
  void SetUp() override {
    CampTest::SetUp();
    // The drawing rectangle and the sort mode are globals, so both are saved before they are
    // overwritten; TearDown writes the saved values back. The positions checked later, such as the
    // list at y 133, are for this 1280 by 720 rectangle.
    saved_rect_ = DrawingRectangle;
    DrawingRectangle = {0, 0, 1280, 720};
    saved_sort_ = varune::BtlSortMode;
    varune::BtlSortMode = 2;
    vd::reset_game_record();
    varune::story::variables().script.clear();
    auto& t = varune::bt_text_table();
    // Group 0 holds the interface texts by number. 190 and 191 are the two page footers, the first
    // for a single page ("1 of 1") and the second once there are more ("page 1/2"); the differing
    // words let a test tell which format was taken.
    for (auto [id, text] : std::vector<std::pair<int, const char*>>{
             {41, "Leave"}, {49, "Tidy"}, {126, "Nothing"}, {190, "%d of %d"}, {191, "page %d/%d"}}) {
      t.groups[0].singles[id] = varune::basic_string_t<char>(text);
    }
    for (auto [id, name] : std::vector<std::pair<int, const char*>>{
             {33, "Belongings"}, {80, "Use"}, {81, "Equip"}, {82, "Take off"}, {83, "Throw"}, {84, "Far"},
             {85, "Lob"}, {86, "Put down"}}) {
      t.groups[0].singles[id] = varune::basic_string_t<char>(name);
      // The commands need list entries besides their names, because their balloons show a title
      // and a body. The four texts differ, so a balloon that picks the wrong entry can be told
      // apart.
      t.groups[0].lists[id] = {varune::basic_string_t<char>(name), varune::basic_string_t<char>("about"),
                               varune::basic_string_t<char>("-"), varune::basic_string_t<char>("no " + std::string(name))};
    }
    // Item names live in group 1 under the item's id. kCloth gets none, as the test that uses its
    // slot looks at the icon, the right-hand text and whether it can be registered.
    for (auto [id, name] : std::vector<std::pair<int, const char*>>{{kHerb, "Herb"}, {kLamp, "Lamp"},
                                                                     {kSword, "Sword"}, {kKnown, "Scroll"},
                                                                     {kUnknown, "Odd"}, {kUnknown2, "Odder"},
                                                                     {kCharm, "Charm"}}) {
      t.groups[1].singles[id] = varune::basic_string_t<char>(name);
    }
    // Marks the texts as already loaded so that the ones set here stand. TearDown empties the
    // groups and turns the flag on again, which leaves the next user of the table with a clean
    // start.
    t.needs_loading = false;
    // Rows: id, type, stack limit, file position, flags, group.
    rows_.clear();
    // Slots keep pointers into `rows_`, so a push that outgrows the capacity would leave them
    // dangling. The eight rows below just fill the reserved space; a test that adds more rows must
    // call add_row before it makes its first slot.
    rows_.reserve(8);
    // The fourth number is the file position that the tidy order sorts by. It runs sword 1, charm
    // 2, herb 3, lamp 4, then the scrolls 5 to 7 and the cloth 8, so a sorted list differs from
    // the order of these calls.
    add_row(kHerb, 10, 9, 3, 1, 0);
    add_row(kLamp, 10, 1, 4, 1, 0);
    add_row(kSword, 8, 0, 1, 1, 0);
    // This row and the next share group 0x40 and differ in the flag byte: 1 here, 0 for kUnknown.
    // The identified state of a slot without its own flag follows that byte, which is what the
    // cases about known and unknown kinds rest on.
    add_row(kKnown, 10, 1, 5, 1, 0x40);
    add_row(kUnknown, 10, 1, 6, 0, 0x40);
    add_row(kUnknown2, 10, 1, 7, 0, 0x41);
    add_row(kCloth, 11, 1, 8, 1, 0);
    add_row(kCharm, 6, 1, 2, 1, 0);
    // Image rows of the wearers' icons beside the list buttons.
    std::string images = widgettest::ListButtonImages();
    // The low byte of the image id is the wearer's character id, 0x10 or 0x11, and the second
    // number is the icon that shows up in a row's label. A sword worn by kHero therefore starts
    // with "{2a}", one worn by kCompanion with "{2b}".
    images += "row i32:0x21100010 i32:0x2a f32:0 f32:0 f32:0 f32:0 f32:0 f32:0 str:32:\"\"\n";
    images += "row i32:0x21100011 i32:0x2b f32:0 f32:0 f32:0 f32:0 f32:0 f32:0 str:32:\"\"\n";
    std::vector<std::uint8_t> bytes;
    std::string message;
    ASSERT_TRUE(fldpack::Encode(images, &bytes, &message)) << message;
    // The file has to be written before the table is unloaded: the next lookup then reads these
    // rows instead of ones kept from an earlier test.
    WriteProgramFile("data/btImage.dat", std::string(bytes.begin(), bytes.end()));
    varune::info::image_table().unload();
    // The page arrows need a left, a middle and a right state each, so six small pictures are
    // written into the temporary root before the first menu is laid out.
    for (const char* name : {"lm_left0", "lm_left1", "lm_left2", "lm_right0", "lm_right1", "lm_right2"}) {
      rendertest::WritePng(root, std::string("program/bmp/") + name + ".png", 16, 32, rendertest::Solid(0xFF40A0E0u));
    }
    autosaves_ = 0;
    // Saving is replaced by a counter, so no test writes a save file. The lambda holds `this`,
    // which is why TearDown must put the previous seam back before the fixture is destroyed.
    previous_seam_ = vc::set_autosave_seam([this] { ++autosaves_; });
  }
  void TearDown() override {
    while (CProcess* body = vc::camp_process().body) body->Release();
    // Comes after the loop that releases the camp's process bodies, so that anything the closing
    // menus still do meets the counter and not the restored seam.
    vc::set_autosave_seam(previous_seam_);
    varune::bt_text_table().groups.clear();
    varune::bt_text_table().needs_loading = true;
    varune::BtlSortMode = saved_sort_;
    DrawingRectangle = saved_rect_;
    // Clears slots that point into this fixture's `rows_`; the record is global and would
    // otherwise keep those pointers after the rows are gone.
    vd::reset_game_record();
    CampTest::TearDown();
  }

  void add_row(std::int32_t id, std::int32_t type, std::int32_t stack, std::int32_t order, std::uint8_t flags,
               std::int32_t group) {
    // Starts from zeroed bytes, so fields that are not stored here, such as the price at byte 20
    // or the sub kind at byte 32, read as 0. Tests that need them copy a row and write the bytes
    // themselves.
    unitinf_t row{};
    varune::fld_detail::store_i32(row.bytes + 0, id);
    varune::fld_detail::store_i32(row.bytes + 8, group);
    varune::fld_detail::store_i32(row.bytes + 12, type);
    varune::fld_detail::store_i32(row.bytes + 24, stack);
    varune::fld_detail::store_i32(row.bytes + 64, order);
    row.bytes[68] = flags;
    rows_.push_back(row);
  }
  // Returns a pointer into `rows_`, valid until the vector grows, or null for an id without a row.
  // The null is used on purpose for item 0x999, the slot without a master record.
  const unitinf_t* row(std::int32_t id) const {
    for (const unitinf_t& r : rows_)
      if (r.id() == id) return &r;
    return nullptr;
  }
  // A slot: a stack of goods, or equipment (type 8) with an owner and plus.
  vd::item_t slot(std::int32_t id, std::int32_t count_or_owner = 1, std::int32_t plus = 0, std::uint32_t flags = 0) const {
    // Builds the slot by hand instead of asking the game's tables, so `info` points at this
    // fixture's row. An id without a row keeps a null `info`, gets no equipment flag, and still
    // has its count.
    vd::item_t s;
    s.id = id;
    s.info = row(id);
    s.flags = flags;
    // Types 7 to 9 are taken as equipment, and for these alone the plus is stored. The flag is
    // or-ed in, so flags passed by the caller, such as 0x20 for a locked item, are kept.
    if (s.info && s.info->type() >= 7 && s.info->type() <= 9) {
      s.flags |= vd::item_t::equipment;
      s.set_level(plus);
    }
    // One field serves both uses: the stack size of goods and the wearer of equipment, 0 for
    // unworn. So slot(kSword, kHero) has a count of 16, which is why the tidy test prints it as
    // "313:16".
    s.count = count_or_owner;
    return s;
  }
  std::vector<vd::item_t>& Inventory() {
    // Sets the limit on each call and hands out the vector itself, so tests can assign whole
    // lists. The 20 appears in the caption ("Belongings 10/20"). Assigning writes the vector
    // directly, which lets a test place 110 slots in spite of that limit.
    vd::item_store_t& store = vd::game_record().items;
    store.limit = 20;
    return vd::item_store_t::slots_for_change(store);
  }

  // The hub camp over the io; its command menu.
  std::shared_ptr<vc::command_menu_t> OpenCamp() {
    // Uses whatever `io` points at now, so a derived fixture must have put its own io there
    // already. A failed launch is reported and Top then finds nothing, which callers must check
    // before using the result.
    EXPECT_EQ(vc::launch_camp_process(io, std::make_shared<vc::camp_t>(true)), 1);
    return Top<vc::command_menu_t>();
  }
  template <class T>
  std::shared_ptr<T> Top() {
    // Walks from the newest entry to the oldest, so it finds the frontmost node of the asked type.
    // The stack holds weak references: an expired one locks to null, the cast gives null too, and
    // the loop goes on.
    for (auto it = vc::focus_stack().rbegin(); it != vc::focus_stack().rend(); ++it) {
      auto node = std::dynamic_pointer_cast<T>(it->lock());
      // A closed node may still be alive because a test holds it; its missing container tells that
      // it no longer counts. Asking for the base type menu_node_t gives the front menu of whatever
      // kind.
      if (node && node->container) return node;  // not closed
    }
    return nullptr;
  }
  static varune::inputter::state_t Press() {
    varune::inputter::state_t state;
    // A fresh input state with input enabled, for calls that go straight to on_decide or
    // open_item_list. The decision is made by the call itself, so no key needs to be down.
    state.input_enabled = true;
    return state;
  }
  // The belongings list opened from the camp's command 33.
  std::shared_ptr<vc::itemlike_menu_t> OpenBelongings() {
    auto commands = OpenCamp();
    if (!commands) return nullptr;
    Frame(0.05);  // the command menu laid out: the list stands beside it
    auto state = Press();
    // The value says which command is meant, 33 for the belongings, so the entry under the cursor
    // does not have to be that command. The list comes back through Top and is null if the command
    // was refused.
    const any::CAny value(33);
    commands->on_decide(commands->current_entry(), &value, state, false);
    return Top<vc::itemlike_menu_t>();
  }
  static std::vector<line_t> Lines(const vc::menu_node_t& node) {
    std::vector<line_t> out;
    if (!node.menu) return out;
    // Reads the menu as it stands, without drawing: value, left text, right text and colour for
    // each line. A node without a menu gives an empty list, so a comparison fails with a readable
    // difference instead of a crash.
    const menu_t& m = *node.menu;
    for (int i = 0; i < m.item_count(); ++i) {
      const any::CAny* value = m.value_at(i);
      const menu2::CMenu2Item* item = m.grid->GetItem({0, i});
      std::string v = "-";
      // An item row is boxed as a pair of the row object and its enabled flag. The cast to the
      // belongings' row type gives the slot index; rows of other lists, such as skills, come out
      // as "row -1".
      if (const vc::row_value_t* r = vc::row_of(value)) {
        const auto* b = dynamic_cast<const vc::belongings_item_data_t*>(r->first.get());
        v = "row " + std::to_string(b ? b->slot_index : -1);
      } else if (value && value->kind() == any::CAny::signed_integer) {
        v = std::to_string(value->as_int());
      }
      // The menu puts its prefix in front of each left text; it is cut off here so that the
      // expectations hold just the label. The minimum keeps substr within range when a text is
      // shorter than the prefix.
      std::string text = item ? item->text.substr(std::min(item->text.size(), m.prefix.size())) : "";
      if (m.two_columns()) {
        const menu2::CMenu2Item* right = m.grid->GetItemAt(1, i);
        // The right column carries the prefix at its end, so it is cut from the back. A right text
        // made of the prefix alone leaves " | " with nothing after it, which Labels of the
        // shortcuts tests strips again.
        if (right && !right->text.empty()) text += " | " + right->text.substr(0, right->text.size() - m.prefix.size());
      }
      out.push_back({v, text, item ? item->colour[0] : 0u});
    }
    return out;
  }
  // Two frames with the calls recorded: the balloon draws first, then the
  // command menu, then the node's menu beside it at y 133 (`width` and
  // `bottom` bound it).
  void ExpectDrawnBesideTheCommandMenu(const vc::menu_node_t& node, const char* name, float width, float bottom) {
    // The first frame lays the menu out, so that its origin is final before it is read below.
    // Observe stands between the two frames so that the draws checked are those of a settled menu.
    Frame(0.05);
    Observe();
    Frame(0.05);
    // The node's left edge splits the two menus: the command menu must have a draw centred at
    // least 8 left of it, the node's own menu one centred between x and x + width.
    const float x = node.menu->origin.x;
    EXPECT_EQ(node.menu->origin.y, 133.0f);
    // The regions are listed in drawing order, and the first draw centred in each must come after
    // the first in the one before. A menu drawn below the balloon would fail here although each
    // region is filled.
    camptest::ExpectDrawOrder(draws, {
                                          {"balloon", 192, 560, 1088, 704},
                                          {"command menu", 60, 120, x - 8, 300},
                                          {name, x, 133, x + width, bottom},
                                      });
  }
  // One frame with the key down (up in the frame before), then one with it up.
  void Tap(std::uint8_t key) {
    // The keys are written straight into the input record, current and previous state both,
    // because a press is the change between them. The scene must read this same record;
    // ItemListKeys sees to that.
    DIApplication& in = Input();
    in.keys[key] = 0x80;
    in.previous_keys[key] = 0;
    Frame(0.05);
    in.keys[key] = 0;
    in.previous_keys[key] = 0x80;
    Frame(0.05);
    // Clears the last trace of the key, so the next frame sees neither a press nor a release.
    // Without it a binding that counts on release could fire a second time.
    in.previous_keys[key] = 0;
  }
  void Decide(vc::menu_node_t& node, int line) {
    auto state = Press();
    // Takes the cell of column 0 at the given line and passes the value the menu stores for it, as
    // a real decision would. The cursor is not moved, so what depends on it, such as number keys
    // that register, is unaffected by a Decide.
    menu2::CMenu2Item* entry = node.menu->grid->GetItem({0, line});
    node.on_decide(entry, node.menu->value_of(entry), state, false);
  }

  // Shared with the camp, so a test reads records and changes answers while the menus are open.
  // Derived fixtures replace the pointer in SetUp, before any OpenCamp.
  std::shared_ptr<items_io_t> io = std::make_shared<items_io_t>();
  int autosaves_ = 0;

 private:
  std::vector<unitinf_t> rows_;
  DrawingRect saved_rect_{};
  std::int32_t saved_sort_ = 2;
  vc::autosave_seam_t previous_seam_;
};

TEST_F(ItemLists, RowsOfItemSlots) {
  struct Case {
    const char* what;
    vd::item_t item;
    std::string label_start;
    std::optional<std::string> right;
    bool registrable;
  };
  // The right-hand text depends on the stack limit and not just on the count: the herb (limit 9)
  // shows "x1" even for one, the lamp (limit 1) shows nothing for one but "x2" for two. The slot's
  // own identified and unidentified flags outrank the row's flag byte, in both directions.
  const Case cases[] = {
      {"a stack of one stackable good", slot(kHerb, 1), "{00}", "x1", true},
      {"two of a single good", slot(kLamp, 2), "{00}", "x2", true},
      {"one of a good that does not stack", slot(kLamp, 1), "{00}", std::nullopt, true},
      {"equipment worn by the hero", slot(kSword, kHero), "{2a}", std::nullopt, true},
      {"equipment unworn", slot(kSword, 0), "{00}", std::nullopt, true},
      {"a good outside the shortcut categories", slot(kCloth, 1), "{00}", std::nullopt, false},
      {"a known kind marked unidentified", slot(kKnown, 1, 0, vd::item_t::unidentified), "{00}", std::nullopt, false},
      {"an unknown kind marked identified", slot(kUnknown, 1, 0, vd::item_t::identified), "{00}", std::nullopt, true},
      {"an unknown kind", slot(kUnknown, 1), "{00}", std::nullopt, false},
      {"no master record", slot(0x999, 1), "{00}", std::nullopt, false},
  };
  for (const Case& c : cases) {
    // The row is built without a scene, which is enough for label, right text and registration.
    // Describing a row is different: it needs the scene's viewers, so the next test opens the camp
    // first.
    const vc::belongings_menu_t::data_t row(nullptr, c.item, 0);
    EXPECT_EQ(row.label().substr(0, 4), c.label_start) << c.what;
    EXPECT_EQ(row.right_text(), c.right) << c.what;
    EXPECT_EQ(row.can_register(), c.registrable) << c.what;
  }
  // A shortcut key is the pair of id and plus. The sword gives {kSword, 3}; the herb gives a plus
  // of 0 although four are stacked, so the count does not leak into the key.
  const vc::belongings_menu_t::data_t sword(nullptr, slot(kSword, 0, 3), 0);
  EXPECT_EQ(sword.shortcut_key(), (std::pair<std::int32_t, std::int32_t>{kSword, 3})) << "equipment keeps its plus";
  EXPECT_EQ(vc::belongings_menu_t::data_t(nullptr, slot(kHerb, 4), 0).shortcut_key(),
            (std::pair<std::int32_t, std::int32_t>{kHerb, 0}));
  EXPECT_EQ(vc::belongings_menu_t::data_t(nullptr, slot(kSword, kCompanion), 0).label().substr(0, 4), "{2b}");
}

TEST_F(ItemLists, StatusPreviewsOfDescribe) {
  // Three swords of one kind that differ in wearer and plus, so the recorded preview shows which
  // slot was described. The third stands at 99, the highest plus that a preview may reach.
  Inventory() = {slot(kSword, kHero, 2), slot(kSword, kCompanion, 1), slot(kSword, 0, 99)};
  OpenCamp();
  vc::system_t* scene = Scene();
  ASSERT_TRUE(scene && scene->status_viewer);
  struct Case {
    int index;
    std::int32_t mode;
    items_io_t::preview_t expected;
  };
  // Mode 3 previews the change of equipment: off when the leader wears it, on otherwise. A
  // negative mode previews a raised plus: -2 turns +2 into +4, and -1 leaves +99 where it is;
  // these are shown as put on even for a sword already worn.
  const Case cases[] = {
      {0, 3, {kSword, 2, false}},   // the hero's own: take off
      {1, 3, {kSword, 1, true}},    // a companion's: put on
      {0, -2, {kSword, 4, true}},   // raised by two
      {2, -1, {kSword, 99, true}},  // at the plus limit: put on
  };
  for (const Case& c : cases) {
    // The camp may have asked for previews while opening, and the case before did, so the record
    // is emptied right before the call under test.
    io->previews.clear();
    const auto& slots = vd::item_store_t::slots(vd::game_record().items);
    const vc::belongings_menu_t::data_t row(scene, slots[static_cast<std::size_t>(c.index)], c.index);
    // `kept` owns what the description shows for as long as the cursor would rest on the row. At
    // least two attachments are expected, since losing one would make its viewer drop the display
    // at once.
    vc::attachments_t kept;
    row.describe(kept, c.mode);
    EXPECT_EQ(io->previews, std::vector<items_io_t::preview_t>{c.expected}) << c.index << " mode " << c.mode;
    EXPECT_GE(kept.size(), 2u) << "the preview and the balloon's description are held";
  }
}

TEST_F(ItemLists, PagesFootersAndTheEmptyLine) {
  struct Case {
    int slots;
    int pages;
    bool buttons;
    std::string footer;
  };
  // Ten slots fill a page: 10 give one page and no arrows, 11 give two and both arrows. An empty
  // inventory still counts as one page, so the page number stays in range with nothing to show.
  const Case cases[] = {{0, 1, false, ""}, {10, 1, false, "1 of 1"}, {11, 2, true, "page 1/2"}};
  for (const Case& c : cases) {
    Inventory().assign(static_cast<std::size_t>(c.slots), slot(kLamp, 1));
    auto list = OpenBelongings();
    ASSERT_TRUE(list) << c.slots;
    // The page count comes from the plugin and the arrows from the menu, so the two are compared
    // separately. The arrows exist just when there is a page to turn to.
    EXPECT_EQ(list->plugin->page_count(), c.pages) << c.slots;
    EXPECT_EQ(list->menu->button(menu_t::left_slot) != nullptr, c.buttons) << c.slots;
    EXPECT_EQ(list->menu->button(menu_t::right_slot) != nullptr, c.buttons) << c.slots;
    const std::vector<line_t> lines = Lines(*list);
    if (c.slots == 0) {
      // Two lines are left: the grey "Nothing" with value 126 and the close line. Both still have
      // the two icon places in front, so the texts line up with those of a filled list.
      EXPECT_EQ(lines, (std::vector<line_t>{{"126", "{00}{00}Nothing", 0xFFA0A0A0u}, {"41", "{00}{00}Leave", 0xFFFFFFFFu}}))
          << "the tidy line and the caption go with the rows";
      // The empty list can be decided although it has no item cell. TheEmptyLineClosesTheList
      // relies on deciding its first line.
      EXPECT_TRUE(list->menu->grid->decideNoCell);
    } else {
      ASSERT_GE(lines.size(), 3u);
      EXPECT_EQ(lines.front(), (line_t{"49", "{00}{00}Tidy", 0xFFFFFFFFu}));
      // The caption stands second from last, above the close line, with the used and allowed slots
      // on the left and the page on the right: "Belongings 11/20 | page 1/2" for eleven slots.
      EXPECT_EQ(lines[lines.size() - 2].text, "Belongings " + std::to_string(c.slots) + "/20 | " + c.footer);
      EXPECT_EQ(lines.back(), (line_t{"41", "{00}{00}Leave", 0xFFFFFFFFu}));
      EXPECT_EQ(list->menu->pending_row, 0) << "the cursor starts on the tidy line";
    }
    // The count is the same for 0, 10 and 11 slots, so the list does not change height between
    // pages. It is one more than the 11 of a dungeon list, which has a close button in place of
    // the close line.
    EXPECT_EQ(list->plugin->visible_rows(), 12);
    while (CProcess* body = vc::camp_process().body) body->Release();
  }
}

TEST_F(ItemLists, PageTurnsAndTheirArrows) {
  // 110 slots at ten a page give 11 pages. That is the least that needs two digits for both
  // numbers with a page to spare, and it makes wrapping from page 0 to page 10 visible.
  Inventory().assign(110, slot(kLamp, 1));
  auto list = OpenBelongings();
  ASSERT_TRUE(list);
  // The list knows its source through the general interface; page and turn_page belong to the
  // packed kind, so the pointer is cast and checked. The list keeps ownership, so it must outlive
  // `source`.
  auto* source = dynamic_cast<vc::packed_itemlike_plugin_t*>(list->plugin.get());
  ASSERT_TRUE(source);
  EXPECT_EQ(source->pages, 11);
  const auto* left = list->menu->button(menu_t::left_slot);
  const auto* right = list->menu->button(menu_t::right_slot);
  ASSERT_TRUE(left && right && left->placement && right->placement);
  // The edges are compared as exact floats, which works because the values are quarters. The left
  // arrow ends at -9.25 and the right one begins at -4.75, and the gap of 4.5 between them is
  // where the page number goes.
  EXPECT_EQ(std::vector<float>({left->placement->left, left->placement->right, left->placement->top,
                                left->placement->bottom}),
            std::vector<float>({-12.75f, -9.25f, -1.25f, 0.0f}))
      << "page 1 of 11: three digits between the arrows";
  EXPECT_EQ(std::vector<float>({right->placement->left, right->placement->right}), std::vector<float>({-4.75f, -1.25f}));

  struct Step {
    std::int32_t direction;
    bool clamp;
    std::int32_t page;
  };
  // The steps run on from page 0: clamped back stays at 0, unclamped back wraps to 10, clamped
  // forward stays at 10, unclamped forward wraps to 0 and then goes to 1, and a direction of 0
  // does nothing.
  const Step steps[] = {{-1, true, 0}, {-1, false, 10}, {1, true, 10}, {1, false, 0}, {1, false, 1}, {0, false, 1}};
  for (const Step& s : steps) {
    const bool used = source->turn_page(s.direction, s.clamp);
    // The return value tells whether the input was used, not whether the page changed: a clamped
    // turn at the end still gives true. Just direction 0 is passed on.
    EXPECT_EQ(used, s.direction != 0);
    EXPECT_EQ(source->page, s.page) << s.direction << " " << s.clamp;
  }
  auto again = Top<vc::itemlike_menu_t>();
  // Turning a page refills the same node, so pointers a caller holds to the list stay good. A page
  // turn that opened a new list would also lose its place on the focus stack.
  ASSERT_EQ(again, list);
  const std::vector<line_t> lines = Lines(*list);
  EXPECT_EQ(std::count_if(lines.begin(), lines.end(), [](const line_t& l) { return l.value.starts_with("row"); }), 10);
  EXPECT_EQ(lines[1].value, "row 10") << "page 2 starts at slot 10";
  // -1 tells the caller that the source has dealt with the key: the page goes from 1 to 2. In a
  // list of one page the same call gives 0 and leaves the key to the menu.
  EXPECT_EQ(list->filter_input(menu2::Input_Right, false, false), -1);
  EXPECT_EQ(source->page, 2);
  // The keys reach the node unmapped (a two-column list would scroll a page).
  menu2::CMenu2& grid = *list->menu->grid;
  // With several pages the plain right key must not reach the grid's own paging, so the filter
  // turns it into nothing; the shifted page key becomes a plain page-down. In the one-page list
  // below, the right key itself becomes page-down.
  EXPECT_EQ(grid.PreInputFilter(grid, menu2::Input_Right, false, false, false), menu2::Input_None);
  EXPECT_EQ(grid.PreInputFilter(grid, menu2::Input_ShiftPageDown, false, false, false), menu2::Input_PageDown);
}

TEST_F(ItemLists, DungeonListsShowOneLineFewerAndACloseButton) {
  // Set before the list is opened, as the lines are made on opening. The three lamps fit one page,
  // so the missing close line and the handling of the right key are seen without any arrows.
  io->dungeon = true;
  Inventory().assign(3, slot(kLamp, 1));
  auto list = OpenBelongings();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->plugin->visible_rows(), 11);
  EXPECT_TRUE(list->menu->button(menu_t::close_slot));
  EXPECT_EQ(Lines(*list).back().value, "-") << "the caption is last: no close line";
  EXPECT_EQ(list->filter_input(menu2::Input_Right, false, false), 0) << "one page: the toolkit moves the cursor";
  menu2::CMenu2& grid = *list->menu->grid;
  EXPECT_EQ(grid.PreInputFilter(grid, menu2::Input_Right, false, false, false), menu2::Input_PageDown);
}

TEST_F(ItemLists, TidyOrder) {
  // Prints each slot as hexadecimal id and decimal count, for instance "311:2". For equipment the
  // count is the wearer, so "313:16" is the sword of kHero and "313:17" that of kCompanion.
  auto ids = [](const std::vector<vd::item_t>& slots) {
    std::vector<std::string> out;
    for (const vd::item_t& s : slots) {
      char text[32];
      std::snprintf(text, sizeof text, "%x:%d", static_cast<unsigned>(s.id), s.count);
      out.push_back(text);
    }
    return out;
  };
  struct Case {
    const char* what;
    std::vector<vd::item_t> slots;
    std::vector<std::string> sorted;
  };
  // The second case shows that equal slots are truly ties: by the rule of the larger stack the
  // unidentified 2 would come before the 1, yet they keep their order, and just the identified 3
  // moves ahead. In the last case the file positions 2, 3 and 4 decide first, and the stack size
  // orders the two lamps.
  const Case cases[] = {
      {"the hero's worn items, then companions', then the rest",
       {slot(kHerb, 2), slot(kSword, kCompanion), slot(kSword, kHero)},
       {"313:16", "313:17", "311:2"}},
      {"two unidentified of one group keep their order; the identified first",
       {slot(kUnknown, 1), slot(kUnknown, 2), slot(kUnknown, 3, 0, vd::item_t::identified)},
       {"315:3", "315:1", "315:2"}},
      {"unidentified of different groups sort by kind",
       {slot(kUnknown2, 1), slot(kUnknown, 1)},
       {"315:1", "316:1"}},
      {"sort order, then the larger stack first",
       {slot(kLamp, 1), slot(kHerb, 2), slot(kLamp, 3), slot(kCharm, 1)},
       {"317:1", "311:2", "312:3", "312:1"}},
  };
  for (const Case& c : cases) {
    vd::item_store_t store;
    store.limit = 40;
    vd::item_store_t::slots_for_change(store) = c.slots;
    // The reference values are all zero, as none of these cases should be settled by what a good
    // restores. The leader's id is passed in, because the leader's worn items come first.
    vc::tidy_items_sort(store, kHero, {0, 0, 0, 0});
    EXPECT_EQ(ids(vd::item_store_t::slots(store)), c.sorted) << c.what;
  }
  // More filled sockets first; a stack of herbs is merged first.
  vd::item_t one = slot(kSword, 0), two = slot(kSword, 0);
  // The two swords are alike except for this one filled socket. The plain one stands first in the
  // store, so a stable sort that ignored sockets would leave the order wrong.
  two.appends[0] = 5;
  vd::item_store_t store;
  store.limit = 40;
  vd::item_store_t::slots_for_change(store) = {one, two, slot(kHerb, 4), slot(kHerb, 3)};
  vc::tidy_items_sort(store, kHero, {0, 0, 0, 0});
  const auto& sorted = vd::item_store_t::slots(store);
  // Four slots go in and three come out: stacks of 4 and 3 fit the limit of 9 and become one of 7.
  // Merging comes before sorting, so the sort never sees the two halves. The swords have file
  // position 1 and stand before the herbs at 3.
  ASSERT_EQ(sorted.size(), 3u) << "the herbs merged (9 a stack)";
  EXPECT_EQ(sorted[0].appends[0], 5);
  EXPECT_EQ(sorted[2].count, 7);
}

// Slots alike up to the strength rule: the weaker first. Equipment by what
// it adds to the character (its plus here), goods by the amount their
// skills restore or, for boosts of the same value, boost.
TEST_F(ItemLists, TheWeakerItemFirst) {
  constexpr std::int32_t kTonic = 0x31A, kDraught = 0x31B, kBoost = 0x31C, kOtherBoost = 0x31D, kSmallBoost = 0x31E;
  // The five goods share type, stack limit and file position 20, so the rules before the strength
  // rule cannot tell them apart. The rows are added before the first slot is made, since growing
  // `rows_` moves them.
  for (const std::int32_t id : {kTonic, kDraught, kBoost, kOtherBoost, kSmallBoost}) add_row(id, 10, 1, 20, 1, 0);
  // Each skill row has the id of the item that uses it. The tonic restores 50 and the draught 20;
  // the boosts 0x31C and 0x31E name value 24 with an added 5 and 1, while 0x31D names value 25 and
  // so cannot be compared with them.
  WriteProgramFile("data/btSkill.dat",
                   testsupport::fld_table(88, {"i32:0x31A at:28 i32:2 u8:0x10 at:52 f32:1 f32:50",
                                               "i32:0x31B at:28 i32:2 u8:0x10 at:52 f32:1 f32:20",
                                               "i32:0x31C at:28 i32:3 at:36 i32:24 i32:1 at:52 f32:1 f32:5 f32:1",
                                               "i32:0x31D at:28 i32:3 at:36 i32:25 i32:1 at:52 f32:1 f32:1 f32:1",
                                               "i32:0x31E at:28 i32:3 at:36 i32:24 i32:1 at:52 f32:1 f32:1 f32:1"}));
  varune::info::skill_table().unload();
  // Sorts a private store, so the game record stays out of it. The leader's first reference value
  // is 10, which the boost amounts start from. Equipment is reported by its plus and goods by
  // their count, the number that tells the slots of a case apart.
  auto sorted = [](std::vector<vd::item_t> slots) {
    vd::item_store_t store;
    store.limit = 40;
    vd::item_store_t::slots_for_change(store) = std::move(slots);
    vc::tidy_items_sort(store, kHero, {10, 0, 0, 0});
    std::vector<std::pair<std::int32_t, std::int32_t>> out;
    for (const vd::item_t& s : vd::item_store_t::slots(store)) out.emplace_back(s.id, s.is_equipment() ? s.level() : s.count);
    return out;
  };
  using order_t = std::vector<std::pair<std::int32_t, std::int32_t>>;
  struct Case {
    const char* what;
    std::vector<vd::item_t> slots;
    order_t expected;
  };
  // The third case pits two rules against each other: the stack of 3 would win by size, but the
  // boost of 1 is weaker than the boost of 5 and goes first. In the fourth the boosts touch
  // different values, the strength rule does not apply, and the stack of 3 leads.
  const Case cases[] = {
      {"swords: the lower plus first", {slot(kSword, 0, 5), slot(kSword, 0, 1), slot(kSword, 0, 3)},
       {{kSword, 1}, {kSword, 3}, {kSword, 5}}},
      {"restoring goods: the smaller amount first", {slot(kTonic, 1), slot(kDraught, 1)}, {{kDraught, 1}, {kTonic, 1}}},
      {"boosts of one value: the smaller first, before the stack rule", {slot(kBoost, 3), slot(kSmallBoost, 1)},
       {{kSmallBoost, 1}, {kBoost, 3}}},
      {"boosts of different values: the larger stack first", {slot(kBoost, 1), slot(kOtherBoost, 3)},
       {{kOtherBoost, 3}, {kBoost, 1}}},
  };
  for (const Case& c : cases) EXPECT_EQ(sorted(c.slots), c.expected) << c.what;
  // Drops the skill rows made for this test, which would otherwise stay in the shared table after
  // the temporary files are gone.
  varune::info::skill_table().unload();
}

TEST_F(ItemLists, TheSortIsStableBeyondThirtyTwo) {
  // Keys with many ties: equal keys keep their order, past the insertion
  // sort's range as well.
  for (const std::size_t n : {5u, 32u, 33u, 500u}) {
    std::vector<std::pair<int, std::size_t>> v;
    // 7919 leaves 4 when divided by 5, so the keys run 0, 4, 3, 2, 1 and repeat. The second member
    // is the starting position; comparing whole pairs afterwards therefore checks both the key
    // order and that ties kept their places.
    for (std::size_t i = 0; i < n; ++i) v.emplace_back(static_cast<int>((i * 7919) % 5), i);
    vc::tidy_stable_sort(v, [](const auto& a, const auto& b) { return a.first < b.first; });
    EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << n << ": ties in their first order";
  }
}

TEST_F(ItemLists, TheSortKeepsItsMergeOrderForACyclicComparator) {
  // Kind 0 before 1, 1 before 2, 2 before 0: no strict weak order, so the
  // result is the merge's own (halves split at the upper middle, a right
  // element taken only when it comes strictly before the left one).
  std::vector<std::pair<int, int>> v;
  for (int i = 0; i < 40; ++i) v.emplace_back((i * i + i / 3) % 3, i);
  // A standard library sort requires a strict weak order and promises nothing for such a
  // comparator, so this pins the camp's own algorithm. A change to the split point, to the
  // insertion range or to which side wins a tie would change the table below, even though ordinary
  // keys would still sort well.
  vc::tidy_stable_sort(v, [](const auto& a, const auto& b) { return b.first == (a.first + 1) % 3; });
  const int expected[40] = {25, 26, 27, 35, 36, 10, 11, 12, 20, 21, 28, 29, 30, 37, 38, 39, 5,  6, 13, 14,
                            15, 22, 23, 24, 31, 32, 33, 0,  7,  8,  9,  16, 17, 18, 34, 1,  2,  3, 19, 4};
  std::vector<int> order;
  for (const auto& p : v) order.push_back(p.second);
  EXPECT_EQ(order, std::vector<int>(std::begin(expected), std::end(expected)));
}

TEST_F(ItemLists, RestoreAndBoostAmounts) {
  // Four values of different size, so a result shows which of them was used. The boosts below take
  // them in turn for indices 1 to 4.
  const vc::reference_values_t r{100, 40, 7, 3};
  struct Case {
    std::uint8_t flags;
    double expected;
  };
  // base 10, rate 2.
  const Case restore[] = {{0x10, 20}, {0x04, 220}, {0x08, 120}, {0x02, 26}, {0x00, 100}, {0x14, 20}};
  for (const Case& c : restore) EXPECT_DOUBLE_EQ(vc::restore_amount(c.flags, 2.0f, 10.0f, r), c.expected) << int(c.flags);
  // 0 x 0.1 is nothing, but an amount is never reported below 1; the boost at the end of the test
  // has the same floor.
  EXPECT_DOUBLE_EQ(vc::restore_amount(0x10, 0.1f, 0.0f, r), 1.0) << "at least 1";
  // The reference value is multiplied by the rate, the added 5 comes on top, and the outer factor
  // doubles the sum: (100 x 1 + 5) x 2 = 210 for index 1. Indices 0 and 5 name no reference value
  // and leave 5 x 2 = 10.
  const std::pair<std::int32_t, double> boost[] = {{1, 210}, {2, 90}, {3, 24}, {4, 16}, {5, 10}, {0, 10}};
  for (const auto& [index, expected] : boost) {
    EXPECT_DOUBLE_EQ(vc::boost_amount(index, 1.0f, 5.0f, 2.0f, r), expected) << index;
  }
  EXPECT_DOUBLE_EQ(vc::boost_amount(1, 0.0f, 0.0f, 1.0f, r), 1.0);
}

// A source without a store whose auto-tidy mode is 1.
class storeless_t : public vc::packed_itemlike_plugin_t {
 public:
  // The null store is the point of the class: paging and the tidy line must cope with having no
  // slots. As no row can come from it, make_row may return null.
  explicit storeless_t(vc::system_t* s) : packed_itemlike_plugin_t(s, nullptr) {}
  std::string footer_left() override { return "none"; }
  std::int32_t auto_tidy_mode() override { return 1; }
  std::unique_ptr<vc::itemlike_data_t> make_row(const vd::item_t&, std::int32_t) override { return nullptr; }
};

TEST_F(ItemLists, TheTidySettingAndTheTidyLine) {
  // The first slot after opening tells whether the list was sorted: the lamp stands first as
  // given, while the tidy order puts the sword worn by the leader in front.
  const std::vector<vd::item_t> mixed = {slot(kLamp, 1), slot(kHerb, 2), slot(kSword, kHero)};
  struct Case {
    std::int32_t setting;
    bool shift;
    bool tidy_line;
    bool sorted;
  };
  // Setting 0 hides the tidy line unless shift is held while opening, 2 shows it, and 3 sorts on
  // opening and needs no line. With shift held nothing is sorted yet; the line is just offered.
  const Case cases[] = {{0, false, false, false}, {0, true, true, false}, {2, false, true, false},
                        {3, false, false, true}};
  for (const Case& c : cases) {
    varune::BtlSortMode = c.setting;
    Inventory() = mixed;
    // The key is down just around the opening, as that is when the list decides about the line. It
    // is let go at once so that later frames and the next case do not see it.
    shell->input.keys[sys::DIK_LSHIFT] = c.shift ? 0x80 : 0;
    auto list = OpenBelongings();
    shell->input.keys[sys::DIK_LSHIFT] = 0;
    ASSERT_TRUE(list);
    EXPECT_EQ(list->tidy_line_shown, c.tidy_line) << c.setting << c.shift;
    EXPECT_EQ(vd::item_store_t::slots(vd::game_record().items).front().id, c.sorted ? kSword : kLamp) << c.setting;
    while (CProcess* body = vc::camp_process().body) body->Release();
  }

  // Automatic tidying with auto mode 1 keeps the tidy line; without a store
  // the line only refuses.
  varune::BtlSortMode = 3;
  // The camp is opened again because the loop above released it, and setting 3 is now in force.
  // The plugin is handed over to the list, so the test keeps no pointer to it.
  auto commands = OpenCamp();
  auto state = Press();
  ASSERT_TRUE(vc::open_item_list(*commands, std::make_unique<storeless_t>(Scene()), state));
  auto list = Top<vc::itemlike_menu_t>();
  ASSERT_TRUE(list && list->tidy_line_shown);
  sounds.clear();
  // The row is added at the end by hand, so the line to decide is known to be item_count() - 1.
  // Deciding it plays the refusing sound and leaves the list open, as there is no store to sort.
  list->menu->add_text_row(2, "tidy", any::CAny(vc::kTidyLine), 0xFFFFFFFFu, 0);
  Decide(*list, list->menu->item_count() - 1);
  EXPECT_EQ(sounds, std::vector<std::string>{"se003"});
  EXPECT_EQ(Top<vc::itemlike_menu_t>(), list);
}

TEST_F(ItemLists, DecidingLines) {
  Inventory() = {slot(kLamp, 1), slot(kHerb, 2)};
  auto list = OpenBelongings();
  ASSERT_TRUE(list);
  // A row stored as disabled refuses though the row would now say yes.
  auto& value = list->menu->values[1];
  ASSERT_TRUE(vc::row_of(&value));
  vc::row_value_t stored = *vc::row_of(&value);
  // The pair's second member is the enabled flag taken when the line was made. The decision goes
  // by this stored flag and does not ask the row again, so the colour shown and the answer agree.
  stored.second = false;
  value = any::CAny::box(stored);
  sounds.clear();
  Decide(*list, 1);
  EXPECT_EQ(sounds, std::vector<std::string>{"se003"});
  EXPECT_EQ(Top<vc::menu_node_t>(), list) << "nothing opened";

  // The tidy line sorts: the herb stack (order 3) before the lamp (4), and
  // the line turns green.
  sounds.clear();
  Decide(*list, 0);
  EXPECT_EQ(sounds, std::vector<std::string>{"se001"});
  EXPECT_EQ(vd::item_store_t::slots(vd::game_record().items).front().id, kHerb);
  EXPECT_TRUE(Lines(*list)[1].text.starts_with("{00}{00}Herb")) << Lines(*list)[1];

  // The close line closes the list.
  sounds.clear();
  // The close line is the last one and plays "se002", the sound of leaving. Just this list goes;
  // the command menu under it is found again by Top.
  Decide(*list, list->menu->item_count() - 1);
  EXPECT_EQ(sounds, std::vector<std::string>{"se002"});
  EXPECT_FALSE(Top<vc::itemlike_menu_t>());
  EXPECT_TRUE(Top<vc::command_menu_t>());
}

TEST_F(ItemLists, TheEmptyLineClosesTheList) {
  auto list = OpenBelongings();
  ASSERT_TRUE(list);
  sounds.clear();
  // With no slots the "Nothing" line stands first. Though it is grey, deciding it closes the list
  // with the sound of leaving and is not refused.
  Decide(*list, 0);
  EXPECT_EQ(sounds, std::vector<std::string>{"se002"});
  EXPECT_FALSE(Top<vc::itemlike_menu_t>());
}

TEST_F(ItemLists, ActionMenusByCase) {
  Inventory() = {slot(kCharm, 1), slot(kSword, kHero), slot(kSword, kCompanion), slot(kLamp, 1)};
  struct Case {
    bool dungeon;
    int line;  // 1 + slot index (the tidy line first)
    std::vector<std::string> values;
  };
  // In the camp a charm can be used (80), and worn equipment is taken off (82) or, from a
  // companion, put on (81). In the dungeon the charm loses its use line and is thrown instead; the
  // lamp keeps 80 in front of the throws. The leading "-" is the title line, and 41 gives way to
  // the close button.
  const Case cases[] = {
      {false, 1, {"-", "80", "41"}},
      {false, 2, {"-", "82", "41"}},
      {false, 3, {"-", "81", "41"}},
      {true, 1, {"-", "83", "85", "84", "86"}},
      {true, 4, {"-", "80", "83", "85", "84", "86"}},
  };
  for (const Case& c : cases) {
    io->dungeon = c.dungeon;
    auto list = OpenBelongings();
    ASSERT_TRUE(list);
    sounds.clear();
    Decide(*list, c.line);
    auto actions = Top<vc::belongings_menu_t>();
    ASSERT_TRUE(actions) << c.line;
    EXPECT_EQ(sounds, std::vector<std::string>{"se001"});
    std::vector<std::string> values;
    for (const line_t& l : Lines(*actions)) values.push_back(l.value);
    EXPECT_EQ(values, c.values) << c.dungeon << " line " << c.line;
    EXPECT_EQ(actions->menu->button(menu_t::close_slot) != nullptr, c.dungeon);
    // The list below stays open and marks the row that the action menu belongs to, so the colour
    // is read from the list and not from the menu in front.
    EXPECT_EQ(list->menu->grid->GetItem({0, c.line})->colour[0], 0xFF40FF80u) << "the decided line is green";
    while (CProcess* body = vc::camp_process().body) body->Release();
  }
}

TEST_F(ItemLists, TheActionMenuClimbsWithTheDecidedRow) {
  Inventory() = {slot(kLamp, 1)};
  auto list = OpenBelongings();
  ASSERT_TRUE(list);
  // Bound to the row object held by the open list, so the list must stay open while `row` is used.
  // The cast on a reference throws if the line holds another kind of row.
  const auto& row = dynamic_cast<const vc::belongings_menu_t::data_t&>(*vc::row_of(list->menu->value_at(1))->first);
  auto y_at = [&](std::int32_t cursor_row) {
    // Makes an action menu for an invented cursor row, reads where it was placed, and closes it
    // again so that the next call starts from the same stack.
    auto menu = vc::make_belongings_menu(list->path, *Scene(), row, cursor_row);
    const float y = menu->menu->origin.y;
    menu->suicide();
    return y;
  };
  // Row 0 is the reference. The climb grows with the row up to 14, where it reaches one line of
  // 24; row 11 gives 24 x 11 / 14 = 18.86, cut to 18, and row 20 is held at 24.
  const float top = y_at(0);
  EXPECT_FLOAT_EQ(top - y_at(14), 24.0f) << "two commands: one line higher";
  EXPECT_FLOAT_EQ(top - y_at(11), std::trunc(24.0f * 11 / 14));
  EXPECT_FLOAT_EQ(top - y_at(20), 24.0f) << "kept within the menu's height";
}

TEST_F(ItemLists, ActionsAnswerAndAutosave) {
  Inventory() = {slot(kLamp, 1), slot(kSword, kHero)};
  // Take off in the camp: the owner goes, the action menu closes, the list
  // stays at its row.
  {
    auto list = OpenBelongings();
    ASSERT_TRUE(list);
    Decide(*list, 2);
    auto actions = Top<vc::belongings_menu_t>();
    ASSERT_TRUE(actions);
    Decide(*actions, 1);
    EXPECT_EQ(vd::item_store_t::slots(vd::game_record().items)[1].owner(), 0);
    EXPECT_FALSE(Top<vc::belongings_menu_t>());
    EXPECT_EQ(Top<vc::itemlike_menu_t>(), list);
    EXPECT_EQ(autosaves_, 1) << "every done action asks; the dungeon decides whether to save";
    while (CProcess* body = vc::camp_process().body) body->Release();
  }
  // In a dungeon: putting down asks for the save; a refused use plays
  // "se003", asks nothing and leaves the menu open.
  io->dungeon = true;
  autosaves_ = 0;
  auto list = OpenBelongings();
  ASSERT_TRUE(list);
  Decide(*list, 1);
  auto actions = Top<vc::belongings_menu_t>();
  ASSERT_TRUE(actions);
  io->use_answer = vc::io_t::refused;
  sounds.clear();
  Decide(*actions, 1);
  EXPECT_EQ(io->actions, std::vector<std::string>{"use 0"});
  EXPECT_EQ(sounds, std::vector<std::string>{"se003"});
  EXPECT_EQ(autosaves_, 0);
  EXPECT_EQ(Top<vc::belongings_menu_t>(), actions) << "refused: it stays";
  sounds.clear();
  Decide(*actions, 5);
  EXPECT_EQ(io->actions.back(), "put down 0");
  EXPECT_EQ(sounds, std::vector<std::string>{"se001"});
  EXPECT_EQ(autosaves_, 1);
  EXPECT_FALSE(Top<vc::belongings_menu_t>());
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

// Where the opened belongings draw: the balloon, then the command menu,
// then the list beside it (menus over the panels, the newest on top).
TEST_F(ItemLists, TheBelongingsDrawBesideTheCommandMenu) {
  // Twelve slots make two pages, so the list has its full ten rows and the arrows; the width of
  // 337 and the bottom of 470 bound where its first draw may be centred.
  Inventory().assign(12, slot(kLamp, 1));
  auto list = OpenBelongings();
  ASSERT_TRUE(list);
  ExpectDrawnBesideTheCommandMenu(*list, "list", 337, 470);
}

class ItemListsGolden : public ItemLists {
 protected:
  // The recording device can tell the order of draws but has no picture; the golden tests
  // therefore run the same fixture on the OpenGL backend.
  sys::gfx::Backend DeviceBackend() const override { return sys::gfx::Backend::OpenGL; }
  void SetUp() override {
    ItemLists::SetUp();
    // Needs `root`, which the base SetUp has made, and must come before the first frame is drawn
    // with a skin.
    camptest::WritePlainFrameSkin(root);
  }
  void Expect(const char* golden) {
    // Clears and draws four times, then compares the picture left by the last one. Each frame
    // advances the camp by 0.05, so the golden image shows it after 0.2 in the state reached
    // before the call.
    for (int i = 0; i < 4; ++i) {
      ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF405060u, 1.0f, 0), D3D_OK);
      ASSERT_EQ(device->BeginScene(), D3D_OK);
      Frame(0.05);
      ASSERT_EQ(device->EndScene(), D3D_OK);
    }
    UINT w = 0, h = 0;
    const auto px = BackBuffer(&w, &h);
    testsupport::GoldenOptions options;
    // Colours may differ by up to 8, which leaves room for rounding between drivers without hiding
    // a missing panel.
    options.tolerance = 8;
    EXPECT_TRUE(testsupport::MatchesGolden(std::string("data/camp/golden/") + golden, px, w, h, options));
  }
};

// The belongings on the first of two pages, the cursor on the tidy line;
// then the action menu of a worn sword beside its line.
TEST_F(ItemListsGolden, TheBelongingsAndAnActionMenu) {
  std::vector<vd::item_t>& slots = Inventory();
  slots = {slot(kSword, kHero, 3), slot(kHerb, 5), slot(kCharm, 1)};
  for (int i = 0; i < 9; ++i) slots.push_back(slot(kLamp, 1));
  auto list = OpenBelongings();
  ASSERT_TRUE(list);
  Expect("belongings");
  Decide(*list, 1);
  ASSERT_TRUE(Top<vc::belongings_menu_t>());
  Expect("belongings-action");
}


// The balloon over the belongings describing a worn sword +3: the title
// with the hero's shortcut key, the description, the stat line with a
// resistance, the effect list and the price.
TEST_F(ItemListsGolden, TheDescriptionOfAWornSword) {
  auto& t = varune::bt_text_table();
  for (auto [id, text] : std::vector<std::pair<int, const char*>>{
           {133, " (key %s)"}, {202, "%d (%d %s%d)"}, {205, "Defence "}, {207, " res"}, {213, "Effects: "},
           {214, ", "}, {215, "Price"}, {220, "Sharp"}, {217, "Light"}}) {
    t.groups[0].singles[id] = varune::basic_string_t<char>(text);
  }
  t.groups[1].lists[kSword] = {varune::basic_string_t<char>("Sword"), varune::basic_string_t<char>("A long blade.")};
  t.groups[3].singles[0] = varune::basic_string_t<char>("Fire");
  // Kind 5 gives the resistance of 25 percent, 19 the line "Light" and 21 the line "Sharp", which
  // is there twice. The table is unloaded after writing so that these rows are read, and again at
  // the end so that they do not outlast the test.
  WriteProgramFile("data/btPassive.dat",
                   testsupport::fld_table(48, {testsupport::passive_row(kSword, 5, 0, 1, 0, 0.25f),
                                               testsupport::passive_row(kSword, 19), testsupport::passive_row(kSword, 21),
                                               testsupport::passive_row(kSword, 21)}));
  varune::info::passive_table().unload();
  // The title shows shortcut keys just for character 10, so both the leader and the wearer of the
  // sword are set to it.
  io->character = 10;
  const vd::item_t sword = slot(kSword, 10, 3);
  Inventory() = {sword, slot(kHerb, 5)};
  auto list = OpenBelongings();
  ASSERT_TRUE(list);
  // A shortcut packs the plus into the upper 32 bits and the id into the lower ones. Entry 1 is
  // the key 2, and its plus of 3 must equal the sword's for the key to be named.
  vd::shortcut_section()[1] = (std::int64_t{3} << 32) | kSword;
  // The balloon remembers its requests by a weak token, so this pointer is what keeps the text on
  // the screen; it has to live until the picture has been taken.
  const std::shared_ptr<const void> shown = vc::show_item(*Scene()->balloon_viewer, sword);
  Expect("item-balloon");
  varune::info::passive_table().unload();
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

TEST(ItemTexts, ModifierTexts) {
  // Not-a-number stands for "no outer factor". It cannot be mistaken for a real factor, as 1.0 or
  // 0.0 could.
  const double nan = std::nan("");
  struct Case {
    vc::modifier_context_t context;
    double add, rate, outer;
    bool force, real;
    std::string expected;
  };
  // A rate of 1.0 is left out unless forced, and an outer factor puts the inner text in brackets:
  // "(Atk+2)x200%". A context whose first member is true shows x100% whatever add, rate and outer
  // say. Context bit 0x04 puts text 282 and an x in front; the last flag writes the rate as 1.5
  // and not as 150%.
  const Case cases[] = {
      {{}, 5, 1.0, nan, false, false, "[3f7f3f]Atk[]+5"},
      {{}, 0, 1.5, nan, false, false, "[3f7f3f]Atk[]x150%"},
      {{}, 0, 1.5, nan, false, true, "[3f7f3f]Atk[]x1.5"},
      {{}, 5, 1.0, nan, true, false, "[3f7f3f]Atk[]x100%+5"},
      {{}, -3, 1.2, nan, false, false, "[3f7f3f]Atk[]x120%-3"},
      {{}, 0, 0.0, nan, false, false, ""},
      {{}, 2, 1.0, 2.0, false, false, "([3f7f3f]Atk[]+2)x200%"},
      {{true, 0}, 5, 1.5, 2.0, false, false, "[3f7f3f]Atk[]x100%"},
      {{false, 0x04}, 5, 1.0, nan, false, false, "[037251]Pre[]x[3f7f3f]Atk[]+5"},
  };
  // This test has no fixture, so it fills the text table itself and at the end empties it and asks
  // for loading again. Its checks are of the kind that go on after a failure, so that clean-up is
  // reached.
  auto& texts = varune::bt_text_table();
  texts.groups[0].singles[282] = varune::basic_string_t<char>("Pre");
  texts.needs_loading = false;
  for (const Case& c : cases) {
    EXPECT_EQ(vc::format_modifier_text(c.context, "Atk", 0x3F7F3F, c.add, c.rate, c.outer, c.force, c.real), c.expected)
        << c.add << " " << c.rate << " " << c.outer;
  }
  texts.groups.clear();
  texts.needs_loading = true;
}

TEST(ItemTexts, BonusesCountedLinesAndShortcutNumbers) {
  using parts = std::pair<std::string, std::string>;
  // The pair is gain and loss, one of them empty. The rate is written before the flat part, so 5
  // and 0.1 read "10%5". Parts that round to zero vanish: 0.4 and 0.004 leave both sides empty.
  EXPECT_EQ(vc::rate_flat_bonus(5, 0.1), (parts{"10%5", ""}));
  EXPECT_EQ(vc::rate_flat_bonus(-5, -0.1), (parts{"", "10%5"}));
  EXPECT_EQ(vc::rate_flat_bonus(0, 0.25), (parts{"25%", ""}));
  EXPECT_EQ(vc::rate_flat_bonus(-2.5, 0), (parts{"", "3%"})) << "rounded half away from zero";
  EXPECT_EQ(vc::rate_flat_bonus(0.4, 0.004), (parts{"", ""}));

  vc::counted_lines_t lines;
  // The empty line is skipped, a repeated one raises its count, and the order is that of first
  // appearance, so "Sharp" stays in front although it comes again last.
  for (const char* line : {"Sharp", "", "Light", "Sharp"}) vc::add_counted_line(lines, line);
  EXPECT_EQ(lines, (vc::counted_lines_t{{"Sharp", 2}, {"Light", 1}}));
  EXPECT_EQ(vc::join_counted_lines(lines, "* ", ", "), "* Sharp, Sharp, Light") << "an item lists a line twice";
  EXPECT_EQ(vc::counted_column_line("Sharp", 2), "(Sharp)x2") << "a skill column counts it";
  EXPECT_EQ(vc::counted_column_line("Sharp", 1), "Sharp");
  EXPECT_EQ(vc::counted_column_line("", 3), "");

  // Ten empty slots with the herb in the first, the fifth and the last. The numbers are those
  // printed on the keys, so index 0 is "1" and index 9 is "0". The fifth holds plus 1 and is left
  // out, since id and plus must both match.
  std::vector<std::pair<std::int32_t, std::int32_t>> slots(10, {0, 0});
  slots[0] = slots[9] = {0x311, 0};
  slots[4] = {0x311, 1};
  EXPECT_EQ(vc::shortcut_numbers(slots, 0x311, 0), "1, 0");
  EXPECT_EQ(vc::shortcut_numbers(slots, 0x312, 0), "");
}

TEST_F(ItemLists, TheItemDescription) {
  OpenCamp();
  vc::balloon_viewer_t& balloon = *Scene()->balloon_viewer;
  // Finds the request that belongs to a token and counts its texts; 0 means that the balloon no
  // longer knows it. The caller must hold the token, as the request has just a weak reference to
  // it.
  auto parts_of = [&balloon](const std::shared_ptr<const void>& token) {
    for (const auto& [revision, request] : balloon.requests) {
      if (request.token.lock() == token) return request.parts.size();
    }
    return std::size_t{0};
  };
  auto& t = varune::bt_text_table();
  t.groups[0].singles[200] = varune::basic_string_t<char>("Stacks of %d");
  t.groups[0].singles[215] = varune::basic_string_t<char>("Price");
  t.groups[1].lists[kHerb] = {varune::basic_string_t<char>("Herb"), varune::basic_string_t<char>("A bitter leaf."),
                              varune::basic_string_t<char>("Herb")};
  // The unknown scroll gets the herb's texts, so a description exists for it. Its absence from the
  // balloon is then due to the item being unidentified and not to a missing text.
  t.groups[1].lists[kUnknown] = t.groups[1].lists[kHerb];
  // Both tokens are kept, so the two requests are alive together and can be compared: the one with
  // a hint has one part more.
  auto hinted = vc::show_item(balloon, slot(kUnknown, 1), 0, 0);
  auto with_hint = vc::show_item(balloon, slot(kUnknown, 1), 0, 41);
  EXPECT_LE(parts_of(hinted), 1u) << "an unidentified item without a hint: the title only";
  EXPECT_EQ(parts_of(with_hint), parts_of(hinted) + 1) << "the hint, and no description";
  // A good: title, description, price label and price, stack limit.
  auto herb = vc::show_item(balloon, slot(kHerb, 3));
  EXPECT_EQ(parts_of(herb), 5u);

  vd::item_t free_item = slot(kLamp, 1);
  // Works on a copy of the row, which must outlive the item pointing at it. The field at byte 20
  // holds tenths of the price: 12 is shown as "120". Bit 0x02 of the flag byte replaces the price
  // by dashes.
  unitinf_t priced = *free_item.info;
  varune::fld_detail::store_i32(priced.bytes + 20, 12);
  free_item.info = &priced;
  EXPECT_EQ(vc::item_price_text(free_item), "120");
  priced.bytes[68] |= 0x02;
  EXPECT_EQ(vc::item_price_text(free_item), "----");
  // A plus raises an equipment's price as the shops reckon it.
  vd::item_t sword = slot(kSword, 0, 3);
  unitinf_t sword_row = *sword.info;
  // A field of 20 makes a base price of 200. The value of the plus is added and the sum cut down
  // to a multiple of ten; with the plus back at 0 the text is "200" again.
  varune::fld_detail::store_i32(sword_row.bytes + 20, 20);
  sword.info = &sword_row;
  // Guards the next check: if a plus of 3 were worth nothing, the price would match without
  // showing that the plus counts.
  ASSERT_GT(vd::level_value(3), 0);
  EXPECT_EQ(vc::item_price_text(sword), std::to_string((200 + vd::level_value(3)) / 10 * 10));
  sword.set_level(0);
  EXPECT_EQ(vc::item_price_text(sword), "200");
}

}  // namespace VARUNE_TEST_NS

// ---------------------------------------------------------------------------
// The number keys, the lower menu, the command balloons and the space
// pattern.

namespace VARUNE_TEST_NS {

// The belongings whose number keys decide the key's line instead of
// registering the row.
class deciding_keys_t : public vc::belongings_menu_t::plugin_t {
 public:
  using plugin_t::plugin_t;
  // The two answers go together: the keys stop registering and decide lines instead. The first
  // alone would take away the registration and put nothing in its place.
  bool number_keys_register() override { return false; }
  bool number_keys_decide() override { return true; }
};

// The number keys are the key configuration's: the scene and the
// configuration read one input record, as in the game.
class ItemListKeys : public ItemLists {
 protected:
  void SetUp() override {
    ItemLists::SetUp();
    // Called after the base has made the input objects. Without a shared record a key set by Tap
    // would reach the scene but not the key configuration, and no number key would seem pressed.
    ShareInputRecord();
  }
};

TEST_F(ItemListKeys, NumberKeysRefuseToRegisterAndDecideTheirLine) {
  Inventory() = {slot(kLamp, 1), slot(kHerb, 2), slot(kSword, kHero)};
  // The belongings register rows: with the cursor on the tidy line there
  // is nothing to register, every key is refused and nothing opens.
  auto list = OpenBelongings();
  ASSERT_TRUE(list);
  Frame(0.05);
  // The first and the last number key, the ends of the range. The cursor rests on the tidy line
  // after opening, which has no row to register, so both are refused with a sound and the list
  // stays.
  for (const std::uint8_t key : {sys::DIK_1, sys::DIK_0}) {
    sounds.clear();
    Tap(key);
    EXPECT_EQ(sounds, std::vector<std::string>{"se003"}) << int(key);
    EXPECT_EQ(Top<vc::itemlike_menu_t>(), list);
    EXPECT_FALSE(Top<vc::belongings_menu_t>());
  }
  sounds.clear();
  Tap(sys::DIK_A);
  EXPECT_TRUE(sounds.empty()) << "other keys are not number keys";
  while (CProcess* body = vc::camp_process().body) body->Release();

  // A source whose keys decide: 2 decides the second line (the lamp after
  // the tidy line) and opens its action menu; 0 names no line.
  auto commands = OpenCamp();
  Frame(0.05);
  auto state = Press();
  // The same list as command 33 but with the deciding keys, so it is opened through open_item_list
  // with a plugin made here. The camp was released above, hence the new command menu.
  ASSERT_TRUE(vc::open_item_list(*commands, std::make_unique<deciding_keys_t>(Scene(), 33), state));
  auto deciding = Top<vc::itemlike_menu_t>();
  ASSERT_TRUE(deciding);
  Frame(0.05);
  sounds.clear();
  Tap(sys::DIK_0);
  EXPECT_EQ(sounds, std::vector<std::string>{"se003"});
  EXPECT_FALSE(Top<vc::belongings_menu_t>());
  sounds.clear();
  // Key 2 names the second line, index 1. Index 0 is the tidy line, so this is the lamp in slot 0,
  // which the slot index below confirms.
  Tap(sys::DIK_2);
  auto actions = Top<vc::belongings_menu_t>();
  ASSERT_TRUE(actions);
  EXPECT_EQ(actions->belonging->slot_index, 0);
  EXPECT_EQ(sounds, std::vector<std::string>{"se001"});
  // With the action menu in front the list under it takes no number key.
  sounds.clear();
  // Key 3 would name the herb's line, so an action menu for the herb or a refusing sound would
  // betray that the covered list still listens.
  Tap(sys::DIK_3);
  EXPECT_EQ(Top<vc::belongings_menu_t>(), actions);
  EXPECT_TRUE(sounds.empty());
}

// The dungeon's io with what lies on the cell; it records the floor actions.
class floor_io_t : public items_io_t {
 public:
  // Returns a copy of `lower`, which the tests fill before opening the menu. Left empty, there is
  // nothing on the cell and command 35 is refused.
  feet_objects_t feet_objects() override { return lower; }
  bool can_use_floor(const floor_item_t&) override { return true; }
  bool can_throw_floor(const floor_item_t&) override { return true; }
  bool can_equip_floor(const floor_item_t&) override { return true; }
  bool can_pick_up(const floor_item_t&) override { return true; }
  bool can_swap_floor(const floor_item_t&) override { return swappable; }
  bool can_use_floor_object(const floor_item_t&) override { return true; }
  result_id use_floor(const floor_item_t&, input_t&, const vd::item_t*, const vd::item_t*) override {
    floor_actions.push_back("use");
    return floor_answer;
  }
  // The mode tells the throws apart in the record: "throw 1" is the far throw (84) and "throw 2"
  // the lob (85). The reference byte is not touched; the outcome travels in the return value.
  result_id throw_floor(const floor_item_t&, std::uint8_t&, input_t&, std::int32_t mode) override {
    floor_actions.push_back("throw " + std::to_string(mode));
    return floor_answer;
  }
  result_id equip_floor(const floor_item_t&, std::uint8_t&, input_t&) override {
    floor_actions.push_back("equip");
    return floor_answer;
  }
  void pick_up(const floor_item_t&, std::uint8_t& flag) override {
    floor_actions.push_back("pick up");
    // Picking up returns nothing, so the flag byte carries the outcome: cleared means done, left
    // as it came means refused. The menu then plays "se003" for the refusal and stays open.
    if (floor_answer != refused) flag = 0;
  }
  result_id use_floor_object(const floor_item_t&) override {
    floor_actions.push_back("object");
    return floor_answer;
  }
  // Keeps the item's id, or 0 when the caller gives no item. A 0 is how the tests see that an
  // unknown good was not named to the preview.
  preview_record_t preview_throw(const varune::info::skillinf_t*, const vd::item_t* item) override {
    throw_previews.push_back(item ? item->id : 0);
    return {};
  }

  feet_objects_t lower;
  bool swappable = true;
  result_id floor_answer = close;
  std::vector<std::string> floor_actions;
  std::vector<std::int32_t> throw_previews;
};

// The lower menu's command texts and the floor object's name.
void AddFloorTexts() {
  auto& t = varune::bt_text_table();
  for (auto [id, name] : std::vector<std::pair<int, const char*>>{{87, "Pick up"}, {88, "Swap"}, {92, "Look"}}) {
    t.groups[0].singles[id] = varune::basic_string_t<char>(name);
    t.groups[0].lists[id] = {varune::basic_string_t<char>(name), varune::basic_string_t<char>("about"),
                             varune::basic_string_t<char>("-"), varune::basic_string_t<char>("no " + std::string(name))};
  }
  // The name goes with the id 0x300 that LieTrap gives its object, so the title of the menu can be
  // checked as "Pit".
  t.groups[1].singles[0x300] = varune::basic_string_t<char>("Pit");
}

class LowerMenu : public ItemLists {
 protected:
  void SetUp() override {
    ItemLists::SetUp();
    // Both names now lead to one object: the base helpers use `io`, the floor tests use `floor_`.
    // It follows the base SetUp and comes before any camp is opened.
    io = floor_;
    io->dungeon = true;
    AddFloorTexts();
  }
  // The camp in the dungeon over what lies on the cell; command 35 decided.
  std::shared_ptr<vc::lower_menu_t> OpenLower() {
    auto commands = OpenCamp();
    if (!commands) return nullptr;
    Frame(0.05);
    // Goes the way a player does, through the command menu, so a disabled command 35 is met as
    // well: it then plays the refusing sound and the result is null.
    auto state = Press();
    const any::CAny value(35);
    commands->on_decide(commands->current_entry(), &value, state, false);
    return Top<vc::lower_menu_t>();
  }
  // Replaces what lay there, so the cell holds one item. Objects without an item are set by
  // LieTrap; a test may use both, and the item then decides the commands.
  void Lie(const vd::item_t& item) { floor_->lower.items = {world_.add_item(0x310, 0, 0, item)}; }
  void LieTrap() { floor_->lower.traps = {world_.add_trap(0x300, 0, 0)}; }
  std::vector<std::string> Values(const vc::menu_node_t& node) {
    std::vector<std::string> values;
    for (const line_t& l : Lines(node)) values.push_back(l.value);
    return values;
  }

  std::shared_ptr<floor_io_t> floor_ = std::make_shared<floor_io_t>();
  testsupport::lower_world_t world_;
};

TEST_F(LowerMenu, CommandsByWhatLiesOnTheCell) {
  struct Case {
    const char* what;
    std::optional<vd::item_t> item;
    bool trap;
    bool swappable;
    std::vector<std::string> values;
    std::string title;
  };
  // Equipment gets 81 and goods 80 as first command; the charm has neither. A swap the io does not
  // allow keeps its line but with the value negated, -88, and in grey. The second case has an
  // object under the lamp and still shows the lamp's commands.
  const Case cases[] = {
      {"equipment", slot(kSword, 0), false, true, {"-", "81", "83", "85", "84", "87", "88"}, "Sword"},
      {"a consumable", slot(kLamp, 1), true, true, {"-", "80", "83", "85", "84", "87", "88"}, "Lamp"},
      {"a good used through a skill", slot(kCharm, 1), false, false, {"-", "83", "85", "84", "87", "-88"}, "Charm"},
      {"no item: the floor object", std::nullopt, true, true, {"-", "92"}, "Pit"},
      {"nothing", std::nullopt, false, true, {}, ""},
  };
  for (const Case& c : cases) {
    floor_->lower = {};
    if (c.item) Lie(*c.item);
    if (c.trap) LieTrap();
    floor_->swappable = c.swappable;
    sounds.clear();
    auto lower = OpenLower();
    if (c.values.empty()) {
      // Nothing on the cell leaves the command itself disabled, so the refusal comes from the
      // command menu and no lower menu exists to read lines from.
      EXPECT_FALSE(lower) << c.what;
      EXPECT_EQ(sounds, std::vector<std::string>{"se003"}) << "35 is disabled with nothing on the cell";
      while (CProcess* body = vc::camp_process().body) body->Release();
      continue;
    }
    ASSERT_TRUE(lower) << c.what;
    EXPECT_EQ(sounds, std::vector<std::string>{"se001"}) << c.what;
    EXPECT_EQ(Values(*lower), c.values) << c.what;
    const std::vector<line_t> lines = Lines(*lower);
    EXPECT_NE(lines.front().text.find(c.title), std::string::npos) << c.what << ": " << lines.front().text;
    EXPECT_EQ(lines.front().colour, vc::kTitleCyan);
    // Swap is the last line wherever there is an item, so its colour follows `swappable`. For the
    // floor object the last line is 92 and the case keeps the flag true, so white holds there too.
    EXPECT_EQ(lines.back().colour, c.swappable ? vc::kRowWhite : vc::kRowGrey) << c.what;
    EXPECT_TRUE(lower->menu->button(menu_t::close_slot)) << "the close entry is always the button";
    // The menu remembers whether the lying thing is equipment; a first command other than 81 means
    // that it is not, which includes the floor object with 92.
    EXPECT_EQ(lower->not_equipment, c.values[1] != "81") << c.what;
    while (CProcess* body = vc::camp_process().body) body->Release();
  }
}

TEST_F(LowerMenu, DecisionsAutosaveRefuseAndNotify) {
  struct Case {
    const char* what;
    vd::item_t item;
    int line;
    vc::io_t::result_id answer;
    std::string action;
    std::vector<std::string> sounds;
    int autosaves;
    bool stays;
  };
  const Case cases[] = {
      {"use", slot(kLamp, 1), 1, vc::io_t::close, "use", {"se001"}, 1, false},
      {"equip, refused", slot(kSword, 0), 1, vc::io_t::refused, "equip", {"se003"}, 0, true},
      {"throw far", slot(kSword, 0), 4, vc::io_t::close, "throw 1", {"se001"}, 1, false},
      {"lob, refused", slot(kLamp, 1), 3, vc::io_t::refused, "throw 2", {"se003"}, 0, true},
      {"pick up", slot(kLamp, 1), 5, vc::io_t::close, "pick up", {}, 1, false},
      {"pick up, refused", slot(kLamp, 1), 5, vc::io_t::refused, "pick up", {"se003"}, 0, true},
  };
  for (const Case& c : cases) {
    floor_->lower = {};
    floor_->floor_actions.clear();
    floor_->floor_answer = c.answer;
    Lie(c.item);
    autosaves_ = 0;
    auto lower = OpenLower();
    ASSERT_TRUE(lower) << c.what;
    sounds.clear();
    Decide(*lower, c.line);
    EXPECT_EQ(floor_->floor_actions, c.action.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.action})
        << c.what;
    EXPECT_EQ(sounds, c.sounds) << c.what;
    EXPECT_EQ(autosaves_, c.autosaves) << c.what;
    EXPECT_EQ(Top<vc::lower_menu_t>() == lower, c.stays) << c.what;
    while (CProcess* body = vc::camp_process().body) body->Release();
  }
  // The floor object's command plays no sound of its own; a refusal shows
  // the command's notice.
  floor_->lower = {};
  floor_->floor_actions.clear();
  LieTrap();
  // The refusing answer comes from the same member as for items. The difference is in the menu: no
  // sound at all is played, while the menu stays open as after other refusals.
  floor_->floor_answer = vc::io_t::refused;
  auto lower = OpenLower();
  ASSERT_TRUE(lower);
  sounds.clear();
  Decide(*lower, 1);
  EXPECT_EQ(floor_->floor_actions, std::vector<std::string>{"object"});
  EXPECT_TRUE(sounds.empty());
  EXPECT_EQ(Top<vc::lower_menu_t>(), lower);
}

TEST_F(LowerMenu, TheCursorDescribesCommands) {
  Lie(slot(kLamp, 1));
  auto lower = OpenLower();
  ASSERT_TRUE(lower);
  vc::balloon_viewer_t& balloon = *Scene()->balloon_viewer;
  const std::size_t before = balloon.requests.size();
  vc::attachments_t kept;
  lower->on_cursor(lower->menu->grid->GetItem({0, 2}), kept);  // 83
  EXPECT_EQ(balloon.requests.size(), before + 1) << "the throw's balloon";
  kept.clear();
  lower->on_cursor(lower->menu->grid->GetItem({0, 0}), kept);  // the title
  EXPECT_TRUE(kept.empty());
}

// The command balloon: title and body; what an identified item's throw
// does below them. A pattern that does not compile leaves texts alone.
TEST_F(ItemLists, CommandBalloonsAndTheSpacePattern) {
  OpenCamp();
  vc::balloon_viewer_t& balloon = *Scene()->balloon_viewer;
  auto parts_of = [&balloon](const std::shared_ptr<const void>& token) {
    for (const auto& [revision, request] : balloon.requests) {
      if (request.token.lock() == token) return request.parts.size();
    }
    return std::size_t{0};
  };
  auto& t = varune::bt_text_table();
  // Two different strings: this text holds a real tab, while 162 holds two backslashes and a t, a
  // pattern that matches one backslash followed by the letter t. The call after the balloon checks
  // passes those two characters, and they become a single space.
  t.groups[0].singles[94] = varune::basic_string_t<char>("Hurts\ta little");
  t.groups[0].singles[162] = varune::basic_string_t<char>("\\\\t");
  // A row of type 9 for the throw's extra line. It is added before its slot is made, as the push
  // can move the rows.
  add_row(0x319, 9, 0, 9, 1, 0);
  const vd::item_t shield = slot(0x319, 0);
  EXPECT_EQ(parts_of(vc::show_command(balloon, 84, &shield)), 3u) << "a kind-9 item's throw adds its line";
  EXPECT_EQ(parts_of(vc::show_command(balloon, 86, &shield)), 2u) << "other commands: title and body";
  const vd::item_t unknown = slot(kUnknown, 1);
  EXPECT_EQ(parts_of(vc::show_command(balloon, 84, &unknown)), 2u) << "an unidentified item: title and body";
  EXPECT_EQ(vc::replace_pattern_with_space("Hurts\\ta little"), "Hurts a little");

  struct Case {
    const char* pattern;
    bool usable;
    std::string expected;
  };
  // One match becomes one space however long it is: "22" turns into a single one in "a b c". The
  // second pattern cannot be compiled and the empty one is treated the same way; both leave the
  // text as it came.
  const Case cases[] = {
      {"[0-9]+", true, "a b c"},
      {"(unclosed", false, "a1b22c"},
      {"", false, "a1b22c"},  // would put a space between every character
  };
  for (const Case& c : cases) {
    const vc::space_pattern_t pattern(c.pattern);
    EXPECT_EQ(pattern.usable(), c.usable) << c.pattern;
    EXPECT_EQ(pattern.apply("a1b22c"), c.expected) << c.pattern;
  }
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

// Where the lower menu draws: the balloon, the command menu, then the lower
// menu beside it at y 133.
TEST_F(LowerMenu, TheLowerMenuDrawsBesideTheCommandMenu) {
  Lie(slot(kSword, 0, 2));
  auto lower = OpenLower();
  ASSERT_TRUE(lower);
  ExpectDrawnBesideTheCommandMenu(*lower, "lower menu", 300, 330);
}

// The belongings' throw commands preview the thrown good's own effect only
// for a known consumable, as the lower menu does: an unknown good or a
// piece of equipment gives nothing away.
TEST_F(LowerMenu, TheBelongingsThrowPreviewNamesOnlyAKnownConsumable) {
  // The sword and the unidentified scroll have skill rows too, so if a 0 is recorded for them it
  // is the rule at work and not a lack of data. 0x10000020 is the general skill of a throw.
  WriteProgramFile("data/btSkill.dat",
                   testsupport::fld_table(88, {"i32:0x10000020", "i32:0x313", "i32:0x314", "i32:0x315", "i32:0x316"}));
  varune::info::unload_info_tables();
  Inventory() = {slot(kKnown, 1), slot(kUnknown, 1), slot(kSword, 0), slot(kUnknown2, 1, 0, vd::item_t::identified)};
  std::vector<std::int32_t> shown;
  for (int line = 1; line <= 4; ++line) {
    auto list = OpenBelongings();
    ASSERT_TRUE(list);
    Decide(*list, line);
    auto actions = Top<vc::belongings_menu_t>();
    ASSERT_TRUE(actions) << line;
    floor_->throw_previews.clear();
    vc::attachments_t kept;
    // Asks for the description of the throw directly. Exactly one preview must come of it for each
    // kind of item; what differs is whether the item is named in it.
    actions->describe_command(83, kept);
    ASSERT_EQ(floor_->throw_previews.size(), 1u) << line;
    shown.push_back(floor_->throw_previews.front());
    while (CProcess* body = vc::camp_process().body) body->Release();
  }
  EXPECT_EQ(shown, (std::vector<std::int32_t>{kKnown, 0, 0, kUnknown2}))
      << "known, unknown, a sword, an unknown kind identified";
  varune::info::unload_info_tables();
}

class LowerMenuGolden : public ItemListsGolden {
 protected:
  void SetUp() override {
    ItemListsGolden::SetUp();
    // Repeats the wiring of LowerMenu because this fixture descends from the golden one, whose
    // device it needs.
    io = floor_;
    io->dungeon = true;
    AddFloorTexts();
  }
  std::shared_ptr<floor_io_t> floor_ = std::make_shared<floor_io_t>();
  testsupport::lower_world_t world_;
};

// A sword on the cell: its name in cyan, equip, the three throws, pick up
// and a grey swap, the close button; the balloon describes the sword.
TEST_F(LowerMenuGolden, TheLowerMenuOfASword) {
  floor_->lower.items = {world_.add_item(0x310, 0, 0, slot(kSword, 0, 2))};
  // Makes the swap line grey, so one picture covers both the white and the grey colour of a
  // command.
  floor_->swappable = false;
  auto commands = OpenCamp();
  ASSERT_TRUE(commands);
  Frame(0.05);
  auto state = Press();
  const any::CAny value(35);
  commands->on_decide(commands->current_entry(), &value, state, false);
  ASSERT_TRUE(Top<vc::lower_menu_t>());
  Expect("lower-menu");
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

// An io that records the use and throw previews it is asked for.
class preview_io_t : public items_io_t {
 public:
  preview_record_t preview_use(const varune::info::skillinf_t* skill, std::int32_t) override {
    // Each question becomes one string, use and throw in a common list, so a single comparison
    // shows the kind of preview, its skill and that nothing else was asked.
    asked.push_back("use " + std::to_string(skill ? skill->id() : 0));
    return {};
  }
  preview_record_t preview_throw(const varune::info::skillinf_t* skill, const vd::item_t* item) override {
    asked.push_back("throw " + std::to_string(skill ? skill->id() : 0) + " " + std::to_string(item ? item->id : 0));
    return {};
  }
  std::vector<std::string> asked;
};

// A row's description asks for its skill's preview and, for a good whose
// skill raises the plus of a worn item, previews that item with the new plus
// (clamped to the limit; nothing when it would not change).
TEST_F(ItemLists, SkillPreviewsAndTheRaisedPlus) {
  auto recording = std::make_shared<preview_io_t>();
  // `recording` keeps the exact type for reading `asked`, while `io` is what OpenCamp hands to the
  // camp; both are the same object.
  io = recording;
  // Skills: the lamp's own (restoring), the herb's (its effect row raises a
  // worn kind-8 item's plus by 3), the skill of category-6 goods.
  WriteProgramFile("data/btSkill.dat",
                   testsupport::fld_table(88, {"i32:0x311 at:28 i32:2", "i32:0x312 at:28 i32:2",
                                               "i32:0x800311 at:28 i32:14 i32:3 i32:8",
                                               "i32:0x10000034 at:28 i32:2"}));
  varune::info::skill_table().unload();
  OpenCamp();
  vc::system_t* scene = Scene();
  ASSERT_TRUE(scene && scene->status_viewer);
  struct Case {
    const char* what;
    std::int32_t worn_plus;  // -1: nothing worn
    vd::item_t item;
    std::vector<std::string> asked;
    std::vector<items_io_t::preview_t> previews;
  };
  const std::string herb = std::to_string(kHerb), lamp = std::to_string(kLamp);
  // The herb's effect adds 3: +2 becomes +5, and +98 stops at +99. At +99 the result would equal
  // the present plus, so the skill is still asked about but the stats are not. A missing worn item
  // has the same outcome.
  const Case cases[] = {
      {"the herb raises the worn sword", 2, slot(kHerb, 1), {"use " + herb}, {{kSword, 5, true}}},
      {"up to the limit", 98, slot(kHerb, 1), {"use " + herb}, {{kSword, 99, true}}},
      {"at the limit: no change, no preview", 99, slot(kHerb, 1), {"use " + herb}, {}},
      {"nothing worn", -1, slot(kHerb, 1), {"use " + herb}, {}},
      {"the lamp's own skill", 2, slot(kLamp, 1), {"use " + lamp}, {}},
      {"a category-6 good: the goods' throw skill", 2, slot(kCharm, 1),
       {"throw " + std::to_string(0x10000034) + " " + std::to_string(kCharm)}, {}},
      {"unidentified: no preview", 2, slot(kUnknown, 1), {}, {}},
  };
  for (const Case& c : cases) {
    std::vector<vd::item_t>& slots = Inventory();
    slots = {c.item};
    // A worn plus of -1 leaves the sword out. Otherwise it goes behind the described item, which
    // keeps that item at index 0 as the row claims.
    if (c.worn_plus >= 0) slots.push_back(slot(kSword, kHero, c.worn_plus));
    recording->asked.clear();
    recording->previews.clear();
    const vc::belongings_menu_t::data_t row(scene, c.item, 0);
    vc::attachments_t kept;
    row.describe(kept, 3);
    EXPECT_EQ(recording->asked, c.asked) << c.what;
    EXPECT_EQ(recording->previews, c.previews) << c.what;
  }
  varune::info::skill_table().unload();
}

}  // namespace VARUNE_TEST_NS


// ---------------------------------------------------------------------------
// The stat line, the effect lines of an individual item, the title's alias
// and shortcut keys, and the skill balloon with its effect column.

namespace VARUNE_TEST_NS {

using placed_t = vc::balloon_text_t;

}  // namespace VARUNE_TEST_NS

namespace varune::camp {
// Stands in varune::camp because the lookup goes by the namespace of the type; placed_t is merely
// another name for it. In the namespace of the tests it would not be found when gtest prints a
// vector.
inline std::ostream& operator<<(std::ostream& out, const balloon_text_t& t) {
  return out << "{" << t.line << ", " << t.x << ", " << t.align << ", \"" << t.text << "\"}";
}
}  // namespace varune::camp

namespace VARUNE_TEST_NS {

class ItemBalloons : public ItemLists {
 protected:
  void SetUp() override {
    ItemLists::SetUp();
    auto& t = varune::bt_text_table();
    for (auto [id, text] : std::vector<std::pair<int, const char*>>{
             {133, " [%s]"}, {134, " <%s>"}, {135, "from %s"}, {187, "innate"}, {202, "%d (%d %s%d)"},
             {203, "%s%d[] (%d %d) %s%d"}, {204, "Atk "}, {205, "Def "}, {206, "Mag "}, {207, " res"},
             {208, "all"}, {213, "* "}, {214, ", "}, {215, "Price"}, {217, "Light"}, {220, "Sharp"},
             {221, "Cursed"}, {230, "+%s"}, {234, "Slays %s"}, {283, "Hp"}, {284, "Attack"}, {285, "Defence"},
             {286, "Magic"}, {287, "Speed"}}) {
      t.groups[0].singles[id] = varune::basic_string_t<char>(text);
    }
    // The attribute's texts: entry 0 is the plain name, entry 7 the effect line with its colour
    // code. The effect test expects that code as it is for kind 2 and turned to red for kind 62.
    t.groups[0].lists[258] = {varune::basic_string_t<char>("fire"), {}, {}, {}, {}, {}, {},
                              varune::basic_string_t<char>("[ff8000]Fire[] ward")};
    for (int i = 0; i < 3; ++i) t.groups[3].singles[i] = varune::basic_string_t<char>(std::string(1, "FIW"[i]));
  }
  void TearDown() override {
    // The tables keep what they read from this test's files, so they are unloaded before the base
    // removes its set-up; the next test then reads its own.
    varune::info::passive_table().unload();
    varune::info::skill_table().unload();
    vd::reset_game_record();
    ItemLists::TearDown();
  }
  void Passives(const std::vector<std::string>& rows) {
    WriteProgramFile("data/btPassive.dat", testsupport::fld_table(48, rows));
    varune::info::passive_table().unload();
  }
  // A sword row of a kind with its strength (byte 44) and modifier slots.
  static unitinf_t Equipment(const unitinf_t& from, std::int32_t type, float strength, std::uint32_t slots = 0,
                             std::vector<float> values = {}, std::int32_t flags7 = 0) {
    // Copies a known row and overwrites the fields that the stat line reads. `slots` packs four
    // bits for each modifier, and `values` holds their amounts in the same order: 0x8 with 5.0 is
    // "Attack+5", 0xD in the next four bits with 0.1 is "Defence+10%".
    unitinf_t row = from;
    varune::fld_detail::store_i32(row.bytes + 12, type);
    varune::fld_detail::store_i32(row.bytes + 24, flags7);
    varune::fld_detail::store_i32(row.bytes + 40, static_cast<std::int32_t>(slots));
    varune::fld_detail::store_f32(row.bytes + 44, strength);
    for (std::size_t k = 0; k < values.size(); ++k) varune::fld_detail::store_f32(row.bytes + 48 + 4 * k, values[k]);
    return row;
  }
  // Item `id` drawn from `row` (equipment from kind 7 on) at a plus.
  vd::item_t ItemOf(std::int32_t id, const unitinf_t& row, std::int32_t plus) {
    vd::item_t s = slot(id, 0, 0);
    // Keeps the address of the caller's row, so that row must live as long as the item; the tests
    // hold theirs in named constants for this reason.
    s.info = &row;
    // The product gives the flag for type 7 and above and 0 below. It looks at the type of the
    // given row, which may differ from the one the id has in `rows_`.
    s.flags |= vd::item_t::equipment * (row.type() >= 7);
    s.set_level(plus);
    return s;
  }
  std::vector<placed_t> StatLine(const vd::item_t& item, std::int32_t difference) {
    vc::balloon_viewer_t& balloon = *Scene()->balloon_viewer;
    vc::balloon_viewer_t::handle_t request = balloon.open_request();
    // Takes the next free line out through a member, so the caller can check it besides the texts.
    // The request is a local handle and the texts are read while it is still alive.
    next_line = vc::add_equipment_stats(balloon, request, item, difference);
    return vc::request_texts(balloon, request.token);
  }
  std::int32_t next_line = 0;
};

// Goods show their value, equipment its total, bonus and plus (coloured by
// a previewed difference) followed by its own modifiers and resistances.
TEST_F(ItemBalloons, StatLinesOfGoodsAndEquipment) {
  OpenCamp();
  Passives({testsupport::passive_row(kSword, 5, 0, 1, 0, 0.2f), testsupport::passive_row(kSword, 5, 2, 1, 0, 0.1f),
            testsupport::passive_row(kSword, 5, 1, 2, 0, 0.5f), testsupport::passive_row(kCloth, 5, 0, 1, 0, 0.3f),
            testsupport::passive_row(kCloth, 5, 1, 1, 0, 0.3f), testsupport::passive_row(kCloth, 5, 2, 1, 0, 0.3f),
            testsupport::passive_row(kCloth, 66, 0, 0, 0, 4.0f)});
  const unitinf_t charm_row = Equipment(*slot(kCharm).info, 6, 7.9f);
  const unitinf_t sword_row = Equipment(*slot(kSword).info, 8, 20.0f);
  const unitinf_t wand_row = Equipment(*slot(kSword).info, 7, 10.0f, 0x8u | (0xDu << 4), {5.0f, 0.1f}, 0x10);
  const unitinf_t cloth_row = Equipment(*slot(kSword).info, 8, 12.0f, 0x8u, {-2.0f});
  struct Case {
    const char* what;
    vd::item_t item;
    std::int32_t difference;
    std::string line;
  };
  // Strength 20 and plus 3 give 23; a previewed gain of 3 shows 26 in blue, a loss of 3 shows 20
  // in red. The cloth adds its 4 to the 12, so 16 and plus 1 give 17. A good's value is cut and
  // not rounded: 7.9 reads 7.
  const Case cases[] = {
      {"a good: its value, truncated", ItemOf(kCharm, charm_row, 0), 0, "Atk 7"},
      {"plus 3", ItemOf(kSword, sword_row, 3), 0, "Def 23 (20 +3)F res+20% W res+10% "},
      {"minus 2", ItemOf(kSword, sword_row, -2), 0, "Def 18 (20 -2)F res+20% W res+10% "},
      {"a gain", ItemOf(kSword, sword_row, 3), 3, "Def [3f7fff]26[] (20 3) [3f7fff]3F res+20% W res+10% "},
      {"a loss", ItemOf(kSword, sword_row, 3), -3, "Def [ff3f3f]20[] (20 3) [ff3f3f]-3F res+20% W res+10% "},
      {"a magic weapon's modifiers, unequal resistances", ItemOf(kSword, wand_row, 0), 0,
       "Mag 10 (10 +0)Attack+5 Defence+10% F res+20% W res+10% "},
      {"equal resistances beside a stat: one entry", ItemOf(kCloth, cloth_row, 1), 0,
       "Def 17 (16 +1)Attack-2 FIW res+30% "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(StatLine(c.item, c.difference), (std::vector<placed_t>{{13, 2, -1, c.line}})) << c.what;
    // The stat line stands at 13 and takes four units, so the next text goes to 17. An item
    // without one, such as the herb, leaves the line at 13 so that no gap appears.
    EXPECT_EQ(next_line, 17) << c.what;
  }
  EXPECT_TRUE(StatLine(slot(kHerb, 2), 0).empty()) << "other kinds have no stat line";
  EXPECT_EQ(next_line, 13);
}

// A throw command's balloon over an identified good, weapon or armour shows
// the item's stat line below the command's texts; armour adds its note.
TEST_F(ItemBalloons, ThrowBalloonsShowTheStatLine) {
  OpenCamp();
  auto& t = varune::bt_text_table();
  t.groups[0].singles[84] = varune::basic_string_t<char>("Throw");
  t.groups[0].lists[84] = {varune::basic_string_t<char>("Throw"), varune::basic_string_t<char>("Hurl it.")};
  t.groups[0].singles[93] = varune::basic_string_t<char>("Blocks");
  const unitinf_t charm_row = Equipment(*slot(kCharm).info, 6, 7.9f);
  const unitinf_t blade_row = Equipment(*slot(kSword).info, 7, 10.0f);
  const unitinf_t shield_row = Equipment(*slot(kSword).info, 8, 20.0f);
  struct Case {
    const char* what;
    vd::item_t item;
    std::vector<placed_t> below;
  };
  const Case cases[] = {
      {"a good used through a skill", ItemOf(kCharm, charm_row, 0), {{13, 2, -1, "Atk 7"}}},
      {"a weapon", ItemOf(kSword, blade_row, 0), {{13, 2, -1, "Atk 10 (10 +0)"}}},
      {"armour", ItemOf(kSword, shield_row, 3), {{13, 2, -1, "Def 23 (20 +3)"}, {17, 2, -1, "Blocks"}}},
  };
  vc::balloon_viewer_t& balloon = *Scene()->balloon_viewer;
  for (const Case& c : cases) {
    std::vector<placed_t> expected = {{1, 0, -1, "Throw"}, {5, 0, -1, "Hurl it."}};
    expected.insert(expected.end(), c.below.begin(), c.below.end());
    EXPECT_EQ(vc::request_texts(balloon, vc::show_command(balloon, 84, &c.item)), expected) << c.what;
  }
}

// An individual item's effects: one entry per line text, counted, in the
// balloon's order; the attribute lines of kind 62 turn red.
TEST_F(ItemBalloons, EffectLinesOfAnIndividualItem) {
  const std::int32_t fire = 0x24000001;
  // The rows are mixed on purpose, since the balloon has its own order. The two rows of kind 21
  // count as 2, while the two of kind 19 give "Light" a single count, and the two of kind 8 join
  // to one "+10%5". The kind 63 row with an amount of 0 gives no line.
  Passives({testsupport::passive_row(kSword, 21), testsupport::passive_row(kSword, 8, 1, 0, 5.0f, 0.1f),
            testsupport::passive_row(kSword, 8, 2, 0, 5.0f, 0.1f), testsupport::passive_row(kSword, 2, fire),
            testsupport::passive_row(kSword, 62, fire), testsupport::passive_row(kSword, 19),
            testsupport::passive_row(kSword, 19), testsupport::passive_row(kSword, 21),
            testsupport::passive_row(kSword, 63, INT32_MIN, 0, 0, 1.0f),
            testsupport::passive_row(kSword, 63, kHerb, 0, 0, 0.0f)});
  vd::item_t sword = slot(kSword, 0, 0, 0x20);
  const vc::counted_lines_t expected = {{"Sharp", 2},         {"[ff8000]Fire[] ward", 1}, {"[ff0000]Fire[] ward", 1},
                                        {"Light", 1},         {"+10%5", 1},               {"Slays all", 1},
                                        {"Cursed", 1}};
  EXPECT_EQ(vc::item_passive_lines(sword), expected);
  // Bit 0x20 marks the locked item. Clearing it removes the last line and nothing else, so "Slays
  // all" moves to the end.
  sword.flags &= ~0x20u;
  EXPECT_EQ(vc::item_passive_lines(sword).back(), (std::pair<std::string, std::int32_t>{"Slays all", 1}))
      << "not locked: no curse line";
}

// The whole description of a worn item: the title with its alias and the
// hero's shortcut keys, the price, the stat line and the effect list.
TEST_F(ItemBalloons, TheDescriptionOfAnItemWithItsShortcutKeys) {
  Passives({testsupport::passive_row(kSword, 21), testsupport::passive_row(kSword, 21)});
  auto& t = varune::bt_text_table();
  t.groups[1].lists[kSword] = {varune::basic_string_t<char>("Sword"), varune::basic_string_t<char>("Sharp edge."),
                               varune::basic_string_t<char>("Blade")};
  const unitinf_t sword_row = Equipment(*slot(kSword).info, 8, 20.0f);
  vd::item_t sword = slot(kSword, kHero, 2);
  sword.info = &sword_row;
  // Slots 0 and 9 hold the sword at plus 2 and are shown as "1, 0". Slot 4 holds it at plus 1 and
  // is left out, because the sword described is +2.
  vd::shortcut_section()[0] = (std::int64_t{2} << 32) | kSword;
  vd::shortcut_section()[9] = (std::int64_t{2} << 32) | kSword;
  vd::shortcut_section()[4] = (std::int64_t{1} << 32) | kSword;
  OpenCamp();
  vc::balloon_viewer_t& balloon = *Scene()->balloon_viewer;
  // The same item is shown for two leaders: just character 10 has shortcut keys, so for kHero the
  // title ends with the alias. The other parts, including the price of 0 from the empty price
  // field, must not change.
  for (const std::int32_t character : {kHero, 10}) {
    io->character = character;
    const std::string keys = character == 10 ? " [1, 0]" : "";
    const auto texts = vc::request_texts(balloon, vc::show_item(balloon, sword, 0, 0));
    const std::vector<placed_t> expected = {
        {1, 0, -1, "Sword <Blade>" + keys}, {5, 2, -1, "Sharp edge."},      {17, 81, 1, "[3f7f3f]Price"},
        {17, 89, 1, "0"},                   {13, 2, -1, "Def 22 (20 +2)"}, {17, 2, -1, "* Sharp, Sharp"}};
    EXPECT_EQ(texts, expected) << "character " << character;
  }
}

// A skill's balloon: its title, description and the effect column, equal
// neighbours counted and a named skill's rows taken in; the 0x13 family
// names what grants it instead of shortcut keys.
TEST_F(ItemBalloons, SkillBalloonsAndTheirEffectColumns) {
  // Effect rows belong to a skill by its id with 0x800000 set. Several rows share that id, and the
  // column lists them in file order.
  const std::int32_t skill = 0x10000500, named = 0x10000501, granted = 0x13000001;
  WriteProgramFile("data/btSkill.dat",
                   testsupport::fld_table(88, {
                       "i32:" + std::to_string(skill) + " at:84 u8:0",
                       "i32:" + std::to_string(named),
                       // magical: blue, the rate forced
                       "i32:" + std::to_string(skill | 0x800000) + " at:28 i32:2 u8:0x02 at:52 f32:1.5 f32:0 f32:1",
                       // two equal boosts of the attack, counted
                       "i32:" + std::to_string(skill | 0x800000) + " at:28 i32:3 at:40 i32:1 at:52 f32:1 f32:5 f32:1",
                       "i32:" + std::to_string(skill | 0x800000) + " at:28 i32:3 at:40 i32:1 at:52 f32:1 f32:5 f32:1",
                       // names the other skill: its rows come in
                       "i32:" + std::to_string(skill | 0x800000) + " at:28 i32:84 i32:" + std::to_string(named),
                       // shows nothing
                       "i32:" + std::to_string(skill | 0x800000) + " at:28 i32:2 u8:0x10",
                       "i32:" + std::to_string(named | 0x800000) + " at:28 i32:3 at:40 i32:2 at:52 f32:1.2 f32:0 f32:2",
                       "i32:" + std::to_string(granted),
                   }));
  varune::info::skill_table().unload();
  // A passive row of kind 145 links the herb to the granted skill; this is where the text "from
  // Herb" takes its name.
  Passives({"i32:0x2C000001 i32:" + std::to_string(kHerb) + " at:12 i32:145 i32:" + std::to_string(granted)});
  auto& t = varune::bt_text_table();
  t.groups[1].lists[skill] = {varune::basic_string_t<char>("Blaze"), varune::basic_string_t<char>("Burns."),
                              varune::basic_string_t<char>("Fire")};
  t.groups[1].singles[skill] = varune::basic_string_t<char>("Blaze");
  t.groups[1].singles[granted] = varune::basic_string_t<char>("Knack");
  t.groups[1].singles[kHerb] = varune::basic_string_t<char>("Herb");
  vd::shortcut_section()[2] = skill;
  io->character = 10;
  OpenCamp();
  vc::balloon_viewer_t& balloon = *Scene()->balloon_viewer;
  const varune::info::skillinf_t* row = varune::info::skill_table().find(skill);
  ASSERT_NE(row, nullptr);
  // The two boosts of +5 stand side by side and become one line with x2. The row of kind 84 shows
  // nothing itself but brings in the named skill's 1.2 with an outer factor of 2. The last row has
  // bit 0x10 and no amount and leaves no line.
  EXPECT_EQ(vc::request_texts(balloon, vc::show_skill(balloon, skill, {skill, 0}, row)),
            (std::vector<placed_t>{{1, 0, -1, "Blaze <Fire> [3]"},
                                   {5, 2, -1, "Burns."},
                                   {1, 89, 1, "[4020ff]Speed[]x150%"},
                                   {5, 89, 1, "([3f7f3f]Attack[]+5)x2"},
                                   {9, 89, 1, "([ff4020]Defence[]x120%)x200%"}}));
  EXPECT_EQ(vc::request_texts(balloon, vc::show_skill(balloon, skill, {skill, 0}, nullptr)).size(), 2u)
      << "without a row: no column";
  // The io's note on the skill stands below the description.
  io->note = "Holds 3";
  io->noted.clear();
  EXPECT_EQ(vc::request_texts(balloon, vc::show_skill(balloon, skill, {skill, 0}, nullptr)),
            (std::vector<placed_t>{{1, 0, -1, "Blaze <Fire> [3]"}, {5, 2, -1, "Burns."}, {9, 2, -1, "Holds 3"}}));
  EXPECT_EQ(io->noted, std::vector<std::int32_t>{skill});
  io->note.clear();
  EXPECT_EQ(vc::request_texts(balloon, vc::show_skill(balloon, granted, {granted, 0}, nullptr)),
            (std::vector<placed_t>{{1, 0, -1, "Knack"}, {1, 40, -1, "from Herb"}}));
}

}  // namespace VARUNE_TEST_NS

// ---------------------------------------------------------------------------
// The lists a lying item opens (swap; the target list of an appraisal good,
// used through the floor) and the food-to-sweets list.

namespace VARUNE_TEST_NS {

// A dungeon io that lets some inventory slots be swapped and records the
// swaps and the food uses.
class swap_io_t : public floor_io_t {
 public:
  // Slot 1 is the one that may not be swapped, so the test has an allowed row on each side of a
  // refused one.
  bool can_swap(std::int32_t index) override { return index != 1; }
  result_id swap(const floor_item_t& item, std::uint8_t&, std::int32_t index) override {
    // The suffix appears if the menu hands over an empty floor item. The plain "swap 0" in the
    // expectations thus also shows that the lying item came along.
    floor_actions.push_back("swap " + std::to_string(index) + (item ? "" : " without the item"));
    return floor_answer;
  }
  result_id use_floor(const floor_item_t&, input_t&, const vd::item_t* first, const vd::item_t* second) override {
    // Tells the two optional items apart by position: 0 for one that was not given. The appraisal
    // test expects the first missing and the second to be the item appraised.
    floor_actions.push_back("use " + std::to_string(first ? first->id : 0) + " " + std::to_string(second ? second->id : 0));
    return floor_answer;
  }
  result_id use_on_item(std::int32_t value, std::int32_t index, input_t&) override {
    floor_actions.push_back("food " + std::to_string(value) + " " + std::to_string(index));
    return floor_answer;
  }
};

class LyingItemLists : public LowerMenu {
 protected:
  void SetUp() override {
    // Must come before the base SetUp, which copies `floor_` into `io`. In the other order the
    // camp would talk to a plain floor io and the swap calls would not be recorded here.
    floor_ = swaps_;
    LowerMenu::SetUp();
  }
  std::shared_ptr<swap_io_t> swaps_ = std::make_shared<swap_io_t>();
};

TEST_F(LyingItemLists, SwapListsRowsTheIoAllowsAndSwapsThroughIt) {
  Inventory() = {slot(kHerb, 2), slot(kLamp, 1), slot(kSword, 0)};
  Lie(slot(kLamp, 1));
  struct Case {
    const char* what;
    int line;
    vc::io_t::result_id answer;
    std::vector<std::string> actions, sounds;
  };
  const Case cases[] = {
      {"an allowed row swaps", 1, vc::io_t::close, {"swap 0"}, {"se001"}},
      {"the io refuses", 3, vc::io_t::refused, {"swap 2"}, {"se003"}},
      {"a row the io does not allow", 2, vc::io_t::close, {}, {"se003"}},
  };
  for (const Case& c : cases) {
    floor_->floor_actions.clear();
    floor_->floor_answer = c.answer;
    auto lower = OpenLower();
    ASSERT_TRUE(lower) << c.what;
    Decide(*lower, 6);
    auto list = Top<vc::itemlike_menu_t>();
    ASSERT_TRUE(list) << c.what << ": 88 opens the swap list";
    const std::vector<line_t> lines = Lines(*list);
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[1].colour, vc::kRowWhite) << c.what;
    EXPECT_NE(lines[2].colour, vc::kRowWhite) << c.what << ": the io does not allow slot 1";
    EXPECT_NE(list->plugin->footer_left().find("Lamp"), std::string::npos) << "the caption names the lying item";
    sounds.clear();
    // The row for slot 1 is refused by the list itself, so no call reaches the io. For slot 2 the
    // io is asked and says no: the sound is the same, but the call is recorded.
    Decide(*list, c.line);
    EXPECT_EQ(floor_->floor_actions, c.actions) << c.what;
    EXPECT_EQ(sounds, c.sounds) << c.what;
    while (CProcess* body = vc::camp_process().body) body->Release();
  }
}

TEST_F(LyingItemLists, ALyingAppraisalGoodIsUsedThroughTheFloor) {
  constexpr std::int32_t kLens = 0x31F;
  add_row(kLens, 10, 1, 30, 1, 0);
  unitinf_t lens_row = *row(kLens);
  // The sub kind at byte 32 makes the good an appraisal one. It is written into a copy, and the
  // item is pointed at that copy before it is laid down.
  varune::fld_detail::store_i32(lens_row.bytes + 32, vc::kAppraiseKind);
  vd::item_t lens = slot(kLens, 1);
  lens.info = &lens_row;
  Inventory() = {slot(kHerb, 2), slot(kUnknown, 1)};
  Lie(lens);
  floor_->floor_answer = vc::io_t::close;
  auto lower = OpenLower();
  ASSERT_TRUE(lower);
  sounds.clear();
  Decide(*lower, 1);
  auto list = Top<vc::itemlike_menu_t>();
  ASSERT_TRUE(list) << "use opens the target list";
  EXPECT_TRUE(floor_->floor_actions.empty()) << "nothing used yet";
  const std::vector<line_t> lines = Lines(*list);
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0].colour, vc::kRowGrey) << "an identified herb cannot be appraised (no tidy line here)";
  EXPECT_EQ(lines[1].colour, vc::kRowWhite);
  Decide(*list, 1);
  EXPECT_EQ(floor_->floor_actions, std::vector<std::string>{"use 0 " + std::to_string(kUnknown)})
      << "the lying good is consumed through the floor, with the appraised copy";
  EXPECT_TRUE(io->actions.empty()) << "not through the inventory";
  EXPECT_FALSE(Top<vc::itemlike_menu_t>()) << "a done use closes every menu";
}

TEST_F(LyingItemLists, FoodToSweetsListsFoodAndHandsItToTheIo) {
  constexpr std::int32_t kRice = 0x320;
  // The group is what makes the item food. The row is added before the slots are made, and its
  // stack limit of 9 allows the three in one slot.
  add_row(kRice, 10, 9, 31, 1, vc::kFoodGroup);
  Inventory() = {slot(kHerb, 2), slot(kRice, 3)};
  WriteProgramFile("data/btSkill.dat", testsupport::fld_table(88, {"i32:0x321 at:28 i32:78"}));
  varune::info::skill_table().unload();
  const varune::info::skillinf_t* effect = varune::info::skill_table().find(0x321);
  ASSERT_NE(effect, nullptr);
  auto commands = OpenCamp();
  ASSERT_TRUE(commands);
  Frame(0.05);
  // The second round leaves out the skill's effect row. The rice is still shown white, but
  // deciding it is refused and nothing reaches the io.
  for (const bool with_effect : {true, false}) {
    auto state = Press();
    ASSERT_TRUE(vc::open_item_list(
        *commands, std::make_unique<vc::food2sweets_menu_t::plugin_t>(Scene(), kRice, 7, with_effect ? effect : nullptr),
        state));
    auto list = Top<vc::itemlike_menu_t>();
    ASSERT_TRUE(list);
    const std::vector<line_t> lines = Lines(*list);
    ASSERT_GE(lines.size(), 3u);
    EXPECT_NE(lines[1].colour, vc::kRowWhite) << "a herb is no food";
    EXPECT_EQ(lines[2].colour, vc::kRowWhite);
    floor_->floor_actions.clear();
    sounds.clear();
    Decide(*list, 2);
    EXPECT_EQ(floor_->floor_actions, with_effect ? std::vector<std::string>{"food 7 1"} : std::vector<std::string>{});
    EXPECT_EQ(sounds, std::vector<std::string>{with_effect ? "se001" : "se003"});
    // After a refusal the list is still open and would lie in front in the next round; after a
    // done use there may be none, hence the check.
    if (Top<vc::itemlike_menu_t>()) Top<vc::itemlike_menu_t>()->suicide();
  }
  varune::info::skill_table().unload();
}

}  // namespace VARUNE_TEST_NS

// ---------------------------------------------------------------------------
// The shortcut slots: what may be registered, the registration menu a
// number key opens over the belongings, the slot panel beside it and its
// previews, the pad's trigger buttons.

#include <deque>
#include <map>
#include <optional>
#include <set>

#include "camp/shortcut_menus.h"
#include "widget/font_text.h"

namespace VARUNE_TEST_NS {

// The registration menu's and the slot panel's texts.
void ShortcutTexts() {
  auto& t = varune::bt_text_table();
  for (auto [id, text] : std::vector<std::pair<int, const char*>>{
           {76, "Set for %s"}, {77, "Clear for %s"}, {101, "(empty)"}, {188, "Slots"}}) {
    t.groups[0].singles[id] = varune::basic_string_t<char>(text);
  }
  // The unit that owns the shortcuts is number 10, and the two choices name it, as in "Set for
  // Hero".
  t.groups[1].singles[10] = varune::basic_string_t<char>("Hero");
}

class ShortcutRegistration : public ItemListKeys {
 protected:
  void SetUp() override {
    ItemListKeys::SetUp();
    ShortcutTexts();
  }
  void TearDown() override {
    // These tests write unit and master files of their own. Unloading makes the next user of the
    // tables read again and not see this test's weapon classes.
    varune::info::unload_info_tables();
    ItemListKeys::TearDown();
  }
  // The belongings with the cursor on the line of inventory slot `index`
  // (after the tidy line).
  std::shared_ptr<vc::itemlike_menu_t> BelongingsAt(int index) {
    auto list = OpenBelongings();
    if (!list) return nullptr;
    Frame(0.05);
    // Moves the cursor past the tidy line; an index of -1 lands on it. The frames before and after
    // let the menu be laid out first and then notice the cursor, because a number key registers
    // the row under it.
    list->menu->grid->SetCursor({0, index + 1}, true);
    Frame(0.05);
    return list;
  }
  // The panel's lines drawn now, by row: its fixed lines and the preview
  // the menu's cursor holds.
  static std::map<int, std::pair<std::string, std::uint32_t>> PanelLines(const vc::register_shortcut_menu_t& menu) {
    std::map<int, std::pair<std::string, std::uint32_t>> out;
    auto put = [&](const varune::widget::font_text_t& text) {
      // Turns a height back into a row: the title is at 20 and each row is 24 lower, so 44 is row
      // 1, slot 0. Rounding takes up small differences in placement.
      const int row = static_cast<int>(std::lround((text.position().y - 20.0f) / 24.0f));
      out[row] = {text.text, text.color()};
    };
    for (const auto& line : menu.viewer->fixed) put(*line);
    // Put in last, so it replaces a fixed line on the same row. The preview is held weakly; once
    // the cursor lets go of it the fixed lines alone remain.
    if (auto previewed = menu.viewer->previewed.lock()) put(*previewed);
    return out;
  }
};

TEST_F(ShortcutRegistration, WhatMayBeRegistered) {
  // Unit 10 wears weapon classes 1 and 2; a body row, weapons of class 2
  // and 4, a good of type 6; master row 10 lists one skill.
  WriteProgramFile("data/btUnit.dat", testsupport::fld_table(76, {"i32:10 at:20 u32:3",
                                                                  "i32:0x02000001 at:12 i32:8",
                                                                  "i32:0x02000002 at:12 i32:7 at:24 i32:2",
                                                                  "i32:0x02000003 at:12 i32:7 at:24 i32:4",
                                                                  "i32:0x02000004 at:12 i32:6"}));
  WriteProgramFile("data/btMaster.dat", testsupport::fld_table(128, {"i32:10 at:20 i32:0x10000007"}));
  varune::info::unload_info_tables();
  struct Case {
    std::int32_t id;
    bool registrable;
  };
  // The skills 0x10000001 and 0x10000052 pass without being listed anywhere, while 0x10000007
  // passes just because master row 10 names it and its neighbour 8 does not. The 0x12 family and
  // plain goods such as the lamp pass too.
  const Case cases[] = {
      {0x02000001, true},  {0x02000002, true},  {0x02000003, false}, {0x02000004, false},
      {0x02000099, false},  // no row
      {0x10000001, true},  {0x10000052, true},  {0x10000007, true},  {0x10000008, false},
      {0x12000001, true},  {kLamp, true},
  };
  for (const Case& c : cases) EXPECT_EQ(vc::shortcut_registrable(c.id), c.registrable) << std::hex << c.id;
  // The same skill now belongs to row 11, so it is no longer allowed, while 0x10000050 does not
  // depend on the row. The tables are unloaded again so that the new file is read.
  WriteProgramFile("data/btMaster.dat", testsupport::fld_table(128, {"i32:11 at:20 i32:0x10000007"}));
  varune::info::unload_info_tables();
  EXPECT_FALSE(vc::shortcut_registrable(0x10000007)) << "without master row 10";
  EXPECT_TRUE(vc::shortcut_registrable(0x10000050));
}

TEST_F(ShortcutRegistration, ANumberKeyOpensTheMenuAndItsPanelPreviewsTheChange) {
  Inventory() = {slot(kLamp, 1), slot(kHerb, 2)};
  // The herb in slot 4 gives the panel a filled line that is not the edited one, so fixed and
  // previewed lines can be told apart.
  vc::set_shortcut_at(4, {kHerb, 0});
  auto list = BelongingsAt(0);
  ASSERT_TRUE(list);
  sounds.clear();
  Tap(sys::DIK_1);
  auto menu = Top<vc::register_shortcut_menu_t>();
  ASSERT_TRUE(menu);
  EXPECT_EQ(sounds, std::vector<std::string>{"se001"});
  EXPECT_EQ(menu->slot, 0);
  EXPECT_EQ(menu->key, (vc::shortcut_key_t{kLamp, 0}));
  EXPECT_TRUE(menu->can_register);
  EXPECT_FALSE(menu->registered);
  EXPECT_EQ(menu->menu->origin.x, 272.0f);
  EXPECT_EQ(menu->menu->origin.y, 240.0f);
  // The list under the menu has stored its cursor row, 1 for the lamp, so it can return there when
  // the menu closes.
  EXPECT_EQ(list->store.row, 1) << "the list keeps its place";
  // The title joins the key's number and the row's name. Slot 0 is empty, so registering is open
  // and clearing is grey; no line is greyed for being the title.
  EXPECT_EQ(Lines(*menu), (std::vector<line_t>{{"-", "1 Lamp", vc::kTitleCyan},
                                               {"-", "Set for Hero", 0xFFFFFFFFu},
                                               {"-", "Clear for Hero", 0xFF808080u},
                                               {"41", "Leave", 0xFFFFFFFFu}}));
  Frame(0.05);
  EXPECT_EQ(menu->menu->grid->GetCursor().row, 1) << "on register";

  // The panel: title, nine fixed lines (slot 0's only while previewed), the
  // herb in slot 4, slot 9 numbered 0 in row 10.
  using panel_t = std::map<int, std::pair<std::string, std::uint32_t>>;
  panel_t lines = PanelLines(*menu);
  // Ten texts: the title and nine slots. The edited slot is missing from the fixed ones, because
  // its line changes with the cursor and comes from the preview.
  EXPECT_EQ(menu->viewer->fixed.size(), 10u);
  EXPECT_EQ(lines[0], (std::pair<std::string, std::uint32_t>{"Slots", vc::kSlotTitleColour}));
  EXPECT_EQ(lines[1], (std::pair<std::string, std::uint32_t>{"1 Lamp", vc::kSlotPreviewColour})) << "register";
  EXPECT_EQ(lines[5], (std::pair<std::string, std::uint32_t>{"5 Herb", vc::kSlotLineColour}));
  EXPECT_EQ(lines[10], (std::pair<std::string, std::uint32_t>{"0 (empty)", vc::kSlotLineColour}));
  EXPECT_EQ(menu->viewer->root->transform != nullptr, true);

  struct Step {
    int line;
    std::pair<std::string, std::uint32_t> previewed;
  };
  const Step steps[] = {{2, {"1 (empty)", vc::kSlotPreviewColour}},  // unregister
                        {3, {"1 (empty)", vc::kSlotLineColour}}};    // close: the slot as it is
  for (const Step& s : steps) {
    menu->menu->grid->SetCursor({0, s.line}, true);
    Frame(0.05);
    // Row 1 belongs to slot 0. On clear it shows the slot emptied in the preview colour; on leave
    // it shows the slot as it is, empty too, but in the plain colour.
    EXPECT_EQ(PanelLines(*menu)[1], s.previewed) << s.line;
  }

  // The edited slot's key does nothing; another slot's key moves the
  // registration there.
  sounds.clear();
  Tap(sys::DIK_1);
  EXPECT_TRUE(sounds.empty());
  EXPECT_EQ(Top<vc::register_shortcut_menu_t>(), menu);
  // Key 3 while the menu for key 1 is open closes that one and opens another for slot 2, with the
  // same lamp. The old node is held by the test, so its missing container shows that it was
  // closed.
  Tap(sys::DIK_3);
  auto moved = Top<vc::register_shortcut_menu_t>();
  ASSERT_TRUE(moved);
  EXPECT_NE(moved, menu);
  EXPECT_FALSE(menu->container) << "the first menu closed";
  EXPECT_EQ(moved->slot, 2);
  EXPECT_EQ(sounds, std::vector<std::string>{"se001"});

  // Register: the slot holds the lamp and the section is written again.
  vd::game_record().shortcut.saved_valid = 1;
  sounds.clear();
  Decide(*moved, 1);
  EXPECT_EQ(vc::shortcut_at(2), (vc::shortcut_key_t{kLamp, 0}));
  EXPECT_EQ(vd::game_record().shortcut.saved_valid, 0u);
  EXPECT_EQ(sounds, std::vector<std::string>{"se001"});
  EXPECT_FALSE(Top<vc::register_shortcut_menu_t>());
  EXPECT_EQ(Top<vc::itemlike_menu_t>(), list);
}

TEST_F(ShortcutRegistration, AHeldKeyIsUnregisteredAndTheSaveKeepsTheTable) {
  Inventory() = {slot(kLamp, 1)};
  // The lamp already sits in the slot of key 0, the last one. Setting it there again would change
  // nothing, so this time clearing is the open choice and the cursor starts on it.
  vc::set_shortcut_at(9, {kLamp, 0});
  auto list = BelongingsAt(0);
  ASSERT_TRUE(list);
  Tap(sys::DIK_0);
  auto menu = Top<vc::register_shortcut_menu_t>();
  ASSERT_TRUE(menu);
  EXPECT_EQ(menu->slot, 9);
  EXPECT_FALSE(menu->can_register);
  EXPECT_TRUE(menu->registered);
  const std::vector<line_t> lines = Lines(*menu);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_EQ(lines[0].text, "0 Lamp");
  EXPECT_EQ(lines[1].colour, 0xFF808080u) << "register grey";
  EXPECT_EQ(lines[2].colour, 0xFFFFFFFFu);
  Frame(0.05);
  EXPECT_EQ(menu->menu->grid->GetCursor().row, 2) << "on unregister";
  // The grey choice is refused.
  sounds.clear();
  // A grey line is still a line that can be decided; the refusal must leave the slot as it was,
  // which the next check reads back.
  Decide(*menu, 1);
  EXPECT_EQ(sounds, std::vector<std::string>{"se003"});
  EXPECT_EQ(vc::shortcut_at(9), (vc::shortcut_key_t{kLamp, 0}));
  Decide(*menu, 2);
  EXPECT_EQ(vc::shortcut_at(9), (vc::shortcut_key_t{0, 0}));

  // Saved and read back: the table comes back as it was left.
  vc::set_shortcut_at(3, {0x02000005, 7});
  std::vector<std::uint8_t> saved;
  ASSERT_TRUE(vd::write_game_record(saved));
  vd::reset_game_record();
  EXPECT_EQ(vc::shortcut_at(3), (vc::shortcut_key_t{0, 0}));
  // The reader moves this pointer forward through the buffer, so it is a separate variable and
  // `saved` keeps the data alive.
  const std::uint8_t* cursor = saved.data();
  ASSERT_TRUE(vd::read_game_record(cursor, saved.data() + saved.size()));
  EXPECT_EQ(vc::shortcut_at(3), (vc::shortcut_key_t{0x02000005, 7}));
  EXPECT_EQ(vc::shortcut_at(9), (vc::shortcut_key_t{0, 0}));
}

TEST_F(ShortcutRegistration, KeysThatCannotBeRegistered) {
  // A row that cannot be registered (the tidy line, a sealed item) is
  // refused; a key of id 0 greys both choices and leaves the cursor alone.
  WriteProgramFile("data/btUnit.dat", testsupport::fld_table(76, {"i32:10 at:20 u32:1",
                                                                  "i32:0x02000003 at:12 i32:7 at:24 i32:4"}));
  varune::info::unload_info_tables();
  Inventory() = {slot(kLamp, 1)};
  auto list = BelongingsAt(-1);
  ASSERT_TRUE(list);
  sounds.clear();
  Tap(sys::DIK_2);
  EXPECT_EQ(sounds, std::vector<std::string>{"se003"});
  EXPECT_FALSE(Top<vc::register_shortcut_menu_t>());

  struct Case {
    vc::shortcut_key_t key;
    std::uint32_t register_colour;
  };
  // The empty key equals what slot 5 holds, and still does not count as registered, so clearing
  // stays grey. The unusable weapon ends with the same two grey lines for its own reason.
  for (const Case& c : {Case{{0, 0}, 0xFF808080u}, Case{{0x02000003, 0}, 0xFF808080u}}) {
    auto state = Press();
    // Opens the menu without a number key, as no row of the list has either of these keys. Slot 5
    // is checked at the end to have stayed empty.
    ASSERT_TRUE(vc::open_register_shortcut(*list, 5, c.key, {}, state));
    auto menu = Top<vc::register_shortcut_menu_t>();
    ASSERT_TRUE(menu);
    EXPECT_FALSE(menu->can_register);
    EXPECT_FALSE(menu->registered);
    const std::vector<line_t> lines = Lines(*menu);
    EXPECT_EQ(lines[1].colour, c.register_colour);
    EXPECT_EQ(lines[2].colour, 0xFF808080u);
    sounds.clear();
    Decide(*menu, 1);
    Decide(*menu, 2);
    EXPECT_EQ(sounds, (std::vector<std::string>{"se003", "se003"}));
    Decide(*menu, 3);
    EXPECT_EQ(sounds.back(), "se002") << "the leave line closes";
    EXPECT_FALSE(Top<vc::register_shortcut_menu_t>());
  }
  EXPECT_EQ(vc::shortcut_at(5), (vc::shortcut_key_t{0, 0}));
}

// The ten shortcut inputs are the key configuration's bindings, tested as
// the battle tests its actions: the bound key, the bound pad button while
// no widget holds the pointer, a key shared with a battle action on its
// release; a pad button opens the registration from the list.
TEST_F(ShortcutRegistration, TheKeyConfigurationsBindingsPickTheSlot) {
  vd::KEYCFG& config = vd::current_key_config();
  // Puts the global key configuration back when the test ends, also when an ASSERT leaves it
  // early. The copy is taken here, before the first binding is changed.
  struct restore_t {
    vd::KEYCFG saved = vd::current_key_config();
    ~restore_t() { vd::assign_key_config(vd::current_key_config(), saved); }
  } restore;
  config.numbers[3].key = sys::DIK_Q;
  // The configuration counts buttons from 1 and the pad's array from 0, so button 7 is index 6;
  // the case with index 7 must therefore pick nothing.
  config.numbers[3].button = 7;  // pad button 6
  DIApplication& in = Input();
  struct Case {
    std::uint8_t key;
    int button;  // index, -1 none
    bool pointer_held;
    int slot;
  };
  // After the change Q picks slot 3 and the key 4 no longer does. The bound pad button works while
  // the pointer is free and not while it is held.
  const Case cases[] = {
      {sys::DIK_Q, -1, false, 3}, {sys::DIK_4, -1, false, -1}, {0, 6, false, 3}, {0, 6, true, -1}, {0, 7, false, -1},
  };
  for (const Case& c : cases) {
    if (c.key) in.keys[c.key] = 0x80;
    if (c.button >= 0) in.pad_state.js.rgbButtons[c.button] = 0x80;
    if (c.pointer_held) program_input->own_pointer(true, false);
    EXPECT_EQ(vc::shortcut_index_pressed(), c.slot) << int(c.key) << " " << c.button << " " << c.pointer_held;
    program_input->release_pointer();
    if (c.key) in.keys[c.key] = 0;
    if (c.button >= 0) in.pad_state.js.rgbButtons[c.button] = 0;
  }

  // Slot 1 on left Ctrl, the battle's action 1: it counts when let go.
  config.numbers[0].key = sys::DIK_LCONTROL;
  // The overlaps are kept apart from the bindings and must be rebuilt after a change; before that
  // the configuration would not know that slot 1 now shares left Ctrl.
  vd::rebuild_key_overlaps(config);
  std::vector<int> seen;
  // Each pair is the key's state now and in the frame before. A shared key gives nothing when
  // pressed or held and picks its slot, index 0, in the frame in which it is let go.
  for (const auto& [now, before] : {std::pair{0x80, 0}, {0x80, 0x80}, {0, 0x80}}) {
    in.keys[sys::DIK_LCONTROL] = static_cast<std::uint8_t>(now);
    in.previous_keys[sys::DIK_LCONTROL] = static_cast<std::uint8_t>(before);
    seen.push_back(vc::shortcut_index_pressed());
  }
  in.previous_keys[sys::DIK_LCONTROL] = 0;
  EXPECT_EQ(seen, (std::vector<int>{-1, -1, 0})) << "down, held, released";

  Inventory() = {slot(kLamp, 1)};
  auto list = BelongingsAt(0);
  ASSERT_TRUE(list);
  in.pad_state.js.rgbButtons[6] = 0x80;
  Frame(0.05);
  in.pad_state.js.rgbButtons[6] = 0;
  auto menu = Top<vc::register_shortcut_menu_t>();
  ASSERT_TRUE(menu) << "the pad button opens the registration";
  EXPECT_EQ(menu->slot, 3);
  EXPECT_EQ(menu->key, (vc::shortcut_key_t{kLamp, 0}));
}

TEST_F(ShortcutRegistration, PadButtonsWithOneTriggerPickASlot) {
  auto& in = Input();
  // The triggers are read from this controller record, which the fixture does not have by default.
  // The end of the test takes it away again to show that a button alone then picks nothing.
  in.xinput = std::make_unique<DIXInputRecord>();
  struct Case {
    std::uint32_t triggers;
    int button;
    int slot;
  };
  // Buttons count from 1. The left trigger gives slots 0 to 4, the right one 5 to 9, and button 6
  // shares the slot of button 5, so right with 6 is slot 9. Both triggers, none, or button 7 pick
  // no slot.
  const Case cases[] = {
      {kXInputRightTriggerFlag, 1, 5}, {kXInputRightTriggerFlag, 4, 8}, {kXInputRightTriggerFlag, 5, 9},
      {kXInputRightTriggerFlag, 6, 9}, {kXInputLeftTriggerFlag, 1, 0},  {kXInputLeftTriggerFlag, 3, 2},
      {kXInputLeftTriggerFlag, 6, 4},  {kXInputLeftTriggerFlag | kXInputRightTriggerFlag, 1, -1},
      {0, 1, -1},                      {kXInputRightTriggerFlag, 7, -1},
  };
  for (const Case& c : cases) {
    in.xinput->current.flags = c.triggers;
    in.pad_state.js.rgbButtons[c.button - 1] = 0x80;
    EXPECT_EQ(vc::shortcut_index_pressed(), c.slot) << std::hex << c.triggers << std::dec << " " << c.button;
    // The same button now was down in the frame before as well, so there is no new press. Both
    // states are cleared afterwards for the next case.
    in.previous_pad_state.js.rgbButtons[c.button - 1] = 0x80;
    EXPECT_EQ(vc::shortcut_index_pressed(), -1) << "held, not pressed";
    in.pad_state.js.rgbButtons[c.button - 1] = 0;
    in.previous_pad_state.js.rgbButtons[c.button - 1] = 0;
  }
  in.xinput.reset();
  in.xinput = nullptr;
  in.pad_state.js.rgbButtons[0] = 0x80;
  EXPECT_EQ(vc::shortcut_index_pressed(), -1) << "no triggers without the controller record";
  in.pad_state.js.rgbButtons[0] = 0;
}

}  // namespace VARUNE_TEST_NS

// ---------------------------------------------------------------------------
// The skill lists and the shortcuts menu.

#include "camp/skill_menus.h"
#include "camp/shortcuts_menu.h"
#include "data/config_rules.h"
#include "data/valets.h"

namespace VARUNE_TEST_NS {

// Skill rows: a skill of cost 5, one that costs everything, a special-key
// skill, three devil skills (flag 0x20, rate 15, rate 0), a repos skill,
// the summoning skill, the food skill.
constexpr std::int32_t kCost5 = 0x10000003, kAllCost = 0x10000004, kSpecial = 0x10000005, kDevilFlag = 0x12000001,
                       kDevilRate = 0x12000002, kDevilNone = 0x12000003, kRepos = 0x10000010,
                       kSummon = 0x1000002c, kFood = 0x10050008;

// The dungeon's answers about skills and the shortcuts' items, with a
// record of what was asked.
class skills_io_t : public items_io_t {
 public:
  skill_list_t skill_list() override {
    // Counts the readings so that a test can show that the list is kept for each player and not
    // fetched again on a rebuild.
    ++skill_reads;
    return refs(skills);
  }
  skill_list_t devil_list() override { return refs(devils, &devil_flags); }
  void refresh() override { ++refreshes; }
  // A skill is usable when its id stands in `usable`, which is empty by default. Until a test
  // fills it, each skill and devil row is refused.
  bool can_use_skill(const varune::info::skill_entry_ref_t& s) override { return s.entry && usable.count(s.entry->skill_id()); }
  bool can_use_devil(const varune::info::skill_entry_ref_t& s) override { return s.entry && usable.count(s.entry->skill_id()); }
  result_id use_skill(const varune::info::skill_entry_ref_t& s, input_t&) override {
    calls.push_back("skill " + std::to_string(s.entry ? s.entry->skill_id() : 0));
    return answer;
  }
  result_id use_devil(const varune::info::skill_entry_ref_t& s, input_t&) override {
    calls.push_back("devil " + std::to_string(s.entry ? s.entry->skill_id() : 0));
    return answer;
  }
  bool can_summon(std::int32_t) override { return true; }
  // The use states' questions.
  std::int32_t use_state(std::int32_t) override { return use_answer; }
  bool can_equip(std::int32_t, bool) override { return equip_ok; }
  bool can_unequip(std::int32_t, bool) override { return unequip_ok; }
  bool can_throw(std::int32_t, bool) override { return throw_ok; }
  // The mode is the index into the three answers, 0 for the plain throw, 1 for far and 2 for the
  // lob. Other modes are outside the array.
  bool can_throw_at(std::int32_t, std::int32_t mode) override { return throw_at[mode]; }
  bool can_throw_far(std::int32_t, std::int32_t) override { return far_ok; }
  result_id use(std::int32_t index, input_t&, const vd::item_t*, const vd::item_t*) override {
    calls.push_back("use " + std::to_string(index));
    return answer;
  }
  result_id equip(std::int32_t index, input_t&) override {
    calls.push_back("equip " + std::to_string(index));
    return answer;
  }
  result_id unequip(std::int32_t index) override {
    calls.push_back("unequip " + std::to_string(index));
    return answer;
  }
  result_id throw_item(std::int32_t index, input_t&, std::int32_t kind) override {
    calls.push_back("throw " + std::to_string(index) + " " + std::to_string(kind));
    return answer;
  }
  preview_record_t preview_throw(const varune::info::skillinf_t* skill, const vd::item_t* item) override {
    // Unlike the floor io this keeps the skill as well, so a test can see that the general throw
    // skill was asked about even where no item was named.
    throw_previews.push_back({skill ? skill->id() : 0, item ? item->id : 0});
    return {};
  }

  std::vector<std::pair<std::int32_t, std::int32_t>> throw_previews;  // skill, item (0: none)
  std::vector<std::int32_t> skills, devils;
  std::vector<std::uint8_t> devil_flags;
  std::set<std::int32_t> usable;
  int skill_reads = 0, refreshes = 0;
  std::vector<std::string> calls;
  result_id answer = to_battle;
  std::int32_t use_answer = 0;
  bool equip_ok = false, unequip_ok = false, throw_ok = false, far_ok = false;
  bool throw_at[3] = {false, false, false};

 private:
  skill_list_t refs(const std::vector<std::int32_t>& ids, const std::vector<std::uint8_t>* flags = nullptr) {
    // The references handed out point into these entries, so each call gets a vector of its own
    // and older lists stay valid while the menus still hold them.
    entries_.emplace_back(ids.size());
    skill_list_t out;
    for (std::size_t i = 0; i < ids.size(); ++i) {
      entries_.back()[i].set(ids[i], 0, 0, 1.0f);
      // The last member is the flag byte of a devil. Ids without a flag get 1, which counts as
      // allowed; a test passes 0 to make a row grey.
      out.push_back({&entries_.back()[i], 0, flags && i < flags->size() ? (*flags)[i] : std::uint8_t{1}});
    }
    return out;
  }
  std::deque<std::vector<varune::info::skill_entry_t>> entries_;
};

class SkillLists : public ItemListKeys {
 protected:
  void SetUp() override {
    ItemListKeys::SetUp();
    auto& t = varune::bt_text_table();
    for (auto [id, text] : std::vector<std::pair<int, const char*>>{{36, "Skills"}, {37, "Devils"}, {48, "Slots"},
                                                                     {58, "Repos"}, {101, "(empty)"}, {123, "Cost"},
                                                                     {132, "Fixed"}, {163, "All"}}) {
      t.groups[0].singles[id] = varune::basic_string_t<char>(text);
    }
    for (auto [id, name] : std::vector<std::pair<int, const char*>>{
             {kCost5, "Spark"}, {kAllCost, "Nova"}, {kSpecial, "Knack"}, {kDevilFlag, "Oni"}, {kDevilRate, "Kappa"},
             {kDevilNone, "Tengu"}, {kRepos, "Return"}, {kSummon, "Call"}, {kFood, "Bake"},
             {vc::kSpecialKeySkill, "Special"}, {0x21, "Wolf"}}) {
      t.groups[1].singles[id] = varune::basic_string_t<char>(name);
    }
    // Byte 4 is the cost, where 5 is shown as a number and 0x7f as "All". The marks at bytes 80,
    // 82 and 84 make the fixed devil, the repos skill and the special-key skill, and the short at
    // byte 6 is the devil's rate of 15.
    WriteProgramFile("data/btSkill.dat",
                     testsupport::fld_table(88, {"i32:0x10000003 at:4 u8:5", "i32:0x10000004 at:4 u8:0x7f",
                                                 "i32:0x10000005 at:84 u8:0xff", "i32:0x10000010 at:82 u8:0x20",
                                                 "i32:0x1000002c", "i32:0x10050008",
                                                 "i32:0x12000001 at:80 u8:0x20", "i32:0x12000002 at:6 i16:15",
                                                 "i32:0x12000003"}));
    varune::info::unload_info_tables();
    // Rules worked out from the tables are kept apart from the tables themselves, so both are
    // dropped whenever a file is replaced.
    varune::data::reset_rule_caches();
    // Lets the camp ask this io. The base helpers go through `io`, the skill tests set their
    // answers through `skills`.
    io = skills;
  }
  void TearDown() override {
    varune::info::unload_info_tables();
    varune::data::reset_rule_caches();
    ItemListKeys::TearDown();
  }
  std::shared_ptr<vc::itemlike_menu_t> OpenList(std::int32_t command) {
    auto commands = OpenCamp();
    if (!commands) return nullptr;
    Frame(0.05);
    auto state = Press();
    const any::CAny value(command);
    commands->on_decide(commands->current_entry(), &value, state, false);
    return Top<vc::itemlike_menu_t>();
  }
  template <class Row>
  static const Row* RowAt(const vc::itemlike_menu_t& list, int line) {
    // Gives the row object of a line as the asked type, or null when the line has no row or a row
    // of another kind, so an EXPECT_TRUE on the result checks the type.
    const vc::row_value_t* r = vc::row_of(list.menu->value_at(line));
    return r ? dynamic_cast<const Row*>(r->first.get()) : nullptr;
  }

  std::shared_ptr<skills_io_t> skills = std::make_shared<skills_io_t>();
};

TEST_F(SkillLists, RightTextsAndShortcutKeys) {
  struct Case {
    const char* list;
    std::int32_t id;
    bool cost_free;
    std::optional<std::string> right;
    std::int32_t key;
  };
  // The special skill registers under one common key, so the slot follows whichever special skill
  // the player has. Ids without a row show a cost of 0 as skills and nothing as devils. With the
  // cost-free rule even the skill that takes all shows 0.
  const Case cases[] = {
      {"skill", kCost5, false, "   5", kCost5},
      {"skill", kAllCost, false, "All", kAllCost},
      {"skill", kSpecial, false, "   0", vc::kSpecialKeySkill},  // registers as the special key
      {"skill", 0x10009999, false, "   0", 0x10009999},         // no row
      {"skill", kCost5, true, "   0", kCost5},
      {"skill", kAllCost, true, "   0", kAllCost},
      {"devil", kDevilFlag, false, "Fixed", kDevilFlag},
      {"devil", kDevilRate, false, "    15%", kDevilRate},
      {"devil", kDevilNone, false, std::nullopt, kDevilNone},
      {"devil", 0x12009999, false, std::nullopt, 0x12009999},
      {"repos", kRepos, false, std::nullopt, kRepos},
  };
  for (const Case& c : cases) {
    // Bit 0x02 at byte 192 makes skills free; 0x40 stands in the other cases as a bit without that
    // effect. Each case needs the table and the rule cache dropped, or it would see the rule of
    // the case before.
    WriteProgramFile("data/btDifficulty.dat",
                     testsupport::fld_table(196, {c.cost_free ? "i32:0 at:192 u32:2" : "i32:0 at:192 u32:0x40"}));
    varune::info::difficulty_table().unload();
    varune::data::reset_rule_caches();
    std::unique_ptr<vc::itemlike_data_t> row;
    if (std::string(c.list) == "skill") row = std::make_unique<vc::skill_menu_t::data_t>(Scene(), c.id);
    if (std::string(c.list) == "devil") row = std::make_unique<vc::devil_menu_t::data_t>(Scene(), c.id, true);
    if (std::string(c.list) == "repos") row = std::make_unique<vc::repos_menu_t::data_t>(Scene(), c.id);
    EXPECT_EQ(row->right_text(), c.right) << c.list << " " << std::hex << c.id;
    EXPECT_EQ(row->shortcut_key(), (std::pair<std::int32_t, std::int32_t>{c.key, 0})) << std::hex << c.id;
    EXPECT_TRUE(row->can_register());
  }
}

TEST_F(SkillLists, TheSkillListReadsEachPlayersListOnceAndOnlySummonsInTheCamp) {
  skills->skills = {kCost5, kSummon, kAllCost};
  auto list = OpenList(vc::kSkillCommand);
  ASSERT_TRUE(list);
  auto* plugin = dynamic_cast<vc::skill_menu_t::plugin_t*>(list->plugin.get());
  // Three skills and the close line make 4 visible rows; the caption is among the lines but is not
  // counted. That is why Lines gives five entries.
  ASSERT_TRUE(plugin);
  // Three entries and the close line outside the dungeon.
  EXPECT_EQ(plugin->visible_rows(), 4);
  const std::vector<line_t> lines = Lines(*list);
  ASSERT_GE(lines.size(), 5u);
  EXPECT_EQ(lines[0].text, "Spark |    5");
  EXPECT_EQ(lines[0].colour, vc::kRowGrey) << "the camp refuses skills";
  // `usable` is empty here, so the io refuses the skills. The summon row does not ask that
  // question and stays white.
  EXPECT_EQ(lines[1].colour, vc::kRowWhite) << "the summon row";
  EXPECT_EQ(lines[2].colour, vc::kRowGrey);
  EXPECT_EQ(lines[3].text, "Skills | Cost");
  list->rebuild();
  EXPECT_EQ(skills->skill_reads, 1) << "read once per player";
  // The io has to name the new leader before the list is told to switch, as the list reads the
  // skills of the current one. Going back to kHero finds the kept list and reads nothing.
  skills->character = kCompanion;
  list->on_switch_player(kCompanion);
  EXPECT_EQ(skills->skill_reads, 2);
  EXPECT_EQ(plugin->skill_lists.size(), 2u);
  skills->character = kHero;
  list->on_switch_player(kHero);
  EXPECT_EQ(skills->skill_reads, 2);

  // Deciding the summon row opens the summon list.
  sounds.clear();
  Decide(*list, 1);
  auto summon = Top<vc::itemlike_menu_t>();
  ASSERT_TRUE(summon);
  EXPECT_TRUE(dynamic_cast<vc::summon2_menu_t::plugin_t*>(summon->plugin.get()));
  EXPECT_EQ(sounds, std::vector<std::string>{"se001"});

  // At most 15 lines.
  skills->skills.assign(20, kCost5);
  // The kept lists must be dropped by hand, or the 20 new skills would not be read. Twenty and the
  // close line would be 21, but the count stops at 15.
  plugin->skill_lists.clear();
  EXPECT_EQ(plugin->visible_rows(), 15);
}

TEST_F(SkillLists, DecisionsGoThroughTheIo) {
  // The food skill opens food-to-sweets over the inventory (io 22 once as
  // it is made); others call io 35 / 30 with their id.
  skills->skills = {kFood, kCost5};
  skills->devils = {kDevilRate, kDevilNone};
  skills->devil_flags = {1, 0};
  // Holds both devils, so that the second one's grey colour below can come from its flag byte of 0
  // alone.
  skills->usable = {kFood, kCost5, kDevilRate, kDevilNone, kRepos};
  auto list = OpenList(vc::kSkillCommand);
  ASSERT_TRUE(list);
  // Taken just before the decision, since opening the camp may refresh as well; the test is about
  // the one more that the food list causes.
  const int refreshes = skills->refreshes;
  Decide(*list, 0);
  auto food = Top<vc::itemlike_menu_t>();
  ASSERT_NE(food, list);
  EXPECT_TRUE(dynamic_cast<vc::food2sweets_menu_t::plugin_t*>(food->plugin.get()));
  EXPECT_EQ(skills->refreshes, refreshes + 1);
  // Closes the food list so that the skill list is in front again, and lets a frame pass before
  // the next line is decided on it.
  food->suicide();
  Frame(0.05);
  Decide(*list, 1);
  EXPECT_EQ(skills->calls, std::vector<std::string>{"skill " + std::to_string(kCost5)});
  while (CProcess* body = vc::camp_process().body) body->Release();

  // Devils: a zero flag byte leaves the row grey.
  skills->calls.clear();
  auto devils = OpenList(vc::kDevilCommand);
  ASSERT_TRUE(devils);
  std::vector<line_t> lines = Lines(*devils);
  EXPECT_EQ(lines[0].colour, vc::kRowWhite);
  EXPECT_EQ(lines[1].colour, vc::kRowGrey);
  Decide(*devils, 0);
  EXPECT_EQ(skills->calls, std::vector<std::string>{"devil " + std::to_string(kDevilRate)});
  while (CProcess* body = vc::camp_process().body) body->Release();

  // Repos: every marked row of the table, usable while a companion is active.
  for (const bool active : {false, true}) {
    // The companion is made active in the game record in the second round alone; the same row then
    // changes from grey to white.
    if (active) vd::active_valet_entry(0x21, true);
    auto repos = OpenList(vc::kReposCommand);
    ASSERT_TRUE(repos);
    lines = Lines(*repos);
    ASSERT_EQ(lines.size(), 3u) << "one row, the caption, the close line";
    EXPECT_EQ(lines[0].text, "Return | ");
    EXPECT_EQ(lines[0].colour, active ? vc::kRowWhite : vc::kRowGrey);
    while (CProcess* body = vc::camp_process().body) body->Release();
  }
}

class ShortcutsMenu : public SkillLists {
 protected:
  void SetUp() override {
    SkillLists::SetUp();
    // Just this unit has shortcuts. With another leader the ten lines are there but empty, which
    // the end of the first test shows.
    skills->character = vc::kShortcutUnit;
  }
  static std::vector<std::string> Labels(const vc::itemlike_menu_t& list) {
    std::vector<std::string> out;
    for (line_t l : Lines(list)) {
      // A row without a right-hand text may still leave the " | " that Lines puts between the
      // columns. It is cut off so that the expected labels stay short.
      if (l.text.size() > 3 && l.text.ends_with(" | ")) l.text.resize(l.text.size() - 3);
      out.push_back(l.text + (l.colour == vc::kRowGrey ? " (grey)" : ""));
    }
    return out;
  }
};

TEST_F(ShortcutsMenu, EverySlotKindHasItsRow) {
  // The sword is known to the unit table, so a missing one still has a row.
  WriteProgramFile("data/btUnit.dat", testsupport::fld_table(76, {"i32:0x313 at:12 i32:8 at:68 u8:1"}));
  varune::info::unload_info_tables();
  Inventory() = {slot(kLamp, 1)};
  skills->use_answer = 1;
  // The companion 0x21 exists in the record but is not active. Its summon shortcut is therefore
  // named "Wolf", while the repos row needs an active one and stays grey.
  vd::dvalet_section_for_change()[0x21].id = 0x21;
  skills->skills = {kCost5, kSpecial, kSummon};
  skills->devils = {kDevilRate};
  skills->usable = {kCost5, kSpecial, kDevilRate};
  // For the summon skill the second number of the key is the companion, not a plus. The entries
  // are chosen so that each slot takes another way to its row, including an id that no table
  // knows.
  const std::vector<vc::shortcut_key_t> table = {{kLamp, 0},        {kSword, 3},   {vc::kSpecialKeySkill, 0},
                                                 {kSummon, 0x21},   {kDevilRate, 0}, {kRepos, 0},
                                                 {kAllCost, 0},     {0, 0},        {0x7000001, 0},
                                                 {kDevilNone, 0}};
  for (std::int32_t i = 0; i < 10; ++i) vc::set_shortcut_at(i, table[static_cast<std::size_t>(i)]);
  auto list = OpenList(vc::kShortcutsCommand);
  ASSERT_TRUE(list);
  EXPECT_EQ(Labels(*list), (std::vector<std::string>{"1 {00}Lamp",
                                                     "2 {00}Sword +3 (grey)",  // registered, no longer carried
                                                     "3 {00}Knack",            // the first special skill
                                                     "4 {00}Wolf",             // a summon
                                                     "5 {00}Kappa",
                                                     "6 {00}Return (grey)",    // no companion active
                                                     "7 {00}Nova (grey)",      // not in the list
                                                     "8 {00}(empty) (grey)",
                                                     "9 {00}(empty) (grey)",   // an id without a row
                                                     "0 {00}Tengu (grey)",     // not among the devils
                                                     "Slots", "Leave"}));
  // The row types are checked besides the labels: a carried item and a registered one that is no
  // longer carried look alike in the list but decide differently. The summon's row cannot be
  // registered again from here.
  EXPECT_TRUE(RowAt<vc::shortcuts_menu_t::have_data_t>(*list, 0));
  EXPECT_TRUE(RowAt<vc::shortcuts_menu_t::devoid_data_t>(*list, 1));
  EXPECT_TRUE((RowAt<vc::shortcuts_menu_t::skill_data_t<vc::summon2_menu_t>>(*list, 3)));
  EXPECT_FALSE(RowAt<vc::shortcuts_menu_t::skill_data_t<vc::summon2_menu_t>>(*list, 3)->can_register());
  EXPECT_TRUE((RowAt<vc::shortcuts_menu_t::skill_data_t<vc::repos_menu_t>>(*list, 5)));
  while (CProcess* body = vc::camp_process().body) body->Release();

  // Without a special skill the special-key slot names itself, grey.
  skills->skills = {kCost5};
  // The special-key slot keeps its key when the player has no special skill left; it then shows
  // the key's own name and cannot be used.
  list = OpenList(vc::kShortcutsCommand);
  EXPECT_EQ(Labels(*list)[2], "3 {00}Special (grey)");
  while (CProcess* body = vc::camp_process().body) body->Release();

  // Another player has no shortcuts.
  skills->character = kHero;
  list = OpenList(vc::kShortcutsCommand);
  const std::vector<std::string> labels = Labels(*list);
  for (int i = 0; i < 10; ++i) EXPECT_EQ(labels[i], std::to_string((i + 1) % 10) + " {00}(empty) (grey)");
}

TEST_F(ShortcutsMenu, UseStatesFollowTheIoAnswers) {
  struct Case {
    const char* what;
    std::int32_t owner;  // equipment: its wearer; -1 a good
    std::int32_t use_answer;
    std::int32_t sub_kind;
    bool equip, unequip, throws, throw0, throw1, throw2, far;
    std::int32_t state;
  };
  // The order of the questions shows in the cases: a refused use (-1) gives 1 even when throwing
  // is allowed; far wins over lob when both modes are open; and with the general throw answer
  // false, the single modes no longer matter.
  const Case cases[] = {
      {"worn by the player, may take off", vc::kShortcutUnit, 0, 0, false, true, false, false, false, false, false, 7},
      {"worn by another, may equip", kCompanion, 0, 0, true, false, false, false, false, false, false, 6},
      {"refused use", -1, -1, 0, false, false, true, true, false, false, false, 1},
      {"appraisal", -1, 1, 1, false, false, false, false, false, false, false, 2},
      {"refused kind", -1, 1, 2, false, false, false, false, false, false, false, 3},
      {"extra", -1, 1, 3, false, false, false, false, false, false, false, 4},
      {"transfer", -1, 1, 6, false, false, false, false, false, false, false, 11},
      {"usable good", -1, 1, 0, false, false, false, false, false, false, false, 5},
      {"throw", -1, 0, 0, false, false, true, true, false, false, false, 8},
      {"lob by the far test", -1, 0, 0, false, false, true, false, false, false, true, 10},
      {"lob by mode 2", -1, 0, 0, false, false, true, false, false, true, false, 10},
      {"far", -1, 0, 0, false, false, true, false, true, true, false, 9},
      {"nothing", -1, 0, 0, false, false, false, true, true, true, true, 1},
  };
  ASSERT_TRUE(OpenCamp());
  for (const Case& c : cases) {
    skills->use_answer = c.use_answer;
    skills->equip_ok = c.equip;
    skills->unequip_ok = c.unequip;
    skills->throw_ok = c.throws;
    skills->throw_at[0] = c.throw0;
    skills->throw_at[1] = c.throw1;
    skills->throw_at[2] = c.throw2;
    skills->far_ok = c.far;
    // An owner of 0 or more makes a worn sword, -1 a herb. The sub kind goes into a copy of the
    // row at byte 32, so that the shared rows stay as they are for the next case.
    vd::item_t item = c.owner >= 0 ? slot(kSword, c.owner) : slot(kHerb, 1);
    unitinf_t info = *item.info;
    varune::fld_detail::store_i32(info.bytes + 32, c.sub_kind);
    item.info = &info;
    Inventory() = {item};
    vc::shortcuts_menu_t::have_data_t row(Scene(), item, 0, 1);
    EXPECT_EQ(row.state(), c.state) << c.what;
    EXPECT_EQ(row.is_enabled(), c.state != 1) << c.what;
    // An answer that no case uses. If the state were worked out again it would change, so the
    // second reading shows that the first one was kept.
    skills->use_answer = 99;
    EXPECT_EQ(row.state(), c.state) << "kept: " << c.what;
    // A copy works the state out afresh.
    const auto copy = row.clone();
    // 0 is the mark for "not worked out yet". A copy that took over the kept state could show an
    // outdated action after the inventory has changed.
    EXPECT_EQ(dynamic_cast<const vc::shortcuts_menu_t::have_data_t&>(*copy).use_state, 0) << c.what;
  }
}

// The throw preview under the cursor shows what the good's own effect would
// cover only for an identified consumable with a skill of its own: an
// unknown good gives nothing away.
TEST_F(ShortcutsMenu, TheThrowPreviewNamesTheItemOnlyWhenItIsKnown) {
  WriteProgramFile("data/btSkill.dat", testsupport::fld_table(88, {"i32:0x10000020", "i32:0x314", "i32:0x315", "i32:0x316"}));
  varune::info::unload_info_tables();
  Inventory() = {slot(kKnown, 1), slot(kUnknown, 1), slot(kLamp, 1), slot(kUnknown2, 1, 0, vd::item_t::identified)};
  // Ties the first four shortcuts to the four slots by id with plus 0, so line n of the list shows
  // slot n.
  for (std::int32_t i = 0; i < 4; ++i) vc::set_shortcut_at(i, {Inventory()[static_cast<std::size_t>(i)].id, 0});
  skills->use_answer = 0;
  skills->throw_ok = true;
  // With use answered by 0 and the plain throw allowed, the four rows get use state 8, whose
  // description is the throw preview under test.
  skills->throw_at[0] = true;
  auto list = OpenList(vc::kShortcutsCommand);
  ASSERT_TRUE(list);
  using shown_t = std::pair<std::int32_t, std::int32_t>;
  std::vector<shown_t> shown;  // the preview under the cursor, line by line
  for (int line = 0; line < 4; ++line) {
    if (line == 0) {
      Frame(0.05);  // the list opened on its first line
    } else {
      skills->throw_previews.clear();
      list->menu->grid->SetCursor({0, line}, true);
      Frame(0.05);
    }
    ASSERT_FALSE(skills->throw_previews.empty()) << line;
    // The last entry is the one that belongs to the present cursor line, even if the frame asked
    // more than once.
    shown.push_back(skills->throw_previews.back());
  }
  EXPECT_EQ(shown, (std::vector<shown_t>{{0x10000020, kKnown},
                                          {0x10000020, 0},         // not identified
                                          {0x10000020, 0},         // no skill of its own
                                          {0x10000020, kUnknown2}}))  // an unknown kind identified
      << "the rows are thrown (use state 8)";
}

TEST_F(ShortcutsMenu, DecisionsByUseState) {
  struct Case {
    std::int32_t state;
    vc::io_t::result_id answer;
    std::string call;
    std::string sound;
    std::int32_t result;
  };
  // The throws 8, 9 and 10 pass the modes 0, 1 and 2 to the io. A done action returns 6 and a
  // refused one -1. State 3 is refused by the row itself, so the io sees no call but the sound is
  // the same.
  const Case cases[] = {
      {5, vc::io_t::rebuild, "use 0", "se001", 6},       {6, vc::io_t::rebuild, "equip 0", "se001", 6},
      {7, vc::io_t::rebuild, "unequip 0", "se001", 6},   {8, vc::io_t::rebuild, "throw 0 0", "se001", 6},
      {9, vc::io_t::rebuild, "throw 0 1", "se001", 6},   {10, vc::io_t::rebuild, "throw 0 2", "se001", 6},
      {5, vc::io_t::refused, "use 0", "se003", -1},      {3, vc::io_t::rebuild, "", "se003", -1},
  };
  Inventory() = {slot(kHerb, 1)};
  auto list = OpenBelongings();
  ASSERT_TRUE(list);
  for (const Case& c : cases) {
    vc::shortcuts_menu_t::have_data_t row(Scene(), slot(kHerb, 1), 0, 1);
    // Written directly, which skips the questions to the io and keeps this test apart from how a
    // state is worked out.
    row.use_state = c.state;
    skills->answer = c.answer;
    skills->calls.clear();
    sounds.clear();
    auto state = Press();
    EXPECT_EQ(row.decide(*list, nullptr, state, false), c.result) << c.state;
    EXPECT_EQ(skills->calls, c.call.empty() ? std::vector<std::string>{} : std::vector<std::string>{c.call});
    EXPECT_EQ(sounds, std::vector<std::string>{c.sound}) << c.state;
  }
  // 2, 4 and 11 open the appraise, extra and transfer lists.
  for (const std::int32_t s : {2, 4, 11}) {
    vc::shortcuts_menu_t::have_data_t row(Scene(), slot(kHerb, 1), 0, 1);
    row.use_state = s;
    // A cancel press still held from the list before.
    const auto hold = menu2::CWidget::CLongCancel::Acquire();
    hold->state = -1;
    hold->deadline = 1.0;
    auto state = Press();
    // 0 is the answer for a list that was opened: neither the result of a done action nor the -1
    // of a refusal.
    EXPECT_EQ(row.decide(*list, nullptr, state, false), 0) << s;
    auto opened = Top<vc::itemlike_menu_t>();
    ASSERT_NE(opened, list) << s;
    auto* target = dynamic_cast<vc::target_plugin_t*>(opened->plugin.get());
    ASSERT_TRUE(target);
    // The states map to the target kinds 2 to appraisal, 4 to extra and 11 to transfer; the
    // plugin's kind decides which items the list offers.
    EXPECT_EQ(target->kind, s == 2 ? vc::kAppraiseKind : s == 4 ? vc::kExtraKind : vc::kTransferKind);
    EXPECT_EQ(hold->state, 1) << "the filled target list takes the held cancel as spent: " << s;
    EXPECT_EQ(hold->deadline, std::numeric_limits<double>::infinity()) << s;
    // The opened list is closed again so that `list` is in front for the next state, and so that
    // the comparison with it stays meaningful.
    opened->suicide();
    Frame(0.05);
  }
}

TEST_F(ShortcutsMenu, TheOpenersPlaceTheCursorAndNumberKeysDecide) {
  Inventory() = {slot(kLamp, 1), slot(kHerb, 1), slot(kCharm, 1)};
  for (std::int32_t i = 0; i < 3; ++i) {
    vc::set_shortcut_at(i, {Inventory()[static_cast<std::size_t>(i)].id, 0});
  }
  skills->use_answer = 1;
  // The dungeon's number key 5: slot 4; a value out of range: slot 0.
  for (const auto& [value, row] : std::vector<std::pair<std::int32_t, int>>{{4, 4}, {12, 0}, {-1, 0}}) {
    vc::camp_port_t port;
    // Opens the list without the command menu, for unit 10 through the dungeon's port. The result
    // is held until the camp is released at the end of the round.
    const auto made = port.make_shortcut_facility(skills, 10, value);
    ASSERT_TRUE(made.node) << value;
    auto list = Top<vc::itemlike_menu_t>();
    ASSERT_TRUE(list);
    EXPECT_TRUE(dynamic_cast<vc::shortcuts_menu_t::plugin_t*>(list->plugin.get()));
    Frame(0.05);
    EXPECT_EQ(list->menu->grid->GetCursor().row, row) << value;
    EXPECT_EQ(list->menu->origin.x, 160.0f);
    EXPECT_EQ(list->menu->origin.y, 140.0f);
    while (CProcess* body = vc::camp_process().body) body->Release();
  }
  // Command 48 starts on slot 0; the key 3 decides slot 2's row.
  auto list = OpenList(vc::kShortcutsCommand);
  ASSERT_TRUE(list);
  Frame(0.05);
  EXPECT_EQ(list->menu->grid->GetCursor().row, 0);
  skills->calls.clear();
  // Key 3 goes to slot 2, the charm. In this list the number keys decide at once, so the io's use
  // is called with index 2 and no registration menu opens.
  Tap(sys::DIK_3);
  EXPECT_EQ(skills->calls, std::vector<std::string>{"use 2"});
}

}  // namespace VARUNE_TEST_NS

// ---------------------------------------------------------------------------
// What the registration menu draws: the slot panel under the menus, on the
// recording device; the picture on the OpenGL one.

namespace VARUNE_TEST_NS {

TEST_F(ShortcutRegistration, TheSlotPanelDrawsAboveTheBalloonAndUnderTheMenus) {
  Inventory() = {slot(kLamp, 1), slot(kHerb, 2)};
  auto list = BelongingsAt(0);
  ASSERT_TRUE(list);
  // The key opens the registration for the lamp under the cursor. The two frames around Observe
  // then let the new menu settle before its draws are recorded.
  Tap(sys::DIK_1);
  auto menu = Top<vc::register_shortcut_menu_t>();
  ASSERT_TRUE(menu && menu->viewer);
  Frame(0.05);
  Observe();
  Frame(0.05);
  // The menu starts at x 272, so its region ends at 472, well left of the panel's 621; no draw can
  // be counted for both.
  const float right = menu->menu->origin.x + 200;
  camptest::ExpectDrawOrder(draws, {
                                       {"balloon", 192, 560, 1088, 704},
                                       // its last lines, clear of the screen's centre
                                       {"slot panel", 621, 380, 760, 480},
                                       {"registration menu", 272, 240, right, 340},
                                   });
}

class ShortcutGolden : public ItemListsGolden {
 protected:
  void SetUp() override {
    ItemListsGolden::SetUp();
    ShortcutTexts();
    // ItemListKeys does this for the other number-key tests; this fixture has the golden one as
    // its base and must share the record itself.
    ShareInputRecord();  // the number keys read the key configuration's record
  }
};

// Number key 1 on the herb: the menu titled "1 Herb" with the cursor on
// register, the panel beside it with the herb previewed in slot 1 and the
// lamp already in slot 3.
TEST_F(ShortcutGolden, TheRegistrationMenuAndItsSlotPanel) {
  Inventory() = {slot(kLamp, 1), slot(kHerb, 4)};
  vc::set_shortcut_at(2, {kLamp, 0});
  auto list = OpenBelongings();
  ASSERT_TRUE(list);
  Frame(0.05);
  // Row 2 is the herb, after the tidy line and the lamp. The frame that follows lets the list take
  // note of the cursor before the number key asks for the row under it.
  list->menu->grid->SetCursor({0, 2}, true);
  Frame(0.05);
  Tap(sys::DIK_1);
  ASSERT_TRUE(Top<vc::register_shortcut_menu_t>());
  Expect("shortcut-register");
}

}  // namespace VARUNE_TEST_NS
