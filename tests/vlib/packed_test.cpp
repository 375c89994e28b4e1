/*
 * Pins down the packed value format byte by byte, first from the writer's side and then from the
 * reader's. The writer tests turn finished documents into hex text and compare them with literals;
 * the reader tests take bytes from hex literals or from a writer, parse them into a tree and check
 * its accessors and dump. A string table passed to a writer gathers texts across writes until
 * finishing the document empties it. The closing tests feed truncated, mutated, oversized and very
 * deep input and check that reading stays in bounds and comes to an end.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "vlib/packed_value.h"
#include "vlib/packed_writer.h"
#include "vlib/vxlDeserialize.h"

namespace varune {
namespace VARUNE_TEST_NS {

using bytes_t = std::vector<std::uint8_t>;

std::string hex(const bytes_t& b) {
  std::string out;
  // Two digits, the space and the terminating zero fill the four bytes exactly.
  char buf[4];
  for (std::uint8_t v : b) {
    std::snprintf(buf, sizeof buf, "%02X ", v);
    out += buf;
  }
  // The space after the last byte is dropped so that the result can be compared with literals that
  // have none; an empty input has no space to drop.
  if (!out.empty()) out.pop_back();
  return out;
}

bytes_t from_hex(const std::string& text) {
  bytes_t out;
  // The step of 3 covers two digits and one separator, so the text must use exactly one space
  // between bytes. The bound amounts to i < text.size(): "25 2C" has length 5, which gives i = 0
  // and 3 and then stops at 6.
  for (std::size_t i = 0; i + 1 < text.size() + 1; i += 3) out.push_back(static_cast<std::uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  return out;
}

// Takes its first argument by value, so the caller's bytes stay as they were and the result has to
// be assigned back.
bytes_t with(bytes_t b, const std::string& text) {
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

// The encoding of one value: the bytes between a root array's tag and its end.
bytes_t encode(const std::function<void(value_writer_base_t&)>& write) {
  // A value needs a container around it, so a root array is opened and its two framing bytes are
  // cut off again. No string table is passed, which keeps texts inline in the result.
  value_writer_t w = value_writer_t::array();
  write(w);
  bytes_t all = w.finish();
  // These are EXPECT checks because the ASSERT macros return without a value and so cannot be used
  // in a function that returns one.
  EXPECT_GE(all.size(), 2u);
  EXPECT_EQ(all.front(), 0x08);
  EXPECT_EQ(all.back(), 0x80);
  return bytes_t(all.begin() + 1, all.end() - 1);
}

TEST(PackedWriter, ByteExactEncodings) {
  struct case_t {
    const char* name;
    std::function<void(value_writer_base_t&)> write;
    std::string expected;
  };
  // The low four bits of a tag give the type. The next three give a size class: 0 for no payload,
  // then 1, 2, 3 and 4 for 1, 2, 4 and 8 bytes, low byte first. So 300 is 25 2C 01: type 5, two
  // bytes, 0x012C. For strings and binaries the class sizes the length field. Numbers take the
  // smallest class that holds them, and whole floats are written as integers, so 3.0f gives 14 03.
  const case_t cases[] = {
      {"unsigned 300", [](auto& w) { w.write(300u); }, "25 2C 01"},
      {"signed -1", [](auto& w) { w.write(-1); }, "14 FF"},
      {"signed 0", [](auto& w) { w.write(0); }, "04"},
      {"signed -129", [](auto& w) { w.write(-129); }, "24 7F FF"},
      {"signed 70000", [](auto& w) { w.write(70000); }, "34 70 11 01 00"},
      {"int64 that fits 32 bits", [](auto& w) { w.write(std::int64_t{-2}); }, "14 FE"},
      {"int64 beyond 32 bits", [](auto& w) { w.write(std::int64_t{1} << 40); }, "44 00 00 00 00 00 01 00 00"},
      {"uint64 beyond 32 bits", [](auto& w) { w.write(std::uint64_t{1} << 32); }, "45 00 00 00 00 01 00 00 00"},
      {"uint64 that fits", [](auto& w) { w.write(std::uint64_t{255}); }, "15 FF"},
      {"float 0.0", [](auto& w) { w.write(0.0f); }, "04"},
      {"float 3.0", [](auto& w) { w.write(3.0f); }, "14 03"},
      {"double 2.0", [](auto& w) { w.write(2.0); }, "14 02"},
      {"float 0.5", [](auto& w) { w.write(0.5f); }, "36 00 00 00 3F"},
      {"double 0.5 fits a float", [](auto& w) { w.write(0.5); }, "36 00 00 00 3F"},
      {"double 0.1", [](auto& w) { w.write(0.1); }, "46 9A 99 99 99 99 99 B9 3F"},
      {"double infinity as a float", [](auto& w) { w.write(INFINITY * 1.0); }, "36 00 00 80 7F"},
      {"double -2^63 as an integer", [](auto& w) { w.write(-9223372036854775808.0); },
       "44 00 00 00 00 00 00 00 80"},
      {"false, true, null", [](auto& w) { w.write(false); w.write(true); w.write_null(); }, "02 03 01"},
      {"empty string", [](auto& w) { w.write(""); }, "07"},
      {"null text", [](auto& w) { w.write(static_cast<const char*>(nullptr)); }, "07"},
      {"text with a length", [](auto& w) { w.write("abcdef", 2); }, "17 02 61 62"},
      {"binary", [](auto& w) { const char b[] = {1, 2, 3}; w.write_binary(b, b + 3); }, "1A 03 01 02 03"},
      {"empty binary", [](auto& w) { w.write_binary(nullptr, nullptr); }, "0A"},
      {"empty array in an array", [](auto& w) { auto a = w.open_array(); }, "08 80"},
      {"[[1],2]: the end marker carries the next tag", [](auto& w) {
         { auto a = w.open_array(); a.write(1); }
         // The inner braces destroy the array handle first, which closes the array. Its end is
         // held back and merged into this value's tag as the top bit: 0x14 | 0x80 = 0x94.
         w.write(2);
       }, "08 14 01 94 02"},
      {"two containers closing in a row", [](auto& w) {
         { auto a = w.open_array(); auto b = a.open_object(); }
         // One tag can carry only one end. The inner object's end is therefore written as a plain
         // 80, and the array's end joins the tag of true: 0x03 | 0x80 = 0x83.
         w.write(true);
       }, "08 09 80 83"},
      {"a container after a container folds its tag", [](auto& w) {
         { auto a = w.open_array(); }
         { auto b = w.open_object(); }
       }, "08 89 80"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Comparing hex text rather than byte vectors makes a failure readable in the notation of the
    // table.
    EXPECT_EQ(hex(encode(c.write)), c.expected);
  }

  // Documents.
  {
    value_writer_t w = value_writer_t::object();
    // A member is simply its key, written as a string, followed by its value: 17 01 61 and then 14
    // 01. The closing 80 stands alone because no tag follows it.
    w.member("a", 1);
    EXPECT_EQ(hex(w.finish()), "09 17 01 61 14 01 80");
  }
  {
    value_writer_t w = value_writer_t::array();
    EXPECT_EQ(hex(value_writer_finish(w)), "08 80");
  }
  {
    // 256 is the first length that no longer fits one byte, so the tag moves to class 2 and the
    // length reads 00 01, low byte first.
    const std::string s256(256, 'q');
    const bytes_t b = encode([&](auto& w) { w.write(s256); });
    ASSERT_EQ(b.size(), 3u + 256u);
    EXPECT_EQ(hex(bytes_t(b.begin(), b.begin() + 3)), "27 00 01");
  }
}

TEST(PackedWriter, StringTableSharesRepeatedTexts) {
  value_string_table_t table;
  value_writer_t w = value_writer_t::object(&table);
  // Keys and values share one index space in order of first use: "ab" is 0, "cd" is 1, "long" is 2
  // and "long2" is 3. The second member swaps the two texts, so it needs only references, 1B 01
  // and 0B.
  w.member("ab", "cd");
  w.member("cd", basic_string_t<char>("ab"));
  w.member("", "");
  const std::string long_text(300, 'z');
  w.member("long", long_text);
  w.member("long2", long_text);
  // The byte already present must survive, which shows that finishing into a buffer appends to it.
  bytes_t out{0xEE};
  value_writer_finish(w, out);
  // Keys are interned like values; the empty text and the 300-byte text stay
  // inline.
  bytes_t expected = from_hex("EE 00 02 61 62 02 63 64 04");
  expected = with(expected, "long");
  expected.push_back(0x05);
  expected = with(expected, "long2");
  // The first 00 ends the table, where a zero length cannot be an entry, and 09 opens the root
  // object. Then come 0B 1B 01 for the first member, 1B 01 0B for the second and 07 07 for the
  // empty pair. 1B 02 is the key "long", and 27 2C 01 starts its value of 300 bytes.
  for (std::uint8_t b : from_hex("00 09 0B 1B 01 1B 01 0B 07 07 1B 02 27 2C 01")) expected.push_back(b);
  expected = with(expected, long_text);
  expected.insert(expected.end(), {0x1B, 0x03, 0x27, 0x2C, 0x01});
  expected = with(expected, long_text);
  expected.push_back(0x80);
  EXPECT_EQ(hex(out), hex(expected));
  EXPECT_EQ(table.count(), 0u) << "finishing forgets the texts";

  // Reusing the table starts a fresh document.
  value_writer_t again = value_writer_t::array(&table);
  // "cd" had index 1 in the previous document and gets index 0 here, so its reference shrinks to
  // 0B.
  again.write("cd");
  EXPECT_EQ(hex(again.finish()), "00 02 63 64 00 08 0B 80");

  // A table that interned nothing adds no bytes.
  value_writer_t plain = value_writer_t::array(&table);
  // The leading 00 is tied to interned texts and not to the presence of a table, so the document
  // starts straight with the array tag.
  plain.write(1);
  EXPECT_EQ(hex(plain.finish()), "08 14 01 80");
}

TEST(PackedWriter, IndexClasses) {
  value_string_table_t table;
  // A result of -1 means the text is not shared. That holds for the empty text and for lengths
  // above 255.
  EXPECT_EQ(table.intern(""), -1);
  EXPECT_EQ(table.intern(std::string(256, 'x')), -1);
  // Indexes run up from 0 without gaps, unaffected by the two refused texts, and a repeated text
  // gets back its first index.
  for (int i = 0; i < 300; ++i) EXPECT_EQ(table.intern("t" + std::to_string(i)), i);
  EXPECT_EQ(table.intern("t5"), 5);
  value_buffer_t buffer{&table, {}, false, 0};
  value_write(buffer, "t299");
  value_write(buffer, "t0");
  value_write(buffer, "t255");
  // The index uses the same size classes as a payload. 299 is 0x012B and needs two bytes, so the
  // first 2B is the tag and the second is the low byte of the index. Index 0 has no payload, and
  // 255 is the largest index that fits one byte.
  EXPECT_EQ(hex(buffer.bytes), "2B 2B 01 0B 1B FF");
}

// ---- reading ----

packed_value_t parse(const bytes_t& b, bool lower_keys = false, std::size_t* consumed = nullptr) {
  // packed_parse moves the cursor as it reads, so its distance from the start is the number of
  // bytes used by the document.
  const std::uint8_t* cursor = b.data();
  packed_value_t v = packed_parse(cursor, b.data() + b.size(), lower_keys);
  if (consumed) *consumed = static_cast<std::size_t>(cursor - b.data());
  return v;
}

TEST(PackedReader, RoundTripThroughParseAndAccessors) {
  value_string_table_t table;
  value_writer_t w = value_writer_t::object(&table);
  w.member("int", -70000);
  w.member("big", std::int64_t{-1} << 40);
  w.member("u", 4000000000u);
  w.member("u64", ~std::uint64_t{0});
  w.member("half", 0.5f);
  w.member("tenth", 0.1);
  w.member("yes", true);
  w.member("no", false);
  w.member_null("nothing");
  w.member("name", "Arle");
  w.member("again", "Arle");
  const std::uint8_t blob[] = {9, 8, 7, 6, 5};
  // write_binary takes no key, so the key goes in as an ordinary string write directly before it.
  // Any other write between the two would break the pairing of keys and values.
  w.write("blob");
  w.write_binary(blob, blob + 5);
  {
    // The nested handles must go out of scope in this order, since their destruction closes the
    // containers: the inner object before the next list element, and the list before finish().
    auto list = w.member_array("list");
    list.write(1);
    { auto inner = list.open_object(); inner.member("k", "v"); }
    list.write(2u);
  }
  const bytes_t doc = w.finish();
  ASSERT_EQ(doc.front(), 0x00) << "a document with a string table";

  std::size_t consumed = 0;
  const packed_value_t root = parse(doc, false, &consumed);
  EXPECT_EQ(consumed, doc.size());
  ASSERT_TRUE(root.is_object());
  EXPECT_EQ(root.size(), 13u);

  EXPECT_EQ(root.find("int")->as_int32().value, -70000);
  EXPECT_EQ(root.find("big")->as_int64().value, std::int64_t{-1} << 40);
  // 4000000000 lies above the signed 32-bit range. The unsigned read returns it unchanged, while
  // the int32 read gives 4000000000 - 2^32 = -294967296 and does not fail.
  EXPECT_EQ(root.find("u")->as_uint64().value, 4000000000u);
  EXPECT_EQ(root.find("u")->as_int32().value, static_cast<std::int32_t>(4000000000u)) << "wraps";
  EXPECT_EQ(root.find("u64")->as_uint64().value, ~std::uint64_t{0});
  EXPECT_EQ(root.find("half")->as_float().value, 0.5f);
  EXPECT_EQ(root.find("tenth")->as_double().value, 0.1);
  EXPECT_EQ(root.find("tenth")->as_int32().value, 0);
  EXPECT_TRUE(root.find("yes")->as_bool().value);
  // Value and ok are separate answers: a stored false reads as false with ok set, so callers must
  // test ok to tell it from a failed read.
  EXPECT_TRUE(root.find("no")->as_bool().ok);
  EXPECT_FALSE(root.find("no")->as_bool().value);
  EXPECT_EQ(root.find("nothing")->text().value, "null");
  EXPECT_FALSE(root.find("nothing")->as_int32().ok);
  EXPECT_TRUE(root.find("name")->is_string());
  // "Arle" was interned by the writer, so the value is stored as a reference; is_string() holds
  // for that type as well.
  EXPECT_EQ(root.find("name")->type(), packed_string_ref);
  EXPECT_EQ(root.find("again")->text().value, "Arle");
  const packed_bytes_t bin = root.find("blob")->binary();
  ASSERT_TRUE(bin.ok);
  EXPECT_EQ(bytes_t(bin.begin, bin.end), bytes_t(blob, blob + 5));
  // Binary data has a descriptive text for display, but ok stays false so that it is not taken for
  // the content.
  EXPECT_EQ(root.find("blob")->text().value, "binary(size:5)");
  EXPECT_FALSE(root.find("blob")->text().ok);

  const packed_value_t* list = root.find("list");
  ASSERT_TRUE(list && list->is_array());
  ASSERT_EQ(list->size(), 3u);
  EXPECT_EQ(list->at(0)->as_int32().value, 1);
  EXPECT_EQ(list->at(1)->find("k")->text().value, "v");
  EXPECT_EQ(list->at(2)->as_uint64().value, 2u);
  EXPECT_EQ(list->at(3), nullptr);
  EXPECT_FALSE(list->as_int32().ok) << "a container has no scalar";
  EXPECT_FALSE(packed_value_t().text().ok);

  // Copies are deep and keep the string table.
  packed_value_t copy = root;
  EXPECT_EQ(copy.find("list")->at(1)->find("k")->text().value, "v");
  // Different addresses show that the copy has its own nodes, while the equal string_table()
  // results show that the table itself is shared.
  EXPECT_NE(copy.find("list"), root.find("list"));
  EXPECT_EQ(copy.string_table(), root.string_table());
  EXPECT_EQ(packed_dump(*copy.find("list")), "[1,{\"k\":\"v\"},2]");
}

TEST(PackedReader, DocumentShapes) {
  struct case_t {
    const char* name;
    std::string bytes;
    bool lower_keys;
    std::string dump;
  };
  // The top bit of a tag closes a container before the value is read. In 08 08 14 01 94 02 80, 94
  // first ends the inner array and then adds 2 to the outer one. In the lower-casing row, 83 is a
  // lead byte, so the 41 after it is kept, while 42 43 become 62 63. Faulty input gives the part
  // read so far instead of an error.
  const case_t cases[] = {
      {"empty array", "08 80", false, "[]"},
      {"nested arrays", "08 08 14 01 94 02 80", false, "[[1],2]"},
      {"a table but no root", "00 01 61 00", false, "(empty)"},
      {"bytes after the root are ignored", "08 14 01 80 FF 09", false, "[1]"},
      {"a scalar root stops parsing", "14 01 08 80", false, "(empty)"},
      {"a repeated key keeps its first value", "09 17 01 61 14 01 17 01 61 14 02 80", false, "{\"a\":1}"},
      {"a repeated container key merges", "09 17 01 61 08 14 01 97 01 61 08 14 02 80 80", false,
       "{\"a\":[1,2]}"},
      {"a container under a scalar key stops parsing", "09 17 01 61 14 01 17 01 61 08 14 02 80 17 01 62 14 03 80",
       false, "{\"a\":1}"},
      {"data that ends inside a container keeps what was read", "08 14 01 08 14 02", false, "[1,[2]]"},
      {"numbers as keys", "09 14 07 17 01 78 80", false, "{\"7\":\"x\"}"},
      {"string references through the table", "00 01 6B 01 76 00 09 0B 1B 01 80", false, "{\"k\":\"v\"}"},
      {"lower-cased keys keep double-byte trail bytes", "09 17 04 83 41 42 43 14 01 80", true,
       "{\"\x83\x41\x62\x63\":1}"},
      {"keys keep their case without lower_keys", "09 17 02 4B 59 14 01 80", false, "{\"KY\":1}"},
      {"a table entry running past the end ends the table", "00 05 61 62", false, "(empty)"},
      {"a string running past the end", "08 17 09 61 62", false, "[\"\"]"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The temporary byte vector lives until the end of the full expression, so the bytes still
    // exist while the dump is made.
    EXPECT_EQ(packed_dump(parse(from_hex(c.bytes), c.lower_keys)), c.dump);
  }
}

TEST(PackedReader, TextAndTruthOfEveryType) {
  const packed_string_table_t table{basic_string_t<char>("t"), basic_string_t<char>("7.5")};
  struct case_t {
    std::string bytes;
    const char* text;
    // Goes with text, which may be non-empty even when this is false: containers, binaries and
    // unknown tags return a placeholder.
    bool text_ok;
    bool truth;
    // Strings and binaries report a truth value but leave ok false. The value comes from the
    // header alone: 17 05 68 counts as true through its length 5 although the data is cut short,
    // and 1B 05 is true although the table has only two entries.
    bool truth_ok;
  };
  const case_t cases[] = {
      {"01", "null", true, false, false},
      {"02", "false", true, false, true},
      {"03", "true", true, true, true},
      {"04", "0", true, false, true},
      {"14 FF", "-1", true, true, true},
      {"44 00 00 00 00 00 FF FF FF", "-1099511627776", true, true, true},
      {"35 00 00 00 80", "2147483648", true, true, true},
      {"45 FF FF FF FF FF FF FF FF", "18446744073709551615", true, true, true},
      {"06", "0", true, false, true},
      {"36 00 00 00 3F", "0.5", true, true, true},
      {"46 9A 99 99 99 99 99 B9 3F", "0.1", true, true, true},
      {"07", "", true, false, false},
      {"17 02 68 69", "hi", true, true, false},
      {"17 05 68", "", false, true, false},
      {"0B", "t", true, true, false},
      {"1B 05", "", false, true, false},
      {"08", "(array?)", false, false, false},
      {"09", "(object?)", false, false, false},
      {"1A 05 01 02 03 04 05", "binary(size:5)", false, true, false},
      {"0A", "binary(size:0)", false, false, false},
      {"00", "unknown", false, false, false},
      {"0C", "unknown", false, false, false},
      {"24 01", "", false, false, false},
      {"56 00", "", false, false, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const bytes_t b = from_hex(c.bytes);
    const auto text = value_to_text(b.data(), b.data() + b.size(), &table);
    EXPECT_EQ(text.value.view(), c.text);
    EXPECT_EQ(text.ok, c.text_ok);
    const auto truth = value_to_bool(b.data(), b.data() + b.size(), &table);
    EXPECT_EQ(truth.value, c.truth);
    EXPECT_EQ(truth.ok, c.truth_ok);
  }
  const bytes_t ref = from_hex("0B");
  // A reference cannot be resolved without its table, so the read fails instead of returning an
  // empty text as a success.
  EXPECT_FALSE(value_to_text(ref.data(), ref.data() + 1, nullptr).ok) << "no table";
  EXPECT_FALSE(value_to_text(nullptr, nullptr, &table).ok);
  EXPECT_FALSE(value_to_text(ref.data(), ref.data(), &table).ok) << "at the end";
}

TEST(PackedReader, NumericAccessors) {
  const packed_string_table_t table{basic_string_t<char>("7.9"), basic_string_t<char>("-12")};
  struct case_t {
    std::string bytes;
    // One flag serves the seven accessors, because they agree on which inputs can be read. Where
    // it is false, the expected numbers are 0.
    bool ok;
    std::int32_t i32;
    std::uint32_t u32;
    std::uint16_t u16;
    std::int64_t i64;
    std::uint64_t u64;
    double real;
  };
  const std::int32_t min32 = std::numeric_limits<std::int32_t>::min();
  const std::int32_t max32 = std::numeric_limits<std::int32_t>::max();
  // Floats are cut towards zero, so 2.75 gives 2. Texts are read up to the first character that
  // does not fit, so " -42x" gives -42 and "abc" gives 0 with ok set. Eleven nines exceed 32 bits:
  // int32 stops at its maximum, uint32 and uint16 are cut from that same value, and the 64-bit
  // reads keep the full number.
  const case_t cases[] = {
      {"14 FF", true, -1, 0xFFFFFFFFu, 0xFFFF, -1, ~std::uint64_t{0}, -1.0},
      {"25 2C 01", true, 300, 300, 300, 300, 300, 300.0},
      {"36 00 00 30 40", true, 2, 2, 2, 2, 2, 2.75},
      {"46 00 00 00 00 00 00 F0 BF", true, -1, 0xFFFFFFFFu, 0xFFFF, -1, ~std::uint64_t{0}, -1.0},
      // -1e30 is out of every integer range: the truncation's "indefinite" value.
      {"46 EA 8C A0 39 59 3E 29 C6", true, min32, 0, 0, std::numeric_limits<std::int64_t>::min(),
       std::uint64_t{1} << 63, -1e30},
      {"06", true, 0, 0, 0, 0, 0, 0.0},
      {"07", true, 0, 0, 0, 0, 0, 0.0},
      // Texts are parsed as decimal numbers, whatever their size class.
      {"17 03 31 32 33", true, 123, 123, 123, 123, 123, 123.0},
      {"17 05 20 2D 34 32 78", true, -42, static_cast<std::uint32_t>(-42), static_cast<std::uint16_t>(-42), -42,
       static_cast<std::uint64_t>(-42), -42.0},
      {"17 0B 39 39 39 39 39 39 39 39 39 39 39", true, max32, static_cast<std::uint32_t>(max32), 0xFFFF,
       99999999999, 99999999999, 99999999999.0},
      {"0B", true, 7, 7, 7, 7, 7, 7.9},
      {"1B 01", true, -12, static_cast<std::uint32_t>(-12), static_cast<std::uint16_t>(-12), -12,
       static_cast<std::uint64_t>(-12), -12.0},
      {"17 03 61 62 63", true, 0, 0, 0, 0, 0, 0.0},
      {"17 04 31", false, 0, 0, 0, 0, 0, 0.0},
      {"1B 09", false, 0, 0, 0, 0, 0, 0.0},
      {"1A 02 31 32", false, 0, 0, 0, 0, 0, 0.0},
      {"03", false, 0, 0, 0, 0, 0, 0.0},
      {"01", false, 0, 0, 0, 0, 0, 0.0},
      {"08", false, 0, 0, 0, 0, 0, 0.0},
      {"25 2C", false, 0, 0, 0, 0, 0, 0.0},
      {"16 00", false, 0, 0, 0, 0, 0, 0.0},
      {"54 00", false, 0, 0, 0, 0, 0, 0.0},
      {"0F", false, 0, 0, 0, 0, 0, 0.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    const bytes_t b = from_hex(c.bytes);
    const std::uint8_t* d = b.data();
    const std::uint8_t* e = d + b.size();
    EXPECT_EQ(value_as_int32(d, e, &table).ok, c.ok);
    EXPECT_EQ(value_as_int32(d, e, &table).value, c.i32);
    EXPECT_EQ(value_as_uint32(d, e, &table).value, c.u32);
    EXPECT_EQ(value_as_uint16(d, e, &table).value, c.u16);
    EXPECT_EQ(value_as_int64(d, e, &table).value, c.i64);
    EXPECT_EQ(value_as_uint64(d, e, &table).value, c.u64);
    EXPECT_EQ(value_as_double(d, e, &table).value, c.real);
    // The float result must equal the double result after narrowing, for parsed texts too.
    EXPECT_EQ(value_as_float(d, e, &table).value, static_cast<float>(c.real));
    for (bool ok : {value_as_uint32(d, e, &table).ok, value_as_uint16(d, e, &table).ok,
                    value_as_int64(d, e, &table).ok, value_as_uint64(d, e, &table).ok,
                    value_as_float(d, e, &table).ok, value_as_double(d, e, &table).ok})
      EXPECT_EQ(ok, c.ok);
  }

  // The raw read gives the length field of strings and binaries.
  const bytes_t text = from_hex("17 03 31 32 33");
  // With the last argument set, the text "123" gives its length 3 instead of the number 123, and
  // no table is needed. A binary, which fails as a number, succeeds in this mode.
  EXPECT_EQ(value_as_uint32(text.data(), text.data() + text.size(), nullptr, true).value, 3u);
  const bytes_t blob = from_hex("1A 02 31 32");
  const auto raw = value_as_uint32(blob.data(), blob.data() + blob.size(), nullptr, true);
  EXPECT_TRUE(raw.ok);
  EXPECT_EQ(raw.value, 2u);
}

TEST(PackedReader, ConvertersOfTheFramework) {
  // The elements are 5, 2.75, the text "-3", an empty array and null. The array's end stands here
  // as its own 80 before the 01, so the reader accepts an end marker that is not merged into the
  // next tag.
  const bytes_t doc = from_hex("08 14 05 36 00 00 30 40 17 02 2D 33 08 80 01 80");
  const packed_value_t root = parse(doc);
  ASSERT_EQ(root.size(), 5u);
  // The second argument comes back only when the value cannot be read as a number; 9 differs from
  // the real results, so the two cases cannot be confused.
  EXPECT_EQ(packed_value_to_integer_or(*root.at(0), 9), 5);
  EXPECT_EQ(packed_value_to_integer_or(*root.at(1), 9), 2);
  EXPECT_EQ(packed_value_to_integer_or(*root.at(2), 9), -3);
  EXPECT_EQ(packed_value_to_integer_or(*root.at(3), 9), 9) << "a container";
  EXPECT_EQ(packed_value_to_integer_or(*root.at(4), 9), 9) << "null";
  EXPECT_EQ(packed_value_to_real(*root.at(1)), std::optional<double>(2.75));
  EXPECT_EQ(packed_value_to_real(*root.at(0)), std::optional<double>(5.0));
  // Without a default, failure shows as an empty optional; with one, the result is a plain number.
  EXPECT_EQ(packed_value_to_real(*root.at(3)), std::nullopt);
  EXPECT_EQ(packed_value_to_real(packed_value_t(), 1.5), 1.5);
  EXPECT_EQ(packed_value_to_float(*root.at(1)), std::optional<float>(2.75f));
  EXPECT_EQ(packed_value_to_float(*root.at(4), 4.0f), 4.0f);
}

// Reads every value of a tree with every accessor; the result only keeps the
// compiler from dropping the reads.
std::size_t walk(const packed_value_t& v, std::size_t depth = 0) {
  std::size_t n = depth;
  if (v.is_array()) {
    for (const auto& e : *v.array()) n += walk(e, depth + 1);
  } else if (v.is_object()) {
    for (const auto& [key, member] : *v.object()) n += key.length() + walk(member, depth + 1);
  } else if (v.is_view()) {
    const std::uint8_t* d = v.data();
    const std::uint8_t* e = v.end();
    // Float and double results enter the sum through isnan, because converting a NaN or an
    // out-of-range number to an integer is undefined. Negative integers just wrap in size_t.
    n += value_to_bool(d, e, v.strings()).ok + value_as_uint16(d, e, v.strings()).value +
         value_as_uint32(d, e, v.strings()).value + value_as_uint32(d, e, v.strings(), true).value +
         static_cast<std::size_t>(value_as_int32(d, e, v.strings()).value) +
         static_cast<std::size_t>(value_as_int64(d, e, v.strings()).value) + value_as_uint64(d, e, v.strings()).value +
         static_cast<std::size_t>(std::isnan(value_as_float(d, e, v.strings()).value)) +
         static_cast<std::size_t>(std::isnan(value_as_double(d, e, v.strings()).value)) +
         value_to_text(d, e, v.strings()).value.length() + value_binary_view(d, e).size() + v.is_string();
  }
  return n;
}

std::size_t depth_of(const packed_value_t& v) {
  std::size_t best = 0;
  if (v.is_array())
    for (const auto& e : *v.array()) best = std::max(best, depth_of(e));
  if (v.is_object())
    for (const auto& [k, m] : *v.object()) best = std::max(best, depth_of(m));
  // A container counts one more than its deepest child, so an empty array has depth 1 and a scalar
  // 0.
  return v.is_container() ? best + 1 : best;
}

// Parses an exact-size heap copy, so that AddressSanitizer sees any over-read.
void parse_and_walk(const std::uint8_t* data, std::size_t size) {
  std::unique_ptr<std::uint8_t[]> copy(new std::uint8_t[size ? size : 1]);
  // An empty input may come with a null pointer, which memcpy must not be given even for zero
  // bytes.
  if (size) std::memcpy(copy.get(), data, size);
  for (bool lower : {false, true}) {
    const std::uint8_t* cursor = copy.get();
    const packed_value_t root = packed_parse(cursor, copy.get() + size, lower);
    EXPECT_LE(cursor, copy.get() + size);
    walk(root);
    packed_dump(root);
    const std::uint8_t* skip = copy.get();
    while (skip < copy.get() + size) {
      const std::uint8_t* before = skip;
      packed_skip(skip, copy.get() + size);
      // Each skip has to move forward. ASSERT leaves the function on failure, so a skip that
      // stands still is reported instead of looping for ever.
      ASSERT_GT(skip, before);
      ASSERT_LE(skip, copy.get() + size);
    }
  }
}

TEST(PackedReader, TruncatedAndMutatedInputStayInBounds) {
  value_string_table_t table;
  // The document mixes shared and inline strings, a two-byte length, integers of several sizes,
  // both float sizes, a binary and nested containers, so that cuts and changed bytes hit many
  // kinds of tag.
  value_writer_t w = value_writer_t::object(&table);
  w.member("name", "Arle");
  w.member("name2", "Arle");
  w.member("n", 123456789);
  w.member("big", std::uint64_t{1} << 50);
  w.member("r", 0.1);
  w.member("f", 0.25f);
  const std::uint8_t blob[] = {1, 2, 3, 4, 5, 6};
  w.write("blob");
  w.write_binary(blob, blob + 6);
  w.member("long", std::string(300, 'L'));
  {
    auto a = w.member_array("a");
    a.write(true);
    { auto o = a.open_object(); o.member("x", -5); }
    { auto b = a.open_array(); }
  }
  const bytes_t doc = w.finish();

  // Covers each prefix, from no bytes up to the complete document.
  for (std::size_t n = 0; n <= doc.size(); ++n) parse_and_walk(doc.data(), n);

  // A xorshift generator with a fixed start repeats the same inputs on each run, so a failure can
  // be reproduced. The start must not be zero, since zero would only produce zeros.
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int round = 0; round < 3000; ++round) {
    bytes_t input = doc;
    const int flips = 1 + static_cast<int>(next() % 6);
    // Bytes are changed before the cut, while the size is still that of the full document and the
    // modulo cannot divide by zero. The cut may then leave any length from 0 to the full size.
    for (int f = 0; f < flips; ++f) input[next() % input.size()] = static_cast<std::uint8_t>(next());
    input.resize(next() % (input.size() + 1));
    parse_and_walk(input.data(), input.size());
  }
}

// A string whose 8-byte length is near 2^64: the step over it must not wrap
// round to a few bytes or none, which left both readers looping and growing
// for ever.
TEST(PackedReader, LengthsNearTwoToTheSixtyFourEndTheDocument) {
  // The tag and length take 9 bytes. Added in 64 bits, the three lengths would wrap to steps of 0,
  // 1 and 8 bytes.
  for (const std::uint64_t length : {~0ull - 8, ~0ull - 7, ~0ull}) {
    bytes_t doc = {0x08, 0x47};
    for (int i = 0; i < 8; ++i) doc.push_back(static_cast<std::uint8_t>(length >> (8 * i)));
    // These bytes would read as the text "k" and an end marker if the reader resumed too early.
    // The size of 1 and the full consumption show that the long string swallowed them.
    doc.insert(doc.end(), {0x17, 0x01, 0x6B, 0x80});
    std::size_t consumed = 0;
    const packed_value_t root = parse(doc, false, &consumed);
    ASSERT_TRUE(root.is_array()) << length;
    EXPECT_EQ(root.size(), 1u) << length;
    EXPECT_EQ(consumed, doc.size()) << length;
    // The dynamic decoder reads the same bytes on its own path, so it is held to the same result.
    const dynamic_document_t dynamic = decode_dynamic_value(doc.data(), doc.data() + doc.size());
    EXPECT_EQ(dynamic.root.elements.size(), 1u) << length;
  }
}

TEST(PackedReader, DeepNestingStopsAtTheDepthLimit) {
  // Only opening tags and no ends: nesting would reach 200000 levels without the limit, far beyond
  // what the recursive helpers here could follow.
  const bytes_t deep(200000, 0x08);
  const packed_value_t root = parse(deep);
  EXPECT_EQ(depth_of(root), packed_max_depth);
  packed_value_t copy = root;
  EXPECT_EQ(depth_of(copy), packed_max_depth);

  bytes_t deep_objects;
  deep_objects.push_back(0x09);
  // Objects need a key before each nested value, so one level costs four bytes: 17 01 6B for "k"
  // and 09 for the next object.
  for (int i = 0; i < 100000; ++i) deep_objects.insert(deep_objects.end(), {0x17, 0x01, 0x6B, 0x09});
  EXPECT_EQ(depth_of(parse(deep_objects)), packed_max_depth);
}

}  // namespace
}  // namespace varune
