// Saves killed at seeded moments: every slot holds a whole save, every
// thumbnail is whole or absent, and the interrupt save is never lost.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <random>
#include <thread>

#include "data/dungeon_modes.h"
#include "data/game_record.h"
#include "data/save_file.h"
#include "data/saveload.h"
#include "data/slot_ops.h"
#include "data/thumbnail.h"
#include "render/d3d_app.h"
#include "render/texture.h"
#include "sys/gfx/direct3d.h"
#include "tests/data/record_builder.h"
#include "tests/data/save_fakes.h"
#include "tests/support/caps.h"
#include "tests/support/present_params.h"
#include "tests/support/self_child.h"

// Two tests work as a pair: one saves, loads, copies and exchanges slots in an endless loop, the
// other starts it as a child process, kills it with SIGKILL at a drawn moment and reads the files
// it left. Each pass of the child stamps its number k into both the script variables and the game
// record, so a file mixing two passes is recognised. All rounds share one save folder, so a child
// starts on what the killed one before it left, after recovery.
extern char** environ;

namespace varune::data {
namespace VARUNE_TEST_NS {

constexpr std::uint32_t kSerialVariable = 600;

using SaveKill = testsupport::SaveFixture;

// The save and the record agree on one serial: the file is one whole save.
int serial_of(const std::filesystem::path& path) {
  // Each negative result names the stage that failed, from -1 for an unreadable blob to -4 for
  // disagreeing serials; a whole save gives its k, which is 0 or more.
  const std::vector<std::uint8_t> blob = testsupport::ReadBytes(path);
  save_record_t r;
  if (!read_save_blob(blob.data(), blob.size(), r)) return -1;
  std::vector<script_variable_t> vars;
  if (!parse_script_chunk(r.section1.data(), r.section1.size(), vars) || vars.empty()) return -2;
  std::uint32_t chunk = 0;
  // Bytes 8 to 11 of the section hold the script chunk's length, and the game record starts right
  // behind the chunk.
  std::memcpy(&chunk, r.section1.data() + 8, 4);
  const std::uint8_t* cursor = r.section1.data() + chunk;
  if (!read_game_record(cursor, r.section1.data() + r.section1.size())) return -3;
  const int serial = static_cast<int>(vars[0].second);
  // Reads the state that read_game_record has just filled, so it must come after it. Pass 7 stores
  // Serial 7 and variable 8; 7 beside 7 gives -4.
  if (get_ivalue(kSerialVariable) != serial + 1) return -4;
  return serial;
}

// Started again by the test below: saves, moves and copies until killed.
TEST_F(SaveKill, Child) {
  const char* documents = std::getenv("VARUNE_SAVE_KILL_CHILD");
  if (!documents) GTEST_SKIP() << "runs only as the child of KilledSavesLeaveWholeSlots";
  ::setenv("VARUNE_USER_DIR", documents, 1);  // the parent's save folder
  sys::gfx::SelectBackend(sys::gfx::Backend::Null);
  ASSERT_TRUE(D3DApplication::Create(false));
  D3DPRESENT_PARAMETERS present = testsupport::WindowedPresent(D3DFMT_D16);
  ASSERT_EQ(g_d3dApp->QueryAdapter(0, D3DDEVTYPE_HAL), D3D_OK);
  ASSERT_EQ(g_d3dApp->SetDevice(&present, g_d3dApp->deviceType), D3D_OK);
  D3DTexture* shot = nullptr;
  ASSERT_EQ(CreateBlankTexture(&shot, 16, 9, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED), D3D_OK);
  story.shot.texture = shot;
  // Only a failed assertion or a signal ends this loop.
  for (int k = 0;; ++k) {
    story.vars = {{"Serial", static_cast<std::uint64_t>(k)}};
    story.shot.caption = "shot " + std::to_string(k);
    reset_game_state();
    // The sizes change from pass to pass, so shorter saves also replace longer ones: k = 199
    // builds 209 variables, k = 200 only 10.
    testsupport::BuildRecord({.variables = 10 + k % 200, .items = k % 40});
    set_ivalue(kSerialVariable, k + 1);
    ASSERT_EQ(save_game("normal", nullptr, false, false, true, 0), kSaveDone);
    ASSERT_EQ(SaveGameData(kSaveCommandBase + 3, false, true), kSaveDone);   // with its thumbnail
    ASSERT_EQ(save_game("auto", nullptr, true, false, false, 0), kSaveDone);  // the ring and save980
    ASSERT_EQ(save_game("camp", "resume", true, false, true, 1), kSaveDone);  // save111
    ASSERT_EQ(LoadGameData(kLoadCommandBase + 110, false), kSaveDone);       // → save311
    ASSERT_TRUE(copy_save_slot(5, 3));
    // On the first pass slot 6 is still empty, so save007 first appears here, at the end of the
    // pass; the parent waits for that file.
    ASSERT_TRUE(exchange_save_slots(5, 6));
  }
}

TEST_F(SaveKill, KilledSavesLeaveWholeSlots) {
  const std::string out = (root.path() / "child.txt").string();

  std::mt19937 draw(20261228);
  std::uniform_int_distribution<int> delay_us(0, 80000);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    const pid_t pid = testsupport::SpawnSelfTest("SaveKill.Child", "VARUNE_SAVE_KILL_CHILD=" + documents_dir(), out);
    ASSERT_GT(pid, 0);
    // The first round waits for a whole first pass.
    if (round == 0) {
      const auto end = testsupport::deadline(std::chrono::seconds(60));
      // A timeout does not fail here; the existence checks below do if nothing was saved.
      while (!std::filesystem::exists(save_path(7)) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(100000 + delay_us(draw)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // A normal exit means that an assertion failed in the child or that it skipped.
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own: " << testsupport::ReadBytes(out).size();

    for (int number : {4, 6, 7, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 311, 980}) {
      // Files may come from different passes, so serials are not compared between them.
      if (!std::filesystem::exists(save_path(number))) continue;
      EXPECT_GE(serial_of(save_path(number)), 0) << "save" << number << " is whole";
    }
    for (int slot : {3, 5, 6}) {
      if (!std::filesystem::exists(snap_path(slot + 1))) continue;
      const std::vector<std::uint8_t> b = testsupport::ReadBytes(snap_path(slot + 1));
      EXPECT_TRUE(check_thumbnail(b.data(), b.size(), slot)) << "thumbnail of slot " << slot;
    }
    // Loading turns save111 into save311, and a kill midway may leave both.
    EXPECT_TRUE(std::filesystem::exists(save_path(111)) || std::filesystem::exists(save_path(311)))
        << "the interrupt save is kept";
    EXPECT_TRUE(std::filesystem::exists(save_path(4)));

    // The next start removes what the killed run left.
    ASSERT_TRUE(recover_interrupt_save());
    for (const auto& e : std::filesystem::directory_iterator(save_dir())) {
      const std::string n = e.path().filename().string();
      EXPECT_EQ(n.find(".tmp"), std::string::npos) << n;
      EXPECT_EQ(n.find("save112"), std::string::npos) << n;
    }
  }
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::data
