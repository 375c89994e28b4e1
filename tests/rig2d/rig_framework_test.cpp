// Framework start-up and its log, the allocator slots, rigString, the
// containers and the id table.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "rig2d/app/app_allocator.h"
#include "rig2d/framework/rig_framework.h"
#include "tests/rig2d/rig_framework_fixture.h"
#include "tests/support/log_capture.h"

namespace VARUNE_TEST_NS {

using namespace rig2d;
using rigtest::FrameworkLogText;
using rigtest::FrameworkScope;

// Leaves the framework stopped with its options ready, so that each test can make the start-up
// calls in its own order and compare the exact log text. FrameworkScope would have started it
// already. The allocator and options are passed by address and, as members, outlive the reset in
// TearDown.
class RigStartUp : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = rigGetLogHandler();
    RigFramework::ResetForTesting();
    options_.LogFunction = &rigtest::CaptureFrameworkLog;
    options_.LoggingLevel = 0;
    // The captured text is one static string shared by the tests, so lines from an earlier test
    // are dropped.
    FrameworkLogText().clear();
  }
  void TearDown() override {
    RigFramework::ResetForTesting();
    rigSetLogHandler(previous_);
  }
  rigLogFunction previous_ = nullptr;
  AppAllocator allocator_;
  RigStartUpOptions options_;
};

TEST_F(RigStartUp, LogsVersionAndCompletionAndIsIdempotent) {
  EXPECT_TRUE(RigFramework::StartUp(&allocator_, &options_));
  // The number in brackets packs the version: 4 << 24 | 2 << 16 | 4 = 67239940.
  EXPECT_EQ(FrameworkLogText(),
            "[RIG][I]Rig2D Rig Core version: 04.02.0004 (67239940)\n"
            "[RIG][I]RigFramework::StartUp() is complete.\n");
  FrameworkLogText().clear();
  // A repeated call still reports success, but does no work beyond its one line.
  EXPECT_TRUE(RigFramework::StartUp(&allocator_, &options_));
  EXPECT_EQ(FrameworkLogText(), "[RIG][I]RigFramework::StartUp() is already done.\n");
}

TEST_F(RigStartUp, WithoutAllocatorWarnsCompletesAndFails) {
  // The options are taken even though the start fails, which is why the warning reaches the log.
  // The completion line follows as well, so the return value is what tells failure.
  EXPECT_FALSE(RigFramework::StartUp(nullptr, &options_));
  EXPECT_EQ(FrameworkLogText(),
            "[RIG][W]RigFramework::StartUp() failed, need allocator instance.\n"
            "[RIG][I]RigFramework::StartUp() is complete.\n");
  FrameworkLogText().clear();
  RigFramework::Initialize();
  EXPECT_EQ(FrameworkLogText(), "[RIG][W]RigFramework is not started.\n");
  EXPECT_EQ(RigFramework::GetIdTable(), nullptr);
}

TEST_F(RigStartUp, WrongOrderWarnsAndDisposeThenInitializeWorksAgain) {
  // Before any StartUp there are no options, so the warning goes nowhere.
  RigFramework::Initialize();
  EXPECT_EQ(FrameworkLogText(), "");
  EXPECT_EQ(RigFramework::GetIdTable(), nullptr);
  ASSERT_TRUE(RigFramework::StartUp(&allocator_, &options_));
  FrameworkLogText().clear();
  // Started but not yet initialized: Dispose has nothing to undo and says so.
  RigFramework::Dispose();
  EXPECT_EQ(FrameworkLogText(), "[RIG][W]RigFramework::Dispose() skipped, not initialized.\n");
  FrameworkLogText().clear();
  RigFramework::Initialize();
  RigFramework::Initialize();
  EXPECT_EQ(FrameworkLogText(),
            "[RIG][I]RigFramework::Initialize() is complete.\n"
            "[RIG][W]RigFramework::Initialize() skipped, already initialized.\n");
  // Puts an entry in the table, so that the count of 0 further down shows a new table. The handle
  // isn't used after Dispose.
  RigIdHandle first = GetRigId("ParamAngleX");
  EXPECT_NE(first, nullptr);
  FrameworkLogText().clear();
  RigFramework::Dispose();
  EXPECT_EQ(FrameworkLogText(), "[RIG][I]RigFramework::Dispose() is complete.\n");
  EXPECT_EQ(RigFramework::GetIdTable(), nullptr);
  // Dispose undoes Initialize but not StartUp, so Initialize can follow directly.
  EXPECT_TRUE(RigFramework::IsStarted());
  RigFramework::Initialize();
  ASSERT_NE(RigFramework::GetIdTable(), nullptr);
  // Counted before the next GetRigId, which would add an entry.
  EXPECT_EQ(RigFramework::GetIdTable()->GetCount(), 0);
  EXPECT_NE(GetRigId("ParamAngleX"), nullptr);
}

