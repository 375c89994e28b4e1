// Textures: the cache by path and format, loading with the divisor and the
// pool and format rules, the device reset, contents and screen quads.
#include "render/texture.h"

#include <cmath>
#include <cstring>

#include "platform/shell_settings.h"
#include "render/d3d_transform.h"
#include "render/image_cache.h"
#include "tests/render/render_files.h"
#include "tests/render/render_test_app.h"

namespace rendertest {
namespace VARUNE_TEST_NS {

// Fixture for tests run once per graphics backend. Several of them change the loading globals,
// which outlive a test, so TearDown puts those back; the textures themselves are released by the
// tests.
class TextureTest : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    // Off, so that a load here goes through the file and the decoder. The two steps log under
    // different labels, which the failure tests rely on; the test of the image cache turns it on
    // itself.
    EnableImageCache = 0;
  }
  void TearDown() override {
    // These values must be put back even when an ASSERT has left a test halfway, or the next test
    // would load with another divisor or number of levels.
    TextureLoadDivisor = 1;
    TextureMipLevels = 1;
    MipMapAllowed = 1;
    EnableImageCache = 1;
    // Drops pictures a test has put in the cache, before the base class takes the device down.
    ClearImageCache();
    AppTest::TearDown();
  }
  // Lines that start with a label and end with a quoted name.
  bool LoggedNamed(const std::string& label, const std::string& name) const {
    // A line matches when it starts with the label and a colon and ends with a space and the
    // quoted name; the error text in between is left open.
    for (const auto& l : lines) {
      // The shortest possible match is the label, a colon and a space, then a space, two quotes
      // and the name: label + name + 5 characters. Demanding more than + 4 keeps the two ends from
      // overlapping and keeps the subtraction in the next condition from wrapping below zero.
      if (l.rfind(label + ": ", 0) == 0 && l.size() > label.size() + name.size() + 4 &&
          l.compare(l.size() - name.size() - 3, std::string::npos, " \"" + name + "\"") == 0) {
        return true;
      }
    }
    return false;
  }
  // Call it before drawing quads whose pixels are checked. With lighting off the vertex colour is
  // used as given, and the opaque black clear is the 0xFF000000 the tests expect outside a quad.
  void PrepareQuadDrawing() {
    device->SetRenderState(D3DRS_LIGHTING, FALSE);
    device->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0xFF000000, 1.0f, 0);
  }
  testsupport::TempDir dir;
};

TEST_P(TextureTest, PathsDifferingInCaseShareOneTextureAndFormatsSeparate) {
  const std::string path = WritePng(dir, "Sprites/Pic.png", 8, 8, Solid(0x80FF0000));
  std::string upper = path;
  // Seven characters are the length of "Pic.png", so just the file name changes case and the
  // directory stays as written.
  upper.replace(upper.size() - 7, 7, "PIC.PNG");
  D3DTexture *a = nullptr, *b = nullptr, *c = nullptr, *d = nullptr;
  // With a format of D3DFMT_UNKNOWN the caller takes whatever the cache holds or the file
  // suggests, so the second request can be met by the first texture.
  ASSERT_EQ(GetTexture(path.c_str(), &a, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT), D3D_OK);
  ASSERT_EQ(GetTexture(upper.c_str(), &b, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT), D3D_OK);
  EXPECT_EQ(a, b);
  // One reference for each of the two GetTexture calls; both holders have to release.
  EXPECT_EQ(a->refCount, 2);
  EXPECT_EQ(a->format, D3DFMT_A8R8G8B8);  // the file has alpha
  EXPECT_STREQ(a->name, "Pic.png");
  // Different non-zero formats give different textures.
  ASSERT_EQ(GetTexture(path.c_str(), &c, 0, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT), D3D_OK);
  ASSERT_EQ(GetTexture(path.c_str(), &d, 0, 0, D3DFMT_A4R4G4B4, D3DPOOL_DEFAULT), D3D_OK);
  EXPECT_NE(c, a);
  EXPECT_NE(d, a);
  EXPECT_NE(c, d);
  EXPECT_EQ(c->format, D3DFMT_X8R8G8B8);
  EXPECT_EQ(FindTexture(upper.c_str(), 0, D3DFMT_A4R4G4B4), d);
  EXPECT_EQ(d->refCount, 1);  // FindTexture adds none
  // flags bit 0 forces a new one.
  D3DTexture* e = nullptr;
  // The path and format are those of the first request, which would otherwise be answered with a
  // again.
  ASSERT_EQ(GetTexture(path.c_str(), &e, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT), D3D_OK);
  EXPECT_NE(e, a);
  const std::size_t before = TextureCount();
  // Five releases end four textures: a and b are one object holding two references, while c, d and
  // e have one each. Hence before - 4 below.
  for (D3DTexture* t : {a, b, c, d, e}) t->Release();
  EXPECT_EQ(TextureCount(), before - 4);
}

