// The camp's trading lists: the shop's purchase and sale with their
// quantity menus, the refinery's steps and its screen flash (values and the
// device's call order), the storage and delivery lists with the take-all
// line, and the item-use target lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <utility>
#include <vector>

#include "battle/logic/actions/message.h"
#include "battle/records/btText.h"
#include "camp/belongings.h"
#include "camp/command_menu.h"
#include "camp/facilities.h"
#include "camp/refine_menu.h"
#include "camp/shop_menus.h"
#include "camp/solid_flash.h"
#include "camp/storage_menus.h"
#include "camp/system.h"
#include "camp/target_menus.h"
#include "camp/viewers.h"
#include "data/battle_options.h"
#include "data/config_rules.h"
#include "data/game_record.h"
#include "interface/hud/msgbox.h"
#include "platform/process.h"
#include "script/story_state.h"
#include "sys/input.h"
#include "tests/camp/camp_fixture.h"
#include "tests/data/fakes.h"
#include "tests/camp/frame_checks.h"
#include "tests/support/battle_world.h"
#include "tests/support/golden_image.h"
#include "vlib/inputter_state.h"
#include "widget/list_menu.h"

namespace VARUNE_TEST_NS {

namespace vc = varune::camp;
namespace vd = varune::data;
using varune::info::unitinf_t;
using menu_t = varune::widget::menu::menu_t;

// The unit id that stands for the leader throughout: trade_io_t returns it as the current
// character, the preview test makes it the owner of the worn sword, and the transfer test expects
// it as the unit key of the recorded substitution.
constexpr std::int32_t kHero = 0x10;
// Goods: a herb stacking to 20, a lamp stacking to 9, a zero-value stone,
// a one-time unlock without a bit and one with bit 8, a sword, the
// storage expansion (category 11, kind 7), the appraisal and transfer
// goods, an extra good raising a plus by 3, an unknown scroll.
constexpr std::int32_t kHerb = 0x411, kLamp = 0x412, kStone = 0x413, kUnlock0 = 0x414, kUnlock8 = 0x415,
                       kSword = 0x416, kExpansion = 0x417, kAppraiser = 0x418, kTransferer = 0x419, kExtra = 0x41A,
                       kScroll = 0x41B;

// The camp's io over the game record; it logs what the lists ask of it
// and can refuse or fall short where a test needs it.
class trade_io_t : public vc::camp_io_t {
 public:
  // A plain switch, so a test can move the same io in and out of a dungeon between two menus.
  bool in_dungeon() override { return dungeon; }
  std::int32_t current_character() override { return kHero; }
  // The ask is counted before it is compared, so takes_allowed = 2 passes the first two asks on to
  // the real check and refuses the third. The count is never set back, so asks add up over the
  // life of the io. Once the allowance is spent the real check is no longer consulted.
  bool can_take(const vd::item_t& item) override {
    ++takes_asked;
    return takes_asked <= takes_allowed && camp_io_t::can_take(item);
  }
  // The line is logged before the call and holds the amount asked for, not the amount removed. A
  // caller that works through several slots therefore shows its remaining need: asking 10 from a
  // stack of 4 is followed by an ask for 6.
  count_result_t remove(vd::item_store_t& store, std::int32_t index, std::int32_t n) override {
    log.push_back("remove " + std::to_string(index) + " " + std::to_string(n));
    return camp_io_t::remove(store, index, n);
  }
  // The log keeps the change asked for while the cap cuts only what is applied, so a test can tell
  // the two apart: with a cap of 2 an ask for 3 logs "refine 0 3" and raises the item by 2. A cap
  // of 0 means no cap.
  count_result_t refine(vd::item_store_t& store, std::int32_t index, std::int32_t change) override {
    log.push_back("refine " + std::to_string(index) + " " + std::to_string(change));
    return camp_io_t::refine(store, index, refine_cap ? std::min(change, refine_cap) : change);
  }
  // In a dungeon the use is logged and answered with to_command without reaching the base, so the
  // item stays in the inventory. In the camp the base carries it out and its result decides what
  // the menus do next.
  result_id use(std::int32_t index, input_t& input, const vd::item_t* first, const vd::item_t* second) override {
    log.push_back("use " + std::to_string(index));
    if (dungeon) return to_command;
    return camp_io_t::use(index, input, first, second);
  }
  // The text is kept in the log and the base is not called, so an announcement shows up as a log
  // line and nothing else. The answer is a fixed 0.
  std::int32_t announce(const varune::basic_string_t<char>& text) override {
    log.push_back("announce " + text.str());
    return 0;
  }
  // The status panel's previews of an item: its id, plus and colour.
  stats_record_t stats_with_equipment(std::int32_t unit, const vd::item_t* item, bool replace,
                                      std::uint32_t colour) override {
    // A call with a null item leaves no line, so previews holds just the calls made for a real
    // item. An entry reads like "preview 416 +8 ff6ab5ff": the id in hex, the signed plus, and the
    // colour as eight hex digits.
    if (item) {
      char line[64];
      std::snprintf(line, sizeof line, "preview %x +%d %08x", static_cast<unsigned>(item->id), item->level(), colour);
      previews.emplace_back(line);
    }
    return camp_io_t::stats_with_equipment(unit, item, replace, colour);
  }
  // The form without a unit goes through the one above with the leader's id, so either way of
  // asking is logged exactly once.
  stats_record_t stats_with_equipment(const vd::item_t* item, bool replace, std::uint32_t colour) override {
    return stats_with_equipment(kHero, item, replace, colour);
  }

  bool dungeon = false;
  // Runs on from the first ask to the last; a test that needs a certain refusal sets takes_allowed
  // on a fresh io, as each test gets its own.
  int takes_asked = 0;
  int takes_allowed = 1000;
  std::int32_t refine_cap = 0;
  std::vector<std::string> log;
  std::vector<std::string> previews;
};

// The fixture puts a small, fully known world under the camp's menus: the item rows, the text
// table, the limits and the config cells. A test fills the stores, opens a facility with Open or
// OpenShop, opens a list with Command, and then drives the menu nodes through their on_decide
// handlers. Most of that world is global state, so SetUp saves or resets it and TearDown puts it
// back.
class Trade : public camptest::CampTest {
 protected:
  void SetUp() override {
    CampTest::SetUp();
    saved_rect_ = DrawingRectangle;
    // The layout checks rely on this size: the list's x of 359 and the flash's far corner of 1280
    // by 720 are worked out from it.
    DrawingRectangle = {0, 0, 1280, 720};
    saved_sort_ = varune::BtlSortMode;
    varune::BtlSortMode = 2;
    // The record is reset before the limits are written further down; in the other order the reset
    // could wipe them.
    vd::reset_game_record();
    vd::reset_rule_caches();
    varune::story::variables().script.clear();
    ::ClearToplevelDrawHooks();
    // Ids and texts are filled in by hand, so the expected strings in the tests follow from these
    // formats. "%d pcs" gives "3 pcs", and "%s %u/%u" gives headings such as "Buy 2/20". A changed
    // text here has to be changed in the tests that compare it.
    auto& t = varune::bt_text_table();
    for (auto [id, text] : std::vector<std::pair<int, const char*>>{
             {41, "Leave"}, {42, "Refine"}, {43, "Buy"}, {44, "Sell"}, {45, "Entrust"}, {46, "Withdraw"},
             {47, "Delivery"}, {49, "Tidy"}, {50, "Take all"}, {51, "Exchange"}, {108, "Too rich"},
             {109, "No money"}, {110, "No currency"}, {111, "No room"}, {112, "Nothing"}, {113, "At the top"},
             {114, "%d pcs"}, {115, "sell %d"}, {116, "%d steps"}, {117, "%d tokens"}, {126, "Empty"},
             {128, "Price"}, {129, "Tokens"}, {130, "Pays"}, {139, "%s %u/%u"}, {140, "%s %u/%u"},
             {161, "Not a weapon"}, {164, "Sell it"}, {170, "Storage full"}, {171, "Locked"},
             {173, "Storage now holds %d"}, {174, "Take all?"}, {175, "Taken"}, {176, "Take what fits?"},
             {177, "Some left"}, {178, "Box empty"}, {179, "Storage full"}, {190, "%d of %d"},
             {191, "page %d/%d"}, {222, "<item> sent"}}) {
      t.groups[0].singles[id] = varune::basic_string_t<char>(text);
    }
    // Item names live in group 1, keyed by the item's id, while the menu texts above are in group
    // 0. Goods without an entry here have no name in the table, so tests should not look for one.
    for (auto [id, name] : std::vector<std::pair<int, const char*>>{
             {kHerb, "Herb"}, {kLamp, "Lamp"}, {kSword, "Sword"}, {kAppraiser, "Lens"}, {kTransferer, "Wing"}}) {
      t.groups[1].singles[id] = varune::basic_string_t<char>(name);
    }
    // Marks the table as loaded with the texts just written. TearDown empties it and sets the mark
    // again, so that these texts do not reach later tests.
    t.needs_loading = false;
    rows_.clear();
    // The room is taken up front because slots and shop goods keep pointers into this vector, and
    // growing past the capacity would move the rows and leave those pointers dangling. SetUp adds
    // eleven rows and a test adds at most one more, so 16 is enough; raise it before adding more
    // than four beyond that.
    rows_.reserve(16);
    // id, type, stack, value / 10, special kind, unlock bit, flags
    add_row(kHerb, 10, 20, 10, 0, 0, 1);
    add_row(kLamp, 10, 9, 5, 0, 0, 1);
    add_row(kStone, 10, 9, 0, 0, 0, 1);
    add_row(kUnlock0, 10, 1, 10, 5, 0, 1);
    add_row(kUnlock8, 10, 1, 10, 5, 0x100, 1);
    // Type 7 makes this an individual item in slot(), with a plus instead of a count. Its value of
    // 30 stands for a price of 300.
    add_row(kSword, 7, 0, 30, 0, 0, 1);
    add_row(kExpansion, 11, 1, 0, 7, 0, 1);
    add_row(kAppraiser, 10, 9, 1, 1, 0, 1);
    add_row(kTransferer, 10, 9, 1, 6, 0, 1);
    add_row(kExtra, 10, 9, 1, 3, 0, 1);
    add_row(kScroll, 10, 9, 1, 0, 0, 0);
    // Both limits count slots, not pieces. The storage's small limit of 3 lets the storage tests
    // fill it with three items.
    vd::game_record().items.limit = 20;
    vd::game_record().strage.limit = 3;
  }
  // The camp's processes are released first, while the texts and the rows their menus were built
  // from are still there. The global tables and the record are cleared after that, and the base
  // fixture goes last because the input is still reached through its shell.
  void TearDown() override {
    while (CProcess* body = vc::camp_process().body) body->Release();
    ::ClearToplevelDrawHooks();
    varune::bt_text_table().groups.clear();
    varune::bt_text_table().needs_loading = true;
    varune::BtlSortMode = saved_sort_;
    DrawingRectangle = saved_rect_;
    vd::reset_game_record();
    vd::reset_rule_caches();
    // Lifts the Ctrl key whatever state the test left it in, since a held key changes how many
    // pieces a decision takes.
    shell->input.keys[sys::DIK_LCONTROL] = 0;
    CampTest::TearDown();
  }

