#include <gtest/gtest.h>

#include "sys/headless.h"

// Under a real X display SDL's D-Bus connection keeps a buffer that the leak
// checker reports; it is not ours.
extern "C" const char* __lsan_default_suppressions() { return "leak:libdbus-1.so\n"; }

int main(int argc, char** argv) {
  sys::PrepareHeadlessEnvironment();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
