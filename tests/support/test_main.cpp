#include <gtest/gtest.h>

#include "sys/headless.h"

int main(int argc, char** argv) {
  sys::PrepareHeadlessEnvironment();
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
