// Scene effect, staff roll, online, effect test and fixed-answer script
// functions.
#include <string>
#include <vector>

#include "platform/program_info.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "script/bind/system_calls.h"
#include "script/scene_state.h"
#include "sys/opener.h"
#include "tests/script/lua_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace VARUNE_TEST_NS {

namespace scene = varune::scene;
using scripttest::Call;

// The scene state is shared by the whole process. It is reset before and after each test, so
// neither an earlier test nor this one can pass settings on.
class SceneEffect : public scripttest::LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    scene::state() = {};
  }
  void TearDown() override {
    scene::state() = {};
    LuaFixture::TearDown();
  }
};

TEST_F(SceneEffect, InfoSetsTheAreaAndTextureOfTheType) {
  ASSERT_EQ(run("_SceneSetInfo(1, 0, 0, 0, '')"), "");
  // A reference into the shared state, so every later call shows through it without fetching it
  // again.
  const scene::description_t& d = scene::state().info;
  // With an empty name the type supplies the texture, and type 1 also brings its own area of 50,
  // 20 and -20.
  EXPECT_EQ(d.texture, "firefly");
  EXPECT_EQ(d.extent_x, 50);
  EXPECT_EQ(d.top, 20);
  EXPECT_EQ(d.extent_z, 50);
  EXPECT_EQ(d.bottom, -20);
  // The single extent is used for both x and z.
  ASSERT_EQ(run("_SceneSetArea(30, 10, -10)"), "");
  EXPECT_EQ(d.extent_x, 30);
  EXPECT_EQ(d.extent_z, 30);
  EXPECT_EQ(d.top, 10);
  EXPECT_EQ(d.bottom, -10);
  ASSERT_EQ(run("_SceneSetInfo(7, 1.5, 2, 3, '*x')"), "");
  // Type 7 uses its own texture in place of '*x', whereas type 3 below takes the name it is given.
  EXPECT_EQ(d.texture, "ball_02");
  EXPECT_EQ(d.extent_x, 30) << "type 7 keeps the area";
  EXPECT_EQ(d.value_a, 1.5f);
  ASSERT_EQ(run("_SceneSetInfo(3, 0, 0, 0, 'snow')"), "");
  EXPECT_EQ(d.texture, "snow");
  // Type 3 sets its own area again, replacing the 10 and -10 set by _SceneSetArea.
  EXPECT_EQ(d.top, 50);
  EXPECT_EQ(d.bottom, -50);
}

TEST_F(SceneEffect, CameraJumpsWithoutTimeAndTurnsFromThePreviousAngles) {
  ASSERT_EQ(run("_SceneSetCamera(0, 10, 20, 30)"), "");
  const scene::camera_t& c = scene::state().camera;
  // With time 0 both ends of the turn get the new angles, so nothing is left to move. Angles are
  // given in degrees and stored in radians.
  EXPECT_FLOAT_EQ(c.from[0], 10 * scene::kDegree);
  EXPECT_FLOAT_EQ(c.to[2], 30 * scene::kDegree);
  ASSERT_EQ(run("_SceneSetCamera(2, 40, 50, 60)"), "");
  // The turn starts at the earlier target: for index 1 it runs from 20 to 50 degrees over a time
  // of 2.
  EXPECT_FLOAT_EQ(c.from[1], 20 * scene::kDegree);
  EXPECT_FLOAT_EQ(c.to[1], 50 * scene::kDegree);
  EXPECT_EQ(c.time, 2);
  EXPECT_EQ(c.elapsed, 0);
  ASSERT_EQ(run("_SceneSetFov(90)"), "");
  // 0.017453292 is pi / 180, so 90 degrees are stored as about 1.5708.
  EXPECT_FLOAT_EQ(scene::state().fov, 90 * 0.017453292f);
}

TEST_F(SceneEffect, ActiveOnlyBetweenExecAndRelease) {
  EXPECT_EQ(eval("_SceneIsActive()"), "false");
  ASSERT_EQ(run("_SceneSetActive(true)"), "");
  EXPECT_EQ(eval("_SceneIsActive()"), "false") << "no scene to switch";
  ASSERT_EQ(run("_SceneSetInfo(1, 0, 0, 0, ''); _SceneExec(true)"), "");
  EXPECT_EQ(eval("_SceneIsActive()"), "true");
  EXPECT_EQ(eval("_SceneIsVisible()"), "true");
  ASSERT_EQ(ports.scene.calls.size(), 3u);
  EXPECT_EQ(ports.scene.calls[0], (Call{"create", {}}));
  // The directory in front depends on where the program runs, so only the tail of the path is
  // compared.
  EXPECT_NE(ports.scene.calls[1].args[0].find("bmp/effect/firefly"), std::string::npos);
  EXPECT_EQ(ports.scene.calls[2], (Call{"warm_up", {"50"}}));
  ASSERT_EQ(run("_SceneSetVisible(false); _SceneExec(false)"), "");
  // Only one call is added to the three before, so running _SceneExec again keeps the existing
  // scene.
  EXPECT_EQ(ports.scene.calls.size(), 4u) << "no second scene, no warm-up";
  ASSERT_EQ(run("_SceneRelease()"), "");
  EXPECT_EQ(eval("_SceneIsActive()"), "false");
  EXPECT_EQ(ports.scene.calls.back(), (Call{"destroy", {}}));
  // A type without a warm-up entry is not warmed.
  ASSERT_EQ(run("_SceneSetInfo(9, 0, 0, 0, 'x'); _SceneExec(true); _SceneRelease()"), "");
  // A warm-up of type 9 would have been recorded with the single argument "0", so no call may
  // carry exactly that.
  for (const Call& c : ports.scene.calls) EXPECT_NE(c.args, std::vector<std::string>{"0"}) << c;
}

