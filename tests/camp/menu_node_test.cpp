// Camp menu nodes: the close modes on a chain, the focus stack, the saved
// position, two-column menus, input after the last node and the weak
// callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/camp/camp_fixture.h"

namespace VARUNE_TEST_NS {

using namespace camptest;

// Each test starts a camp around a test facility and works on the tree of menu nodes below the
// facility's root node. Chain opens three nested nodes and keeps strong references to them, so a
// test can still inspect a node after the scene has let it go. Tests then close, focus or rebuild
// nodes directly and check the flags, counters and pointers left behind, calling Frame where the
// camp itself has to advance. SetUp must succeed first, because raw is the way to the root node.
class MenuNodeTest : public CampTest {
 protected:
  // The raw pointer is taken before the move, since the moved-from shared_ptr is null afterwards.
  // It owns nothing and is good only while that facility lives.
  void SetUp() override {
    CampTest::SetUp();
    auto facility = std::make_shared<test_facility_t>(nullptr, false, true);
    raw = facility.get();
    ASSERT_TRUE(vc::start_camp(std::move(facility)));
  }
  // root (the command menu) <- a <- b <- c.
  void Chain() {
    nodes.clear();
    std::shared_ptr<test_node_t> root = raw->root.lock();
    root->command = true;
    nodes.push_back(root);
    // The arguments are evaluated before the push, so nodes.back() is still the previous node: a
    // opens on root, b on a and c on b.
    for (const char* name : {"a", "b", "c"}) nodes.push_back(open_node(*Scene(), nodes.back(), name));
  }
  // Which of root, a, b, c are still owned by the scene.
  std::string Alive() const {
    // A node with no container has left the scene and prints as a dash, so losing only c gives
    // "rootab-".
    std::string out;
    for (const std::shared_ptr<test_node_t>& n : nodes) out += n->container ? n->name : "-";
    return out;
  }

