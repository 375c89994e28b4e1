/*
 * Checks that processes enter a shared stack when constructed and leave it when destroyed,
 * wherever they stand, and that lookup, raising and reference counting keep the order of the rest.
 */
#include "platform/process.h"

#include <gtest/gtest.h>

#include <memory>

namespace VARUNE_TEST_NS {

// Listed from the bottom of the stack to the top.
std::vector<std::string> names() {
  std::vector<std::string> out;
  for (CProcess* p : GetProcessStack()) out.push_back(p->name());
  return out;
}

TEST(ProcessStack, JoinsOnConstructionAndLeavesOnDestruction) {
  EXPECT_EQ(GetTopProcess(), nullptr);
  EXPECT_FALSE(IsTopProcess("A"));
  // begin() means not found; a hit is returned one past the match, hence the it - 1 below.
  EXPECT_EQ(FindProcess("A"), GetProcessStack().begin());
  {
    CProcess a("A");
    auto b = std::make_unique<CProcess>("B");
    CProcess c("C");
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "B", "C"}));
    b.reset();
    EXPECT_EQ(names(), (std::vector<std::string>{"A", "C"}));
    EXPECT_TRUE(IsTopProcess("C"));
  }
  EXPECT_TRUE(GetProcessStack().empty());
}

TEST(ProcessStack, FindsTheNewerOfTwoNamesakes) {
  CProcess older("Script");
  CProcess other("Camp");
  CProcess newer("Script");
  auto it = FindProcess("Script");
  ASSERT_NE(it, GetProcessStack().begin());
  EXPECT_EQ(*(it - 1), &newer);
  EXPECT_EQ(FindProcess("script"), GetProcessStack().begin());  // case-sensitive
}

TEST(ProcessStack, RaiseRotatesTheRestDown) {
  CProcess a("A"), b("B"), c("C");
  EXPECT_EQ(RaiseProcess(&a), &a);
  EXPECT_EQ(names(), (std::vector<std::string>{"B", "C", "A"}));
  CProcess* stray = nullptr;
  EXPECT_EQ(RaiseProcess(stray), nullptr);
  {
    CProcess d("D");
    // The object outlives its entry, so its destructor must cope with not being on the stack.
    GetProcessStack().pop_back();  // off the stack
    EXPECT_EQ(RaiseProcess(&d), nullptr);
    EXPECT_EQ(names(), (std::vector<std::string>{"B", "C", "A"}));
  }
  EXPECT_EQ(names(), (std::vector<std::string>{"B", "C", "A"}));
}

TEST(ProcessStack, ReleaseDeletesAtZero) {
  // Allocated with new because the last Release deletes it; the count starts at 1.
  auto* p = new CProcess("P");
  p->AddRef();
  EXPECT_EQ(p->Release(), 1);
  EXPECT_TRUE(IsTopProcess("P"));
  EXPECT_EQ(p->Release(), 0);
  EXPECT_TRUE(GetProcessStack().empty());
}

}  // namespace
