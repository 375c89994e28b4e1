#pragma once
// A renderer test: a device (rig_device_fixture.h), the renderer's
// process-wide settings, models made from rmd3 bytes and textures from RGBA
// pixels, and pixel read-back.
#include <cstdint>
#include <memory>
#include <vector>

#include "rig2d/framework/rig_model.h"
#include "rig2d/framework/rig_renderer_d3d9.h"
#include "rig2d/framework/rig_rmd.h"
#include "tests/rig2d/rig_device_fixture.h"
#include "tests/rig2d/rig_models.h"

namespace rigtest {

class RigRendererTest : public RigDeviceTest {
 protected:
  using Renderer = rig2d::Rendering::RigRenderer_D3D9;

  void TearDown() override {
    for (IDirect3DTexture9* t : textures_) t->Release();
    textures_.clear();
    for (auto& m : models_) {
      m.second->DeleteModel(m.first);
      rig2d::RigRmd::Delete(m.second);
    }
    models_.clear();
    // The effect and declaration go before the device does.
    Renderer::ReleaseStatics();
    Renderer::SetConstantSettings(0, nullptr);
    RigDeviceTest::TearDown();
  }

  // Settings for one frame of a width x height viewport.
  void Start(std::uint32_t sets = 1, std::uint32_t width = 400, std::uint32_t height = 400) {
    Renderer::SetConstantSettings(sets, dev);
    Renderer::StartFrame(dev, width, height);
  }

  // A model owned by the test, updated once.
  rig2d::RigModel* Model(const Bytes& bytes) {
    rig2d::RigRmd* rmd = rig2d::RigRmd::Create(bytes.data(), bytes.size(), true);
    if (!rmd) return nullptr;
    rig2d::RigModel* model = rmd->CreateModel();
    if (!model) {
      rig2d::RigRmd::Delete(rmd);
      return nullptr;
    }
    models_.push_back({model, rmd});
    model->Update();
    return model;
  }

  // A managed A8R8G8B8 texture from RGBA bytes, owned by the test.
  IDirect3DTexture9* Texture(const Bytes& rgba, UINT width, UINT height) {
    IDirect3DTexture9* t = nullptr;
    if (FAILED(dev->CreateTexture(width, height, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr))) return nullptr;
    D3DLOCKED_RECT lr{};
    if (SUCCEEDED(t->LockRect(0, &lr, nullptr, 0))) {
      for (UINT y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<std::uint32_t*>(static_cast<std::uint8_t*>(lr.pBits) + y * lr.Pitch);
        for (UINT x = 0; x < width; ++x) {
          const std::uint8_t* p = &rgba[(y * width + x) * 4];
          row[x] = (std::uint32_t{p[3]} << 24) | (std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2];
        }
      }
      t->UnlockRect(0);
    }
    textures_.push_back(t);
    return t;
  }

  // Model units onto a 400 x 400 target at 100 px per unit, y up.
  static rig2d::RigMatrix44 Mvp400() {
    rig2d::RigMatrix44 m;
    m.SetScale(0.5f, 0.5f);
    return m;
  }

  std::vector<std::uint32_t> Read(IDirect3DSurface9* surface, UINT* width = nullptr, UINT* height = nullptr) {
    std::vector<std::uint32_t> px;
    UINT w = 0, h = 0;
    EXPECT_TRUE(sys::gfx::ReadSurfacePixels(dev, surface, &px, &w, &h));
    if (width) *width = w;
    if (height) *height = h;
    return px;
  }
  std::vector<std::uint32_t> BackBuffer() {
    IDirect3DSurface9* bb = nullptr;
    EXPECT_EQ(dev->GetBackBuffer(0, 0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
    auto px = Read(bb);
    if (bb) bb->Release();
    return px;
  }
  std::vector<std::uint32_t> FramePixels(const rig2d::RigOffscreenFrame_D3D9& frame) {
    IDirect3DSurface9* level = nullptr;
    EXPECT_EQ(frame.GetTexture()->GetSurfaceLevel(0, &level), D3D_OK);
    auto px = Read(level);
    if (level) level->Release();
    return px;
  }

 private:
  std::vector<IDirect3DTexture9*> textures_;
  std::vector<std::pair<rig2d::RigModel*, rig2d::RigRmd*>> models_;
};

// A pixel's channels, for probes with a tolerance.
struct Rgb8 {
  int r, g, b;
};
inline Rgb8 Channels(std::uint32_t argb) {
  return {static_cast<int>((argb >> 16) & 0xFF), static_cast<int>((argb >> 8) & 0xFF), static_cast<int>(argb & 0xFF)};
}
inline ::testing::AssertionResult Near(std::uint32_t actual, Rgb8 expected, int tolerance = 3) {
  const Rgb8 a = Channels(actual);
  if (std::abs(a.r - expected.r) <= tolerance && std::abs(a.g - expected.g) <= tolerance &&
      std::abs(a.b - expected.b) <= tolerance) {
    return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "pixel (" << a.r << ", " << a.g << ", " << a.b << "), expected ("
                                       << expected.r << ", " << expected.g << ", " << expected.b << ")";
}

}  // namespace rigtest
