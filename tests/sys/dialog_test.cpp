/*
 * Exercises dialogs as plain data: type flags or hand-made fields give a DialogModel, and an
 * answer is found for it with no user present. The sources are tried in order: the test answerer,
 * then the words in VARUNE_AUTO_ANSWER, then the cancel answer when there is no display. Answers
 * from the last two are reported as lines of text, which the fixture collects. The answerer and
 * the report callback are set through free functions and outlast a test, so the fixture sets them
 * up and clears them around each one.
 */
#include "sys/dialog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sys/codepage.h"
#include "tests/sys/scoped_env.h"

namespace VARUNE_TEST_NS {

class DialogTest : public ::testing::Test {
 protected:
  // An answerer left in place would come before the environment and hide the paths that most tests
  // here check.
  void SetUp() override {
    sys::SetDialogAnswerer(nullptr);
    sys::SetDialogReport([this](const std::string& line) { reports.push_back(line); });
  }
  // The report callback holds this fixture's address, so it must be removed before the fixture is
  // destroyed.
  void TearDown() override {
    sys::SetDialogAnswerer(nullptr);
    sys::SetDialogReport(nullptr);
  }
  std::vector<std::string> reports;
};

// Keeps the order of the buttons, so one comparison checks both which buttons there are and how
// they are arranged.
std::vector<int> Ids(const sys::DialogModel& m) {
  std::vector<int> ids;
  for (const auto& b : m.buttons) ids.push_back(b.id);
  return ids;
}

TEST_F(DialogTest, MessageBoxModelsFollowTheTypeFlags) {
  struct Case {
    sys::UINT type;
    std::vector<int> buttons;
    int default_id;
    // 0 where no button counts as cancel, as with Yes/No and Abort/Retry/Ignore; a box with OK
    // alone uses IDOK.
    int cancel_id;
  };
  // The default-button flag counts positions, not ids: MB_DEFBUTTON3 on Yes/No/Cancel gives the
  // third button, IDCANCEL, and without such a flag the first button is the default.
  const Case cases[] = {
      {sys::MB_OK | sys::MB_ICONERROR, {sys::IDOK}, sys::IDOK, sys::IDOK},
      {sys::MB_OKCANCEL, {sys::IDOK, sys::IDCANCEL}, sys::IDOK, sys::IDCANCEL},
      {sys::MB_YESNO | sys::MB_ICONINFORMATION, {sys::IDYES, sys::IDNO}, sys::IDYES, 0},
      {sys::MB_YESNO | sys::MB_ICONWARNING | sys::MB_DEFBUTTON2, {sys::IDYES, sys::IDNO}, sys::IDNO, 0},
      {sys::MB_YESNOCANCEL | sys::MB_DEFBUTTON3, {sys::IDYES, sys::IDNO, sys::IDCANCEL}, sys::IDCANCEL, sys::IDCANCEL},
      {sys::MB_RETRYCANCEL, {sys::IDRETRY, sys::IDCANCEL}, sys::IDRETRY, sys::IDCANCEL},
      {sys::MB_ABORTRETRYIGNORE, {sys::IDABORT, sys::IDRETRY, sys::IDIGNORE}, sys::IDABORT, 0},
  };
  for (const Case& c : cases) {
    const sys::DialogModel m = sys::MessageBoxModel("t", "c", c.type);
    EXPECT_EQ(Ids(m), c.buttons) << c.type;
    EXPECT_EQ(m.default_id, c.default_id) << c.type;
    EXPECT_EQ(m.cancel_id, c.cancel_id) << c.type;
  }
}

// The box takes CP932 bytes while the model holds UTF-8. The circled one is in the Windows
// extension of Shift JIS, so a plain Shift JIS table would fail here.
TEST_F(DialogTest, TextsComeFromCp932) {
  const std::string caption = sys::Utf8ToCp932("確認");
  const std::string text = sys::Utf8ToCp932("接続しますか？①");
  const sys::DialogModel m = sys::MessageBoxModel(text.c_str(), caption.c_str(), sys::MB_YESNO);
  EXPECT_EQ(m.caption, "確認");
  EXPECT_EQ(m.text, "接続しますか？①");
}

TEST_F(DialogTest, AutoAnswerWordsPickButtonsByRole) {
  const sys::DialogModel yes_no = sys::MessageBoxModel("", "", sys::MB_YESNO);
  const sys::DialogModel ok = sys::MessageBoxModel("", "", sys::MB_OK);
  const sys::DialogModel ync = sys::MessageBoxModel("", "", sys::MB_YESNOCANCEL);
  // Made by hand to show that words go by role: the button with id 1266 is given no role here, and
  // no word picks it.
  sys::DialogModel start_or_quit;
  start_or_quit.buttons = {{1, "start", sys::DialogRole::Yes}, {2, "quit", sys::DialogRole::Cancel}, {1266, "mail"}};
  start_or_quit.cancel_id = 2;
  struct Case {
    const sys::DialogModel* model;
    const char* word;
    int answer;
  };
  // Where the exact role is absent the nearest one answers: "cancel" on Yes/No gives IDNO, "no" on
  // start/quit gives the Cancel button 2, and a lone OK takes all three words. An unknown or empty
  // word gives 0, which means no answer.
  const Case cases[] = {
      {&yes_no, "yes", sys::IDYES},  {&yes_no, "no", sys::IDNO},    {&yes_no, "cancel", sys::IDNO},
      {&ok, "yes", sys::IDOK},       {&ok, "no", sys::IDOK},        {&ok, "cancel", sys::IDOK},
      {&ync, "cancel", sys::IDCANCEL}, {&start_or_quit, "yes", 1},  {&start_or_quit, "no", 2},
      {&start_or_quit, "cancel", 2}, {&yes_no, "maybe", 0},          {&yes_no, "", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(sys::AutoAnswerFor(*c.model, c.word), c.answer) << c.word;
}

TEST_F(DialogTest, TheEnvironmentAnswersAndTheAnswerIsReported) {
  testsupport::ScopedEnv answer("VARUNE_AUTO_ANSWER", "no");
  const std::string caption = sys::Utf8ToCp932("確認");
  EXPECT_EQ(sys::MessageBoxA(nullptr, "Go online?", caption.c_str(), sys::MB_YESNO), sys::IDNO);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("確認"), std::string::npos);
  EXPECT_NE(reports[0].find("Go online?"), std::string::npos);
  // The button is reported by its label, which is Japanese in a standard box even when the text is
  // English.
  EXPECT_NE(reports[0].find("いいえ(N)"), std::string::npos);
  EXPECT_NE(reports[0].find("VARUNE_AUTO_ANSWER=no"), std::string::npos);
}

TEST_F(DialogTest, AutoAnswerSettingsCanNameOneDialogByItsResourceId) {
  sys::DialogModel safe_start;
  safe_start.template_id = 116;
  sys::DialogModel other;  // made in code: only the bare word applies
  struct Case {
    const char* setting;
    const sys::DialogModel* model;
    const char* word;
    const char* entry;
  };
  // An entry with the dialog's own id beats the bare word, whichever comes first. Ids are compared
  // whole, so neither 1166 nor 16 matches 116. In ",,116=,yes" the empty entries are passed over,
  // but "116=" still wins over "yes": the word is empty and the entry is reported as "116=".
  const Case cases[] = {
      {"no", &safe_start, "no", "no"},
      {"no,116=yes", &safe_start, "yes", "116=yes"},
      {"116=yes,no", &safe_start, "yes", "116=yes"},
      {"no,116=yes", &other, "no", "no"},
      {"116=yes", &other, "", ""},
      {"no,1166=yes,16=cancel", &safe_start, "no", "no"},
      {",,116=,yes", &safe_start, "", "116="},
      {"", &safe_start, "", ""},
  };
  for (const Case& c : cases) {
    // Starts with a value that no case expects, so a call that leaves the entry untouched fails
    // even where an empty one is wanted.
    std::string entry = "unset";
    EXPECT_EQ(sys::AutoAnswerWord(*c.model, c.setting, &entry), c.word) << c.setting;
    EXPECT_EQ(entry, c.entry) << c.setting;
  }

  // The same setting now runs end to end: the dialog with template 116 takes "yes" and returns 1,
  // while the message box has no such id and takes the bare "no".
  testsupport::ScopedEnv answer("VARUNE_AUTO_ANSWER", "no,116=yes");
  safe_start.buttons = {{1, "start", sys::DialogRole::Yes}, {2, "quit", sys::DialogRole::Cancel}};
  safe_start.cancel_id = 2;
  EXPECT_EQ(sys::RunModalDialog(safe_start), 1);
  EXPECT_EQ(sys::MessageBoxA(nullptr, "x", "Q", sys::MB_YESNO), sys::IDNO);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[0].find("-> start (VARUNE_AUTO_ANSWER=116=yes)"), std::string::npos) << reports[0];
  EXPECT_NE(reports[1].find("(VARUNE_AUTO_ANSWER=no)"), std::string::npos) << reports[1];
}

TEST_F(DialogTest, TheReportShowsTheTextOfTheBoxWhenTheDialogHasNoOther) {
  testsupport::ScopedEnv answer("VARUNE_AUTO_ANSWER", "cancel");
  sys::DialogModel m;
  m.caption = "brevane";
  // The byte order mark at the front must not reach the report. The line breaks do, and the last
  // one puts the arrow on a line of its own.
  m.box_text = "\xEF\xBB\xBFThe game ended unexpectedly.\r\nStart again?\r\n";
  m.buttons = {{1, "start", sys::DialogRole::Yes}, {2, "quit", sys::DialogRole::Cancel}};
  m.cancel_id = 2;
  EXPECT_EQ(sys::RunModalDialog(m), 2);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "[brevane] The game ended unexpectedly.\r\nStart again?\r\n-> quit (VARUNE_AUTO_ANSWER=cancel)");
}

