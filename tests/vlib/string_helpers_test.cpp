/*
 * Covers small helpers that share no state with each other: the reference-counted string, the
 * recursive lock, an easing curve, bounded formatting, the random generator and Shift-JIS
 * lowercasing. Most expectations are worked out independently of the helper, either as literals or
 * by a formula written out in the test. The string and generator tests also touch state that
 * outlives a single call, namely the ring behind c_str and the seed, so the order of calls inside
 * them matters.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <string>
#include <thread>
#include <unordered_set>

#include "vlib/basic_string.h"
#include "vlib/critical_section.h"
#include "vlib/ease_piecewise.h"
#include "vlib/format_text.h"
#include "vlib/global_xorshift.h"
#include "vlib/sjis.h"

namespace varune {
namespace VARUNE_TEST_NS {

using str = basic_string_t<char>;

// The sampled hash written out over the given byte positions.
std::uint32_t fnv_over(const std::string& s, std::initializer_list<std::size_t> positions) {
  // The multiplication comes before the xor, and swapping them would change every hash of a
  // non-empty string. With no positions the start value comes back, which is also the hash
  // expected of the null string.
  std::uint32_t h = 0x811C9DC5u;
  for (std::size_t i : positions) h = (h * 16777619u) ^ static_cast<std::uint32_t>(static_cast<signed char>(s[i]));
  return h;
}

TEST(BasicString, HashValues) {
  EXPECT_EQ(str("abc").hash(), 0x439C2F4Bu);
  EXPECT_EQ(str().hash(), 0x811C9DC5u);
  EXPECT_EQ(str("").hash(), 0x811C9DC5u);

  const std::string twelve = "0123456789AB";
  // At twelve characters every second byte is sampled, so positions 0 to 10 count and the last
  // byte, at 11, does not.
  EXPECT_EQ(str(twelve).hash(), fnv_over(twelve, {0, 2, 4, 6, 8, 10}));
  std::string odd_changed = twelve;
  for (std::size_t i = 1; i < 12; i += 2) odd_changed[i] = 'x';
  EXPECT_EQ(str(odd_changed).hash(), str(twelve).hash()) << "odd bytes are not sampled";
  std::string even_changed = twelve;
  even_changed[10] = 'x';
  EXPECT_NE(str(even_changed).hash(), str(twelve).hash());

  // Bytes above 0x7F enter as sign-extended values.
  const std::string high = "\x8A\x6D";
  // As a signed char 0x8A widens to 0xFFFFFF8A, so it flips the upper 24 bits of the hash too.
  EXPECT_EQ(str(high).hash(), fnv_over(high, {0, 1}));
  EXPECT_EQ(str::hash_of(high.data(), high.size()), str(high).hash());
}

TEST(BasicString, NullAndCopies) {
  str empty(std::string(""));
  EXPECT_TRUE(empty.empty());
  EXPECT_EQ(empty.length(), 0u);
  EXPECT_STREQ(empty.data(), "");
  EXPECT_TRUE(str(nullptr, 5).empty());
  EXPECT_TRUE(str::allocate(0).empty());

  str a("hello world", 5);
  EXPECT_EQ(a.view(), "hello");
  EXPECT_EQ(a.data()[5], '\0');
  str b = a;
  EXPECT_EQ(a.use_count(), 2);
  // Moving hands over b's reference, so the count stays at 2 instead of rising to 3.
  str c = std::move(b);
  EXPECT_TRUE(b.empty());
  EXPECT_EQ(a.use_count(), 2);
  c.release();
  EXPECT_EQ(a.use_count(), 1);
  EXPECT_EQ(str("hello"), a);
  EXPECT_TRUE(str("a") < str("b"));

  std::unordered_set<str> set{str("x"), str("y")};
  EXPECT_EQ(set.count(str("x")), 1u);
}

TEST(BasicString, CStrRingHasThirtyTwoSlots) {
  const str null_string;
  // The temporary string is gone after this statement; the pointer stays readable because its text
  // lives in a ring slot.
  const char* first = str("first").c_str();
  EXPECT_STREQ(first, "first");
  // One call before the loop and 31 inside it fill all 32 slots, so the next call reuses the slot
  // of "first". If the null string took slots, that text would be overwritten during the loop.
  for (int i = 0; i < 31; ++i) {
    EXPECT_STREQ(null_string.c_str(), "") << "the null string takes no slot";
    str("other").c_str();
  }
  EXPECT_STREQ(first, "first") << "32 calls so far";
  const char* thirty_third = str("again").c_str();
  EXPECT_EQ(thirty_third, first);
  EXPECT_STREQ(first, "again");
}

TEST(CriticalSection, RecursiveForItsOwnerExclusiveForOthers) {
  critical_section_t section;
  critical_section_lock_t outer(section);
  {
    critical_section_lock_t inner(section);
    // Starting from true makes the check fail unless the thread really stored a refused attempt.
    // The attempt needs a thread of its own because the owner may enter again.
    std::atomic<bool> other_got_it{true};
    std::thread([&] {
      other_got_it = section.try_lock();
      if (other_got_it) section.unlock();
    }).join();
    EXPECT_FALSE(other_got_it);
  }
  // The inner guard has released one of two holds, and the section must stay closed to others
  // until the second is released.
  std::atomic<bool> other_got_it{true};
  std::thread([&] {
    other_got_it = section.try_lock();
    if (other_got_it) section.unlock();
  }).join();
  EXPECT_FALSE(other_got_it) << "still held once by the outer guard";
}

TEST(EasePiecewise, BandsAndLevels) {
  // Level 1 accepts x up to 0.15 and from 0.85, level 2 also accepts 0.3 and 0.7, and level 3 adds
  // 0.5. The values 0.45 and 0.55 are refused at every level.
  struct row_t {
    double x;
    double mapped;
    bool at_level[4];  // answers for levels 0..3
  };
  const row_t rows[] = {
      {0.0, 0.0, {false, true, true, true}},
      {0.15, 0.175, {false, true, true, true}},
      {1.0, 1.001, {false, true, true, true}},
      {0.85, 0.825, {false, true, true, true}},
      {0.3, 0.149 + 0.176, {false, false, true, true}},
      {0.7, 0.675, {false, false, true, true}},
      {0.45, 0.299 + 0.176, {false, false, false, false}},
      {0.55, 0.525, {false, false, false, false}},
      {0.5, 0.5, {false, false, false, true}},
  };
  for (const auto& row : rows) {
    for (unsigned level = 0; level < 4; ++level) {
      // The call replaces x with the mapped value, so each level needs a fresh copy.
      double x = row.x;
      EXPECT_EQ(ease_piecewise(x, level), row.at_level[level]) << "x=" << row.x << " level=" << level;
      EXPECT_NEAR(x, row.mapped, 1e-12) << "x=" << row.x;
    }
  }
}

TEST(FormatText, BoundedToTheBuffer) {
  char buffer[1024];
  EXPECT_EQ(format_text(buffer, "%s=%d", "hp", 42), 5);
  EXPECT_STREQ(buffer, "hp=42");
  const std::string long_text(2000, 'x');
  // Text that doesn't fit yields -1 rather than a length, yet the buffer keeps the first 1023
  // characters and a terminator.
  EXPECT_EQ(format_text(buffer, "%s", long_text.c_str()), -1);
  EXPECT_EQ(std::strlen(buffer), 1023u);
}

TEST(GlobalXorshift, Xorshift128Sequence) {
  // Marsaglia's reference seeds and first output.
  global_xorshift_seed(123456789u, 362436069u, 521288629u, 88675123u);
  EXPECT_EQ(global_xorshift_next(), 3701687786u);
  global_xorshift_seed(1, 2, 3, 4);
  // With these seeds t is 1 ^ 2048 = 2049 and t >> 8 is 8, while 4 >> 19 is 0, so the output is 4
  // ^ 2049 ^ 8 = 2061.
  const std::uint32_t t = 1u ^ (1u << 11);
  EXPECT_EQ(global_xorshift_next(), 4u ^ (4u >> 19) ^ t ^ (t >> 8));
}

TEST(Sjis, LowerAsciiSkipsTrailBytes) {
  // "ア" is 0x83 0x41: its trail byte looks like 'A' and must stay.
  std::string text = "\x83\x41" "ABC\x82\x60Z\x83";
  // The final 0x83 is a lead byte without a trail byte, so the scan must stop at the given size.
  sjis::lower_ascii(text.data(), text.size());
  // The literal is split because a hex escape would otherwise swallow the following letters a, b
  // and c as digits.
  EXPECT_EQ(text, "\x83\x41" "abc\x82\x60z\x83");
}

}  // namespace
}  // namespace varune
