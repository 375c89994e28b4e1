/*
 * Checks how the node lists order, call, add and drop their entries, mostly by comparing a text
 * trace with an expected one. Nodes append their names when called, and a scene ties an owning
 * list to the advance, input and draw lists, which refer to nodes without owning them. A node
 * therefore lives as long as its owner, and its entries expire with it. Expired entries are
 * skipped at once but unlinked later, so many cases check the list size beside the trace. The
 * later tests define small node types of their own for destruction order, countdowns and owning
 * entries.
 */
#include <gtest/gtest.h>

#include <functional>
#include <limits>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "vlib/advancer.h"
#include "vlib/draw_node.h"
#include "vlib/inputter.h"
#include "vlib/render_node.h"
#include "vlib/suicider.h"

namespace varune {
namespace VARUNE_TEST_NS {

struct scene_t;

// A node of every role that writes what happens to it into the scene's trace.
struct test_node_t : advancer::node_t,
                     inputter::node_t,
                     draw::node_t,
                     suicider::node_t,
                     suicider::has_on_suicide {
  // One priority goes to all three list roles, while depth matters to the draw role alone.
  test_node_t(scene_t& scene, std::string name, std::int32_t priority, float depth)
      : advancer::node_t(priority), inputter::node_t(priority), draw::node_t(priority, depth),
        scene(scene), name(std::move(name)) {}
  void advance(const inputter::state_t&) override;
  void input(inputter::state_t& state) override;
  void draw(draw_context_t&) override;
  void on_suicide(bool by_owner) override;

  // Held by reference, so the scene has to outlive any call to the node.
  scene_t& scene;
  std::string name;
  // Counts advances including the current one, so a hook that tests for 1 acts in the first pass
  // only.
  int calls = 0;
  // Runs at the end of advance, after the name is in the trace, which lets a case change the lists
  // in the middle of a pass.
  std::function<void(test_node_t&)> on_advance;
};

struct scene_t {
  suicider::list_t owned;
  advancer::container_t advance_list;
  inputter::container_t input_list;
  draw::container_t draw_list;
  std::string trace;

