/*
 * Gives camp menus their shared life cycle: joining the scene, building and rebuilding a list
 * widget, reacting to its callbacks, and closing along the path of ancestors. A derived build()
 * calls make_menu(), which installs the callbacks, lets the builder fill the rows, restores the
 * old position and then attaches the menu to the scene. From then on the widget's events arrive
 * through weakly held callbacks as on_decide(), on_cancel() and on_cursor(). Two function-level
 * statics are shared by all nodes: the live count, which quiets input at zero, and the focus
 * stack. Neither is locked, so everything must stay on one thread.
 */
#include "camp/menu_node.h"

#include "camp/viewers.h"

#include <cmath>

#include "camp/facility.h"
#include "camp/system.h"
#include "vlib/draw_node.h"
#include "vlib/fmath.h"
#include "vlib/inputter_state.h"

namespace varune::camp {

namespace {

int& live_count() {
  static int count = 0;
  return count;
}

std::vector<std::weak_ptr<node_t>>& focus_entries() {
  static std::vector<std::weak_ptr<node_t>> entries;
  return entries;
}

// Compares ownership instead of locking, so an entry whose node has died still matches its own
// weak pointer and is not confused with other dead entries.
bool same_node(const std::weak_ptr<node_t>& a, const std::weak_ptr<node_t>& b) {
  return !a.owner_before(b) && !b.owner_before(a);
}

// The row a menu stands on: its pending row, or the cursor's.
std::int32_t placed_row(widget::menu::menu_t& menu) {
  const std::int32_t pending = menu.pending_row;
  // INT_MIN means no row is pending. Other negative values are resolved against the item count, so
  // the pending test must come before the cursor is trusted.
  if (pending == INT_MIN) return menu.grid->GetCursor().row;
  if (pending < 0) return widget::menu::menu_t::resolve_pending_row(pending, menu.item_count());
  return pending;
}

}  // namespace

// ---------------------------------------------------------------------------

namespace detail {

node_t::node_t(std::shared_ptr<core::core_t::state_maker_t> input) : input_(std::move(input)) { ++live_count(); }

node_t::~node_t() {
  // The decrement stands first in the condition so that it happens for every node, even one
  // without an input maker.
  if (--live_count() == 0 && input_) core::core_t::block_input(*input_);
}

}  // namespace detail

int live_camp_nodes() { return live_count(); }

node_t::node_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path)
    : detail::node_t(scene.state),
      enable_pre_shared_from_this(self),
      system(std::static_pointer_cast<system_t>(scene.shared_from_this())),
      io(scene.io),
      facility(scene.facility) {
  path.reserve(parent_path.size() + 1);
  for (const std::weak_ptr<node_t>& entry : parent_path) {
    // Dead ancestors are dropped here: a parent path of A, a dead B and C gives A, C, self. This
    // node is always the last entry at construction, which close() and anchor_node() build on.
    if (!entry.expired()) path.push_back(entry);
  }
  path.push_back(self);
}

void node_t::attach(bool first) {
  if (!first) return;
  std::shared_ptr<system_t> owner = scene();
  if (!owner) return;
  const std::shared_ptr<node_t> self = shared_from_this();
  // The scene becomes an owner of the node, while the busy token is weak and so expires with the
  // node by itself. If the scene has gone, neither happens.
  suicider::container_t::adopt(owner->owned, self);
  owner->busy_tokens.tokens.push_back(std::weak_ptr<const void>(self));
}

void node_t::close_all() {
  // The path ends with this node, so the walk below comes back here at once; the guard turns that
  // second entry into a no-op.
  if (close_guard != 0) return;
  const std::shared_ptr<node_t> keep = shared_from_this();
  ++close_guard;
  suicide();
  // Walks a copy, so changes to path during the nested calls cannot invalidate the iterators. Each
  // ancestor walks its own path in turn, and locking skips those that have already died.
  const path_t chain = path;
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    if (std::shared_ptr<node_t> node = it->lock()) node->close_all();
  }
  --close_guard;
}

// ---------------------------------------------------------------------------

menu_node_t::menu_node_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path)
    : node_t(self, scene, parent_path) {}

menu_node_t::~menu_node_t() {
  // Covers a node destroyed without being closed first. After on_suicide() it finds an empty list
  // and does nothing.
  release_attachments();
  menu.reset();
}

void menu_node_t::attach(bool first) {
  std::shared_ptr<system_t> owner = scene();
  // Runs for each menu made, since a rebuild creates a new widget that the lists don't know; the
  // node itself joins the scene just once.
  if (owner && menu) {
    owner->draw_list.add(std::static_pointer_cast<draw::node_t>(menu));
    owner->input_list.add(std::static_pointer_cast<inputter::node_t>(menu));
  }
  if (first) node_t::attach(true);
}

