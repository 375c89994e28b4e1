#include "sys/instance_lock.h"

#include "sys/codepage.h"
#include "sys/file.h"

#include <gtest/gtest.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace VARUNE_TEST_NS {

constexpr const char* kProbeVariable = "VARUNE_INSTANCE_LOCK_PROBE";

// What another process finds: this program run again with only the probe
// below, which exits 1 when it could take the lock and 0 when not.
int OtherProcessTakes(const std::string& name) {
  std::string exe(4096, '\0');
  const ssize_t n = ::readlink("/proc/self/exe", exe.data(), exe.size() - 1);
  if (n <= 0) return -1;
  exe.resize(static_cast<std::size_t>(n));
  std::string filter = "--gtest_filter=InstanceLock.ProbeOfAnotherProcess";
  std::vector<char*> argv{exe.data(), filter.data(), nullptr};
  std::vector<std::string> env_strings{std::string(kProbeVariable) + "=" + name};
  for (char** e = environ; *e; ++e) env_strings.emplace_back(*e);
  std::vector<char*> envp;
  for (std::string& e : env_strings) envp.push_back(e.data());
  envp.push_back(nullptr);
  pid_t child = 0;
  if (::posix_spawn(&child, exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(InstanceLock, ProbeOfAnotherProcess) {
  const char* name = std::getenv(kProbeVariable);
  if (!name) GTEST_SKIP() << "runs as the other process of OneProcessHoldsItUntilItLetsGo";
  if (sys::AcquireInstanceLock(name)) ::_exit(1);
  // Kept out: what the holder wrote, and whether it listens.
  const bool holder_known = sys::InstanceLockHolder(name) == ::getppid();
  const bool asked = sys::AskInstanceLockHolderForward(name);
  ::_exit(holder_known && asked ? 0 : 2);
}

TEST(InstanceLock, OneProcessHoldsItUntilItLetsGo) {
  // The runtime folder is resolved once per process; the lock file lives there.
  const std::string name = "instance_lock_test_" + std::to_string(::getpid());
  EXPECT_FALSE(sys::HoldsInstanceLock(name));
  EXPECT_EQ(OtherProcessTakes(name), 1) << "free: another process could take it";
  ASSERT_TRUE(sys::AcquireInstanceLock(name));
  EXPECT_TRUE(sys::HoldsInstanceLock(name));
  EXPECT_TRUE(sys::AcquireInstanceLock(name)) << "taking it again is fine";
  EXPECT_EQ(sys::TakeForwardRequests(), 0);
  EXPECT_EQ(OtherProcessTakes(name), 0) << "a second copy is kept out, knows the holder and asks it";
  EXPECT_EQ(sys::TakeForwardRequests(), 1);
  EXPECT_EQ(sys::TakeForwardRequests(), 0) << "each request is taken once";
  sys::ReleaseInstanceLock(name);
  EXPECT_FALSE(sys::HoldsInstanceLock(name));
  EXPECT_EQ(OtherProcessTakes(name), 1);
}

TEST(InstanceLock, NamesThatWouldLeaveTheFolderAreRefused) {
  for (const char* name : {"../escape", ""}) {
    EXPECT_FALSE(sys::AcquireInstanceLock(name)) << name;
    EXPECT_EQ(sys::InstanceLockHolder(name), 0) << name;
    EXPECT_FALSE(sys::AskInstanceLockHolderForward(name)) << name;
  }
}

TEST(InstanceLock, AHolderIsOnlyAProcessIdTheFileHoldsInFull) {
  const std::string name = "instance_lock_holder_" + std::to_string(::getpid());
  const std::string path = sys::WideToUtf8(sys::TempFolder()) + "/" + name + ".lock";
  struct Case {
    const char* text;
    int pid;
  };
  for (const Case& c : {Case{"123\n", 123}, Case{"123", 123}, Case{"", 0}, Case{"12x\n", 0}, Case{"-5\n", 0},
                        Case{"99999999999\n", 0}, Case{"\n", 0}}) {
    FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fputs(c.text, f);
    std::fclose(f);
    EXPECT_EQ(sys::InstanceLockHolder(name), c.pid) << c.text;
  }
  std::remove(path.c_str());
  EXPECT_EQ(sys::InstanceLockHolder(name), 0) << "no file";
}

}  // namespace

namespace VARUNE_TEST_NS {

// A runtime folder that cannot be made must not pass for a second copy.
TEST(InstanceLock, NoRuntimeFolderMeansNoLockButGoesOn) {
  testsupport::TempDir dir;
  const std::string blocker = (dir.path() / "not-a-folder").string();
  dir.write("not-a-folder", "");  // a file where the folders would go
  testsupport::ScopedEnv runtime("XDG_RUNTIME_DIR", blocker + "/run");
  testsupport::ScopedEnv cache("VARUNE_CACHE_DIR", blocker + "/cache");
  // The temporary folder is found once per process: check in a fresh one.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        const bool got = sys::AcquireInstanceLock("varune-test-nofolder");
        std::exit(got && !sys::HoldsInstanceLock("varune-test-nofolder") ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "going on without it");
}

}  // namespace