  // Writes the fields at their byte offsets in an otherwise zero row. The value goes to offset 20
  // and the stack size to 24, although the parameters come in the other order. The value is a
  // tenth of the price, so 5 sells and buys at 50. For a weapon the word at 24 is not a stack size
  // but its slot bits, which the wearing test uses.
  void add_row(std::int32_t id, std::int32_t type, std::int32_t stack, std::int32_t value, std::int32_t kind,
               std::int32_t unlock, std::uint8_t flags) {
    unitinf_t row{};
    varune::fld_detail::store_i32(row.bytes + 0, id);
    varune::fld_detail::store_i32(row.bytes + 12, type);
    varune::fld_detail::store_i32(row.bytes + 20, value);
    varune::fld_detail::store_i32(row.bytes + 24, stack);
    varune::fld_detail::store_i32(row.bytes + 32, kind);
    varune::fld_detail::store_i32(row.bytes + 36, unlock);
    row.bytes[68] = flags;
    rows_.push_back(row);
  }
  // Returns a pointer into rows_, or null for an id that was not added. A row must therefore be
  // added before a slot or a shop good is made from its id.
  unitinf_t* row(std::int32_t id) {
    for (unitinf_t& r : rows_)
      if (r.id() == id) return &r;
    return nullptr;
  }
  // Types 7 to 9 become individual items: the equipment flag is set, the plus is stored and the
  // count stays 0, whatever count was passed. Other goods take the count and ignore the plus. So
  // slot(kSword, 0, 5) is a +5 sword and slot(kLamp, 3) a stack of three.
  vd::item_t slot(std::int32_t id, std::int32_t count = 1, std::int32_t plus = 0) {
    vd::item_t s;
    s.id = id;
    s.info = row(id);
    if (s.info && s.info->type() >= 7 && s.info->type() <= 9) {
      s.flags |= vd::item_t::equipment;
      s.set_level(plus);
      s.count = 0;
    } else {
      s.count = count;
    }
    return s;
  }
  // Hands out the store's own vector for change, so a test can assign a whole set of slots at once
  // and later read back what the menus left there. An assignment bypasses the store's limit.
  std::vector<vd::item_t>& Store(vd::item_store_t& store) { return vd::item_store_t::slots_for_change(store); }
  std::vector<vd::item_t>& Inventory() { return Store(vd::game_record().items); }
  std::vector<vd::item_t>& Storage() { return Store(vd::game_record().strage); }
  std::vector<vd::item_t>& Box() { return Store(vd::game_record().delivery); }

  // A facility over the io; its command menu.
  std::shared_ptr<vc::command_menu_t> Open(std::shared_ptr<vc::facilitator_t> facility) {
    // An answer of 1 is the launch succeeding. The frame that follows lets the new command menu
    // take one step before a test works with it.
    EXPECT_EQ(vc::launch_camp_process(io, std::move(facility)), 1);
    auto commands = Top<vc::command_menu_t>();
    Frame(0.05);
    return commands;
  }
  // A shop (kind 0, or 2 the exchange) selling `goods`.
  vc::shop_t* OpenShop(std::vector<std::int32_t> goods, std::int32_t kind = 0, std::int32_t expansions = 0) {
    auto shop = std::make_shared<vc::shop_t>(kind, std::vector<std::int32_t>{});
    // The shop borrows these rows from the fixture and does not own them. The order given here is
    // the order of the list's rows, which the tests rely on when they pick a row by number.
    for (std::int32_t id : goods) shop->goods.units.push_back(row(id));
    shop->goods.limit = expansions;
    // The expansion is a copy of its row that the shop owns through goods.own, with the raw
    // pointer in units referring to that copy. It is added last, so it is the row after the given
    // goods. The number of expansions becomes the goods' limit.
    if (expansions) {
      shop->goods.own = std::make_shared<unitinf_t>(*row(kExpansion));
      shop->goods.units.push_back(shop->goods.own.get());
    }
    // The raw pointer lets a test read flags such as bought and sold afterwards. It does not keep
    // the shop alive, so it must not be used once the camp's process is released.
    vc::shop_t* raw = shop.get();
    commands_ = Open(shop);
    return raw;
  }
  // Decides the command on the command menu; the list it opened.
  std::shared_ptr<vc::itemlike_menu_t> Command(std::int32_t id) {
    auto state = Press();
    const any::CAny value(id);
    // The menu kept from Open is used if there is one; otherwise the topmost command menu is
    // looked up. A loop that opens a new facility has to store the new menu in commands_, or the
    // command would go to the old one.
    commands_ = commands_ ? commands_ : Top<vc::command_menu_t>();
    // The handler is called directly with the command's id as the value. The entry under the
    // cursor is passed along unchanged, so the cursor need not stand on the command being decided.
    commands_->on_decide(commands_->current_entry(), &value, state, false);
    return Top<vc::itemlike_menu_t>();
  }
  template <class T>
  std::shared_ptr<T> Top() {
    return TopNode<T>();
  }
  static varune::inputter::state_t Press() { return PressState(); }
  static std::vector<std::string> Texts(const vc::menu_node_t& node) {
    std::vector<std::string> out;
    if (!node.menu) return out;
    const menu_t& m = *node.menu;
    for (int i = 0; i < m.item_count(); ++i) {
      const menu2::CMenu2Item* item = m.grid->GetItem({0, i});
      // The prefix the menu puts before each line is cut off, so the tests compare the bare text.
      // The min keeps substr within the string when a line is shorter than the prefix, where it
      // would otherwise throw.
      out.push_back(item ? item->text.substr(std::min(item->text.size(), m.prefix.size())) : "");
    }
    return out;
  }
  // The row lines of a list with their enabled answer and colour.
  static std::vector<std::pair<const vc::itemlike_data_t*, bool>> Rows(const vc::menu_node_t& node) {
    // Lines whose value is not a row, such as the heading, are passed over, so index n here is the
    // n-th row and not the n-th line. The data pointers are borrowed from the list; read the rows
    // again after a decision that refills it.
    std::vector<std::pair<const vc::itemlike_data_t*, bool>> out;
    for (int i = 0; node.menu && i < node.menu->item_count(); ++i) {
      if (const vc::row_value_t* r = vc::row_of(node.menu->value_at(i))) out.emplace_back(r->first.get(), r->second);
    }
    return out;
  }
  // Turns a row number as counted by Rows into the line number that Decide wants. The counter
  // moves only on lines that hold a row, because the && tests that first. With no menu, or fewer
  // rows than asked for, the answer is -1.
  static int RowLine(const vc::menu_node_t& node, int n) {
    for (int i = 0, seen = 0; node.menu && i < node.menu->item_count(); ++i) {
      if (vc::row_of(node.menu->value_at(i)) && seen++ == n) return i;
    }
    return -1;
  }
  void Decide(vc::menu_node_t& node, int line) { DecideLine(node, line); }
  // Decides the value on a quantity menu.
  static void DecideValue(vc::menu_node_t& node, const any::CAny& value) {
    // No entry is passed, so the value alone says what was decided. This also lets a test decide
    // on a menu that shows just a message.
    auto state = Press();
    node.on_decide(nullptr, &value, state, false);
  }
  int Cursor(const vc::menu_node_t& node) const { return node.menu->pending_row; }
  // The first line texts of the open message boxes, oldest first.
  std::vector<std::string> Boxes() {
    std::vector<std::string> out;
    if (!Scene()) return out;
    Scene()->draw_list.for_each([&](varune::draw::node_t& node) {
      // Message boxes are told from other menus by their draw priority, since both are menu_t
      // nodes in the same draw list. The text taken is that of the box's first line.
      if (node.priority != varune::Interface::kMsgboxDrawOrder) return;
      if (auto* box = dynamic_cast<menu_t*>(&node)) {
        const menu2::CMenu2Item* item = box->grid->GetItem({0, 0});
        out.push_back(item ? item->text : "");
      }
    });
    return out;
  }
  void AnswerBox(std::int64_t answer) {
    menu_t* box = nullptr;
    Scene()->draw_list.for_each([&](varune::draw::node_t& node) {
      // Each match overwrites the one before, so the last box in the draw list is answered, which
      // is the newest when several are open.
      if (node.priority == varune::Interface::kMsgboxDrawOrder) box = dynamic_cast<menu_t*>(&node);
    });
    ASSERT_TRUE(box && box->on_decide);
    auto state = Press();
    const any::CAny value(static_cast<std::int32_t>(answer));
    box->on_decide(state, box->grid->GetItem({0, 1}), &value, false);
  }
  static bool Has(const std::vector<std::string>& texts, const std::string& part) {
    return std::any_of(texts.begin(), texts.end(), [&](const std::string& t) { return t.find(part) != std::string::npos; });
  }