  test_facility_t* raw = nullptr;
  std::vector<std::shared_ptr<test_node_t>> nodes;
};

TEST_F(MenuNodeTest, CloseModesOnAChain) {
  struct case_t {
    int mode;
    bool answer;
    const char* alive;
  };
  // Modes 2 and 3 drop c, 4 drops b as well, 5 leaves only the root and 6 removes that too. The
  // values on either side, -1 and 7, are refused: the answer is false, the chain stays whole and
  // input stays enabled.
  const case_t cases[] = {
      {0, true, "rootabc"}, {1, true, "rootabc"}, {2, true, "rootab-"},  {3, true, "rootab-"},
      {4, true, "roota--"}, {5, true, "root---"}, {6, true, "----"},     {-1, false, "rootabc"},
      {7, false, "rootabc"},
  };
  for (const case_t& c : cases) {
    // The mode 6 case ends its camp, so the case after it needs a new one. raw is then read again
    // from the scene, because the facility may have changed.
    if (!vc::camp_process().body) {
      ASSERT_TRUE(vc::start_camp(std::make_shared<test_facility_t>(nullptr, false, true)));
    }
    raw = static_cast<test_facility_t*>(Scene()->facility);
    Chain();
    varune::inputter::state_t state;
    state.input_enabled = true;
    EXPECT_EQ(nodes[3]->close(c.mode, state), c.answer) << c.mode;
    EXPECT_EQ(state.input_enabled, !c.answer) << c.mode;
    EXPECT_EQ(Alive(), c.alive) << c.mode;
    for (std::size_t i = 1; i < nodes.size(); ++i) nodes[i]->suicide();  // back to the root alone
    nodes.clear();
    Frame(0.1);
    EXPECT_EQ(vc::camp_process().body == nullptr, c.mode == 6) << "mode 6 ends the camp that frame";
  }
}

TEST_F(MenuNodeTest, RebuildKeepsRowAndScrollAndAFirstBuildRestoresNothing) {
  Chain();
  test_node_t& c = *nodes[3];
  EXPECT_EQ(c.menu->pending_row, INT_MIN) << "a NaN saved scroll restores nothing";
  // NaN compares unequal even to itself, so an equality check could not be used here.
  EXPECT_TRUE(std::isnan(c.menu->pending_scroll));
  c.menu->pending_row = 2;
  varune::inputter::state_t state;
  ASSERT_TRUE(c.close(1, state));
  // One build comes from opening the node and the second from close(1).
  EXPECT_EQ(c.builds, 2);
  EXPECT_EQ(c.menu->pending_row, 2);
  EXPECT_EQ(c.menu->pending_scroll, 0.0f);

  // A saved position whose scroll is NaN or negative is not restored.
  for (float scroll : {std::numeric_limits<float>::quiet_NaN(), -1.0f}) {
    c.store = {scroll, 3, 0, 1};
    c.build();
    EXPECT_EQ(c.menu->pending_row, INT_MIN) << scroll;
  }
}

TEST_F(MenuNodeTest, TheFocusStackNeverHoldsANodeTwice) {
  Chain();
  struct case_t {
    const char* sequence;  // nodes focused in turn: r a b c
    const char* stack;     // the stack after, oldest first
  };
  const case_t cases[] = {
      {"r", "r"}, {"rr", "r"}, {"rar", "ar"}, {"rabcb", "racb"}, {"cbacb", "acb"}, {"abab", "ab"},
  };
  // Letters map to indices after the root: 'a' gives 1 and 'c' gives 3.
  auto name_of = [this](char k) { return k == 'r' ? nodes[0].get() : nodes[static_cast<std::size_t>(k - 'a' + 1)].get(); };
  for (const case_t& c : cases) {
    // Focusing a node already on the stack moves it to the end. For "rabcb" the stack grows to r,
    // a, b, c, and the second b leaves its old place, giving "racb".
    for (const char* k = c.sequence; *k; ++k) vc::focus_node(*name_of(*k));
    std::string stack;
    for (const std::weak_ptr<vc::node_t>& e : vc::focus_stack()) {
      // An expired entry locks to null, the cast of null is null, and the entry is skipped.
      const auto* n = dynamic_cast<const test_node_t*>(e.lock().get());
      if (n) stack += n->name == "root" ? 'r' : n->name[0];
    }
    // The stack carries over from Chain and from earlier cases, so only its newest end is
    // compared.
    EXPECT_EQ(stack.substr(stack.size() - std::string(c.stack).size()), c.stack) << c.sequence;
    // std::unique finds only adjacent equals, hence the sort. This check covers the whole stack,
    // not just the compared end.
    std::string sorted = stack;
    std::sort(sorted.begin(), sorted.end());
    EXPECT_EQ(std::unique(sorted.begin(), sorted.end()), sorted.end()) << c.sequence;
  }

  // Refocusing refreshes the newest live node, skipping dead ones.
  vc::focus_node(*nodes[1]);
  vc::focus_node(*nodes[3]);
  // Counted after both focus calls, so neither of them is part of the one extra move expected
  // below.
  const int moves = nodes[1]->cursor_moves;
  nodes[3]->suicide();
  nodes.pop_back();
  vc::refocus_top();
  EXPECT_EQ(nodes[1]->cursor_moves, moves + 1);
}

TEST_F(MenuNodeTest, TwoColumnMenusNeverRestInTheFirstColumn) {
  auto node = varune::pre_shared::make_pre_shared<test_node_t>(*Scene(), raw->root.lock()->path, "pairs", 4,
                                                               /*two_columns=*/true);
  node->build();
  menu2::CMenu2& grid = *node->menu->grid;
  ASSERT_EQ(grid.ColumnCount(), 2);
  EXPECT_EQ(grid.GetCursor().column, 1);
  // Column 0, row 2 is requested; UpdateCursor shifts the column to 1 and keeps the row.
  grid.SetCursor({0, 2}, false);
  grid.UpdateCursor();
  EXPECT_EQ(grid.GetCursor().column, 1);
  EXPECT_EQ(grid.GetCursor().row, 2);
}

TEST_F(MenuNodeTest, CallbacksHoldTheNodeWeakly) {
  std::shared_ptr<test_node_t> root = raw->root.lock();
  // Holding the menu separately keeps its callbacks callable once the node is gone.
  const std::shared_ptr<vc::menu_node_t::menu_t> menu = root->menu;
  ASSERT_TRUE(menu->on_decide && menu->on_cancel);
  root->suicide();
  // The test's own reference must go too, or the callbacks could still lock the node.
  root.reset();
  varune::inputter::state_t state;
  state.input_enabled = true;
  menu2::CMenu2Item item("x");
  const any::CAny value(1);
  EXPECT_FALSE(menu->on_decide(state, &item, &value, false)) << "a gone node answers false and does nothing";
  EXPECT_FALSE(menu->on_cancel(state, nullptr, nullptr, false));
  EXPECT_TRUE(state.input_enabled);
  EXPECT_TRUE(sounds.empty());
  menu2::Input_ID code = static_cast<menu2::Input_ID>(1);
  bool repeat = false, by_pointer = false;
  EXPECT_FALSE(menu->on_input(state, *menu->grid, code, repeat, by_pointer));
  EXPECT_EQ(code, static_cast<menu2::Input_ID>(1));
}

// When the last node dies with the window active, input stays off for the
// next steps of the shared input state and comes back after 0.25 s.
TEST_F(MenuNodeTest, TheLastNodeQuietsInputForAQuarterSecond) {
  auto core = varune::pre_shared::make_pre_shared<scenetest::test_core_t>();
  const std::shared_ptr<scenetest::probe_t> probe = scenetest::add_probe(*core);
  auto below = std::make_unique<scenetest::body_t>("Below", core);
  RaiseProcess(FindProcess("Camp")[-1]);
  const std::shared_ptr<scenetest::probe_t> camp_probe = scenetest::add_probe(*Scene());
  Frame(0.1);
  Frame(0.1);
  const std::shared_ptr<varune::core::core_t::state_maker_t> shared = Scene()->state;
  // Both scenes use one state object, so a block set by the camp also holds back the process below
  // it. The local shared_ptr keeps that object readable after the camp ends.
  ASSERT_EQ(shared, core->state);

  std::shared_ptr<test_node_t> root = raw->root.lock();
  varune::inputter::state_t state;
  state.input_enabled = true;
  root->on_cancel(state, false);
  root.reset();
  EXPECT_EQ(shared->input_block, varune::core::kInputBlockSeconds);
  EXPECT_TRUE(shared->reacquire);

  std::vector<double> blocks;
  std::vector<bool> enabled;
  // The block is sampled before each 0.1 s step and the input flag after it. Samples run 0.25,
  // 0.15, 0.05; the steps starting from these have input off, and the fourth has it on.
  blocks.push_back(shared->input_block);
  Frame(0.1);  // the camp's last step, then its end
  ASSERT_FALSE(camp_probe->steps.empty());
  EXPECT_FALSE(camp_probe->steps.back().foreground);
  enabled.push_back(camp_probe->steps.back().input_enabled);
  ASSERT_EQ(vc::camp_process().body, nullptr);
  for (int i = 0; i < 3; ++i) {
    blocks.push_back(shared->input_block);
    shell->new_poll();
    below->Update(0.1);
    enabled.push_back(probe->steps.back().input_enabled);
  }
  ASSERT_EQ(blocks.size(), 4u);
  EXPECT_DOUBLE_EQ(blocks[1], 0.15);
  EXPECT_DOUBLE_EQ(blocks[2], 0.05);
  EXPECT_EQ(enabled, (std::vector<bool>{false, false, false, true}));
}

// A node whose constructor fails after its bases were made.
class failing_node_t : public vc::menu_node_t {
 public:
  // The throw comes after the menu_node_t base is complete, so the base destructors run but this
  // class's own destructor does not.
  failing_node_t(const std::shared_ptr<vc::node_t>& self, vc::system_t& scene) : menu_node_t(self, scene, {}) {
    throw std::runtime_error("no node");
  }
  void build() override {}
  void on_decide(menu2::CMenu2Item*, const any::CAny*, varune::inputter::state_t&, bool) override {}
};

TEST_F(MenuNodeTest, AFailedNodeLeavesNothingAndTheFactoryKeepsWhatItCaptured) {
  const int live = vc::live_camp_nodes();
  EXPECT_THROW(varune::pre_shared::make_pre_shared<failing_node_t>(*Scene()), std::runtime_error);
  EXPECT_EQ(vc::live_camp_nodes(), live) << "no object is left (LSan checks the control block)";

  auto io = varune::camp::make_camp_io();
  auto facility = std::make_shared<test_facility_t>(nullptr, false, true);
  const std::weak_ptr<varune::camp::io_t> weak_io = io;
  const std::weak_ptr<test_facility_t> weak_facility = facility;
  // Both locals are moved from, so the weak pointers stay alive only if the factory owns the
  // objects.
  const vc::camp_factory_t factory{std::move(io), std::move(facility)};
  EXPECT_FALSE(weak_io.expired());
  EXPECT_FALSE(weak_facility.expired());
}

}  // namespace VARUNE_TEST_NS
