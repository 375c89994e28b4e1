/*
 * Supplies the lines of a list over one item store, turns its pages and puts its slots in the tidy
 * order. fill_rows works out the page range, adds a row per slot, places the arrows and remembers
 * the list node; turn_page changes the page and has that node rebuild, so the new page appears
 * through the next fill. Tidying merges stacks and then sorts with one pairwise comparison that
 * goes from wearer through identification and record order down to strength and count. The amount
 * formulas at the end give that comparison its figures for restoring and boosting goods.
 */
#include "camp/item_sources.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <utility>

#include "camp/command_menu.h"
#include "camp/item_menu.h"
#include "camp/system.h"
#include "data/battle_options.h"
#include "data/camp_rows.h"
#include "data/game_io.h"
#include "data/item_lists.h"
#include "data/item_passives.h"
#include "data/store_list.h"
#include "vlib/format_restricted.h"
#include "widget/list_menu.h"

namespace varune::camp {

bool itemlike_plugin_t::in_dungeon() { return system && system->io && system->io->in_dungeon(); }

std::int32_t itemlike_plugin_t::decide_command(std::int32_t, bool enabled, inputter::state_t&, itemlike_menu_t&,
                                               attachments_t&) {
  // An enabled line is left to the list with -2. A disabled one is dealt with here by the sound
  // alone.
  if (enabled) return -2;
  play_sound("se003");
  return 0;
}

// ---------------------------------------------------------------------------

packed_itemlike_plugin_t::packed_itemlike_plugin_t(system_t* system, data::item_store_t* items)
    : itemlike_plugin_t(system), items(items) {}

std::int32_t packed_itemlike_plugin_t::visible_rows() {
  if (!paged) return 15;
  // Ten slots plus the optional lines: with the tidy line shown the list has 12 lines outside a
  // dungeon and 11 inside.
  return kSlotsPerPage + (tidy_row ? 1 : 0) + (in_dungeon() ? 0 : 1);
}

std::optional<std::string> packed_itemlike_plugin_t::footer_right() {
  if (!paged) return std::nullopt;
  return format_restricted(game_text(0, pages > 1 ? 191 : 190).view(), {page + 1, pages});
}

void packed_itemlike_plugin_t::fill_rows(item_menu_t& menu, itemlike_menu_t& owner) {
  const std::vector<data::item_t> slots = items ? data::item_store_t::slots(*items) : std::vector<data::item_t>{};
  const std::int32_t n = static_cast<std::int32_t>(slots.size());
  std::int32_t first = 0, last = n;
  if (!paged) {
    pages = 1;
  } else {
    // Rounds up, so 23 slots make 3 pages, and an empty store still has one. The clamp matters
    // when the store has shrunk since the last fill: page index 2 with 20 slots left becomes 1.
    pages = std::max<std::int32_t>(1, (n + kSlotsPerPage - 1) / kSlotsPerPage);
    page = std::clamp(page, 0, pages - 1);
    first = page * kSlotsPerPage;
    last = std::min(first + kSlotsPerPage, n);
  }
  // The row gets the index within the whole store, not within the page, so the first row of the
  // second page carries 10.
  for (std::int32_t i = first; i < last; ++i) add_row(menu, make_row(slots[static_cast<std::size_t>(i)], i));

  place_page_buttons(menu);
  // Held weakly, so the source does not keep the list alive. shared_from_this requires that the
  // list is already owned by a shared pointer.
  menu_node = std::static_pointer_cast<itemlike_menu_t>(owner.shared_from_this());
}

void packed_itemlike_plugin_t::place_page_buttons(item_menu_t& menu) {
  using menu_t = widget::menu::menu_t;
  if (!paged || pages < 2) {
    menu.remove_button(menu_t::left_slot);
    menu.remove_button(menu_t::right_slot);
    left_button.reset();
    right_button.reset();
  } else {
    // Page numbers are shown from 1, hence page + 1. The left arrow moves outward with the width
    // of both numbers: "2" and "3" make 2 digits and place it from -11.75 to -8.25, while "10" and
    // "12" place it from -13.75 to -10.25. The right arrow stays put.
    const float digits = static_cast<float>(decimal_digits(static_cast<std::uint32_t>(page + 1)) +
                                            decimal_digits(static_cast<std::uint32_t>(pages)));
    auto place = [](float left, float right) {
      auto p = std::make_unique<menu_t::placement_t>();
      p->left = left;
      p->right = right;
      p->top = -1.25f;
      p->bottom = 0.0f;
      p->from_right = 1;
      p->units = 1;
      return p;
    };
    left_button = menu.make_aux_button(menu_t::left_slot, 0x402, 0x403, 0x404, place(-(digits + 9.75f), -(digits + 6.25f)),
                                       any::CAny(-1), nullptr, std::make_unique<menu_t::left_traits_t>(left_button));
    right_button = menu.make_aux_button(menu_t::right_slot, 0x405, 0x406, 0x407, place(-4.75f, -1.25f), any::CAny(1),
                                        nullptr, std::make_unique<menu_t::right_traits_t>(right_button));
    // One handler serves both arrows, since the button's value, -1 or 1, carries the direction.
    // Input that is not from the pointer is declined. A repeated press is passed on as clamp, so
    // holding an arrow stops at the last page while single presses wrap round. The handler
    // captures this source, which must therefore outlive its use by the menu.
    const auto turn = [this](const inputter::state_t&, menu2::CMenu2Item*, const any::CAny* value, bool repeat,
                             bool by_pointer) {
      if (!by_pointer || !value) return false;
      return turn_page(static_cast<std::int32_t>(value->as_int()), repeat);
    };
    menu.on_left = turn;
    menu.on_right = turn;
  }
}

bool packed_itemlike_plugin_t::turn_page(std::int32_t direction, bool clamp) {
  if (direction == 0) return false;
  const std::int32_t before = page;
  if (direction < 0) {
    // With 3 pages, going left from page 0 leads to page 2, or stays at 0 when clamped.
    if (!(page == 0 && clamp)) page = (page == 0 ? pages : page) - 1;
  } else {
    ++page;
    if (page >= pages) page = clamp ? pages - 1 : 0;
  }
  if (page != before) {
    // The page is already changed here, because the rebuild reads it. Without a living list only
    // the number changes, and the next fill uses it.
    if (std::shared_ptr<itemlike_menu_t> node = menu_node.lock()) {
      node->page_turned = true;
      node->rebuild();
    }
  }
  // The input counts as used even when the page stayed the same at a clamped end.
  return true;
}

std::int32_t packed_itemlike_plugin_t::row_for(itemlike_menu_t& owner, bool to_last, std::int32_t row) {
  if (!owner.menu) return -1;
  widget::menu::menu_t& menu = *owner.menu;
  auto selectable_row = [&](std::int32_t i) {
    const menu2::CMenu2Item* item = menu.grid->GetItem({0, i});
    return row_of(menu.value_at(i)) && item && (item->flags & menu2::CMenu2Item::Disabled) == 0;
  };
  // Searching upward from the bottom passes over the caption and command lines, as they hold no
  // row.
  if (to_last) {
    for (std::int32_t i = menu.item_count(); i-- > 0;) {
      if (selectable_row(i)) return i;
    }
    return -1;
  }
  if (row < 0 || row >= menu.item_count()) return -1;
  if (selectable_row(row)) return row;
  const any::CAny* value = menu.value_at(row);
  // The tidy line is the one command line on which the cursor may stay, so that it does not jump
  // away after a rebuild.
  if (value && value->kind() == any::CAny::signed_integer && value->as_int() == kTidyLine) return row;
  return -1;
}

bool packed_itemlike_plugin_t::rebuild_on_switch(itemlike_menu_t& owner) {
  return BtlSortMode == 3 && owner.menu && owner.menu->grid->DrawState() == 0;
}

// More than a getter: each call with a store also clears its saved_valid, so call it only when the
// store is about to be tidied.
data::item_store_t* packed_itemlike_plugin_t::tidy_items() {
  if (!items) return nullptr;
  items->saved_valid = 0;
  return items;
}

void packed_itemlike_plugin_t::tidy() {
  if (!items || !system || !system->io) return;
  tidy_items_sort(*items, system->io->current_character(), system->io->base_stats());
}

belongings_plugin_t::belongings_plugin_t(system_t* system) : packed_itemlike_plugin_t(system, &inventory_store()) {
  if (system && system->io) system->io->refresh();
}

// ---------------------------------------------------------------------------

namespace {

constexpr std::int32_t kMissing = 0x7FFFFFFF;

// Ranks the current character's equipment first, then that of other wearers by id, then all unworn
// slots. With key 3, owner 3 ranks 3, owner 5 ranks 32772, and unworn slots come last at
// 0x7FFFFFFD.
std::int32_t holder_rank(const data::item_t& s, std::int32_t key) {
  if (!s.is_equipment() || s.owner() == 0) return 0x7FFFFFFD;
  return s.owner() == key ? s.owner() : 0x7FFF + s.owner();
}

// Slots without a record get the largest value, so they sort behind the others and tie among
// themselves.
std::int32_t sort_word(const data::item_t& s) { return s.info ? s.info->file_position() : kMissing; }
std::int32_t category_word(const data::item_t& s) { return s.info ? s.info->type() : kMissing; }
// The appraisal group: the kind the unidentified appearance is shared by.
std::int32_t group_word(const data::item_t& s) { return s.info ? s.info->second_id() : 0; }

int filled_sockets(const data::item_t& s) {
  int n = s.appends[0] >= 1 ? 1 : 0;
  // The second append counts only if the record allows two; a value stored there otherwise is
  // ignored. The result runs from 0 to 3.
  if (s.info && s.info->has(info::fields::item::two_appends) && s.appends[1] >= 1) ++n;
  if (s.flags & data::item_t::special_append) ++n;
  return n;
}

// -1 a first, 1 b first, 0 equal.
// The sum of the four stat contributions of equipment or a category-6
// good for the character whose base values are `refs`.
double stat_sum(const data::item_t& s, const reference_values_t& refs) {
  double values[4] = {0, 0, 0, 0};
  data::item_passives_t::add_to_values(s, values, refs.data(), false);
  return values[0] + values[1] + values[2] + values[3];
}

// The restore or boost amounts of two goods whose skills have the same
// effect kind (2 restore; 3 boost of the same value), when comparable.
std::optional<std::pair<double, double>> effect_amounts(const data::item_t& a, const data::item_t& b,
                                                        const reference_values_t& refs) {
  namespace amount = info::fields::amount_params;
  const info::skillinf_t* sa = info::skill_table().find(a.id);
  const info::skillinf_t* sb = info::skill_table().find(b.id);
  // Goods are compared by amount only when both have a skill and the effects are of one kind. In
  // other cases the caller goes on to the counts.
  if (!sa || !sb || sa->effect_kind() != sb->effect_kind()) return std::nullopt;
  auto restore = [&refs](const info::skillinf_t& r) {
    return restore_amount(r.get(amount::flags_a), r.get(amount::rate), r.get(amount::base), refs);
  };
  auto boost = [&refs](const info::skillinf_t& r) {
    return boost_amount(r.get(amount::sub_kind), r.get(amount::rate), r.get(amount::base), r.get(amount::scale), refs);
  };
  if (sa->effect_kind() == 2) return std::pair{restore(*sa), restore(*sb)};
  if (sa->effect_kind() == 3 && sa->get(amount::boosted) == sb->get(amount::boosted)) return std::pair{boost(*sa), boost(*sb)};
  return std::nullopt;
}

// The rules run from strongest to weakest, and the first difference decides. The relation is not
// transitive: let X and Z be unidentified in one group at positions 10 and 30, and Y stand in
// another group at 20. Then X comes before Y and Y before Z, yet X and Z tie. Standard sorts
// require a consistent order, so this must be used with tidy_stable_sort.
int compare(const data::item_t& a, const data::item_t& b, std::int32_t key, const reference_values_t& refs,
            const item_strength_t& strength) {
  const std::int32_t ra = holder_rank(a, key), rb = holder_rank(b, key);
  if (ra != rb) return ra < rb ? -1 : 1;
  bool ia = row_identified(a), ib = row_identified(b);
  if (!ia || !ib) {
    // Items of different groups can be told apart by appearance anyway, so they are ordered as if
    // identified. Within one group the identified item comes first, and two unidentified ones tie,
    // which keeps their order from revealing which is which.
    if (a.info && b.info && group_word(a) != group_word(b)) {
      ia = ib = true;
    } else {
      if (ia != ib) return ia ? -1 : 1;
      return 0;
    }
  }
  if (sort_word(a) != sort_word(b)) return sort_word(a) < sort_word(b) ? -1 : 1;
  if (category_word(a) != category_word(b)) return category_word(a) < category_word(b) ? -1 : 1;
  if (category_word(a) == 7 && category_word(b) == 7) {
    // Both records exist here, as a missing one would have given kMissing as category. The limits
    // compare as unsigned, so a negative one sorts behind all positive ones.
    const auto la = static_cast<std::uint32_t>(a.info->stack_limit());
    const auto lb = static_cast<std::uint32_t>(b.info->stack_limit());
    if (la != lb) return la < lb ? -1 : 1;
  }
  if (ia != ib) return ia ? -1 : 1;
  if (a.is_equipment() && b.is_equipment()) {
    const int sa = filled_sockets(a), sb = filled_sockets(b);
    if (sa != sb) return sa > sb ? -1 : 1;
  }
  const bool both_equipment = a.is_equipment() && b.is_equipment();
  const bool both_goods = category_word(a) == 6 && category_word(b) == 6;
  // Rule 8, reached only by slots alike in everything above.
  if (both_equipment || both_goods) {
    // A given strength function replaces the plain stat sum. If it has no answer for either item,
    // the values are not compared at all.
    const std::optional<double> va = strength ? strength(a, key) : stat_sum(a, refs);
    const std::optional<double> vb = strength ? strength(b, key) : stat_sum(b, refs);
    if (va && vb) {
      // Comparing rounded sums lets small fractional differences count as a tie. The weaker item
      // comes first.
      const double wa = round_half_even_d(*va), wb = round_half_even_d(*vb);
      if (wa != wb) return wa < wb ? -1 : 1;
    }
  } else if (!a.is_equipment() && !b.is_equipment()) {
    if (const auto amounts = effect_amounts(a, b, refs); amounts && amounts->first != amounts->second) {
      return amounts->first < amounts->second ? -1 : 1;
    }
  }
  // Among otherwise equal goods the larger stack comes first.
  if (!a.is_equipment() && !b.is_equipment() && a.count != b.count) return a.count > b.count ? -1 : 1;
  return 0;
}

}  // namespace

bool tidy_before(const data::item_t& a, const data::item_t& b, std::int32_t key, const reference_values_t& refs,
                 const item_strength_t& strength) {
  // A tie answers false in both directions, which the stable sort relies on to leave equal slots
  // in their old order.
  return compare(a, b, key, refs, strength) < 0;
}

void tidy_items_sort(data::item_store_t& store, std::int32_t key, const reference_values_t& refs,
                     const item_strength_t& strength) {
  data::with_store_list(store, true, [&](data::item_list_t& list) {
    // Stacks are merged before sorting because the count takes part in the order; merging
    // afterwards would change counts already sorted by.
    list.consolidate();
    tidy_stable_sort(list.slots, [&](const data::item_t& a, const data::item_t& b) {
      return tidy_before(a, b, key, refs, strength);
    });
    return 0;
  });
}

// The flags are tested in the order 0x10, 0x04, 0x08, 0x02, and the first one set picks the
// reference. With 0x08, base 10 and r[0] = 80 the value is 50, and a rate of 1.5 makes it 75.
double restore_amount(std::uint8_t flags, float rate, float base, const reference_values_t& r) {
  double v;
  if (flags & 0x10) {
    v = base;
  } else if (flags & 0x04) {
    v = base + r[0];
  } else if (flags & 0x08) {
    v = r[0] * 0.5 + base;
  } else {
    v = base + ((flags & 0x02) ? r[3] : r[1]);
  }
  // The floor of 1 applies both before and after the rate: a value of 0 counts as 1, and a rate of
  // 0.5 still yields 1 rather than 0.5.
  return std::max(1.0, std::max(1.0, v) * rate);
}

double boost_amount(std::int32_t index, float rate, float base, float scale, const reference_values_t& r) {
  // The index counts from 1; anything outside 1 to 4 uses a reference of 0, leaving base times
  // scale. Index 2 with r[1] = 60, rate 0.5, base 10 and scale 2 gives (30 + 10) * 2 = 80.
  const double ref = index >= 1 && index <= 4 ? r[static_cast<std::size_t>(index - 1)] : 0.0;
  return std::max(1.0, (rate * ref + base) * scale);
}

}  // namespace varune::camp
