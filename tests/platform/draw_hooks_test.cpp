/*
 * Drives the global list of top-level draw hooks through adding, running and removing, the last
 * also from inside a running hook. Each hook logs its name and argument to the vector in Calls(),
 * which the tests compare in order. List and log both outlive a test, so the fixture empties them.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/process.h"

namespace VARUNE_TEST_NS {

std::vector<std::string>& Calls() {
  static std::vector<std::string> calls;
  return calls;
}

void Flash(void* argument) { Calls().push_back("flash:" + *static_cast<std::string*>(argument)); }
void Other(void* argument) { Calls().push_back("other:" + *static_cast<std::string*>(argument)); }

class DrawHooks : public ::testing::Test {
 protected:
  void SetUp() override {
    ClearToplevelDrawHooks();
    Calls().clear();
  }
  void TearDown() override { ClearToplevelDrawHooks(); }
  // Hooks keep the addresses of these strings, so TearDown must clear the list while they still
  // exist.
  std::string a = "a", b = "b";
};

TEST_F(DrawHooks, RunInOrderOncePerFrame) {
  EXPECT_FALSE(HasToplevelDrawHooks());
  AddToplevelDrawHook(&Flash, &a);
  AddToplevelDrawHook(&Other, &b);
  RunToplevelDrawHooks();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"flash:a", "other:b"}));
}

TEST_F(DrawHooks, RemovalClearsTheNewestMatchAndTheNextFrameUnlinksIt) {
  AddToplevelDrawHook(&Flash, &a);
  // Two equal pairs show that one removal takes out one entry: flash:a still runs once.
  AddToplevelDrawHook(&Flash, &a);
  AddToplevelDrawHook(&Flash, &b);
  EXPECT_TRUE(RemoveToplevelDrawHook(&Flash, &a));
  EXPECT_FALSE(RemoveToplevelDrawHook(&Other, &a)) << "the function must match too";
  RunToplevelDrawHooks();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"flash:a", "flash:b"}));
  EXPECT_TRUE(RemoveToplevelDrawHook(&Flash, &a));
  EXPECT_FALSE(RemoveToplevelDrawHook(&Flash, &a)) << "a cleared hook is not found again";
  EXPECT_TRUE(RemoveToplevelDrawHook(&Flash, &b));
  EXPECT_TRUE(HasToplevelDrawHooks()) << "cleared entries stay until a drawn frame";
  Calls().clear();
  RunToplevelDrawHooks();
  EXPECT_TRUE(Calls().empty());
  EXPECT_FALSE(HasToplevelDrawHooks());
}

struct SelfRemoving {
  static void Draw(void* arg) {
    Calls().push_back("self");
    RemoveToplevelDrawHook(&SelfRemoving::Draw, arg);
  }
};

TEST_F(DrawHooks, AHookMayRemoveItself) {
  AddToplevelDrawHook(&SelfRemoving::Draw, &a);
  AddToplevelDrawHook(&Other, &b);
  RunToplevelDrawHooks();
  // The second run logs only other:b, and the first must still reach it after the removal.
  RunToplevelDrawHooks();
  EXPECT_EQ(Calls(), (std::vector<std::string>{"self", "other:b", "other:b"}));
}

}  // namespace