void menu_node_t::rebuild() {
  if (menu) {
    // The position must be taken before build(), because make_menu() replaces the widget. It is
    // left in store, where make_menu() picks it up.
    store = menu_placement(menu.get());
    if (store.row == INT_MIN) menu.reset();
  }
  build();
}

void menu_node_t::refresh() {
  // Takes the same route as a real cursor move, so the old attachments are released and
  // on_cursor() fills them again.
  if (menu && menu->grid && menu->grid->OnCursorMoved) menu->grid->OnCursorMoved(*menu->grid, menu->grid->GetCursor());
}

int menu_node_t::filter_input(int, bool, bool) { return 0; }

void menu_node_t::on_cancel(inputter::state_t& state, bool) {
  play_sound("se002");
  state.input_enabled = false;
  // Comes last because closing may release the node's last owner; nothing of it is touched
  // afterwards.
  suicide();
}

void menu_node_t::on_cursor(menu2::CMenu2Item*, attachments_t&) {}

void menu_node_t::on_menu_made(menu_node_t&, menu_t&) {}

void menu_node_t::on_switch_player(std::int32_t) { refresh(); }

void menu_node_t::on_suicide(bool) {
  release_attachments();
  menu.reset();
}

void menu_node_t::release_attachments() {
  if (attachments.empty()) return;
  if (std::shared_ptr<system_t> owner = scene()) {
    // The tokens move to the scene so that what they keep alive lasts until the frame is drawn.
    // Without a scene, the clear below releases them at once.
    for (std::shared_ptr<const void>& a : attachments) owner->kept_until_drawn.push_back(std::move(a));
  }
  attachments.clear();
}

// ---------------------------------------------------------------------------

std::shared_ptr<widget::menu::menu_t> menu_node_t::make_menu(std::int32_t font_size,
                                                             std::pair<std::int32_t, std::int32_t> position,
                                                             std::int32_t rows, std::int32_t width,
                                                             std::uint32_t flags, std::uint32_t mask,
                                                             const builder_t& builder) {
  std::shared_ptr<system_t> owner = scene();
  const std::shared_ptr<menu_node_t> self = std::static_pointer_cast<menu_node_t>(shared_from_this());
  // Registers once per node, not once per menu, so rebuilds add no duplicate listener. Without a
  // scene the flag stays set and a later build tries again.
  if (listener_pending && owner) {
    listener_pending = false;
    owner->switch_player_listeners.push_back(std::weak_ptr<on_switch_player_t>(self));
  }
  store_t saved = store;
  // The saved position is used up by one build. Clearing it also keeps on_shown() from building
  // again, as that needs a row other than INT_MIN.
  store = store_t{};

  const float nan = std::numeric_limits<float>::quiet_NaN();
  const bool x_given = (mask & kXGiven) != 0, y_given = (mask & kYGiven) != 0;
  // NaN tells the widget that a coordinate is not given. A position of (293, 133) has both mask
  // bits and aligns as (-1, -1); (INT_MIN, INT_MIN) has none and is centred both ways.
  const D3DXVECTOR2 at{x_given ? static_cast<float>(position.first) : nan,
                       y_given ? static_cast<float>(position.second) : nan};
  // A given coordinate is the menu's left or top edge; a missing one centres it.
  const std::pair<std::int32_t, std::int32_t> align{x_given ? -1 : 0, y_given ? -1 : 0};
  std::shared_ptr<menu_t> made = std::make_shared<menu_t>(0, font_size, (flags & kTwoColumns) != 0, at,
                                                          width < 0 ? nan : static_cast<float>(width), rows, align);
  // Must be set before the builder runs, since builders call add_close_button(), which does
  // nothing without a menu.
  menu = made;
  draw::set_draw_order(*made, kMenuDrawOrder, 1.0f);
  made->open();
  made->set_user_icon("battle\\bt_icons16");
  focus_node(*this);
  install_callbacks(*made);
  // The builder may change the saved position, and its rows must exist before that position is
  // restored.
  if (builder) builder(*made, saved);
  // NaN fails this comparison, so a menu without a saved scroll starts at its default place.
  if (saved.scroll >= 0.0f) restore_position(*made, saved);
  attach(!opened);
  opened = true;
  on_menu_made(*this, *made);
  // Shows the attachments of the starting row, as no cursor move has happened yet; on a rebuild
  // this also releases those of the old row.
  if (made->grid->OnCursorMoved) made->grid->OnCursorMoved(*made->grid, made->grid->GetCursor());
  return made;
}

