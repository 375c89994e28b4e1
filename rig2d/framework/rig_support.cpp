// Matrices and string formatting.
#include "rig2d/framework/rig_support.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

namespace rig2d {

// Provides the matrix products behind the model placement and a printf-style formatter. The
// product is summed in a local array and copied out last, which lets PreScale and PreTranslate
// pass tr_ as both input and output.
void RigMatrix44::MultiplyArrays(const float* a, const float* b, float* out) {
  float result[16] = {};
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j)
      for (int k = 0; k < 4; ++k) result[4 * j + i] += a[4 * j + k] * b[4 * k + i];
  std::memcpy(out, result, sizeof result);
}

void RigMatrix44::LoadIdentity() {
  static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(tr_, kIdentity, sizeof tr_);
}

void RigMatrix44::SetArray(const float* values) { std::memcpy(tr_, values, sizeof tr_); }

void RigMatrix44::PreScale(float x, float y) {
  const float scale[16] = {x, 0, 0, 0, 0, y, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  MultiplyArrays(scale, tr_, tr_);
}

// The offset goes through the existing scale: with an x scale of 2, PreTranslate(3, 0) adds 6 to
// tr_[12].
void RigMatrix44::PreTranslate(float x, float y) {
  const float translate[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
  MultiplyArrays(translate, tr_, tr_);
}

rigString FormatString(const char* format, ...) {
  std::size_t size = 256;
  for (;;) {
    char* buffer = static_cast<char*>(RigFramework::Allocate(size));
    va_list args;
    // Restarted on each pass because vsnprintf uses up the list. A text of 300 characters fails at
    // 256 and fits at 512; one of exactly 256 also retries, as the closing zero needs a byte.
    va_start(args, format);
    const int n = std::vsnprintf(buffer, size, format, args);
    va_end(args);
    if (n < 0) {
      RigFramework::Deallocate(buffer);
      return rigString();
    }
    if (static_cast<std::size_t>(n) < size) {
      rigString text(buffer, n);
      RigFramework::Deallocate(buffer);
      return text;
    }
    RigFramework::Deallocate(buffer);
    size *= 2;
  }
}

}  // namespace rig2d
