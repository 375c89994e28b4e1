/*
 * Runs a shop's trade lists and the quantity menus their rows open. The class names take the
 * shop's side: sell_menu_t is the player's purchase and buy_menu_t the player's sale, so goods for
 * purchase carry negative prices and inventory items positive ones. A plugin fills the list;
 * deciding a row opens a quantity menu whose build() works out the largest possible count or an
 * error text, and whose on_decide() moves pieces and money together. The money viewer's amount is
 * the running balance, and a completed trade rebuilds the parent list before the quantity menu
 * closes.
 */
#include "camp/shop_menus.h"

#include <algorithm>
#include <bit>
#include <cmath>

#include "camp/command_menu.h"
#include "camp/facilities.h"
#include "camp/system.h"
#include "camp/viewers.h"
#include "data/config_rules.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/item_lists.h"
#include "interface/hud/msgbox.h"
#include "platform/input.h"
#include "sys/input.h"
#include "vlib/format_restricted.h"
#include "vlib/fmath.h"
#include "vlib/inputter_state.h"
#include "vlib/pre_shared.h"
#include "vlib/scene_core.h"
#include "vlib/string_format.h"
#include "widget/list_menu.h"

namespace varune::camp {

namespace {

constexpr std::int32_t kPurchaseFontSize = 20;
constexpr std::int32_t kSaleFontSize = 25;
// Lines shown at once, with the closing line counted among them.
constexpr std::int32_t kQuantityRows = 10;
// Text formats for the purchase counts: 114 when the money viewer's kind is 0, 117 for any other
// kind.
constexpr std::int32_t kPurchaseFormat = 114;
constexpr std::int32_t kCurrencyFormat = 117;
constexpr std::int32_t kSaleFormat = 115;
// Text that replaces the counted line when exactly one piece of equipment is for sale.
constexpr std::int32_t kSingleSale = 164;
constexpr std::uint32_t kMessageFlags = 0x202;
// Game variable holding one bit for each special good already bought; the purchase sets bits here
// instead of adding an inventory slot.
constexpr std::int32_t kUnlockVariable = 17;
constexpr std::uint32_t kExpansionBits = 0x7FFFF000u;  // bits 12 to 30

bool stackable_category(std::int32_t category) { return category == 6 || category == 10 || category == 11; }

// Without a viewer the balance reads as 0, so the purchase menu reports too little money for a
// priced good instead of offering counts.
std::int32_t money_of(const system_t* scene) {
  return scene && scene->money_viewer ? scene->money_viewer->amount() : 0;
}

}  // namespace

// The environment's input source wins over the current DIApplication when one is set. Bit 0x80 of
// a key's byte means held down; with no input object at all, the answer is false.
bool key_pair_held(int left, int right) {
  const auto& source = core::environment().input;
  const DIApplication* in = source ? source() : DIApplication::Current();
  return in && ((in->keys[left] & 0x80) || (in->keys[right] & 0x80));
}

bool ctrl_held() { return key_pair_held(sys::DIK_LCONTROL, sys::DIK_RCONTROL); }

// The sub kind is read only for the stackable categories. A null row or any other category gives
// 0.
std::int32_t special_kind(const info::unitinf_t* row) {
  if (!row || !stackable_category(row->type())) return 0;
  return row->get(info::fields::item::sub_kind);
}

bool is_special_good(const info::unitinf_t* row) {
  const std::int32_t kind = special_kind(row);
  return kind == kUnlockKind || kind == kExpansionKind;
}

// Centres a menu of this width on a 1280-wide screen, then shifts it 50 to the left. Width 350
// gives 465 - 50 = 415. An odd width can end in .5, which goes to the even neighbour: 351 gives
// 414.5 and so 414.
std::pair<std::int32_t, std::int32_t> trade_placement(std::int32_t width) {
  const float x = round_half_even((1280.0f - static_cast<float>(width)) * 0.5f - 50.0f);
  return {static_cast<std::int32_t>(x), 133};
}

// Slots in use, then the slot limit. Callers still guard the difference against going below zero.
std::pair<std::int32_t, std::int32_t> inventory_fill() {
  data::item_store_t& store = inventory_store();
  return {static_cast<std::int32_t>(data::item_store_t::slots(store).size()), data::item_store_t::slot_limit(store)};
}

std::string counted_caption(std::int32_t text_id, std::int32_t used, std::int32_t limit) {
  basic_string_t<char> text;
  printf_string(text, "%s %u/%u", game_text(0, text_id).c_str(), static_cast<unsigned>(used),
                static_cast<unsigned>(limit));
  return text.str();
}

// Null when there is no scene or when its facility is something other than a shop; callers have to
// check.
shop_t* scene_shop(const system_t* scene) { return scene ? dynamic_cast<shop_t*>(scene->facility) : nullptr; }

// ---------------------------------------------------------------------------
// Quantity menus.

quantity_menu_t::quantity_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path,
                                 const itemlike_data_t& opened_on)
    : itemlike_submenu_t(self, scene, parent_path, opened_on), anchor(row_anchor(0, 1)) {}