std::shared_ptr<widget::menu::menu_t> menu_node_t::make_menu_at(std::int32_t font_size,
                                                                std::pair<std::int32_t, std::int32_t> position,
                                                                std::int32_t rows, std::int32_t width,
                                                                std::uint32_t flags, const builder_t& builder) {
  const std::uint32_t mask = (position.first != INT_MIN ? kXGiven : 0u) | (position.second != INT_MIN ? kYGiven : 0u);
  return make_menu(font_size, position, rows, width, flags, mask, builder);
}

std::shared_ptr<widget::menu::menu_t> menu_node_t::make_menu_default(const builder_t& builder) {
  return make_menu_at(kDefaultFontSize, {INT_MIN, INT_MIN}, -1, -1, 0, builder);
}

void menu_node_t::restore_position(menu_t& to, const store_t& saved) {
  // Both values are left pending on the widget. placed_row() reads the pending row first, so
  // another rebuild before it is applied still finds the right row.
  to.pending_scroll = saved.scroll;
  to.pending_row = saved.row;
}

void menu_node_t::install_callbacks(menu_t& to) {
  // The node owns the menu, so a strong pointer in the menu's callbacks would form a cycle.
  // hold_weakly() locks the node for the length of each call, which keeps it alive even when the
  // callback closes it.
  const std::weak_ptr<menu_node_t> weak = std::static_pointer_cast<menu_node_t>(shared_from_this());
  to.grid->OnTopLayerHook = hold_weakly(weak, [](menu_node_t& node, menu2::CMenu2&, bool shown) {
    node.on_shown(shown);
  });
  to.on_input = hold_weakly(weak, [](menu_node_t& node, const inputter::state_t&, menu2::CMenu2&, menu2::Input_ID& code,
                                     bool& repeat, bool& by_pointer) {
    const int mapped = node.filter_input(code, repeat, by_pointer);
    if (mapped != 0) code = static_cast<menu2::Input_ID>(mapped);
    return false;
  });
  to.on_decide = hold_weakly(weak, [](menu_node_t& node, inputter::state_t& state, menu2::CMenu2Item* item,
                                      const any::CAny* value, bool by_pointer) {
    if (item) {
      node.on_decide(item, value, state, by_pointer);
    } else if (node.menu && node.menu->grid->decideNoCell) {
      node.on_cancel(state, by_pointer);
    }
    return true;
  });
  to.on_cancel = hold_weakly(weak, [](menu_node_t& node, inputter::state_t& state, menu2::CMenu2Item*,
                                      const any::CAny*, bool by_pointer) {
    node.on_cancel(state, by_pointer);
    return true;
  });
  to.grid->OnCursorMoved = hold_weakly(weak, [](menu_node_t& node, menu2::CMenu2& grid, const menu2::Cell& cell) {
    const int last = grid.ColumnCount() - 1;
    // The cursor is kept in the last column. With two columns, a move to (0, 4) is sent on to (1,
    // 4), and the nested call does the work; the early return prevents doing it twice.
    if (last > 0 && cell.column != last) {
      // The move calls back with the last column.
      grid.SetCursor({last, cell.row}, false);
      return;
    }
    node.release_attachments();
    // The item is read from column 0 although the cursor sits in the last one. The release comes
    // first because on_cursor() appends to the list.
    node.on_cursor(grid.GetItem({0, cell.row}), node.attachments);
  });
}

void menu_node_t::on_shown(bool shown) {
  if (!shown) {
    release_attachments();
    return;
  }
  focus_node(*this);
  std::shared_ptr<system_t> owner = scene();
  // A row other than INT_MIN here means a position was stored but not yet consumed by a build.
  if (owner && owner->fresh && store.row != INT_MIN) build();
}

// ---------------------------------------------------------------------------

menu_node_t::store_t menu_node_t::menu_placement(menu_t* of) const {
  store_t placed;
  if (!of) {
    // -1 differs from INT_MIN on purpose of the checks elsewhere: it counts as a stored row, while
    // the scroll stays NaN and so is not restored.
    placed.row = -1;
    return placed;
  }
  placed.scroll = of->scroll_offset();
  placed.row = placed_row(*of);
  std::tie(placed.page, placed.page_count) = page_state();
  return placed;
}

menu2::CMenu2Item* menu_node_t::current_entry() const {
  if (!menu) return nullptr;
  return menu->grid->GetItem({0, placed_row(*menu)});
}

std::shared_ptr<menu_node_t> menu_node_t::anchor_node() const {
  // Starts with this node itself, so once it has a menu it is its own anchor; nodes that are dead
  // or have no menu are passed over.
  for (auto it = path.rbegin(); it != path.rend(); ++it) {
    std::shared_ptr<menu_node_t> node = std::dynamic_pointer_cast<menu_node_t>(it->lock());
    if (node && node->menu) return node;
  }
  return nullptr;
}

