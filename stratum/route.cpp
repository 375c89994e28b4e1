// The corridor table and the route graph of a floor: every corridor walked
// from every room exit, and routes as chains of exits.
#include <algorithm>
#include <cstdlib>
#include <tuple>

#include "platform/log.h"
#include "stratum/floor.h"

namespace varune::stratum {

// Shared by the walks from all exits in one build_routes, which count into the same walk_steps.
std::int64_t corridor_walk_budget = 2'000'000;

namespace detail_route {

constexpr std::int32_t kFar = 0xFFFFFF;
constexpr std::int32_t kSteps[4][2] = {{0, -1}, {1, 0}, {0, 1}, {-1, 0}};

// The order in which records found twice collapse into one.
struct record_less {
  // Seen as unsigned, a room_b of -1 becomes 4294967295, so dead ends sort last. Comparing sorted
  // cells rather than walk order makes two walks over the same cells with the same ends equal; the
  // set keeps the first.
  bool operator()(const corridor_t& a, const corridor_t& b) const {
    const auto key = [](const corridor_t& c) {
      return std::make_tuple(static_cast<std::uint32_t>(c.room_b), static_cast<std::uint32_t>(c.room_a), c.cell_a,
                             c.cell_b);
    };
    if (key(a) != key(b)) return key(a) < key(b);
    return a.sorted < b.sorted;
  }
};

void add_link(link_graph_t& graph, grid_no from, grid_no to, std::int32_t cost, const std::vector<grid_no>* corridor) {
  auto [it, inserted] = graph[from].try_emplace(to, link_edge_t{cost, corridor});
  if (inserted) return;
  link_edge_t& e = it->second;
  // A link without a corridor replaces one with a corridor even at a higher cost, say 5 over 3,
  // because blocked cells in route remove only links that have a corridor.
  if (cost < e.cost || (e.corridor && !corridor)) e = link_edge_t{cost, corridor};
}

// The walk of every simple path through the corridors from one exit.
class walker_t {
 public:
  walker_t(const implement_t& floor, std::set<corridor_t, record_less>& found, std::int64_t& steps)
      : floor_(floor), found_(found), steps_(steps), visited_(floor.cell_count, 0) {}

  // False when the budget ran out.
  bool walk_from(std::int32_t room, grid_no exit) {
    room_ = room;
    start_ = exit;
    cells_.clear();
    return walk(exit, -1);
  }

 private:
  // Appends p to cells_, tries the four neighbours and undoes its own changes before returning, so
  // the caller finds cells_ and visited_ as it left them.
  bool walk(grid_no p, grid_no prev) {
    if (++steps_ > corridor_walk_budget) return false;
    cells_.push_back(p);
    const std::size_t undo_mark = undo_.size(), length = cells_.size();
    bool went_on = false, ok = true;
    const int_point_t at = floor_.point_of(p);
    for (const auto& step : kSteps) {
      if (!ok) break;
      const grid_no q = floor_.cell_of({at.x + step[0], at.y + step[1]});
      if (q == prev && q != -1) continue;
      const ROGUE::RogueTile& t = floor_.cell_at(q);
      if (t.kind == ROGUE::TILE_WALL || t.room > 0) {
        if (t.kind != ROGUE::TILE_WALL) {
          // Rooms end a path and are not entered. Beside the start cell a room is not recorded,
          // but it still counts as a way on, so the start is not taken for a dead end. Tile rooms
          // count from 1, the recorded ones from 0.
          if (p != start_) record(t.room - 1);
          went_on = true;
        }
        continue;
      }
      // Set even when q is already visited: closing a loop is not a dead end.
      went_on = true;
      if (!visited_[static_cast<std::size_t>(q)]) {
        visited_[static_cast<std::size_t>(q)] = 1;
        undo_.push_back(q);
        ok = walk(q, p);
      }
    }
    if (ok && !went_on) record(-1);
    // Marks set by this call last until its four directions are done, then come off so that other
    // branches can use these cells.
    while (undo_.size() > undo_mark) {
      visited_[static_cast<std::size_t>(undo_.back())] = 0;
      undo_.pop_back();
    }
    cells_.resize(length - 1);
    return ok;
  }

  void record(std::int32_t r) {
    corridor_t c;
    const grid_no f = cells_.front(), l = cells_.back();
    c.cells = cells_;
    // Puts the lower room first, or the lower cell within one room, so both walking directions
    // give the same record: a walk from room 5 to room 2 is stored reversed, as 2 to 5. Dead ends
    // keep the walk's direction.
    if (r == -1 || room_ < r || (room_ == r && f < l)) {
      c.room_a = room_;
      c.room_b = r;
      c.cell_a = f;
      c.cell_b = l;
    } else {
      c.room_a = r;
      c.room_b = room_;
      c.cell_a = l;
      c.cell_b = f;
      std::reverse(c.cells.begin(), c.cells.end());
    }
    c.sorted = c.cells;
    std::sort(c.sorted.begin(), c.sorted.end());
    found_.insert(std::move(c));
  }