// Counts are listed from highest to lowest, so a page down (left) lowers the quantity and a page
// up (right) raises it.
int quantity_menu_t::filter_input(int input, bool, bool) {
  if (input == menu2::Input_Left) return menu2::Input_PageDown;
  if (input == menu2::Input_Right) return menu2::Input_PageUp;
  return 0;
}

// Builds either a one-line message (error is a text id other than 0) or the lines n down to 1, in
// both cases followed by a closing line. Each count line carries its count as an integer and the
// closing line carries the boolean true, which is how quantity_of() tells them apart.
void quantity_menu_t::open_counts(std::int32_t font_size, std::int32_t error, std::int32_t n,
                                  std::int32_t format_id, std::int32_t single_id) {
  const bool message = error != 0;
  const std::pair<std::int32_t, std::int32_t> at = message ? std::pair{INT_MIN, INT_MIN} : anchor;
  // The extra line is the closing one: n = 3 shows 4 lines, while n = 25 shows 10 of its 26 at a
  // time.
  const std::int32_t rows = message ? -1 : std::min(n + 1, kQuantityRows);
  make_menu_at(font_size, at, rows, -1, 0, [&](menu_t& m, store_t&) {
    if (message) {
      m.add_text_row(2, game_text(0, error).str(), any::CAny(), kRowWhite, kMessageFlags);
      m.grid->decideNoCell = true;
      return;
    }
    if (n == 1 && single_id != 0) {
      m.add_text_row(2, game_text(0, single_id).str(), any::CAny(1), kRowWhite, 0);
    } else {
      const std::string format = game_text(0, format_id).str();
      for (std::int32_t i = n; i >= 1; --i) {
        m.add_text_row(2, format_restricted(format, {i}), any::CAny(i), kRowWhite, 0);
      }
    }
    m.add_text_row(2, game_text(0, kCloseLine).str(), any::CAny(true), kRowWhite, 0);
    // The cursor starts on quantity 1, which is row n - 1 because the rows descend: with n = 5 the
    // rows are 5, 4, 3, 2, 1 and row 4 is the single piece. Holding Ctrl starts on row 0, the
    // maximum.
    m.pending_row = ctrl_held() || (n == 1 && single_id != 0) ? 0 : n - 1;
    // Set only when quantities are on offer. open_row_menu() reads it to choose between the
    // opening sound and the refusal sound, so build() must clear it first.
    offered = true;
  });
}

// Decodes a row value: -1 for the closing line, a positive count for a quantity line, and 0 for no
// value, boolean false or a negative number.
std::int32_t quantity_menu_t::quantity_of(const any::CAny* value) {
  if (!value) return 0;
  if (value->kind() == any::CAny::boolean) return value->as_bool() ? -1 : 0;
  return std::max<std::int32_t>(command_id_of(value), 0);
}

// Handles the lines that trade nothing and returns true for them, so a caller goes on only with a
// count of at least 1. The closing line plays its sound; a value of 0, as on a message line,
// closes silently.
bool quantity_menu_t::decide_common(const any::CAny* value, inputter::state_t& state) {
  const std::int32_t n = quantity_of(value);
  if (n == -1) {
    play_sound("se002");
    close(2, state);
    return true;
  }
  if (n == 0) {
    close(2, state);
    return true;
  }
  return false;
}

