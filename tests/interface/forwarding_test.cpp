// The recording presentation in forwarding mode over the real core: every
// call is recorded, the real core's commands run on its containers, and
// the parents are found in the real commands' successors.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "interface/core/implement.h"
#include "tests/interface/support/battle_stage.h"
#include "tests/support/rec_presentation.h"
#include "vlib/holder_3d.h"

namespace VARUNE_TEST_NS {

namespace vi = varune::Interface;
using testsupport::rec_presentation_t;

// A stage whose real core is handed to a forwarding recording.
struct forwarding_stage_t {
  forwarding_stage_t() {
    real = stage.presentation.get();
    const vi::presentation_maker_t maker = rec_presentation_t::forwarding_maker(
        [this](const vi::presentation_setup_t&) -> std::unique_ptr<vi::interface_t> {
          return std::move(stage.presentation);
        },
        &rec);
    facade = maker(vi::presentation_setup_t{});
  }
  ~forwarding_stage_t() { facade.reset(); }  // the core before its scene

  testsupport::battle_stage_t stage;
  vi::implement_t* real = nullptr;
  rec_presentation_t* rec = nullptr;
  std::unique_ptr<vi::interface_t> facade;
};

TEST(ForwardingPresentation, RecordsEachCallAndRunsTheRealCommands) {
  forwarding_stage_t f;
  ASSERT_NE(f.rec, nullptr);
  EXPECT_EQ(f.rec->forwarded_to(), f.real);
  bool ran = false;
  const vi::node_ptr wait = f.facade->make_wait_time(0.5);
  // The real core's own command, not a recording one.
  EXPECT_NE(std::dynamic_pointer_cast<vi::wait_time_t>(wait), nullptr);
  f.facade->blocking_node()->push(wait)->push(f.facade->call([&ran] { ran = true; }));
  f.facade->main_node()->push(f.facade->sound("se001", 1.0f));
  EXPECT_FALSE(f.real->drained());
  const int frames = f.stage.steps_until([&ran] { return ran; }, 60.0);
  // 0.5 s at 60 frames a second: the call starts on the 30th or 31st.
  EXPECT_GE(frames, 30);
  EXPECT_LE(frames, 31);
  f.stage.step(1.0 / 60.0);
  EXPECT_TRUE(f.real->drained());
  EXPECT_TRUE(f.facade->commands_idle());
  f.rec->sync_parents();
  EXPECT_EQ(f.rec->dump(),
            "make_presentation(scene=0 holder_3d=0 floor=0 handle_counter=0)\n"
            "make_wait_time(seconds=0.5) <- blocking\n"
            "call(action=fn) <- make_wait_time\n"
            "sound(name=\"se001\" volume=1) <- main\n");
}

TEST(ForwardingPresentation, ParentsReachThroughCommandsThatWereNotRecorded) {
  forwarding_stage_t f;
  // A command that was not recorded (a dummy) between two recorded ones.
  const vi::node_ptr first = f.facade->make_wait_time(0.25);
  const vi::node_ptr join = first->push(std::make_shared<varune::driver::dummy_t>());
  join->push(f.facade->make_wait_time(0.5));
  f.facade->blocking_node()->push(first);
  // Queries are recorded and answered by the real core.
  EXPECT_FALSE(f.facade->actor_is_shown(7));
  EXPECT_EQ(f.facade->find_actor(7), nullptr);
  f.rec->sync_parents();
  EXPECT_EQ(f.rec->dump(),
            "make_presentation(scene=0 holder_3d=0 floor=0 handle_counter=0)\n"
            "make_wait_time(seconds=0.25) <- blocking\n"
            "make_wait_time(seconds=0.5) <- make_wait_time\n"
            "actor_is_shown(unit=7)\n"
            "find_actor(unit=7)\n");
  f.stage.run_for(1.0, 60.0);
  EXPECT_TRUE(f.real->drained());
}

// A floor mark asked through the recording is the real core's node, kept
// in the render list while the handle the caller holds lives.
TEST(ForwardingPresentation, FloorMarksAreTheRealNodes) {
  forwarding_stage_t f;
  varune::core::has_3d_t holder;
  f.real->holder3d = &holder;
  const auto listed = [&holder] {
    int n = 0;
    holder.render_list->for_each([&n](varune::render::node_t&) { ++n; });
    return n;
  };
  auto area = f.facade->make_area_mark({{4, 3}}, 0xFFFFD680u);
  auto hover = f.facade->make_hover_highlight({3, 3, 4, 4});
  auto arrows = f.facade->make_turn_arrows({3, 3, 4, 4});
  auto facing = f.facade->make_facing_arrow({3, 3}, 2);
  EXPECT_EQ(listed(), 4);
  const std::string dump = f.rec->dump();
  for (const char* op : {"make_area_mark(", "make_hover_highlight(", "make_turn_arrows(", "make_facing_arrow("})
    EXPECT_NE(dump.find(op), std::string::npos) << op << "\n" << dump;
  area.reset();
  hover.reset();
  arrows.reset();
  facing.reset();
  EXPECT_EQ(listed(), 0);
  f.real->holder3d = nullptr;
}

}  // namespace VARUNE_TEST_NS
