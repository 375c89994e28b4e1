#pragma once
// A fresh program, user and settings folder per test, through the
// environment overrides.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace testsupport {

class FoldersTest : public ::testing::Test {
 protected:
  TempDir root;
  ScopedEnv program{"VARUNE_PROGRAM_DIR", (root.path() / "program").string()};
  ScopedEnv user{"VARUNE_USER_DIR", (root.path() / "documents").string()};
  ScopedEnv config_override{"VARUNE_CONFIG_DIR", std::nullopt};
  ScopedEnv config{"XDG_CONFIG_HOME", (root.path() / "config").string()};

  std::string program_dir() const { return (root.path() / "program").string(); }
  std::string documents_dir() const { return (root.path() / "documents").string(); }
  std::wstring wprogram_dir() const { return (root.path() / "program").wstring(); }
  std::wstring wdocuments_dir() const { return (root.path() / "documents").wstring(); }
};

}  // namespace testsupport
