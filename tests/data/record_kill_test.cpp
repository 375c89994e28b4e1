// Saves killed at random moments: the record file always decodes to a
// whole record, the old one or the new one.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <random>
#include <thread>

#include "data/game_record.h"
#include "data/game_reset.h"
#include "platform/file_access.h"
#include "platform/zf.h"
#include "tests/data/fakes.h"
#include "tests/data/record_builder.h"
#include "tests/support/caps.h"
#include "tests/support/self_child.h"

extern char** environ;

namespace varune::data {
namespace VARUNE_TEST_NS {

constexpr std::uint32_t kSerialVariable = 600;

// Record number k: grows with k; variable 600 holds k + 1.
std::vector<std::uint8_t> serialise(int k) {
  reset_game_state();
  testsupport::BuildRecord({.variables = 10 + k % 300, .items = k % 60, .companions = k % 7});
  set_ivalue(kSerialVariable, k + 1);
  rdrp_section().first.engine.x = 11;
  rdrp_section().second.engine.x = 22;
  game_record().rdrp.saved_valid = 0;
  std::vector<std::uint8_t> out;
  write_game_record(out);
  return out;
}

std::vector<std::uint8_t> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

using RecordKill = testsupport::TableFixture;

// Started again by the test below: saves records 0, 1, 2, ... until killed.
TEST_F(RecordKill, Child) {
  const char* target = std::getenv("VARUNE_RECORD_KILL_FILE");
  if (!target) GTEST_SKIP() << "runs only as the child of KilledSavesLeaveAWholeRecord";
  const std::wstring path = std::filesystem::path(target).wstring();
  for (int k = 0;; ++k) {
    const std::vector<std::uint8_t> bytes = serialise(k);
    ASSERT_EQ(SaveZippedFile(path.c_str(), bytes.data(), static_cast<std::uint32_t>(bytes.size()), true), 1);
  }
}

TEST_F(RecordKill, KilledSavesLeaveAWholeRecord) {
  const std::filesystem::path file = root.path() / "record.zf";
  const std::string out = (root.path() / "child.txt").string();

  std::mt19937 draw(20261213);
  std::uniform_int_distribution<int> delay_us(0, 60000);
  for (int round = 0; round < 50; ++round) {
    SCOPED_TRACE(round);
    const pid_t pid = testsupport::SpawnSelfTest("RecordKill.Child", "VARUNE_RECORD_KILL_FILE=" + file.string(), out);
    ASSERT_GT(pid, 0);
    // The first round waits for a first whole save; later rounds kill at
    // once or soon, while the child may still be writing.
    if (round == 0) {
      const auto end = testsupport::deadline(std::chrono::seconds(60));
      while (!std::filesystem::exists(file) && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200000 + delay_us(draw)));
    ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status)) << "the child ended on its own: " << read_file(out).size();

    const std::vector<std::uint8_t> blob = read_file(file);
    std::uint32_t size = 0;
    sys::LocalBlock raw = ZipToByte(blob.data(), blob.size(), &size);
    ASSERT_GT(size, 0u) << "a whole blob";
    const std::uint8_t* bytes = raw.data();
    const std::vector<std::uint8_t> record(bytes, bytes + size);
    const std::uint8_t* cursor = record.data();
    ASSERT_TRUE(read_game_record(cursor, record.data() + record.size()));
    const int serial = get_ivalue(kSerialVariable);
    ASSERT_GT(serial, 0);
    EXPECT_EQ(record, serialise(serial - 1)) << "byte-identical to record " << serial - 1;
  }
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::data