class MiscFunctions : public scripttest::LuaFixture {
 protected:
  // The spawn function captures this test, so it is removed before the test goes. The effect scene
  // is released through Lua and therefore before the base class closes the state.
  void TearDown() override {
    sys::SetOpenerSpawnForTest(nullptr);
    run("EFFTEST_Release()");
    LuaFixture::TearDown();
  }
  std::vector<std::vector<std::string>> spawned;
  // Records the command line instead of starting a program, so no browser opens during the test.
  void catch_spawns() {
    sys::SetOpenerSpawnForTest([this](const std::vector<std::string>& argv) {
      spawned.push_back(argv);
      return 0;
    });
  }
};

TEST_F(MiscFunctions, ShowWebSiteOpensExactlyTheAddressOrAFixedPage) {
  catch_spawns();
  // Kinds run from 0 to 9. Values just outside do nothing, even with a usable address.
  ASSERT_EQ(run("_ShowWebSite(10, 'x'); _ShowWebSite(-1, 'https://a.invalid/')"), "");
  EXPECT_TRUE(spawned.empty());
  ASSERT_EQ(run("_ShowWebSite(0, 'https://example.invalid/')"), "");
  ASSERT_EQ(spawned.size(), 1u);
  // The address is one argument of its own and reaches the opener unchanged, query included.
  EXPECT_EQ(spawned[0], (std::vector<std::string>{"xdg-open", "https://example.invalid/"}));
  ASSERT_EQ(run("_ShowWebSite(0, 'http://example.invalid/page?a=1')"), "");
  ASSERT_EQ(spawned.size(), 2u);
  EXPECT_EQ(spawned[1][1], "http://example.invalid/page?a=1");
  // Kinds 1 to 9 open a fixed page and ignore the text passed in.
  for (int kind = 1; kind <= 9; ++kind) {
    ASSERT_EQ(run("_ShowWebSite(" + std::to_string(kind) + ", 'ignored')"), "");
    EXPECT_EQ(spawned.back()[1].rfind("https://", 0), 0u) << kind;
  }
  // Two addresses of kind 0 and nine fixed pages.
  EXPECT_EQ(spawned.size(), 11u);
  // Only http and https addresses without control characters pass. A leading "-" would be read as
  // an option by the opener, and the doubled backslash becomes a real newline inside the Lua
  // string.
  for (const char* bad : {"-x", "file:///etc/passwd", "javascript:x", "https://a.invalid/\\nq"}) {
    ASSERT_EQ(run(std::string("_ShowWebSite(0, '") + bad + "')"), "") << bad;
  }
  EXPECT_EQ(spawned.size(), 11u);
  EXPECT_TRUE(log.contains("_ShowWebSite: refused \"-x\""));
}

TEST_F(MiscFunctions, QueryNameReadsTheVersionRecord) {
  EXPECT_EQ(eval("_QueryName(1)"), GetFileDescription());
  EXPECT_EQ(eval("_QueryName(2)"), GetProductName());
  EXPECT_EQ(eval("_QueryName(3)"), GetCompanyName());
  // Numbers outside 1 to 3 give an empty string, not an error.
  EXPECT_EQ(eval("_QueryName(4)"), "");
  EXPECT_EQ(eval("_QueryName(0)"), "");
}

TEST_F(MiscFunctions, UrlEncodeIsBoundedWithoutCuttingAnEscape) {
  EXPECT_EQ(eval("_UrlEncode('a b/c')"), "a%20b%2Fc");
  // Plain letters need no escape, so the text is cut at exactly 4095 characters.
  EXPECT_EQ(number("#_UrlEncode(string.rep('a', 5000))"), 4095);
  EXPECT_LE(number("#_UrlEncode(string.rep(' ', 5000))"), 4095);
  const std::string cut = varune::bind::url_encode_bounded(std::string(5000, ' '), 4095);
  // A space takes three characters. 4095 is 3 * 1365, so the remainder is 0 and 1365 whole escapes
  // fill the limit.
  EXPECT_EQ(cut.size(), 4095u - 4095u % 3);
  EXPECT_EQ(cut.substr(cut.size() - 3), "%20");
  EXPECT_EQ(eval("_EncodeBase64('abc', false)"), "YWJj");
}

