/*
 * Checks the queue of story-script calls that a scene holds, and the choice of the script file
 * they go to. runner_t puts lambdas into the global script port, so a test decides which labels
 * start a story and sees each call made. A started story puts a screen on top of the scene;
 * clearing runner.screens ends it. Frame drives the stepping, where calls and completions run,
 * while the tests call draw themselves to watch the token that keeps the scene busy.
 */
#include "vlib/story_holder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "platform/file_path.h"
#include "scene_fixture.h"
#include "vlib/lua_call.h"
#include "vlib/pre_shared.h"
#include "vlib/script_host_port.h"

namespace VARUNE_TEST_NS {

using namespace scenetest;
using varune::string_t;
using varune::core::has_adv_t;
using varune::pre_shared::make_pre_shared;
using strings = std::vector<std::string>;

constexpr double kFrame = 1.0 / 60.0;

// The story screen a started call puts on the process stack.
class story_screen_t : public CProcess {
 public:
  story_screen_t() : CProcess("Script") {}
};

// Stand-ins for the script runner and the story scene: call frames (the
// innermost last), a Lua state, a label call that records its arguments
// and starts a story scene for the labels named in `starts`, and the read
// modes.
struct runner_t {
  // The lambdas capture this, so the object must stay in place while they are installed; the
  // destructor puts the default port back for the same reason.
  runner_t() {
    varune::script_host::port_t& p = varune::script_host::port();
    p.state = [this] { return state; };
    // Depth 0 is the innermost frame, the last in the vector: with title and stage03, depth 0
    // gives stage03, 1 gives title and 2 gives null, which ends the walk.
    p.frame_name = [this](int depth) -> const char* {
      if (depth < 0 || static_cast<std::size_t>(depth) >= frames.size()) return nullptr;
      return frames[frames.size() - 1 - static_cast<std::size_t>(depth)].c_str();
    };
    p.call_script_label = [this](const char* path, const char* label) {
      calls.push_back(std::string(path) + "[" + label + "]");
      for (const std::string& s : starts) {
        if (s == label) {
          // The screen exists before the call returns 1, so the scene is already covered when its
          // caller goes on.
          screens.push_back(std::make_unique<story_screen_t>());
          return 1;
        }
      }
      return 0;
    };
    p.fast_forward_choice = [this] { return choice; };
    p.toggle_fast_forward = [this] {
      ++toggles;
      choice = false;
    };
    p.stop_auto_mode = [this] { auto_mode = false; };
  }
  ~runner_t() { varune::script_host::port() = varune::script_host::default_port(); }

  std::vector<std::string> frames;
  lua_State* state = nullptr;
  strings calls;
  strings starts;
  std::vector<std::unique_ptr<story_screen_t>> screens;
  bool choice = false;
  int toggles = 0;
  bool auto_mode = false;
};

// A battle-like scene: a stepping core with the story-script holder.
class battle_t : public varune::core::stepping::core_t, public has_adv_t {
 public:
  // The core base has to stay first in the base list, because has_adv_t is handed a reference to
  // it. Attaching waits for the constructor body, when both bases are complete.
  explicit battle_t(const std::shared_ptr<battle_t>& self)
      : varune::core::stepping::core_t(self, nullptr, nullptr), has_adv_t(static_cast<core_t&>(*this)) {
    holder_adv = this;
    attach();
  }
};

std::string script_path(const char* name) {
  const char* p = GetFilePath(CurrentDataPathTable, 7, name);
  // A null path becomes an empty string, as building a std::string from null is undefined.
  return p ? p : "";
}

class StoryHolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallFilePathTables();
    // Has to come before the scene is made, because the scene takes its default file from the
    // innermost frame at that moment.
    runner.frames = {"title", "stage03"};
    scene = make_pre_shared<battle_t>();
    body = std::make_unique<body_t>("Battle", scene);
    probe = add_probe(*scene);
  }
  // A scene that ends may still run a held completion, which writes to noted. As the last member,
  // noted would be destroyed before the scene, so the scene has to go here.
  void TearDown() override {
    probe.reset();
    body.reset();
    scene.reset();
  }
  void Frame() {
    shell.new_poll();
    body->Update(kFrame);
  }
  // The completion and `before` callbacks note their names here.
  has_adv_t::queued_call_t call(const char* label, const char* file = "") {
    has_adv_t::queued_call_t c;
    c.label = string_t(label);
    c.file = string_t(file);
    // Captures the pointer and not the text, so label must outlive the call; the tests pass
    // literals.
    c.before = [this, label] { noted.push_back(std::string("before ") + label); };
    c.completion = [this, label] { noted.push_back(std::string("done ") + label); };
    return c;
  }
  std::size_t live_tokens() const {
    std::size_t n = 0;
    // The list holds weak references, and a dropped token can leave its entry behind, so only
    // those still alive count.
    for (const auto& t : scene->busy_tokens.tokens) n += !t.expired();
    return n;
  }

  shell_t shell;
  runner_t runner;
  std::shared_ptr<battle_t> scene;
  std::unique_ptr<body_t> body;
  std::shared_ptr<probe_t> probe;
  strings noted;
};

