#pragma once
// Shared pieces of the script tests: a capturing log sink and a fixture
// that opens a runner over tests/fixtures (program folder) with the label
// helper loaded.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_path.h"
#include "platform/process.h"
#include "script/LuaScript.h"
#include "script/errors.h"
#include "script/runner.h"
#include "sys/codepage.h"
#include "sys/debug_output.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace scripttest {

// Every text that reaches the log, as CP932 bytes, one entry per write.
class LogCapture {
 public:
  LogCapture() {
    sys::SetDebugOutputHook([this](std::wstring_view t) { texts.push_back(sys::WideToCp932(t)); });
  }
  ~LogCapture() { sys::SetDebugOutputHook(nullptr); }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::string all() const {
    std::string out;
    for (const auto& t : texts) out += t;
    return out;
  }
  // Writes that contain `part`.
  int count(const std::string& part) const {
    int n = 0;
    for (const auto& t : texts) n += t.find(part) != std::string::npos;
    return n;
  }
  void clear() { texts.clear(); }

  std::vector<std::string> texts;
};

// The path of a script by file id 7 (copied out of the rotating buffers).
inline std::string script_file(const char* name) {
  const char* p = GetFilePath(CurrentDataPathTable, 7, name);
  return p ? p : "";
}

class ScriptFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    runner = &create_script_stack();
    open_script_libraries();
    L = runner->state;
    ASSERT_NE(L, nullptr);
    ASSERT_TRUE(LoadScript(script_file("_labels").c_str())) << log.all();
    log.clear();
  }
  void TearDown() override {
    destroy_script_stack();
    // Screens the hook left behind.
    while (CProcess* top = GetTopProcess()) top->Release();
  }

  // Runs a chunk; "" when it succeeded, else the error text.
  std::string run(const std::string& chunk) {
    if (luaL_dostring(L, chunk.c_str()) == 0) return "";
    std::string e = lua_tostring(L, -1);
    lua_pop(L, 1);
    return e;
  }
  // The value of a Lua expression as text (tostring).
  std::string eval(const std::string& expression) {
    std::string chunk = "return tostring(" + expression + ")";
    if (luaL_dostring(L, chunk.c_str()) != 0) {
      std::string e = lua_tostring(L, -1);
      lua_pop(L, 1);
      return "error: " + e;
    }
    std::string v = lua_tostring(L, -1);
    lua_pop(L, 1);
    return v;
  }

  testsupport::ScopedEnv program_dir{"VARUNE_PROGRAM_DIR", testsupport::source_path("fixtures").string()};
  LogCapture log;
  ScriptStack* runner = nullptr;
  lua_State* L = nullptr;
};

}  // namespace scripttest