  const implement_t& floor_;
  std::set<corridor_t, record_less>& found_;
  std::int64_t& steps_;
  std::vector<std::uint8_t> visited_;
  std::vector<grid_no> undo_;
  std::vector<grid_no> cells_;
  std::int32_t room_ = 0;
  grid_no start_ = -1;
};

bool contains(const std::vector<grid_no>& sorted, grid_no cell) {
  return std::binary_search(sorted.begin(), sorted.end(), cell);
}

// Cells outside the floor (after a restore changed its size) are far.
std::int32_t manhattan(int_point_t a, int_point_t b) {
  const std::int64_t d = std::llabs(static_cast<std::int64_t>(a.x) - b.x) + std::llabs(static_cast<std::int64_t>(a.y) - b.y);
  return static_cast<std::int32_t>(std::min<std::int64_t>(d, kFar));
}

}  // namespace detail_route

void implement_t::build_routes() {
  using namespace detail_route;
  room_links.clear();
  link_graph.clear();
  std::set<corridor_t, record_less> found;
  walk_steps = 0;
  for (std::uint32_t s = 0; s < room_count; ++s) {
    for (grid_no exit : room_exits[s]) {
      walker_t walker(*this, found, walk_steps);
      if (!walker.walk_from(static_cast<std::int32_t>(s), exit)) {
        LogPrintf("floor: the corridor walk from cell %d of room %u passed %lld steps and stops there.", exit, s,
                  static_cast<long long>(corridor_walk_budget));
        walk_steps = corridor_walk_budget;  // every later exit stops at once
      }
    }
  }
  while (!found.empty()) room_links.insert(std::move(found.extract(found.begin()).value()));
  // Links point at c.sorted inside room_links, so the table has to be complete first and stay
  // unchanged while link_graph is in use.
  for (const corridor_t& c : room_links) {
    if (c.room_a == -1 || c.room_b == -1) continue;
    const auto cost = static_cast<std::int32_t>(c.cells.size());
    add_link(link_graph, c.cell_a, c.cell_b, cost, &c.sorted);
    add_link(link_graph, c.cell_b, c.cell_a, cost, &c.sorted);
  }
  for (const std::vector<grid_no>& exits : room_exits) {
    for (grid_no u : exits) {
      for (grid_no v : exits) {
        if (u == v) continue;
        const std::int32_t cost = manhattan(point_of(u), point_of(v));
        add_link(link_graph, u, v, cost, nullptr);
        add_link(link_graph, v, u, cost, nullptr);
      }
    }
  }
}

// Gives the chain of cells between the two, or an empty one when there is no way. Two cells of one
// room are joined directly, without looking at blocked.
std::vector<grid_no> implement_t::route(grid_no from, grid_no to, std::span<const grid_no> blocked) const {
  using namespace detail_route;
  const std::int32_t from_room = room_of_cell(from), to_room = room_of_cell(to);
  if (from_room >= 0 && from_room == to_room) return {from, to};

  // A copy, since blocking and the temporary links below change it; its corridor pointers still
  // lead into room_links.
  link_graph_t graph = link_graph;
  for (grid_no b : blocked) {
    for (auto& [node, edges] : graph) {
      std::erase_if(edges, [b](const auto& e) { return e.second.corridor && contains(*e.second.corridor, b); });
    }
    std::erase_if(graph, [](const auto& n) { return n.second.empty(); });
  }

  auto connect = [&](grid_no c, grid_no end) {
    if (end < 0) return;
    const std::int32_t cost = std::max(manhattan(point_of(c), point_of(end)), 1);
    add_link(graph, c, end, cost, nullptr);
    add_link(graph, end, c, cost, nullptr);
  };
  for (grid_no c : {from, to}) {
    if (graph.contains(c)) continue;
    const std::int32_t r = room_of_cell(c);
    for (const corridor_t& link : room_links) {
      // A room cell is tied to its room's ends of the corridors leading elsewhere, a corridor cell
      // to both ends of each corridor that contains it.
      if (r >= 0) {
        if (link.room_a == link.room_b) continue;
        if (link.room_a == r) connect(c, link.cell_a);
        if (link.room_b == r) connect(c, link.cell_b);
      } else if (contains(link.sorted, c)) {
        connect(c, link.cell_a);
        connect(c, link.cell_b);
      }
    }
  }
  if (!graph.contains(from) || !graph.contains(to)) return {};

  struct mark_t {
    std::int32_t dist = kFar;
    grid_no previous = -1;
    bool has_previous = false;
  };
  std::map<grid_no, mark_t> marks;
  for (const auto& [node, edges] : graph) marks[node];
  // The search starts at the goal, so previous points towards it and the path can be read off
  // forwards.
  marks[to].dist = 0;
  // Depth-first relaxation with an explicit stack of (node, next edge).
  struct frame_t {
    grid_no node;
    std::map<grid_no, link_edge_t>::const_iterator next, end;
  };
  std::vector<frame_t> stack;
  auto push = [&](grid_no n) {
    const auto& edges = graph.at(n);
    stack.push_back({n, edges.begin(), edges.end()});
  };
  push(to);
  while (!stack.empty()) {
    frame_t& f = stack.back();
    if (f.next == f.end) {
      stack.pop_back();
      continue;
    }
    const grid_no m = f.next->first;
    const std::int32_t cost = f.next->second.cost;
    // Advanced before push, which can reallocate the stack and leave f dangling.
    ++f.next;
    const std::int32_t d = marks[f.node].dist + cost;
    mark_t& target = marks[m];
    // A node is pushed again when it gets closer: reached first at 10 and later at 3 + 2 = 5, its
    // links are gone through again with 5. Costs are not negative, so the goal stays at 0 and has
    // no previous.
    if (d < target.dist) {
      target.dist = d;
      target.previous = f.node;
      target.has_previous = true;
      push(m);
    }
  }

  std::vector<grid_no> path;
  grid_no at = from;
  // An unreached start gives a path of one cell, which fails the comparison with the goal below.
  // The guard bounds the loop by the number of nodes.
  for (std::size_t guard = 0; guard <= marks.size(); ++guard) {
    path.push_back(at);
    const mark_t& m = marks[at];
    if (!m.has_previous) break;
    at = m.previous;
  }
  if (path.empty() || path.back() != to) return {};
  return path;
}

}  // namespace varune::stratum