// A list line has two cells, and the decided entry is only one of them. The row is found by
// comparing the cells of column 0, then the cell in column 1 is coloured as well.
void mark_line_green(itemlike_menu_t& list, menu2::CMenu2Item* entry) {
  if (!entry) return;
  entry->SetGreen();
  if (!list.menu) return;
  for (int r = 0; r < list.menu->item_count(); ++r) {
    if (list.menu->grid->GetItem({0, r}) != entry) continue;
    if (menu2::CMenu2Item* second = list.menu->grid->GetItemAt(1, r)) second->SetGreen();
  }
}

std::int32_t open_row_menu(itemlike_menu_t& list, menu2::CMenu2Item* entry, inputter::state_t& state,
                           const std::function<std::shared_ptr<quantity_menu_t>()>& make) {
  // Read before the child is made, but written to the list's store only once the child has really
  // opened; a failed attempt leaves the old placement untouched.
  const menu_node_t::store_t placed = list.menu_placement(list.menu.get());
  std::shared_ptr<quantity_menu_t> made = make();
  if (made && made->menu && made->opened) {
    list.store = placed;
    // Switches off further input for this state, so the press that opened the menu is not used
    // again.
    state.input_enabled = false;
    mark_line_green(list, entry);
    // A menu that shows only an error still counts as opened and returns 0, but sounds like a
    // refusal.
    play_sound(made->offered ? "se001" : "se003");
    return 0;
  }
  play_sound("se003");
  return -1;
}

// The parent is the second-to-last entry of the node's path. The entries are weak, so a parent
// that is already gone, has no menu or is not a menu node is skipped.
void rebuild_parent_list(const node_t& node) {
  if (node.path.size() < 2) return;
  if (auto list = std::dynamic_pointer_cast<menu_node_t>(node.path[node.path.size() - 2].lock())) {
    if (list->menu) list->rebuild();
  }
}

// ---------------------------------------------------------------------------
// Rows.

void trade_menu_t::data_t::describe_pieces(attachments_t& attachments, std::int32_t n) const {
  // The preview is a signed change of the balance: a good priced -100 with n = 3 previews -300,
  // while a sale previews a gain.
  if (system && system->money_viewer && price != 0) attachments.push_back(system->money_viewer->preview(price * n));
  describe(attachments, describe_mode());
}

void trade_menu_t::on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments) {
  std::shared_ptr<system_t> scene = this->scene();
  if (!scene || !scene->money_viewer || !menu) return;
  const any::CAny* value = menu->value_of(entry);
  const std::int32_t n = quantity_of(value);
  if (n == -1) {
    // The closing line trades nothing, so the preview shows a change of 0.
    attachments.push_back(scene->money_viewer->preview(0));
    if (scene->balloon_viewer) attachments.push_back(scene->balloon_viewer->show_text_id(kCloseLine));
    return;
  }
  // A message line has quantity 0 and is described as a single piece, so the price still shows.
  trade_row().describe_pieces(attachments, std::max(n, 1));
}

// Special goods are counted from the unlock variable, since they take no inventory slot: an
// expansion counts the set bits among 12 to 30, an unlock gives 0 or 1. Anything else is looked up
// by id in the totals that fill_rows() gathered.
std::int32_t sell_menu_t::data_ex::owned_pieces() const {
  const std::int32_t kind = special_kind(item.info);
  const auto bits = static_cast<std::uint32_t>(data::get_ivalue(kUnlockVariable));
  if (kind == kExpansionKind) return std::popcount(bits & kExpansionBits);
  if (kind == kUnlockKind) return (bits & static_cast<std::uint32_t>(data::item_unlock_bit(item))) != 0 ? 1 : 0;
  if (!owned) return 0;
  const auto it = owned->find(item.id);
  return it == owned->end() ? 0 : it->second;
}

std::optional<std::string> sell_menu_t::data_ex::right_text() const {
  basic_string_t<char> text;
  // The stored price is negative for a purchase; negating it shows the cost as a positive number.
  printf_string(text, "    %u %6d", static_cast<unsigned>(owned_pieces()), -price);
  return text.str();
}

