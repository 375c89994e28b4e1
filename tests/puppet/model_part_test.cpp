// The model puppet part over a text X file of two animation sets: the
// cross-fade history, counted plays, turning, locaters, the draw callback
// and the alpha cache.
#include <gtest/gtest.h>

#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>

#include "puppet/model_part.h"
#include "render/d3d_object.h"
#include "render/d3d_transform.h"
#include "render/field/field_model.h"
#include "render/mesh_hierarchy.h"
#include "tests/puppet/puppet_fakes.h"
#include "tests/render/render_test_app.h"
#include "tests/support/temp_dir.h"
#include "vlib/holder_3d.h"

namespace VARUNE_TEST_NS {

using namespace varune::puppet;
using varune::string_t;
// Checks a model part built from a small text X file that the fixture copies into a temporary
// program folder. Make builds the part and links it to the recording owner, Run moves time on, and
// the checks read the result from the part's fields, the object inside its model and locaters. The
// height of the BODY frame serves as a clock for the animation, because in IDLE it stands at 1
// plus the seconds played. The part points at the owner and at device resources, so it has to be
// released before the base fixture is torn down.
constexpr float kPi = std::numbers::pi_v<float>;

// A missing file gives an empty string, not an error here. Binary mode keeps line ends as they are
// on disk.
std::string ReadFixture(const char* name) {
  std::ifstream in(testsupport::source_path("").string() + "data/puppet/" + name, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Compares exactly, which suits the fixed values a detached locater returns; computed places use
// EXPECT_NEAR.
bool Same(const D3DXVECTOR3& v, float x, float y, float z) { return v.x == x && v.y == y && v.z == z; }

class ModelPartTest : public rendertest::AppTest {
 protected:
  void SetUp() override {
    rendertest::AppTest::SetUp();
    dir.write("mesh/figure.x", ReadFixture("mesh/figure.x"));
    // With a non-null owner value the part may ask for callbacks; DrawCallbackAndAlphaCache clears
    // it to check the other case.
    owner.owner = &owner;
  }
  void TearDown() override {
    // Members are destroyed only after TearDown has returned, so without this reset the part would
    // outlive what the base fixture takes down.
    part.reset();
    rendertest::AppTest::TearDown();
  }
  // Uses EXPECT because an ASSERT returns without a value, which a function returning a reference
  // can't do. The owner's held pointer doesn't own the part and has to be set again for each new
  // one.
  model_t& Make(bool fast = false) {
    part = make_part('M', string_t("figure"), fast, true, false, &owner);
    owner.held = part.get();
    auto* m = dynamic_cast<model_t*>(part.get());
    EXPECT_NE(m, nullptr);
    EXPECT_NE(m->model(), nullptr) << LinesText();
    return *m;
  }
  // A missing locater gives NAN, which fails any EXPECT_NEAR, so callers need no null check.
  float BodyHeight() {
    auto at = part->find_locater(owner.life(), "BODY");
    return at ? at->position().y : NAN;
  }
  // Advances in the display's sub-steps of 0.02 s.
  void Run(double seconds) {
    // The last step takes what is left: 0.05 s runs as 0.02, 0.02 and 0.01. The 1e-9 limit keeps
    // rounding left over from the subtractions from causing one more tiny step.
    for (; seconds > 1e-9; seconds -= 0.02) part->advance(std::min(seconds, 0.02));
  }

  puppettest::ProgramFolder program;
  testsupport::TempDir& dir = program.dir;
  puppettest::RecordingOwner owner;
  std::unique_ptr<holder_t> part;
};

TEST_P(ModelPartTest, LoadedEmptyAndLengths) {
  model_t& m = Make();
  EXPECT_TRUE(part->fine_steps());
  // A new model is neither drawn nor updated by itself; render switches Draw on later, and time
  // reaches it through the part's advance.
  EXPECT_EQ(m.model()->flags & (ModelFlag::Draw | ModelFlag::Update), 0u);
  EXPECT_EQ(m.turn_speed, 5.0f);
  EXPECT_DOUBLE_EQ(part->motion_length(string_t("IDLE")), 1.0);
  // Asked for in lower case though other tests play it as SWING, so finding a set must not depend
  // on case.
  EXPECT_DOUBLE_EQ(part->animation_length(string_t("swing")), 0.5);
  EXPECT_EQ(m.model()->draw_hook, &model_t::draw_callback);

  // A part whose file is absent is still made, without a model. Plays then answer false, lengths
  // are 0 and locaters are null, so callers can use it like any other part.
  auto empty = make_part('M', string_t("absent"), true, true, false, &owner);
  EXPECT_EQ(dynamic_cast<model_t&>(*empty).model(), nullptr);
  EXPECT_EQ(dynamic_cast<model_t&>(*empty).turn_speed, 10.0f);
  EXPECT_FALSE(empty->play(string_t("IDLE"), false));
  EXPECT_FALSE(empty->play_repeat(string_t("IDLE"), 0.0, 1));
  EXPECT_FALSE(empty->play_at(string_t("IDLE"), 0.0));
  EXPECT_EQ(empty->motion_length(string_t("IDLE")), 0.0);
  EXPECT_EQ(empty->find_locater(owner.life(), "BODY"), nullptr);
  empty->facing = 1.0f;
  empty->advance(0.1);  // only turns
  // By the rule measured in TurningTowardTheFacing, a speed of 10 over 0.1 s gives a factor of 1,
  // which covers the whole difference in one advance.
  EXPECT_EQ(dynamic_cast<model_t&>(*empty).shown_yaw, 1.0f);
}

TEST_P(ModelPartTest, QuickSwitchesFadeFromTheOldestMotionThatRanLongEnough) {
  model_t& m = Make();
  ASSERT_TRUE(part->play(string_t("IDLE"), false));
  EXPECT_EQ(m.last_blend, 0.0) << "the first motion after loading";
  Run(0.5);
  // IDLE raises the body from 1.0 by one unit a second, so 0.5 s gives 1.5.
  EXPECT_NEAR(BodyHeight(), 1.5f, 1e-3);
  ASSERT_TRUE(part->play(string_t("SWING"), false));
  EXPECT_DOUBLE_EQ(m.last_blend, 0.25);
  Run(0.04);
  // Within 0.1 s: IDLE (0.5 s in) resumes and fades out.
  ASSERT_TRUE(part->play(string_t("IDLE"), false));
  EXPECT_DOUBLE_EQ(m.last_blend, 0.25);
  // The new IDLE starts at height 1.0, so reading 1.5 also shows that the fade begins wholly on
  // the old motion.
  EXPECT_NEAR(BodyHeight(), 1.5f, 0.02f) << "the resumed IDLE at 0.5 s, not SWING";
  // One record for each play so far; the first keeps the 0.5 s that IDLE ran, which is the point
  // it resumes from.
  ASSERT_EQ(m.history.size(), 3u);
  EXPECT_NEAR(m.history[0].elapsed, 0.5, 1e-9);
  EXPECT_EQ(m.history[1].index, m.model()->object->FindAnimationSet("SWING"));
  EXPECT_EQ(m.current_set, m.model()->object->FindAnimationSet("IDLE"));
  Run(0.4);
  // 0.4 s is longer than the 0.25 s blend, so only the new IDLE counts: 1 + 0.4 = 1.4.
  EXPECT_NEAR(BodyHeight(), 1.4f, 0.02f) << "the new IDLE alone after the fade";
  // The history keeps its first nine records.
  for (int i = 0; i < 12; ++i) ASSERT_TRUE(part->play(string_t(i % 2 ? "IDLE" : "SWING"), false));
  // No time passes between the twelve plays, so none of them runs for 0.1 s and the records pile
  // up to the limit.
  EXPECT_EQ(m.history.size(), 10u);
  EXPECT_EQ(m.history[1].index, m.model()->object->FindAnimationSet("SWING"));
}

TEST_P(ModelPartTest, CountedPlaysEndThroughTheEndCallback) {
  model_t& m = Make();
  ASSERT_TRUE(part->play_repeat(string_t("IDLE"), 0.0, 2));
  EXPECT_EQ(m.remaining_plays, 2);
  // Two plays of a 1 s set last 2 s. At 1.2 s one has ended and one remains; at 2.2 s both are
  // over.
  Run(1.2);
  EXPECT_TRUE(part->playing);
  EXPECT_EQ(m.remaining_plays, 1);
  Run(1.0);
  EXPECT_FALSE(part->playing);
  // The callback that counts the plays is taken off the object once the last play ends, so it
  // can't fire for a later motion.
  EXPECT_EQ(m.model()->object->eventCallback, nullptr);
  EXPECT_EQ(m.model()->object->flags & D3DObject::kEndModeMask, 0x10000000u);

  // A count of 0 succeeds but plays nothing: the clock goes straight past the set's 1 s length,
  // and the object gets the same end mode as after a finished count.
  ASSERT_TRUE(part->play_repeat(string_t("IDLE"), 0.0, 0));
  EXPECT_FALSE(part->playing) << "the set's end at once";
  EXPECT_GT(m.model()->object->animationClock, 1.0);
  EXPECT_EQ(m.model()->object->flags & D3DObject::kEndModeMask, 0x10000000u);
  EXPECT_FALSE(part->play_repeat(string_t("NONE"), 0.0, 1));

  ASSERT_TRUE(part->play(string_t("IDLE"), false));
  // A failed play_at does more than return false: it also leaves the part not playing, although
  // IDLE had just been started.
  EXPECT_FALSE(part->play_at(string_t("NONE"), 0.0));
  EXPECT_FALSE(part->playing);
  ASSERT_TRUE(part->play_at(string_t("IDLE"), 2.25));
  // 2.25 s is two whole loops of 1 s and 0.25 s of the third, so the height is 1.25.
  EXPECT_NEAR(BodyHeight(), 1.25f, 0.02f);
}

TEST_P(ModelPartTest, TurningTowardTheFacing) {
  model_t& m = Make();
  part->advance(0.0);
  EXPECT_EQ(m.shown_yaw, 0.0f);
  part->facing = kPi / 2;
  part->advance(0.02);
  // One step covers speed x time x the remaining angle, here 5 x 0.02 = a tenth of π/2, or about
  // 0.157.
  EXPECT_NEAR(m.shown_yaw, 5.0f * 0.02f * kPi / 2, 1e-6);
  float last = m.shown_yaw;
  int steps = 0;
  // Taking a tenth of what remains shrinks the gap without having to close it, so this loop checks
  // that the part finishes the turn exactly and never overshoots. The limit of 1000 steps keeps a
  // failure from hanging the test.
  while (m.shown_yaw != part->facing && steps < 1000) {
    part->advance(0.02);
    EXPECT_GE(m.shown_yaw, last);
    EXPECT_LE(m.shown_yaw, part->facing);
    last = m.shown_yaw;
    ++steps;
  }
  EXPECT_EQ(m.shown_yaw, part->facing) << "lands exactly";
  // The shortest way round, and a snap on request.
  part->facing = -kPi / 2 - 0.1f;  // up by π - 0.1, not down by π + 0.1
  part->advance(0.02);
  // Just after the step the yaw is above π/2 although the target is a smaller number, which proves
  // that the difference is wrapped before it is used.
  EXPECT_GT(m.shown_yaw, kPi / 2);
  part->snap_facing();
  part->advance(0.02);
  EXPECT_EQ(m.shown_yaw, part->facing);
}

TEST_P(ModelPartTest, LocatersFindFramesBySuffixAndOutliveThePuppet) {
  Make();
  const float p[3] = {10, 0, 0}, s[2] = {1, 1};
  part->facing = -kPi;  // yaw + π = 0: no turn
  part->pose(nullptr, p, s, 0.0, NAN, 0xFFFFFFFFu);
  auto hand = part->find_locater(owner.life(), "r_hand");
  ASSERT_NE(hand, nullptr);
  // The hand frame lies 0.5 along x in the model, and the pose puts the model at x = 10.
  EXPECT_NEAR(hand->position().x, 10.5f, 1e-4);
  EXPECT_NEAR(hand->position().y, 1.0f, 1e-4);
  EXPECT_NEAR(hand->translation().x, 10.5f, 1e-4);
  EXPECT_NEAR(hand->scale().y, 1.0f, 1e-4);
  EXPECT_NEAR(hand->forward().z, -1.0f, 1e-4);
  EXPECT_NE(part->find_locater(owner.life(), "Armature_BODY"), nullptr);
  EXPECT_EQ(part->find_locater(owner.life(), "LEG"), nullptr);
  EXPECT_TRUE(hand->attached());
  // The locater was given a weak pointer to this token. Dropping the token before the part makes
  // that pointer expire before the model goes.
  owner.alive.reset();
  part.reset();
  EXPECT_FALSE(hand->attached()) << "a follower keeps its place from here on";
  // Compares addresses: a detached locater hands out the shared identity matrix, so the reference
  // stays valid without the model.
  EXPECT_EQ(&hand->matrix(), identity_matrix_ptr().get());
  EXPECT_TRUE(Same(hand->position(), 0, 0, 0));
  EXPECT_TRUE(Same(hand->forward(), 0, 0, -1));
  EXPECT_TRUE(Same(hand->scale(), 1, 1, 1));
  const D3DXQUATERNION& q = hand->rotation();
  EXPECT_TRUE(q.x == 0 && q.y == 0 && q.z == 0 && q.w == 1);
  D3DXVECTOR3 sc, t;
  D3DXQUATERNION r;
  // Returns false when detached, yet still writes a translation of zero for callers that ignore
  // the result.
  EXPECT_FALSE(hand->decompose(&sc, &r, &t));
  EXPECT_TRUE(Same(t, 0, 0, 0));
}

TEST_P(ModelPartTest, DrawCallbackAndAlphaCache) {
  model_t& m = Make();
  // No owner value: nothing asked.
  owner.owner = nullptr;
  owner.render_answer = 1;
  EXPECT_EQ(model_t::draw_callback(m.model(), 1, 1, 0, 0, nullptr, &m), 0);
  EXPECT_TRUE(owner.render_calls.empty());
  owner.owner = &owner;
  EXPECT_EQ(model_t::draw_callback(m.model(), 1, 1, 0, 0, nullptr, &m), 1);
  owner.render_answer = 0;
  EXPECT_EQ(model_t::draw_callback(m.model(), 1, 1, 0, 0, nullptr, &m), 0);
  // Both answers, true and false, came from the owner; the earlier call without an owner value
  // added nothing.
  EXPECT_EQ(owner.render_calls.size(), 2u);
  // Inverted colours: the stage set-up is held from the call before a draw
  // to the next call.
  owner.render_answer = -1;
  owner.params.inverted_colours = true;
  sys::gfx::TakeCallLog();
  EXPECT_EQ(model_t::draw_callback(m.model(), 1, 2, 0, 0, nullptr, &m), 0);
  DWORD op = 0;
  device->GetTextureStageState(0, D3DTSS_COLOROP, &op);
  EXPECT_EQ(op, static_cast<DWORD>(D3DTOP_SUBTRACT));
  // A first number of 0 marks the call after the draw, which takes the subtract stage off again.
  // Without that call the setting would remain for whatever is drawn next.
  EXPECT_EQ(model_t::draw_callback(m.model(), 0, 2, 0, 0, nullptr, &m), 0);
  device->GetTextureStageState(0, D3DTSS_COLOROP, &op);
  EXPECT_NE(op, static_cast<DWORD>(D3DTOP_SUBTRACT));
  EXPECT_EQ(model_t::draw_callback(m.model(), 1, 5, 0, 0, nullptr, &m), 0);
  device->GetTextureStageState(0, D3DTSS_COLOROP, &op);
  EXPECT_NE(op, static_cast<DWORD>(D3DTOP_SUBTRACT)) << "stages 4 to 7 are left alone";

  // Visibility follows the alpha given to render.
  varune::render_context_t pass;
  part->render(pass, 10, owner.params);
  EXPECT_NE(m.model()->flags & ModelFlag::Draw, 0u);
  part->render(pass, 0, owner.params);
  EXPECT_EQ(m.model()->flags & ModelFlag::Draw, 0u);

  // The alpha goes to the materials only when its byte changes.
  auto* container = static_cast<MeshContainer*>(FindFrameBySuffix(m.model()->object->root, "BODY")->pMeshContainer);
  ASSERT_NE(container, nullptr);
  const float p[3] = {0, 0, 0}, s[2] = {1, 1};
  part->pose(nullptr, p, s, 0.0, NAN, 0x80FFFFFFu);
  EXPECT_EQ(container->alpha, 0x80u);
  // Plants a marker: the next colour differs but its alpha byte is still 0x80, so a 7 that
  // survives proves the materials weren't written.
  container->alpha = 7;
  part->pose(nullptr, p, s, 0.0, NAN, 0x80102030u);
  EXPECT_EQ(container->alpha, 7u);
  part->pose(nullptr, p, s, 0.0, NAN, 0x40FFFFFFu);
  EXPECT_EQ(container->alpha, 0x40u);
  // Scale (sx, sy, sx), turned by yaw + π.
  const float big[2] = {2, 3};
  part->facing = 0.0f;
  part->snap_facing();
  part->pose(nullptr, p, big, 0.0, NAN, 0x40FFFFFFu);
  auto hand = part->find_locater(owner.life(), "R_HAND");
  // The hand at (0.5, 1, 0) scales by (2, 3, 2) to (1, 3, 0), and the half turn about y makes x
  // -1.
  EXPECT_NEAR(hand->position().x, -1.0f, 1e-4);
  EXPECT_NEAR(hand->position().y, 3.0f, 1e-4);
}

INSTANTIATE_TEST_SUITE_P(Backends, ModelPartTest, ::testing::Values(sys::gfx::Backend::Null), rendertest::BackendName);

}  // namespace VARUNE_TEST_NS
