#pragma once
// The menu nodes of the camp: every camp menu is a node of one tree under
// the camp scene. A node puts itself into the scene's owned nodes and life
// list when its first menu opens, and takes itself out when it closes;
// everyone else holds it weakly. Its path (weak references from the
// facility's first menu down to itself) is what the close modes walk. A
// menu node owns one list menu, rebuilds it on demand keeping the scroll
// position and the cursor row, and turns the menu's callbacks into its own
// virtual operations. A program-wide focus stack remembers which node was
// shown last.
//
// Nodes are made pre-shared (pre_shared::make_pre_shared), with the scene
// and the parent's path after the self pointer. Main thread only.
#include <climits>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "data/variant.h"
#include "vlib/pre_shared.h"
#include "vlib/scene_core.h"
#include "vlib/suicider.h"
#include "widget/list_menu.h"

namespace varune::inputter {
struct state_t;
}

namespace varune::camp {

class io_t;
class facilitator_t;
class system_t;
class node_t;

using path_t = std::vector<std::weak_ptr<node_t>>;
using attachments_t = std::vector<std::shared_ptr<const void>>;

// The draw order of camp menus.
inline constexpr std::int32_t kMenuDrawOrder = 0x7FFFFF81;
// The font size of camp menus made without one.
inline constexpr std::int32_t kDefaultFontSize = 25;

namespace detail {

// Counts the live camp nodes; when the last one goes, the input of the
// scene cores is quieted (kept off for a moment while the window is
// active, and for the rest of the current step).
class node_t {
 public:
  virtual ~node_t();
  node_t(const node_t&) = delete;
  node_t& operator=(const node_t&) = delete;

 protected:
  explicit node_t(std::shared_ptr<core::core_t::state_maker_t> input);

 private:
  // Shared, so the last node quiets input even after its scene has gone.
  std::shared_ptr<core::core_t::state_maker_t> input_;
};

}  // namespace detail

// The number of live camp nodes.
int live_camp_nodes();

class node_t : public detail::node_t,
               public suicider::node_t,
               public pre_shared::enable_pre_shared_from_this<node_t> {
 public:
  // A root node gets an empty parent path.
  node_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path);

  // With `first`: into the scene's owned nodes and life list.
  virtual void attach(bool first);
  virtual bool is_enabled() { return true; }
  virtual void rebuild() {}
  virtual void refresh() {}
  // The facility's command menu answers true; the close modes 4 and 5 stop
  // at it.
  virtual bool is_command_menu() const { return false; }

  // The scene, or null once it has gone.
  std::shared_ptr<system_t> scene() const { return system.lock(); }
  // This node, then every live node of its path from the nearest up; with
  // no node left the scene ends.
  void close_all();

  std::weak_ptr<system_t> system;
  path_t path;          // the live part of the parent's path, then this node
  bool opened = false;  // the node has shown a menu
  int close_guard = 0;  // recursion guard of close_all
  io_t* io;             // the scene's, copied at construction
  facilitator_t* facility;
};

// Told when the active party member changes inside a dungeon.
class on_switch_player_t {
 public:
  virtual ~on_switch_player_t() = default;
  virtual void on_switch_player(std::int32_t unit) = 0;
};

class position_restorer_t {
 public:
  // Where a menu stood: scroll (NaN: none), cursor row (INT_MIN: none), the
  // row source's page and page count.
  struct store_t {
    float scroll = std::numeric_limits<float>::quiet_NaN();
    std::int32_t row = INT_MIN;
    std::int32_t page = 0;
    std::int32_t page_count = 1;
  };
};

class menu_node_t : public node_t, public on_switch_player_t, public suicider::has_on_suicide {
 public:
  using menu_t = widget::menu::menu_t;
  using store_t = position_restorer_t::store_t;
  using builder_t = std::function<void(menu_t& menu, store_t& saved)>;

  // Flags of make_menu.
  static constexpr std::uint32_t kTwoColumns = 0x1;
  // The set mask of make_menu: which coordinates of the position are given.
  static constexpr std::uint32_t kXGiven = 0x1;
  static constexpr std::uint32_t kYGiven = 0x2;

  menu_node_t(const std::shared_ptr<node_t>& self, system_t& scene, const path_t& parent_path);
  ~menu_node_t() override;

