/*
 * Gives each test its own folder under the system's temporary directory and deletes it with its
 * contents at the end, and builds paths into the source and build trees.
 */
#include "tests/support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <fstream>
#include <sstream>
#include <system_error>

namespace testsupport {

TempDir::TempDir() {
  static std::atomic<unsigned> counter{0};
  auto base = std::filesystem::temp_directory_path();
  auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
  for (;;) {
    path_ = base / ("varune-test-" + std::to_string(stamp) + "-" + std::to_string(counter++));
    std::error_code ec;
    // False means no new folder was made, for instance because the name is taken, so the next
    // number is tried; two objects never share a folder.
    if (std::filesystem::create_directory(path_, ec)) break;
  }
}

TempDir::~TempDir() {
  // With an error code remove_all reports a failure instead of throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

std::filesystem::path TempDir::write(const std::string& relative, const std::string& bytes) const {
  auto p = path_ / relative;
  std::filesystem::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return p;
}

std::string TempDir::read(const std::string& relative) const {
  std::ifstream in(path_ / relative, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

std::filesystem::path source_path(const std::string& relative) {
  return std::filesystem::path(VARUNE_TEST_SOURCE_DIR) / relative;
}

std::filesystem::path binary_path(const std::string& relative) {
  return std::filesystem::path(VARUNE_TEST_BINARY_DIR) / relative;
}

}  // namespace testsupport
