#pragma once
// Kill tests: this test program started again as a child that runs one test.
#include <fcntl.h>
#include <spawn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// Starts this program running only `test` ("Suite.Name"), with `env`
// ("NAME=value") added to the environment (in place of a variable of that
// name) and its standard output written to `stdout_file`. Returns the
// child's pid, or -1.
inline pid_t SpawnSelfTest(const std::string& test, const std::string& env, const std::string& stdout_file) {
  const std::string name = env.substr(0, env.find('=') + 1);
  std::vector<std::string> env_strings;
  for (char** e = environ; *e; ++e) {
    if (std::string(*e).rfind(name, 0) != 0) env_strings.emplace_back(*e);
  }
  env_strings.push_back(env);
  std::vector<char*> envp;
  for (std::string& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);
  std::string self = std::filesystem::read_symlink("/proc/self/exe").string();
  std::string filter = "--gtest_filter=" + test;
  char* argv[] = {self.data(), filter.data(), nullptr};
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, stdout_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  pid_t pid = -1;
  const int rc = ::posix_spawn(&pid, self.c_str(), &actions, nullptr, argv, envp.data());
  posix_spawn_file_actions_destroy(&actions);
  return rc == 0 ? pid : -1;
}

}  // namespace testsupport
