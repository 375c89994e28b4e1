/*
 * Checks how packed documents are loaded from data files and how packed bytes are decoded into
 * tables that keep file order. The fixture tests write a .dat file under the temporary root, call
 * load_document on its bare name, and look at the returned root, the exception text or the debug
 * output collected in log_. The OrderedDecode tests need no files: they build bytes with
 * value_writer_t or by hand and pass a begin and end pointer to decode_dynamic_value.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/file_path.h"
#include "sys/codepage.h"
#include "sys/debug_output.h"
#include "tests/platform/folders.h"
#include "vlib/packed_writer.h"
#include "vlib/vxlDeserialize.h"

namespace varune {
namespace VARUNE_TEST_NS {

class DocumentTest : public testsupport::FoldersTest {
 protected:
  void SetUp() override {
    InstallFilePathTables();
    // The hook captures this and appends to log_, so the hook it replaces is kept in previous_ and
    // put back in TearDown, before the fixture is destroyed.
    previous_ = sys::SetDebugOutputHook([this](std::wstring_view t) { log_ += sys::WideToUtf8(t); });
  }
  void TearDown() override { sys::SetDebugOutputHook(previous_); }
  void write(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    root.write("program/data/" + name + ".dat", std::string(bytes.begin(), bytes.end()));
  }

  std::string log_;
  sys::DebugOutputHook previous_;
};

TEST_F(DocumentTest, MissingFileIsEmptyOrThrows) {
  // The third field decides how a failure is reported: false gives an empty root, true throws with
  // the bare document name in the message.
  const packed_document_t doc = load_document({"btConfig", false, false});
  EXPECT_TRUE(doc.root.is_empty());
  EXPECT_NE(log_.find("File not found."), std::string::npos);
  EXPECT_NE(log_.find("data/btConfig.dat"), std::string::npos);
  try {
    load_document({"btConfig", false, true});
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "can't load. btConfig");
  }
}

TEST_F(DocumentTest, UnparsableDataThrowsOnlyWhenAsked) {
  write("btBad", {0x14, 0x05});  // a scalar where the root container belongs
  // With the throw flag off, bad data gives the same empty root as a missing file, so the root
  // alone does not tell the two apart.
  EXPECT_TRUE(load_document({"btBad", false, false}).root.is_empty());
  try {
    load_document({"btBad", false, true});
    FAIL() << "no exception";
  } catch (const std::exception& e) {
    EXPECT_STREQ(e.what(), "can't deserialize. btBad");
  }
}

TEST_F(DocumentTest, DocumentKeepsItsBytesAndLowersKeysOnRequest) {
  value_writer_t w = value_writer_t::object();
  w.member("Level", 12);
  w.member("Name", "Arle");
  write("btDoc", w.finish());
  packed_document_t doc = load_document({"btDoc", true, true});
  // The root is read only after the move, so lookups and text views must still reach the
  // document's bytes from the new object.
  const packed_document_t moved = std::move(doc);
  ASSERT_TRUE(moved.root.is_object());
  ASSERT_NE(moved.root.find("level"), nullptr);
  EXPECT_EQ(moved.root.find("level")->as_int32().value, 12);
  EXPECT_EQ(moved.root.find("name")->text().value.view(), "Arle");
  EXPECT_EQ(moved.root.find("Name"), nullptr);
  // The temporary document lives until the end of the full expression, so the view is compared
  // while its bytes still exist.
  EXPECT_EQ(load_document({"btDoc", false, false}).root.find("Name")->text().value.view(), "Arle");
}

TEST_F(DocumentTest, ErrorLines) {
  log_deserialize_error(std::runtime_error("not array"), "btConfig");
  EXPECT_EQ(log_, "vlib\\vxlDeserialize(4294967295): error: deserialize. not array \"btConfig\"\r\n");
  EXPECT_STREQ(positioned_error(3, "bad").what(), "3:bad");
  const std::string longer(5000, 'x');
  // The prefix "7:" and 5000 characters would make 5002; the whole message, prefix included, is
  // cut to 4095.
  EXPECT_EQ(std::string(positioned_error(7, longer.c_str()).what()).size(), 4095u);
}

TEST(OrderedDecode, TablesKeepFileOrderAndRepeatedKeys) {
  value_string_table_t strings;
  value_writer_t w = value_writer_t::object(&strings);
  w.member("7", "seven");
  {
    // The block ends g, and with it the nested object, before the next member is written to w.
    auto g = w.member_object("07");
    g.member("1", "one");
    g.member("1", "again");
  }
  {
    auto a = w.member_array("list");
    a.write(5);
    a.write_null();
    { auto inner = a.open_array(); inner.write("x"); }
  }
  // Repeats the first key, so the root must hold four members in the order "7", "07", "list", "7".
  w.member("7", "last");
  const std::vector<std::uint8_t> bytes = w.finish();
  const dynamic_document_t doc = decode_dynamic_value(bytes.data(), bytes.data() + bytes.size());
  ASSERT_TRUE(doc.root.is_table());
  ASSERT_EQ(doc.root.members.size(), 4u);
  EXPECT_EQ(doc.root.members[0].first.view(), "7");
  EXPECT_EQ(doc.root.members[1].first.view(), "07");
  EXPECT_EQ(doc.root.members[3].first.view(), "7");
  // The writer was given a string table, so the text is read from the value's byte range together
  // with the document's own strings.
  EXPECT_EQ(value_to_text(doc.root.members[3].second.data, doc.root.members[3].second.end, doc.strings.get())
                .value.view(),
            "last");
  const dynamic_value_t& group = doc.root.members[1].second;
  ASSERT_EQ(group.members.size(), 2u) << "a repeated key is kept";
  const dynamic_value_t& list = doc.root.members[2].second;
  ASSERT_TRUE(list.is_array());
  ASSERT_EQ(list.elements.size(), 3u);
  EXPECT_EQ(list.elements[0].type(), static_cast<unsigned>(packed_int));
  EXPECT_EQ(list.elements[1].type(), static_cast<unsigned>(packed_null));
  ASSERT_TRUE(list.elements[2].is_array());
  EXPECT_EQ(list.elements[2].elements.size(), 1u);

  // Cut anywhere: what was read stays, nothing is read past the end.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    // Each prefix gets its own vector of n bytes, so the cut-off bytes do not lie behind it in the
    // same buffer. The first round, n = 0, decodes an empty range.
    std::vector<std::uint8_t> part(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
    const dynamic_document_t cut = decode_dynamic_value(part.data(), part.data() + part.size());
    for (const auto& [key, member] : cut.root.members) {
      if (member.is_scalar()) {
        EXPECT_LE(member.data, part.data() + part.size());
      }
    }
  }
}

TEST(OrderedDecode, ScalarRootOrNothingGivesAnEmptyValue) {
  const std::uint8_t scalar[] = {0x14, 0x05};
  // These are the two bytes that load_document rejects in btBad; here they give the empty kind and
  // no exception.
  EXPECT_EQ(decode_dynamic_value(scalar, scalar + 2).root.kind, dynamic_value_t::kind_t::empty);
  EXPECT_EQ(decode_dynamic_value(nullptr, nullptr).root.kind, dynamic_value_t::kind_t::empty);
  // Nesting deeper than the limit stops the decode without running out of stack.
  std::vector<std::uint8_t> deep(100000, 0x08);
  const dynamic_document_t doc = decode_dynamic_value(deep.data(), deep.data() + deep.size());
  EXPECT_TRUE(doc.root.is_array());
}

}  // namespace
}  // namespace varune