  // Plus limit 5, top cost 1000, factor 0.5, step 100: costs 0, 180, 260,
  // 420, 600, 1000 (each lower one (above x 0.5 + 100) / 10, in tens).
  void SetRefineCosts() {
    // The four cells are the plus limit, the top cost, the factor and the step. With a limit of 5
    // the table has six entries, one for each plus from 0 to 5. The tests read the costs back from
    // the table instead of repeating the figures.
    config.cells[10] = varune::variant_t(static_cast<std::int32_t>(5));
    config.cells[11] = varune::variant_t(static_cast<std::int32_t>(1000));
    config.cells[12] = varune::variant_t(0.5f);
    config.cells[13] = varune::variant_t(static_cast<std::int32_t>(100));
    // The cost table is kept in a cache, so it has to be dropped after the cells change; a table
    // built earlier would otherwise stay in use.
    vd::reset_rule_caches();
  }

  // Shared with the camp process that Open launches, so a test can change its switches while the
  // menus are open and read its log afterwards.
  std::shared_ptr<trade_io_t> io = std::make_shared<trade_io_t>();
  std::shared_ptr<vc::command_menu_t> commands_;
  testsupport::FakeConfig config;

 private:
  // The addresses of these elements are handed out as item info and shop goods, so the vector must
  // not be resized past its reserved room or cleared while a menu is open.
  std::vector<unitinf_t> rows_;
  DrawingRect saved_rect_{};
  std::int32_t saved_sort_ = 2;
};

// ---------------------------------------------------------------------------
// The shop.

TEST_F(Trade, PurchaseQuantitiesByMoneyRoomAndCurrency) {
  struct Case {
    const char* what;
    std::int32_t shop_kind;
    std::int32_t money;  // money, or the exchange's tokens
    std::vector<vd::item_t> inventory;
    std::int32_t limit;
    std::int32_t good;
    bool ctrl;
    std::vector<std::string> lines;
    int cursor;  // -1: a message
  };
  // A herb costs 100. With 100 in hand one piece is offered, with 99 only a message. In the full
  // inventory two stacks of 18 and 15 can still grow to 20, which leaves room for 2 + 5 = 7. The
  // cursor normally stands on the single piece, index 6 of those lines; with Ctrl it stands on the
  // most, and 350 pays for 3 at index 0.
  const Case cases[] = {
      {"money for exactly one", 0, 100, {}, 20, kHerb, false, {"1 pcs", "Leave"}, 0},
      {"one short", 0, 99, {}, 20, kHerb, false, {"No money"}, -1},
      {"tokens one short", 2, 99, {}, 20, kHerb, false, {"No currency"}, -1},
      {"a full inventory tops up its stacks", 0, 100000, {slot(kHerb, 18), slot(kHerb, 15)}, 2, kHerb, false,
       {"7 pcs", "6 pcs", "5 pcs", "4 pcs", "3 pcs", "2 pcs", "1 pcs", "Leave"}, 6},
      {"Ctrl puts the cursor on the most", 0, 350, {}, 20, kHerb, true, {"3 pcs", "2 pcs", "1 pcs", "Leave"}, 0},
      {"an unlock without a bit has no room", 0, 1000, {}, 20, kUnlock0, false, {"No room"}, -1},
      {"an unlock with a bit offers one", 0, 1000, {}, 20, kUnlock8, false, {"1 pcs", "Leave"}, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Inventory() = c.inventory;
    vd::game_record().items.limit = c.limit;
    vd::set_ivalue(3, c.money);
    // Money and tokens are given the same amount, so a case differs only in which of them its kind
    // of shop looks at.
    varune::story::variables().script.set_int("TMP_KOTODAMA", c.money);
    if (c.shop_kind == 2) {
      // The exchange's price is the value word's top bits.
      varune::fld_detail::store_u32(row(kHerb)->bytes + 20, (100u << 21) | 10u);
    } else {
      // The rows live on from case to case, so the plain value has to be written back after the
      // exchange case has put a token price of 100 into the top bits.
      varune::fld_detail::store_u32(row(kHerb)->bytes + 20, 10u);
    }
    OpenShop({kHerb, kUnlock0, kUnlock8}, c.shop_kind);
    auto list = Command(c.shop_kind == 2 ? vc::kExchangeCommand : vc::kBuyCommand);
    ASSERT_TRUE(list);
    // The shop is always opened with the same three goods in this order, so the good names its row
    // number.
    const int line = RowLine(*list, c.good == kHerb ? 0 : c.good == kUnlock0 ? 1 : 2);
    // The key is held only while the good is decided, as that is when the quantity menu chooses
    // its cursor line.
    shell->input.keys[sys::DIK_LCONTROL] = c.ctrl ? 0x80 : 0;
    Decide(*list, line);
    shell->input.keys[sys::DIK_LCONTROL] = 0;
    auto quantity = Top<vc::sell_menu_t>();
    ASSERT_TRUE(quantity);
    EXPECT_EQ(Texts(*quantity), c.lines);
    if (c.cursor >= 0) {
      EXPECT_EQ(Cursor(*quantity), c.cursor);
    }
    // A refusal still opens a quantity menu, with the message as its one line; the sound is what
    // marks it as a refusal.
    EXPECT_EQ(sounds.back(), c.cursor < 0 ? "se003" : "se001");
    while (CProcess* body = vc::camp_process().body) body->Release();
  }
}

TEST_F(Trade, PurchaseRowsShowOwnedPiecesAndAZeroValueGoodIsGrey) {
  Inventory() = {slot(kHerb, 3), slot(kHerb, 2)};
  // Bit 8 of value 17 is the unlock bit that kUnlock8's row names, so setting it makes the unlock
  // an owned good.
  vd::set_ivalue(17, 0x100);
  OpenShop({kHerb, kStone, kUnlock8});
  auto list = Command(vc::kBuyCommand);
  ASSERT_TRUE(list);
  const auto rows = Rows(*list);
  ASSERT_EQ(rows.size(), 3u);
  // The owned figure adds up all stacks of the good, here 3 + 2 = 5, followed by the price of 10 x
  // 10.
  EXPECT_EQ(rows[0].first->right_text(), "    5    100");
  EXPECT_TRUE(rows[0].second);
  EXPECT_FALSE(rows[1].second) << "a good of value 0";
  EXPECT_EQ(rows[1].first->colour(false), vc::kRowGrey);
  EXPECT_EQ(rows[2].first->right_text(), "    1    100") << "the unlock is owned";
  // The heading counts slots in use, so two stacks holding five pieces show as 2 of 20.
  EXPECT_EQ(Texts(*list).front(), "Buy 2/20");
}

// A shop with more goods than a page shows the page arrows, and they turn.
TEST_F(Trade, AShopOfManyGoodsHasPageArrows) {
  // Ten goods fill one page exactly and eleven are the first to need a second, so the two sizes
  // check both sides of the limit.
  for (const std::size_t n : {10u, 11u}) {
    OpenShop(std::vector<std::int32_t>(n, kHerb));
    auto list = Command(vc::kBuyCommand);
    ASSERT_TRUE(list) << n;
    const bool paged = n > 10;
    EXPECT_EQ(list->menu->button(menu_t::left_slot) != nullptr, paged) << n;
    EXPECT_EQ(list->menu->button(menu_t::right_slot) != nullptr, paged) << n;
    if (paged) {
      auto* pages = dynamic_cast<vc::packed_itemlike_plugin_t*>(list->plugin.get());
      ASSERT_NE(pages, nullptr);
      EXPECT_TRUE(pages->turn_page(1, false));
      // The top list is fetched again after the turn, because the page is filled anew and the
      // check must look at what is shown now.
      auto turned = Top<vc::itemlike_menu_t>();
      ASSERT_TRUE(turned);
      EXPECT_EQ(Rows(*turned).size(), 1u) << "the eleventh good on page 2";
      EXPECT_TRUE(turned->menu->button(menu_t::left_slot)) << "the arrows are made again with the page";
    }
    while (CProcess* body = vc::camp_process().body) body->Release();
    commands_.reset();
  }
}

TEST_F(Trade, APurchaseStopsWhereTheInventoryRefusesAndPaysOnlyWhatItGot) {
  vd::set_ivalue(3, 1000);
  // Five pieces are decided below and the money would pay for ten, but the third ask is refused.
  // Two pieces arrive, and 1000 - 2 x 100 leaves 800: the charge follows the pieces received and
  // not the number decided.
  io->takes_allowed = 2;
  vc::shop_t* shop = OpenShop({kHerb});
  auto list = Command(vc::kBuyCommand);
  Decide(*list, RowLine(*list, 0));
  auto quantity = Top<vc::sell_menu_t>();
  ASSERT_TRUE(quantity);
  // The sounds of opening the list and the menu are dropped, so the comparison below sees just the
  // purchase's own sound.
  sounds.clear();
  DecideValue(*quantity, any::CAny(5));
  EXPECT_EQ(vd::get_ivalue(3), 800);
  ASSERT_EQ(Inventory().size(), 1u);
  EXPECT_EQ(Inventory()[0].count, 2);
  EXPECT_EQ(sounds, std::vector<std::string>{"se087"});
  EXPECT_TRUE(shop->bought);
  EXPECT_FALSE(shop->sold);
  EXPECT_FALSE(quantity->container) << "the purchase closes the quantity menu";
  EXPECT_EQ(Rows(*list)[0].first->right_text(), "    2    100") << "the list shows the new count";
}

TEST_F(Trade, TheLastStorageExpansionHidesItsGoodAndTheNoticeShowsTheNewLimit) {
  // A base of 10 slots and a step of 5 give the 15 in the notice after one expansion.
  vd::storage_settings() = std::array<std::int32_t, 3>{10, 30, 5};
  // Two prices are listed, but the shop below is opened for one expansion. The first purchase
  // costs the first entry, 5000 - 500 = 4500, and the good disappears although a second price
  // exists.
  WriteProgramFile("data/btExpansion.dat", testsupport::fld_table(4, {"i32:500", "i32:800"}));
  // Drops a table loaded earlier, so that the file just written is read. The unload at the end
  // does the same for the tests that follow.
  varune::info::expansion_table().unload();
  vd::set_ivalue(3, 5000);
  OpenShop({kHerb}, 0, 1);
  auto list = Command(vc::kBuyCommand);
  ASSERT_EQ(Rows(*list).size(), 2u);
  EXPECT_EQ(Rows(*list)[1].first->right_text(), "    0    500");
  Decide(*list, RowLine(*list, 1));
  auto quantity = Top<vc::sell_menu_t>();
  ASSERT_TRUE(quantity);
  EXPECT_EQ(Texts(*quantity), (std::vector<std::string>{"1 pcs", "Leave"}));
  DecideValue(*quantity, any::CAny(1));
  // The count of expansions is kept in value 17 from bit 12 up, so one expansion reads 0x1000. The
  // same value holds the unlock bits lower down, such as 0x100.
  EXPECT_EQ(vd::get_ivalue(17), 0x1000);
  EXPECT_EQ(vd::get_ivalue(3), 4500);
  EXPECT_TRUE(Has(Boxes(), "Storage now holds 15"));
  EXPECT_EQ(Rows(*list).size(), 1u) << "the expansion good is hidden on the next fill";
  varune::info::expansion_table().unload();
}

TEST_F(Trade, ASaleTakesFromTheChosenSlotThenForwardThenBack) {
  vd::set_ivalue(3, 0);
  // Ten lamps are spread over three slots with a herb between them. The sale starts at slot 1, the
  // stack of four, so it has to look both after and before the chosen slot to find the rest.
  Inventory() = {slot(kLamp, 3), slot(kLamp, 4), slot(kHerb, 1), slot(kLamp, 3)};
  vc::shop_t* shop = OpenShop({});
  auto list = Command(vc::kSellCommand);
  ASSERT_TRUE(list);
  EXPECT_EQ(Rows(*list)[1].first->right_text(), "x4     50");
  Decide(*list, RowLine(*list, 1));
  auto quantity = Top<vc::buy_menu_t>();
  ASSERT_TRUE(quantity);
  // The most offered is the number of lamps in the whole inventory, 3 + 4 + 3, while the row
  // itself shows only its own stack of 4.
  EXPECT_EQ(Texts(*quantity).front(), "sell 10");
  DecideValue(*quantity, any::CAny(10));
  // Slot 1 gives its 4 and disappears, which moves the last lamps from index 3 to 2. Those give 3
  // of the remaining 6, and the last 3 come from index 0. Ten lamps at 50 bring 500.
  EXPECT_EQ(io->log, (std::vector<std::string>{"remove 1 10", "remove 2 6", "remove 0 3"}));
  EXPECT_EQ(vd::get_ivalue(3), 500);
  ASSERT_EQ(Inventory().size(), 1u);
  EXPECT_EQ(Inventory()[0].id, kHerb);
  EXPECT_TRUE(shop->sold);
  EXPECT_EQ(sounds.back(), "se087");
}

TEST_F(Trade, TheMoneyCapLimitsASale) {
  struct Case {
    const char* what;
    std::int32_t money;
    std::vector<std::string> lines;
    std::int32_t sell;
    std::int32_t money_after;
    std::size_t pieces_left;
  };
  // The cap is 1000; a lamp sells for 50.
  const Case cases[] = {
      {"room for none", 990, {"Too rich"}, 1, 990, 6},
      {"room for four of six", 800, {"sell 4", "sell 3", "sell 2", "sell 1", "Leave"}, 4, 1000, 2},
  };
  // At 990 one lamp would bring 1040, which is over the cap, so none can be sold. At 800 there is
  // room for (1000 - 800) / 50 = 4 of the six.
  config.cells[vc::kMoneyCapConfig] = varune::variant_t(static_cast<std::int32_t>(1000));
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    vd::set_ivalue(3, c.money);
    Inventory() = {slot(kLamp, 3), slot(kLamp, 3)};
    OpenShop({});
    auto list = Command(vc::kSellCommand);
    Decide(*list, RowLine(*list, 0));
    auto quantity = Top<vc::buy_menu_t>();
    ASSERT_TRUE(quantity);
    EXPECT_EQ(Texts(*quantity), c.lines);
    sounds.clear();
    // In the first case the menu holds just its message, so deciding a value on it must change
    // neither the money nor the stock.
    DecideValue(*quantity, any::CAny(c.sell));
    EXPECT_EQ(vd::get_ivalue(3), c.money_after);
    // Pieces are added up over the slots, because a sale may empty one slot and carry on in the
    // next.
    std::size_t left = 0;
    for (const vd::item_t& s : Inventory()) left += static_cast<std::size_t>(s.count);
    EXPECT_EQ(left, c.pieces_left);
    while (CProcess* body = vc::camp_process().body) body->Release();
  }
}

TEST_F(Trade, AnIndividualItemSellsWithItsOwnLine) {
  vd::set_ivalue(3, 0);
  // The sword is an individual item with a count of 0, so there is no quantity to choose: the menu
  // offers the single sale at 30 x 10 = 300.
  Inventory() = {slot(kSword, 0, 0)};
  OpenShop({});
  auto list = Command(vc::kSellCommand);
  EXPECT_EQ(Rows(*list)[0].first->right_text(), "   300");
  Decide(*list, RowLine(*list, 0));
  auto quantity = Top<vc::buy_menu_t>();
  ASSERT_TRUE(quantity);
  EXPECT_EQ(Texts(*quantity), (std::vector<std::string>{"Sell it", "Leave"}));
  DecideValue(*quantity, any::CAny(1));
  EXPECT_TRUE(Inventory().empty());
  EXPECT_EQ(vd::get_ivalue(3), 300);
}

// Where the purchase draws: the command menu, the list beside it, the
// quantity menu beside the list's line; a flash after all of them.
TEST_F(Trade, TheQuantityMenuDrawsBesideTheListAndAFlashOverEverything) {
  vd::set_ivalue(3, 1000);
  OpenShop({kHerb, kLamp});
  auto list = Command(vc::kBuyCommand);
  ASSERT_TRUE(list);
  // A frame is run before the positions are read, here and after the quantity menu opens, so that
  // the menus have been laid out.
  Frame(0.05);
  Decide(*list, RowLine(*list, 0));
  auto quantity = Top<vc::sell_menu_t>();
  ASSERT_TRUE(quantity);
  Frame(0.05);
  const float list_x = list->menu->origin.x;
  // The quantity menu's area below starts 462 right of the list. A list of that width, centred in
  // 1280 and moved 50 to the left, starts at (1280 - 462) / 2 - 50 = 359.
  EXPECT_EQ(list_x, 359.0f) << "centred, 50 left of the middle";
  EXPECT_GT(quantity->menu->origin.x, list_x + 400) << "beside the list";
  vc::make_solid_flash(*Scene());
  // Recording starts after the flash has been made and covers one frame. The hooks are run by hand
  // after that frame, which is what puts the flash behind the widgets in the recorded order.
  Observe();
  Frame(0.05);
  ::RunToplevelDrawHooks();
  sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
  camptest::ExpectDrawOrder(draws, {
                                       {"command menu", 60, 120, list_x - 8, 300},
                                       {"list", list_x, 133, list_x + 400, 470},
                                       // (left of the status panel at 906)
                                       {"quantity menu", list_x + 462, 150, 905, 400},
                                   });
  ASSERT_FALSE(draws.empty());
  // A vertex of 20 bytes is four floats of position and one packed colour, with no texture
  // coordinates; this layout is how the flash is recognised.
  EXPECT_EQ(draws.back().stride, 20u) << "the flash last";
  EXPECT_EQ(draws.back().f(1, 0), 1280.0f);
}

// ---------------------------------------------------------------------------
// The refinery.

TEST_F(Trade, RefineStepsFromThePlusAndTheCostTable) {
  SetRefineCosts();
  // Entry n is the price of the step that reaches plus n, so raising from 4 to 5 costs costs[5].
  const std::vector<std::int32_t>& costs = vd::level_value_table();
  ASSERT_EQ(costs.size(), 6u);
  const std::int32_t c1 = costs[1], c2 = costs[2];
  struct Case {
    std::int32_t plus;
    std::int32_t money;
    bool ignore_money;
    bool answer;
    vc::refine_options_t options;
  };
  // An option pairs a number of steps with the total change of money, so the amounts add up from
  // line to line. Steps from a negative plus up to +1 cost costs[1] each: from -2 that is three
  // times c1 before c2 comes in. Money that covers three steps exactly allows all three. The
  // answer is false just for an item already at the limit; too little money still answers true,
  // with no options.
  const Case cases[] = {
      {4, 0, true, true, {{1, -costs[5]}}},
      {5, 0, true, false, {}},
      {-2, 0, true, true, {{1, -c1}, {2, -2 * c1}, {3, -3 * c1}, {4, -3 * c1 - c2}, {5, -3 * c1 - c2 - costs[3]},
                           {6, -3 * c1 - c2 - costs[3] - costs[4]}, {7, -3 * c1 - c2 - costs[3] - costs[4] - costs[5]}}},
      {0, c1 + c2 + costs[3], false, true, {{1, -c1}, {2, -c1 - c2}, {3, -c1 - c2 - costs[3]}}},
      {0, c1 - 1, false, true, {}},
  };
  for (const Case& c : cases) {
    vc::refine_options_t options;
    EXPECT_EQ(vc::refine_step_options(options, slot(kSword, 0, c.plus), c.money, c.ignore_money), c.answer) << c.plus;
    EXPECT_EQ(options, c.options) << c.plus << " with " << c.money;
  }
}

TEST_F(Trade, RefiningChargesTheAppliedStepsAndFlashes) {
  SetRefineCosts();
  const std::vector<std::int32_t>& costs = vd::level_value_table();
  // Exactly enough for three steps from +0, so that the menu ends at three although the limit of 5
  // would allow more.
  vd::set_ivalue(3, costs[1] + costs[2] + costs[3]);
  Inventory() = {slot(kSword, 0, 0), slot(kSword, 0, 5), slot(kHerb, 1)};
  auto refinery = std::make_shared<vc::refinery_t>();
  vc::refinery_t* raw = refinery.get();
  commands_ = Open(refinery);
  auto list = Command(vc::kRefineCommand);
  ASSERT_TRUE(list);
  const auto rows = Rows(*list);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0].first->colour(rows[0].second), vc::kRowWhite);
  EXPECT_EQ(rows[1].first->colour(rows[1].second), vc::kRowGrey) << "at the top";
  EXPECT_EQ(rows[2].first->colour(rows[2].second), vc::kRowGrey) << "not a weapon";

  // At the top, and not a weapon: their messages.
  for (const auto& [n, text] : std::vector<std::pair<int, std::string>>{{1, "At the top"}, {2, "Not a weapon"}}) {
    Decide(*list, RowLine(*list, n));
    auto steps = Top<vc::refine_menu_t>();
    ASSERT_TRUE(steps);
    EXPECT_EQ(Texts(*steps), std::vector<std::string>{text});
    // A message line carries no step count, so it is decided with an empty value. The menu has to
    // close on that without refining anything.
    DecideValue(*steps, any::CAny());
    EXPECT_FALSE(steps->container) << "the message closes";
  }

  Decide(*list, RowLine(*list, 0));
  auto steps = Top<vc::refine_menu_t>();
  ASSERT_TRUE(steps);
  EXPECT_EQ(Texts(*steps), (std::vector<std::string>{"1 steps", "2 steps", "3 steps", "Leave"}));
  EXPECT_EQ(Cursor(*steps), 2) << "the most steps the money pays for";
  // The io applies only two of three.
  io->refine_cap = 2;
  sounds.clear();
  // Three steps are decided and paid for in the menu, but the io applies two. The charge is taken
  // from the change in the item's plus: c1 + c2 are gone and costs[3] is left.
  DecideValue(*steps, any::CAny(3));
  EXPECT_EQ(Inventory()[0].level(), 2);
  EXPECT_EQ(vd::get_ivalue(3), costs[3]) << "two steps charged";
  EXPECT_TRUE(raw->refined);
  EXPECT_EQ(sounds, (std::vector<std::string>{"ef014", "ef228"}));
  EXPECT_TRUE(::HasToplevelDrawHooks()) << "the flash";
}

