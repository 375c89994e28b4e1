/*
 * Compares a text byte for byte with a stored file and, on a mismatch, reports the first line that
 * differs; in refresh mode it writes the file instead.
 */
#include "tests/support/golden.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/golden_image.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

::testing::AssertionResult MatchesGoldenText(const std::string& name, const std::string& actual) {
  return MatchesGoldenTextIn("battle/golden", name, actual);
}

::testing::AssertionResult MatchesGoldenTextIn(const std::string& folder, const std::string& name,
                                               const std::string& actual) {
  const std::filesystem::path path = testsupport::source_path("") / folder / (name + ".txt");
  // Refreshing returns before any comparison, so such a run proves nothing about the text.
  if (RefreshFixtures()) {
    std::filesystem::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << actual;
    return ::testing::AssertionSuccess() << "rewrote " << path;
  }
  // Binary mode here and in the write above keeps line ends exactly as they are.
  std::ifstream in(path, std::ios::binary);
  if (!in) return ::testing::AssertionFailure() << "no golden " << path << " (VARUNE_REFRESH_FIXTURES=1 makes it)";
  std::stringstream expected;
  expected << in.rdbuf();
  if (expected.str() == actual) return ::testing::AssertionSuccess();
  // The first differing line.
  std::istringstream e(expected.str()), a(actual);
  std::string el, al;
  int line = 1;
  while (true) {
    const bool more_e = static_cast<bool>(std::getline(e, el));
    const bool more_a = static_cast<bool>(std::getline(a, al));
    if (!more_e && !more_a) break;
    // A text that ends early shows as "<end>" against the other's next line.
    if (!more_e || !more_a || el != al) {
      return ::testing::AssertionFailure() << path << " differs at line " << line << ":\n  expected: "
                                           << (more_e ? el : "<end>") << "\n  actual:   " << (more_a ? al : "<end>");
    }
    ++line;
  }
  // Reached when all lines agree, as with "a" against "a\n": getline hides a missing final
  // newline.
  return ::testing::AssertionFailure() << path << " differs (line ends)";
}

}  // namespace testsupport
