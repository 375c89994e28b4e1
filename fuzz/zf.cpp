// Fuzz target of the "ZF" blob reader: any bytes as a blob, and any bytes
// through a round trip.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/log.h"
#include "platform/zf.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LogEnabled = 0;
  // Starts at 1 so that a failure which leaves the size unset is noticed: without a block it must
  // be 0.
  std::uint32_t n = 1;
  sys::LocalBlock block = ZipToByte(data, size, &n);
  if (block ? block.size() != n : n != 0) std::abort();
  // Four zero bytes must follow the data, beyond what size() counts.
  if (block && std::memcmp(block.data() + block.size(), "\0\0\0\0", 4) != 0) std::abort();

  std::uint32_t blob_size = 0;
  sys::LocalBlock blob = ByteToZip(data, 1, static_cast<std::uint32_t>(size), &blob_size);
  if (!blob || blob.size() != blob_size) std::abort();
  std::uint32_t back_size = 0;
  sys::LocalBlock back = ZipToByte(blob.data(), blob.size(), &back_size);
  // Empty input must make the trip too and come back as a block of size 0; memcmp is skipped then,
  // as data may be null.
  if (!back || back_size != size || (size && std::memcmp(back.data(), data, size) != 0)) std::abort();
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  std::vector<std::vector<std::uint8_t>> seeds;
  std::string text;
  // The text repeats after 13 words, which gives the packer long matches.
  for (int i = 0; i < 200; ++i) text += "floor " + std::to_string(i % 13) + " ";
  for (const std::string& s : {std::string(), std::string("abc"), text}) {
    sys::LocalBlock blob = ByteToZip(s.data(), -1, static_cast<std::uint32_t>(s.size()));
    seeds.emplace_back(blob.data(), blob.data() + blob.size());
  }
  return seeds;
}