std::int32_t sell_menu_t::data_ex::decide(itemlike_menu_t& list, menu2::CMenu2Item* entry,
                                          inputter::state_t& state, bool) const {
  return open_row_menu_of<sell_menu_t>(list, entry, state, *this);
}

std::optional<std::string> buy_menu_t::data_t::right_text() const {
  basic_string_t<char> text;
  // Each piece of equipment has a line of its own, so only other items show a count.
  if (item.is_equipment()) {
    printf_string(text, "%6d", price);
  } else {
    printf_string(text, "x%d %6d", item.count, price);
  }
  return text.str();
}

std::int32_t buy_menu_t::data_t::decide(itemlike_menu_t& list, menu2::CMenu2Item* entry, inputter::state_t& state,
                                        bool) const {
  return open_row_menu_of<buy_menu_t>(list, entry, state, *this);
}

// ---------------------------------------------------------------------------
// Row sources.

sell_menu_t::plugin_t::plugin_t(system_t* system, std::int32_t command_mode)
    : packed_itemlike_plugin_t(system, nullptr) {
  shop_t* shop = scene_shop(system);
  // The shop's own kind overrides the mode implied by the command, which matters only when the
  // scene has no shop.
  mode = shop ? shop->shop_kind : command_mode;
}

std::optional<std::string> sell_menu_t::plugin_t::header_left() {
  const auto [used, limit] = inventory_fill();
  return counted_caption(mode == 0 ? kBuyCommand : kExchangeCommand, used, limit);
}

std::optional<std::string> sell_menu_t::plugin_t::header_right() { return game_text(0, mode == 0 ? 128 : 129).str(); }

void sell_menu_t::plugin_t::fill_rows(item_menu_t& menu, itemlike_menu_t& owner) {
  menu_node = std::static_pointer_cast<itemlike_menu_t>(owner.shared_from_this());
  shop_t* shop = scene_shop(system);
  // Without a shop the list stays empty, and no page buttons are placed either.
  if (!shop) return;
  // Totals by item id, gathered once per fill and shared by all rows. A slot of equipment adds 1,
  // any other slot adds its count, so several stacks of one item add up.
  auto owned = std::make_shared<std::map<std::int32_t, std::int32_t>>();
  for (const data::item_t& slot : data::item_store_t::slots(inventory_store())) {
    (*owned)[slot.id] += slot.is_equipment() ? 1 : slot.count;
  }
  std::vector<std::pair<const info::unitinf_t*, std::int32_t>> entries;
  if (mode == 1 || mode == 2) {
    for (const info::unitinf_t* row : shop->goods.units) {
      const auto word = static_cast<std::int32_t>(row->get(info::fields::item::price));
      // In modes 1 and 2 the cost sits in the price word from bit 21 up: 0x00600000 gives 3,
      // stored as -3.
      entries.emplace_back(row, -(word >> 21));
    }
  } else if (mode == 0) {
    const std::int32_t k = data::storage_expansion_index();
    if (shop->goods.own) {
      // Expansion k uses bit k + 12, so k = 0 gives bit 12, the lowest of kExpansionBits. A
      // negative k gives no bit. The result goes into the shop's own goods before any row is made.
      const std::int32_t bit = k < 0 ? 0 : static_cast<std::int32_t>(1u << (k + 12));
      data::set_item_unlock_bit(*shop->goods.own, bit);
    }
    for (const info::unitinf_t* row : shop->goods.units) {
      const bool expansion = row->type() == 11 && special_kind(row) == kExpansionKind;
      // The unsigned comparison also covers a missing index: -1 turns into 0xFFFFFFFF and hides
      // the expansion just as reaching the limit does.
      if (expansion && static_cast<std::uint32_t>(k) >= static_cast<std::uint32_t>(shop->goods.limit)) continue;
      entries.emplace_back(row, -data::item_price(*row, nullptr));
    }
  }
  const auto n = static_cast<std::int32_t>(entries.size());
  std::int32_t first = 0, last = n;
  if (!paged) {
    pages = 1;
  } else {
    const std::int32_t per = packed_itemlike_plugin_t::kSlotsPerPage;
    // Rounds up to whole pages and keeps at least one, so an empty list still has a valid page 0.
    // The clamp then pulls back a page number that lies past the end.
    pages = std::max<std::int32_t>(1, (n + per - 1) / per);
    page = std::clamp(page, 0, pages - 1);
    first = page * per;
    last = std::min(first + per, n);
  }
  for (std::int32_t i = first; i < last; ++i) {
    const auto& [row, price] = entries[static_cast<std::size_t>(i)];
    data::item_t item;
    data::item_slot_view_t::init(item, *row, 2);
    add_row(menu, std::make_unique<data_ex>(system, item, price, owned));
  }
  place_page_buttons(menu);
}

