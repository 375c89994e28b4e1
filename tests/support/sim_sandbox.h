#pragma once
// The folder and environment a headless battle harness runs in: a temporary
// program, documents and configuration folder, the file path tables
// installed, and the battle's program caches and the game record reset.
// The harness writes its tables under root's "program/data".
#include <optional>

#include "battle/records/decision_serial.h"
#include "data/game_record.h"
#include "platform/file_path.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace testsupport {

struct sim_sandbox_t {
  sim_sandbox_t() {
    ::InstallFilePathTables();
    varune::battle::test_reset_program_caches();
    varune::data::reset_record_state();
  }
  sim_sandbox_t(const sim_sandbox_t&) = delete;
  sim_sandbox_t& operator=(const sim_sandbox_t&) = delete;

  TempDir root;
  ScopedEnv program{"VARUNE_PROGRAM_DIR", (root.path() / "program").string()};
  ScopedEnv user{"VARUNE_USER_DIR", (root.path() / "documents").string()};
  ScopedEnv config_override{"VARUNE_CONFIG_DIR", std::nullopt};
  ScopedEnv config{"XDG_CONFIG_HOME", (root.path() / "config").string()};
};

}  // namespace testsupport
