#pragma once
// Hostile compressed data for the archive tests.
#include <zlib.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace hostile {

// A raw deflate stream of the highest ratio deflate allows: one dynamic
// block whose codes give a literal 0 two bits and a copy of 258 bytes at
// distance 1 two bits in all, so the stream inflates to 1 + 258 * copies
// zero bytes from about copies / 4 bytes.
inline std::string MaxRatioZeros(std::uint64_t copies) {
  std::string out;
  std::uint64_t bit = 0;
  auto put = [&](std::uint32_t value, int count) {  // LSB first, as header fields are
    for (int i = 0; i < count; ++i, ++bit) {
      if (bit / 8 >= out.size()) out.push_back('\0');
      if ((value >> i) & 1) out[bit / 8] = static_cast<char>(out[bit / 8] | (1 << (bit % 8)));
    }
  };
  auto code = [&](std::uint32_t value, int count) {  // Huffman codes go MSB first
    for (int i = count - 1; i >= 0; --i) put((value >> i) & 1, 1);
  };
  put(1, 1);   // final block
  put(2, 2);   // dynamic codes
  put(29, 5);  // 286 literal/length codes
  put(0, 5);   // 1 distance code
  put(14, 4);  // 18 code-length codes
  // Code-length code lengths in their fixed order 16 17 18 0 8 7 9 6 10 5
  // 11 4 12 3 13 2 14 1: symbol 18 one bit, symbols 1 and 2 two bits.
  const int order_lengths[18] = {0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 2, 0, 2};
  for (int n : order_lengths) put(static_cast<std::uint32_t>(n), 3);
  // Codes: 18 = 0, 1 = 10, 2 = 11. Literal 0 two bits, 1-255 none,
  // end-of-block two bits, 257-284 none, length 258 (285) one bit; the one
  // distance code one bit.
  code(3, 2);                  // 2
  code(0, 1), put(127, 7);     // 138 zeros
  code(0, 1), put(106, 7);     // 117 zeros
  code(3, 2);                  // 2
  code(0, 1), put(17, 7);      // 28 zeros
  code(2, 2);                  // 1 (symbol 285)
  code(2, 2);                  // 1 (distance 1)
  // Literal/length codes: 285 = 0, 0 = 10, 256 = 11; distance 1 = 0.
  code(2, 2);                  // literal 0
  bit += 2 * copies;           // each copy: 0 then 0
  out.resize((bit + 7) / 8, '\0');
  code(3, 2);                  // end of block
  return out;
}

// Raw deflate of the data, ending byte-aligned and not final, so that
// another stream's blocks may follow.
inline std::string DeflateOpen(std::string_view in) {
  z_stream z{};
  if (deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK) return {};
  std::string out(deflateBound(&z, in.size()) + 64, '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(in.data()));
  z.avail_in = static_cast<uInt>(in.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  int r = deflate(&z, Z_SYNC_FLUSH);
  out.resize(r == Z_OK ? z.total_out : 0);
  deflateEnd(&z);
  return out;
}

}  // namespace hostile