TEST_P(TextureTest, ABlankTextureIsNeverHandedOutByPath) {
  const std::string path = WritePng(dir, "blank.png", 4, 4, Solid(0xFF00FF00));
  D3DTexture* blank = nullptr;
  ASSERT_EQ(CreateBlankTexture(&blank, 16, 16, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT), D3D_OK);
  EXPECT_EQ(blank->format, D3DFMT_X8R8G8B8);  // the back buffer's
  EXPECT_EQ(blank->flags & D3DTexture::kBlank, D3DTexture::kBlank);
  // The test plants the path by hand, so that a blank texture and a file share one. The size + 1
  // brings the terminating zero along.
  blank->path = static_cast<char*>(std::malloc(path.size() + 1));
  std::memcpy(blank->path, path.c_str(), path.size() + 1);
  D3DTexture* loaded = nullptr;
  ASSERT_EQ(GetTexture(path.c_str(), &loaded, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT), D3D_OK);
  // Handing out the blank one here would give the caller a 16 x 16 texture without the picture in
  // it.
  EXPECT_NE(loaded, blank);
  // The second argument decides: with 0 the lookup returns the blank texture, with 1 it returns
  // the loaded one, although both carry the same path.
  EXPECT_EQ(FindTexture(path.c_str(), 0, D3DFMT_UNKNOWN), blank);
  EXPECT_EQ(FindTexture(path.c_str(), 1, D3DFMT_UNKNOWN), loaded);
  loaded->Release();
  blank->Release();
}

TEST_P(TextureTest, TheDivisorShrinksTheTextureAndQuadsStillShowTheWholePicture) {
  const std::string path = WritePng(dir, "big.png", 512, 512, Quadrants(512, 512), false);
  const unsigned two = 2;
  // The divisor is read at load time: 512 / 2 gives the 256 checked below. It is set back right
  // after the load, which leaves the finished texture as it is.
  SetTextureLoadDivisor(&two);
  D3DTexture* t = nullptr;
  ASSERT_EQ(GetTexture(path.c_str(), &t, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT), D3D_OK);
  const unsigned zero = 0;
  SetTextureLoadDivisor(&zero);
  // A divisor of 0 is taken as 1, so loading never divides by zero.
  EXPECT_EQ(TextureLoadDivisor, 1);
  EXPECT_EQ(t->width, 256u);
  EXPECT_EQ(t->height, 256u);
  EXPECT_EQ(t->imageWidth, 256u);
  // The source size stays that of the file, so callers can go on giving source rectangles in the
  // picture's own pixels whatever the divisor was.
  EXPECT_EQ(t->sourceWidth, 512u);
  EXPECT_EQ(t->sourceHeight, 512u);
  EXPECT_EQ(t->filter, 3u);  // linear
  PrepareQuadDrawing();
  // The source rectangle is in file pixels. 512 over the source width of 512 gives a texture
  // coordinate of 1.0; over the texture's width of 256 it would give 2.0 and run past the picture.
  const float dest[4] = {0, 0, 256, 256}, source[4] = {0, 0, 512, 512};
  ASSERT_EQ(t->DrawQuad(dest, source, 0xFFFFFFFF, 0.0f), D3D_OK);
  // DrawAt without a source rectangle is the whole picture too.
  const int at[4] = {300, 0, 556, 256};
  ASSERT_EQ(t->DrawAt(at, nullptr, 0xFFFFFFFF, 0.0f), D3D_OK);
  // The back buffer is compared on OpenGL alone; the Null run still checks the return codes and
  // the fields.
  if (Gl()) {
    const Pixels p = ReadBackBuffer(device);
    // Both quads are sampled at the middle of each quadrant, 64 and 192, and at the first and last
    // pixel, 0 and 255. The corners would show a picture shifted by half a pixel or cut short.
    for (UINT x0 : {0u, 300u}) {
      EXPECT_EQ(p.at(x0 + 64, 64), 0xFFFF0000u);
      EXPECT_EQ(p.at(x0 + 192, 64), 0xFF00FF00u);
      EXPECT_EQ(p.at(x0 + 64, 192), 0xFF0000FFu);
      EXPECT_EQ(p.at(x0 + 192, 192), 0xFFFFFFFFu);
      EXPECT_EQ(p.at(x0 + 255, 255), 0xFFFFFFFFu);
      EXPECT_EQ(p.at(x0, 0), 0xFFFF0000u);
    }
    // Pixel 256 is the first one past a quad that covers 0 to 255, so it must still have the clear
    // colour; x = 257 lies in the gap between the quads.
    EXPECT_EQ(p.at(256, 256), 0xFF000000u);
    EXPECT_EQ(p.at(257, 100), 0xFF000000u);
  }
  t->Release();
}

