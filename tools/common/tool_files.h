#pragma once
// Whole-file reads and writes of the data tools (native paths).
#include <string>

namespace toolfiles {

bool ReadAll(const std::string& path, std::string* bytes);
bool WriteAll(const std::string& path, const void* data, std::size_t size);

}  // namespace toolfiles