// The flash: one full-screen fan from user memory after the widgets,
// fading over half a second of the scene's running time.
class Flash : public Trade {};

TEST_F(Flash, FadesWithTheScenesRunningTimeAndGoesAtHalfASecond) {
  // The flash belongs to a scene, so a facility has to be open before one can be made.
  commands_ = Open(std::make_shared<vc::refinery_t>());
  // A weak pointer is held so that the test does not keep the flash alive itself; it can then see
  // the scene let go of it at the end.
  std::weak_ptr<vc::solid_flash_t> flash = vc::make_solid_flash(*Scene());
  // Runs the hooks once with a new recording and returns the alpha from the colour's top byte, or
  // -1 if nothing was drawn. Vertex 2 is the corner opposite the start, so its position shows that
  // the fan covers the whole screen.
  auto alpha_drawn = [&]() -> int {
    Observe();
    ::RunToplevelDrawHooks();
    sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
    if (draws.empty()) return -1;
    EXPECT_EQ(draws.size(), 1u);
    const auto& d = draws.back();
    EXPECT_EQ(d.type, D3DPT_TRIANGLEFAN);
    EXPECT_EQ(d.primitives, 2u);
    EXPECT_EQ(d.stride, 20u);
    EXPECT_EQ(d.fvf, static_cast<DWORD>(D3DFVF_XYZRHW | D3DFVF_DIFFUSE));
    EXPECT_EQ(d.f(2, 0), 1280.0f);
    EXPECT_EQ(d.f(2, 1), 720.0f);
    return static_cast<int>(d.colour(0) >> 24);
  };
  EXPECT_EQ(alpha_drawn(), 255);
  // Builds an input state with just the two fields the flash is tested on: whether the scene runs,
  // and how much time the step takes.
  auto step = [](bool running, double t) {
    varune::inputter::state_t s;
    s.running = running;
    s.advance_time = t;
    return s;
  };
  flash.lock()->advance(step(true, 0.25));
  // Half of the half second has passed, so the alpha is half of 255, cut down from 127.5 to 127.
  EXPECT_EQ(alpha_drawn(), 127);
  // A step that does not run the scene (a system menu open): time stands.
  flash.lock()->advance(step(false, 0.2));
  EXPECT_EQ(alpha_drawn(), 127);
  // The lock lasts to the end of this statement, so the flash can safely leave the scene during
  // its own step; it is destroyed right after, and the next line sees it expired.
  flash.lock()->advance(step(true, 0.25));
  EXPECT_TRUE(flash.expired()) << "gone in the step that reaches 0.5 s";
  EXPECT_EQ(alpha_drawn(), -1);
}