TEST_P(TextureTest, APictureThatCannotBeDecodedLeavesNothingUnderItsPath) {
  // A correct PNG signature followed by filler: the data passes for a PNG by its first eight
  // bytes, yet holds no chunk that can be decoded.
  std::string bytes = "\x89PNG\r\n\x1a\n";
  bytes += std::string(64, '\x17');
  const std::string path = dir.write("broken.png", bytes).string();
  const std::size_t before = TextureCount();
  lines.clear();
  // Starts as a non-null value, so that the null check below proves GetTexture cleared the pointer
  // on failure.
  D3DTexture* t = reinterpret_cast<D3DTexture*>(1);
  EXPECT_EQ(GetTexture(path.c_str(), &t, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT), sys::D3DXERR_INVALIDDATA);
  EXPECT_EQ(t, nullptr);
  // The label names the step: the file was read, and decoding from memory failed. A missing file,
  // further down, is logged by the file step instead.
  EXPECT_TRUE(LoggedNamed("D3DTexture::Create(memory)", path)) << LinesText();
  EXPECT_EQ(FindTexture(path.c_str(), 0, D3DFMT_UNKNOWN), nullptr);
  // The object made for the failed load must not stay in the list, or the next request for this
  // path would find a texture without contents.
  EXPECT_EQ(TextureCount(), before);
  // Create(file) on an object of one's own reports the failure too and keeps
  // no path.
  D3DTexture* own = nullptr;
  ASSERT_EQ(CreateBlankTexture(&own, 4, 4, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT), D3D_OK);
  // The object had a working 4 x 4 texture before this call. The failed Create leaves it with
  // neither texture nor path, but the object is still the test's to release.
  EXPECT_EQ(own->Create(path.c_str(), 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT), sys::D3DXERR_INVALIDDATA);
  EXPECT_EQ(own->path, nullptr);
  EXPECT_EQ(own->texture, nullptr);
  EXPECT_EQ(FindTexture(path.c_str(), 0, D3DFMT_UNKNOWN), nullptr);
  own->Release();
  // A missing file names itself.
  lines.clear();
  const std::string missing = (dir.path() / "missing.png").string();
  EXPECT_EQ(GetTexture(missing.c_str(), &t, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT), E_FAIL);
  EXPECT_TRUE(LoggedNamed("D3DTexture::Create(file)", missing)) << LinesText();
  // A null path is an ordinary failure and is logged as (NULL). The log need not be cleared first,
  // since the quoted name differs from the missing file's.
  EXPECT_EQ(GetTexture(nullptr, &t, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT), E_FAIL);
  EXPECT_TRUE(LoggedNamed("D3DTexture::Create(file)", "(NULL)")) << LinesText();
}

