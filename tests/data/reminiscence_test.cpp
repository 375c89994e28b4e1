// Reminiscence sets and counts over a small "btReminiscence" table.
#include <gtest/gtest.h>

#include <cstring>
#include <thread>

#include "data/info_tables.h"
#include "data/reminiscence.h"
#include "tests/data/save_fakes.h"
#include "tools/common/fldpack.h"

namespace varune::data {
namespace VARUNE_TEST_NS {

// Adds two packed tables to the save fixture, whose story fake holds the flags that the counts
// look up.
class Reminiscence : public testsupport::SaveFixture {
 protected:
  void write_table(const std::string& file, const std::string& rows, int row_size) {
    std::vector<std::uint8_t> out;
    std::string message;
    // A failed assertion leaves this helper but not the test that called it.
    ASSERT_TRUE(fldpack::Encode("format FLD1\nrow_size " + std::to_string(row_size) + "\n" + rows, &out, &message))
        << message;
    write_data(file, std::string(out.begin(), out.end()));
  }
  void SetUp() override {
    SaveFixture::SetUp();
    // Cells are the id, its mask, and the first and last id of the range whose masks are joined.
    // Row 20 runs from 21 to 20 and so selects nothing, not even itself.
    write_table("btReminiscence.dat",
                "row i32:1 u32:0x80000001 i32:1 i32:1\n"
                "row i32:10 u32:0x1 i32:10 i32:14\n"
                "row i32:12 u32:0x4 i32:10 i32:14\n"
                "row i32:14 u32:0x100 i32:10 i32:14\n"
                "row i32:20 u32:0x10 i32:21 i32:20\n"
                "row i32:30 u32:0x2 i32:-2147483648 i32:2147483647\n"
                "row i32:40 u32:0x8 i32:40 i32:40\n",
                16);
    // A floor 40 of stage 0x25000001; stage 0x25000002 has none.
    write_table("btFloor.dat", "row i32:40 i32:1 i32:0x25000001\n", 168);
  }
};

TEST_F(Reminiscence, MasksCountsAndNumbers) {
  // Mask 0x80000001 has bits 0 and 31 set; numbers are one above the bit.
  EXPECT_EQ(reminiscence_numbers(1), (std::vector<std::int32_t>{1, 32}));
  EXPECT_EQ(reminiscence_counts(1).total, 2);
  EXPECT_EQ(reminiscence_counts(1).held, 0);
  // A value of 5 still counts as one held flag.
  story.vars["Tuisou01"] = 5;
  EXPECT_EQ(reminiscence_counts(1).held, 1);
  EXPECT_EQ(reminiscence_mask(10), 0x105u) << "rows 10, 12 and 14 of the range";
  EXPECT_EQ(reminiscence_mask(12), 0x105u);
  for (std::int32_t id : {99, 20}) {
    EXPECT_EQ(reminiscence_counts(id).total, 0) << id;
    EXPECT_TRUE(reminiscence_numbers(id).empty()) << id;
  }
  // The widest range ends at once: only rows present are walked.
  EXPECT_EQ(reminiscence_mask(30), 0x80000001u | 0x1 | 0x4 | 0x100 | 0x10 | 0x2 | 0x8);

  // Stage ids are looked up in the third cell of btFloor; 12 is no stage id and comes back
  // unchanged.
  EXPECT_EQ(reminiscence_floor_of(0x25000001), 40);
  EXPECT_EQ(reminiscence_floor_of(0x25000002), std::nullopt);
  EXPECT_EQ(reminiscence_floor_of(12), 12);
}

TEST_F(Reminiscence, FlagNamesUseARingOfFour) {
  const char* first = tuisou_name(1);
  EXPECT_STREQ(first, "Tuisou01");
  EXPECT_STREQ(tuisou_name(2), "Tuisou02");
  EXPECT_STREQ(tuisou_name(3), "Tuisou03");
  EXPECT_STREQ(tuisou_name(32), "Tuisou32");
  EXPECT_STREQ(first, "Tuisou01") << "four calls keep it";
  // The fifth call takes the first buffer again, so a caller who kept the old pointer now sees the
  // new text.
  EXPECT_EQ(tuisou_name(5), first);
  EXPECT_STREQ(first, "Tuisou05");
  // The full name would have 6 + 10 = 16 characters, so the last zero is dropped.
  EXPECT_STREQ(tuisou_name(4000000000u), "Tuisou400000000") << "cut to 15 characters";
}

TEST_F(Reminiscence, CarryingAFlagSavesItOnce) {
  EXPECT_TRUE(carry_reminiscence_flag("Tuisou03", false));
  EXPECT_EQ(story.vars.at("Tuisou03"), 1u);
  // The flag is already set, so the call returns false and, even with true as second argument,
  // leaves no save file.
  EXPECT_FALSE(carry_reminiscence_flag("Tuisou03", true));
  EXPECT_FALSE(std::filesystem::exists(save_path(980))) << "a held flag writes nothing";
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::data