TEST_F(Flash, TheSceneAdvancesItAndTwoDrawInTheOrderMade) {
  commands_ = Open(std::make_shared<vc::refinery_t>());
  auto first = vc::make_solid_flash(*Scene());
  auto second = vc::make_solid_flash(*Scene());
  // A second colour tells the two apart in the recording. The checks mask off the alpha, which has
  // already begun to fade.
  second->colour = 0xFF00FF00u;
  // Well below the half second, so both flashes are still there to be drawn.
  Frame(0.1);
  EXPECT_GT(first->elapsed, 0.0) << "advanced by the camp's steps";
  Observe();
  ::RunToplevelDrawHooks();
  sys::gfx::SetDrawObserverForTest(nullptr, nullptr);
  ASSERT_EQ(draws.size(), 2u);
  EXPECT_EQ(draws[0].colour(0) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(draws[1].colour(0) & 0xFFFFFF, 0x00FF00u);
}

TEST_F(Flash, TheFlatDrawStateRestoresInItsOrderAfterTheFan) {
  commands_ = Open(std::make_shared<vc::refinery_t>());
  vc::make_solid_flash(*Scene());
  // Taking the log also empties it, so the calls read below are those of the hooks alone.
  sys::gfx::TakeCallLog();
  ::RunToplevelDrawHooks();
  const std::vector<std::string> log = sys::gfx::TakeCallLog();
  // The fan is the call with type 6, two primitives and a stride of 20. What comes after it is the
  // restoring of the device's state.
  const auto fan = std::find_if(log.begin(), log.end(),
                                [](const std::string& c) { return c.rfind("DrawPrimitiveUP(6, 2, 20)", 0) == 0; });
  ASSERT_NE(fan, log.end());
  // Each call up to its second argument ("SetSamplerState(1, 6"), or its
  // first for the others.
  std::vector<std::string> after;
  for (auto it = fan + 1; it != log.end(); ++it) {
    // Only the setters are compared; other calls in the log say nothing about the order of
    // restoring.
    if (it->rfind("Set", 0) != 0) continue;
    // Cuts a call down to what identifies it and drops the restored value. A sampler call keeps
    // two arguments, the sampler and the state. A call with a single argument has no comma and is
    // cut at its closing bracket, so its argument stays for now.
    std::size_t cut = it->find(',');
    if (it->rfind("SetSamplerState", 0) == 0 && cut != std::string::npos) cut = it->find(',', cut + 1);
    after.push_back(it->substr(0, cut == std::string::npos ? it->find(')') : cut));
  }
  // The blend record first (its render and stage states)...
  const auto samplers_from = std::find_if(after.begin(), after.end(), [](const std::string& c) {
    return c.rfind("SetSamplerState", 0) == 0;
  });
  // Everything before the first sampler call counts as the blend record. The split is what lets
  // this part be checked by kind of call and the rest by exact order.
  const std::vector<std::string> blend(after.begin(), samplers_from);
  EXPECT_TRUE(std::find(blend.begin(), blend.end(), "SetRenderState(" + std::to_string(D3DRS_SRCBLEND)) != blend.end())
      << ::testing::PrintToString(blend);
  for (const std::string& c : blend) {
    EXPECT_TRUE(c.rfind("SetRenderState", 0) == 0 || c.rfind("SetTextureStageState", 0) == 0) << c;
  }
  // ...then the sampler pairs from the last (the second sampler of a pair
  // first), the render states from the last, the index buffer, the stream,
  // the texture, the format.
  std::vector<std::string> expected;
  // The states are listed first to last and the loop below walks them backwards, the way a stack
  // of saved states is undone. A state added to one end of the flat draw state has to be added at
  // the same end here.
  const int samplers[] = {D3DSAMP_MINFILTER, D3DSAMP_MAGFILTER, D3DSAMP_MIPFILTER, D3DSAMP_MIPMAPLODBIAS,
                          D3DSAMP_MAXMIPLEVEL, D3DSAMP_MAXANISOTROPY, D3DSAMP_ADDRESSU, D3DSAMP_ADDRESSV,
                          D3DSAMP_ADDRESSW, D3DSAMP_BORDERCOLOR};
  for (int i = 9; i >= 0; --i) {
    expected.push_back("SetSamplerState(1, " + std::to_string(samplers[i]));
    expected.push_back("SetSamplerState(0, " + std::to_string(samplers[i]));
  }
  const int states[] = {D3DRS_CULLMODE, D3DRS_LIGHTING, D3DRS_SPECULARENABLE, D3DRS_FOGENABLE, D3DRS_ZENABLE,
                        D3DRS_ZWRITEENABLE, D3DRS_ZFUNC, D3DRS_DEPTHBIAS, D3DRS_SLOPESCALEDEPTHBIAS,
                        D3DRS_ALPHATESTENABLE, D3DRS_ALPHAFUNC, D3DRS_ALPHAREF, D3DRS_ALPHABLENDENABLE};
  // Thirteen render states, again from the last to the first.
  for (int i = 12; i >= 0; --i) expected.push_back("SetRenderState(" + std::to_string(states[i]));
  for (const char* call : {"SetIndices(", "SetStreamSource(0", "SetTexture(0", "SetFVF("}) expected.push_back(call);
  std::vector<std::string> rest(samplers_from, after.end());
  for (std::string& c : rest) {
    // The binding calls compare by name (and stream or stage).
    for (const char* call : {"SetIndices(", "SetFVF("}) {
      // These two calls still carry their one argument after the cut, so it is dropped here. The
      // stream and the texture calls already end at their number and match as they are.
      if (c.rfind(call, 0) == 0) c = call;
    }
  }
  EXPECT_EQ(rest, expected);
}

// ---------------------------------------------------------------------------
// Storage and delivery.

TEST_F(Trade, EntrustMovesOnePieceOrTheWholeStackWithCtrl) {
  struct Case {
    bool ctrl;
    std::vector<vd::item_t> storage;
    std::int32_t left, stored;
  };
  // Of five lamps the plain decision moves one and leaves four, and Ctrl moves the stack. In the
  // last case the storage has its three slots in use, so only the stack of 7 can grow: it takes 2
  // up to the stack size of 9, and 3 lamps stay behind.
  const Case cases[] = {
      {false, {}, 4, 1},
      {true, {}, 0, 5},
      {true, {slot(kLamp, 7), slot(kHerb, 1), slot(kSword)}, 3, 9},  // only what fits on the stack
  };
  for (const Case& c : cases) {
    Inventory() = {slot(kLamp, 5)};
    Storage() = c.storage;
    commands_ = Open(std::make_shared<vc::storage_t>());
    auto list = Command(vc::kEntrustCommand);
    ASSERT_TRUE(list);
    EXPECT_EQ(Texts(*list).front(), "Entrust " + std::to_string(c.storage.size()) + "/3");
    shell->input.keys[sys::DIK_LCONTROL] = c.ctrl ? 0x80 : 0;
    sounds.clear();
    Decide(*list, RowLine(*list, 0));
    shell->input.keys[sys::DIK_LCONTROL] = 0;
    EXPECT_EQ(sounds, std::vector<std::string>{"se001"});
    // An emptied slot is removed from the store, so an empty inventory stands for a count of 0.
    EXPECT_EQ(Inventory().empty() ? 0 : Inventory()[0].count, c.left) << c.ctrl;
    EXPECT_EQ(Storage().empty() ? 0 : Storage()[0].count, c.stored) << c.ctrl;
    while (CProcess* body = vc::camp_process().body) body->Release();
  }
}

TEST_F(Trade, DeliveryRowsGoToTheInventoryAndTakeAllToTheStorage) {
  Box() = {slot(kLamp, 2), slot(kHerb, 1)};
  commands_ = Open(std::make_shared<vc::delivery_t>());
  auto list = Command(vc::kDeliveryCommand);
  ASSERT_TRUE(list);
  const auto texts = Texts(*list);
  // The heading counts the inventory's slots and not the box's, since the inventory is where a
  // single row goes.
  EXPECT_EQ(texts[0], "Delivery 0/20");
  EXPECT_TRUE(Has(texts, "Take all"));
  // The take-all line is itself a row and comes first, so the box's first item is row 1.
  Decide(*list, RowLine(*list, 1));  // the lamp
  ASSERT_EQ(Inventory().size(), 1u);
  EXPECT_EQ(Inventory()[0].id, kLamp);
  EXPECT_TRUE(Storage().empty());
  // Take all: the query, no changes nothing; yes moves the box.
  Decide(*list, RowLine(*list, 0));
  EXPECT_TRUE(Has(Boxes(), "Take all?"));
  AnswerBox(0);
  // One of the two lamps went to the inventory before, so the box still has both of its slots,
  // each with one piece. The answer no leaves them there.
  EXPECT_EQ(Box().size(), 2u);
  Decide(*list, RowLine(*list, 0));
  AnswerBox(1);
  EXPECT_TRUE(Box().empty());
  EXPECT_EQ(Storage().size(), 2u);
  EXPECT_TRUE(Has(Boxes(), "Taken"));
}

TEST_F(Trade, TakeAllRefusesOrTakesWhatFits) {
  struct Case {
    const char* what;
    std::vector<vd::item_t> box, storage;
    bool enabled;
    std::string first_box;  // after deciding (and answering yes)
    std::string second_box;
    std::size_t left_in_box;
  };
  // The full storage holds a lamp, a sword and a scroll in its three slots. A herb finds neither a
  // slot nor a stack, so the take is refused. Two lamps join the one already there. With both in
  // the box the lamps go and the herb stays, which leaves one slot in the box and changes both
  // texts.
  const Case cases[] = {
      {"an empty box", {}, {}, false, "Box empty", "", 0},
      {"a full storage, nothing stacks", {slot(kHerb, 1)}, {slot(kLamp, 1), slot(kSword), slot(kScroll, 1)}, false,
       "Storage full", "", 1},
      {"everything stacks onto a full storage", {slot(kLamp, 2)}, {slot(kLamp, 1), slot(kSword), slot(kScroll, 1)},
       true, "Take all?", "Taken", 0},
      {"part fits", {slot(kLamp, 2), slot(kHerb, 1)}, {slot(kLamp, 1), slot(kSword), slot(kScroll, 1)}, true,
       "Take what fits?", "Some left", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Box() = c.box;
    Storage() = c.storage;
    commands_ = Open(std::make_shared<vc::delivery_t>());
    auto list = Command(vc::kDeliveryCommand);
    ASSERT_TRUE(list);
    // The pointer is taken out of a temporary vector but refers to data the list owns, so it
    // remains good while the list is open. The colour is asked for as if the row were enabled, so
    // grey comes from the row's own judgement.
    const auto* line = Rows(*list).front().first;
    EXPECT_EQ(line->colour(true), c.enabled ? vc::kRowWhite : vc::kRowGrey);
    sounds.clear();
    Decide(*list, RowLine(*list, 0));
    EXPECT_EQ(sounds.front(), c.enabled ? "se001" : "se003");
    EXPECT_TRUE(Has(Boxes(), c.first_box)) << ::testing::PrintToString(Boxes());
    // A refusal opens a plain notice and has no question to answer; only an offered take gets the
    // yes and then a second box.
    if (c.enabled) {
      AnswerBox(1);
      EXPECT_TRUE(Has(Boxes(), c.second_box)) << ::testing::PrintToString(Boxes());
    }
    EXPECT_EQ(Box().size(), c.left_in_box);
    while (CProcess* body = vc::camp_process().body) body->Release();
  }
}

// ---------------------------------------------------------------------------
// Item-use targets.

TEST_F(Trade, TheUsedItemIsFoundByKeyFromItsHintThenFromTheStart) {
  Inventory() = {slot(kAppraiser, 1), slot(kHerb, 1), slot(kAppraiser, 2)};
  // The hint 1 points at the herb, so the search goes forward and finds the second stack at 2, not
  // the first at 0. A hint past the end falls back to the start, and an item that is nowhere gives
  // -1.
  EXPECT_EQ((vc::used_item_t{kAppraiser, 1}.find()), 2);
  EXPECT_EQ((vc::used_item_t{kAppraiser, 7}.find()), 0) << "a stale hint";
  EXPECT_EQ((vc::used_item_t{kLamp, 0}.find()), -1);
}

TEST_F(Trade, DimmedColourTags) {
  // Each hex digit is halved on its own and rounded up: f becomes 8, A becomes 5, 9 becomes 5, and
  // 0 stays 0. So ff8080 turns into 884040, not 7f4040. Brackets holding something other than hex
  // digits, empty brackets and tags in braces stay as they are.
  EXPECT_EQ(vc::dim_colour_tags("[ff8080]Wing[]"), "[884040]Wing[]");
  EXPECT_EQ(vc::dim_colour_tags("{00}Plain [x1] name"), "{00}Plain [x1] name");
  EXPECT_EQ(vc::dim_colour_tags("[A0]a[09]"), "[50]a[05]");
}

TEST_F(Trade, TransferTargetsInADungeon) {
  io->dungeon = true;
  // The used wing at 2; a herb before it; the wing itself a stack of one.
  Inventory() = {slot(kHerb, 1), slot(kLamp, 2), slot(kTransferer, 1)};
  Storage() = {};
  commands_ = Open(std::make_shared<vc::camp_t>(true));
  auto state = Press();
  ASSERT_TRUE(vc::open_target_list(*commands_, vc::kTransferKind, {kTransferer, 2}, true, state));
  auto list = Top<vc::itemlike_menu_t>();
  ASSERT_TRUE(list);
  const auto rows = Rows(*list);
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].second);
  EXPECT_TRUE(rows[1].second);
  EXPECT_FALSE(rows[2].second) << "the wing itself, a stack of one";
  // The substitutions are global and may hold entries from an earlier test, so they are cleared
  // before the decision and again after the check.
  varune::battle::logic::item_substitutions().clear();
  Decide(*list, RowLine(*list, 0));  // the herb: its slot empties before the wing
  // The herb leaves slot 0 and is removed with its last piece, so the wing moves from index 2 to
  // 1. Using the old index would hit the wrong slot or none.
  EXPECT_EQ(io->log, std::vector<std::string>{"use 1"}) << "the used index lowered by one";
  ASSERT_EQ(Storage().size(), 1u);
  EXPECT_EQ(Storage()[0].id, kHerb);
  ASSERT_EQ(varune::battle::logic::item_substitutions().size(), 1u);
  // The entry is filed under the leader and the id of the wing that was used, not under the item
  // that was transferred.
  const auto& entry = varune::battle::logic::item_substitutions().begin()->second;
  EXPECT_EQ(entry.unit_key, static_cast<std::uint32_t>(kHero));
  EXPECT_EQ(entry.id_key, static_cast<std::uint32_t>(kTransferer));
  varune::battle::logic::item_substitutions().clear();

  // A stack of two may transfer itself.
  while (CProcess* body = vc::camp_process().body) body->Release();
  // One piece of the stack is used and the other is left to be sent, so here the item is a valid
  // target of itself.
  Inventory() = {slot(kTransferer, 2)};
  commands_ = Open(std::make_shared<vc::camp_t>(true));
  ASSERT_TRUE(vc::open_target_list(*commands_, vc::kTransferKind, {kTransferer, 0}, true, state));
  EXPECT_TRUE(Rows(*Top<vc::itemlike_menu_t>())[0].second);
}

