/*
 * Makes the object a camp scene is opened for from a numeric kind, and hands the outcome of the
 * visit back to the script. A command facility opens by building a command menu, and list_commands
 * supplies the ids, enabled states and colours of its lines; the shortcut facility goes straight
 * to an item list. The outcome of a camp, shop or refinery gathers in plain fields and becomes one
 * number in the destructor, so the script sees it once the last owner lets go. A shop works out
 * its goods once, in its constructor.
 */
#include "camp/facilities.h"

#include <algorithm>
#include <utility>

#include "camp/command_menu.h"
#include "camp/item_menu.h"
#include "camp/shortcut_menus.h"
#include "camp/shortcuts_menu.h"
#include "camp/system.h"
#include "camp/viewers.h"
#include "platform/log.h"
#include "platform/shell_settings.h"
#include "script/LuaScript.h"
#include "script/story_state.h"
#include "vlib/pre_shared.h"
#include "widget/menu2/bokeh.h"
#include "widget/shapes.h"

namespace varune::camp {

void write_result(std::int32_t value) {
  // At shutdown the script host may have gone before the last facility.
  if (!script_stack()) return;
  story::variables().script.set_int("Result", value);
}

void command_facilitator_t::open(system_t& scene) {
  // Construction and build are separate steps, and a failed build shows only in opened, so the
  // pointer and the flag are both tested.
  auto menu = pre_shared::make_pre_shared<command_menu_t>(scene, path_t{});
  if (menu) menu->build();
  if (!menu || !menu->opened) play_sound("se003");
}

std::shared_ptr<status_viewer_t> command_facilitator_t::make_status_viewer(system_t& scene) {
  return pre_shared::make_pre_shared<status_viewer_t>(scene);
}

std::shared_ptr<money_viewer_t> command_facilitator_t::make_money_viewer(system_t& scene) {
  switch (money_panel()) {
    case money_panel_kind::static_money:
      return pre_shared::make_pre_shared<static_money_viewer_t>(scene);
    case money_panel_kind::static_reminiscence:
      return pre_shared::make_pre_shared<static_reminiscence_viewer_t>(scene);
    case money_panel_kind::live_money:
      // currency() is 0 unless overridden; an exchange shop of kind 2 passes 2 here.
      return pre_shared::make_pre_shared<dynamic_money_viewer_t>(scene, currency(), true);
    case money_panel_kind::live_youkon:
      return pre_shared::make_pre_shared<dynamic_youkon_viewer_t>(scene);
    default:
      return nullptr;
  }
}

// ---------------------------------------------------------------------------

camp_t::camp_t(bool script_opened_in) : draw::node_t(kDrawOrder) {
  // Both flags follow the one argument, so a camp opened from a dungeon leaves Result untouched
  // when it is destroyed.
  script_opened = script_opened_in;
  drive_script = script_opened_in;
  // From the first camp on, list menus and frame boxes stand on the blurred
  // backdrop.
  widget::set_bokeh_enabled(true);
}

camp_t::~camp_t() {
  if (script_opened) write_result(result);
}

void camp_t::list_commands(io_t& io, const add_t& add) {
  if (io.in_dungeon()) {
    // This snapshot is what lower_lists() hands out later, so in a dungeon the commands must be
    // listed before the lower menu is opened.
    lists = io.feet_objects();
    add(33, true, kWhite);
    add(35, !lists.items.empty() || !lists.traps.empty(), kWhite);
    add(36, true, kWhite);
    // A set mode flag keeps 37 and 58 in the list, but disabled and grey.
    const bool restricted = io.mode_flag();
    add(37, !restricted, restricted ? kGrey : kWhite);
    add(58, !restricted, restricted ? kGrey : kWhite);
    add(67, true, kWhite);
    const bool allowed = io.menu_allowed();
    add(story::system_flag(1) ? 39 : 40, allowed, allowed ? kWhite : kGrey);
  } else {
    add(33, true, kWhite);
    add(67, true, kWhite);
    // Outside the dungeon the flags decide only whether the line is enabled; its colour stays
    // white.
    add(39, story::system_flag(1), kWhite);
    add(38, story::system_flag(0), kWhite);
  }
  add(41, true, kWhite);
}

const camp_t::lower_lists_t* camp_t::lower_lists() {
  return lists.items.empty() && lists.traps.empty() ? nullptr : &lists;
}

void camp_t::reset_lists() { lists = {}; }

void camp_t::open(system_t& scene) {
  // A scene without io counts as outside the dungeon. backdrop_on keeps a second open from adding
  // the node to the draw list again.
  if (!backdrop_on && !(scene.io && scene.io->in_dungeon())) {
    backdrop_on = true;
    // The pointer shares ownership with the whole camp but points at its draw node base. The camp
    // must already be held by a shared_ptr, or shared_from_this throws.
    scene.draw_list.add(std::shared_ptr<draw::node_t>(shared_from_this(), static_cast<draw::node_t*>(this)));
  }
  command_facilitator_t::open(scene);
}

void camp_t::draw(draw_context_t&) {
  if (!backdrop_on) return;
  const DrawingRect r = DrawingRectangle;
  menu2::bokeh_t::ensure(backdrop, r.left, r.top, r.right, r.bottom, 1.0f);
}

// ---------------------------------------------------------------------------

goods_t make_goods(std::int32_t shop_kind, const std::vector<std::int32_t>& ids) {
  goods_t goods;
  info::unit_table_t& units = info::unit_table();
  auto append = [&](std::int32_t id) {
    if (const info::unitinf_t* row = units.find(id)) goods.units.push_back(row);
  };
  auto append_group = [&](auto& table, std::int32_t group) {
    const auto rows = table.rows();
    // A binary search, so the table's rows must be sorted by group. One group may span several
    // rows, each with four slots where 0 means empty.
    const auto range = std::equal_range(rows.begin(), rows.end(), group, id_less_t{});
    for (auto it = range.first; it != range.second; ++it) {
      for (std::size_t i = 0; i < 4; ++i) {
        if (const std::int32_t id = it->goods(static_cast<int>(i))) append(id);
      }
    }
  };
  bool own_tried = false;
  for (const std::int32_t id : ids) {
    // The top byte tells the three sorts of id apart: 12 gives 0 and names a group, 0x080200FF
    // gives 8 and is a unit, -5 is 0xFFFFFFFB and gives 0xFF, a stock limit.
    const std::uint32_t kind = static_cast<std::uint32_t>(id) >> 24;
    if (kind == 0) {
      if (shop_kind == 0) {
        append_group(info::shop_table(), id);
      } else {
        append_group(info::exchange_table(), id);
      }
    } else if (kind == 0xFF) {
      if (shop_kind != 0) continue;
      // The largest limit wins: -5 and -20 together give 20. The shop's own row is still added
      // once at most, and a missing row is logged once.
      goods.limit = std::max(goods.limit, -id);
      if (own_tried) continue;
      own_tried = true;
      if (const info::unitinf_t* row = units.find(kOwnGoodsId)) {
        // The copy is owned by goods.own while units holds a plain pointer to it, so the two must
        // stay together. The other pointers lead into the unit table itself.
        goods.own = std::make_shared<info::unitinf_t>(*row);
        goods.units.push_back(goods.own.get());
      } else {
        LogPrintf("camp: shop goods: no unit row 0x%08x for the shop's own goods", kOwnGoodsId);
      }
    } else {
      append(id);
    }
  }
  // Once each, in the unit table's order (the own copy last), then by the
  // display order (the row's place in its file); equal orders keep that
  // order.
  const info::unitinf_t* const first = units.rows().data();
  const info::unitinf_t* const last = first + units.rows().size();
  // A row inside the table ranks by its index; the own copy lies outside it and takes the table's
  // size, one past the last index.
  auto rank = [&](const info::unitinf_t* row) {
    return row >= first && row < last ? static_cast<std::size_t>(row - first) : units.rows().size();
  };
  // Sorting puts equal pointers side by side, which unique needs. The own copy and its table row
  // are different pointers, so both stay if both were asked for.
  std::sort(goods.units.begin(), goods.units.end(),
            [&](const info::unitinf_t* a, const info::unitinf_t* b) { return rank(a) < rank(b); });
  goods.units.erase(std::unique(goods.units.begin(), goods.units.end()), goods.units.end());
  std::stable_sort(goods.units.begin(), goods.units.end(),
                   [](const info::unitinf_t* a, const info::unitinf_t* b) { return a->get(info::fields::unit_common::file_position) < b->get(info::fields::unit_common::file_position); });
  return goods;
}

shop_t::shop_t(std::int32_t shop_kind_in, const std::vector<std::int32_t>& ids)
    : shop_kind(shop_kind_in), goods(make_goods(shop_kind_in, ids)) {
  script_opened = true;
}

shop_t::~shop_t() {
  // Sold alone gives 2, bought alone 1, both 3, neither 0.
  if (script_opened) write_result((sold ? 2 : 0) + (bought ? 1 : 0));
}

void shop_t::list_commands(io_t&, const add_t& add) {
  if (shop_kind == 0) {
    add(43, true, kYellow);
    add(44, true, kYellow);
  } else {
    add(51, true, kYellow);
  }
  add(34, true, kWhite);
  add(41, true, kWhite);
}

refinery_t::refinery_t() { script_opened = true; }

refinery_t::~refinery_t() {
  if (script_opened) write_result(refined ? 1 : 0);
}

void refinery_t::list_commands(io_t&, const add_t& add) {
  add(42, true, kYellow);
  add(44, true, kYellow);
  add(34, true, kWhite);
  add(41, true, kWhite);
}

// drive_script keeps its default of false here, unlike in a camp the script opened.
storage_t::storage_t() { script_opened = true; }

void storage_t::list_commands(io_t&, const add_t& add) {
  add(45, true, kYellow);
  add(46, true, kYellow);
  add(34, true, kWhite);
  add(41, true, kWhite);
}

delivery_t::delivery_t() { script_opened = true; }

void delivery_t::list_commands(io_t&, const add_t& add) {
  add(47, true, kYellow);
  add(34, true, kWhite);
  add(41, true, kWhite);
}

barn_t::barn_t() { script_opened = true; }

void barn_t::list_commands(io_t&, const add_t& add) {
  add(52, true, kYellow);
  add(54, true, kYellow);
  add(59, true, kYellow);
  add(73, true, kWhite);
  add(41, true, kWhite);
}

void shortcut_t::open(system_t& scene) {
  // An index outside the slots, such as -1 or kShortcutSlots itself, starts the cursor on slot 0.
  const std::int32_t cursor = value >= 0 && value < kShortcutSlots ? value : 0;
  std::shared_ptr<itemlike_menu_t> made =
      make_item_menu(scene, path_t{}, std::make_unique<shortcuts_menu_t::plugin_t>(&scene, cursor));
  if (!made || !made->opened) play_sound("se003");
}

// ---------------------------------------------------------------------------

std::shared_ptr<facilitator_t> make_script_facility(std::int32_t kind, const std::vector<std::int32_t>& ids) {
  switch (kind) {
    case 1:
      return std::make_shared<camp_t>(true);
    case 2:
      return std::make_shared<shop_t>(0, ids);
    case 3:
      return std::make_shared<refinery_t>();
    case 4:
      return std::make_shared<storage_t>();
    case 5:
      return std::make_shared<delivery_t>();
    case 6:
      // Shop kind 2 makes the goods groups come from the exchange table and puts command 51 in
      // place of 43 and 44.
      return std::make_shared<shop_t>(2, ids);
    case 7:
      return std::make_shared<barn_t>();
    default:
      return nullptr;
  }
}

std::shared_ptr<facilitator_t> make_dungeon_facility(std::int32_t kind, std::int32_t value) {
  if (kind == 1) return std::make_shared<camp_t>(false);
  if (kind == 10) return std::make_shared<shortcut_t>(value);
  return nullptr;
}

}  // namespace varune::camp