  // After the return the owning list holds the only strong reference. The raw pointer is good
  // until the node is released or dropped from that list.
  test_node_t* make(const std::string& name, std::int32_t priority = 0, float depth = 0.0f) {
    auto node = std::make_shared<test_node_t>(*this, name, priority, depth);
    suicider::container_t::adopt(owned, node);
    advance_list.add(node);
    return node.get();
  }
  void pass() {
    inputter::state_t step;
    advance_list.run(step);
    trace += "| ";
  }
  // Drops a node's owning reference without telling it.
  void drop(test_node_t* node) { suicider::container_t::detach(*node); }
  void note(const std::string& text) { trace += text + " "; }
};

void test_node_t::advance(const inputter::state_t&) {
  scene.note(name);
  ++calls;
  if (on_advance) on_advance(*this);
}
void test_node_t::input(inputter::state_t& state) {
  // The cast gives both sides the same base type. The pass has to set receiver anew before each
  // call, or the trace shows the wrong receiver mark.
  const bool receiver_is_me = state.receiver.lock().get() == static_cast<inputter::node_t*>(this);
  scene.note(name + (receiver_is_me ? "" : "(wrong receiver)"));
}
void test_node_t::draw(draw_context_t&) { scene.note(name); }
void test_node_t::on_suicide(bool by_owner) { scene.note(name + (by_owner ? "!owner" : "!self")); }

// Gives draw_all something to bind its reference to. The test nodes ignore the context, so the
// bytes are never read as one.
draw_context_t& dummy_context() {
  alignas(16) static unsigned char storage[64];
  return *reinterpret_cast<draw_context_t*>(storage);
}

// One scenario: run works on a fresh scene, and expected is the whole trace it must leave,
// including the trailing space.
struct container_case_t {
  const char* name;
  std::function<void(scene_t&)> run;
  const char* expected;
};

TEST(NodeContainers, PassesAddsRemovalsAndOrder) {
  const container_case_t cases[] = {
      {"a node that removes itself in its advance is not called again and the pass goes on",
       [](scene_t& s) {
         s.make("a");
         // The entry was live when the pass reached it, so it is still counted afterwards
         // (size=3). The second pass finds it expired and unlinks it (size=2).
         s.make("b")->on_advance = [](test_node_t& n) { EXPECT_TRUE(n.suicide()); };
         s.make("c");
         s.pass();
         s.note("size=" + std::to_string(s.advance_list.size()));
         s.pass();
         s.note("size=" + std::to_string(s.advance_list.size()));
       },
       "a b b!self c | size=3 a c | size=2 "},
      {"a node added while later entries remain runs in the current pass",
       [](scene_t& s) {
         scene_t* scene = &s;
         s.make("a")->on_advance = [scene](test_node_t& n) {
           // Without this condition the second pass would add another x.
           if (n.calls == 1) scene->make("x");
         };
         s.make("b");
         s.pass();
         s.pass();
       },
       "a b x | a b x | "},
      {"a node added by the last visited node waits for the next pass",
       [](scene_t& s) {
         scene_t* scene = &s;
         s.make("a");
         // When b is the last entry, the end of the pass is already settled as x arrives, so the
         // first pass shows only "a b".
         s.make("b")->on_advance = [scene](test_node_t& n) {
           if (n.calls == 1) scene->make("x");
         };
         s.pass();
         s.pass();
       },
       "a b | a b x | "},
      {"a nested pass skips expired entries without unlinking them",
       [](scene_t& s) {
         scene_t* scene = &s;
         s.make("a")->on_advance = [](test_node_t& n) {
           if (n.calls == 1) n.suicide();
         };
         s.make("b")->on_advance = [scene](test_node_t& n) {
           if (n.calls != 1) return;
           // The outer pass is still walking the same list. Unlinking the expired entry of a here
           // would shift entries under it, so the nested size stays 3 and only the second outer
           // pass brings it down to 2.
           scene->advance_list.for_each(
               [scene](advancer::node_t& node) { scene->note("(" + static_cast<test_node_t&>(node).name + ")"); });
           scene->note("nested-size=" + std::to_string(scene->advance_list.size()));
         };
         s.make("c");
         s.pass();
         s.note("size=" + std::to_string(s.advance_list.size()));
         s.pass();
         s.note("size=" + std::to_string(s.advance_list.size()));
       },
       "a a!self b (b) (c) nested-size=3 c | size=3 b c | size=2 "},
      {"an add during a pass purges nothing",
       [](scene_t& s) {
         scene_t* scene = &s;
         s.make("a")->on_advance = [scene](test_node_t& n) {
           if (n.calls != 1) return;
           scene->make("z");
           scene->note("size=" + std::to_string(scene->advance_list.size()));
         };
         s.make("b");
         // The four entries counted during the pass are a, b, the expired y and the new z. Outside
         // a pass the same add would have purged y from the back.
         s.drop(s.make("y"));  // expired at the back
         s.pass();
       },
       "a size=4 b z | "},
      {"an add outside a pass purges expired entries at both ends only",
       [](scene_t& s) {
         test_node_t* x = s.make("x");
         s.make("a");
         test_node_t* y = s.make("y");
         s.make("b");
         test_node_t* w = s.make("w");
         // The list is now x a y b w with x, y and w expired. Adding z drops x from the front and
         // w from the back, but y stays between live entries, which leaves a y b z and a size of
         // 4.
         for (test_node_t* n : {x, y, w}) s.drop(n);
         s.make("z");
         s.note("size=" + std::to_string(s.advance_list.size()));
         s.pass();
       },
       "size=4 a b z | "},
      {"remove during a pass leaves the entry, which is not called again",
       [](scene_t& s) {
         scene_t* scene = &s;
         test_node_t* c = nullptr;
         // The variable is captured by reference because c is created only after this hook. The
         // node itself stays owned by the scene; just its entry is emptied, and that entry is gone
         // when the pass ends.
         s.make("a")->on_advance = [scene, &c](test_node_t&) { scene->advance_list.remove(c); };
         s.make("b");
         c = s.make("c");
         s.pass();
         s.note("size=" + std::to_string(s.advance_list.size()));
       },
       "a b | size=2 "},
      {"advancers run by ascending priority, equal ones in insertion order",
       [](scene_t& s) {
         s.make("p5", 5);
         s.make("n1", -1);
         s.make("p5b", 5);
         // As a signed number this is -2147483641, so it sorts before -1 rather than after 5.
         s.make("big", static_cast<std::int32_t>(0x80000007u));
         s.make("p0", 0);
         s.pass();
       },
       "big n1 p0 p5 p5b | "},
      {"a priority changed in an ordered list takes effect at the pass after the next add",
       [](scene_t& s) {
         s.make("a", 0);
         test_node_t* b = s.make("b", 1);
         s.pass();
         // The cast selects the advancer's priority among the bases. Writing the field does not
         // tell the list, so the next pass keeps the old order until adding c causes a sort.
         static_cast<advancer::node_t*>(b)->priority = -1;
         s.pass();
         s.make("c", 2);
         s.pass();
       },
       "a b | a b | b a c | "},
      {"equal draw priority orders by depth descending, then insertion",
       [](scene_t& s) {
         // The draw list does not own its nodes, so this vector keeps them alive until they are
         // drawn.
         std::vector<std::shared_ptr<test_node_t>> keep;
         auto add = [&](const char* name, std::int32_t priority, float depth) {
           keep.push_back(std::make_shared<test_node_t>(s, name, priority, depth));
           s.draw_list.add(keep.back());
         };
         add("a", 1, 0.5f);
         add("b", 1, 2.0f);
         add("c", 0, 0.1f);
         add("d", 1, 2.0f);
         add("e", 1, 0.5f);
         // Priority 0 puts c first. Among the rest, depth 2.0 comes before 0.5, and the ties b, d
         // and a, e keep the order in which they were added.
         s.draw_list.draw_all(dummy_context());
       },
       "c b d a e "},
      {"release_all tells on_suicide(true), suicide on_suicide(false)",
       [](scene_t& s) {
         test_node_t* first = s.make("a");
         s.make("b");
         s.make("c");
         EXPECT_TRUE(first->suicide());
         // Only b and c are left, and the trace shows them released from last to first.
         suicider::container_t::release_all(s.owned);
         s.note("owned=" + std::to_string(s.owned.size()));
       },
       "a!self c!owner b!owner owned=0 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A new scene for each case keeps traces and list contents apart.
    scene_t scene;
    c.run(scene);
    EXPECT_EQ(scene.trace, c.expected);
  }
}

TEST(NodeContainers, SuiciderListMovesNodesAndRefusesStrangers) {
  scene_t scene;
  suicider::list_t other;
  auto node = std::make_shared<test_node_t>(scene, "a", 0, 0.0f);
  // With no list to leave, suicide reports false and changes nothing.
  EXPECT_FALSE(node->suicide()) << "a node in no list";

  suicider::container_t::adopt(scene.owned, node);
  suicider::container_t::adopt(scene.owned, node);  // already there
  EXPECT_EQ(scene.owned.size(), 1u);
  // A node belongs to one owning list at a time, so adopting it elsewhere takes it out of the
  // first and updates its container pointer.
  suicider::container_t::adopt(other, node);
  EXPECT_TRUE(scene.owned.empty());
  ASSERT_EQ(other.size(), 1u);
  EXPECT_EQ(node->container, &other);
  EXPECT_EQ(scene.trace, "") << "moving does not call on_suicide";

  suicider::container_t::adopt(other, std::shared_ptr<test_node_t>());
  EXPECT_EQ(other.size(), 1u);

  // Detaching keeps the order of the others.
  auto b = std::make_shared<test_node_t>(scene, "b", 0, 0.0f);
  auto c = std::make_shared<test_node_t>(scene, "c", 0, 0.0f);
  suicider::container_t::adopt(other, b);
  suicider::container_t::adopt(other, c);
  EXPECT_TRUE(b->suicide());
  // The remaining nodes close up in order; filling the gap with the last one would break this as
  // soon as more nodes follow.
  ASSERT_EQ(other.size(), 2u);
  EXPECT_EQ(other[0].get(), node.get());
  EXPECT_EQ(other[1].get(), c.get());
  // Leaving the list clears the pointer, which is why the second suicide returns false.
  EXPECT_EQ(b->container, nullptr);
  EXPECT_FALSE(b->suicide());
}

TEST(NodeContainers, AddReturnsTheNodeAndIgnoresNull) {
  scene_t scene;
  auto node = std::make_shared<test_node_t>(scene, "a", 0, 0.0f);
  // The counter is static and other tests move it too, so only the difference from this value is
  // meaningful.
  const std::uint32_t before = advancer::container_t::change_counter();
  std::shared_ptr<test_node_t> kept = scene.advance_list.add(node);
  EXPECT_EQ(kept, node);
  EXPECT_EQ(advancer::container_t::change_counter(), before + 1);
  // A null node comes back as null, without an entry and without a counter change that would cause
  // a needless sort.
  EXPECT_EQ(scene.advance_list.add(std::shared_ptr<test_node_t>()), nullptr);
  EXPECT_EQ(scene.advance_list.size(), 1u);
  EXPECT_EQ(advancer::container_t::change_counter(), before + 1);
}

TEST(NodeContainers, SortPutsExpiredEntriesLast) {
  scene_t scene;
  std::vector<std::shared_ptr<test_node_t>> keep;
  for (const char* name : {"x", "a", "y", "b"}) {
    keep.push_back(std::make_shared<test_node_t>(scene, name, 0, 0.0f));
    scene.draw_list.add(keep.back());
  }
  // The vector held the only strong references, so these resets expire the first and third
  // entries.
  keep[0].reset();  // x
  keep[2].reset();  // y
  scene.draw_list.sort_if_changed();
  std::vector<bool> live;
  for (const auto& entry : scene.draw_list.entries()) live.push_back(!entry.expired());
  // The sort moves x and y behind a and b without unlinking them; the size falls to 2 only with
  // the draw that follows.
  EXPECT_EQ(live, (std::vector<bool>{true, true, false, false}));
  scene.draw_list.draw_all(dummy_context());
  EXPECT_EQ(scene.trace, "a b ");
  EXPECT_EQ(scene.draw_list.size(), 2u);
}

struct render_probe_t : render::node_t {
  explicit render_probe_t(std::string name, float depth, std::string& trace)
      : render::node_t(depth), name(std::move(name)), trace(trace) {}
  void draw(render_context_t&) override { trace += name + " "; }
  std::string name;
  std::string& trace;
};

TEST(NodeContainers, RenderDepthChangesResort) {
  std::string trace;
  render::container_t list;
  auto near = std::make_shared<render_probe_t>("near", 1.0f, trace);
  auto far = std::make_shared<render_probe_t>("far", 5.0f, trace);
  list.add(near);
  list.add(far);
  // Only an address is needed here, since the probes never touch the context.
  auto& ctx = *reinterpret_cast<render_context_t*>(&trace);
  list.draw_all(ctx);
  EXPECT_EQ(trace, "near far ") << "adding does not bump the render counter";
  // Now 9 against 5: near is the deeper one, and sorting by descending depth happens to give the
  // insertion order again.
  near->set_depth(9.0f);
  trace.clear();
  list.draw_all(ctx);
  EXPECT_EQ(trace, "near far ");
  // With 10 against 9 the order turns round, which shows that a depth change alone is enough to
  // cause a sort.
  far->set_depth(10.0f);
  trace.clear();
  list.draw_all(ctx);
  EXPECT_EQ(trace, "far near ");
}

TEST(NodeContainers, InputGoesToFocusFirstThenByPriorityEqualOnesInInsertionOrder) {
  scene_t scene;
  std::vector<std::shared_ptr<test_node_t>> keep;
  for (auto [name, priority] : {std::pair{"a", 5}, {"b", -3}, {"f", 0}, {"c", 1}, {"d", -3}}) {
    keep.push_back(std::make_shared<test_node_t>(scene, name, priority, 0.0f));
    scene.input_list.add(keep.back());
  }
  // Adding a node also fills in its weak pointer to itself.
  EXPECT_EQ(keep[0]->self.lock().get(), static_cast<inputter::node_t*>(keep[0].get()));
  // The cast shares ownership with the vector's pointer, but focus does not keep the node alive,
  // as the reset further down shows.
  scene.input_list.focus = std::static_pointer_cast<inputter::node_t>(keep[2]);
  inputter::state_t state;
  scene.input_list.dispatch(state);
  EXPECT_EQ(scene.trace, "f b d c a ") << "ascending priority; the focus is called once";
  // The receiver must not outlast the dispatch, or the state would still point to the last node
  // called.
  EXPECT_TRUE(state.receiver.expired());

  keep[2].reset();  // the focus expires
  scene.trace.clear();
  scene.input_list.dispatch(state);
  EXPECT_EQ(scene.trace, "b d c a ");

  // A modal node (priority 0x80000003, negative) added after a key-0 node
  // takes the press first; a later node of equal priority comes after it.
  auto modal = std::make_shared<test_node_t>(scene, "m", static_cast<std::int32_t>(0x80000003u), 0.0f);
  scene.input_list.add(modal);
  auto twin = std::make_shared<test_node_t>(scene, "n", static_cast<std::int32_t>(0x80000003u), 0.0f);
  scene.input_list.add(twin);
  scene.trace.clear();
  scene.input_list.dispatch(state);
  EXPECT_EQ(scene.trace, "m n b d c a ");
}

// A self-kept node is called without a reference of the pass: it goes inside
// its advance as soon as it leaves its owner; any other node goes after its
// advance returned. An expired node is never called, self-kept or not.
TEST(NodeContainers, SelfKeptNodesAreCalledWithoutAReferenceOfThePass) {
  struct leaving_t : advancer::node_t, suicider::node_t {
    leaving_t(std::string& trace, std::string name, bool kept_by_itself) : trace(trace), name(std::move(name)) {
      self_kept = kept_by_itself;
    }
    // The mark tells whether the destructor ran while advance was still on the stack or after it
    // had returned.
    ~leaving_t() override { trace += "~" + name + (inside ? "(inside) " : " "); }
    void advance(const inputter::state_t&) override {
      trace += name + " ";
      if (on_advance) on_advance();
      if (name != "b" || container == nullptr) return;
      // Copied to a local because suicide may destroy this node, and the member could not be read
      // afterwards.
      const bool by_itself = self_kept;
      inside = true;
      suicide();  // the last touch of a self-kept node
      // Reached with a living node only when the pass holds a reference; it then dies after the
      // return, without the mark.
      if (!by_itself) inside = false;
    }
    std::string& trace;
    std::string name;
    bool inside = false;
    std::function<void()> on_advance;
  };
  for (const bool kept_by_itself : {false, true}) {
    SCOPED_TRACE(kept_by_itself ? "self-kept" : "kept by the pass");
    std::string trace;
    suicider::list_t owned;
    advancer::container_t list;
    std::vector<leaving_t*> nodes;
    for (const char* name : {"a", "b", "c", "d"}) {
      auto node = std::make_shared<leaving_t>(trace, name, kept_by_itself);
      list.add(node);
      suicider::container_t::adopt(owned, node);
      // These raw pointers do not follow the lifetime of the nodes. After the first run b and c
      // are dangling, and just nodes[0] is used again.
      nodes.push_back(node.get());
    }
    leaving_t* c = nodes[2];
    // The pass is not calling c at this moment, so it is destroyed right here in both modes,
    // before b runs.
    nodes[0]->on_advance = [c] { c->suicide(); };
    inputter::state_t step;
    list.run(step);
    trace += "| ";
    // The hook holds the pointer to c, which no longer exists in the second pass.
    nodes[0]->on_advance = nullptr;
    list.run(step);
    EXPECT_EQ(trace, kept_by_itself ? "a ~c b ~b(inside) d | a d " : "a ~c b ~b d | a d ");
    EXPECT_EQ(list.size(), 2u);
    // The destructors of a and d add to the trace, so they are released after it has been
    // compared.
    suicider::container_t::release_all(owned);
  }
}

// A clock node is only called for the step that runs its countdown out (and
// every step once it cleared its countdown); the steps before it count down
// in the list, and steps that do not run its clock leave it alone.
TEST(NodeContainers, CountdownNodesAreCalledWhenTheirClockRunsOut) {
  struct clock_node_t : advancer::node_t {
    clock_node_t(double seconds, bool top) : left(seconds) {
      // The list counts down through this pointer into the node itself, so the node must stay at
      // its address; it is built in place by make_shared.
      countdown = &left;
      countdown_top = top;
    }
    void advance(const inputter::state_t& step) override {
      trace += "call ";
      // Once countdown is null the node is called on every step, so it has to check for itself
      // whether its clock runs.
      if (!(countdown_top ? step.top_running : step.running)) return;
      // The list does not subtract the step that runs the clock out; the node does. From 0.5 the
      // list counts to 0.25 without a call, then the call brings it to 0.
      left -= step.advance_time;
      // Written as a negation so that NaN, which compares false with everything, also ends the
      // countdown.
      if (!(left > 0.0)) countdown = nullptr;
    }
    double left;
    std::string trace;
  };
  struct step_t {
    bool running, top_running;
  };
  struct case_t {
    const char* name;
    double seconds;
    bool top;
    std::vector<step_t> steps;
    const char* expected;  // the calls and the clock after each step
  };
  const double kNaN = std::numeric_limits<double>::quiet_NaN();
  const double kInf = std::numeric_limits<double>::infinity();
  const std::vector<case_t> cases = {
      {"runs out on the second running step", 0.5, false, {{true, true}, {true, false}, {true, true}},
       "0.25 | call 0 | call -0.25 | "},
      {"steps that do not run it keep the clock", 0.5, false, {{false, true}, {true, true}, {false, false}},
       "0.5 | 0.25 | 0.25 | "},
      {"a top clock ignores running steps below the top", 0.5, true, {{true, false}, {true, true}, {true, true}},
       "0.5 | 0.25 | call 0 | "},
      {"zero goes at the first running step", 0.0, false, {{false, false}, {true, true}},
       "0 | call -0.25 | "},
      {"negative", -1.0, false, {{true, true}}, "call -1.25 | "},
      {"NaN", kNaN, false, {{true, true}}, "call nan | "},
      {"infinity never", kInf, false, {{true, true}, {true, true}}, "inf | inf | "},
  };
  for (const case_t& c : cases) {
    SCOPED_TRACE(c.name);
    advancer::container_t list;
    auto node = list.add(std::make_shared<clock_node_t>(c.seconds, c.top));
    for (const step_t& s : c.steps) {
      inputter::state_t step;
      step.running = s.running;
      step.top_running = s.top_running;
      // Quarters are exact in binary, so the printed clock values have no rounding error.
      step.advance_time = 0.25;
      list.run(step);
      std::ostringstream left;
      left << node->left;
      node->trace += left.str() + " | ";
    }
    EXPECT_EQ(node->trace, c.expected);
  }
}

// A plain list of owning entries, as the presentation timeline keeps its
// commands: remove drops the ownership at once, the entry is unlinked later.
TEST(NodeContainers, OwningListWithoutSorting) {
  struct command_t {
    explicit command_t(std::string& trace, std::string name) : trace(trace), name(std::move(name)) {}
    ~command_t() { trace += "~" + name + " "; }
    std::string& trace;
    std::string name;
  };
  // Declared before the list because the commands write to it when they are destroyed.
  std::string trace;
  ptr_container::container_t<command_t, none_key, std::shared_ptr<command_t>> list;
  // The temporary reference ends with this statement, which leaves the list entry as the only
  // owner.
  command_t* a = list.add(std::make_shared<command_t>(trace, "a")).get();
  list.add(std::make_shared<command_t>(trace, "b"));
  list.for_each([&](command_t& c) {
    trace += c.name + " ";
    // The list's own reference goes at once, yet "~a" appears only after this call returns and
    // before b is called.
    if (c.name == "a") list.remove(a);
  });
  EXPECT_EQ(trace, "a ~a b ") << "the call holds its own reference until it returns";
  // The emptied entry of a still counts until purge_front unlinks it. That call stops at b, which
  // is alive.
  EXPECT_EQ(list.size(), 2u);
  EXPECT_FALSE(list.all_expired());
  list.purge_front();
  EXPECT_EQ(list.size(), 1u);
  list.clear();
  EXPECT_TRUE(list.empty());
}

}  // namespace
}  // namespace varune
