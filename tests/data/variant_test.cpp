/*
 * Checks the tagged cell variant_t, the tables built from it, its numeric conversions and its text
 * form. Cells are built, then copied, moved or converted, and the result is read through kind()
 * and the accessors, or compared whole as one string from value_text. A copy owns its own contents
 * at every level, and a move leaves its source empty. The value_to_ converters return a cell,
 * whereas the cell_to_ readings return a plain number and take a default for cells that have none.
 * A global countdown makes the copying of fragile_t throw on demand, and it has to be at -1
 * whenever copies are meant to succeed.
 */
#include "data/variant.h"

#include <gtest/gtest.h>

#include <cmath>
#include <iterator>
#include <limits>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

#include "data/value_text.h"

namespace varune {
namespace {  // on purpose: the boxed type name shows the anonymous namespace
// A type of an anonymous namespace, whose boxed name the text shows.
struct variant_test_point_t {
  int x, y;
};
}  // namespace

namespace VARUNE_TEST_NS {

using point_t = variant_test_point_t;

TEST(Variant, CopiesAreDeepAndMovesEmpty) {
  variant_table_t members;
  members.set("name", variant_t::make_text("Arle"));
  members.set("items", variant_t::make_array({variant_t::make_int(1), variant_t::box(2.5)}));
  const variant_t original = variant_t::make_table(members);
  variant_t copy = original;
  ASSERT_EQ(copy.kind(), variant_t::table);
  // Equal text alone would not reveal shared storage, so the addresses are compared as well, here
  // for the table and below for the boxed object inside the array.
  EXPECT_NE(copy.table_value(), original.table_value());
  EXPECT_EQ(value_text(copy), "{name:Arle,items:[1,2.5]}");
  const variant_t* boxed_copy = &(*value_member(copy, "items")->array_value())[1];
  const variant_t* boxed_original = &(*value_member(original, "items")->array_value())[1];
  EXPECT_NE(boxed_copy->body(), boxed_original->body()) << "boxed objects are cloned";

  variant_t moved = std::move(copy);
  // Reading the source after the move is intended: empty is its defined state, not an unspecified
  // one.
  EXPECT_EQ(copy.kind(), variant_t::empty);
  EXPECT_EQ(value_text(moved), "{name:Arle,items:[1,2.5]}");
  // Assigning over a table replaces the owned contents with a plain number; clear then brings the
  // cell back to empty.
  moved = variant_t::make_int(3);
  EXPECT_EQ(moved.kind(), variant_t::signed_integer);
  moved.clear();
  EXPECT_EQ(moved.kind(), variant_t::empty);
  // An owning kind holds a pointer, so a raw 5 under the text kind would later be followed and
  // freed as one.
  EXPECT_EQ(variant_t::make_raw(variant_t::text, 5).kind(), variant_t::empty) << "no raw owning cells";
  EXPECT_EQ(variant_t::make_boxed(nullptr).kind(), variant_t::empty);
}

TEST(Variant, Converters) {
  // The expected lists below follow the order of these seven cells.
  const variant_t cells[] = {
      variant_t::make_bool(true),   variant_t::make_int(-2),   variant_t::make_uint(0xFFFFFFFF80000001ull),
      variant_t::make_float(-2.9f), variant_t::make_text(" 12abc"), variant_t::box(2.9),
      variant_t::box<long double>(-7.5L),
  };
  // Fractions are cut towards zero, so -2.9 gives -2. The text skips its leading blank and stops
  // at the first letter. The large unsigned value keeps its bits and turns negative, -2147483647.
  const std::vector<std::int64_t> ints = {1, -2, static_cast<std::int64_t>(0xFFFFFFFF80000001ull), -2, 12, 2, -7};
  for (std::size_t i = 0; i < ints.size(); ++i) {
    const variant_t v = value_to_integer(cells[i]);
    EXPECT_EQ(v.kind(), variant_t::signed_integer) << i;
    EXPECT_EQ(v.as_int(), ints[i]) << i;
  }
  const std::vector<float> floats = {1.0f, -2.0f, 1.8446744e19f, -2.9f, 12.0f, 2.9f, -7.5f};
  for (std::size_t i = 0; i < floats.size(); ++i) {
    const variant_t v = value_to_float(cells[i]);
    EXPECT_EQ(v.kind(), variant_t::single_float) << i;
    EXPECT_FLOAT_EQ(v.as_float(), floats[i]) << i;
  }
  // The fourth value is the float -2.9f widened, which differs from the double -2.9. The unsigned
  // cell stays positive here, unlike in the integer conversion.
  const std::vector<double> reals = {1.0, -2.0, 18446744071562067969.0, static_cast<double>(-2.9f), 12.0, 2.9, -7.5};
  for (std::size_t i = 0; i < reals.size(); ++i) {
    const variant_t v = value_to_real(cells[i]);
    // A real has no kind of its own: the result is a boxed double, so holds_double is tested
    // instead of kind().
    ASSERT_TRUE(holds_double(v)) << i;
    EXPECT_EQ(*double_of(v), reals[i]) << i;
  }
  // Integers are true when they are not 0, so -2 is true. Floating values and texts need at least
  // 0.5, which makes -2.9 and -7.5 false.
  const std::vector<bool> bools = {true, true, true, false, true, true, false};
  for (std::size_t i = 0; i < bools.size(); ++i) {
    const variant_t v = value_to_bool(cells[i]);
    EXPECT_EQ(v.kind(), variant_t::boolean) << i;
    EXPECT_EQ(v.as_bool(), bools[i]) << i;
  }
  EXPECT_FALSE(value_to_bool(variant_t::make_float(0.49f)).as_bool());
  EXPECT_TRUE(value_to_bool(variant_t::make_text("0.5")).as_bool());
  // Cells without a conversion come back unchanged.
  const variant_t array = variant_t::make_array({variant_t::make_int(1)});
  EXPECT_EQ(value_to_integer(array).kind(), variant_t::array);
  EXPECT_EQ(value_to_real(array).kind(), variant_t::array);
  EXPECT_EQ(value_to_integer(variant_t()).kind(), variant_t::empty);
  EXPECT_EQ(value_to_integer(variant_t::box(point_t{1, 2})).kind(), variant_t::boxed);
  EXPECT_TRUE(holds_long_double(cells[6]));
  // The boxed type must match exactly: a long double is not reported as a double, nor the other
  // way round.
  EXPECT_FALSE(holds_double(cells[6]));
  EXPECT_EQ(*long_double_of(cells[6]), -7.5L);
  EXPECT_EQ(long_double_of(cells[5]), nullptr);
}

TEST(Variant, GetterReadingsFallBackForCellsWithoutAValue) {
  const variant_t empty;
  const variant_t text = variant_t::make_text("7");
  const variant_t array = variant_t::make_array({});
  // A null pointer is accepted and gives the default, as do cells that hold no number.
  EXPECT_EQ(cell_to_int(nullptr, 5), 5);
  EXPECT_EQ(cell_to_int(&empty, 5), 5);
  EXPECT_EQ(cell_to_int(&array, 5), 5);
  EXPECT_EQ(cell_to_int(&text, 5), 7);
  EXPECT_EQ(cell_to_float(&empty, 1.5f), 1.5f);
  EXPECT_EQ(cell_to_real(&empty, 0.25), 0.25);
  EXPECT_EQ(cell_to_real(&text, 0.25), 0.25) << "texts read as a real give the default";
  EXPECT_EQ(cell_to_real(&array, 0.25), 0.25);
  const variant_t boxed_other = variant_t::box(point_t{1, 2});
  EXPECT_EQ(cell_to_real(&boxed_other, 0.25), 0.25);
  const variant_t unsigned_big = variant_t::make_uint(0x123456789ull);
  // An integer wider than 32 bits keeps its low half: 0x123456789 loses the leading 1.
  EXPECT_EQ(cell_to_int(&unsigned_big, 0), 0x23456789);
  const variant_t nan = variant_t::make_float(std::numeric_limits<float>::quiet_NaN());
  // NaN does not fall back to the default 7. It converts to 0x8000000000000000, whose low 32 bits
  // are 0.
  EXPECT_EQ(cell_to_int(&nan, 7), 0) << "the 64-bit integer indefinite, low half";
}

// A boxed value whose copy fails once the countdown reaches 0.
int copies_before_failure = -1;
// Declaring the copy constructor removes the implicit move, so moving one of these counts as a
// copy too. The countdown should therefore be armed after the source cells are built.
struct fragile_t {
  fragile_t() = default;
  fragile_t(const fragile_t&) {
    // With the countdown at 1, the first copy lowers it to 0 and the second throws. The decrement
    // also happens on the throw, which leaves -1 and disarms it. At -1 the first test is false and
    // no copy fails.
    if (copies_before_failure >= 0 && copies_before_failure-- == 0) throw std::runtime_error("copy failed");
  }
  std::vector<int> heap = std::vector<int>(8);  // something to leak
};

TEST(Variant, NestedCopiesAreIndependentAtEveryLevel) {
  variant_table_t members;
  members.set("inner", variant_t::make_array({variant_t(1), variant_t("a")}));
  const variant_t source = variant_t::make_array({variant_t::make_table(members)});
  variant_t copy = source;
  // The path goes from array to table to array, and the lines below change the copy at each of
  // these levels. A shared node at any of them would show in the source's text.
  variant_t* inner = (*copy.array_value())[0].table_value()->find("inner");
  ASSERT_NE(inner, nullptr);
  (*inner->array_value())[1] = variant_t("changed");
  inner->array_value()->push_back(variant_t(2));
  copy.array_value()->front().table_value()->set("new", variant_t(true));
  copy.array_value()->push_back(variant_t(3u));
  EXPECT_EQ(value_text(source), "[{inner:[1,a]}]");
  EXPECT_EQ(value_text(copy), "[{inner:[1,changed,2],new:true},3]");

  const variant_t empty_array = variant_t::make_array({});
  const variant_t empty_copy = empty_array;
  EXPECT_EQ(empty_copy.kind(), variant_t::array);
  // An empty array still owns an array, so it stays distinct from an empty cell after copying.
  ASSERT_NE(empty_copy.array_value(), nullptr);
  EXPECT_TRUE(empty_copy.array_value()->empty());
}

TEST(Variant, AFailedCopyLeavesNothingAllocated) {
  // The table between the boxed values has no countdown of its own, so by the time the copy
  // throws, one boxed value and one table have been cloned and must be freed again.
  const variant_t source = variant_t::make_array(
      {variant_t::box(fragile_t{}), variant_t::make_table({}), variant_t::box(fragile_t{}), variant_t::box(fragile_t{})});
  copies_before_failure = 1;  // the third element's clone fails (LSan checks the rest)
  EXPECT_THROW({ variant_t copy = source; }, std::runtime_error);
  // The throw has already left -1; the reset covers the case where the expectation above failed
  // and the countdown is still armed.
  copies_before_failure = -1;
  const variant_t copy = source;
  EXPECT_EQ(copy.array_value()->size(), 4u);
}

TEST(Variant, MovesAndTheBoxedTypeTest) {
  variant_t cell("text");
  variant_t other = std::move(cell);
  EXPECT_EQ(cell.kind(), variant_t::empty);
  cell = std::move(other);
  EXPECT_EQ(*cell.text_value(), "text");
  variant_t& same = cell;
  // A move onto itself has to keep the text; clearing the target first would destroy the source.
  cell = std::move(same);
  EXPECT_EQ(*cell.text_value(), "text");
  // A cell moved into an element of its own array.
  variant_t nest = variant_t::make_array({variant_t::make_array({variant_t(7)})});
  // The source sits inside the array that the assignment replaces, so its contents must be taken
  // out before the old array is freed.
  nest = std::move((*nest.array_value())[0]);
  EXPECT_EQ(value_text(nest), "[7]");

  const variant_t boxed = variant_t(2.5);
  EXPECT_TRUE(boxed.is<double>());
  EXPECT_EQ(boxed.get<double>(), 2.5);
  // Neither a float nor a text with the same value counts as a double, and neither does a boxed
  // long double. The typed read throws instead of converting.
  const variant_t not_double[] = {variant_t(),          variant_t(true),  variant_t(-1),
                                  variant_t(1u),        variant_t(2.5f),  variant_t("2.5"),
                                  variant_t::make_array({}), variant_t::make_table({}), variant_t::box<long double>(2.5L),
                                  variant_t::box(fragile_t{})};
  for (const variant_t& c : not_double) {
    EXPECT_FALSE(c.is<double>()) << c.kind();
    EXPECT_THROW(c.get<double>(), std::bad_cast) << c.kind();
  }
  // Sign and width of integers.
  EXPECT_EQ(variant_t(-5).as_int(), -5);
  // The unsigned constructor fills the upper 32 bits with zeros, whereas a signed -5 keeps its
  // sign.
  EXPECT_EQ(variant_t(static_cast<unsigned>(-5)).as_uint(), 0xFFFFFFFBull);
}

// Texts appear without quotes or escapes, so "a,b" looks like two array elements and the form
// cannot be read back reliably. Floating values carry six significant digits, which turns 1234567
// into 1.23457e+06. An empty cell and an unknown kind have different words.
TEST(ValueText, Forms) {
  variant_table_t members;
  members.set("a", variant_t::make_int(1));
  members.set("b", variant_t::make_array({variant_t::make_bool(true), variant_t::box(2.5)}));
  EXPECT_EQ(value_text(variant_t::make_table(members)), "{a:1,b:[true,2.5]}");
  EXPECT_EQ(value_text(variant_t()), "unknown");
  EXPECT_EQ(value_text(variant_t::make_text("a,b")), "a,b");
  EXPECT_EQ(value_text(variant_t::make_array({})), "[]");
  EXPECT_EQ(value_text(variant_t::make_table({})), "{}");
  EXPECT_EQ(value_text(variant_t::make_uint(18446744073709551615ull)), "18446744073709551615");
  EXPECT_EQ(value_text(variant_t::make_int(-9)), "-9");
  EXPECT_EQ(value_text(variant_t::make_float(0.1f)), "0.1");
  EXPECT_EQ(value_text(variant_t::make_float(1234567.0f)), "1.23457e+06");
  EXPECT_EQ(value_text(variant_t::box(0.1)), "0.1");
  EXPECT_EQ(value_text(variant_t::box<long double>(2.5L)), "2.5");
  EXPECT_EQ(value_text(variant_t::make_raw(9, 0)), "(UNKNOWN)");
  EXPECT_EQ(value_text(variant_t::make_bool(false)), "false");
}

// A boxed type other than the floating ones is shown by its type name in parentheses. Allocator
// arguments are kept, closing brackets are written without a space between them, and the anonymous
// namespace has one fixed spelling.
TEST(ValueText, BoxedTypeNamesAreCleaned) {
  EXPECT_EQ(value_text(variant_t::box(std::vector<int>{1})), "(std::vector<int, std::allocator<int>>)");
  EXPECT_EQ(value_text(variant_t::box(point_t{1, 2})), "(varune::(anonymous namespace)::variant_test_point_t)");
  EXPECT_EQ(cleaned_type_name(typeid(std::vector<std::vector<char>>)),
            "std::vector<std::vector<char, std::allocator<char>>, std::allocator<std::vector<char, std::allocator<char>>>>");
}

TEST(ValueText, MembersCompareByteForByte) {
  variant_table_t members;
  members.set("Key", variant_t::make_int(1));
  members.set("Key", variant_t::make_int(2));
  const variant_t cell = variant_t::make_table(members);
  // Setting a key twice replaces the value instead of adding a second member.
  EXPECT_EQ(members.size(), 1u);
  EXPECT_EQ(value_member(cell, "Key")->as_int(), 2);
  EXPECT_EQ(value_member(cell, "key")->kind(), variant_t::empty);
  EXPECT_EQ(value_member(variant_t::make_int(3), "Key")->kind(), variant_t::empty);
  // A missing member gives the address of an empty cell, not null, and so does asking a cell that
  // is no table. That is why the lines above can dereference the result without a test.
  EXPECT_EQ(value_member(cell, "absent"), value_member(cell, "other")) << "one shared empty cell";
  // The hash of an empty key is the 32-bit FNV-1a offset basis itself, since no byte has been
  // mixed in.
  EXPECT_EQ(fnv1a_hash_t{}(""), 0x811C9DC5u);
  EXPECT_EQ(fnv1a_hash_t{}("a"), 0xE40C292Cu);
}

TEST(Variant, TableLookupsHoldAsTheTableGrows) {
  // Small tables are scanned, larger ones indexed: every size answers the
  // same, in a copy too, and a replaced member keeps its place.
  const std::string keys[] = {"",   std::string("a\0b", 3), "a",  "b",  "Key", "key", "c",  "d",  "e",  "f",
                              "g",  "h",                      "i",  "j",  "k",   "l",   "m",  "n",  "o",  "p"};
  variant_table_t table;
  // Grows one key at a time and repeats every lookup at each size from 1 to 20, so a switch from
  // scanning to an index cannot hide between tested sizes.
  for (std::size_t n = 1; n <= std::size(keys); ++n) {
    table.set(keys[n - 1], variant_t::make_int(static_cast<std::int64_t>(n)));
    // Replaces the first member at every size, after the newest was added. Key i then holds i + 1,
    // except key 0, which holds 0 and must still come first.
    table.set(keys[0], variant_t::make_int(0));
    const variant_table_t copy = table;
    for (const variant_table_t* t : {static_cast<const variant_table_t*>(&table), &copy}) {
      ASSERT_EQ(t->size(), n);
      for (std::size_t i = 0; i < n; ++i) {
        const variant_t* found = t->find(keys[i]);
        ASSERT_NE(found, nullptr) << n << " members, key " << i;
        EXPECT_EQ(found->as_int(), i == 0 ? 0 : static_cast<std::int64_t>(i + 1)) << n << " members, key " << i;
        EXPECT_EQ((t->begin() + static_cast<std::ptrdiff_t>(i))->first, keys[i]) << "insertion order";
      }
      EXPECT_EQ(t->find("absent"), nullptr) << n;
      // Differs from a stored key only after the embedded zero byte; a comparison that stopped
      // there would wrongly find "a".
      EXPECT_EQ(t->find(std::string("a\0c", 3)), nullptr) << n;
    }
  }
}

}  // namespace
}  // namespace varune
