// Random numbers, the draw list and registry values.
#include <spawn.h>
#include <sys/wait.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "platform/registry.h"
#include "tests/script/lua_fixture.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"
#include "vlib/global_xorshift.h"

extern char** environ;

namespace VARUNE_TEST_NS {

class ScriptRandom : public scripttest::LuaFixture {
 protected:
  void SetUp() override {
    LuaFixture::SetUp();
    ASSERT_EQ(run("_clearlot()"), "");
  }
  void TearDown() override {
    varune::global_xorshift_seed(varune::xorshift128_t{});
    LuaFixture::TearDown();
  }
  // Every value an expression gives over many calls.
  std::vector<double> many(const std::string& expression, int n = 3000) {
    std::vector<double> v;
    for (int i = 0; i < n; ++i) v.push_back(number(expression));
    return v;
  }
};

TEST_F(ScriptRandom, IntegersCoverBothEndsAndWrapHugeSpans) {
  struct Case {
    const char* call;
    double lo, hi;
  };
  for (const Case c : {Case{"_random(6, 6)", 0, 5}, Case{"_random(0, 0)", 0, 0}, Case{"_random(6, 1)", 1, 6},
                       Case{"_random(1, 6)", 1, 6}, Case{"_random(-3, -3)", 0, 2}, Case{"_random(-2, 2)", -2, 2},
                       Case{"_random(-2147483648, 2147483647)", -2147483648.0, -2147483648.0},
                       Case{"_random(-2147483648, 2147483646)", -2147483648.0, -2147483648.0},
                       Case{"_random(-2147483648, -2147483648)", 0, 2147483647.0}}) {
    double seen_lo = INFINITY, seen_hi = -INFINITY;
    for (double v : many(c.call)) {
      ASSERT_EQ(v, std::floor(v)) << c.call;
      seen_lo = std::min(seen_lo, v);
      seen_hi = std::max(seen_hi, v);
    }
    EXPECT_GE(seen_lo, c.lo) << c.call;
    EXPECT_LE(seen_hi, c.hi) << c.call;
    if (c.hi - c.lo < 10) {
      EXPECT_EQ(seen_lo, c.lo) << c.call << " reaches its lower end";
      EXPECT_EQ(seen_hi, c.hi) << c.call << " reaches its upper end";
    }
  }
  // Near the full span the span reads as a negative int32: still no overflow.
  for (double v : many("_random(-2000000000, 2000000000)")) {
    ASSERT_GE(v, -2000000000.0);
    ASSERT_LE(v, 2000000000.0);
  }
}

TEST_F(ScriptRandom, ThePublishedStartWordsGiveAFixedSequence) {
  varune::global_xorshift_seed(123456789u, 362436069u, 521288629u, 88675123u);
  EXPECT_EQ(eval("_random(1, 100) .. ',' .. _random(1, 100) .. ',' .. _random(1, 100) .. ',' .. _random(1, 100)"),
            "39,11,71,61");
  // _random(0, 0) draws nothing.
  varune::global_xorshift_seed(123456789u, 362436069u, 521288629u, 88675123u);
  EXPECT_EQ(number("_random(0, 0)"), 0);
  EXPECT_EQ(number("_random(1, 100)"), 39);
}

TEST_F(ScriptRandom, RealsStayInsideTheirRange) {
  for (double v : many("_frandom(2, 1)")) {
    ASSERT_GE(v, 1.0);
    ASSERT_LT(v, 2.0);
  }
  for (double v : many("_frandom(3, 3)")) {
    ASSERT_GE(v, 0.0);
    ASSERT_LT(v, 3.0);
  }
  EXPECT_EQ(number("_frandom(0, 0)"), 0.0);
  // The result is a float widened: 0.1 shows its float rounding.
  varune::global_xorshift_seed(0, 0, 0, 0);
  EXPECT_EQ(number("_frandom(0.1, 0.2)"), static_cast<double>(0.1f));
}

TEST_F(ScriptRandom, TheDrawListPicksByWeight) {
  EXPECT_EQ(number("_getlot()"), -1) << "empty";
  EXPECT_EQ(number("_totallot()"), 0);
  ASSERT_EQ(run("_setlot(7, 0); _setlot(9, 5)"), "");
  EXPECT_EQ(number("_totallot()"), 5);
  for (double v : many("_getlot()", 200)) ASSERT_EQ(v, 9);
  EXPECT_EQ(number("_totallot()"), 5) << "drawing keeps the list";

  // Weights past 2^31 in sum: every value comes, in proportion.
  ASSERT_EQ(run("_clearlot(); _setlot(1, 2000000000); _setlot(2, 2000000000); _setlot(3, 147483648)"), "");
  EXPECT_EQ(number("_totallot()"), 4147483648.0);
  int counts[4] = {};
  for (double v : many("_getlot()", 4000)) {
    ASSERT_TRUE(v == 1 || v == 2 || v == 3) << v;
    ++counts[static_cast<int>(v)];
  }
  // The drawn point is r % total with r below 2^31: below 2e9 it picks 1
  // (about 93 %), from there up to 2^31 it picks 2, and 3 never comes.
  EXPECT_EQ(counts[3], 0);
  EXPECT_GT(counts[1], 3400);
  EXPECT_GT(counts[2], 150);

  // A total not above 0 gives -1; with negative weights the running total
  // still ends at the total, above the point.
  ASSERT_EQ(run("_clearlot(); _setlot(4, -3)"), "");
  EXPECT_EQ(number("_getlot()"), -1);
  ASSERT_EQ(run("_clearlot(); _setlot(4, -3); _setlot(5, 4)"), "");
  for (double v : many("_getlot()", 200)) ASSERT_EQ(v, 5) << "running totals -3, 1 against the point 0";
  ASSERT_EQ(run("_clearlot()"), "");
  EXPECT_EQ(number("_getlot()"), -1);
}

TEST_F(ScriptRandom, ArgumentsAreChecked) {
  EXPECT_EQ(run("_random(1)"), scripttest::arg_error("_random", 2, "[no object]", "number"));
  EXPECT_EQ(run("_setlot('a', 1)"), scripttest::arg_error("_setlot", 1, "string", "number"));
  EXPECT_EQ(run("_getregistry({})"), scripttest::arg_error("_getregistry", 1, "table", "string"));
  EXPECT_EQ(run("_clearlot(1)"), scripttest::arg_error("_clearlot", 1, "number", "[no object]"));
}

// Settings in a fresh folder; the child process of ValuesOutliveTheProcess
// is handed its parent's.
class ScriptRegistry : public ScriptRandom {
 protected:
  static std::string folder(const testsupport::TempDir& dir) {
    const char* parent = std::getenv("VARUNE_REGISTRY_CHILD_DIR");
    return parent ? parent : dir.path().string();
  }
  testsupport::TempDir config_dir;
  testsupport::ScopedEnv config{"VARUNE_CONFIG_DIR", folder(config_dir)};
};

TEST_F(ScriptRegistry, ValuesKeepInTheMainSectionOfTheSettings) {
  EXPECT_EQ(number("_getregistry('x')"), 0) << "never written";
  ASSERT_EQ(run("_setregistry('x', 5); _setregistry('neg', -7.9)"), "");
  EXPECT_EQ(number("_getregistry('x')"), 5);
  EXPECT_EQ(number("_getregistry('X')"), 5) << "value names ignore case";
  EXPECT_EQ(number("_getregistry('neg')"), -7);
  // The settings read what the script set, and the other way round.
  std::uint32_t v = 0;
  ASSERT_TRUE(ReadRegistryValue(HKEY_CURRENT_USER, "main", "x", &v, 4, nullptr));
  EXPECT_EQ(v, 5u);
  ASSERT_TRUE(WriteRegistryDword("main", "SafetyQuit", 3));
  EXPECT_EQ(number("_getregistry('SafetyQuit')"), 3);
  // A value of more than four bytes reads 0.
  const char text[] = "a longer text";
  ASSERT_TRUE(WriteRegistryValue(HKEY_CURRENT_USER, "main", "long", sys::REG_SZ, text, sizeof(text)));
  EXPECT_EQ(number("_getregistry('long')"), 0);
}

// Run in a second process by the test below.
TEST_F(ScriptRegistry, ChildProcessReadsTheValue) {
  const char* want = std::getenv("VARUNE_REGISTRY_CHILD");
  if (!want) GTEST_SKIP() << "run by ValuesOutliveTheProcess";
  EXPECT_EQ(number("_getregistry('x')"), std::atof(want));
}

TEST_F(ScriptRegistry, ValuesOutliveTheProcess) {
  ASSERT_EQ(run("_setregistry('x', 5)"), "");
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    const std::string kv = *e;
    if (kv.rfind("VARUNE_CONFIG_DIR=", 0) != 0 && kv.rfind("VARUNE_REGISTRY_CHILD=", 0) != 0) env_strings.push_back(kv);
  }
  env_strings.push_back("VARUNE_REGISTRY_CHILD=5");
  env_strings.push_back("VARUNE_REGISTRY_CHILD_DIR=" + config_dir.path().string());
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=ScriptRegistry.ChildProcessReadsTheValue";
  std::vector<char*> argv{self.data(), filter.data(), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(::posix_spawn(&pid, self.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
