/*
 * Checks the context that passes from parent to child while a scene is drawn: its filter, blend
 * mode, opacity and transform. A root context takes its filter from the screen scale and its
 * transform from the drawing rectangle, both worked out once and kept until reset_screen_values is
 * called, so tests set the globals first and reset afterwards. A child context multiplies in its
 * node's transform and opacity, classifies the transform to choose a filter and sets up guards
 * that put the device states back when they are destroyed. Many checks compare pointers, because
 * sharing matrices is part of the behaviour.
 */
#include "vlib/draw_context.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "scene_fixture.h"

namespace VARUNE_TEST_NS {

using namespace scenetest;
using varune::draw_context_t;
using varune::graphic::matrix_ptr;
using varune::graphic::matrix_t;

matrix_ptr Matrix(const matrix_t& m) { return std::make_shared<matrix_t>(m); }
// Points are row vectors, so the translation stands in the fourth row, at _41 and _42.
matrix_t Translation(float x, float y) { return {{{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1}}}; }
matrix_t Scaling(float x, float y) { return {{{x, 0, 0, 0, 0, y, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}}; }
matrix_t RotationZ(float a) {
  const float c = std::cos(a), s = std::sin(a);
  return {{{c, s, 0, 0, -s, c, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}}};
}
const matrix_ptr& Identity() { return varune::graphic::identity_matrix(); }

// A test that needs a device calls Device itself; the others run without a registered port, where
// no guard is made.
class DrawContextTest : public ::testing::Test {
 protected:
  void Device() {
    device = std::make_unique<device_t>(64, 48);
    register_port(device->dev);
    guard_log().clear();
  }
  void TearDown() override { device.reset(); }

  shell_t shell;
  std::unique_ptr<device_t> device;
};

TEST_F(DrawContextTest, ScreenScaleOfOneDrawsWithThePointFilter) {
  const struct {
    double scale;
    int filter;
  } cases[] = {{1.0, 1}, {1.5, 2}, {0.75, 2}, {1.0000001, 2}};
  for (const auto& c : cases) {
    ScreenScale = c.scale;
    // Drops the remembered filter, so the next context decides again from the scale just set.
    varune::reset_screen_values();
    draw_context_t context;
    EXPECT_EQ(context.filter, c.filter) << c.scale;
    EXPECT_EQ(context.point_filtering, c.filter == 1);
    EXPECT_EQ(context.filter_before, 0);
    EXPECT_EQ(context.blend_before, -1);
    EXPECT_EQ(context.blend, 1);
    EXPECT_EQ(context.opacity, 1.0);
    // A root context makes no guards by itself; that takes a call to make_guards.
    EXPECT_FALSE(context.filter_guard || context.blend_guard);
  }
  // Decided once: a later change of the scale is not seen.
  ScreenScale = 1.0;
  varune::reset_screen_values();
  { draw_context_t first; }
  ScreenScale = 2.0;
  draw_context_t later;
  EXPECT_EQ(later.filter, 1);
}

TEST_F(DrawContextTest, GuardsSetTheRequestedStatesAndRestoreThemBlendFirst) {
  Device();
  // The starting states differ from those the guards set, so both the change and the restoring can
  // be seen.
  device->dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  device->dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  device->dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_ONE);
  {
    draw_context_t context;  // scale 1.0: point filter
    context.make_guards();
    EXPECT_TRUE(context.filter_guard && context.blend_guard);
    EXPECT_EQ(device->sampler(D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_POINT));
    EXPECT_EQ(device->sampler(D3DSAMP_MAGFILTER), static_cast<DWORD>(D3DTEXF_POINT));
    DWORD dest = 0;
    device->dev->GetRenderState(D3DRS_DESTBLEND, &dest);
    EXPECT_EQ(dest, static_cast<DWORD>(D3DBLEND_INVSRCALPHA));
  }
  // The filter guard is made first and released last, so the states are undone in reverse order.
  EXPECT_EQ(guard_log(), (std::vector<std::string>{"filter 1", "blend 1", "~blend", "~filter"}));
  EXPECT_EQ(device->sampler(D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
  EXPECT_EQ(device->sampler(D3DSAMP_MAGFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
  DWORD dest = 0;
  device->dev->GetRenderState(D3DRS_DESTBLEND, &dest);
  EXPECT_EQ(dest, static_cast<DWORD>(D3DBLEND_ONE));
}

TEST_F(DrawContextTest, RequestsEqualToTheStateBeforeMakeNoGuard) {
  Device();
  sys::gfx::TakeCallLog();
  // The first argument is the state before and the second the request. A request of 0 for the
  // filter or -1 for the blend means none, so it makes no guard whatever came before.
  EXPECT_FALSE(varune::make_filter_guard(2, 2));
  EXPECT_FALSE(varune::make_filter_guard(1, 0));
  EXPECT_FALSE(varune::make_blend_guard(1, 1));
  EXPECT_FALSE(varune::make_blend_guard(2, -1));
  EXPECT_TRUE(guard_log().empty());
  EXPECT_TRUE(sys::gfx::TakeCallLog().empty());  // the device saw nothing
  EXPECT_TRUE(varune::make_filter_guard(1, 2));
  EXPECT_TRUE(varune::make_blend_guard(-1, 2));
}

TEST_F(DrawContextTest, GuardsWithoutARegisteredPortChangeNothing) {
  // These are real changes, which would make guards if a port were registered.
  EXPECT_FALSE(varune::make_filter_guard(0, 1));
  EXPECT_FALSE(varune::make_blend_guard(-1, 1));
  EXPECT_EQ(varune::graphic::device(), nullptr);
}

TEST_F(DrawContextTest, ScreenTransformMapsTheLogicalScreenOntoTheDrawingRectangle) {
  DrawingRectangle = {0, 0, 1280, 720};
  varune::reset_screen_values();
  // A rectangle of the logical size gives the shared identity object itself and not an equal
  // matrix, which later pointer comparisons rely on.
  EXPECT_EQ(varune::screen_transform(), Identity());

  // The rectangle holds left, top, right and bottom: 1440 / 1280 and 810 / 720 both give a scale
  // of 1.125, and the top adds 45. The corner lands at 720 x 1.125 + 45 = 855.
  DrawingRectangle = {0, 45, 1440, 855};
  varune::reset_screen_values();
  const matrix_ptr& screen = varune::screen_transform();
  EXPECT_NE(screen, Identity());
  const auto corner = varune::transform_point(screen, {1280.0f, 720.0f});
  EXPECT_FLOAT_EQ(corner.x, 1440.0f);
  EXPECT_FLOAT_EQ(corner.y, 855.0f);
  const auto origin = varune::transform_point(screen, {0.0f, 0.0f});
  EXPECT_EQ(origin.x, 0.0f);
  EXPECT_EQ(origin.y, 45.0f);
  // The screen matrix has to be a new object, because writing the scale into the identity would
  // change it for all its users.
  EXPECT_EQ(Identity()->_22, 1.0f);  // the shared identity is untouched
  EXPECT_EQ(Identity()->_42, 0.0f);
  EXPECT_EQ(&varune::screen_transform(), &screen);  // made once

  // A pure offset (scale 1 in a larger back buffer).
  DrawingRectangle = {80, 90, 1360, 810};
  varune::reset_screen_values();
  const auto moved = varune::transform_point(varune::screen_transform(), {10.0f, 20.0f});
  // The rectangle is still 1280 by 720, so just its left and top are added: 10 + 80 and 20 + 90.
  EXPECT_EQ(moved.x, 90.0f);
  EXPECT_EQ(moved.y, 110.0f);
}

TEST_F(DrawContextTest, TransformPointThroughTheSharedIdentityIsExact) {
  const float odd = std::nextafter(0.1f, 1.0f);
  // Going through the full matrix product would add +0.0 to the -0.0 and lose its sign, so the
  // sign shows that the identity hands the point back as it is.
  const auto p = varune::transform_point(Identity(), {odd, -0.0f});
  EXPECT_EQ(std::memcmp(&p.x, &odd, sizeof odd), 0);
  EXPECT_TRUE(std::signbit(p.y));
  const auto q = varune::transform_point(Matrix(Translation(5.0f, -2.0f)), {1.0f, 1.0f});
  EXPECT_EQ(q.x, 6.0f);
  EXPECT_EQ(q.y, -1.0f);
}

TEST_F(DrawContextTest, ClassifyTransformTellsTranslationsFromScalesAndRotations) {
  const struct {
    const char* name;
    matrix_t m;
    // Kind 1 keeps the point filter and kind 2 asks for the linear one.
    int kind;
  } cases[] = {
      {"translation", Translation(3.0f, 4.0f), 1},
      {"scale", Scaling(2.0f, 2.0f), 2},
      {"mirror", Scaling(-1.0f, 1.0f), 1},  // no scale, no rotation angle: pixel exact
      {"rotation", RotationZ(0.3f), 2},
      {"half turn", RotationZ(3.14159265f), 2},
      {"zero scale", Scaling(0.0f, 1.0f), 2},
  };
  for (const auto& c : cases) {
    matrix_ptr holder = Matrix(c.m);
    // A second owner of the same matrix, to show that a transform other than the identity is not
    // replaced in the holder.
    const matrix_ptr before = holder;
    EXPECT_EQ(varune::classify_transform(1, 0, holder), std::make_pair(1, c.kind)) << c.name;
    EXPECT_EQ(holder, before) << c.name;
  }
}

TEST_F(DrawContextTest, ClassifyTransformKeepsForcedKindsAndLinearParents) {
  matrix_ptr translated = Matrix(Translation(1.0f, 0.0f));
  // A forced kind wins over the classification, even over the 1 that a plain translation would
  // give.
  EXPECT_EQ(varune::classify_transform(1, 3, translated), std::make_pair(1, 3));
  // Under a linear parent a translation stays linear, since the parent already resamples the
  // picture.
  EXPECT_EQ(varune::classify_transform(2, 0, translated), std::make_pair(2, 2));
  matrix_ptr shared = Identity();
  EXPECT_EQ(varune::classify_transform(0, 0, shared), std::make_pair(0, 1));
}

TEST_F(DrawContextTest, ClassifyTransformRepointsAPrivateIdentityAtTheSharedOne) {
  matrix_ptr holder = Matrix(Translation(0.0f, 0.0f));
  // The weak pointer shows that the private copy is freed once the holder points at the shared
  // identity.
  std::weak_ptr<matrix_t> copy = holder;
  EXPECT_EQ(varune::classify_transform(1, 0, holder), std::make_pair(1, 1));
  EXPECT_EQ(holder, Identity());
  EXPECT_TRUE(copy.expired());
  // -0.0 equals 0.0 element for element.
  matrix_t negative_zero = Translation(-0.0f, 0.0f);
  holder = Matrix(negative_zero);
  varune::classify_transform(1, 0, holder);
  EXPECT_EQ(holder, Identity());
}

TEST_F(DrawContextTest, DecomposeTransform) {
  D3DVECTOR scale, translation;
  varune::quaternion_t rotation;
  ASSERT_TRUE(varune::decompose_transform(Identity(), &scale, &rotation, &translation));
  EXPECT_EQ(scale.x, 1.0f);
  EXPECT_EQ(rotation.w, 1.0f);
  matrix_t m = Scaling(2.0f, 3.0f);
  m._41 = 7.0f;
  ASSERT_TRUE(varune::decompose_transform(Matrix(m), &scale, &rotation, &translation));
  EXPECT_EQ(scale.x, 2.0f);
  EXPECT_EQ(scale.y, 3.0f);
  EXPECT_EQ(scale.z, 1.0f);
  EXPECT_EQ(translation.x, 7.0f);
  EXPECT_EQ(rotation.x, 0.0f);
  EXPECT_EQ(rotation.w, 1.0f);
  ASSERT_TRUE(varune::decompose_transform(Matrix(RotationZ(1.0f)), &scale, &rotation, &translation));
  // A turn by an angle about z has the quaternion z = sin(angle / 2) and w = cos(angle / 2), so a
  // turn of 1 gives 0.5 here.
  EXPECT_NEAR(rotation.z, std::sin(0.5f), 1e-6);
  EXPECT_NEAR(rotation.w, std::cos(0.5f), 1e-6);
  // With a scale of zero the rotation cannot be recovered, so the call reports failure.
  EXPECT_FALSE(varune::decompose_transform(Matrix(Scaling(0.0f, 1.0f)), &scale, &rotation, &translation));
}

// Only the top byte changes, and the product is cut off, not rounded: 0x80 x 0.25 gives 0x20. A
// negative product or NaN makes the colour fully transparent.
TEST_F(DrawContextTest, ApplyOpacityFoldsTheProductIntoAlpha) {
  draw_context_t context;
  const struct {
    double context_opacity, factor;
    std::uint32_t colour, result;
  } cases[] = {
      {1.0, 0.5, 0xFF123456u, 0x7F123456u},  // 127.5 truncated
      {1.0, 2.0, 0x90ABCDEFu, 0xFFABCDEFu},  // clamped
      {2.0, 1.0, 0x90ABCDEFu, 0xFFABCDEFu},
      {0.5, 2.0, 0x01020304u, 0x01020304u},  // exactly 1.0: untouched
      {1.0, 1.0, 0x00FFFFFFu, 0x00FFFFFFu},
      {0.5, 0.5, 0x80000000u, 0x20000000u},
      {1.0, -1.0, 0xFF00FF00u, 0x0000FF00u},
      {1.0, std::nan(""), 0xFF00FF00u, 0x0000FF00u},
  };
  for (const auto& c : cases) {
    context.opacity = c.context_opacity;
    EXPECT_EQ(varune::apply_opacity(context, c.colour, c.factor), c.result)
        << c.context_opacity << " x " << c.factor;
  }
}

TEST_F(DrawContextTest, ChildContextOfATranslatedNodeKeepsThePointFilter) {
  Device();
  draw_context_t received;  // identity screen, point filter
  received.make_guards();
  // Removes the entries of the root's guards, so the log shows just what the child does.
  guard_log().clear();
  const matrix_ptr own = Matrix(Translation(10.0f, 20.0f));
  {
    // The arguments after the transform are the forced filter, with 0 for none, the requested
    // blend, with -1 for the parent's, and the node's own opacity.
    draw_context_t child(received, own, 0, -1, 0.5);
    // The received transform is the identity, so nothing has to be multiplied and the node's
    // matrix is used as it is.
    EXPECT_EQ(child.transform, own);  // shared, not copied
    EXPECT_EQ(child.filter_before, 1);
    EXPECT_EQ(child.filter, 1);
    EXPECT_TRUE(child.point_filtering);
    EXPECT_EQ(child.blend_before, 1);
    EXPECT_EQ(child.blend, 1);
    EXPECT_EQ(child.opacity, 0.5);
    EXPECT_FALSE(child.filter_guard || child.blend_guard);
  }
  EXPECT_TRUE(guard_log().empty());
}

TEST_F(DrawContextTest, ChildContextOfAScaledNodeSwitchesToLinearAndItsBlend) {
  Device();
  draw_context_t received;
  received.opacity = 0.5;
  const matrix_ptr own = Matrix(Scaling(2.0f, 2.0f));
  {
    // Unlike a root, a child makes its guards while it is constructed, so the device is already
    // linear inside this block.
    draw_context_t child(received, own, 0, 2, 0.5);
    EXPECT_EQ(child.filter_before, 1);
    EXPECT_EQ(child.filter, 2);
    EXPECT_FALSE(child.point_filtering);
    EXPECT_EQ(child.blend, 2);
    // The received 0.5 times the node's 0.5.
    EXPECT_EQ(child.opacity, 0.25);
    EXPECT_EQ(device->sampler(D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_LINEAR));
    // Under a linear parent even a translated grandchild stays linear.
    draw_context_t grandchild(child, Matrix(Translation(1.0f, 1.0f)), 0, -1, 1.0);
    EXPECT_EQ(grandchild.filter, 2);
    EXPECT_FALSE(grandchild.filter_guard || grandchild.blend_guard);
    // Own transform times the received one.
    const auto p = varune::transform_point(grandchild.transform, {1.0f, 1.0f});
    // The node's own matrix applies first: 1 + 1 = 2, then doubled by the parent to 4. The other
    // order would give 3.
    EXPECT_EQ(p.x, 4.0f);
    EXPECT_EQ(p.y, 4.0f);
    // The product is a newly allocated matrix, and aligned SSE loads need it on a 16-byte
    // boundary.
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(grandchild.transform.get()) % 16, 0u);
  }
  EXPECT_EQ(device->sampler(D3DSAMP_MINFILTER), static_cast<DWORD>(D3DTEXF_POINT));
  EXPECT_EQ(guard_log(), (std::vector<std::string>{"filter 2", "blend 2", "~blend", "~filter"}));
}

TEST_F(DrawContextTest, ChildContextTakesTheReceivedTransformForAnIdentityNode) {
  // A scaled and shifted rectangle makes the received transform differ from the identity, so
  // taking it over can be told from falling back to the identity.
  DrawingRectangle = {0, 45, 1440, 855};
  varune::reset_screen_values();
  draw_context_t received;
  draw_context_t child(received, Identity(), 0, -1, 1.0);
  EXPECT_EQ(child.transform, received.transform);
  // The filter is forced to 1 here, so the transform is not what decides it.
  draw_context_t forced(received, Identity(), 1, -1, 1.0);
  EXPECT_EQ(forced.filter, 1);
}

}  // namespace
