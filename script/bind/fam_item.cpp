// The item families: the scripts' selected item (a slot of a store or a
// made item of no store) and the three item stores. Every slot access
// checks that the selected position still lies inside its store: a store
// that shrank under the selection keeps the selection, reads give their
// zero value and changes nothing.
#include <algorithm>
#include <climits>
#include <memory>
#include <cstdint>
#include <string>
#include <vector>

#include "data/game_record.h"
#include "data/item_calls.h"
#include "data/item_lists.h"
#include "data/item_names.h"
#include "data/store_list.h"
#include "script/bind/ports.h"
#include "script/bind/registry.h"

namespace varune::bind {

namespace ops_item {
namespace {

using namespace ::varune::data;

// The value standing for the selected item's own definition (what NaN and
// numbers outside 32 bits convert to).
constexpr std::int32_t selected_definition = INT32_MIN;

// Flag bytes of a definition's item flag word.
constexpr std::uint32_t dungeon_only = 0x02;        // byte A
constexpr std::uint32_t two_appends = 0x08;         // byte A
constexpr std::uint32_t lost_on_defeat = 0x100;     // byte B 0x01
// Byte C covers bits 16 to 23 of the word, so its 0x04 becomes 0x40000 here.
constexpr std::uint32_t counted_in_mode1 = 0x40000;  // byte C 0x04

// One selection is shared by all functions below, so a script call that selects, makes or clears
// changes what the next call works on.
item_ref_t& ref() { return selected_item_ref(); }

// A store slot is selected (no made item).
bool store_selected() { return ref().store != nullptr && !ref().copy; }

// The selected slot lies outside its store.
bool outside() { return store_selected() && ref().index >= item_store_t::slots(*ref().store).size(); }

// The selected item to read, or null.
const item_t* item() { return selected_item(ref()); }

// The selected item to change (its store marked changed), or null.
item_t* item_for_change() {
  // The position is tested before the store is opened for change, so a selection that lies outside
  // does not mark the store changed. A made item belongs to no store and skips both steps.
  if (store_selected()) {
    if (outside()) return nullptr;
    item_store_t::slots_for_change(*ref().store);
  }
  return selected_item(ref());
}

// An item without a definition has no flags, so it fails each flag test below: it is neither
// dungeon-only nor lost on defeat.
std::uint32_t row_flags(const info::unitinf_t* row) { return row ? row->u32(68) : 0; }
bool stackable_type(std::int32_t t) { return t == 6 || t == 10 || t == 11; }
bool equipment_type(std::int32_t t) { return t >= 7 && t <= 9; }

// Lets the functions that take an id serve both cases: INT32_MIN means the definition of the
// selected item, any other number is looked up in the unit table. Null means nothing readable is
// selected or the id is unknown, and callers must test for it.
const info::unitinf_t* definition(std::int32_t id) {
  if (id == selected_definition) {
    const item_t* s = item();
    return s ? s->info : nullptr;
  }
  return info::unit_table().find(id);
}

item_store_t& inventory() { return game_record().items; }
item_store_t& storage() { return game_record().strage; }
item_store_t& delivery() { return game_record().delivery; }

// ---- selected item ----

bool has_select_item() { return ref().store != nullptr || ref().copy != nullptr; }
std::int32_t select_item_id() {
  const item_t* s = item();
  return s ? s->id : 0;
}
std::int32_t select_item_group() { return item_calls_t::selection_group(); }
// Scripts count positions from 1, so index 0 is reported as 1 and can be handed back to the select
// functions. 0 stands for no selection or a made item.
std::int32_t select_item_index() { return store_selected() ? static_cast<std::int32_t>(ref().index) + 1 : 0; }

std::string item_name(const item_name_params_t& params) {
  const item_t* s = item();
  return s ? std::string(format_item_name(*s, params).view()) : std::string();
}
std::string short_name() { return item_name(short_name_params()); }
std::string long_name() { return item_name(long_name_params()); }

std::uint32_t static_flags(std::int32_t id) { return item_calls_t::static_flags(definition(id)); }

// Bits 8 to 16 name the appends the item carries (bit 9: the special one).
std::int32_t select_item_flags() {
  const item_t* s = item();
  if (!s) return 0;
  const std::uint32_t w = s->flags;
  // Clears bits 8 to 16 of the stored word; they are then filled from what the item carries, so
  // stale bits there do not reach the script.
  std::uint32_t out = w & ~0x1FF00u;
  if (item_t::has_append(*s, 1)) out |= 0x100;
  // The special append has no has_append test here. Its bit comes from the item's own word and
  // counts for equipment only.
  if (s->is_equipment() && (w & 0x200)) out |= 0x200;
  // Kinds 3 to 9 land on bits 10 to 16: kind 3 gives 0x400 and kind 9 gives 0x10000. Kind 2 is
  // left out because bit 9 was settled above.
  for (std::int32_t kind = 3; kind <= 9; ++kind)
    if (item_t::has_append(*s, kind)) out |= 1u << (7 + kind);
  return static_cast<std::int32_t>(out);
}

std::int32_t select_item_type() {
  const item_t* s = item();
  if (!s) return 0;
  // Type 11 stands for an item whose definition is missing, while 0 means that no item could be
  // read.
  return s->info ? s->info->type() : 11;
}

// Types that do not stack answer 1 whatever their row says; an unknown definition answers 0.
// stack_limit follows the same rule.
std::int32_t stack_init(std::int32_t id) {
  const info::unitinf_t* row = definition(id);
  if (!row) return 0;
  return stackable_type(row->type()) ? row->stack_init() : 1;
}
std::int32_t stack_limit(std::int32_t id) {
  const info::unitinf_t* row = definition(id);
  if (!row) return 0;
  return stackable_type(row->type()) ? row->stack_limit() : 1;
}

std::int32_t select_item_stack() {
  const item_t* s = item();
  if (!s) return 0;
  return s->is_equipment() ? 1 : s->stack();
}
// Rot applies to items other than equipment, level and owner only to equipment. The item's kind is
// tested before the accessor is called, and the wrong kind reads as 0.
double select_item_rot() {
  const item_t* s = item();
  return s && !s->is_equipment() ? s->rot() : 0.0;
}
std::int32_t select_item_level() {
  const item_t* s = item();
  return s && s->is_equipment() ? s->level() : 0;
}
std::int32_t select_item_owner() {
  const item_t* s = item();
  return s && s->is_equipment() ? s->owner() : 0;
}

// Counts the append places of a definition: 2 when its flag word has two_appends, 1 for other
// equipment, and 0 for the remaining types or an unknown id.
std::int32_t appends_limit(std::int32_t id) {
  const info::unitinf_t* row = definition(id);
  if (!row || !equipment_type(row->type())) return 0;
  return (row_flags(row) & two_appends) ? 2 : 1;
}

std::int32_t select_item_appends() {
  const item_t* s = item();
  return s && s->is_equipment() ? item_t::append_count(*s) : 0;
}

void unselect_item() { item_calls_t::clear_selection(); }

// Builds an item that belongs to no store and makes it the selection. Equipment takes the level
// and ignores the count; other items take the count and ignore the level.
bool make_item(std::int32_t id, std::int32_t count, std::int32_t level, std::uint32_t flags) {
  // The old store selection is dropped before the id is looked up, so an unknown id returns false
  // with that selection already gone.
  item_ref_t::set(ref(), nullptr, 0);
  const info::unitinf_t* row = info::unit_table().find(id);
  if (!row) return false;
  // Bits 3 and 4 of the flags choose how the slot is set up: 0x08 passes 1 to init, 0x10 and 0x18
  // both pass 2, and neither bit passes 0.
  const std::uint32_t mode = (flags >> 3) & 3;
  auto made = std::make_unique<item_t>();
  item_slot_view_t::init(*made, *row, mode == 1 ? 1 : (mode >= 2 ? 2 : 0));
  if (made->is_equipment()) {
    made->set_owner(0);
    made->set_level(level);
    made->appends[0] = made->appends[1] = 0;
  } else {
    item_t::set_stack(*made, count);
  }
  ref().copy = std::move(made);
  // Must follow the move above, because the call works on the selected item and needs the new one
  // in place. The moved-from pointer may not be used after it.
  item_calls_t::set_selected_flags(flags);
  return true;
}

bool set_select_item_stack(std::int32_t n) {
  item_t* s = item_for_change();
  if (!s || n <= 0 || s->is_equipment()) return false;
  // The count is cut to the definition's limit, which is taken as at least 1: with a limit of 10,
  // a request of 25 stores 10. Without a definition the stack is 1.
  item_t::set_stack(*s, s->info ? std::min(n, std::max(s->info->stack_limit(), 1)) : 1);
  return true;
}

bool set_select_item_rot(float x) {
  item_t* s = item_for_change();
  // Written as a negated comparison so that NaN is refused along with negative numbers; x < 0
  // would let NaN through.
  if (!s || !(x >= 0.0f) || s->is_equipment()) return false;
  s->set_rot(x);
  return true;
}

bool set_select_item_level(std::int32_t n) {
  item_t* s = item_for_change();
  if (!s || !s->is_equipment()) return false;
  s->set_level(n);
  return true;
}

bool set_select_item_flags(std::uint32_t flags) {
  // The call below finds the selected item by itself, so a position outside the store has to be
  // stopped here. auto_level_and_appends does the same.
  if (outside()) return false;
  return item_calls_t::set_selected_flags(flags);
}

bool auto_level_and_appends(std::int32_t floor) {
  if (outside()) return false;
  return item_calls_t::reroll_selected_equipment(floor);
}

// ---- item stores ----

std::int32_t item_limit() { return item_store_t::slot_limit(inventory()); }
std::int32_t storage_limit() { return item_store_t::slot_limit(storage()); }
void set_limit(item_store_t& store, std::int32_t n) {
  // Called only to open the store for change; the slots themselves are not needed. Items beyond a
  // lowered limit are not removed here.
  item_store_t::slots_for_change(store);
  store.limit = n;
}
void set_item_limit(std::int32_t n) { set_limit(inventory(), n); }
void set_storage_limit(std::int32_t n) { set_limit(storage(), n); }

// Mode 0 answers 0, mode 1 counts items whose definition has the counted_in_mode1 flag, and mode 2
// leaves out worn equipment unless it is locked. Any other mode counts all slots.
std::int32_t item_count(std::int32_t mode) {
  const std::vector<item_t>& slots = item_store_t::slots(inventory());
  if (mode == 0) return 0;
  std::int32_t n = 0;
  for (const item_t& s : slots) {
    if (mode == 1) {
      if (row_flags(s.info) & counted_in_mode1) ++n;
    } else if (mode == 2) {
      // Equipment of owner 5 without a lock is skipped; the same piece locked, or with owner 0, is
      // counted.
      if (!s.is_equipment() || s.owner() == 0 || (s.flags & item_t::locked)) ++n;
    } else {
      ++n;
    }
  }
  return n;
}

std::int32_t storage_count() { return static_cast<std::int32_t>(item_store_t::slots(storage()).size()); }
std::int32_t delivery_count() { return static_cast<std::int32_t>(item_store_t::slots(delivery()).size()); }

// Positions start at 1. A smaller number clears the selection and answers false, so selecting 0 is
// a way to unselect.
bool select_in(item_store_t& store, std::int32_t n) {
  if (n < 1) {
    item_calls_t::clear_selection();
    return false;
  }
  return item_calls_t::select_in(store, n);
}
bool select_item_n(std::int32_t n) { return select_in(inventory(), n); }
bool select_storage(std::int32_t n) { return select_in(storage(), n); }
bool select_delivery(std::int32_t n) { return select_in(delivery(), n); }

bool has_in(item_store_t& store, std::int32_t id) {
  // Id 0 belongs to no item, so a slot with that id must not count as a find.
  if (id == 0) return false;
  for (const item_t& s : item_store_t::slots(store))
    if (s.id == id) return true;
  return false;
}
bool has_item(std::int32_t id) { return has_in(inventory(), id); }
bool has_storage(std::int32_t id) { return has_in(storage(), id); }
bool has_delivery(std::int32_t id) { return has_in(delivery(), id); }

bool find_in(item_store_t& store) {
  // The selected item is what the store is searched for. Without a readable one there is nothing
  // to compare, and the selection is cleared.
  if (!item()) {
    item_calls_t::clear_selection();
    return false;
  }
  return item_calls_t::find_in(store);
}
bool find_item() { return find_in(inventory()); }
bool find_storage() { return find_in(storage()); }
bool find_delivery() { return find_in(delivery()); }

// Answers 2 when nothing is selected and 3 for a made item, which lies in no store; otherwise the
// code comes from the list's own check of the slot.
std::int32_t can_erase_item() {
  if (!has_select_item()) return 2;
  if (ref().copy) return 3;
  // The second argument is false for questions like this one and true where the callback changes
  // the list, as in erase_item and equip.
  return with_store_list(*ref().store, false,
                         [](item_list_t& list) { return list.can_remove(ref().index); });
}

bool erase_item() {
  if (!store_selected()) {
    item_calls_t::clear_selection();
    return false;
  }
  if (outside()) return false;
  const bool kept = with_store_list(*ref().store, true,
                                    [](item_list_t& list) { return list.remove_one(ref().index, false); });
  // The list's answer decides two things: false ends the selection, and it is also what the script
  // gets. With true the selection stays, and the script can go on with the same position.
  if (!kept) item_calls_t::clear_selection();
  return kept;
}

bool erase_item2(std::int32_t id, std::int32_t n) { return item_calls_t::remove_items_by_key(id, n); }

void erase_item_dungeon() {
  // The ids are gathered first because each removal changes the slots being walked. An id may
  // appear twice in the list; INT32_MAX asks for all of its items at the first removal.
  std::vector<std::int32_t> ids;
  for (const item_t& s : item_store_t::slots(inventory()))
    if (row_flags(s.info) & dungeon_only) ids.push_back(s.id);
  for (std::int32_t id : ids) item_calls_t::remove_items_by_key(id, INT32_MAX);
  item_calls_t::clear_selection();
}

void lost_item(bool all) {
  // Bit 0x200 of the result's third field spares the whole inventory. The selection is cleared
  // even then.
  if ((result_section().third & 0x200u) == 0) {
    std::vector<item_t>& slots = item_store_t::slots_for_change(inventory());
    std::erase_if(slots, [all](const item_t& s) {
      if (!(row_flags(s.info) & lost_on_defeat)) return false;
      // Without all, worn equipment is kept: a flagged piece with owner 5 stays, while the same
      // piece with owner 0 goes.
      return all || !(s.is_equipment() && s.owner() != 0);
    });
  }
  // Erasing moves later slots forward, so an old position could point at a different item.
  item_calls_t::clear_selection();
}

// Compares the store's address, so items selected in storage or delivery do not qualify for
// equipping.
bool inventory_selected() { return store_selected() && ref().store == &inventory(); }

// Answers 2 when nothing is selected, 3 when the selection is not in the inventory and
// item_outside when the position no longer exists. Past these tests the list judges the owner.
std::int32_t can_equip(std::int32_t owner) {
  if (!has_select_item()) return 2;
  if (!inventory_selected()) return 3;
  if (outside()) return item_outside;
  return with_store_list(inventory(), false,
                         [owner](item_list_t& list) { return list.can_equip(ref().index, item_list_t::npos, owner); });
}

bool equip(std::int32_t owner) {
  if (!inventory_selected() || outside()) return false;
  // The list's own answer is not passed on: true tells the script only that an inventory slot was
  // selected. can_equip gives the detailed answer beforehand.
  with_store_list(inventory(), true,
                  [owner](item_list_t& list) { return list.equip(ref().index, owner, false, nullptr); });
  return true;
}

std::int32_t can_unequip() {
  if (!has_select_item()) return 2;
  if (ref().copy) return 3;
  return with_store_list(*ref().store, false, [](item_list_t& list) { return list.can_unequip(ref().index); });
}

bool unequip() {
  if (!store_selected() || outside()) return false;
  // Used without a null test because the line above has already ruled out made items and positions
  // outside the store.
  item_t* s = item_for_change();
  // Items that nobody wears are left alone, and the script still gets true.
  if (s->is_equipment() && s->owner() != 0) item_t::unequip(*s);
  return true;
}

std::int32_t can_add(item_store_t& store) {
  // For a lost position the answer depends on the target: item_same_list when the selection
  // belongs to that very store, item_outside for another one.
  if (outside()) return ref().store == &store ? item_same_list : item_outside;
  return item_calls_t::can_add_selected(store);
}
bool add(item_store_t& store) {
  if (outside()) return false;
  return item_calls_t::add_selected(store);
}
std::int32_t can_add_item() { return can_add(inventory()); }
bool add_item() { return add(inventory()); }
std::int32_t can_add_storage() { return can_add(storage()); }
bool add_storage() { return add(storage()); }
std::int32_t can_add_delivery() { return can_add(delivery()); }
bool add_delivery() { return add(delivery()); }

std::int32_t can_all_storage(std::int32_t mode) { return item_calls_t::can_store_all(mode); }
bool all_storage(std::int32_t mode) {
  const bool emptied = item_calls_t::store_all(mode);
  // Mode 0 keeps the selection; any other mode clears it, whether or not the store was emptied.
  if (mode != 0) item_calls_t::clear_selection();
  return emptied;
}

}  // namespace
}  // namespace ops_item

namespace oi = ops_item;

constexpr Binding kSelectedItem[] = {
    BIND("DAT_HasSelectItem", oi::has_select_item),
    BIND("DAT_GetSelectItemID", oi::select_item_id),
    BIND("DAT_GetSelectItemGroup", oi::select_item_group),
    BIND("DAT_GetSelectItemIndex", oi::select_item_index),
    BIND("_DAT_GetSelectItemShortName", oi::short_name),
    BIND("_DAT_GetSelectItemLongName", oi::long_name),
    BIND("_DAT_GetSelectItemStaticFlags", oi::static_flags, I32),
    BIND("DAT_GetSelectItemFlags", oi::select_item_flags),
    BIND("DAT_GetSelectItemType", oi::select_item_type),
    BIND("_DAT_GetSelectItemStackInit", oi::stack_init, I32),
    BIND("_DAT_GetSelectItemStackLimit", oi::stack_limit, I32),
    BIND("DAT_GetSelectItemStack", oi::select_item_stack),
    BIND("DAT_GetSelectItemRot", oi::select_item_rot),
    BIND("DAT_GetSelectItemLevel", oi::select_item_level),
    BIND("DAT_GetSelectItemOwner", oi::select_item_owner),
    BIND("_DAT_GetSelectItemAppendsLimit", oi::appends_limit, I32),
    BIND("DAT_GetSelectItemAppends", oi::select_item_appends),
    BIND("DAT_UnselectItem", oi::unselect_item),
    BIND("_DAT_MakeItem", oi::make_item, I32, I32, I32, U32),
    BIND("DAT_SetSelectItemStack", oi::set_select_item_stack, I32),
    BIND("DAT_SetSelectItemRot", oi::set_select_item_rot, F32),
    BIND("DAT_SetSelectItemLevel", oi::set_select_item_level, I32),
    BIND("DAT_SetSelectItemFlags", oi::set_select_item_flags, U32),
    BIND("DAT_SetSelectEquopmentAutoLF", oi::auto_level_and_appends, I32),
};
extern const Family fam_selected_item{"selected item", kSelectedItem};

// The equip, unequip, erase and add rows take no item argument: they act on the selection, so a
// script has to select, find or make an item first. DAT_EraseItem2 is the exception and works by
// id and count.
constexpr Binding kItemStores[] = {
    BIND("DAT_GetItemLimit", oi::item_limit),
    BIND("DAT_GetStorageLimit", oi::storage_limit),
    BIND("DAT_SetItemLimit", oi::set_item_limit, I32),
    BIND("DAT_SetStorageLimit", oi::set_storage_limit, I32),
    BIND("_DAT_GetItemCount", oi::item_count, I32),
    BIND("DAT_GetStorageCount", oi::storage_count),
    BIND("DAT_GetDeliveryCount", oi::delivery_count),
    BIND("DAT_SelectItem", oi::select_item_n, I32),
    BIND("DAT_SelectStorage", oi::select_storage, I32),
    BIND("DAT_SelectDelivery", oi::select_delivery, I32),
    BIND("DAT_HasItem", oi::has_item, I32),
    BIND("DAT_HasStorage", oi::has_storage, I32),
    BIND("DAT_HasDelivery", oi::has_delivery, I32),
    BIND("DAT_FindItem", oi::find_item),
    BIND("DAT_FindStorage", oi::find_storage),
    BIND("DAT_FindDelivery", oi::find_delivery),
    BIND("DAT_CanEraseItem", oi::can_erase_item),
    BIND("DAT_EraseItem", oi::erase_item),
    BIND("DAT_EraseItem2", oi::erase_item2, I32, I32),
    BIND("DAT_EraseItemDungeon", oi::erase_item_dungeon),
    BIND("DAT_LostItem", oi::lost_item, Bool),
    BIND("DAT_CanEquip", oi::can_equip, I32),
    BIND("DAT_Equip", oi::equip, I32),
    BIND("DAT_CanUnequip", oi::can_unequip),
    BIND("DAT_Unequip", oi::unequip),
    BIND("DAT_CanAddItem", oi::can_add_item),
    BIND("DAT_AddItem", oi::add_item),
    BIND("DAT_CanAddStorage", oi::can_add_storage),
    BIND("DAT_AddStorage", oi::add_storage),
    BIND("DAT_CanAddDelivery", oi::can_add_delivery),
    BIND("DAT_AddDelivery", oi::add_delivery),
    BIND("DAT_CanAllStorage", oi::can_all_storage, I32),
    BIND("DAT_AllStorage", oi::all_storage, I32),
};
extern const Family fam_item_stores{"item stores", kItemStores};

}  // namespace varune::bind
