// The backlog store: what a page, a voice and _RecordLog commit, and its dump.
#include "script/story_backlog.h"
#include "tests/script/lua_fixture.h"

namespace VARUNE_TEST_NS {

namespace story = varune::story;

// Scripts started with run() and the checks below use the one store behind get_backlog(), so a
// flag such as view_open set by a test stays in force for the script it runs next.
class Backlog : public scripttest::LuaFixture {
 protected:
  story::backlog_t& backlog() { return story::get_backlog(); }
  // Needs at least one committed entry, since back() on an empty container is undefined; the tests
  // assert size() before calling it.
  const story::backlog_entry_t& last() { return *backlog().entries().back(); }
};

TEST_F(Backlog, APageCommitsItsNameLinesFaceAndVoices) {
  ASSERT_EQ(run("_name('Alice'); _face('smile'); _playvoice('Ys001', false); _text('first line'); "
                "_text('second line'); _page(1, 0, false)"),
            "");
  ASSERT_EQ(backlog().size(), 1u);
  EXPECT_EQ(last().name, "Alice");
  EXPECT_EQ(last().face, "smile");
  EXPECT_EQ(last().voices, std::vector<std::string>{"Ys001"});
  EXPECT_EQ(last().lines, (std::vector<std::string>{"first line", "second line"}));
  EXPECT_EQ(last().font.height, story::story().window().font.height);
  EXPECT_TRUE(backlog().current().voices.empty() && backlog().current().lines.empty()) << "a new entry starts";
}

TEST_F(Backlog, EmptyOrBlankPagesCommitNothingUnlessAVoicePlayed) {
  struct Row {
    const char* script;
    std::size_t committed;
  };
  // Blank bytes, a space, a tab and an empty text commit nothing, and neither does a name alone. A
  // single dot counts as text, and a _playvoice with an empty name is enough to commit a page that
  // is otherwise blank.
  const Row rows[] = {
      {"_page(1, 0, false)", 0},
      {"_name('Bob'); _page(1, 0, false)", 0},
      {"_text('\x81\x40 \t'); _text(''); _page(1, 0, false)", 0},
      {"_text('\x81\x40'); _playvoice('', false); _page(1, 0, false)", 1},
      {"_text(' .'); _page(1, 0, false)", 1},
  };
  for (const Row& r : rows) {
    // Each row counts from zero; without this the fifth row would find the fourth row's entry as
    // well and report 2.
    backlog().reset();
    ASSERT_EQ(run(r.script), "") << r.script;
    EXPECT_EQ(backlog().size(), r.committed) << r.script;
  }
  // DisableRecord keeps pages out.
  backlog().reset();
  // The text is not blank, so the page would commit one entry without this flag; the size of 0
  // below comes from the flag alone.
  story::story().system_flags[6] = 1;
  ASSERT_EQ(run("_text('hidden'); _page(1, 0, false)"), "");
  EXPECT_EQ(backlog().size(), 0u);
}

TEST_F(Backlog, RecordLogAlwaysCommitsAndLeavesThePageAlone) {
  ASSERT_EQ(run("_RecordLog('')"), "");
  ASSERT_EQ(backlog().size(), 1u) << "an empty text still has its (empty) voice name";
  EXPECT_EQ(last().lines, std::vector<std::string>{""});
  EXPECT_EQ(last().voices, std::vector<std::string>{""});
  // The doubled backslashes leave the escapes for Lua to read, so the text holds a real CR LF. It
  // is stored as two lines, the pair counting as one break, and the leading @ is dropped.
  ASSERT_EQ(run("_playvoice('v1', false); _face('f'); _RecordLog('@log\\r\\ntext', 'Bob', 'v9', 'face')"), "");
  ASSERT_EQ(backlog().size(), 2u);
  EXPECT_EQ(last().name, "Bob");
  EXPECT_EQ(last().face, "face");
  EXPECT_EQ(last().voices, std::vector<std::string>{"v9"});
  EXPECT_EQ(last().lines, (std::vector<std::string>{"log", "text"}));
  EXPECT_EQ(backlog().current().voices, std::vector<std::string>{"v1"}) << "the page's entry is unchanged";
  EXPECT_EQ(backlog().current().face, "f");
  // run() returns the error text, and an empty string means success.
  EXPECT_EQ(run("_RecordLog('a', 'b', 'c', 'd', 'e')").empty(), false) << "a fifth argument is an error";
}

TEST_F(Backlog, NothingIsRecordedWhileTheViewIsOpen) {
  backlog().view_open = true;
  ASSERT_EQ(run("_name('Alice'); _playvoice('v1', false); _text('x'); _page(1, 0, false); _RecordLog('log')"), "");
  EXPECT_EQ(backlog().size(), 0u);
  // An open view also stops _playvoice from adding to the pending entry, so v1 cannot turn up in a
  // page committed later.
  EXPECT_TRUE(backlog().current().voices.empty());
  backlog().view_open = false;
}

TEST_F(Backlog, TheDumpWritesTheNewestEntry) {
  EXPECT_EQ(backlog().dump_lines(), std::vector<std::string>{"<none>"});
  ASSERT_EQ(run("_RecordLog('first line\\nsecond line', 'Alice', 'Ys001')"), "");
  // A further line of the message is indented by nine spaces, the width of " msg   : ", so that
  // the text lines up.
  const std::vector<std::string> expected = {" name  : Alice", " voice : Ys001", " msg   : first line",
                                             "         second line"};
  EXPECT_EQ(backlog().dump_lines(), expected) << "no face line for an empty face";
  backlog().dump();
  EXPECT_TRUE(log.contains(" msg   : first line"));
  ASSERT_EQ(run("_RecordLog('x', 'Bob', 'v', 'face')"), "");
  EXPECT_EQ(backlog().dump_lines()[1], " face  : face");
  // With the view open on a full page, the rows come first.
  backlog().view_open = true;
  backlog().view_rows[3] = backlog().entries()[0].get();
  const std::vector<std::string> open = backlog().dump_lines();
  ASSERT_GE(open.size(), 6u);
  EXPECT_EQ(open[0], "<back 3>");
  EXPECT_EQ(open[1], " name  : Alice");
  EXPECT_EQ(open[5], "<new>");
  EXPECT_EQ(open[6], " name  : Bob");
  backlog().reset();
}

}  // namespace VARUNE_TEST_NS