TEST_P(TextureTest, AResetKeepsDefaultPoolContentsAndManagedRequestsLandInTheDefaultPool) {
  const std::string path = WritePng(dir, "keep.png", 16, 8, Quadrants(16, 8));
  D3DTexture *plain = nullptr, *managed = nullptr, *system = nullptr;
  // Bit 0 of the flags makes three separate objects of one file, so that each pool request can be
  // followed on its own through the reset.
  ASSERT_EQ(GetTexture(path.c_str(), &plain, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT), D3D_OK);
  ASSERT_EQ(GetTexture(path.c_str(), &managed, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_MANAGED), D3D_OK);
  ASSERT_EQ(GetTexture(path.c_str(), &system, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_SYSTEMMEM), D3D_OK);
  EXPECT_EQ(managed->pool, D3DPOOL_DEFAULT);
  EXPECT_EQ(system->pool, D3DPOOL_SYSTEMMEM);
  // Draw into the plain texture's level so that the reset has something
  // that only the device holds.
  ASSERT_EQ(plain->ColorFill(nullptr, 0xFF123456), D3D_OK);
  const RECT corner{0, 0, 4, 4};
  ASSERT_EQ(plain->ColorFill(&corner, 0xFFABCDEF), D3D_OK);
  // Both are read before the reset, as the reference for the pixels compared afterwards. In the
  // plain texture (1, 1) lies inside the 4 x 4 corner and (10, 6) outside it.
  const Pixels plainBefore = ReadLevel(device, plain->Texture2D());
  const Pixels managedBefore = ReadLevel(device, managed->Texture2D());
  EXPECT_EQ(plainBefore.at(1, 1), 0xFFABCDEFu);
  EXPECT_EQ(plainBefore.at(10, 6), 0xFF123456u);
  // Kept for comparing the address after the reset; the pointer is not followed.
  IDirect3DBaseTexture9* systemBefore = system->texture;
  const std::uint64_t serial = sys::gfx::NativeSerial(plain->texture);
  // Puts the device in the state Direct3D reports when it was lost and can be reset, so Reset runs
  // as it would after a real loss.
  sys::gfx::SimulateDeviceState(D3DERR_DEVICENOTRESET);
  ASSERT_EQ(g_d3dApp->Reset(nullptr), D3D_OK) << LinesText();
  EXPECT_NE(plain->backup, nullptr);
  EXPECT_EQ(system->texture, systemBefore);  // not touched
  EXPECT_EQ(system->backup, nullptr);
  if (Gl()) {
    // The serial number is compared because an address proves nothing: a new texture may be placed
    // where the old one was.
    EXPECT_NE(sys::gfx::NativeSerial(plain->texture), serial);  // really made anew
  }
  // The colours were filled in on the device and are not in the file, so loading the file again
  // could not bring them back; they must come from the backup.
  EXPECT_EQ(ReadLevel(device, plain->Texture2D()).px, plainBefore.px);
  EXPECT_EQ(ReadLevel(device, managed->Texture2D()).px, managedBefore.px);
  EXPECT_EQ(plain->Texture2D()->GetLevelCount(), 1u);
  // A texture made anew on the same object is not restored from the copy
  // of the old one.
  ASSERT_EQ(plain->Create(8, 8, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT), D3D_OK);
  EXPECT_EQ(plain->backup, nullptr);
  ASSERT_EQ(plain->ColorFill(nullptr, 0xFF00FF00), D3D_OK);
  ASSERT_EQ(g_d3dApp->Reset(nullptr), D3D_OK) << LinesText();
  // Green shows that the second reset saved and restored the new contents, not the earlier fill.
  EXPECT_EQ(ReadLevel(device, plain->Texture2D()).at(1, 1), 0xFF00FF00u);
  for (D3DTexture* t : {plain, managed, system}) t->Release();
}

