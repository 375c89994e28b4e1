/*
 * Shows the ten shortcut slots as a list whose rows can be used directly. make_row turns a slot's
 * id and holder into a row: skill ids wrap the rows of the skill menus, and other ids are looked
 * up in the inventory, then in the unit table, and end as an empty row if both fail. A row for a
 * held item works out once what deciding it would do; the cursor preview and the decision both
 * follow that stored answer, so they agree. Rows are made from the state at filling time and have
 * to be made anew to follow a change.
 */
#include "camp/shortcuts_menu.h"

#include <cctype>
#include <cstdio>
#include <type_traits>

#include "camp/command_menu.h"
#include "camp/item_menu.h"
#include "camp/item_texts.h"
#include "camp/shortcut_menus.h"
#include "camp/system.h"
#include "camp/target_menus.h"
#include "camp/unit_card.h"
#include "camp/viewers.h"
#include "data/game_record.h"
#include "data/valets.h"
#include "data/info_tables.h"
#include "data/item_names.h"
#include "data/row_layouts.h"
#include "vlib/inputter_state.h"
#include "vlib/sjis.h"

namespace varune::camp {

namespace {

// Skills the slots' items stand for when they are thrown.
constexpr std::int32_t kThrowSkills[] = {0x10000020, 0x10000029, 0x1000002a};

std::int32_t kind_of(std::int32_t id) { return static_cast<std::int32_t>(static_cast<std::uint32_t>(id) >> 24); }

std::int32_t wearer_icon(const data::item_t& item) {
  if (!item.is_equipment() || item.owner() == 0) return 0;
  // Only the low 20 bits of the owner go into the image id: owner 10 gives 0x2110000A. An unowned
  // item or a missing image row gives icon 0.
  const auto image_id = static_cast<std::int32_t>(0x21100000u | (static_cast<std::uint32_t>(item.owner()) & 0xFFFFFu));
  const imageinf_t* image = info::image_table().find(image_id);
  return image ? image->icon() : 0;
}

// The result points into `list`, so the caller must keep the list in a variable while using it.
// Entries without a record are skipped.
const info::skill_entry_ref_t* find_entry(const io_t::skill_list_t& list, std::int32_t id) {
  for (const info::skill_entry_ref_t& entry : list) {
    if (entry.entry && entry.entry->skill_id() == id) return &entry;
  }
  return nullptr;
}

// The item record a registered id stands for when the inventory lacks it.
data::item_t devoid_item(const info::unitinf_t& row, std::int32_t holder) {
  data::item_t item;
  data::item_slot_view_t::init(item, row, 2);
  // For equipment the key's second number is taken as the level, which the row's label then shows
  // as a bonus; for other items it is not used.
  if (item.is_equipment()) item.set_level(holder);
  return item;
}

}  // namespace

// Drops tags made of hex digits in braces and copies everything else: "{1f}Sword{x}" becomes
// "Sword{x}", because x is no hex digit. An empty pair "{}" is dropped too.
std::string without_brace_tags(const std::string& text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size();) {
    // Steps by whole characters, since the second byte of a two-byte Shift-JIS character can have
    // the same value as '{' and must not start a tag.
    const std::size_t size = sjis::char_size(text, i);
    if (size == 1 && text[i] == '{') {
      std::size_t j = i + 1;
      while (j < text.size() && std::isxdigit(static_cast<unsigned char>(text[j]))) ++j;
      if (j < text.size() && text[j] == '}') {
        i = j + 1;
        continue;
      }
    }
    out.append(text, i, size);
    i += size;
  }
  return out;
}

// Number 3 with icon 26 gives "3 {1a}" before the name. The mask keeps the tag at two digits
// whatever the icon's value.
std::string shortcut_row_label(std::int32_t number, std::int32_t icon, const std::string& name) {
  char head[32];
  std::snprintf(head, sizeof head, "%d {%02x}", number, static_cast<unsigned>(icon) & 0xFFu);
  return head + name;
}

// ---------------------------------------------------------------------------
// Items.