TEST_F(Trade, InTheCampTransferIsNeverOfferedAndAppraisalRefuses) {
  Inventory() = {slot(kHerb, 1), slot(kTransferer, 1), slot(kScroll, 1), slot(kAppraiser, 1)};
  commands_ = Open(std::make_shared<vc::camp_t>(true));
  auto list = Command(vc::kTransferCommand);
  ASSERT_TRUE(list);
  for (const auto& [row, enabled] : Rows(*list)) EXPECT_FALSE(enabled);
  while (CProcess* body = vc::camp_process().body) body->Release();

  varune::battle::logic::item_substitutions().clear();
  commands_ = Open(std::make_shared<vc::camp_t>(true));
  list = Command(vc::kAppraiseCommand);
  ASSERT_TRUE(list);
  // A copy of the slots, not a reference, so that the comparison after the decision is against the
  // earlier state.
  const auto before = Inventory();
  sounds.clear();
  // The unknown scroll is the one target; the camp's io refuses the use.
  EXPECT_FALSE(Rows(*list)[0].second);
  EXPECT_TRUE(Rows(*list)[2].second);
  // The fixed appraisal item is 0x6200008; the inventory has none.
  Decide(*list, RowLine(*list, 2));
  // The refused use must leave no trace: no item is spent and no substitution is recorded.
  EXPECT_EQ(sounds, std::vector<std::string>{"se003"});
  EXPECT_EQ(Inventory().size(), before.size());
  EXPECT_TRUE(varune::battle::logic::item_substitutions().empty());
}