buy_menu_t::plugin_t::plugin_t(system_t* system) : packed_itemlike_plugin_t(system, &inventory_store()) {}

std::optional<std::string> buy_menu_t::plugin_t::header_left() {
  const auto [used, limit] = inventory_fill();
  return counted_caption(kSellCommand, used, limit);
}

std::optional<std::string> buy_menu_t::plugin_t::header_right() { return game_text(0, 130).str(); }

std::unique_ptr<itemlike_data_t> buy_menu_t::plugin_t::make_row(const data::item_t& slot, std::int32_t index) {
  // A slot without item info is priced 0, which the sale's on_decide() refuses. The slot index
  // goes into the row because the sale starts removing there.
  const std::int32_t price = slot.info ? data::item_sale_price(*slot.info, slot) : 0;
  return std::make_unique<buy_menu_t::data_t>(system, slot, price, items, index);
}

// ---------------------------------------------------------------------------
// The purchase.

sell_menu_t::sell_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path,
                         const data_ex& opened_on)
    : trade_menu_t(self, scene, parent_path, opened_on) {}

// Finds how many pieces fit, then how many the balance can pay for. Room is tested first, so a
// full inventory is reported even when money is short too.
void sell_menu_t::build() {
  offered = false;
  std::shared_ptr<system_t> scene = this->scene();
  const money_viewer_t* viewer = scene ? scene->money_viewer.get() : nullptr;
  const std::int32_t money = money_of(scene.get());
  const bool currency = viewer && viewer->kind != 0;
  const data::item_t& item = trade_row().item;
  const std::int32_t price = trade_row().price;
  std::int32_t max = 0;
  if (is_special_good(item.info)) {
    // A special good without an unlock bit can never be owned: no room.
    const std::int32_t bit = data::item_unlock_bit(item);
    max = bit != 0 && (data::get_ivalue(kUnlockVariable) & bit) == 0 ? 1 : 0;
  } else {
    const auto [used, limit] = inventory_fill();
    const std::int32_t free = std::max(limit - used, 0);
    if (stackable_category(item_category(item))) {
      const std::int32_t stack = std::max(item.info ? item.info->stack_limit() : 1, 1);
      // Room is every free slot filled to the limit plus the gaps in stacks already held: 2 free
      // slots, a stack limit of 99 and one stack of 90 give 198 + 9 = 207. The sum is 64-bit so
      // that it cannot overflow before being cut to 32 bits.
      std::int64_t room = static_cast<std::int64_t>(free) * stack;
      for (const data::item_t& slot : data::item_store_t::slots(inventory_store())) {
        if (slot.id == item.id && !slot.is_equipment() && slot.count < stack) room += stack - slot.count;
      }
      max = static_cast<std::int32_t>(std::min<std::int64_t>(room, INT32_MAX));
    } else {
      // Goods that do not stack take one slot per piece.
      max = free;
    }
  }
  std::int32_t error = 0;
  if (max > 0) {
    if (price < 0) {
      // Price is negative here, so -price is the cost: 500 money at a cost of 120 allows 4 pieces.
      max = std::min(max, money / -price);
      if (max <= 0) error = currency ? kNoCurrencyText : kNoMoneyText;
    } else {
      // A good that costs nothing has no limit from the balance and is offered one at a time.
      max = 1;
    }
  } else {
    error = kNoRoomText;
  }
  open_counts(kPurchaseFontSize, error, max, currency ? kCurrencyFormat : kPurchaseFormat, 0);
}