TEST_F(RigStartUp, LevelFiltersLinesAndLongLinesAreCut) {
  options_.LoggingLevel = RigLogLevel_Warning;
  EXPECT_FALSE(RigFramework::StartUp(nullptr, &options_));
  // The information lines are dropped, the warning goes out.
  EXPECT_EQ(FrameworkLogText(), "[RIG][W]RigFramework::StartUp() failed, need allocator instance.\n");
  FrameworkLogText().clear();
  RigLogPrint(RigLogLevel_Info, "info\n");
  RigLogPrint(RigLogLevel_Error, "error %d\n", 4);
  EXPECT_EQ(FrameworkLogText(), "error 4\n");
  FrameworkLogText().clear();
  // 400 characters come out as the first 255, with no mark or newline where they were cut.
  RigLogPrint(RigLogLevel_Error, "%s", std::string(400, 'x').c_str());
  EXPECT_EQ(FrameworkLogText(), std::string(255, 'x'));
}

TEST_F(RigStartUp, WithoutOptionsNothingIsLogged) {
  EXPECT_EQ(RigFramework::GetLoggingLevel(), RigLogLevel_Off);
  // Set by hand, so that a line let through would be captured; without a handler the empty text
  // would prove nothing.
  rigSetLogHandler(&rigtest::CaptureFrameworkLog);
  EXPECT_TRUE(RigFramework::StartUp(&allocator_, nullptr));
  EXPECT_EQ(FrameworkLogText(), "");
}

TEST(RigAppAllocator, OptionsAndAlignedSlots) {
  AppAllocator allocator;
  EXPECT_EQ(allocator.GetOptions()->LogFunction, &ModelLogText);
  EXPECT_EQ(allocator.GetOptions()->LoggingLevel, 3);
  for (std::uint32_t alignment : {16u, 64u}) {
    for (std::size_t size : {std::size_t{1}, std::size_t{100}, std::size_t{4096}}) {
      // Sizes below, between and above the alignments, down to a single byte, where the first and
      // last writes hit the same address.
      void* p = allocator.AllocateAligned(size, alignment);
      ASSERT_NE(p, nullptr);
      EXPECT_EQ(reinterpret_cast<std::uintptr_t>(p) % alignment, 0u);
      static_cast<std::uint8_t*>(p)[0] = 1;  // the whole block is ours
      static_cast<std::uint8_t*>(p)[size - 1] = 2;
      allocator.DeallocateAligned(p);
    }
  }
  // Null is accepted and ignored.
  allocator.DeallocateAligned(nullptr);
}

TEST(RigAppAllocator, ModelLogWritesOneLine) {
  testsupport::LogCapture capture;
  ModelLogText("[RIG][E]Inconsistent RMD3.\n");
  ModelLog("[APP]%s %d", "model", 7);
  // The line end is added even to text that has its own, hence "\n\r\n".
  EXPECT_TRUE(capture.contains("[RIG][E]Inconsistent RMD3.\n\r\n"));
  EXPECT_TRUE(capture.contains("[APP]model 7\r\n"));
  // Cleared so that the long line starts at position 0, which the find below expects.
  capture.clear();
  ModelLog("%s", std::string(70000, 'y').c_str());
  const std::string text = capture.utf8();
  // 70000 characters are cut to 65531, and the line end still follows. The second search shows
  // that not one more got through.
  EXPECT_EQ(text.find(std::string(65531, 'y') + "\r\n"), 0u);
  EXPECT_EQ(text.find(std::string(65532, 'y')), std::string::npos);
}

TEST(RigString, HashStorageAndEquality) {
  FrameworkScope framework;
  // The bytes count from last to first with a factor of 31: (99 * 31 + 98) * 31 + 97 = 98274.
  EXPECT_EQ(rigString("abc").GetHash(), 98274);
  EXPECT_EQ(rigString("").GetHash(), 0);
  EXPECT_EQ(rigString("\xff").GetHash(), -2);  // -1 is stored as -2
  // Up to 62 characters fit inside the object. The 63rd moves the text to the heap, where 64 bytes
  // hold it and its closing zero.
  const rigString inline62(std::string(62, 'a').c_str());
  EXPECT_EQ(inline62.GetHeapSize(), 0);
  const rigString heap63(std::string(63, 'a').c_str());
  EXPECT_EQ(heap63.GetHeapSize(), 64);
  EXPECT_EQ(heap63.GetLength(), 63);
  rigString grown = inline62;
  // Appending crosses that limit, so the text has to move while it grows and its hash has to
  // follow.
  grown += rigString("b");
  EXPECT_EQ(grown.GetHeapSize(), 64);
  EXPECT_EQ(grown, rigString((std::string(62, 'a') + "b").c_str()));
  EXPECT_EQ(grown.GetHash(), rigString::HashOf(grown.GetRawString(), 63));
  rigString text("ab");
  text.Append(3, 'c');
  EXPECT_TRUE(text == "abccc");
  EXPECT_FALSE(text == "abcc");
  EXPECT_TRUE(rigString("x") + "y" == "xy");
  // Same length, different bytes; embedded zero bytes count.
  EXPECT_NE(rigString("ab"), rigString("ba"));
  // The length is given because the text would otherwise end at the zero byte, making both strings
  // "a".
  EXPECT_NE(rigString("a\0b", 3), rigString("a\0c", 3));
  // Assigning a string to itself mustn't free the text before copying it.
  text = text;
  EXPECT_TRUE(text == "abccc");
}

