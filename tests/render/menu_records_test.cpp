/*
 * Checks how the menu records and the renderer's default objects start out, and how the records
 * behave when copied, moved or changed. The texture references are tested with a texture whose
 * destructor counts, so a lost or doubled release shows as a wrong number. The placement tests
 * follow one cached matrix pointer: it starts at a shared identity matrix, turns null when the
 * position or scale is set, and is filled again by the next get_matrix call. The last test pins
 * the light, material, camera and projection values and reads the camera's position back out of
 * its view matrix.
 */
#include "vlib/menu_records.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <optional>

#include "render/d3d_transform.h"
#include "render/render_state.h"
#include "render/texture.h"

namespace varune {
namespace VARUNE_TEST_NS {

// A texture that counts its releases.
int g_released = 0;
class counted_texture_t : public graphic::texture_t {
 public:
  ~counted_texture_t() override { ++g_released; }
  HRESULT load() override { return S_OK; }
};

TEST(TextureRef, DefaultIsFourZeroWordsAndAnArrayOfThemReleasesNothing) {
  static_assert(sizeof(texture_ref_t) == 4 * sizeof(void*), "key, info and the two words of the shared pointer");
  const texture_ref_t ref;
  EXPECT_EQ(ref.key, 0u);
  EXPECT_EQ(ref.info, nullptr);
  EXPECT_EQ(ref.texture, nullptr);
  EXPECT_EQ(ref.texture.use_count(), 0);

  // The counter is shared by the tests of this file, so a test that reads it sets it to 0 first.
  g_released = 0;
  {
    texture_ref_t four[4];
    (void)four;
  }
  EXPECT_EQ(g_released, 0);
}

TEST(TextureRef, ACopySharesTheTextureAndAMoveEmptiesTheSource) {
  g_released = 0;
  {
    texture_ref_t a;
    a.key = 7;
    a.texture = std::make_shared<counted_texture_t>();
    texture_ref_t b = a;
    EXPECT_EQ(b.texture, a.texture);
    EXPECT_EQ(a.texture.use_count(), 2);
    texture_ref_t c = std::move(a);
    // A moved-from shared_ptr is empty by the standard, so this read is well defined.
    EXPECT_EQ(a.texture, nullptr);
    EXPECT_EQ(c.texture, b.texture);
    EXPECT_EQ(c.key, 7u);
    // Still 2, now b and c: the move handed over a's share without adding one.
    EXPECT_EQ(b.texture.use_count(), 2);
    b = texture_ref_t();
    EXPECT_EQ(g_released, 0) << "c still holds it";
  }
  EXPECT_EQ(g_released, 1);
}

TEST(MenuPartSlot, DefaultReportsTheIdentityWithoutReadingItsStorage) {
  // The slot is built over storage poisoned with NaN: the identity comes
  // back untouched by it.
  alignas(SMenuPartSlot) unsigned char raw[sizeof(SMenuPartSlot)];
  const float nan = std::numeric_limits<float>::quiet_NaN();
  for (std::size_t i = 0; i + sizeof(float) <= sizeof raw; i += sizeof(float)) std::memcpy(raw + i, &nan, sizeof nan);
  auto* slot = new (raw) SMenuPartSlot();
  // Construction may have written to the matrix storage, so the NaNs are put in again afterwards;
  // a later read of the storage would then show in the result.
  for (auto& row : slot->placement.matrix_storage.m)
    for (float& v : row) v = nan;

  EXPECT_EQ(slot->part, nullptr);
  EXPECT_EQ(slot->placement.x, 0.0f);
  EXPECT_EQ(slot->placement.y, 0.0f);
  EXPECT_EQ(slot->placement.scale, 1.0f);
  EXPECT_EQ(slot->placement.aux_factor, 1.0f);
  EXPECT_EQ(slot->offset_x, 0.0f);
  EXPECT_EQ(slot->offset_y, 0.0f);
  EXPECT_EQ(slot->placement.matrix, &menu_identity_matrix);
  const D3DXMATRIX& m = slot->placement.get_matrix();
  EXPECT_EQ(&m, &menu_identity_matrix);
  EXPECT_TRUE(D3DXMatrixIsIdentity(&m));
  EXPECT_TRUE(std::isnan(slot->placement.matrix_storage._11)) << "the storage is never written";
  // An object made with placement new is not destroyed by itself when raw goes out of scope.
  slot->~SMenuPartSlot();
}

TEST(MenuPartSlot, MovingOrScalingDropsTheMatrixAndTheNextReadBuildsIt) {
  SMenuPlacement p;
  p.set_position(10.0f, 20.0f);
  // Null marks the matrix as out of date; nothing is built until get_matrix is called.
  EXPECT_EQ(p.matrix, nullptr);
  const D3DXMATRIX& m = p.get_matrix();
  EXPECT_EQ(&m, &p.matrix_storage);
  EXPECT_EQ(m._41, 10.0f);
  EXPECT_EQ(m._42, 20.0f);
  p.set_scale(2.0f);
  EXPECT_EQ(p.matrix, nullptr);
  EXPECT_EQ(p.get_matrix()._11, 2.0f);
  // The scale reaches x but not z.
  EXPECT_EQ(p.get_matrix()._33, 1.0f);
  EXPECT_EQ(p.get_matrix()._41, 10.0f);

  // A copy with a built matrix points at its own storage.
  const SMenuPlacement copy = p;
  // Had the pointer been copied as it is, it would lead into p's storage and follow p's later
  // changes.
  EXPECT_EQ(copy.matrix, &copy.matrix_storage);
  EXPECT_EQ(copy.matrix->_11, 2.0f);

  // Back at the origin with scale 1 the build picks the identity again.
  p.set_position(0.0f, 0.0f);
  p.set_scale(1.0f);
  EXPECT_EQ(&p.get_matrix(), &menu_identity_matrix);
  EXPECT_TRUE(D3DXMatrixIsIdentity(&menu_identity_matrix));
}

TEST(GraphicDefaults, LightMaterialCameraAndPerspective) {
  const auto& light = graphic::default_light_ptr();
  ASSERT_NE(light, nullptr);
  EXPECT_EQ(light->Type, 3u);
  EXPECT_EQ(light->Direction.x, 0.0f);
  EXPECT_EQ(light->Direction.y, 1.0f);
  EXPECT_EQ(light->Direction.z, 0.0f);
  EXPECT_EQ(light->Diffuse.r, 0.0f);
  EXPECT_EQ(light->Range, 0.0f);

  const auto& material = graphic::default_material_ptr();
  ASSERT_NE(material, nullptr);
  const D3DCOLORVALUE one{1, 1, 1, 1};
  EXPECT_EQ(std::memcmp(&material->Diffuse, &one, sizeof one), 0);
  EXPECT_EQ(std::memcmp(&material->Ambient, &one, sizeof one), 0);
  EXPECT_EQ(material->Specular.r, 0.0f);
  EXPECT_EQ(material->Emissive.a, 0.0f);
  EXPECT_EQ(material->Power, 0.0f);

  // The camera as it starts: at (0, 100, -100) looking at the origin.
  EXPECT_EQ(DefaultCamera.target[0], 0.0f);
  EXPECT_EQ(DefaultCamera.target[1], 0.0f);
  EXPECT_EQ(DefaultCamera.target[2], 0.0f);
  EXPECT_EQ(DefaultCamera.yaw, 0.0f);
  // asin(100 / 141.42) is about 0.785, or 45 degrees: the camera is as high above the target as it
  // is far behind it.
  EXPECT_FLOAT_EQ(DefaultCamera.pitch, static_cast<float>(std::asin(100.0 / DefaultCamera.distance)));
  EXPECT_FLOAT_EQ(DefaultCamera.distance, static_cast<float>(100.0 * std::sqrt(2.0)));
  std::shared_ptr<D3DXMATRIX> view = LookAtCamera();
  D3DXMATRIX inverse;
  // The inverse of a view matrix places the camera in the world, so its fourth row holds the
  // camera's position.
  ASSERT_NE(D3DXMatrixInverse(&inverse, nullptr, view.get()), nullptr);
  EXPECT_NEAR(inverse._41, 0.0f, 1e-3);
  EXPECT_NEAR(inverse._42, 100.0f, 1e-3);
  EXPECT_NEAR(inverse._43, -100.0f, 1e-3);

  // A quarter of pi, 45 degrees in radians.
  EXPECT_EQ(DefaultPerspective.fovY, 0.7853982f);
  EXPECT_EQ(DefaultPerspective.aspect, 1.0f);
  EXPECT_EQ(DefaultPerspective.zNear, 1.0f);
  EXPECT_EQ(DefaultPerspective.zFar, 2000.0f);
  EXPECT_NE(DefaultProjectionMatrix(), nullptr);
}

}  // namespace
}  // namespace varune