void sell_menu_t::on_decide(menu2::CMenu2Item*, const any::CAny* value, inputter::state_t& state, bool) {
  // Holds a reference to this node until the function returns, whatever the rebuild and the close
  // release.
  const std::shared_ptr<node_t> keep = shared_from_this();
  if (decide_common(value, state)) return;
  std::shared_ptr<system_t> scene = this->scene();
  if (!scene || !scene->money_viewer) {
    play_sound("se003");
    return;
  }
  const std::int32_t n = quantity_of(value);
  const data::item_t& item = trade_row().item;
  const std::int32_t start = scene->money_viewer->amount();
  std::int32_t money = start;
  // Zero or negative, so adding it pays for one piece, and money >= -cost asks whether one more
  // can be afforded.
  const std::int32_t cost = std::min(trade_row().price, 0);
  std::int32_t result = -1;
  // Buys piece by piece, charging only after a piece is taken. If a take fails midway, the pieces
  // already taken stay bought and paid for, and result keeps the best value so far; -1 means
  // nothing was bought.
  for (std::int32_t i = 0; i < n && money >= -cost; ++i) {
    if (is_special_good(item.info)) {
      const std::int32_t bit = data::item_unlock_bit(item);
      const std::int32_t bits = data::get_ivalue(kUnlockVariable) | bit;
      data::set_ivalue(kUnlockVariable, bits);
      money += cost;
      result = 2;
      if (special_kind(item.info) == kExpansionKind) {
        // The expansions must be applied before the slot limit is read, because the notice quotes
        // that limit.
        data::apply_storage_expansions(static_cast<std::uint32_t>(bits));
        const std::int32_t limit = data::item_store_t::slot_limit(data::game_record().strage);
        Interface::make_notice_msgbox(*scene, basic_string_t<char>(format_restricted(
                                                  game_text(0, kExpansionNotice).view(), {limit})),
                                      nullptr);
      }
      // A special good is a single bit, so one round is enough whatever n is.
      break;
    }
    if (!io || !io->can_take(item)) break;
    const std::int32_t r = io->take(item);
    result = std::max(result, r);
    if (r == -1) break;
    money += cost;
  }
  if (money != start) {
    scene->money_viewer->set_amount(money);
    scene->money_viewer->show();
    if (shop_t* shop = scene_shop(scene.get())) shop->bought = true;
  }
  play_sound(result != -1 ? "se087" : "se003");
  // Refreshes the owned counts and the goods on offer, only when something was bought.
  if (result != -1) rebuild_parent_list(*this);
  close(result, state);
}

// ---------------------------------------------------------------------------
// The sale.

buy_menu_t::buy_menu_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path,
                       const buy_menu_t::data_t& opened_on)
    : trade_menu_t(self, scene, parent_path, opened_on) {}

void buy_menu_t::build() {
  offered = false;
  std::shared_ptr<system_t> scene = this->scene();
  const std::int32_t money = money_of(scene.get());
  const buy_menu_t::data_t& sale = sale_row();
  const data::item_t& item = sale.item;
  std::int32_t count = 0;
  if (item.is_equipment()) {
    count = 1;
  } else if (sale.store) {
    // Adds up all stacks with the same id, so the menu can offer more than the chosen slot holds.
    for (const data::item_t& slot : data::item_store_t::slots(*sale.store)) {
      if (slot.id == item.id && !slot.is_equipment()) count += slot.count;
    }
  }
  std::int32_t error = 0, single = 0;
  if (count <= 0) {
    error = kNothingToSellText;
  } else {
    const std::int64_t cap = data::config_int(kMoneyCapConfig, kMoneyCapDefault);
    if (sale.price > 0) {
      // Limits the count so the proceeds stay within the money cap: a cap of 1000 with 950 held at
      // price 20 leaves room for 2. A result of 0 or less becomes the cap message.
      count = static_cast<std::int32_t>(std::min<std::int64_t>(count, (cap - money) / sale.price));
    }
    if (count <= 0) error = kMoneyCapText;
    if (count == 1 && item.is_equipment()) single = kSingleSale;
  }
  open_counts(kSaleFontSize, error, count, kSaleFormat, error ? 0 : single);
}