std::string shortcuts_menu_t::have_data_t::label() const {
  // The name's own tags are removed first, so the wearer's icon is the one tag in the label.
  const std::string name = data::format_item_name(item, 0, 5, 10, 3, 8, true, true, false).str();
  return shortcut_row_label(number, wearer_icon(item), without_brace_tags(name));
}

// The answer is computed on the first call and kept for the life of the row. It is set to use_none
// before the io check, so a row without a system settles on that as well.
std::int32_t shortcuts_menu_t::have_data_t::state() const {
  if (use_state != use_unknown) return use_state;
  use_state = use_none;
  if (!system || !system->io) return use_state;
  io_t& io = *system->io;
  // Held until the method returns, so it covers the whole series of queries below.
  const std::shared_ptr<void> guard = io.decision_guard();
  const std::int32_t slot = slot_index;
  if (item.is_equipment()) {
    // Equipment on the current character offers taking off, other equipment putting on. If that is
    // not possible the item goes on to the use and throw checks instead of being refused.
    if (item.owner() == io.current_character()) {
      if (io.can_unequip(slot, false)) return use_state = use_unequip;
    } else if (io.can_equip(slot, false)) {
      return use_state = use_equip;
    }
  }
  // Negative ends with nothing to do. A positive result picks a direct use, except for items
  // marked as thrown; those and a result of 0 go on to the throw checks.
  const std::int32_t r = io.use_state(slot);
  if (r < 0) return use_state = use_none;
  if (r > 0 && item.info) {
    const std::int32_t type = item.info->type();
    if (type == 6 || type == 10 || type == 11) {
      switch (item.info->get(info::fields::item::sub_kind)) {
        case 1: return use_state = use_appraise;
        case 2: return use_state = use_refused;
        case 3: return use_state = use_extra;
        case 6: return use_state = use_transfer;
        default: break;
      }
    }
    if (!item.info->has(info::fields::item::thrown_use)) return use_state = use_item;
  }
  // The order decides the kind of throw: a throw at 0 comes first, then a lob if far 2 works or if
  // 2 can be reached while 1 cannot. With 0 and far 2 refused but 1 possible, the far throw is
  // left.
  if (!io.can_throw(slot, false)) return use_state = use_none;
  if (io.can_throw_at(slot, 0)) return use_state = use_throw;
  if (io.can_throw_far(slot, 2)) return use_state = use_lob;
  if (!io.can_throw_at(slot, 1) && io.can_throw_at(slot, 2)) return use_state = use_lob;
  return use_state = use_throw_far;
}

void shortcuts_menu_t::have_data_t::describe_at_cursor(attachments_t& attachments) const {
  if (!system || !system->io) return;
  io_t& io = *system->io;
  switch (state()) {
    case use_appraise:
    case use_refused:
    case use_extra:
    case use_transfer:
      if (std::shared_ptr<void> mark = io.mark_player_cell()) attachments.push_back(mark);
      return;
    case use_item:
      // The preview is looked up under the item's own id in the skill table; an item without a row
      // there shows none.
      if (const info::skillinf_t* row = info::skill_table().find(item.id)) {
        io_t::preview_record_t preview = io.preview_use(row, 0);
        if (preview.handle) add_attachment(system, attachments, preview.handle, preview.below);
      }
      return;
    case use_throw:
    case use_throw_far:
    case use_lob: {
      // The three throw states have to be consecutive and in the order of kThrowSkills, as their
      // distance from use_throw is the index. decide passes the same distance, 0 to 2, to
      // throw_item.
      const info::skillinf_t* row = info::skill_table().find(kThrowSkills[state() - use_throw]);
      if (!row) return;
      io_t::preview_record_t preview = io.preview_throw(row, throw_preview_item(item));
      if (preview.handle) add_attachment(system, attachments, preview.handle, preview.below);
      return;
    }
    default:
      return;
  }
}