// "intro" starts nothing, so the same step goes on to "talk". That one starts a story and ends the
// run, with "outro" left in the queue.
TEST_F(StoryHolderTest, CallThatStartsAStoryStopsTheFramesSteppingAndKeepsTheRestQueued) {
  EXPECT_EQ(scene->default_file.view(), script_path("stage03"));
  const std::string file = script_path("stage03");
  runner.starts = {"talk"};
  runner.auto_mode = true;
  scene->queue_call(call("intro"));
  scene->queue_call(call("talk", "event07"));
  scene->queue_call(call("outro"));

  Frame();
  EXPECT_EQ(runner.calls, (strings{file + "[intro]", script_path("event07") + "[talk]"}));
  EXPECT_EQ(noted, (strings{"before intro", "before talk"})) << "completions wait for a later step";
  EXPECT_TRUE(scene->in_call);
  ASSERT_EQ(scene->calls.size(), 1u);
  EXPECT_EQ(scene->calls.front().label.view(), "outro");
  EXPECT_FALSE(runner.auto_mode);
  EXPECT_EQ(live_tokens(), 1u) << "the queue keeps the scene busy";
  // The hook ran before the steps: they ran, but not as top-running ones.
  ASSERT_EQ(probe->steps.size(), 1u);
  EXPECT_FALSE(probe->steps[0].top_running);

  // While the story screen is on top nothing runs; the scene stays busy.
  noted.clear();
  EXPECT_TRUE(scene->draw(body.get()));
  Frame();
  EXPECT_EQ(runner.calls.size(), 2u);
  EXPECT_TRUE(noted.empty()) << "the scene is not top-running";

  // The story ends: the held completion runs once, then the last call,
  // whose completion runs at the end of the step.
  runner.screens.clear();
  Frame();
  // "done intro" is missing because the completion of "talk" took its place before it could run.
  EXPECT_EQ(noted, (strings{"done talk", "before outro", "done outro"}));
  EXPECT_EQ(runner.calls.back(), file + "[outro]");
  EXPECT_TRUE(scene->calls.empty());
  Frame();
  EXPECT_EQ(noted.size(), 3u) << "a completion runs once";
}

TEST_F(StoryHolderTest, TokenIsDroppedAtTheDrawOnceTheSceneIsOnTopAgainAndInputPauses) {
  runner.starts = {"talk"};
  scene->queue_call(call("talk"));
  // The draw hook already takes the token while calls are queued.
  EXPECT_TRUE(scene->draw(body.get()));
  EXPECT_EQ(live_tokens(), 1u);
  Frame();
  ASSERT_EQ(runner.screens.size(), 1u);
  EXPECT_TRUE(scene->draw(body.get())) << "the story screen is on top";

  runner.screens.clear();
  // Cleared first, so that the value found afterwards must come from the draw. No Frame runs in
  // between: the draw alone drops the token, blocks input for a while and asks for it to be
  // reacquired.
  scene->state->input_block = 0;
  EXPECT_FALSE(scene->draw(body.get()));
  EXPECT_EQ(scene->token, nullptr);
  EXPECT_EQ(scene->state->input_block, varune::core::kInputBlockSeconds);
  EXPECT_TRUE(scene->state->reacquire);
}

TEST_F(StoryHolderTest, FastForwardChoiceIsSwitchedOffBeforeACall) {
  runner.choice = true;
  scene->queue_call(call("a"));
  scene->queue_call(call("b"));
  Frame();
  // The first call's toggle clears the choice, so the second call finds nothing to switch off.
  EXPECT_EQ(runner.toggles, 1) << "only while the choice is on";
  EXPECT_EQ(runner.calls.size(), 2u);
}