void buy_menu_t::on_decide(menu2::CMenu2Item*, const any::CAny* value, inputter::state_t& state, bool) {
  const std::shared_ptr<node_t> keep = shared_from_this();
  if (decide_common(value, state)) return;
  std::shared_ptr<system_t> scene = this->scene();
  const buy_menu_t::data_t& sale = sale_row();
  const std::int32_t price = sale.price;
  if (price <= 0 || !scene || !scene->money_viewer || !sale.store || !io) {
    play_sound("se003");
    return;
  }
  const std::int64_t cap = data::config_int(kMoneyCapConfig, kMoneyCapDefault);
  const std::int32_t start = scene->money_viewer->amount();
  std::int64_t money = start;
  const std::int32_t n = quantity_of(value);
  std::int32_t remaining = n;
  std::int32_t index = sale.slot_index;
  const bool stackable = !sale.item.is_equipment();
  // Refuses when not even one piece fits under the cap. Past this point the first round asks for
  // at least one piece.
  if (money + price > cap) {
    play_sound("se003");
    return;
  }
  data::item_store_t& store = *sale.store;
  // Sells from the chosen slot, then moves on to other stacks of the same item while pieces
  // remain. With 5 to sell, if the first stack yields 3 and disappears, the next round asks for 2.
  for (;;) {
    const std::size_t before = data::item_store_t::slots(store).size();
    const std::int32_t wanted = static_cast<std::int32_t>(std::min<std::int64_t>(remaining, (cap - money) / price));
    const io_t::count_result_t taken = io->remove(store, index, wanted);
    if (taken.count <= 0) break;
    remaining -= taken.count;
    money += static_cast<std::int64_t>(taken.count) * price;
    const auto& slots = data::item_store_t::slots(store);
    // An unchanged slot count means the slot was not used up, so there is no reason to look for
    // another. Equipment also stops after one round.
    if (remaining <= 0 || slots.size() == before || !stackable) break;
    std::int32_t next = -1;
    // A vanished slot moves its successors down, so the search begins at the same index. If
    // nothing matches there, the backward pass takes the nearest match before it: with matches at
    // 1 and 3 and index 5, it picks 3.
    for (std::size_t i = static_cast<std::size_t>(std::max(index, 0)); i < slots.size(); ++i) {
      if (slots[i].id == sale.item.id) {
        next = static_cast<std::int32_t>(i);
        break;
      }
    }
    for (std::size_t i = slots.size(); next < 0 && i-- > 0;) {
      if (slots[i].id == sale.item.id) next = static_cast<std::int32_t>(i);
    }
    // Keeps the next round's wanted count at 1 or more.
    if (next < 0 || money + price > cap) break;
    index = next;
  }
  if (money != start) {
    scene->money_viewer->set_amount(static_cast<std::int32_t>(money));
    scene->money_viewer->show();
  }
  // Judged by pieces removed, so a sale cut short still counts as a sale. If nothing was removed,
  // the menu stays open after the refusal sound.
  if (remaining < n) {
    if (shop_t* shop = scene_shop(scene.get())) shop->sold = true;
    play_sound("se087");
    rebuild_parent_list(*this);
    close(2, state);
    return;
  }
  play_sound("se003");
}

// Selling lists the inventory; other commands list the shop's goods, with mode 2 for an exchange
// and 0 otherwise. Returns false without a scene.
bool open_shop_list(menu_node_t& parent, std::int32_t command, inputter::state_t& state) {
  std::shared_ptr<system_t> scene = parent.scene();
  if (!scene) return false;
  if (command == kSellCommand) return open_item_list(parent, std::make_unique<buy_menu_t::plugin_t>(scene.get()), state);
  const std::int32_t mode = command == kExchangeCommand ? 2 : 0;
  return open_item_list(parent, std::make_unique<sell_menu_t::plugin_t>(scene.get(), mode), state);
}

}  // namespace varune::camp
