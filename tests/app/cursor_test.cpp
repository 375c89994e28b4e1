/*
 * Checks the game's mouse cursor: which cell of the sheet is shown, when it is shown, and whether
 * the hardware, software or system cursor is used. The fixture writes a small sheet whose cells
 * have colours that tell column and frame, fills the cursor table and replaces the mouse and
 * window queries with its own. A test asks for a type with SetCursorType, lets UpdateCursor apply
 * it, and then reads the cursor state or a pixel of the cursor surface.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "app/cursor.h"
#include "app/cursor_table.h"
#include "platform/file_path.h"
#include "render/plane.h"
#include "render/texture.h"
#include "sys/image.h"
#include "tests/app/shell_fixture.h"

namespace apptest {
namespace VARUNE_TEST_NS {

constexpr int kCell = 8;
constexpr int kColumns = 5;
constexpr int kFrames = 3;

// Gives each cell its own opaque colour. Column 3, frame 2 has red 120 and green 160, which is
// 0xFF78A011. The largest values are 160, so neither channel spills into the next.
std::uint32_t CellColour(int column, int frame) {
  return 0xFF000000u | static_cast<std::uint32_t>(column * 40) << 16 | static_cast<std::uint32_t>(frame * 80) << 8 |
         0x11u;
}

// Only type 0 is animated here, with 3 frames of 100 ms. Tests that need another moving type
// change its entry themselves. The hot spots differ in x by type: type 3 has (3,1) and type 4 has
// (0,1).
CursorRecord Record(const char* name, const char* file) {
  CursorRecord r{};
  std::snprintf(r.name, sizeof r.name, "%s", name);
  std::snprintf(r.file, sizeof r.file, "%s", file);
  r.width = kCell;
  r.height = kCell;
  for (int t = 0; t < 16; ++t) {
    r.hot_spot[t] = {t % 4, 1};
    r.animation[t] = {1, 0};
  }
  r.animation[0] = {kFrames, 100};
  return r;
}

class CursorTest : public ShellTest {
 protected:
  void SetUp() override {
    ShellTest::SetUp();
    InstallFilePathTables();
    ReleaseCursor();
    GetCursorState() = CursorState{};
    GetCursorEnvironment() = CursorEnvironment{};
    GetCursorEnvironment().windowed = [this] { return windowed; };
    GetCursorEnvironment().mouse_in_window = [this] { return inside; };
    GetCursorEnvironment().mouse = [](int* x, int* y) {
      *x = 100;
      *y = 50;
      return true;
    };
    GetCursorEnvironment().system_cursor = [this](bool arrow) { system.push_back(arrow); };
    saved_image = CursorImage;
    WriteSheet("arrows");
    // The sheet "other" is named but not written yet, and "*" as the file name selects the system
    // cursor.
    CursorTable() = {Record("one", "arrows"), Record("two", "other"), Record("system", "*")};
    CursorImage = 0;
    services().shell = &real;
    MakeDirect3D(true);
  }
  void TearDown() override {
    // Released before the state is replaced, because the state holds the only pointers the release
    // can work from, and before the base class tears down.
    ReleaseCursor();
    GetCursorState() = CursorState{};
    GetCursorEnvironment() = DefaultCursorEnvironment();
    CursorTable().clear();
    CursorImage = saved_image;
    ShellTest::TearDown();
  }
  void WriteSheet(const std::string& name) {
    std::vector<std::uint32_t> pixels(kCell * kColumns * kCell * kFrames);
    for (int y = 0; y < kCell * kFrames; ++y) {
      for (int x = 0; x < kCell * kColumns; ++x) pixels[y * kCell * kColumns + x] = CellColour(x / kCell, y / kCell);
    }
    std::vector<std::uint8_t> png;
    ASSERT_TRUE(sys::EncodePng(pixels.data(), kCell * kColumns, kCell * kFrames, true, &png));
    const std::filesystem::path file = root.path() / "program" / "bmp" / (name + ".png");
    std::filesystem::create_directories(file.parent_path());
    // The temporary stream closes at the end of the statement, so the file is complete before a
    // cursor load reads it.
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(png.data()),
                                                static_cast<std::streamsize>(png.size()));
  }
  // The top-left pixel of the cell the hardware cursor holds.
  std::uint32_t HardwarePixel() {
    // Returns 0 when there is no surface or it cannot be locked. No cell has that value, since
    // their alpha is 0xFF.
    IDirect3DSurface9* s = GetCursorState().hardware;
    if (!s) return 0;
    D3DLOCKED_RECT r{};
    if (FAILED(s->LockRect(&r, nullptr, D3DLOCK_READONLY))) return 0;
    std::uint32_t p = 0;
    std::memcpy(&p, r.pBits, 4);
    s->UnlockRect();
    return p;
  }

  ShellPartsService real;
  bool windowed = true, inside = true;
  std::vector<bool> system;
  int saved_image = 2;
};

TEST_F(CursorTest, AnimationFrames) {
  struct Case {
    int frames;
    std::uint32_t interval;
    double time;
    int frame;
  };
  // The frame is the number of whole intervals passed, modulo the frame count. At 0.25 s, 250 /
  // 100 gives 2; at 0.35 s, 3 wraps to 0.
  const Case cases[] = {{3, 100, 0.25, 2}, {3, 100, 0.35, 0}, {3, 100, 0.05, 0}, {3, 100, 0.15, 1},
                        {1, 100, 0.25, 0}, {1, 100, 5.0, 0},   {3, 0, 0.25, 0}};  // an interval of 0: still
  for (const Case& c : cases) {
    CursorTable()[0].animation[1] = {c.frames, c.interval};
    EXPECT_EQ(CursorFrameAt(0, 1, c.time), c.frame) << c.frames << " " << c.interval << " " << c.time;
  }
  // Through UpdateCursor: the cell follows the accumulated time.
  SetCursorType(1);
  CursorTable()[0].animation[1] = {3, 100};
  ASSERT_EQ(UpdateCursor(0.25), 1);
  EXPECT_EQ(GetCursorState().frame, 2);
  EXPECT_EQ(HardwarePixel(), CellColour(1, 2));
  // The times add up: 0.25 + 0.10 is 0.35 s, which wraps to frame 0.
  ASSERT_EQ(UpdateCursor(0.10), 1);
  EXPECT_EQ(GetCursorState().frame, 0);
  EXPECT_EQ(HardwarePixel(), CellColour(1, 0));
}

TEST_F(CursorTest, TypesAndDisguise) {
  // The first request is 4, the ordinary cursor: column 0, shown.
  ASSERT_EQ(UpdateCursor(0), 1);
  EXPECT_EQ(GetCursorState().applied_type, 4);
  EXPECT_EQ(HardwarePixel(), CellColour(0, 0)) << "type 4 draws column 0";
  ShowGameCursor(true, false);
  EXPECT_TRUE(GetCursorState().shown);
  // Type 0 is no cursor, though its column is 0 too.
  SetCursorType(0);
  ASSERT_EQ(UpdateCursor(0), 1);
  EXPECT_EQ(GetCursorState().applied_type, 0);
  EXPECT_FALSE(GetCursorState().shown);
  // SetCursorType(4) applies the request again at once.
  SetCursorType(4);
  // Still 0, because 4 applies the stored request again, and that request is type 0.
  EXPECT_EQ(GetCursorState().applied_type, 0);

  SetCursorType(3);
  UpdateCursor(0);
  EXPECT_EQ(HardwarePixel(), CellColour(3, 0));
  menu.disguised = true;
  UpdateCursor(0);
  EXPECT_EQ(GetCursorState().applied_type, 0) << "a disguise hides the cursor";
  EXPECT_FALSE(GetCursorState().shown);
  menu.disguised = false;

  // A type past the sheet's 16 is drawn as the ordinary cursor.
  SetCursorType(40);
  EXPECT_EQ(UpdateCursor(0), 1);
  EXPECT_EQ(GetCursorState().applied_type, 4);
  EXPECT_EQ(HardwarePixel(), CellColour(0, 0));
}

TEST_F(CursorTest, StillWhileTheMouseIsOutside) {
  CursorTable()[0].animation[2] = {3, 100};
  SetCursorType(2);
  ASSERT_EQ(UpdateCursor(0.05), 1);
  inside = false;
  // A return of 0 means nothing was updated. The 0.5 s are dropped, so the time is still 0.05 and
  // later becomes 0.15.
  EXPECT_EQ(UpdateCursor(0.5), 0);
  EXPECT_DOUBLE_EQ(GetCursorState().time, 0.05);
  windowed = false;  // full screen: the window is everywhere
  EXPECT_EQ(UpdateCursor(0.1), 1);
  EXPECT_DOUBLE_EQ(GetCursorState().time, 0.15);
}

TEST_F(CursorTest, SetChangesAndBadSheets) {
  SetCursorType(1);
  ASSERT_EQ(UpdateCursor(0), 1);
  D3DPlane* first = GetCursorState().sheet;
  ASSERT_NE(first, nullptr);
  // Another set loads its own sheet at the next frame.
  WriteSheet("other");
  CursorImage = 1;
  ASSERT_EQ(UpdateCursor(0), 1);
  EXPECT_EQ(GetCursorState().applied_set, 1);
  EXPECT_EQ(GetCursorState().requested_type, 1) << "the request survives the set change";
  EXPECT_NE(GetCursorState().sheet, nullptr);
  // A sheet that does not load falls back to set 0.
  std::filesystem::remove(root.path() / "program" / "bmp" / "other.png");
  // Without the release the sheet already loaded would stay in use and the missing file would not
  // be noticed.
  ReleaseCursor();
  SetCursorType(1);
  // The failed load only changes CursorImage to 0. The sheet of set 0 is loaded by the next
  // update.
  EXPECT_EQ(UpdateCursor(0), 0);
  EXPECT_EQ(CursorImage, 0);
  EXPECT_EQ(UpdateCursor(0), 1);
  EXPECT_EQ(GetCursorState().applied_set, 0);
  // The system cursor: no cursor for 0 and 4, the arrow otherwise.
  CursorImage = 2;
  system.clear();
  UpdateCursor(0);
  SetCursorType(0);
  UpdateCursor(0);
  // The true is the arrow for type 1, which is still requested, and the last false is for type 0.
  EXPECT_EQ(system, (std::vector<bool>{false, true, false}));
  ShowGameCursor(true, false);
  EXPECT_FALSE(GetCursorState().shown);
}

TEST_F(CursorTest, HardwareCursorShowsAfterTheFirstMove) {
  SetCursorType(1);
  ASSERT_EQ(UpdateCursor(0), 1);
  EXPECT_FALSE(GetCursorState().shown) << "the show request starts false";
  // Cleared so that the list holds only the call made by the mouse move.
  system.clear();
  sys::SendMessage(window, sys::WM_MOUSEMOVE, 0, sys::MAKELPARAM(10, 20));
  EXPECT_TRUE(GetCursorState().shown);
  EXPECT_EQ(system, (std::vector<bool>{false})) << "the system pointer goes away";
  // A move over the window's frame hides the game cursor again.
  CursorFrameMouseMove();
  EXPECT_FALSE(GetCursorState().shown);
}

TEST_F(CursorTest, SoftwareCursor) {
  // Caps of 0 mean the device offers no hardware cursor, so the software one is chosen.
  g_d3dApp->caps.CursorCaps = 0;
  ASSERT_FALSE(UseHardwareCursor());
  SetCursorType(4);
  // The cursor is made by SetCursorType(4) itself, without an UpdateCursor.
  ASSERT_NE(GetCursorState().software, nullptr);
  EXPECT_EQ(GetCursorState().hardware, nullptr);
  // The pointer is at (100,50) and the hot spot is (0,1), so the picture belongs at (100,49).
  DrawSoftwareCursor();  // at the pointer less the hot spot of type 4

  // The software cursor's sheet and texture hold one bit of alpha and five
  // of each colour: 0xFF000011 is 0x8002.
  IDirect3DSurface9* level = nullptr;
  ASSERT_EQ(GetCursorState().software->Texture2D()->GetSurfaceLevel(0, &level), D3D_OK);
  D3DSURFACE_DESC desc{};
  level->GetDesc(&desc);
  EXPECT_EQ(desc.Format, D3DFMT_A1R5G5B5);
  D3DLOCKED_RECT locked{};
  ASSERT_EQ(level->LockRect(&locked, nullptr, D3DLOCK_READONLY), D3D_OK);
  std::uint16_t pixel = 0;
  std::memcpy(&pixel, locked.pBits, 2);
  level->UnlockRect();
  // GetSurfaceLevel added a reference, which has to be given back here.
  level->Release();
  // The alpha bit gives 0x8000, and blue 0x11 shifted right by 3 gives 2.
  EXPECT_EQ(pixel, 0x8002u);
  GetCursorState().sheet->surface->GetDesc(&desc);
  EXPECT_EQ(desc.Format, D3DFMT_A1R5G5B5);

  // A sheet of the other format is not copied: the cursor is released and
  // the next frame loads the sheet again for the hardware cursor.
  g_d3dApp->caps.CursorCaps = 1;
  SetCursorType(4);
  EXPECT_EQ(GetCursorState().sheet, nullptr);
  EXPECT_EQ(UpdateCursor(0), 1);
  GetCursorState().sheet->surface->GetDesc(&desc);
  EXPECT_EQ(desc.Format, D3DFMT_A8R8G8B8);
  EXPECT_EQ(HardwarePixel(), CellColour(0, 0));
}

}  // namespace VARUNE_TEST_NS
}  // namespace apptest
