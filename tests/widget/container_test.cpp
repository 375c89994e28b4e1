// The widget container: layers, order, the active widget, serials and the
// iteration that survives changes made by its own steps.
#include <gtest/gtest.h>

#include <map>

#include "tests/support/log_capture.h"
#include "tests/widget/widget_fixture.h"

namespace VARUNE_TEST_NS {

using namespace widgettest;
using menu2::CWidgets;

// Order() gives the names from front to back, so the first name is the widget in front.
class WidgetContainer : public WidgetTest {};

TEST_F(WidgetContainer, NewWidgetsJoinTheFrontLayerInFront) {
  auto a = MakeProbe("a");
  EXPECT_EQ(a->layer, 1u);
  auto b = MakeProbe("b");
  EXPECT_EQ(b->layer, 1u);
  EXPECT_EQ(Order(), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(b->IsFront());
  EXPECT_TRUE(b->IsFrontOfLayer());
  EXPECT_FALSE(a->IsFrontOfLayer());
  EXPECT_EQ(widgets()->ActiveWidget(), b.get());
  // A new widget takes the front layer, not the highest counter.
  widgets()->PutOnNewLayer(a.get());
  auto c = MakeProbe("c");
  // c joins a on layer 2 and the counter stays at 2: creating a widget opens no layer of its own.
  EXPECT_EQ(c->layer, 2u);
  EXPECT_EQ(widgets()->LayerCounter(), 2u);
}

TEST_F(WidgetContainer, PutOnNewLayerMovesTheWidgetFirstAndTellsOnce) {
  auto a = MakeProbe("a");
  auto b = MakeProbe("b");
  widgets()->PutOnNewLayer(b.get());
  EXPECT_EQ(Order(), (std::vector<std::string>{"b", "a"}));
  // True came with a's creation on the top layer, false when b left for layer 2. Creating b on the
  // same layer in between told a nothing.
  EXPECT_EQ(a->top_changes, std::vector<bool>({true, false}));
  for (Probe* p : {a.get(), b.get()}) {
    p->top_changes.clear();
    p->active_changes.clear();
  }

  widgets()->PutOnNewLayer(a.get());
  // b took layer 2 and a takes 3; a new layer always lies above the ones handed out before.
  EXPECT_EQ(a->layer, 3u);
  EXPECT_EQ(Order(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(a->top_changes, std::vector<bool>({true}));
  EXPECT_EQ(b->top_changes, std::vector<bool>({false}));
  EXPECT_EQ(b->active_changes, std::vector<bool>({false}));
  EXPECT_EQ(a->active_changes, std::vector<bool>({true}));
  EXPECT_EQ(widgets()->ActiveWidget(), a.get());
  // Reading again changes nothing.
  Order();
  // Four is one top and one active message for each widget, so the further read delivered none
  // twice.
  EXPECT_EQ(a->top_changes.size() + b->top_changes.size() + a->active_changes.size() + b->active_changes.size(), 4u);
}

TEST_F(WidgetContainer, RaiseLayerMovesTheWholeGroupWithTheWidgetFirst) {
  auto a = MakeProbe("a");
  auto b = MakeProbe("b");
  auto c = MakeProbe("c");
  widgets()->PutOnNewLayer(c.get());
  EXPECT_EQ(Order(), (std::vector<std::string>{"c", "b", "a"}));
  // a and b share layer 1 and rise together above c on layer 2. Within the group a moves ahead of
  // b, which had been in front of it.
  widgets()->RaiseLayer(a.get());
  EXPECT_EQ(Order(), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(a->layer, b->layer);
  EXPECT_GT(a->layer, c->layer);
  EXPECT_TRUE(b->onTopLayer);
  EXPECT_FALSE(c->onTopLayer);

  // A disabled widget's group still rises, but it does not jump ahead.
  c->enabled = false;
  // c is alone on its layer, so raising that layer puts it first although it is disabled. After
  // b's new layer the order is b, c, a, and raising again gives c, b, a.
  widgets()->RaiseLayer(c.get());
  EXPECT_EQ(Order(), (std::vector<std::string>{"c", "a", "b"}));
  widgets()->PutOnNewLayer(b.get());
  widgets()->RaiseLayer(c.get());
  EXPECT_EQ(Order(), (std::vector<std::string>{"c", "b", "a"}));
}

TEST_F(WidgetContainer, BringToFrontOfADisabledWidgetChangesNothing) {
  auto a = MakeProbe("a");
  auto b = MakeProbe("b");
  Order();
  a->enabled = false;
  // Taken after the widget is disabled, so the comparison covers the two refused calls alone.
  const std::uint32_t counter = widgets()->ChangeCounter();
  // Refused both through the widget and through the container, with false as the answer and no
  // step of the change counter.
  EXPECT_FALSE(a->BringToFront());
  EXPECT_FALSE(widgets()->BringToFront(a.get()));
  EXPECT_EQ(widgets()->ChangeCounter(), counter);
  EXPECT_EQ(Order(), (std::vector<std::string>{"b", "a"}));
  // Enabling brings the first enabled widget (b, already first) forward.
  a->SetEnabled(true);
  EXPECT_EQ(Order(), (std::vector<std::string>{"b", "a"}));
  EXPECT_TRUE(a->BringToFront());
  EXPECT_EQ(Order(), (std::vector<std::string>{"a", "b"}));
  // The first entry and an unknown widget: true, no change.
  EXPECT_TRUE(widgets()->BringToFront(a.get()));
  // A probe enters the container when it is constructed, so it has to be removed to become
  // unknown. The true answer therefore means "not refused", not "moved".
  Probe stray("stray");
  widgets()->Remove(&stray);
  EXPECT_TRUE(widgets()->BringToFront(&stray));
  EXPECT_FALSE(stray.IsFrontOfLayer());
}

TEST_F(WidgetContainer, DestroyingTheActiveWidgetActivatesTheNextAtOnce) {
  auto a = MakeProbe("a");
  auto b = MakeProbe("b");
  Order();
  ASSERT_EQ(widgets()->ActiveWidget(), b.get());
  a->active_changes.clear();
  // The next widget becomes active within the destruction itself; no Order() or pass comes between
  // this and the checks.
  b.reset();
  EXPECT_EQ(widgets()->ActiveWidget(), a.get());
  EXPECT_EQ(a->active_changes, std::vector<bool>({true}));
  a.reset();
  EXPECT_EQ(widgets()->ActiveWidget(), nullptr);
}

TEST_F(WidgetContainer, FocusAmongProbesKeepsTheWidget) {
  // An empty container has nothing to give and answers null. With widgets present, a null start
  // gives the one in front, as the last check shows.
  EXPECT_EQ(widgets()->FocusNextInLayer(nullptr), nullptr);
  auto a = MakeProbe("a");
  auto b = MakeProbe("b");
  Order();
  // Only grid menus are candidates: each call gives its own widget back,
  // brought to the front.
  EXPECT_EQ(widgets()->FocusNextInLayer(a.get()), a.get());
  EXPECT_EQ(Order(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(widgets()->FocusPrevInLayer(b.get()), b.get());
  EXPECT_EQ(Order(), (std::vector<std::string>{"b", "a"}));
  EXPECT_EQ(widgets()->FocusNextInLayer(nullptr), b.get());
}

TEST_F(WidgetContainer, SerialsRestartOnceNothingOfTheToolkitLives) {
  auto a = MakeProbe("a");
  auto b = MakeProbe("b");
  // Widgets and appearances draw from one counter: 1 and 2 go to the probes, 3 to the appearance.
  EXPECT_EQ(a->serial, 1u);
  EXPECT_EQ(b->serial, 2u);
  // An appearance keeps the counter going.
  const std::uint32_t appearance = menu2::AcquireToolkitSerial();
  EXPECT_EQ(appearance, 3u);
  a.reset();
  b.reset();
  auto c = MakeProbe("c");
  // Both earlier probes are gone, but the appearance still holds its serial, so counting goes on
  // at 4.
  EXPECT_EQ(c->serial, 4u);
  c.reset();
  // Widget and appearance must both be gone before the counter restarts; after this release d gets
  // 1.
  menu2::ReleaseToolkitSerial();
  auto d = MakeProbe("d");
  EXPECT_EQ(d->serial, 1u);
}

// --- Safe iteration ---

// What a step does when it visits the widget named "b".
enum class Change { DestroyOther, Create, Reorder, NewLayer, DestroyItself };

// One change made while "b" is visited, with the visits expected for the whole walk.
struct IterationCase {
  Change change;
  std::vector<std::string> visited;  // each exactly once, in visit order
};

class WidgetIteration : public WidgetTest, public ::testing::WithParamInterface<IterationCase> {};

TEST_P(WidgetIteration, EveryLiveWidgetIsVisitedOnce) {
  const IterationCase& c = GetParam();
  std::map<std::string, std::shared_ptr<Probe>> live;
  // Created from back to front, because a new widget is placed before the others of its layer. The
  // map holds the test's owners, so erasing a name gives that widget up.
  for (const char* n : {"d", "c", "b", "a"}) live[n] = MakeProbe(n);  // order a, b, c, d
  ASSERT_EQ(Order(), (std::vector<std::string>{"a", "b", "c", "d"}));
  std::vector<std::string> visited;
  widgets()->SafeIterate([&](menu2::CWidget* w) {
    // Copied out before the change, as DestroyItself gives up the owner of w and w is not touched
    // after that.
    const std::string name = static_cast<Probe*>(w)->name;
    visited.push_back(name);
    if (name != "b") return true;
    switch (c.change) {
      case Change::DestroyOther: live.erase("c"); break;
      case Change::Create: live["e"] = MakeProbe("e"); break;
      case Change::Reorder: widgets()->BringToFront(live["d"].get()); break;
      case Change::NewLayer: widgets()->PutOnNewLayer(live["c"].get()); break;
      case Change::DestroyItself: live.erase("b"); break;
    }
    return true;
  });
  EXPECT_EQ(visited, c.visited);
}

// The orders fit a walk that goes on with the frontmost widget not yet visited. After Create the
// order is e, a, b, c, d, so e comes right after b. After Reorder it is d, a, b, c, so d comes
// before c.
INSTANTIATE_TEST_SUITE_P(
    Changes, WidgetIteration,
    ::testing::Values(IterationCase{Change::DestroyOther, {"a", "b", "d"}},
                      IterationCase{Change::Create, {"a", "b", "e", "c", "d"}},
                      IterationCase{Change::Reorder, {"a", "b", "d", "c"}},
                      IterationCase{Change::NewLayer, {"a", "b", "c", "d"}},
                      IterationCase{Change::DestroyItself, {"a", "b", "c", "d"}}));

TEST_F(WidgetContainer, PassStepsMayDestroyCreateAndReorder) {
  auto a = MakeProbe("a");
  auto b = MakeProbe("b");
  auto c = MakeProbe("c");
  std::shared_ptr<Probe> made;
  Drawn(a, b, c);
  Pass();  // the first pointer position
  // Forgets the input of the first pass, so the sizes below count the second one.
  for (Probe* p : {a.get(), b.get(), c.get()}) p->inputs.clear();
  // c is visited first: it destroys a, makes d and moves b to the front.
  bool first = true;
  c->on_input = [&](const menu2::SInputEvent&) {
    // Acts once; a later input to c must not repeat the change.
    if (!first) return;
    first = false;
    a.reset();
    made = MakeProbe("d");
    widgets()->BringToFront(b.get());
  };
  // A moved pointer makes the next pass send input again.
  pointer_x = 20;
  Pass();
  EXPECT_EQ(c->inputs.size(), 1u);
  // b was moved to the front during the pass and is still served exactly once, neither skipped nor
  // repeated.
  EXPECT_EQ(b->inputs.size(), 1u);
  EXPECT_TRUE(made->inputs.empty());  // not drawn yet
  // The draw pass survives the same.
  bool first_draw = true;
  c->on_draw = [&](bool) {
    if (!first_draw) return;
    first_draw = false;
    made.reset();
    widgets()->BringToFront(b.get());
  };
  widgets()->Draw();
  EXPECT_EQ(b->draws.size() + c->draws.size(), 0u);  // no device: nothing drawn
}

TEST_F(WidgetContainer, ADestructorTakingTheLockInsideAPassDoesNotDeadlock) {
  auto a = MakeProbe("a");
  auto b = MakeProbe("b");
  Drawn(a, b);
  b->on_destroy = [] {
    std::lock_guard<varune::critical_section_t> guard(CWidgets::Lock());
    call_order().push_back("locked in destructor");
  };
  // Gives up the test's owner of b from inside b's own callback, so its destructor runs during the
  // pass and asks for the lock there.
  b->on_input = [&](const menu2::SInputEvent&) { b.reset(); };
  Pass();
  EXPECT_EQ(std::count(call_order().begin(), call_order().end(), "locked in destructor"), 1);
  // The pass goes on to a after b has given up its place.
  EXPECT_EQ(a->inputs.size(), 1u);
}

TEST_F(WidgetContainer, AWidgetWithoutSharedOwnerGetsNoInputAndIsLoggedOnce) {
  testsupport::LogCapture log;
  auto a = MakeProbe("a");
  // Lives on the stack, so no shared pointer owns it.
  Probe plain("plain");
  Drawn(a);
  // Marked as drawn by hand and put on a's layer, so that neither an undrawn state nor a lower
  // layer explains the missing input.
  plain.drawnFrame = widgets()->lastDrawnFrame;
  widgets()->PutOnNewLayer(a.get());
  widgets()->JoinLayer(&plain, a.get());
  EXPECT_NO_THROW(Pass());
  pointer_x = 30;
  EXPECT_NO_THROW(Pass());
  EXPECT_TRUE(plain.inputs.empty());
  EXPECT_EQ(a->inputs.size(), 2u);
  const std::string text = log.utf8();
  const std::string line = "widgets: a widget not owned by a shared pointer gets no input";
  const std::size_t first = text.find(line);
  // Logged at most once per program: an earlier test may have logged it.
  EXPECT_EQ(text.find(line, first == std::string::npos ? 0 : first + 1), std::string::npos);
}

}  // namespace VARUNE_TEST_NS