TEST_F(Trade, AnExtraItemPreviewsTheChangeTheLimitLeaves) {
  // The row carries 3 at offset 32, 7 at offset 36 and the byte 14 at offset 84. The checks below
  // read the amount 3 and the kind 14 back from it.
  WriteProgramFile("data/btSkill.dat",
                   testsupport::fld_table(88, {"i32:" + std::to_string(kExtra) + " at:32 i32:3 i32:7 at:84 u8:14"}));
  varune::info::skill_table().unload();
  const vc::extra_menu_t::data_t row(nullptr, slot(kSword, 0, 98), 0, {kExtra, 0});
  ASSERT_TRUE(row.effect);
  EXPECT_EQ(row.effect->kind, 14);
  EXPECT_EQ(row.effect->amount, 3);
  // Without a scene the row is not enabled: the plain preview.
  EXPECT_EQ(row.adjust_preview(3), 1);
  // The live row is made over a real scene and the inventory's own slot. The hint in its used item
  // now points at index 1, where the extra good lies.
  Inventory() = {slot(kSword, 0, 98), slot(kExtra, 2)};
  commands_ = Open(std::make_shared<vc::camp_t>(true));
  const vc::extra_menu_t::data_t live(Scene(), Inventory()[0], 0, {kExtra, 1});
  EXPECT_TRUE(live.is_enabled());
  EXPECT_EQ(live.adjust_preview(3), -1) << "98 + 3 stops at 99";
  varune::info::skill_table().unload();
}

// The status panel's previews of a change of plus: a good that changes the
// worn weapon's plus previews it in the colour of the change's sign; a
// target of the extra list previews its raised stats only when the leader
// can wear it (the balloon describes it either way).
TEST_F(Trade, PlusPreviewsColourTheirSignAndSkipWhatTheLeaderCannotWear) {
  struct Case {
    std::int32_t amount;
    const char* preview;
  };
  // The sword starts at +5, so a change of 3 previews +8 and a change of -2 previews +3, each in
  // the colour for its sign.
  for (const Case& c : {Case{3, "preview 416 +8 ff6ab5ff"}, Case{-2, "preview 416 +3 ffff796a"}}) {
    // The good's effect: kind 14 (raise a plus) by the amount, on weapons.
    const std::string effect =
        "i32:" + std::to_string(kExtra) + " at:28 i32:14 i32:" + std::to_string(c.amount) + " i32:7 at:84 u8:14";
    WriteProgramFile("data/btSkill.dat", testsupport::fld_table(88, {effect}));
    varune::info::skill_table().unload();
    Inventory() = {slot(kSword, 0, 5), slot(kExtra, 2)};
    // The preview is about the weapon being worn, so the sword needs the leader as its owner.
    Inventory()[0].set_owner(kHero);
    commands_ = Open(std::make_shared<vc::camp_t>(true));
    io->previews.clear();
    const vc::belongings_menu_t::data_t good(Scene(), Inventory()[1], 1);
    vc::attachments_t kept;
    good.describe(kept, 3);
    EXPECT_EQ(io->previews, std::vector<std::string>{c.preview}) << "a change of " << c.amount;
    while (CProcess* body = vc::camp_process().body) body->Release();
  }

  // A second weapon whose slot bit the leader's unit row has; the first
  // one's slot bits are none.
  constexpr std::int32_t kBlade = 0x41C;
  // For a weapon the third number is its slot bits. The 1 given here matches the 1 in the leader's
  // unit row at offset 20, while the plain sword has 0 there and matches nothing.
  add_row(kBlade, 7, 1, 30, 0, 0, 1);
  WriteProgramFile("data/btUnit.dat", testsupport::fld_table(76, {"i32:" + std::to_string(kHero) + " at:20 u32:1"}));
  varune::info::unit_table().unload();
  WriteProgramFile("data/btSkill.dat",
                   testsupport::fld_table(88, {"i32:" + std::to_string(kExtra) + " at:32 i32:3 i32:7 at:84 u8:14"}));
  varune::info::skill_table().unload();
  Inventory() = {slot(kSword, 0, 1), slot(kBlade, 0, 1), slot(kExtra, 2)};
  commands_ = Open(std::make_shared<vc::camp_t>(true));
  struct Target {
    int index;
    std::vector<std::string> previews;
  };
  // Both targets can be chosen, but only the blade can be worn, so only it gives a preview: +1
  // raised by 3 makes +4.
  for (const Target& t : {Target{0, {}}, Target{1, {"preview 41c +4 ff6ab5ff"}}}) {
    io->previews.clear();
    const vc::extra_menu_t::data_t row(Scene(), Inventory()[static_cast<std::size_t>(t.index)], t.index, {kExtra, 2});
    ASSERT_TRUE(row.is_enabled()) << t.index;
    vc::attachments_t kept;
    row.describe(kept, 3);
    EXPECT_EQ(io->previews, t.previews) << "target " << t.index;
    EXPECT_FALSE(kept.empty()) << "the balloon describes target " << t.index;
  }
  varune::info::skill_table().unload();
  varune::info::unit_table().unload();
}

