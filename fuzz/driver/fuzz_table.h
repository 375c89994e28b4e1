// The fuzz targets linked into the random driver's one program.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

struct FuzzTarget {
  const char* name;
  int (*one)(const std::uint8_t* data, std::size_t size);
  std::vector<std::vector<std::uint8_t>> (*seeds)();
};

// Made at configure time from the fuzz/ folder.
const std::vector<FuzzTarget>& FuzzTargets();
