// The input pass: keys, buttons, wheel and stick become menu events for the
// front layer; the long-press cancel.
#include <gtest/gtest.h>

#include "tests/widget/widget_fixture.h"

namespace VARUNE_TEST_NS {

using namespace widgettest;
using menu2::SInputEvent;

constexpr int kUp = 200, kDown = 208, kEscape = 1, kLeftShift = 42, kPageUp = 201;

// Shared by the input tests below. The stick and long-press fixtures build on it, so the state
// that SetUp leaves behind is their starting point too.
class WidgetInput : public WidgetTest {
 protected:
  // The base must be ready before a probe can be made. The probe is marked as drawn because
  // undrawn widgets get no events, and the events of the first pass are thrown away so that a test
  // sees only what it provokes.
  void SetUp() override {
    WidgetTest::SetUp();
    probe = MakeProbe("p");
    Drawn(probe);
    Pass();  // every input seen released once; the first pointer event
    probe->inputs.clear();
  }
  // The probe is dropped while the base fixture is still up.
  void TearDown() override {
    probe.reset();
    WidgetTest::TearDown();
  }
  // The events of the last pass, without pointer moves.
  std::vector<SInputEvent> Events() {
    // Reading also empties the probe's list, so a second call reports only what came in since the
    // first. Pointer moves are dropped for good, so tests about the pointer read probe->inputs
    // directly.
    std::vector<SInputEvent> out;
    for (const SInputEvent& e : probe->inputs) {
      if (e.id != menu2::Input_PointerMove) out.push_back(e);
    }
    probe->inputs.clear();
    return out;
  }
  // Keeps only id and flags, which lets a whole pass be compared with one literal. The pointer
  // position is not checked this way.
  static std::vector<std::pair<int, std::uint32_t>> Pairs(const std::vector<SInputEvent>& events) {
    std::vector<std::pair<int, std::uint32_t>> out;
    for (const SInputEvent& e : events) out.emplace_back(e.id, e.flags);
    return out;
  }
  using PairList = std::vector<std::pair<int, std::uint32_t>>;
  // The trailing underscore keeps this press flag apart from kDown, the key code. A release is an
  // event with this bit clear.
  static constexpr std::uint32_t kDown_ = menu2::kEventDown;
  static constexpr std::uint32_t kRepeat = menu2::kEventDown | menu2::kEventRepeat;