// A good of special kind 4 raises a plus in the camp: its use opens the
// extra list outside a dungeon (inside, the io uses it), and a target
// decided there answers the io's close mode, so the list stays for the
// next piece; only a list opened from a shortcut row closes every menu.
TEST_F(Trade, ACampRaiserOpensTheExtraListWhichStaysOpenAfterAUse) {
  constexpr std::int32_t kRaiser = 0x41D;
  add_row(kRaiser, 10, 9, 1, vc::kCampExtraKind, 0, 1);
  WriteProgramFile("data/btSkill.dat",
                   testsupport::fld_table(88, {"i32:" + std::to_string(kRaiser) + " at:32 i32:3 i32:7 at:84 u8:14"}));
  varune::info::skill_table().unload();
  // The belongings' use of the raiser, in the camp and in a dungeon.
  for (const bool dungeon : {false, true}) {
    io->dungeon = dungeon;
    io->log.clear();
    Inventory() = {slot(kSword, 0, 0), slot(kRaiser, 2)};
    commands_ = Open(std::make_shared<vc::camp_t>(true));
    // Opens the belongings list; its row 1 is the raiser, and the value 80 decided on the actions
    // menu below is its use.
    auto belongings = Command(33);
    ASSERT_TRUE(belongings) << dungeon;
    Decide(*belongings, RowLine(*belongings, 1));
    auto actions = Top<vc::belongings_menu_t>();
    ASSERT_TRUE(actions) << dungeon;
    DecideValue(*actions, any::CAny(80));
    auto list = Top<vc::itemlike_menu_t>();
    ASSERT_TRUE(list) << dungeon;
    // The plugin's type tells an opened target list from the belongings list that is still on top
    // after a use in a dungeon.
    const auto* target = dynamic_cast<vc::target_plugin_t*>(list->plugin.get());
    if (dungeon) {
      EXPECT_FALSE(target) << "no list inside a dungeon";
      EXPECT_EQ(io->log, std::vector<std::string>{"use 1"}) << "the io uses it";
    } else {
      ASSERT_TRUE(target) << "the extra list opens outside a dungeon";
      EXPECT_EQ(target->kind, vc::kExtraKind);
      EXPECT_TRUE(io->log.empty());
    }
    while (CProcess* body = vc::camp_process().body) body->Release();
  }
  io->dungeon = false;

  // A decided target through the list as each opener makes it.
  for (const bool from_shortcut : {false, true}) {
    io->log.clear();
    // The stores are filled again for each way of opening, because a use raises the sword and
    // spends a piece.
    Inventory() = {slot(kSword, 0, 0), slot(kRaiser, 2)};
    commands_ = Open(std::make_shared<vc::camp_t>(true));
    auto state = Press();
    ASSERT_TRUE(vc::open_target_list(*commands_, vc::kExtraKind, {kRaiser, 1}, true, state, from_shortcut));
    auto list = Top<vc::itemlike_menu_t>();
    ASSERT_TRUE(list);
    sounds.clear();
    Decide(*list, RowLine(*list, 0));
    // The plus is raised first and the piece is spent afterwards, both by index into the same
    // inventory. The sword stays in its slot, so index 1 still names the raiser.
    EXPECT_EQ(io->log, (std::vector<std::string>{"refine 0 3", "use 1"})) << from_shortcut;
    EXPECT_EQ(Inventory()[0].level(), 3);
    EXPECT_EQ(Inventory()[1].count, 1) << "one piece used";
    EXPECT_EQ(sounds, std::vector<std::string>{"se001"});
    if (from_shortcut) {
      EXPECT_FALSE(Top<vc::itemlike_menu_t>()) << "a shortcut's list closes every menu";
    } else {
      EXPECT_EQ(Top<vc::itemlike_menu_t>(), list) << "the list stays for the next piece";
    }
    while (CProcess* body = vc::camp_process().body) body->Release();
  }
  varune::info::skill_table().unload();
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

// The same fixture on the OpenGL device, for tests that look at the finished picture and not at
// the recorded calls.
class TradeGolden : public Trade {
 protected:
  sys::gfx::Backend DeviceBackend() const override { return sys::gfx::Backend::OpenGL; }
  void SetUp() override {
    Trade::SetUp();
    // The skin is written into the test's program folder after the base has set it up and before a
    // test opens its first menu.
    camptest::WritePlainFrameSkin(root);
  }
  // Hands over how to step a frame and how to read the back buffer, so the comparison can run the
  // frames it needs itself.
  void Expect(const char* golden) {
    camptest::ExpectGoldenFrames(
        device, [this] { Frame(0.05); }, [this](UINT* w, UINT* h) { return BackBuffer(w, h); }, golden);
  }
};

// The purchase list with the quantity menu beside the herb's line, the
// cursor on three pieces: the account at the top right previews their
// price (money, change, after).
TEST_F(TradeGolden, TheQuantityMenuPreviewsThePrice) {
  vd::set_ivalue(3, 1000);
  Inventory() = {slot(kHerb, 2)};
  OpenShop({kHerb, kLamp, kStone});
  auto list = Command(vc::kBuyCommand);
  ASSERT_TRUE(list);
  Frame(0.05);
  Decide(*list, RowLine(*list, 0));
  auto quantity = Top<vc::sell_menu_t>();
  ASSERT_TRUE(quantity);
  const auto texts = Texts(*quantity);
  // The line is looked up by its text, since its place depends on the most offered: 1000 pays for
  // ten herbs, so the lines run down from ten and three pieces stand at index 7.
  const auto three = std::find(texts.begin(), texts.end(), "3 pcs");
  ASSERT_NE(three, texts.end());
  // Moves the cursor without deciding. The account then previews a price of 300, which leaves 700
  // of the 1000.
  quantity->menu->pending_row = static_cast<int>(three - texts.begin());
  Expect("shop-quantity");
}

}  // namespace VARUNE_TEST_NS

namespace VARUNE_TEST_NS {

// The refinery's flash on the OpenGL device: a successful refine brightens
// the next frame clearly, and half a second of camp steps later the frame is
// back where it was.
class RefineryBrightness : public TradeGolden {
 protected:
  // A frame as the program draws it (the flash after the widgets); the mean
  // of the back buffer's channels.
  double MeanAfterFrame(double dt) {
    // Each frame starts from the same clear colour, so two frames differ in brightness only by
    // what was drawn into them.
    EXPECT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF405060u, 1.0f, 0), D3D_OK);
    EXPECT_EQ(device->BeginScene(), D3D_OK);
    Frame(dt);
    // Run inside the same scene and after the widgets, as the flash has to cover them. Without a
    // flash there are no hooks to run.
    if (::HasToplevelDrawHooks()) ::RunToplevelDrawHooks();
    EXPECT_EQ(device->EndScene(), D3D_OK);
    UINT w = 0, h = 0;
    const auto px = BackBuffer(&w, &h);
    if (px.empty()) return -1.0;
    double sum = 0.0;
    // Red, green and blue are added and the alpha byte is left out; dividing by three times the
    // number of pixels gives a mean from 0 to 255. A buffer without pixels gives -1, which the
    // test's check on the first mean catches.
    for (std::uint32_t p : px) sum += ((p >> 16) & 0xFF) + ((p >> 8) & 0xFF) + (p & 0xFF);
    return sum / (3.0 * static_cast<double>(px.size()));
  }
};

TEST_F(RefineryBrightness, ARefineFlashesTheScreenForHalfASecond) {
  SetRefineCosts();
  vd::set_ivalue(3, 100000);
  Inventory() = {slot(kSword, 0, 0)};
  commands_ = Open(std::make_shared<vc::refinery_t>());
  auto list = Command(vc::kRefineCommand);
  ASSERT_TRUE(list);
  Decide(*list, RowLine(*list, 0));
  auto steps = Top<vc::refine_menu_t>();
  ASSERT_TRUE(steps);
  // The frame before: the step menu open over the list.
  double before = 0.0;
  // Steps of no time let the drawing settle without moving the camp on; the last of the three is
  // the frame to compare with.
  for (int i = 0; i < 3; ++i) before = MeanAfterFrame(0.0);
  ASSERT_GT(before, 0.0);
  DecideValue(*steps, any::CAny(1));
  ASSERT_EQ(Inventory()[0].level(), 1);
  ASSERT_TRUE(::HasToplevelDrawHooks()) << "the flash";
  // Again a step of no time, so the flash is measured before it has faded.
  const double lit = MeanAfterFrame(0.0);
  EXPECT_GT(lit, before + 64.0) << "the flash starts white over everything";
  // Half a second of 1/30 s steps (and one more for the frame after the last).
  double after = lit;
  // Sixteen steps of 1/30 s make about 0.53 s. Fifteen would be half a second on paper, where
  // rounding could leave the sum just short of it.
  for (int i = 0; i < 16; ++i) after = MeanAfterFrame(1.0 / 30.0);
  EXPECT_FALSE(::HasToplevelDrawHooks()) << "gone after 0.5 s";
  after = MeanAfterFrame(0.0);
  EXPECT_NEAR(after, before, before * 0.01) << "back within 1 % of the frame before";
}

}  // namespace VARUNE_TEST_NS
