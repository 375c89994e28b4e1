/*
 * Lets the player pick the inventory item that a used item acts on, and carries out the effect.
 * The plugin makes rows of one kind; is_enabled judges a row for display, while decide makes its
 * own checks, changes the target and then consumes the used item through the io. Rows remember
 * slot indexes, but the used item is looked up by key at the moment of decision. Consumption comes
 * last, so a target that is turned down leaves the used item unspent. The food and swap rows leave
 * the whole exchange to the io.
 */
#include "camp/target_menus.h"

#include <algorithm>
#include <cctype>

#include "battle/logic/actions/message.h"
#include "camp/command_menu.h"
#include "camp/system.h"
#include "data/game_ports.h"
#include "data/game_record.h"
#include "data/item_calls.h"
#include "data/item_lists.h"
#include "data/item_names.h"
#include "data/store_list.h"
#include "vlib/inputter_state.h"
#include "vlib/pre_shared.h"
#include "widget/list_menu.h"
#include "widget/menu2/widgets.h"

namespace varune::camp {

namespace {

constexpr std::int32_t kWeapon = 7;

// For reading; code here that edits a slot directly takes slots_for_change instead.
std::vector<data::item_t>& inventory_slots() { return data::item_store_t::slots(inventory_store()); }

// A row keeps the index it was made with while the inventory may shrink, so the decide methods
// test it again before they touch a slot.
bool in_range(std::int32_t index) {
  return index >= 0 && static_cast<std::size_t>(index) < inventory_slots().size();
}

// Sounds of a decided target and the close mode.
std::int32_t answer(std::int32_t result) {
  // Only `refused` gets the refusal sound; any other result, to_battle included, sounds like a
  // success.
  play_sound(result != io_t::refused ? "se001" : "se003");
  return result;
}

// Consumes the used item: one given directly through the io's floor use
// (70), else the inventory's (57) at `index`.
io_t::result_id consume(io_t& io, const used_item_t& used, std::int32_t index, inputter::state_t& state,
                        const data::item_t* first, const data::item_t* second) {
  // For a given item `index` is ignored. `first` is the target before the change and `second` the
  // target after it; callers with no earlier state to show pass null for `first`.
  if (used.given) return io.use_floor(used.given, state, first, second);
  return io.use(index, state, first, second);
}

}  // namespace

// Searches from the hint to the end, then from the start, so among equal keys the first one at or
// after the hint wins. With hint 3 and matches at 1 and 5 the answer is 5; with a match at 1 only,
// the second pass finds it. A negative hint starts at 0. Key 0 and a missing item both give -1.
std::int32_t used_item_t::find() const {
  if (key == 0) return -1;
  const auto& slots = inventory_slots();
  const auto n = static_cast<std::int32_t>(slots.size());
  for (std::int32_t i = std::max(hint, 0); i < n; ++i) {
    if (slots[static_cast<std::size_t>(i)].id == key) return i;
  }
  for (std::int32_t i = 0; i < n; ++i) {
    if (slots[static_cast<std::size_t>(i)].id == key) return i;
  }
  return -1;
}

std::optional<item_effect_t> item_effect(std::int32_t item_id) {
  const info::skillinf_t* row = info::skill_table().find(item_id);
  if (!row) return std::nullopt;
  // The kind is the low four bits of c0, so 0x2E gives kind 14. The two parameters are passed on
  // unchecked; how they are used depends on the kind.
  return item_effect_t{row->skill_class().c0 & 0x0F, row->get(info::fields::skill_params::first),
                       row->get(info::fields::skill_params::second)};
}

// Halves each hex digit v inside a colour tag to (v + 1) / 2, rounded down: [FFFFFF] becomes
// [888888] and [0080FF] becomes [004088]. The largest result is 8, so a single decimal digit is
// enough and the text keeps its length.
std::string dim_colour_tags(const std::string& text) {
  std::string out = text;
  for (std::size_t i = 0; i < out.size(); ++i) {
    if (out[i] != '[') continue;
    std::size_t j = i + 1;
    while (j < out.size() && std::isxdigit(static_cast<unsigned char>(out[j]))) ++j;
    // Empty brackets, other characters and a missing closing bracket leave the text as it is, and
    // the search goes on right after the opening bracket. The number of digits is not checked, so
    // [12] turns into [11].
    if (j == i + 1 || j >= out.size() || out[j] != ']') continue;
    for (std::size_t k = i + 1; k < j; ++k) {
      const char c = out[k];
      const int v = std::isdigit(static_cast<unsigned char>(c)) ? c - '0' : std::tolower(c) - 'a' + 10;
      out[k] = static_cast<char>('0' + (v + 1) / 2);
    }
    i = j;
  }
  return out;
}

// ---------------------------------------------------------------------------
// Appraise.

bool appraise_menu_t::data_t::is_enabled() const { return item.id == 0 || !data::item_t::is_identified(item); }

std::int32_t appraise_menu_t::data_t::decide(itemlike_menu_t& list, menu2::CMenu2Item*, inputter::state_t& state,
                                             bool) const {
  io_t* io = list.io;
  const std::int32_t used_index = used.find();
  if (!io || !in_range(slot_index) || !used.available()) return answer(io_t::refused);
  auto& slots = data::item_store_t::slots_for_change(inventory_store());
  io->appraise(slots[static_cast<std::size_t>(slot_index)]);
  // Copied after the appraisal, so that it shows the identified item, and before consuming, which
  // can remove a slot and shift those behind it.
  const data::item_t copy = slots[static_cast<std::size_t>(slot_index)];
  return answer(consume(*io, used, used_index, state, nullptr, &copy));
}

// ---------------------------------------------------------------------------
// Extra.

extra_menu_t::data_t::data_t(system_t* system, const data::item_t& item, std::int32_t slot_index, used_item_t used)
    : target_row_t(system, item, slot_index, used), effect(item_effect(used.id())) {}

bool extra_menu_t::data_t::is_enabled() const {
  if (!effect || item.id == 0 || !row_identified(item) || !system || !system->io) return false;
  // Kind 14 needs a target of the effect's category and the io's consent. Kind 15 ignores that
  // category and takes weapons only. Any other kind leaves the row disabled.
  if (effect->kind == 14) {
    return item_category(item) == effect->target_category &&
           system->io->can_refine(inventory_store(), slot_index, effect->amount);
  }
  if (effect->kind == 15) {
    // The check gets a copy because the row's own item is const in this method.
    data::item_t copy = item;
    return item_category(item) == kWeapon && data::item_t::can_add_append(copy, effect->amount);
  }
  return false;
}

// Answers the level gain as a negative number, or 1 when there is none. With level 8, amount 3 and
// a limit of 10, the new level is clamped to 10 and the answer is -2; at level 10 it is 1. A
// disabled row also answers 1, while rows that are not identified equipment, and effects other
// than kind 14, keep the mode passed in.
std::int32_t extra_menu_t::data_t::adjust_preview(std::int32_t mode) const {
  if (!effect || effect->kind != 14 || !item.is_equipment() || !row_identified(item)) return mode;
  if (!is_enabled()) return 1;
  const std::int64_t max = data::config_int(kPlusLimitConfig, kPlusLimitDefault);
  const std::int64_t p = item.level();
  const std::int64_t q = std::clamp<std::int64_t>(p + effect->amount, -max, max);
  return q - p >= 1 ? static_cast<std::int32_t>(-(q - p)) : 1;
}

std::int32_t extra_menu_t::data_t::decide(itemlike_menu_t& list, menu2::CMenu2Item*, inputter::state_t& state,
                                          bool) const {
  io_t* io = list.io;
  const std::int32_t used_index = used.find();
  if (!io || !effect || !in_range(slot_index) || !used.available()) return answer(io_t::refused);
  auto& slots = data::item_store_t::slots_for_change(inventory_store());
  // Taken before the change, as the "before" state for consume.
  data::item_t copy = slots[static_cast<std::size_t>(slot_index)];
  if (effect->kind == 14) {
    if (io->refine(inventory_store(), slot_index, effect->amount).code == io_t::refused) return answer(io_t::refused);
  } else if (effect->kind == 15) {
    if (!data::item_t::add_append(slots[static_cast<std::size_t>(slot_index)], effect->amount)) {
      return answer(io_t::refused);
    }
  } else {
    return answer(io_t::refused);
  }
  data::touch_game_data();
  // Fetched from the store again, so the "after" state does not rely on the reference taken before
  // the refine. Both copies must exist before consume, which may shift the slots.
  const data::item_t target = data::item_store_t::slots(inventory_store())[static_cast<std::size_t>(slot_index)];
  return answer(consume(*io, used, used_index, state, &copy, &target));
}

// ---------------------------------------------------------------------------
// Transfer.

std::string transfer_menu_t::data_t::label() const {
  const std::string name = target_row_t::label();
  return is_enabled() ? name : dim_colour_tags(name);
}

bool transfer_menu_t::data_t::is_enabled() const {
  // 0 means not worked out yet, 1 yes, -1 no. The no is stored up front, so every early return
  // below leaves it behind and only the full pass turns it into 1. The answer then stays for the
  // row's life; a changed store needs new rows.
  if (enabled_cache != 0) return enabled_cache > 0;
  enabled_cache = -1;
  if (!system || !system->io || !system->io->in_dungeon()) return false;
  if (!in_range(slot_index)) return false;
  const data::item_t& target = inventory_slots()[static_cast<std::size_t>(slot_index)];
  if (!target.info || target.info->has(info::fields::item::dungeon_only) || !row_identified(target)) return false;
  // The used item itself goes only from a stack of two or more.
  if (used.key != 0 && slot_index == used.hint && (target.is_equipment() || target.count < 2)) return false;
  const std::int32_t code = data::with_store_list(data::game_record().strage, false, [&](data::item_list_t& to) {
    return data::with_store_list(inventory_store(), false, [&](data::item_list_t& from) {
      return data::item_list_t::can_move(to, from, static_cast<std::size_t>(slot_index));
    });
  });
  // A full storage still counts as enabled, so that the row can be decided and explain itself with
  // notice 170.
  if (code != data::item_ok && code != data::item_full) return false;
  enabled_cache = 1;
  return true;
}

std::int32_t transfer_menu_t::data_t::decide(itemlike_menu_t& list, menu2::CMenu2Item*, inputter::state_t& state,
                                             bool) const {
  io_t* io = list.io;
  std::int32_t used_index = used.find();
  if (!io || !in_range(slot_index) || !used.available()) return answer(io_t::refused);
  data::item_store_t& storage = data::game_record().strage;
  // Asked anew instead of read from the cache, because the exact code selects the notice.
  const std::int32_t code = data::with_store_list(storage, false, [&](data::item_list_t& to) {
    return data::with_store_list(inventory_store(), false, [&](data::item_list_t& from) {
      return data::item_list_t::can_move(to, from, static_cast<std::size_t>(slot_index));
    });
  });
  // A full storage answers to_battle, so it does not count as a refusal, although nothing is moved
  // or consumed. A locked item in the way does count as one.
  if (code == data::item_full) {
    io->notice(game_text(0, 170), 0);
    return answer(io_t::to_battle);
  }
  if (code == data::item_locked_in_way) {
    io->notice(game_text(0, 171), 0);
    return answer(io_t::refused);
  }
  if (code != data::item_ok) return answer(io_t::refused);
  // Copied before the move, after which this index may hold the next item or none.
  const data::item_t copy = data::item_store_t::slots_for_change(inventory_store())[static_cast<std::size_t>(slot_index)];
  // In a dungeon the copy is registered for the battle's message. Elsewhere text 222 is announced
  // at once, with its first <item> (6 characters) replaced by the name and count; a text without
  // the tag is announced unchanged.
  if (io->in_dungeon()) {
    battle::logic::register_item_substitution(static_cast<std::uint32_t>(io->current_character()),
                                              static_cast<std::uint32_t>(used.id()), &copy);
  } else {
    std::string text = game_text(0, 222).str();
    if (const std::size_t at = text.find("<item>"); at != std::string::npos) {
      text.replace(at, 6, data::item_calls_t::format_item_name_count(copy).str());
    }
    io->announce(basic_string_t<char>(text));
  }
  const std::size_t before = inventory_slots().size();
  data::with_store_list(storage, true, [&](data::item_list_t& to) {
    return data::with_store_list(inventory_store(), true, [&](data::item_list_t& from) {
      return data::item_list_t::move(to, from, static_cast<std::size_t>(slot_index), false);
    });
  });
  // If the move removed the target's slot, the slots behind it went down by one: with the target
  // at 2 and the used item at 5, the used item is now at 4. A move that keeps the slot count, or a
  // target behind the used item, changes nothing. An index of -1 stays -1, since slot_index is not
  // negative.
  if (inventory_slots().size() < before && slot_index < used_index) --used_index;
  return answer(consume(*io, used, used_index, state, nullptr, &copy));
}

// ---------------------------------------------------------------------------
// Food to sweets and swap.

bool food2sweets_menu_t::data_t::is_enabled() const {
  // An item without info gets category 0, which fails the range test, so the info pointer is not
  // followed when it is null.
  const std::int32_t category = item.info ? item.info->type() : 0;
  return category >= 6 && category <= 10 && item.info->second_id() == kFoodGroup;
}

std::int32_t food2sweets_menu_t::data_t::decide(itemlike_menu_t& list, menu2::CMenu2Item*, inputter::state_t& state,
                                                bool) const {
  if (!list.io || !effect || !in_range(slot_index)) return answer(io_t::refused);
  // The io does the whole job from `value` and the slot; this row neither looks up a used item nor
  // calls consume.
  return answer(list.io->use_on_item(value, slot_index, state));
}

std::string food2sweets_menu_t::plugin_t::footer_left() { return game_text(1, id).str(); }

// Asked afresh on each call, unlike the transfer row's cached answer.
bool swap_menu_t::data_t::is_enabled() const { return system && system->io && system->io->can_swap(slot_index); }

std::int32_t swap_menu_t::data_t::decide(itemlike_menu_t& list, menu2::CMenu2Item*, inputter::state_t&, bool) const {
  if (!list.io) return answer(io_t::refused);
  std::uint8_t sound = 1;
  const io_t::result_id result = list.io->swap(start, sound, slot_index);
  // No sound is played here if `sound` is 0 after the swap, which is why this path does not go
  // through answer().
  if (sound) play_sound(result != io_t::refused ? "se001" : "se003");
  return result;
}

// ---------------------------------------------------------------------------

target_plugin_t::target_plugin_t(system_t* system, std::int32_t kind, used_item_t used, bool from_use_command)
    : belongings_plugin_t(system), kind(kind), used(used), from_use_command(from_use_command) {}

float target_plugin_t::child_x(float x, float width, float offset) const {
  // Lists not opened from the use command ignore width and offset and stand a fixed 68 to the
  // right of x.
  return from_use_command ? belongings_plugin_t::child_x(x, width, offset) : x + 68.0f;
}

std::string target_plugin_t::footer_left() { return game_text(1, used.id()).str(); }

void target_plugin_t::fill_rows(item_menu_t& menu, itemlike_menu_t& owner) {
  belongings_plugin_t::fill_rows(menu, owner);
  menu2::CWidget::CLongCancel::Consume();
}

std::unique_ptr<itemlike_data_t> target_plugin_t::make_row(const data::item_t& slot, std::int32_t index) {
  switch (kind) {
    case kAppraiseKind: return std::make_unique<appraise_menu_t::data_t>(system, slot, index, used);
    case kExtraKind: return std::make_unique<extra_menu_t::data_t>(system, slot, index, used);
    case kTransferKind: return std::make_unique<transfer_menu_t::data_t>(system, slot, index, used);
    // Kind 0, which target_list_kind answers for "no list", gets no row. open_target_list does not
    // test the kind itself, so callers have to do so.
    default: return nullptr;
  }
}

std::shared_ptr<itemlike_menu_t> make_target_item_menu(system_t& scene, const path_t& parent_path,
                                                       std::unique_ptr<itemlike_plugin_t> plugin) {
  auto decide = [](itemlike_menu_t& owner, menu2::CMenu2Item* entry, const itemlike_data_t& row,
                   inputter::state_t& state, bool by_pointer) {
    // Folds every result other than `refused` into to_battle, so a row that answers `stay` also
    // ends as to_battle in lists made here.
    return row.decide(owner, entry, state, by_pointer) == io_t::refused ? io_t::refused : io_t::to_battle;
  };
  auto made = pre_shared::make_pre_shared<itemlike_menu_t>(scene, parent_path, std::move(plugin), decide);
  made->build();
  return made;
}

// kCampExtraKind becomes the extra list outside a dungeon and no list inside one; the other three
// kinds do not depend on the place. 0 means that there is no target list.
std::int32_t target_list_kind(std::int32_t special_kind, bool in_dungeon) {
  switch (special_kind) {
    case kAppraiseKind:
    case kExtraKind:
    case kTransferKind: return special_kind;
    case kCampExtraKind: return in_dungeon ? 0 : kExtraKind;
    default: return 0;
  }
}

bool open_target_list(menu_node_t& parent, std::int32_t kind, used_item_t used, bool from_use_command,
                      inputter::state_t& state, bool from_shortcut) {
  std::shared_ptr<system_t> scene = parent.scene();
  if (!scene) return false;
  auto plugin = std::make_unique<target_plugin_t>(scene.get(), kind, used, from_use_command);
  // Only a shortcut uses the factory above, with its folded results; other callers get
  // open_item_list's default.
  if (from_shortcut) return open_item_list(parent, std::move(plugin), state, make_target_item_menu);
  return open_item_list(parent, std::move(plugin), state);
}

}  // namespace varune::camp

namespace varune::camp {

bool open_swap_list(menu_node_t& parent, const data::item_t& item, io_t::floor_item_t start,
                    inputter::state_t& state) {
  std::shared_ptr<system_t> scene = parent.scene();
  if (!scene) return false;
  // The name is formatted now, so the plugin keeps its own string and does not depend on `item`
  // after this call.
  std::string name = data::format_item_name(item, 0, 3, 8, 3, 8, true, true, false).str();
  return open_item_list(parent, std::make_unique<swap_menu_t::plugin_t>(scene.get(), std::move(name), std::move(start)),
                        state);
}

}  // namespace varune::camp