std::int32_t shortcuts_menu_t::have_data_t::decide(itemlike_menu_t& menu, menu2::CMenu2Item*,
                                                   inputter::state_t& state_in, bool) const {
  if (!system || !system->io) return -1;
  io_t& io = *system->io;
  const std::int32_t s = state();
  std::int32_t r = -1;
  switch (s) {
    case use_appraise:
    case use_extra:
    case use_transfer: {
      const std::int32_t kind = s == use_appraise ? kAppraiseKind : s == use_extra ? kExtraKind : kTransferKind;
      // The list plays its own sound.
      return open_target_list(menu, kind, {item.id, slot_index}, true, state_in, true) ? 0 : -1;
    }
    case use_item: r = io.use(slot_index, state_in, nullptr, nullptr); break;
    case use_equip: r = io.equip(slot_index, state_in); break;
    case use_unequip: r = io.unequip(slot_index); break;
    case use_throw:
    case use_throw_far:
    case use_lob: r = io.throw_item(slot_index, state_in, s - use_throw); break;
    // use_none and use_refused leave r at -1 and so end in the refusal below, although a refused
    // item still marks the player's cell under the cursor.
    default: break;
  }
  if (r == -1) {
    play_sound("se003");
    return -1;
  }
  // Reached only when the action was accepted: the press is taken, and the return value tells the
  // caller to go to the battle.
  state_in.input_enabled = false;
  play_sound("se001");
  return io_t::to_battle;
}

std::string shortcuts_menu_t::devoid_data_t::label() const {
  std::string name = game_text(1, item.id).str();
  if (item.is_equipment() && item.level() != 0) {
    char bonus[16];
    // The sign is always written: level 3 adds " +3" and level -1 adds " -1". Level 0 adds
    // nothing.
    std::snprintf(bonus, sizeof bonus, " %+d", item.level());
    name += bonus;
  }
  return shortcut_row_label(number, 0, name);
}

void shortcuts_menu_t::devoid_data_t::describe_at_cursor(attachments_t& attachments) const {
  if (system && system->balloon_viewer) attachments.push_back(show_item(*system->balloon_viewer, item));
}

std::string shortcuts_menu_t::empty_data_t::label() const {
  return shortcut_row_label(number, 0, game_text(0, kEmptySlotText).str());
}

// ---------------------------------------------------------------------------
// Skills.

template <class T>
std::string shortcuts_menu_t::skill_data_t<T>::label() const {
  // A summon row carries the name of the valet it calls, not that of the skill.
  if constexpr (std::is_same_v<T, summon2_menu_t>) {
    return shortcut_row_label(number, 0, game_text(1, this->valet_id).str());
  } else {
    return shortcut_row_label(number, 0, game_text(1, this->skill_id).str());
  }
}

template <class T>
bool shortcuts_menu_t::skill_data_t<T>::is_enabled() const {
  // A skill the character lacks stays in the list but cannot be decided, whatever the wrapped
  // menu's own test would say.
  if (!has) return false;
  if constexpr (std::is_same_v<T, summon2_menu_t>) {
    return this->skill && this->system && this->system->io && this->system->io->can_summon(this->valet_id);
  } else {
    return T::data_t::is_enabled();
  }
}

template <class T>
bool shortcuts_menu_t::skill_data_t<T>::can_register() const {
  return !std::is_same_v<T, summon2_menu_t>;
}

template <class T>
void shortcuts_menu_t::skill_data_t<T>::describe_at_cursor(attachments_t& attachments) const {
  if constexpr (std::is_same_v<T, summon2_menu_t>) {
    return;  // a summon row cannot be registered, so it shows no card
  } else {
    if (has) T::data_t::describe_at_cursor(attachments);
  }
}

// The member templates are defined in this source file alone, so a further row type used from
// elsewhere needs its own line here.
template class shortcuts_menu_t::skill_data_t<skill_menu_t>;
template class shortcuts_menu_t::skill_data_t<devil_menu_t>;
template class shortcuts_menu_t::skill_data_t<repos_menu_t>;
template class shortcuts_menu_t::skill_data_t<summon2_menu_t>;

// ---------------------------------------------------------------------------