TEST(RigContainers, VectorGrowth) {
  FrameworkScope framework;
  rigVector<int> v;
  for (int i = 0; i < 10; ++i) v.PushBack(i);
  EXPECT_EQ(v.GetCapacity(), 10);
  // The eleventh element doubles the capacity from 10 to 20.
  v.PushBack(10);
  EXPECT_EQ(v.GetCapacity(), 20);
  EXPECT_EQ(v[10], 10);
  rigVector<int> w;
  for (int i = 0; i < 10; ++i) w.PushBack(i);
  // Takes exactly the capacity asked for, without doubling; a smaller request afterwards changes
  // nothing.
  w.PrepareCapacity(15);
  EXPECT_EQ(w.GetCapacity(), 15);
  w.PrepareCapacity(12);
  EXPECT_EQ(w.GetCapacity(), 15);
  w.Resize(3, 0);
  EXPECT_EQ(w.GetSize(), 3);
  // Elements 3 and 4 are new and take the fill value 7.
  w.Resize(5, 7);
  EXPECT_EQ(w[4], 7);
  rigVector<int> copy(w);
  // A copy takes over the capacity of 15, not just the 5 elements.
  EXPECT_EQ(copy.GetCapacity(), 15);
  EXPECT_EQ(copy[4], 7);
  // Pushing an element of the vector itself while it grows.
  rigVector<rigString> texts;
  // 70 characters are past the inline limit, so each string owns heap memory and a stale reference
  // would show.
  for (int i = 0; i < 10; ++i) texts.PushBack(rigString(std::string(70, static_cast<char>('a' + i)).c_str()));
  // The argument refers into the storage this push replaces, so it must be copied before the old
  // storage goes.
  texts.PushBack(texts[0]);
  EXPECT_EQ(texts[10], texts[0]);
  texts = texts;
  EXPECT_EQ(texts.GetSize(), 11);
}

TEST(RigContainers, MapGrowthOrderAndZeroValues) {
  FrameworkScope framework;
  rigMap<int, float> map;
  for (int i = 0; i < 10; ++i) map[i * 3] = static_cast<float>(i);
  EXPECT_EQ(map.GetCapacity(), 10);
  // Looking up a missing key adds it with a zero value. As the eleventh pair it doubles the
  // capacity.
  map[100];
  EXPECT_EQ(map.GetCapacity(), 20);
  EXPECT_EQ(map[100], 0.0f);
  // Pairs keep the order in which they were added, so 100 is at position 10.
  EXPECT_EQ(map.GetPair(0).First, 0);
  EXPECT_EQ(map.GetPair(10).First, 100);
  EXPECT_EQ(map[9], 3.0f);
  rigMap<rigString, int> texts;
  texts[rigString("b")] = 2;
  texts[rigString("a")] = 1;
  // This makes a second "b" with its own value. The lookup below stops at the first one and still
  // gives 2.
  texts.AppendKey(rigString("b"));  // no search
  EXPECT_EQ(texts.GetSize(), 3);
  EXPECT_EQ(texts[rigString("b")], 2);
}

TEST(RigIds, OneHandlePerText) {
  FrameworkScope framework;
  RigIdHandle a = GetRigId("ParamEyeLOpen");
  // Handles are compared as pointers, so equal texts must give the very same entry, whichever
  // overload is used.
  EXPECT_EQ(GetRigId("ParamEyeLOpen"), a);
  EXPECT_EQ(GetRigId(rigString("ParamEyeLOpen")), a);
  RigIdHandle lower = GetRigId("parameyelopen");
  EXPECT_NE(lower, a);
  EXPECT_EQ(RigFramework::GetIdTable()->FindId("ParamEyeLOpen"), a);
  // FindId searches without adding, so the count below stays at the two spellings.
  EXPECT_EQ(RigFramework::GetIdTable()->FindId("missing"), nullptr);
  EXPECT_EQ(RigFramework::GetIdTable()->GetCount(), 2);
  // Longer than a string's inline storage, so the id's text lives on the heap.
  const std::string long_id(100, 'z');
  EXPECT_EQ(GetRigId(long_id.c_str()), GetRigId(long_id.c_str()));
  EXPECT_TRUE(GetRigId(long_id.c_str())->GetString() == long_id.c_str());
}

}  // namespace VARUNE_TEST_NS
