// Articulated evaluation: keys at a frame, inheritance, draw order, colours,
// flips, rotated cells and the reuse of scratch values.
#include <gtest/gtest.h>

#include <cmath>
#include <tuple>

#include "puppet/sprite/sprite.h"
#include "tests/puppet/articulated_fixture.h"

namespace VARUNE_TEST_NS {

using articulated::CArticulated;
using articulated::PartState;
using namespace catest;

// Builds small articulated figures from XML text, evaluates them at chosen frames and compares the
// decoder's results with values worked out by hand. Most tests run in the same order: Figure makes
// the figure, At puts it on a frame and evaluates it, then Drawn gives the draw order and State
// one part's corners, vertices or alpha. Drawn and State read what the last evaluation left in the
// decoder, so they need At or an explicit update first.
class CaDecodeTest : public ArticulatedTest {
 protected:
  // One pack "fig" with the parts and one animation "a" (10 fps, 40 frames).
  std::shared_ptr<CArticulated> Figure(const std::string& parts, const std::string& partAnimes,
                                       const std::string& sortMode = "prio") {
    // The counter gives each figure its own name, so one test can hold two at once, as
    // ZSortAndNoSort does; the pack inside is called "fig" every time.
    return Make("fig" + std::to_string(++made_), {Pack("fig", parts, Anime("a", 10, 40, partAnimes), sortMode)});
  }
  // Evaluates frame f.
  static void At(const std::shared_ptr<CArticulated>& figure, int f) {
    // At 10 fps frame f starts at f / 10 seconds. The tiny addition keeps a rounding error from
    // landing just below that start and giving frame f - 1. A failed ASSERT leaves only this
    // helper; the calling test carries on.
    ASSERT_TRUE(figure->Play(figure->FindAnimation("a"), f / 10.0 + 1e-9, false));
    ASSERT_EQ(figure->cursor.frame, f);
    figure->UpdateFrame(nullptr);
  }
  static std::vector<std::string> Drawn(const std::shared_ptr<CArticulated>& figure) {
    std::vector<std::string> names;
    // The list holds pointers to part states in draw order, so the names come out first drawn
    // first, and hidden parts are absent.
    for (const PartState* s : figure->decoder.drawList) names.push_back(s->part->name);
    return names;
  }
  static const PartState& State(const std::shared_ptr<CArticulated>& figure, const std::string& name) {
    for (const PartState& s : figure->decoder.partStates) {
      if (s.part->name == name) return s;
    }
    // ADD_FAILURE marks the test as failed but does not return, and the function still owes its
    // caller a reference, so the first state is handed back for an unknown name.
    ADD_FAILURE() << name;
    return figure->decoder.partStates.front();
  }
  int made_ = 0;
};

// Tuples give the vector checks an exact == over all three components and let a failed check print
// the numbers.
std::tuple<float, float, float> Xyz(const D3DXVECTOR3& v) { return {v.x, v.y, v.z}; }
std::tuple<float, float, float> Xyz(float x, float y, float z) { return {x, y, z}; }

// Cell "a" and HIDE 0 from frame 0 on. The HIDE key is needed because a part without one is not
// drawn, as the next test shows, so tests of other attributes start from this text.
const std::string kShown = Attr("CELL", CellKey(0, "a")) + Attr("HIDE", Key(0, "0"));

TEST_F(CaDecodeTest, HideBeforeItsFirstKeyAndWithoutKeys) {
  auto figure = Figure(Part("late", 0, -1) + Part("never", 1, -1),
                       PartAnime("late", Attr("CELL", CellKey(0, "a")) + Attr("HIDE", Key(10, "0"))) +
                           PartAnime("never", Attr("CELL", CellKey(0, "a"))));
  ASSERT_TRUE(figure);
  // "late" has its first HIDE key at frame 10. Up to frame 9 it counts as hidden although its cell
  // is already set, and "never", with no HIDE key, stays out of the list throughout.
  for (int f : {0, 5, 9}) {
    At(figure, f);
    EXPECT_TRUE(Drawn(figure).empty()) << f;
  }
  // Frame 10 is the key itself; frame 20 lies after the last key, whose value goes on holding.
  for (int f : {10, 20}) {
    At(figure, f);
    EXPECT_EQ(Drawn(figure), std::vector<std::string>{"late"}) << f;
  }
}

TEST_F(CaDecodeTest, KeysBetweenAndOnFrames) {
  // POSX: 0 at 0, 100 at 10 (a bezier key with an odd curve), 0 at 20.
  auto figure = Figure(Part("p", 0, -1),
                       PartAnime("p", kShown + Attr("POSX", Key(0, "0", "linear") +
                                                            "<key time=\"10\" ipType=\"bezier\"><curve>3 7 -9 40</curve>"
                                                            "<value>100</value></key>" +
                                                            Key(20, "0", "linear"))));
  ASSERT_TRUE(figure);
  struct Case {
    int frame;
    float x;
  } cases[] = {{0, 0}, {5, 50}, {10, 100}, {30, 0}};
  // Frame 5 is halfway from 0 to 100 and gives 50: the linear key at 0 governs that stretch, and
  // the bezier type of the key at 10 does not bend it. On frame 10 the key's own value counts,
  // whatever its curve. Frame 30 is past the last key and keeps its 0.
  for (const Case& c : cases) {
    At(figure, c.frame);
    // Cell a is 16 wide and centred: its left edge is 8 left of the part.
    EXPECT_EQ(State(figure, "p").corners[0].x, c.x - 8) << c.frame;
  }
}

TEST_F(CaDecodeTest, AGrandchildFollowsItsParentsOwnHide) {
  const std::string inheritHide = "<ineheritRates><HIDE>1</HIDE></ineheritRates>";
  // The parts' own HIDE values are 1 for g, 0 for p and 1 for c. With no inheritance only p would
  // be drawn, and if p passed on the value it had taken over, nothing would be. Only taking the
  // direct parent's own value leaves c alone.
  auto figure = Figure(Part("g", 0, -1) + Part("p", 1, 0, inheritHide) + Part("c", 2, 1, inheritHide),
                       PartAnime("g", Attr("CELL", CellKey(0, "a")) + Attr("HIDE", Key(0, "1"))) +
                           PartAnime("p", kShown) +
                           PartAnime("c", Attr("CELL", CellKey(0, "a")) + Attr("HIDE", Key(0, "1"))));
  ASSERT_TRUE(figure);
  At(figure, 0);
  // p takes g's hidden; c takes p's own value (shown), not what p took over.
  EXPECT_EQ(Drawn(figure), std::vector<std::string>{"c"});
}

TEST_F(CaDecodeTest, PrioritiesRoundTowardTheNextWholeNumber) {
  const auto prio = [](const char* v) { return kShown + Attr("PRIO", Key(0, v)); };
  auto figure = Figure(Part("p0", 0, -1) + Part("p1", 1, -1) + Part("p2", 2, -1) + Part("p3", 3, -1),
                       PartAnime("p0", prio("2.3")) + PartAnime("p1", prio("1.9995")) + PartAnime("p2", prio("1.0")) +
                           PartAnime("p3", prio("0.9995")));
  ASSERT_TRUE(figure);
  At(figure, 0);
  // The order fits sort values 2, 2, 1, 1 for p0 to p3: 2.3 drops to 2, while 1.9995 and 0.9995
  // count as 2 and 1. Equal values keep part order, so p2 comes before p3 and p0 before p1.
  // Sorting the raw numbers would give p3, p2, p1, p0.
  EXPECT_EQ(Drawn(figure), (std::vector<std::string>{"p2", "p3", "p0", "p1"}));
}

TEST_F(CaDecodeTest, ZSortAndNoSort) {
  const auto z = [](const char* v) { return kShown + Attr("POSZ", Key(0, v)); };
  const std::string parts = Part("p0", 0, -1) + Part("p1", 1, -1) + Part("p2", 2, -1);
  const std::string animes = PartAnime("p0", z("3")) + PartAnime("p1", z("-1")) + PartAnime("p2", z("2"));
  // Both figures share the same parts and keys, so the sort mode alone accounts for a different
  // order. "z" sorts by rising POSZ (-1, 2, 3); the unknown mode leaves the parts as listed.
  auto sorted = Figure(parts, animes, "z");
  auto plain = Figure(parts, animes, "other");
  ASSERT_TRUE(sorted && plain);
  At(sorted, 0);
  At(plain, 0);
  EXPECT_EQ(Drawn(sorted), (std::vector<std::string>{"p1", "p2", "p0"}));
  EXPECT_EQ(Drawn(plain), (std::vector<std::string>{"p0", "p1", "p2"}));
}

TEST_F(CaDecodeTest, ColourBlendsWithRateZeroLeaveTheBase) {
  const auto vcol = [](const char* type) {
    return Attr("VCOL", Key(0, std::string("<blendType>") + type +
                                   "</blendType><target>whole</target><color><rgba>FFFF0000</rgba><rate>0</rate>"
                                   "</color>"));
  };
  auto figure = Figure(Part("mix", 0, -1) + Part("add", 1, -1) + Part("full", 2, -1),
                       PartAnime("mix", kShown + vcol("mix")) + PartAnime("add", kShown + vcol("add")) +
                           PartAnime("full", kShown + Attr("VCOL", Key(0, "<blendType>mix</blendType><target>whole"
                                                                          "</target><color><rgba>FFFF0000</rgba>"
                                                                          "<rate>1</rate></color>"))));
  ASSERT_TRUE(figure);
  // The base colour is set before At so that the evaluation picks it up. At rate 0 both mix and
  // add must give it back unchanged, while mix at rate 1 replaces it with the key's red.
  figure->decoder.color = 0xFF406080u;
  At(figure, 0);
  EXPECT_EQ(State(figure, "mix").vertices[0].color, 0xFF406080u);
  EXPECT_EQ(State(figure, "add").vertices[3].color, 0xFF406080u);
  EXPECT_EQ(State(figure, "full").vertices[0].color, 0xFFFF0000u);
  // Alpha scale and part alpha reach every vertex.
  figure->decoder.alphaScale = 0.5f;
  // Brings the colours of an already evaluated figure up to date without another At. Half of alpha
  // 255 is 127.5, which comes out as 0x80; red, green and blue keep their values.
  figure->RefreshVertexColors();
  EXPECT_EQ(State(figure, "mix").vertices[0].color, 0x80406080u);
}

TEST_F(CaDecodeTest, FlipsAndRotatedCells) {
  auto figure = Figure(Part("plain", 0, -1) + Part("fy", 1, -1) + Part("fxy", 2, -1) + Part("rot", 3, -1),
                       PartAnime("plain", kShown) + PartAnime("fy", kShown + Attr("IFLV", Key(0, "1"))) +
                           PartAnime("fxy", kShown + Attr("IFLV", Key(0, "1")) + Attr("IFLH", Key(0, "1"))) +
                           PartAnime("rot", Attr("CELL", CellKey(0, "r")) + Attr("HIDE", Key(0, "0"))));
  ASSERT_TRUE(figure);
  At(figure, 0);
  // Corners LT, RT, LB, RB of the 16 x 8 cell centred on the part.
  const auto& plain = State(figure, "plain").corners;
  // y grows downward here, so the top left corner has the negative y.
  EXPECT_EQ(Xyz(plain[0]), Xyz(-8, -4, 0));
  EXPECT_EQ(Xyz(plain[3]), Xyz(8, 4, 0));
  const auto& fy = State(figure, "fy").corners;
  EXPECT_EQ(Xyz(fy[0]), Xyz(-8, 4, 0));  // mirrored about half the height
  EXPECT_EQ(Xyz(fy[2]), Xyz(-8, -4, 0));
  const auto& fxy = State(figure, "fxy").corners;
  EXPECT_EQ(Xyz(fxy[0]), Xyz(8, 4, 0));
  // Cell r at (32, 0), 16 x 8, on a 64 x 64 texture, turned by a quarter.
  const auto* v = State(figure, "rot").vertices;
  // In pixels the cell covers u 32 to 48 and v 0 to 8. Going right along the drawn quad moves up
  // the texture (v 0.125 to 0), and going down moves right (u 0.5 to 0.75). These fractions are
  // exact in binary, so plain equality holds.
  const float uv[4][2] = {{0.5f, 0.125f}, {0.5f, 0}, {0.75f, 0.125f}, {0.75f, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(v[i].u, uv[i][0]) << i;
    EXPECT_EQ(v[i].v, uv[i][1]) << i;
  }
  const auto* p = State(figure, "plain").vertices;
  EXPECT_EQ(p[3].u, 0.25f);
  EXPECT_EQ(p[3].v, 0.125f);
}

TEST_F(CaDecodeTest, ParentsCarryMatrixAndAlphaAndLoopsEnd) {
  // The third argument is the parent's index, -1 for none. loop (2) names 3 and knot (3) names 2,
  // so neither chain ever reaches a root.
  auto figure = Figure(Part("root", 0, -1) + Part("kid", 1, 0) + Part("loop", 2, 3) + Part("knot", 3, 2),
                       PartAnime("root", kShown + Attr("POSX", Key(0, "10")) + Attr("SCLX", Key(0, "2")) +
                                             Attr("ALPH", Key(0, "0.5"))) +
                           PartAnime("kid", kShown + Attr("POSX", Key(0, "5")) + Attr("ALPH", Key(0, "0.5"))) +
                           PartAnime("loop", kShown) + PartAnime("knot", kShown));
  ASSERT_TRUE(figure);
  At(figure, 0);
  // loop and knot name each other: they get no state and are not drawn.
  ASSERT_EQ(figure->decoder.partStates.size(), 2u);
  EXPECT_EQ(Drawn(figure), (std::vector<std::string>{"root", "kid"}));
  const PartState& kid = State(figure, "kid");
  EXPECT_EQ(kid.alpha, 0.25f);
  // The kid's 16-wide cell, at 5 in the root's space scaled by 2, plus 10.
  EXPECT_EQ(kid.corners[0].x, (5 - 8) * 2 + 10);
  // The parent's 0.5 times the kid's own 0.5 is 0.25, and 0.25 * 255 = 63.75 rounds to 64.
  EXPECT_EQ(kid.vertices[0].color >> 24, 64u);
}

TEST_F(CaDecodeTest, SteadyPlaybackTakesNoNewScratchVectors) {
  auto figure = Figure(Part("p", 0, -1) + Part("q", 1, 0),
                       PartAnime("p", kShown + Attr("POSX", Key(0, "0", "linear") + Key(39, "100"))) +
                           PartAnime("q", kShown + Attr("ROTZ", Key(0, "0", "linear") + Key(39, "90"))));
  ASSERT_TRUE(figure);
  // One update runs before the count is read, so that first-time allocations are not charged to
  // the steady playback measured below.
  figure->Advance(0.01);
  figure->UpdateFrame(nullptr);
  const std::size_t before = articulated::DecodeScratchAllocations();
  for (int i = 0; i < 30; ++i) {
    figure->Advance(0.1);
    figure->UpdateFrame(nullptr);
  }
  EXPECT_EQ(articulated::DecodeScratchAllocations(), before);
  // Shows that the loop really moved through the keys. 30 steps of 0.1 s at 10 fps end near frame
  // 30, short of the 40 frames, so an unchanged count cannot come from a figure standing still.
  EXPECT_GT(figure->cursor.frame, 20);
}

// A figure standing at the scene's origin, seen from (0, 2, -10): half of
// its one part lies below the ground, whose depth then wins there.
TEST_F(CaDecodeTest, StandingFiguresAreNotHiddenByTheirGround) {
  auto figure = Figure(Part("p", 0, -1), PartAnime("p", kShown));
  ASSERT_TRUE(figure);
  articulated::ViewRecord view;
  view.viewport = {0, 0, 1280, 720, 0, 1};
  const D3DXVECTOR3 eye(0, 2, -10), at(0, 0, 0), up(0, 1, 0);
  D3DXMatrixLookAtLH(&view.view, &eye, &at, &up);
  D3DXMatrixPerspectiveFovLH(&view.projection, 0.7853982f, 1280.0f / 720.0f, 1.0f, 100.0f);
  D3DXMatrixIdentity(&view.extra);
  D3DXMatrixMultiply(&view.combined, &view.view, &view.projection);
  SpriteCamera camera;
  D3DXMATRIX viewport;
  D3DXMatrixIdentity(&viewport);
  // Maps projected x and y to pixels after the divide by w: x becomes 640x + 640 and y becomes
  // -360y + 360. The point (-1, 1) lands on (0, 0), the top left, and (1, -1) on (1280, 720).
  viewport.m[0][0] = 640;
  viewport.m[1][1] = -360;
  viewport.m[3][0] = 640;
  viewport.m[3][1] = 360;
  D3DXMatrixMultiply(&camera.worldToScreen, &view.combined, &viewport);
  camera.eye[0] = 0, camera.eye[1] = 2, camera.eye[2] = -10;
  // The direction from the eye to the origin, (0, -2, 10), divided by its length of about 10.2.
  camera.viewDir[0] = 0, camera.viewDir[1] = -0.196f, camera.viewDir[2] = 0.98f;
  // D3DXMatrixInverse returns null when there is no inverse, so the flag tells whether
  // screenToWorld holds a usable matrix.
  camera.hasScreenToWorld = D3DXMatrixInverse(&camera.screenToWorld, nullptr, &camera.worldToScreen) != nullptr;
  SetFixedSpriteCamera(&camera);
  figure->Advance(0);
  figure->SetWorldPosition(D3DXVECTOR3(0, 0, 0));
  figure->SetWorldUnitSize(D3DXVECTOR2(2, 2));
  float bounds[4];
  figure->GetBounds(bounds, &view, {});
  const auto* plain = State(figure, "p").vertices;
  // Copied as numbers because the second GetBounds writes new depths into the vertices of this
  // same part.
  const float top = plain[0].z, bottom = plain[2].z;
  // With near 1 and far 100, a point about 10.2 deep gets 100/99 * (1 - 1/10.2), roughly 0.91.
  EXPECT_GT(top, 0.5f);  // on the card's plane, far from the camera
  figure->decoder.groundHeight = 0;
  // The ground height is written straight into the field, so the vertices are marked as outdated
  // by hand before GetBounds is asked again.
  figure->decoder.verticesDirty = true;
  figure->GetBounds(bounds, &view, {});
  const auto* clamped = State(figure, "p").vertices;
  EXPECT_EQ(clamped[0].z, top);     // above the ground: unchanged
  EXPECT_LT(clamped[2].z, bottom);  // below it: the ground's nearer depth
  // The fixed camera outlives the test unless it is withdrawn, and later tests would then see it.
  // Only non-fatal checks stand between setting it and this line, so a failed one cannot skip the
  // reset.
  SetFixedSpriteCamera(nullptr);
}

}  // namespace VARUNE_TEST_NS