std::unique_ptr<itemlike_data_t> shortcuts_menu_t::make_row(system_t* system, std::int32_t slot) {
  const std::int32_t number = shortcut_number(slot);
  io_t* io = system ? system->io : nullptr;
  // For any other current character all ten rows are empty, whatever the record holds.
  if (!io || io->current_character() != kShortcutUnit) return std::make_unique<empty_data_t>(number);
  const auto [id, holder] = shortcut_at(slot);
  switch (kind_of(id)) {
    case 0x10:
    case 0x14: {
      const io_t::skill_list_t skills = io->skill_list();
      // Resolved each time the list is filled: the first entry in the skill list that qualifies
      // gives the row its id and name. With none, the row keeps the key's own id and is disabled.
      if (id == kSpecialKeySkill) {
        for (const info::skill_entry_ref_t& entry : skills) {
          if (entry.entry && special_key_skill(info::skill_table().find(entry.entry->skill_id()))) {
            return std::make_unique<skill_data_t<skill_menu_t>>(number, true, system, entry.entry->skill_id());
          }
        }
        return std::make_unique<skill_data_t<skill_menu_t>>(number, false, system, id);
      }
      const info::skillinf_t* row = info::skill_table().find(id);
      // These skills depend on an active companion and not on the skill list, so they are sorted
      // out before the list is searched.
      if (repos_skill(row)) return std::make_unique<skill_data_t<repos_menu_t>>(number, any_active_companion(), system, id);
      const bool has = find_entry(skills, id) != nullptr;
      // A holder found among the valets makes this a summon row. Holder 0, or one no longer in
      // that section, falls through to an ordinary skill row.
      if (holder != 0 && data::dvalet_section().count(holder) != 0) {
        return std::make_unique<skill_data_t<summon2_menu_t>>(number, has, system, holder, row);
      }
      return std::make_unique<skill_data_t<skill_menu_t>>(number, has, system, id);
    }
    case 0x12: {
      const io_t::skill_list_t devils = io->devil_list();
      const info::skill_entry_ref_t* entry = find_entry(devils, id);
      // A missing entry counts as usable here, but the row is still disabled because `has` is
      // false. Only an entry with flag 0 is present and unusable.
      const bool usable = !(entry && entry->flag == 0);
      return std::make_unique<skill_data_t<devil_menu_t>>(number, entry != nullptr, system, id, usable);
    }
    default:
      break;
  }
  if (id == 0) return std::make_unique<empty_data_t>(number);
  const std::vector<data::item_t>& slots = data::item_store_t::slots(inventory_store());
  for (std::size_t i = 0; i < slots.size(); ++i) {
    // Both id and holder must match, and the first match wins: with equal items in slots 4 and 9
    // the row acts on slot 4. The index is kept because using, wearing and throwing all go by
    // inventory slot.
    if (slots[i].id != 0 && item_shortcut_key(slots[i]) == shortcut_key_t{id, holder}) {
      return std::make_unique<have_data_t>(system, slots[i], static_cast<std::int32_t>(i), number);
    }
  }
  // The inventory has no such item, so the row only names it and shows its card.
  if (const info::unitinf_t* row = info::unit_table().find(id)) {
    return std::make_unique<devoid_data_t>(system, devoid_item(*row, holder), number);
  }
  // An id no table knows looks like an empty slot, but the record keeps it.
  return std::make_unique<empty_data_t>(number);
}

std::string shortcuts_menu_t::plugin_t::footer_left() { return game_text(0, kShortcutsCommand).str(); }

void shortcuts_menu_t::plugin_t::fill_rows(item_menu_t& menu, itemlike_menu_t&) {
  // Rows are added in slot order, so that a row's index is its slot and `initial` can serve as the
  // cursor.
  for (std::int32_t slot = 0; slot < kShortcutSlots; ++slot) add_row(menu, make_row(system, slot));
}

bool open_shortcuts_list(menu_node_t& parent, std::int32_t initial, inputter::state_t& state) {
  std::shared_ptr<system_t> scene = parent.scene();
  if (!scene) return false;
  // An initial slot outside 0-9, such as -1, starts the cursor on the first row.
  const std::int32_t cursor = initial >= 0 && initial < kShortcutSlots ? initial : 0;
  return open_item_list(parent, std::make_unique<shortcuts_menu_t::plugin_t>(scene.get(), cursor), state);
}

}  // namespace varune::camp
