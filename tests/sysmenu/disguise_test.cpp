// The window disguise: which kind the settings give, what it mutes and
// pauses, the questions that end it or close the game, and the minimised
// kind's way back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/music.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "sys/dialog.h"
#include "sys/main_window.h"
#include "sys/message_queue.h"
#include "sysmenu/disguise.h"

namespace VARUNE_TEST_NS {

namespace sm = varune::sysmenu;

class Disguise : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = {WindowMode, WindowDisguiseType, FullScreenDisguiseType, SoundMasterMaximum, MusicLevelCap};
    SoundMasterMaximum = -300;
    MusicLevelCap = 8000;
    sys::ResetMessageQueue();
    sys::SetDialogAnswerer([this](const sys::DialogModel& m) {
      asked.push_back(std::to_string(m.template_id) + " " + m.text + " default " + std::to_string(m.default_id));
      return answer;
    });
  }
  void TearDown() override {
    sm::end_disguise();
    sys::SetDialogAnswerer(nullptr);
    sys::ResetMessageQueue();
    WindowMode = saved.window;
    WindowDisguiseType = saved.window_type;
    FullScreenDisguiseType = saved.full_type;
    SoundMasterMaximum = saved.sound;
    MusicLevelCap = saved.music;
  }
  std::vector<std::string> Posted() {
    std::vector<std::string> out;
    sys::MSG msg{};
    while (sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_REMOVE))
      out.push_back(std::to_string(msg.message) + " " + std::to_string(msg.wParam));
    return out;
  }
  struct saved_t {
    bool window;
    int window_type, full_type;
    std::int32_t sound, music;
  } saved{};
  std::vector<std::string> asked;
  int answer = 7;
};

TEST_F(Disguise, SettingsChooseTheKindForTheScreenMode) {
  struct row_t {
    bool window;
    int window_type, full_type;
    sm::disguise_kind_t kind;
  };
  const row_t rows[] = {
      {true, 0, 1, sm::disguise_kind_t::none},      {false, 1, 0, sm::disguise_kind_t::none},
      {true, 1, 0, sm::disguise_kind_t::black},     {true, 2, 0, sm::disguise_kind_t::black},
      {false, 0, 3, sm::disguise_kind_t::minimised}, {true, 7, 0, sm::disguise_kind_t::black},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(std::to_string(r.window) + " " + std::to_string(r.window_type) + " " + std::to_string(r.full_type));
    WindowMode = r.window;
    WindowDisguiseType = r.window_type;
    FullScreenDisguiseType = r.full_type;
    EXPECT_EQ(sm::toggle_disguise(), r.kind != sm::disguise_kind_t::none);
    EXPECT_EQ(sm::active_disguise_kind(), r.kind);
    sm::end_disguise();
  }
}

TEST_F(Disguise, BlackScreenMutesUntilThePlayerAsksForTheGameBack) {
  WindowMode = true;
  WindowDisguiseType = 1;
  ASSERT_TRUE(sm::toggle_disguise());
  EXPECT_TRUE(sm::disguise_active());
  EXPECT_EQ(SoundMasterMaximum, -10000);
  EXPECT_EQ(MusicLevelCap, 0);
  EXPECT_TRUE(sm::disguise_allows_present());
  EXPECT_TRUE(asked.empty());
  // F1 again asks; "No" keeps the disguise.
  EXPECT_FALSE(sm::toggle_disguise());
  EXPECT_EQ(asked, std::vector<std::string>{"121 戻しますか？ default 7"});
  EXPECT_TRUE(sm::disguise_active());
  // A close asks too: "No" keeps the game, "Yes" closes (the disguise ends
  // first).
  asked.clear();
  EXPECT_EQ(sm::disguise_close(), 1);
  EXPECT_EQ(asked, std::vector<std::string>{"121 終了しますか？ default 7"});
  EXPECT_TRUE(sm::disguise_active());
  answer = 6;
  EXPECT_TRUE(sm::toggle_disguise());
  EXPECT_FALSE(sm::disguise_active());
  EXPECT_EQ(SoundMasterMaximum, -300);
  EXPECT_EQ(MusicLevelCap, 8000);
  ASSERT_TRUE(sm::toggle_disguise());
  EXPECT_EQ(sm::disguise_close(), 0);
  EXPECT_FALSE(sm::disguise_active());
  EXPECT_EQ(MusicLevelCap, 8000);
  // Without a disguise the shell's own close goes on.
  EXPECT_EQ(sm::disguise_close(), 2);
}

TEST_F(Disguise, TheMinimisedWindowComesBackWhenRestored) {
  WindowMode = true;
  WindowDisguiseType = 3;
  ASSERT_TRUE(sm::toggle_disguise());
  EXPECT_EQ(sm::active_disguise_kind(), sm::disguise_kind_t::minimised);
  // Restoring the window is the F1 command; in a window nothing is asked.
  EXPECT_EQ(sm::disguise_message(sys::MainWindow(), sys::WM_SIZE, sys::SIZE_MINIMIZED, 0), 1);
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(sm::disguise_message(sys::MainWindow(), sys::WM_SIZE, sys::SIZE_RESTORED, 0), 1);
  EXPECT_EQ(Posted(), std::vector<std::string>{"273 41027"});
  EXPECT_TRUE(sm::toggle_disguise());
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(sm::disguise_active());
  // In full screen it asks.
  WindowMode = false;
  FullScreenDisguiseType = 3;
  ASSERT_TRUE(sm::toggle_disguise());
  answer = 6;
  EXPECT_TRUE(sm::toggle_disguise());
  EXPECT_EQ(asked.size(), 1u);
}

}  // namespace VARUNE_TEST_NS