TEST_P(TextureTest, PoolAndFormatFallbacks) {
  const std::string path = WritePng(dir, "fallback.png", 4, 4, Solid(0xFF336699));
  // Out of video memory: once more in system memory.
  sys::gfx::FailCall("CreateTexture", D3DERR_OUTOFVIDEOMEMORY, 1);
  D3DTexture* t = nullptr;
  ASSERT_EQ(GetTexture(path.c_str(), &t, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT), D3D_OK);
  // The pool field tells where the texture ended up, not what was asked for.
  EXPECT_EQ(t->pool, D3DPOOL_SYSTEMMEM);
  t->Release();
  // Formats the device refuses: A8R8G8B8 -> A4R4G4B4 -> X8R8G8B8 -> R5G6B5.
  struct Case {
    int refusals;
    HRESULT result;
    D3DFORMAT format;
  };
  // With 2 refusals, A8R8G8B8 and A4R4G4B4 are turned down and the third check accepts X8R8G8B8.
  // With 4 the chain is used up and the device's error comes back to the caller.
  const Case cases[] = {{1, D3D_OK, D3DFMT_A4R4G4B4},
                        {2, D3D_OK, D3DFMT_X8R8G8B8},
                        {3, D3D_OK, D3DFMT_R5G6B5},
                        {4, D3DERR_NOTAVAILABLE, D3DFMT_UNKNOWN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refusals);
    sys::gfx::FailCall("CheckDeviceFormat", D3DERR_NOTAVAILABLE, c.refusals);
    t = nullptr;
    EXPECT_EQ(GetTexture(path.c_str(), &t, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT), c.result);
    // Done before the ASSERT below can leave the test, so that refusals not yet used cannot reach
    // another load.
    sys::gfx::ClearFailures();
    if (FAILED(c.result)) {
      EXPECT_EQ(t, nullptr);
      continue;
    }
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->format, c.format);
    t->Release();
  }
}

TEST_P(TextureTest, PicturesPastedIntoABlankTextureAndClampedFills) {
  const std::string path = WriteJpeg(dir, "patch.jpg", 8, 8, Solid(0xFF00FF00));
  D3DTexture* t = nullptr;
  ASSERT_EQ(CreateBlankTexture(&t, 32, 32, 0, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT), D3D_OK);
  EXPECT_EQ(t->imageWidth, 32u);
  EXPECT_EQ(t->sourceWidth, 32u);
  ASSERT_EQ(t->ColorFill(nullptr, 0xFFFF0000), D3D_OK);
  // The 8 x 8 patch put at (4, 4) covers pixels 4 to 11 both ways; its middle and the first pixel
  // past it, (12, 12), are checked below.
  ASSERT_EQ(t->LoadAt(path.c_str(), 4, 4), D3D_OK);
  // Clamped to the texture this is 0 to 2 with the far edge excluded, so (1, 1) is filled and (2,
  // 2) keeps the red.
  const RECT spill{-5, -5, 2, 2};
  ASSERT_EQ(t->ColorFill(&spill, 0xFF0000FF), D3D_OK);
  const Pixels p = ReadLevel(device, t->Texture2D());
  EXPECT_EQ(p.at(0, 0), 0xFF0000FFu);
  EXPECT_EQ(p.at(1, 1), 0xFF0000FFu);
  EXPECT_EQ(p.at(2, 2), 0xFFFF0000u);
  EXPECT_EQ(p.at(3, 3), 0xFFFF0000u);
  const std::uint32_t g = p.at(7, 7);
  EXPECT_LE((g >> 16) & 0xFF, 8u);  // a JPEG is close, not exact
  EXPECT_GE((g >> 8) & 0xFF, 247u);
  EXPECT_EQ(p.at(12, 12), 0xFFFF0000u);
  // A picture that does not fit is refused and named.
  lines.clear();
  // 28 + 8 = 36 goes past the 32 pixels of the texture.
  EXPECT_NE(t->LoadAt(path.c_str(), 28, 28), D3D_OK);
  EXPECT_EQ(t->LoadAt((dir.path() / "none.png").string().c_str(), 0, 0), E_FAIL);
  t->Release();
}