TEST_F(MiscFunctions, OnlineAnswersComeFromTheShell) {
  // ConnectNetwork is a global setting, so it is put back below. The checks between are EXPECT,
  // which do not leave the test before that happens.
  const int saved = ConnectNetwork;
  ports.shell.logged_in = true;
  ConnectNetwork = 0;
  // Both are needed: the shell reports a login, but the setting must allow going online too.
  EXPECT_EQ(eval("IsLogin()"), "false") << "going online is not allowed";
  ConnectNetwork = 1;
  EXPECT_EQ(eval("IsLogin()"), "true");
  ConnectNetwork = saved;
  EXPECT_EQ(eval("_RequestGameServer('rank', 'a=1')"), "answer to rank with a=1");
  ports.shell.update_result = true;
  EXPECT_EQ(eval("CheckUpdate()"), "true");
}

TEST_F(MiscFunctions, FixedAnswers) {
  // Joined into one string, so a single comparison covers all seven answers.
  EXPECT_EQ(eval("IsDebug()") + eval("IsLeague()") + eval("IsSkipBattle()") + eval("IsSkipTrain()") +
                eval("IsEntryRanking()") + eval("_IsSteam()") + eval("BTL_ApplyImported()"),
            "falsefalsefalsefalsefalsefalsefalse");
  EXPECT_EQ(number("get_btlskipmode_id()") + number("_GetDastrel()") + number("_GetPelnord()"), 0);
  EXPECT_EQ(number("_GetBrevane()"), 1);
  EXPECT_EQ(eval("get_btlskipmode_text(3)"), "");
}

TEST_F(MiscFunctions, EffectTestKeepsOneSceneAndNeedsOne) {
  EXPECT_EQ(eval("_EFFTEST_AddObject('a', 1, 2, 3, 4, 5, 6, 7, 8, 9)"), "false");
  EXPECT_EQ(eval("EFFTEST_Begin()"), "false");
  ASSERT_EQ(run("EFFTEST_Capture(); EFFTEST_SetEnable(true)"), "");
  // Without a scene the calls stop in the binding and never reach the port.
  EXPECT_TRUE(ports.efftest.calls.empty());
  EXPECT_EQ(eval("EFFTEST_Create('field', 'x')"), "true");
  EXPECT_EQ(eval("EFFTEST_Create('field2', 'y')"), "true");
  // live is what was created less what was released, so a forgotten release would show as 2.
  EXPECT_EQ(ports.efftest.live, 1) << "the second create released the first";
  EXPECT_EQ(eval("_EFFTEST_AddObject('a', 1, 2, 3, 4, 5, 6, 7, 8, 9.5)"), "true");
  // The arguments arrive in their order, and 9.5 shows that fractions are kept.
  EXPECT_EQ(ports.efftest.calls.back(), (Call{"add_object", {"a", "1", "2", "3", "4", "5", "6", "7", "8", "9.5"}}));
  EXPECT_EQ(eval("EFFTEST_Begin()"), "true");
  ASSERT_EQ(run("EFFTEST_Release(); EFFTEST_Release()"), "");
  // The second release finds no scene and does nothing; otherwise the number would drop below 0.
  EXPECT_EQ(ports.efftest.live, 0);
  ports.efftest.usable = false;
  EXPECT_EQ(eval("EFFTEST_Create('field', 'x')"), "false");
  EXPECT_EQ(ports.efftest.live, 0) << "an unusable scene is released again";
}

// The directory is declared first, so it exists before the variable points to it and is removed
// only after the variable is restored.
class StaffRoll : public scripttest::LuaFixture {
 protected:
  testsupport::TempDir config_dir;
  testsupport::ScopedEnv config{"VARUNE_CONFIG_DIR", config_dir.path().string()};
};

TEST_F(StaffRoll, TheFirstRollCannotBeSkippedTheNextCan) {
  EXPECT_EQ(eval("_BeginStaffroll('staff', true)"), "true");
  std::uint32_t v = 0;
  // v starts at 0, so the 1 can only come from the value the first roll stored.
  ASSERT_TRUE(ReadRegistryValue(HKEY_CURRENT_USER, "main", "StaffSkip", &v, 4, nullptr));
  EXPECT_EQ(v, 1u);
  EXPECT_EQ(eval("_BeginStaffroll('staff', false)"), "true");
  // The first argument is the flag from the script, the second says whether the roll may be
  // skipped: false the first time, true once StaffSkip is stored.
  const std::vector<Call> expected = {{"create_staff_screen", {"true", "false"}},
                                      {"begin_staff_roll", {"staff"}},
                                      {"create_staff_screen", {"false", "true"}},
                                      {"begin_staff_roll", {"staff"}}};
  EXPECT_EQ(ports.title.calls, expected);
  ports.title.staff_result = false;
  EXPECT_EQ(eval("_BeginStaffroll('missing', true)"), "false");
  EXPECT_TRUE(log.contains("staffroll begin error(new CStaffRoll)"));
}

}  // namespace VARUNE_TEST_NS