// A file name that leads out of the script folder makes no label call, yet its before callback has
// already run and the queue goes on with the next call.
TEST_F(StoryHolderTest, RefusedFileCallsNothing) {
  scene->queue_call(call("a", "../outside"));
  scene->queue_call(call("b"));
  Frame();
  EXPECT_EQ(runner.calls, (strings{script_path("stage03") + "[b]"}));
  // A call's completion replaces the one before it (a's never runs).
  EXPECT_EQ(noted, (strings{"before a", "before b", "done b"}));
}

TEST_F(StoryHolderTest, HolderEndRunsTheHeldCompletionOnceAndDropsUnrunCalls) {
  runner.starts = {"talk"};
  scene->queue_call(call("talk"));
  scene->queue_call(call("never"));
  Frame();
  ASSERT_TRUE(scene->in_call);
  noted.clear();
  // The scene ends only with its last owner, so the probe and the body are let go first. The call
  // still queued leaves no note at all, neither before nor done.
  probe.reset();
  body.reset();
  scene.reset();
  EXPECT_EQ(noted, (strings{"done talk"}));
}

TEST_F(StoryHolderTest, HolderCollectsTheScriptStatesGarbageAtItsEnd) {
  struct object_t {};
  class holder_t : public varune::lua::full_userdata_t {
   public:
    using full_userdata_t::full_userdata_t;

   protected:
    void fill_metatable(lua_State*, varune::lua::stack_ref, varune::lua::stack_ref, int) override {}
  };
  lua_State* L = luaL_newstate();
  runner.state = L;
  // With the automatic collector stopped, only an explicit full collection can free the userdata,
  // so an expired watch proves that one ran.
  lua_gc(L, LUA_GCSTOP, 0);
  auto object = std::make_shared<object_t>();
  std::weak_ptr<object_t> watch = object;
  holder_t(object).push(L);
  lua_pop(L, 1);
  // The popped userdata is now the object's only owner, and nothing in Lua refers to it any more.
  object.reset();
  EXPECT_FALSE(watch.expired());
  {
    auto other = make_pre_shared<battle_t>();
    EXPECT_EQ(other->script_state, L);
    EXPECT_TRUE(watch.expired()) << "made: a full collection";
  }
  {
    // Made before the new object is pushed, so the collection at its start cannot be the one that
    // frees it.
    auto other = make_pre_shared<battle_t>();
    object = std::make_shared<object_t>();
    watch = object;
    holder_t(object).push(L);
    lua_pop(L, 1);
    object.reset();
    ASSERT_FALSE(watch.expired());
  }
  EXPECT_TRUE(watch.expired()) << "ended: a full collection";
  // Scenes made later must not pick up the closed state. The fixture's own scene was made while
  // the state was null.
  runner.state = nullptr;
  lua_close(L);
}

// The walk goes from the innermost frame outwards and skips "test" in any case, with an extension
// or behind an underscore, but not "tests". An empty name stops it. If it finds nothing, the
// innermost frame is taken after all, so "test", "battle_test" gives battle_test.
TEST(FindScriptFileTest, SkipsTestHarnessFrames) {
  InstallFilePathTables();
  runner_t runner;
  struct case_t {
    std::vector<std::string> frames;  // outermost first
    const char* taken;                // null: the empty string
  };
  const case_t cases[] = {
      {{}, nullptr},
      {{"stage01"}, "stage01"},
      {{"stage01", "test"}, "stage01"},
      {{"stage01", "Battle_Test", "TEST"}, "stage01"},
      {{"stage01", "test.v2"}, "stage01"},
      {{"stage01", "tests"}, "tests"},
      {{"stage01", "battle_tests"}, "battle_tests"},
      {{"test", "battle_test"}, "battle_test"},
      {{"stage01", "", "test"}, "test"},
      {{""}, nullptr},
  };
  for (const case_t& c : cases) {
    runner.frames = c.frames;
    const string_t file = varune::core::find_script_file();
    EXPECT_EQ(file.view(), c.taken ? script_path(c.taken) : "") << (c.frames.empty() ? "" : c.frames.back());
  }
  // A usable frame is set, so the empty result can only come from the default port.
  runner.frames = {"stage01"};
  varune::script_host::port() = varune::script_host::default_port();
  EXPECT_TRUE(varune::core::find_script_file().empty()) << "no runner";
}

}  // namespace