TEST_P(TextureTest, CubeTexturesFromAPictureAndThroughAReset) {
  const std::string path = WritePng(dir, "sky.png", 8, 8, Quadrants(8, 8));
  auto* cube = new D3DTexture();
  ASSERT_EQ(cube->CreateCubeTex(path.c_str()), D3D_OK);
  EXPECT_EQ(cube->flags & D3DTexture::kCube, D3DTexture::kCube);
  EXPECT_EQ(cube->width, 8u);
  EXPECT_STREQ(cube->name, "sky.png");
  // Reads one face back. It uses EXPECT because googletest's ASSERT cannot be used in a function
  // that returns a value. GetCubeMapSurface hands out a reference, which has to be released here.
  auto face = [&](D3DCUBEMAP_FACES f) {
    IDirect3DSurface9* s = nullptr;
    EXPECT_EQ(cube->Cube()->GetCubeMapSurface(f, 0, &s), D3D_OK);
    Pixels p = ReadSurface(device, s);
    s->Release();
    return p;
  };
  const Pixels before = face(D3DCUBEMAP_FACE_NEGATIVE_Y);
  // (6, 1) is in the upper right quadrant, the green one.
  EXPECT_EQ(before.at(6, 1), 0xFF00FF00u);
  ASSERT_EQ(g_d3dApp->Reset(nullptr), D3D_OK) << LinesText();
  EXPECT_EQ(face(D3DCUBEMAP_FACE_NEGATIVE_Y).px, before.px);
  // Another face compared with the same pixels: the picture is repeated on it, and the reset
  // restores more than the face read first.
  EXPECT_EQ(face(D3DCUBEMAP_FACE_POSITIVE_X).px, before.px);
  // Not a render target.
  lines.clear();
  EXPECT_EQ(D3D_SetRenderTarget(cube), D3DERR_INVALIDCALL);
  EXPECT_TRUE(Logged("D3D_SetRenderTarget: D3DERR_INVALIDCALL")) << LinesText();
  cube->Release();
}

TEST_P(TextureTest, ABlankRenderTargetIsDrawnIntoAndRestoredBlackWithoutBackup) {
  D3DTexture* target = nullptr;
  ASSERT_EQ(CreateBlankTexture(&target, 64, 32, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_DEFAULT), D3D_OK);
  ASSERT_EQ(D3D_SetRenderTarget(target), D3D_OK);
  // The viewport follows the target's size and, below, returns to the back buffer's width of 1280
  // when the target is taken off.
  EXPECT_EQ(g_d3dApp->viewport.Width, 64u);
  device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF405060, 1.0f, 0);
  ASSERT_EQ(D3D_SetRenderTarget(nullptr), D3D_OK);
  EXPECT_EQ(g_d3dApp->viewport.Width, 1280u);
  EXPECT_EQ(ReadLevel(device, target->Texture2D()).at(10, 10), 0xFF405060u);
  // Restore without a backup (as after a failed backup) fills opaque black.
  target->texture->Release();
  target->texture = nullptr;
  ASSERT_EQ(target->Restore(), D3D_OK);
  // Black instead of 0xFF405060 shows that this is a new, filled texture and not the old contents.
  EXPECT_EQ(ReadLevel(device, target->Texture2D()).at(10, 10), 0xFF000000u);
  target->Release();
}

TEST_P(TextureTest, ARotatedQuadTurnsAboutItsCentre) {
  D3DTexture* t = nullptr;
  ASSERT_EQ(CreateBlankTexture(&t, 8, 8, 0, D3DFMT_X8R8G8B8, D3DPOOL_DEFAULT), D3D_OK);
  ASSERT_EQ(t->ColorFill(nullptr, 0xFF00FF00), D3D_OK);
  PrepareQuadDrawing();
  // 40 x 10 turned by a quarter turn about (120, 105) stands 10 x 40.
  const float dest[4] = {100, 100, 140, 110};
  ASSERT_EQ(t->DrawQuad(dest, nullptr, 0xFFFFFFFF, 1.5707964f), D3D_OK);
  t->Release();
  if (!Gl()) return;
  const Pixels p = ReadBackBuffer(device);
  // The turned quad spans x 115 to 125 and y 85 to 125. The first two points lie inside it but
  // outside the unturned one; the last two were inside 100 to 140 and must now be background.
  EXPECT_EQ(p.at(120, 87), 0xFF00FF00u);
  EXPECT_EQ(p.at(120, 123), 0xFF00FF00u);
  EXPECT_EQ(p.at(102, 105), 0xFF000000u);
  EXPECT_EQ(p.at(137, 105), 0xFF000000u);
}

