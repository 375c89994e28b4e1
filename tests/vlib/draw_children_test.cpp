/*
 * Checks how a group node hands prepare and draw on to its children, and when a change of draw
 * order is counted. Leaves write each call with the opacity they received into one log, so order
 * and opacity are compared together, and they keep the matrix they were given so that its identity
 * can be checked too. Nested groups multiply their alphas on the way down, and a group holds its
 * children weakly, so the tests have to keep them alive.
 */
#include "vlib/draw_children.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "scene_fixture.h"

namespace VARUNE_TEST_NS {

using namespace scenetest;
using varune::draw_context_t;

// A leaf that notes what it was handed.
class leaf_t : public varune::draw::node_t {
 public:
  // The log is borrowed and has to outlive the leaf.
  leaf_t(std::vector<std::string>* log, std::string name) : log(log), name(std::move(name)) {}
  void prepare(draw_context_t& c) override { log->push_back("prepare " + name + " " + std::to_string(c.opacity)); }
  void draw(draw_context_t& c) override {
    log->push_back("draw " + name + " " + std::to_string(c.opacity));
    // Keeps the pointer and not a copy of the values, so a test can tell a shared matrix from an
    // equal one.
    seen = c.transform;
  }
  std::vector<std::string>* log;
  std::string name;
  varune::graphic::matrix_ptr seen;
};

class DrawChildren : public ::testing::Test {
 protected:
  shell_t shell;
  std::vector<std::string> log;
};

TEST_F(DrawChildren, ChildrenDrawInTheirOrderUnderTheGroupAlphaAndTransform) {
  auto outer = std::make_shared<varune::draw::has_children_t>();
  // add_child returns the child it was given, and this pointer is what keeps the inner group
  // alive.
  auto inner = outer->add_child(std::make_shared<varune::draw::has_children_t>());
  auto b = std::make_shared<leaf_t>(&log, "b");
  auto a = std::make_shared<leaf_t>(&log, "a");
  inner->add_child(b);
  inner->add_child(a);
  auto c = outer->add_child(std::make_shared<leaf_t>(&log, "c"));
  // The leaves of the inner group get 0.5 x 0.5 = 0.25, while c hangs directly under the outer
  // group and gets 0.5.
  outer->alpha = 0.5;
  inner->alpha = 0.5;
  draw_context_t root;
  root.transform = varune::graphic::identity_matrix();
  outer->prepare(root);
  outer->draw(root);
  EXPECT_EQ(log, (std::vector<std::string>{"prepare b 0.250000", "prepare a 0.250000", "prepare c 0.500000",
                                           "draw b 0.250000", "draw a 0.250000", "draw c 0.500000"}));
  EXPECT_EQ(a->seen.get(), varune::graphic::identity_matrix().get()) << "identity under identity: shared";

  // A translated group hands its matrix on; a child that is gone is skipped.
  auto moved = std::make_shared<varune::graphic::matrix_t>(
      varune::graphic::matrix_t{{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 20, 30, 0, 1}}});
  inner->transform = moved;
  b.reset();
  log.clear();
  outer->draw(root);
  EXPECT_EQ(log, (std::vector<std::string>{"draw a 0.250000", "draw c 0.500000"}));
  // There is one matrix other than the identity on the way to a, so the same object is passed on
  // without a multiplication.
  EXPECT_EQ(a->seen.get(), moved.get());
  EXPECT_EQ(c->seen.get(), varune::graphic::identity_matrix().get());
}

// Every draw list sorts again when a node's order changes, and only then.
TEST_F(DrawChildren, SetDrawOrderMovesTheCounterOnlyOnAChange) {
  leaf_t leaf(&log, "a");
  // A reference to the shared counter. Its absolute value depends on what ran before, so the test
  // looks at differences.
  std::uint32_t& counter = varune::draw::detail::container_t::change_counter();
  struct case_t {
    std::int32_t priority;
    float depth;
    std::uint32_t bumps;
  };
  // Each row starts from the state the previous one left: repeating 5 and 1.0 counts nothing, and
  // changing either value alone counts once. The first row relies on a new leaf not already having
  // that order.
  const case_t cases[] = {
      {5, 1.0f, 1}, {5, 1.0f, 0}, {5, 0.5f, 1}, {6, 0.5f, 1}, {6, NAN, 1}, {6, NAN, 1},  // NaN is always new
  };
  for (const case_t& c : cases) {
    const std::uint32_t before = counter;
    varune::draw::set_draw_order(leaf, c.priority, c.depth);
    EXPECT_EQ(counter - before, c.bumps) << c.priority << " " << c.depth;
    EXPECT_EQ(leaf.priority, c.priority);
  }
}

}  // namespace VARUNE_TEST_NS