  // The menu into the scene's draw and input lists (and, with `first`, the
  // node into its owned nodes and life list).
  void attach(bool first) override;
  // Made again where it stood (a cursor row of INT_MIN starts afresh).
  void rebuild() override;
  // The row under the cursor is shown again (the cursor-moved callback).
  void refresh() override;
  // Where a child's list goes, from this menu's x and width.
  virtual float child_x(float x, float width, float offset) const { return x + width + offset; }
  // Makes the menu (with make_menu).
  virtual void build() = 0;
  // A menu input mapped to another; 0 keeps the menu's own mapping.
  virtual int filter_input(int input, bool repeat, bool by_pointer);
  virtual void on_decide(menu2::CMenu2Item* entry, const any::CAny* value, inputter::state_t& state,
                         bool by_pointer) = 0;
  // "se002", the press taken, the node closed.
  virtual void on_cancel(inputter::state_t& state, bool by_pointer);
  // Fills the attachments of the row under the cursor.
  virtual void on_cursor(menu2::CMenu2Item* entry, attachments_t& attachments);
  virtual void on_menu_made(menu_node_t& node, menu_t& menu);

  void on_switch_player(std::int32_t unit) override;
  // Hands the attachments to the scene's end-of-frame release and drops the
  // menu.
  void on_suicide(bool by_owner) override;

  // Makes the menu of this node (replacing the one before): font size,
  // position (x, y), rows (-1: as many as items), width (-1: automatic),
  // flags (kTwoColumns), the set mask (kXGiven, kYGiven); the builder fills
  // it with the position saved before. The saved position is restored.
  std::shared_ptr<menu_t> make_menu(std::int32_t font_size, std::pair<std::int32_t, std::int32_t> position,
                                    std::int32_t rows, std::int32_t width, std::uint32_t flags, std::uint32_t mask,
                                    const builder_t& builder);
  // The mask from the position: a coordinate of INT_MIN is not given.
  std::shared_ptr<menu_t> make_menu_at(std::int32_t font_size, std::pair<std::int32_t, std::int32_t> position,
                                       std::int32_t rows, std::int32_t width, std::uint32_t flags,
                                       const builder_t& builder);
  std::shared_ptr<menu_t> make_menu_default(const builder_t& builder);

  // Where the menu stands now ({NaN, -1, 0, 1} without one).
  store_t menu_placement(menu_t* of) const;
  // Where a child's menu goes: right of the nearest menu on the path, at
  // y 133; (INT_MIN, INT_MIN) without one.
  std::pair<std::int32_t, std::int32_t> child_anchor() const;
  // Where a menu of the row under the parent's cursor goes.
  std::pair<std::int32_t, std::int32_t> row_anchor(float dx, std::int32_t row_offset) const;
  // The entry under the cursor (the pending row first), or null.
  menu2::CMenu2Item* current_entry() const;

  // What a decision does next (the io's result_id): 0 nothing, 1 rebuild,
  // 2 and 3 this node closes, 4 back to the first menu under the command
  // menu, 5 back to the command menu, 6 every menu closes. Modes 0-6 take
  // the press (true); any other changes nothing (false).
  bool close(int mode, inputter::state_t& state);
  // The standard close button (images 1021-1023); pressing it cancels.
  void add_close_button();

  // The row source's page index and count of an item menu; {0, 1} here.
  virtual std::pair<std::int32_t, std::int32_t> page_state() const { return {0, 1}; }
  // Puts the widget where the saved position says (step 7 of make_menu);
  // item menus map the row through their row source.
  virtual void restore_position(menu_t& menu, const store_t& saved);

  bool listener_pending = true;
  std::shared_ptr<menu_t> menu;
  store_t store;
  attachments_t attachments;

 private:
  void install_callbacks(menu_t& menu);
  void on_shown(bool shown);
  void release_attachments();
  // The nearest live menu node with a menu on the path (from the end).
  std::shared_ptr<menu_node_t> anchor_node() const;
};

// The focus stack: the node shown last is the newest entry.
void focus_node(node_t& node);
// The newest live node shows its row under the cursor again.
void refocus_top();
const std::vector<std::weak_ptr<node_t>>& focus_stack();

// Appends a token (and, when asked and the scene has a balloon, the
// balloon's show token).
void add_attachment(system_t* scene, attachments_t& attachments, std::shared_ptr<const void> token,
                    bool with_balloon);

// Decrements the counter when the scope ends.
class counter_guard_t {
 public:
  explicit counter_guard_t(int& counter) : counter_(&counter) {}
  ~counter_guard_t() { --*counter_; }
  counter_guard_t(const counter_guard_t&) = delete;
  counter_guard_t& operator=(const counter_guard_t&) = delete;

 private:
  int* counter_;
};

// A callback that holds its node weakly: once the node is gone it does
// nothing and answers R{}.
template <class Node, class F>
auto hold_weakly(const std::weak_ptr<Node>& node, F f) {
  return [node, f](auto&&... args) {
    using R = decltype(f(std::declval<Node&>(), args...));
    if (std::shared_ptr<Node> alive = node.lock()) return f(*alive, args...);
    if constexpr (!std::is_void_v<R>) return R{};
  };
}

}  // namespace varune::camp