TEST_P(TextureTest, FileTexturesLoadWithTheirMipLevelsAndShareByPath) {
  const std::string path = WritePng(dir, "icons.png", 32, 32, Solid(0xFFFFFFFF));
  varune::graphic::file_texture_t a(path, 3), b(path, 1);
  ASSERT_EQ(a.load(), D3D_OK);
  EXPECT_EQ(TextureMipLevels, 1);  // put back
  ASSERT_NE(a.texture, nullptr);
  EXPECT_EQ(a.d3d_texture()->GetLevelCount(), 3u);
  ASSERT_EQ(b.load(), D3D_OK);
  // b asked for one level but gets the texture already loaded with three: a shared path decides,
  // not the number of levels.
  EXPECT_EQ(a.texture, b.texture);
  EXPECT_EQ(a.texture->refCount, 2);
  // Dropping the holder gives back b's reference and leaves the texture to a.
  b.holder.reset();
  EXPECT_EQ(a.texture->refCount, 1);
  // Without mip-mapping a new load asks for one level.
  MipMapAllowed = 0;
  // The file holds a single letter, so it exists but cannot be decoded; the failed load must leave
  // the texture pointer null.
  varune::graphic::file_texture_t c(dir.write("other.png", "x").string(), 3);
  EXPECT_NE(c.load(), D3D_OK);
  EXPECT_EQ(c.texture, nullptr);
  // A second file is needed, because icons.png is still held by a and would be shared with its
  // three levels.
  const std::string second = WritePng(dir, "second.png", 32, 32, Solid(0xFFFFFFFF));
  varune::graphic::file_texture_t d(second, 3);
  ASSERT_EQ(d.load(), D3D_OK);
  EXPECT_EQ(d.d3d_texture()->GetLevelCount(), 1u);
}

TEST_P(TextureTest, TexturesLoadThroughTheImageCacheUnlessBypassed) {
  const std::string path = WritePng(dir, "cached.png", 8, 8, Quadrants(8, 8));
  EnableImageCache = 1;
  ClearImageCache();
  D3DTexture *a = nullptr, *b = nullptr;
  // Flag 1 passes over existing textures, so the second request has to load again and reaches the
  // image cache: the first lookup misses, the second hits.
  ASSERT_EQ(GetTexture(path.c_str(), &a, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT), D3D_OK);
  ASSERT_EQ(GetTexture(path.c_str(), &b, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT), D3D_OK);
  EXPECT_EQ(GetImageCacheStats().hits, 1u);
  EXPECT_EQ(a->format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(ReadLevel(device, b->Texture2D()).px, ReadLevel(device, a->Texture2D()).px);
  EXPECT_EQ(ReadLevel(device, a->Texture2D()).at(6, 1), 0xFF00FF00u);
  ImageCacheBypass = 1;
  D3DTexture* c = nullptr;
  ASSERT_EQ(GetTexture(path.c_str(), &c, 1, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT), D3D_OK);
  ImageCacheBypass = 0;
  // Still 2 after three loads: the bypassed one did not even look.
  EXPECT_EQ(GetImageCacheStats().lookups, 2u);
  for (D3DTexture* t : {a, b, c}) t->Release();
  // Destroying the device wrapper empties the cache and lets the converter
  // start again.
  EXPECT_EQ(WicState, 1);
  // The textures were released above, so what is left to check is the image cache and the state of
  // the converter.
  g_d3dApp->Destroy();
  g_d3dApp = nullptr;
  EXPECT_EQ(WicState, 0);
  EXPECT_EQ(GetImageCacheStats().entries, 0u);
}

TEST_P(TextureTest, DestroyingTheDeviceWrapperReleasesEveryTexture) {
  const std::string path = WritePng(dir, "left.png", 4, 4, Solid(0xFFFFFFFF));
  D3DTexture* t = nullptr;
  ASSERT_EQ(GetTexture(path.c_str(), &t, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT), D3D_OK);
  // Two references are now out. Destroy must end the texture regardless of the count, and the test
  // does not use t after that.
  t->AddRef();  // a second holder that never gives it back
  const std::size_t before = TextureCount();
  ASSERT_GE(before, 1u);
  g_d3dApp->Destroy();
  g_d3dApp = nullptr;
  EXPECT_EQ(TextureCount(), 0u);
  D3DTexture* none = nullptr;
  // Without a device wrapper a request fails with E_FAIL.
  EXPECT_EQ(GetTexture(path.c_str(), &none, 0, 0, D3DFMT_UNKNOWN, D3DPOOL_DEFAULT), E_FAIL);
}

// Runs each test above twice, with BackendName giving the suffix of the test's name.
INSTANTIATE_TEST_SUITE_P(Backends, TextureTest,
                         ::testing::Values(sys::gfx::Backend::OpenGL, sys::gfx::Backend::Null), BackendName);

}  // namespace
}  // namespace rendertest
