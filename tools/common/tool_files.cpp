#include "tools/common/tool_files.h"

#include "sys/file.h"

namespace toolfiles {

bool ReadAll(const std::string& path, std::string* bytes) {
  sys::File file;
  if (!file.Open(sys::WidePath(path), sys::FileMode::Read)) return false;
  bytes->clear();
  char buf[65536];
  for (;;) {
    std::size_t done = 0;
    if (!file.Read(buf, sizeof buf, &done)) return false;
    if (done == 0) return true;
    bytes->append(buf, done);
  }
}

bool WriteAll(const std::string& path, const void* data, std::size_t size) {
  sys::File file;
  return file.Open(sys::WidePath(path), sys::FileMode::CreateAlways) && file.Write(data, size);
}

}  // namespace toolfiles
