// Sprite files: arbitrary bytes read as a sprite file (scripts compiled),
// then, when it loads, every animation started and advanced once and the
// current frame drawn in 2-D on the null device.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/log.h"
#include "puppet/sprite/sprite.h"
#include "render/d3d_app.h"
#include "render/texture.h"
#include "sys/codepage.h"
#include "sys/file.h"
#include "sys/gfx/direct3d.h"
#include "tools/common/sprpack.h"

namespace {

// Blank 64 x 32 textures in place of picture files; no sounds.
struct BlankResources : SpriteResources {
  D3DTexture* LoadTexture(const std::string&, int) override {
    D3DTexture* t = nullptr;
    if (FAILED(CreateBlankTexture(&t, 64, 32, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED))) return nullptr;
    return t;
  }
  DSSound* LoadSound(const std::string&) override { return nullptr; }
};

// Prepares the process-wide device on the first call only; the static initialiser makes later
// calls return at once. The null backend is selected before the application and its device are
// created.
void Setup() {
  static const bool done = [] {
    LogEnabled = 0;
    sys::gfx::SelectBackend(sys::gfx::Backend::Null);
    sys::gfx::SetCallRecording(false);
    if (!D3DApplication::Create(false)) std::abort();
    D3DPRESENT_PARAMETERS p{};
    p.BackBufferWidth = 640;
    p.BackBufferHeight = 360;
    p.BackBufferFormat = D3DFMT_X8R8G8B8;
    p.BackBufferCount = 1;
    p.SwapEffect = D3DSWAPEFFECT_DISCARD;
    p.Windowed = TRUE;
    if (FAILED(g_d3dApp->SetDevice(&p, D3DDEVTYPE_HAL))) std::abort();
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Setup();
  static BlankResources resources;
  // Owned here until a sprite takes it over. On success the sprite releases it at the end of the
  // block; on failure the Release below does.
  auto* shared = new SpriteData();
  static const std::string path = sys::WideToCp932(sys::ProgramFolder()) + "/sprite/fuzz.spr";
  shared->path = path;
  std::string reason;
  const bool ok = LoadSpriteFile(data, size, shared, 1, &resources, &reason);
  if (ok) {
    ISprite sprite;
    sprite.data = shared;  // released by the sprite
    shared = nullptr;
    sprite.x = 100.5f;
    sprite.y = 80.0f;
    for (std::size_t i = 0; i < sprite.data->animations.size(); ++i) {
      // Set again on each pass, so every animation starts from the same flags whatever the
      // previous one left.
      sprite.flags = 0x18;
      // Even indexes pass 0x1C and odd ones 0x0A, and the last argument grows by 0.03 per
      // animation, so index 2 gets 0.06.
      sprite.SetAnimation(&sprite.data->animations[i], (i & 1) ? 0x8 | 0x2 : 0x18 | 0x4, 0.03 * static_cast<double>(i));
      sprite.Advance(1.0 / 60);
      // Follows the second bit of the index where the flags follow the first, so four animations
      // in a row cover all four pairings: 0 and 1 are drawn upright, 2 and 3 rotated.
      sprite.rotation = (i & 2) ? 0.5f : 0.0f;
      sprite.Draw(true);
    }
    // Drawing must also cope with a sprite that has no current frame.
    sprite.currentFrame = 0;
    sprite.Draw(false);
  } else {
    // Traps when a refused file leaves the reason empty.
    if (reason.empty()) __builtin_trap();  // a rejection always says why
    shared->Release();
  }
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  std::vector<std::vector<std::uint8_t>> seeds;
  const char* const kTexts[] = {
      ("version SPA5\ntexture t.png 0\ntexture u.png 2\npart 0 0 0 0 16 16 -8 -16\npart 1 0 0 0 8 8 0 0\n"
       "part 0 1 16 0 16 16 -8 -16\npoints 1 2\npoints\nextra 0 1 0 0 0.5 2 1 1\n"
       "anim a s50 p0-1 m8,0 p1,a,0(x)\nanim b p0 ;\n"),
      ("version SPX3\ntexture t.png 3\npart 0 0 0 0 16 16 0 0\npart 7 1 0 0 16 16 0 0\npoints 0x7fff7fff\n"
       "anim a s0 p0-1 m1,2,3\nanim b p1,0 n s20 p1\n"),
      "version SPA2\ntexture t.png 4\npart 0 2 0 0 4 4 -2 -2\nanim a s30 p2 m-3,5 p2 z\n",
  };
  for (const char* text : kTexts) {
    std::vector<std::uint8_t> bytes;
    std::string message;
    // A text the encoder rejects is left out without an error, so a mistake in kTexts shows only
    // as a missing seed.
    if (sprpack::Encode(text, &bytes, &message)) seeds.push_back(bytes);
  }
  return seeds;
}