  std::shared_ptr<Probe> probe;
};

TEST_F(WidgetInput, OppositeKeysCancelUntilOneIsReleased) {
  Key(kUp, true);
  Key(kDown, true);
  Pass(0.015625);
  EXPECT_TRUE(Events().empty());
  // Up has been held since the first pass but was not reported while Down opposed it. Releasing
  // Down makes it count as a new press now, and Down itself leaves no release event.
  Key(kDown, false);
  Pass(0.015625);
  EXPECT_EQ(Pairs(Events()), (PairList{{menu2::Input_Up, kDown_}}));
  Key(kUp, false);
  Pass(0.015625);
  EXPECT_EQ(Pairs(Events()), (PairList{{menu2::Input_Up, 0}}));
}

TEST_F(WidgetInput, HeldKeyRepeatsAndALateFrameShortensTheNextInterval) {
  Key(kUp, true);
  Pass(0.25);  // pressed at 100.25: first repeat due at 100.75
  EXPECT_EQ(Pairs(Events()), (PairList{{menu2::Input_Up, kDown_}}));
  Pass(0.25);  // 100.5
  EXPECT_TRUE(Events().empty());
  Pass(0.25 + 0.125);  // 100.875, late by 0.125: next due 100.75 + 0.125 + 0.0625
  EXPECT_EQ(Pairs(Events()), (PairList{{menu2::Input_Up, kRepeat}}));
  // The sum is 100.9375, only 0.0625 after the late pass. All terms are multiples of 1/16 and so
  // exact in binary, which is why the doubles can be compared for equality.
  EXPECT_EQ(widgets()->input.repeatDue[menu2::Input_Up], 100.75 + 0.125 + 0.0625);
  Pass(0.0625);  // 100.9375 = due exactly
  EXPECT_EQ(Pairs(Events()), (PairList{{menu2::Input_Up, kRepeat}}));
  // Modifiers ride along: Shift turns Page Up into its own id.
  Key(kUp, false);
  Key(kLeftShift, true);
  Key(kPageUp, true);
  Pass(0.015625);
  // The release of Up carries the Shift flag although Up was pressed without it: modifiers are
  // read at the time of the event, not remembered from the press.
  EXPECT_EQ(Pairs(Events()), (PairList{{menu2::Input_Up, menu2::kEventShift},
                                       {menu2::Input_ShiftPageUp, menu2::kEventShift | kDown_}}));
}

TEST_F(WidgetInput, WheelNotchesBecomePressAndRelease) {
  input.mouse.lZ = 120;
  Pass(0.015625);
  EXPECT_EQ(Pairs(Events()), (PairList{{menu2::Input_WheelUp, kDown_}, {menu2::Input_WheelUp, 0}}));
  // The accumulator does not return to 0 after a notch of 120; -59 is carried into the next pass.
  // The opposite notch that follows must still give exactly one press and release.
  EXPECT_EQ(widgets()->input.wheelAccumulator, -59);
  input.mouse.lZ = -120;
  Pass(0.015625);
  EXPECT_EQ(Pairs(Events()), (PairList{{menu2::Input_WheelDown, kDown_}, {menu2::Input_WheelDown, 0}}));
  // A small movement does nothing; the switch turns the wheel off.
  input.mouse.lZ = -30;
  Pass(0.015625);
  EXPECT_TRUE(Events().empty());
  WheelEnable = 0;
  input.mouse.lZ = 240;
  // 240 is twice the notch that gave an event above, so the silence here comes from the switch and
  // not from too small a movement.
  Pass(0.015625);
  EXPECT_TRUE(Events().empty());
}

struct StickCase {
  std::int32_t x, y;
  int id;  // 0: none
};

class WidgetStick : public WidgetInput, public ::testing::WithParamInterface<StickCase> {};

// Expects a single press or nothing at all, so a diagonal that produced two directions would fail.
TEST_P(WidgetStick, GivesOneDirection) {
  input.device_flags |= 4;
  input.pad_state.merged_x = GetParam().x;
  input.pad_state.merged_y = GetParam().y;
  Pass(0.015625);
  const std::vector<SInputEvent> events = Events();
  if (GetParam().id == 0) {
    EXPECT_TRUE(events.empty());
  } else {
    EXPECT_EQ(Pairs(events), (PairList{{GetParam().id, kDown_}}));
  }
}

// Negative y is up. A deflection of 300 on both axes gives nothing, while -600 with a sideways 100
// gives Left alone: the weaker axis adds no second event.
INSTANTIATE_TEST_SUITE_P(Deflections, WidgetStick,
                         ::testing::Values(StickCase{700, 0, menu2::Input_Right}, StickCase{300, 300, 0},
                                           StickCase{0, -800, menu2::Input_Up}, StickCase{0, 800, menu2::Input_Down},
                                           StickCase{-600, 100, menu2::Input_Left}));

TEST_F(WidgetInput, AKeyHeldThroughAResetStaysSilentUntilPressedAgain) {
  Key(kUp, true);
  Pass(0.015625);
  EXPECT_EQ(Events().size(), 1u);
  // The last menu closes and a new one opens while Up stays held.
  probe.reset();
  // This pass runs while no probe exists and Up is still down, so the key is already held when the
  // new widget appears.
  Pass(0.015625);
  probe = MakeProbe("q");
  Drawn(probe);
  // Two passes of a second each leave ample time for a key repeat, so silence shows that the held
  // key is ignored altogether and not merely delayed.
  Pass(1.0);
  Pass(1.0);
  EXPECT_TRUE(Events().empty());
  Key(kUp, false);
  Pass(0.015625);
  // The release is silent as well, because the new widget was never told of a press.
  EXPECT_TRUE(Events().empty());
  Key(kUp, true);
  Pass(0.015625);
  EXPECT_EQ(Pairs(Events()), (PairList{{menu2::Input_Up, kDown_}}));
}

TEST_F(WidgetInput, OnlyDrawnEnabledWidgetsOfTheFrontLayerGetEvents) {
  auto lower = MakeProbe("lower");
  auto hidden = MakeProbe("hidden");  // not drawn in the last frame
  auto off = MakeProbe("off");
  auto top = MakeProbe("top");
  // The front layer ends up with hidden, off, top and probe, while lower stays behind it. Each
  // widget that must stay silent thus has one reason of its own: wrong layer, not drawn or
  // disabled.
  widgets()->PutOnNewLayer(top.get());
  widgets()->PutOnNewLayer(hidden.get());
  widgets()->JoinLayer(off.get(), hidden.get());
  widgets()->JoinLayer(top.get(), hidden.get());
  widgets()->PutOnNewLayer(probe.get());
  widgets()->JoinLayer(probe.get(), hidden.get());
  off->enabled = false;
  Drawn(lower, off, top, probe);
  Key(kUp, true);
  Pass(0.015625);
  EXPECT_EQ(top->ids(), std::vector<int>({menu2::Input_Up}));
  // Reading the events also empties the probe's list, so the check after the consumed release
  // starts from nothing.
  EXPECT_EQ(Events().size(), 1u);
  EXPECT_TRUE(lower->inputs.empty());
  EXPECT_TRUE(hidden->inputs.empty());
  EXPECT_TRUE(off->inputs.empty());
  // A consumed event goes no further.
  top->answer = menu2::kInputConsumed;
  Key(kUp, false);
  Pass(0.015625);
  // Two events: the press from before and this release. The probe is in the same layer but is
  // asked after top, so it gets nothing.
  EXPECT_EQ(top->inputs.size(), 2u);
  EXPECT_TRUE(Events().empty());
}

TEST_F(WidgetInput, ALayoutChangeUnderAStillPointerGivesOneRehover) {
  Pass(0.015625);
  EXPECT_TRUE(probe->inputs.empty());
  widgets()->rehoverPending = true;
  Pass(0.015625);
  ASSERT_EQ(probe->inputs.size(), 1u);
  EXPECT_EQ(probe->inputs[0].id, menu2::Input_PointerMove);
  EXPECT_EQ(probe->inputs[0].flags, menu2::kEventRehover);
  EXPECT_EQ(probe->inputs[0].x, 10);
  probe->inputs.clear();
  // The request is used up by one pass; a still pointer is silent again.
  Pass(0.015625);
  EXPECT_TRUE(probe->inputs.empty());
  // Outside the window the pointer reads as INT_MIN.
  pointer_inside = false;
  Pass(0.015625);
  ASSERT_EQ(probe->inputs.size(), 1u);
  EXPECT_EQ(probe->inputs[0].x, INT_MIN);
}

TEST_F(WidgetInput, PointerOverSelectsTheCursor) {
  cursor_types.clear();
  probe->answer = menu2::kInputPointerOver;
  // The pointer has to move before each check, because a still pointer sends no event and the
  // probe's answer would not be asked for.
  pointer_x = 50;
  Pass(0.015625);
  EXPECT_EQ(cursor_types.back(), 2);
  probe->answer = 0;
  pointer_x = 60;
  Pass(0.015625);
  EXPECT_EQ(cursor_types.back(), 1);
}

TEST_F(WidgetInput, ThePointerIsCarriedOntoANewWidget) {
  // Construction asked for a warp; the probe answered at the first pass.
  EXPECT_EQ(probe->warps, (std::vector<std::pair<bool, bool>>{{false, false}}));
  EXPECT_EQ(widgets()->warpCountdown, 0);
  EXPECT_EQ(probe->warpState, 0);
  auto next = MakeProbe("next");
  next->warpState = 2;
  next->warpForce = true;
  Pass(0.015625);  // not drawn yet: nothing tried; the probe was drawn, so one frame counts
  EXPECT_TRUE(next->warps.empty());
  EXPECT_EQ(widgets()->warpCountdown, 1);
  Drawn(next);
  Pass(0.015625);
  EXPECT_EQ(next->warps, (std::vector<std::pair<bool, bool>>{{true, true}}));
}

TEST_F(WidgetInput, NoInputDeviceMakesNoEvents) {
  input_present = false;
  Key(kUp, true);
  Pass(0.015625);
  // Looks at the raw list, so even a pointer move would fail the test.
  EXPECT_TRUE(probe->inputs.empty());
}

// --- Long-press cancel ---

class LongCancel : public WidgetInput {
 protected:
  // The base comes first because it creates the probe that holds the object.
  void SetUp() override {
    WidgetInput::SetUp();
    probe->long_cancel = menu2::CWidget::CLongCancel::Acquire();
  }
  void TearDown() override {
    if (probe) probe->long_cancel.reset();
    WidgetInput::TearDown();
  }
  // A tap, so that the object leaves its fresh state.
  void MakeIdle() {
    Key(kEscape, true);
    Pass(0.015625);
    Key(kEscape, false);
    Pass(0.015625);
    Events();
    // A failed ASSERT in a helper leaves only the helper, so the calling test would still run on.
    ASSERT_EQ(probe->long_cancel->state, -1);
  }
};

TEST_F(LongCancel, ATapIsReportedOnceAtRelease) {
  MakeIdle();
  Key(kEscape, true);
  Pass(0.015625);
  EXPECT_TRUE(Events().empty());
  Pass(0.125);
  EXPECT_TRUE(Events().empty());
  Key(kEscape, false);
  Pass(0.015625);
  // The tap comes as a press at the moment of release, and no release event follows it.
  EXPECT_EQ(Pairs(Events()), (PairList{{menu2::Input_Cancel, kDown_}}));
  Pass(0.015625);
  EXPECT_TRUE(Events().empty());
}

TEST_F(LongCancel, AHoldFiresAtHalfASecondAndEveryPassAfter) {
  MakeIdle();
  Key(kEscape, true);
  Pass(0.125);
  Pass(0.25);
  EXPECT_TRUE(Events().empty());
  // The half second counts from the pass that first saw the key: seen at 0.125, then 0.375, and
  // 0.625 is 0.5 later.
  Pass(0.25);  // 0.5 s after the press
  EXPECT_EQ(Pairs(Events()), (PairList{{menu2::Input_Cancel, kDown_}}));
  Pass(0.015625);
  EXPECT_EQ(Pairs(Events()), (PairList{{menu2::Input_Cancel, kDown_}}));
  Key(kEscape, false);
  Pass(0.015625);
  // After a hold has fired, letting go adds no tap.
  EXPECT_TRUE(Events().empty());
}

TEST_F(LongCancel, ConsumeStopsTheHold) {
  MakeIdle();
  Key(kEscape, true);
  Pass(0.015625);
  Pass(0.5);
  EXPECT_EQ(Events().size(), 1u);
  // Consume is static and needs no object. It silences both the rest of the hold and the release
  // that ends it.
  menu2::CWidget::CLongCancel::Consume();
  Pass(0.015625);
  Pass(0.015625);
  EXPECT_TRUE(Events().empty());
  Key(kEscape, false);
  Pass(0.015625);
  EXPECT_TRUE(Events().empty());
}

TEST_F(LongCancel, TheRightButtonPressesAtOnceThenRepeatsTheClick) {
  MakeIdle();
  Mouse(1, true);
  const std::uint32_t held = menu2::kEventRightButton;
  Pass(0.015625);
  EXPECT_EQ(Pairs(Events()), (PairList{{menu2::Input_RightClick, held | kDown_}}));
  Pass(0.5);
  // The first pass gave a bare press. From half a second on, each pass checked here gives a press
  // and a release, and the final release of the button gives nothing.
  EXPECT_EQ(Pairs(Events()), (PairList{{menu2::Input_RightClick, held | kDown_}, {menu2::Input_RightClick, held}}));
  Pass(0.015625);
  EXPECT_EQ(Pairs(Events()), (PairList{{menu2::Input_RightClick, held | kDown_}, {menu2::Input_RightClick, held}}));
  Mouse(1, false);
  Pass(0.015625);
  EXPECT_TRUE(Events().empty());
}

TEST_F(LongCancel, AFreshObjectGivesAPlainReleaseAndNeverFires) {
  Key(kEscape, true);
  Pass(0.015625);
  EXPECT_TRUE(Events().empty());
  Key(kEscape, false);
  Pass(0.015625);
  // Without MakeIdle the same tap ends in a release, flags 0, instead of the press that an idle
  // object reports.
  EXPECT_EQ(Pairs(Events()), (PairList{{menu2::Input_Cancel, 0}}));

  // A hold of a fresh object: no long press (the repeat delay is pushed out
  // so that only a long press could report anything).
  probe->long_cancel.reset();
  probe->long_cancel = menu2::CWidget::CLongCancel::Acquire();
  input.repeat_delay = 100.0;
  Key(kEscape, true);
  Pass(0.015625);
  Pass(0.625);
  Pass(0.625);
  // The key was held for 1.25 s, well past the half second. An empty list passes too; only an
  // event without the repeat bit would be a long press.
  for (const SInputEvent& e : Events()) EXPECT_TRUE(e.flags & menu2::kEventRepeat) << "a long press fired";
}

}  // namespace VARUNE_TEST_NS
