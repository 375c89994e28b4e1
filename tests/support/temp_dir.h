#pragma once
// A fresh folder per test, removed at the end.
#include <filesystem>
#include <string>

namespace testsupport {

class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::wstring wpath() const { return path_.wstring(); }
  // Writes a file (creating folders) and returns its path.
  std::filesystem::path write(const std::string& relative, const std::string& bytes) const;
  std::string read(const std::string& relative) const;

 private:
  std::filesystem::path path_;
};

// Path of a file under tests/ in the source tree.
std::filesystem::path source_path(const std::string& relative);
// Path of a file under tests/ in the build tree (fixtures made at build time).
std::filesystem::path binary_path(const std::string& relative);

}  // namespace testsupport