std::pair<std::int32_t, std::int32_t> menu_node_t::child_anchor() const {
  const std::shared_ptr<menu_node_t> anchor = anchor_node();
  if (!anchor) return {INT_MIN, INT_MIN};
  const menu2::CMenu2& grid = *anchor->menu->grid;
  // With the default child_x(), a grid at x 100 and 200 wide gives 100 + 200 - 7 = 293, a slight
  // overlap with the anchor's right edge.
  const float x = round_half_even(child_x(grid.position[0], grid.size[0], -7.0f));
  return {static_cast<std::int32_t>(x), 133};
}

std::pair<std::int32_t, std::int32_t> menu_node_t::row_anchor(float dx, std::int32_t row_offset) const {
  const std::shared_ptr<menu_node_t> anchor = anchor_node();
  if (!anchor) return {INT_MIN, INT_MIN};
  menu_t& widget = *anchor->menu;
  menu2::CMenu2& grid = *widget.grid;
  const float row_height = grid.GetCellSize().second;
  // Counts from the visible rows, so scrolling is allowed for. Visible row 3 with offset 1, a row
  // height of 30 and a grid at y 133 gives 4 * 30 + 133 = 253.
  const float y = round_half_even(static_cast<float>(widget.visible_cursor_row() + row_offset) * row_height +
                                  grid.position[1]);
  const float x = round_half_even(grid.position[0] + grid.size[0] - 7.0f + dx);
  return {static_cast<std::int32_t>(x), static_cast<std::int32_t>(y)};
}

// ---------------------------------------------------------------------------

bool menu_node_t::close(int mode, inputter::state_t& state) {
  // A refused mode leaves the press untouched, so the caller can still react to it, as the lower
  // menu does with its notice.
  if (mode < 0 || mode > 6) return false;
  state.input_enabled = false;
  const std::shared_ptr<node_t> keep = shared_from_this();
  switch (mode) {
    case 0: break;
    case 1: rebuild(); break;
    case 2: suicide(); break;
    case 3:
      suicide();
      // The newest live entry is this node, held by keep, so the walk stops there and no ancestor
      // is closed.
      for (auto it = path.rbegin(); it != path.rend(); ++it) {
        if (std::shared_ptr<node_t> newest = it->lock()) {
          newest->suicide();
          break;
        }
      }
      break;
    case 4:
      suicide();
      // For the path command, A, B, this, the walk closes this and B and stops at A, whose
      // predecessor is the command menu. A node directly under the command menu has already been
      // closed by the call above.
      for (std::size_t i = path.size(); i-- > 0;) {
        const std::shared_ptr<node_t> node = path[i].lock();
        if (node && node->is_command_menu()) break;
        const std::shared_ptr<node_t> before = i > 0 ? path[i - 1].lock() : nullptr;
        if (before && before->is_command_menu()) break;
        if (node) node->suicide();
      }
      break;
    case 5:
      suicide();
      // Consumes the path from the end, dead entries included, until the command menu is last. For
      // command, A, B, this, all but command close; with no command menu the path runs empty.
      while (!path.empty()) {
        const std::shared_ptr<node_t> node = path.back().lock();
        if (node && node->is_command_menu()) break;
        path.pop_back();
        if (node) node->suicide();
      }
      break;
    default: close_all(); break;
  }
  return true;
}

void menu_node_t::add_close_button() {
  if (!menu) return;
  menu->make_aux_button(menu_t::close_slot, 1021, 1022, 1023, nullptr, any::CAny(), nullptr,
                        std::make_unique<menu_t::close_traits_t>());
}

// ---------------------------------------------------------------------------

void focus_node(node_t& node) {
  std::vector<std::weak_ptr<node_t>>& stack = focus_entries();
  const std::weak_ptr<node_t> self = node.weak_from_this();
  if (!stack.empty() && same_node(stack.back(), self)) return;
  // Removing the old entry keeps each node in the stack once: focusing A in A, B, C gives B, C, A.
  std::erase_if(stack, [&self](const std::weak_ptr<node_t>& entry) { return same_node(entry, self); });
  stack.push_back(self);
}

void refocus_top() {
  std::vector<std::weak_ptr<node_t>>& stack = focus_entries();
  while (!stack.empty() && stack.back().expired()) stack.pop_back();
  // Dead entries are dropped just from the top; those further down stay until they surface.
  if (stack.empty()) return;
  if (std::shared_ptr<node_t> newest = stack.back().lock()) newest->refresh();
}

const std::vector<std::weak_ptr<node_t>>& focus_stack() { return focus_entries(); }

void add_attachment(system_t* scene, attachments_t& attachments, std::shared_ptr<const void> token,
                    bool with_balloon) {
  attachments.push_back(std::move(token));
  if (with_balloon && scene && scene->balloon_viewer) attachments.push_back(scene->balloon_viewer->show());
}

}  // namespace varune::camp