TEST_F(DialogTest, ATestAnswererSeesTheModelBeforeTheEnvironment) {
  testsupport::ScopedEnv answer("VARUNE_AUTO_ANSWER", "yes");
  std::string seen;
  // Answers against the environment's "yes", so the result tells which source was asked first.
  sys::SetDialogAnswerer([&](const sys::DialogModel& m) {
    seen = m.caption;
    return sys::IDNO;
  });
  EXPECT_EQ(sys::MessageBoxA(nullptr, "x", "Q", sys::MB_YESNO), sys::IDNO);
  EXPECT_EQ(seen, "Q");
}

TEST_F(DialogTest, WithoutADisplayTheCancelAnswerComesAtOnce) {
  // Tests run on the offscreen driver: nobody could answer.
  testsupport::ScopedEnv answer("VARUNE_AUTO_ANSWER", std::nullopt);
  EXPECT_EQ(sys::MessageBoxA(nullptr, "x", "Q", sys::MB_OKCANCEL), sys::IDCANCEL);
  // Yes/No has no cancel id, yet the answer is still IDNO, the same button that the word "cancel"
  // picks.
  EXPECT_EQ(sys::MessageBoxA(nullptr, "x", "Q", sys::MB_YESNO), sys::IDNO);
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_NE(reports[1].find("no display"), std::string::npos);
}

// A word that fits no button counts as no answer rather than an error, so the call goes on to the
// answer for a missing display and the report gives that as the reason.
TEST_F(DialogTest, AnUnknownWordFallsThroughToTheNextSource) {
  testsupport::ScopedEnv answer("VARUNE_AUTO_ANSWER", "perhaps");
  EXPECT_EQ(sys::MessageBoxA(nullptr, "x", "Q", sys::MB_OKCANCEL), sys::IDCANCEL);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_NE(reports[0].find("no display"), std::string::npos);
}

}  // namespace
