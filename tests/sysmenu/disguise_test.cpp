// The window disguise: which kind the settings give, what it mutes and
// pauses, the questions that end it or close the game, and the minimised
// kind's way back.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/file_path.h"
#include "platform/music.h"
#include "platform/shell_settings.h"
#include "platform/sound.h"
#include "sys/codepage.h"
#include "sys/dialog.h"
#include "sys/display.h"
#include "sys/file.h"
#include "sys/menu.h"
#include "sys/main_window.h"
#include "sys/message_queue.h"
#include "sysmenu/disguise.h"
#include "sysmenu/memo.h"
#include "tests/support/golden_image.h"
#include "tests/support/log_capture.h"
#include "tests/support/temp_dir.h"
#include "tests/sys/scoped_env.h"

namespace VARUNE_TEST_NS {

namespace sm = varune::sysmenu;

// Fixture for the disguise tests. It swaps in known settings and sound ceilings, answers each
// dialog from a field and records what was asked, so a test can check both the question and its
// effect. The settings are globals, which is why TearDown has to put back the values found at the
// start.
class Disguise : public ::testing::Test {
 protected:
  void SetUp() override {
    // The order here follows the members of saved_t, since this is aggregate assignment; a field
    // added there needs its value in the same place.
    saved = {WindowMode, WindowDisguiseType, FullScreenDisguiseType, SoundMasterMaximum, MusicLevelCap};
    // Both ceilings differ from the muted values, -10000 and 0, so a test can tell a restored
    // ceiling from one that was never touched.
    SoundMasterMaximum = -300;
    MusicLevelCap = 8000;
    sys::ResetMessageQueue();
    // The answerer captures this fixture, so TearDown must remove it before the fixture is
    // destroyed.
    sys::SetDialogAnswerer([this](const sys::DialogModel& m) {
      // An entry reads like "120 戻しますか？ default 7": template number, text, then the button that is
      // preselected.
      asked.push_back(std::to_string(m.template_id) + " " + m.text + " default " + std::to_string(m.default_id));
      return answer;
    });
  }
  void TearDown() override {
    // Ending comes before the settings are put back. Ending a disguise writes the ceilings it
    // found, here -300 and 8000, and would overwrite the saved values if it ran after them.
    sm::end_disguise();
    sys::SetDialogAnswerer(nullptr);
    sys::ResetMessageQueue();
    WindowMode = saved.window;
    WindowDisguiseType = saved.window_type;
    FullScreenDisguiseType = saved.full_type;
    SoundMasterMaximum = saved.sound;
    MusicLevelCap = saved.music;
  }
  // Drains the queue as it reads, so a second call returns just what was posted since the first.
  // The lParam is left out of the text.
  std::vector<std::string> Posted() {
    std::vector<std::string> out;
    sys::MSG msg{};
    while (sys::PeekMessage(&msg, nullptr, 0, 0, sys::PM_REMOVE))
      out.push_back(std::to_string(msg.message) + " " + std::to_string(msg.wParam));
    return out;
  }
  struct saved_t {
    bool window;
    int window_type, full_type;
    std::int32_t sound, music;
  } saved{};
  std::vector<std::string> asked;
  // The button every dialog is answered with: 7 is No and 6 is Yes, as in the Windows dialog ids.
  // Starting at No means an unexpected question leaves the disguise running.
  int answer = 7;
};

TEST_F(Disguise, SettingsChooseTheKindForTheScreenMode) {
  struct row_t {
    bool window;
    int window_type, full_type;
    sm::disguise_kind_t kind;
  };
  // Most rows give the other screen mode a different type, so reading the wrong setting shows.
  // {true, 0, 1} must give none although the full-screen type is 1. Type 7 has no kind of its own
  // and falls back to black.
  const row_t rows[] = {
      {true, 0, 1, sm::disguise_kind_t::none},      {false, 1, 0, sm::disguise_kind_t::none},
      {true, 1, 0, sm::disguise_kind_t::black},     {true, 2, 0, sm::disguise_kind_t::editor},
      {false, 0, 3, sm::disguise_kind_t::minimised}, {true, 7, 0, sm::disguise_kind_t::black},
  };
  for (const row_t& r : rows) {
    SCOPED_TRACE(std::to_string(r.window) + " " + std::to_string(r.window_type) + " " + std::to_string(r.full_type));
    WindowMode = r.window;
    WindowDisguiseType = r.window_type;
    FullScreenDisguiseType = r.full_type;
    // The result says whether the toggle did something: starting a disguise gives true, a type of
    // 0 gives false.
    EXPECT_EQ(sm::toggle_disguise(), r.kind != sm::disguise_kind_t::none);
    EXPECT_EQ(sm::active_disguise_kind(), r.kind);
    // Needed between rows, since a toggle while a disguise is active tries to end it instead of
    // starting the next kind. After a "none" row there is nothing to end and the call does nothing
    // harmful to the next row.
    sm::end_disguise();
  }
}

TEST_F(Disguise, BlackScreenMutesUntilThePlayerAsksForTheGameBack) {
  WindowMode = true;
  WindowDisguiseType = 1;
  ASSERT_TRUE(sm::toggle_disguise());
  EXPECT_TRUE(sm::disguise_active());
  EXPECT_EQ(SoundMasterMaximum, -10000);
  EXPECT_EQ(MusicLevelCap, 0);
  EXPECT_TRUE(sm::disguise_allows_present());
  // Starting asks nothing; the questions belong to leaving the disguise and to closing the game.
  EXPECT_TRUE(asked.empty());
  // F1 again asks; "No" keeps the disguise.
  EXPECT_FALSE(sm::toggle_disguise());
  EXPECT_EQ(asked, std::vector<std::string>{"120 戻しますか？ default 7"});
  EXPECT_TRUE(sm::disguise_active());
  // A close asks too: "No" keeps the game, "Yes" closes (the disguise ends
  // first).
  asked.clear();
  // disguise_close has three results, all met in this test: 1 when the player refuses and the game
  // stays, 0 when the player agrees and the disguise has ended, 2 when no disguise is active.
  EXPECT_EQ(sm::disguise_close(), 1);
  EXPECT_EQ(asked, std::vector<std::string>{"120 終了しますか？ default 7"});
  EXPECT_TRUE(sm::disguise_active());
  answer = 6;
  // With Yes the same toggle that returned false above returns true, and both ceilings go back to
  // the values SetUp gave them.
  EXPECT_TRUE(sm::toggle_disguise());
  EXPECT_FALSE(sm::disguise_active());
  EXPECT_EQ(SoundMasterMaximum, -300);
  EXPECT_EQ(MusicLevelCap, 8000);
  ASSERT_TRUE(sm::toggle_disguise());
  EXPECT_EQ(sm::disguise_close(), 0);
  EXPECT_FALSE(sm::disguise_active());
  EXPECT_EQ(MusicLevelCap, 8000);
  // Without a disguise the shell's own close goes on.
  EXPECT_EQ(sm::disguise_close(), 2);
}

// The disguise sends the music window its volume under the muted ceiling
// and the pause; its end the volume under the restored ceiling and the
// resume (recorded with the ceiling each volume message meets).
TEST_F(Disguise, TheMusicIsSilencedAndPausedThenRestored) {
  std::vector<std::string> messages;
  SetMusicMessageRecorderForTest([&messages](sys::UINT message, sys::WPARAM wparam) {
    std::string line = std::to_string(message) + " " + std::to_string(wparam);
    // The ceiling is read at the moment the message arrives, which pins the order: the ceiling has
    // to change before the volume is sent. Sent the other way round, the first line would end in
    // "cap 8000" and the music would stay audible.
    if (message == kMusicVolume) line += " cap " + std::to_string(MusicLevelCap);
    messages.push_back(line);
  });
  // The player's own level is read once and expected in both directions, because the disguise
  // lowers the ceiling and leaves the level alone.
  const std::string level = std::to_string(MusicLevel);
  WindowMode = true;
  // Type 1 is the black screen and type 3 the minimised window; both must treat the music alike.
  for (int type : {1, 3}) {
    SCOPED_TRACE(type);
    WindowDisguiseType = type;
    messages.clear();
    ASSERT_TRUE(sm::toggle_disguise());
    EXPECT_EQ(messages, (std::vector<std::string>{"1027 " + level + " cap 0", "1026 1"}));
    messages.clear();
    sm::end_disguise();
    EXPECT_EQ(messages, (std::vector<std::string>{"1027 " + level + " cap 8000", "1026 0"}));
  }
  // The recorder refers to the local vector, so it is removed before that goes out of scope.
  SetMusicMessageRecorderForTest(nullptr);
}

TEST_F(Disguise, TheMinimisedWindowComesBackWhenRestored) {
  WindowMode = true;
  WindowDisguiseType = 3;
  ASSERT_TRUE(sm::toggle_disguise());
  EXPECT_EQ(sm::active_disguise_kind(), sm::disguise_kind_t::minimised);
  // Restoring the window is the F1 command; in a window nothing is asked.
  EXPECT_EQ(sm::disguise_message(sys::MainWindow(), sys::WM_SIZE, sys::SIZE_MINIMIZED, 0), 1);
  EXPECT_TRUE(Posted().empty());
  // The size message does not end the disguise itself. It posts 273 (WM_COMMAND) with 41027, and
  // the toggle below, standing for that command's handler, does the ending. Minimising posts
  // nothing, or the window would come back as soon as it was hidden.
  EXPECT_EQ(sm::disguise_message(sys::MainWindow(), sys::WM_SIZE, sys::SIZE_RESTORED, 0), 1);
  EXPECT_EQ(Posted(), std::vector<std::string>{"273 41027"});
  // The answer is still No here, so a true result together with an empty list shows that no
  // question was put.
  EXPECT_TRUE(sm::toggle_disguise());
  EXPECT_TRUE(asked.empty());
  EXPECT_FALSE(sm::disguise_active());
  // In full screen it asks.
  WindowMode = false;
  FullScreenDisguiseType = 3;
  ASSERT_TRUE(sm::toggle_disguise());
  // The full-screen toggle does ask, so Yes has to be set first or the disguise would stay.
  answer = 6;
  EXPECT_TRUE(sm::toggle_disguise());
  EXPECT_EQ(asked.size(), 1u);
}

// ---- The text editor and its notes ------------------------------------------

std::string bytes_of(std::initializer_list<int> list) {
  std::string out;
  // Taking ints lets a list hold values above 127, which braces would refuse as a narrowing to a
  // signed char. Appending one by one also keeps the zero bytes that a C string would stop at.
  for (int b : list) out.push_back(static_cast<char>(b));
  return out;
}

// "メモ\nA\r\nb" in the encodings a plain editor writes.
struct encoded_t {
  const char* name;
  std::string bytes;
};
// The text mixes a bare LF with a CR LF, so decoding has to complete the one without doubling the
// other. メ is U+30E1: E1 30 in little endian, 30 E1 in big endian. The UTF-32 LE mark FF FE 00 00
// starts with the UTF-16 LE mark FF FE, so the longer one must be tested first. Only the CP932
// sample has no mark.
std::vector<encoded_t> memo_fixtures() {
  const std::string cp932 = sys::Utf8ToCp932("メモ") + "\nA\r\nb";
  return {
      {"utf-8 with mark", "\xEF\xBB\xBF" "\xE3\x83\xA1\xE3\x83\xA2\nA\r\nb"},
      {"utf-16 le", bytes_of({0xFF, 0xFE, 0xE1, 0x30, 0xE2, 0x30, 0x0A, 0, 'A', 0, 0x0D, 0, 0x0A, 0, 'b', 0})},
      {"utf-16 be", bytes_of({0xFE, 0xFF, 0x30, 0xE1, 0x30, 0xE2, 0, 0x0A, 0, 'A', 0, 0x0D, 0, 0x0A, 0, 'b'})},
      {"utf-32 le", bytes_of({0xFF, 0xFE, 0, 0, 0xE1, 0x30, 0, 0, 0xE2, 0x30, 0, 0, 0x0A, 0, 0, 0, 'A', 0, 0, 0,
                              0x0D, 0, 0, 0, 0x0A, 0, 0, 0, 'b', 0, 0, 0})},
      {"utf-32 be", bytes_of({0, 0, 0xFE, 0xFF, 0, 0, 0x30, 0xE1, 0, 0, 0x30, 0xE2, 0, 0, 0, 0x0A, 0, 0, 0, 'A',
                              0, 0, 0, 0x0D, 0, 0, 0, 0x0A, 0, 0, 0, 'b'})},
      {"cp932", cp932},
  };
}

TEST(Memo, EveryEncodingDecodesToTheSameTextWithCrLf) {
  for (const encoded_t& e : memo_fixtures()) {
    std::wstring text;
    ASSERT_TRUE(sm::decode_memo(e.bytes, &text)) << e.name;
    EXPECT_EQ(text, L"メモ\r\nA\r\nb") << e.name;
  }
  // Bytes that are not what their mark says are refused.
  for (const std::string& bad :
       {bytes_of({0xFF, 0xFE, 'a'}), bytes_of({0xFF, 0xFE, 0x00, 0xD8, 'a', 0}), bytes_of({0xFE, 0xFF, 0xDC, 0x00}),
        bytes_of({0xEF, 0xBB, 0xBF, 0xE3, 0x83}), bytes_of({0xEF, 0xBB, 0xBF, 0xC0, 0x80}),
        bytes_of({0x00, 0x00, 0xFE, 0xFF, 0x00, 0x11, 0x00, 0x00})}) {
    // The bad samples are, in order: half a UTF-16 unit, a high surrogate followed by 'a', a lone
    // low surrogate, a UTF-8 sequence cut short, an overlong C0 80, and U+110000, one past the
    // last code point. A refusal must leave the output string as it was.
    std::wstring text = L"kept";
    EXPECT_FALSE(sm::decode_memo(bad, &text)) << bad.size();
    EXPECT_EQ(text, L"kept");
  }
}

TEST(Memo, WritesCp932WhenItFitsElseUtf8WithItsMark) {
  EXPECT_EQ(sm::encode_memo(L"メモ\nA"), sys::Utf8ToCp932("メモ") + "\r\nA");
  // Neither the emoji nor the Korean exists in CP932, so this forces UTF-8. The CR LF at the end
  // would come back as something else if writing or reading doubled the CR.
  const std::wstring wide = L"\U0001F600 한국어\r\n";
  const std::string bytes = sm::encode_memo(wide);
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  std::wstring back;
  ASSERT_TRUE(sm::decode_memo(bytes, &back));
  EXPECT_EQ(back, wide);
}

// Adds a user folder in a temporary directory, so the memo the editor loads and saves is the
// test's own. Ending the disguise writes the memo, which is why TearDown ends it while that folder
// and the environment variable still exist.
class DisguiseEditor : public Disguise {
 protected:
  void SetUp() override {
    Disguise::SetUp();
    // The environment variable is set by a member initialiser, so it is already in place when the
    // paths are built here.
    InstallFilePathTables();
    WindowMode = true;
    WindowDisguiseType = 2;
    memo_path = GetFilePathW(CurrentUserPathTable, 0, L"memo.txt");
    // The file streams in these tests do not create folders, so the memo's folder is made
    // beforehand.
    std::filesystem::create_directories(memo_path.parent_path());
  }
  void TearDown() override {
    sm::end_disguise();
    sys::PumpModelessDialogs();
    Disguise::TearDown();
  }
  void WriteMemo(const std::string& bytes) {
    // Binary mode keeps LF and CR LF as given. The stream is a temporary, so the file is closed by
    // the end of the statement and the editor can open it at once.
    std::ofstream(memo_path, std::ios::binary) << bytes;
  }
  // A missing file reads as an empty string, so this cannot tell a missing memo from an empty one.
  std::string ReadMemo() {
    std::ifstream in(memo_path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Starts the disguise and hands back its editor, so it must be called with none active. It
  // throws because a reference cannot be null; the throw fails the test instead of letting it go
  // on. Tests fetch a new reference after each end.
  sys::Dialog& Editor() {
    EXPECT_TRUE(sm::toggle_disguise());
    sys::Dialog* d = sm::disguise_editor();
    if (!d) throw std::runtime_error("no editor");
    return *d;
  }
  // Declared before the variable that uses its path, and therefore destroyed after it.
  testsupport::TempDir root;
  testsupport::ScopedEnv user{"VARUNE_USER_DIR", (root.path() / "documents").string()};
  std::filesystem::path memo_path;
};

TEST_F(DisguiseEditor, TheEditorKeepsItsNotesInTheMemoFile) {
  sys::Dialog& editor = Editor();
  EXPECT_EQ(sm::active_disguise_kind(), sm::disguise_kind_t::editor);
  EXPECT_EQ(editor.model().template_id, sm::kEditorWindowTemplate);
  EXPECT_EQ(editor.caption(), "無題 - メモ帳");
  EXPECT_EQ(SoundMasterMaximum, -10000);
  EXPECT_TRUE(sm::disguise_allows_present());  // the game's window is black behind it
  // The menu bar.
  ASSERT_NE(editor.model().menu, nullptr);
  std::vector<std::string> bar;
  for (const sys::MenuItem& item : editor.model().menu->items()) bar.push_back(item.text);
  EXPECT_EQ(bar, (std::vector<std::string>{"ファイル(&F)", "編集(&E)", "書式(&O)", "表示(&V)", "ヘルプ(&H)"}));
  EXPECT_EQ(editor.model().menu->Find(sm::kEditorQuitCommand)->text, "終了(&X)");
  EXPECT_EQ(editor.model().menu->Find(sm::kEditorRestoreCommand)->text, "元に戻す(&R)\tF1");
  EXPECT_EQ(editor.ItemText(sm::kEditorEdit), "");  // no memo yet

  // Typing replaces the whole text. The LF is kept as typed while the editor is open, becomes CR
  // LF in the file, and is CR LF when the next editor loads it.
  ASSERT_TRUE(editor.Type(sm::kEditorEdit, "買い物\nりんご"));
  // F1 asks; "No" keeps the editor with its text.
  EXPECT_TRUE(editor.Command(sm::kEditorRestoreCommand));
  EXPECT_EQ(asked, std::vector<std::string>{"120 戻しますか？ default 7"});
  EXPECT_TRUE(Posted().empty());
  EXPECT_EQ(sm::disguise_editor(), &editor);
  EXPECT_EQ(editor.ItemText(sm::kEditorEdit), "買い物\nりんご");
  // "Yes": the main window's F1 ends the disguise without asking again.
  answer = 6;
  EXPECT_TRUE(editor.Command(sm::kEditorRestoreCommand));
  EXPECT_EQ(Posted(), std::vector<std::string>{"273 41027"});
  // Two questions in all, one for the No and one for the Yes. The posted command's toggle must not
  // add a third.
  EXPECT_TRUE(sm::toggle_disguise());
  EXPECT_EQ(asked.size(), 2u);
  EXPECT_FALSE(sm::disguise_active());
  EXPECT_EQ(SoundMasterMaximum, -300);
  // Read before the dialogs are pumped: the memo is written by the ending itself.
  EXPECT_EQ(ReadMemo(), sys::Utf8ToCp932("買い物\r\nりんご"));

  // The next editor shows the notes again; its "終了(&X)" closes the game.
  sys::PumpModelessDialogs();
  sys::Dialog& again = Editor();
  EXPECT_EQ(again.ItemText(sm::kEditorEdit), "買い物\r\nりんご");
  answer = 7;
  EXPECT_TRUE(again.Command(sm::kEditorQuitCommand));
  EXPECT_TRUE(sm::disguise_active());
  answer = 6;
  EXPECT_TRUE(again.Command(sm::kEditorQuitCommand));
  EXPECT_FALSE(sm::disguise_active());
  // WM_USER + 10 is 1034. It is posted only after Yes, when the disguise is already over.
  EXPECT_EQ(Posted(), std::vector<std::string>{std::to_string(sys::WM_USER + 10) + " 0"});
}

TEST_F(DisguiseEditor, MemosInEveryEncodingLoadAsTheSameText) {
  for (const encoded_t& e : memo_fixtures()) {
    SCOPED_TRACE(e.name);
    WriteMemo(e.bytes);
    sys::Dialog& editor = Editor();
    EXPECT_EQ(editor.ItemText(sm::kEditorEdit), "メモ\r\nA\r\nb");
    sm::end_disguise();
    sys::PumpModelessDialogs();
    // Each memo fits CP932, so even the UTF-16 and UTF-32 files are rewritten in it, with CR LF
    // throughout.
    EXPECT_EQ(ReadMemo(), sys::Utf8ToCp932("メモ") + "\r\nA\r\nb");  // written back in the system code page
  }
  // Text outside the code page comes back unchanged.
  sys::Dialog& editor = Editor();
  editor.Type(sm::kEditorEdit, "😀 한국어");
  sm::end_disguise();
  sys::PumpModelessDialogs();
  EXPECT_EQ(ReadMemo(), "\xEF\xBB\xBF" "😀 한국어");
  EXPECT_EQ(Editor().ItemText(sm::kEditorEdit), "😀 한국어");
}

TEST_F(DisguiseEditor, AMemoThatCannotBeReadIsNeverWrittenOver) {
  // Three bytes follow the UTF-16 mark, which leaves half a unit. The large memo is plain ASCII
  // and fails on its size alone, one byte over the limit.
  const std::string odd = bytes_of({0xFF, 0xFE, 'a', 0, 'b'});
  const std::string large(sm::kMemoMaxBytes + 1, 'x');
  for (const std::string* bytes : {&odd, &large}) {
    SCOPED_TRACE(bytes->size());
    WriteMemo(*bytes);
    testsupport::LogCapture log;
    sys::Dialog& editor = Editor();
    EXPECT_EQ(editor.ItemText(sm::kEditorEdit), "");
    // Typing gives the ending something to save, so an unchanged file shows that the save was held
    // back. The log must name the failure without carrying the player's text.
    editor.Type(sm::kEditorEdit, "new");
    sm::end_disguise();
    sys::PumpModelessDialogs();
    EXPECT_EQ(ReadMemo(), *bytes);
    EXPECT_TRUE(log.contains("Error: TDISGUISE_NOTEPAD:"));
    EXPECT_FALSE(log.contains("new"));
  }
}

TEST_F(DisguiseEditor, AFailedWriteKeepsTheNotesForTheNextEditor) {
  WriteMemo("old");
  sys::Dialog& editor = Editor();
  editor.Type(sm::kEditorEdit, "draft");
  testsupport::LogCapture log;
  // The fault is set after the editor has loaded and cleared right after the ending, so it meets
  // only the memo's write and the later save can succeed.
  sys::InjectWriteFault(2, ENOSPC);
  sm::end_disguise();
  sys::InjectWriteFault(-1, 0);
  sys::PumpModelessDialogs();
  EXPECT_TRUE(log.contains("Error: TDISGUISE_NOTEPAD: The memo cannot be written."));
  EXPECT_FALSE(log.contains("draft"));
  // A failed write must leave the former file whole, not emptied or cut short.
  EXPECT_EQ(ReadMemo(), "old");
  sys::Dialog& again = Editor();
  // The text held back from the failed save wins over the "old" still in the file.
  EXPECT_EQ(again.ItemText(sm::kEditorEdit), "draft");
  sm::end_disguise();
  EXPECT_EQ(ReadMemo(), "draft");
}

// The editor in a window of its own takes the activation the game's
// window is given; the one over the game's client area leaves it alone.
TEST_F(DisguiseEditor, TheWindowedEditorKeepsTheActivation) {
  Editor();
  // A result of 0 means the disguise took the message, 1 that the game's window handles it as
  // usual. Only gaining the activation is taken; losing it and key presses pass.
  EXPECT_EQ(sm::disguise_message(sys::MainWindow(), sys::WM_ACTIVATEAPP, 1, 0), 0);
  EXPECT_EQ(sm::disguise_message(sys::MainWindow(), sys::WM_ACTIVATE, sys::WA_ACTIVE, 0), 0);
  EXPECT_EQ(sm::disguise_message(sys::MainWindow(), sys::WM_ACTIVATE, sys::WA_INACTIVE, 0), 1);
  EXPECT_EQ(sm::disguise_message(sys::MainWindow(), sys::WM_KEYDOWN, 'A', 0), 1);
}

TEST_F(DisguiseEditor, InFullScreenTheEditorCoversTheGame) {
  WindowMode = false;
  FullScreenDisguiseType = 2;
  sys::Dialog& editor = Editor();
  EXPECT_EQ(editor.model().template_id, sm::kEditorScreenTemplate);
  EXPECT_FALSE(sm::disguise_allows_present());
  EXPECT_EQ(sm::disguise_message(sys::MainWindow(), sys::WM_ACTIVATEAPP, 1, 0), 1);
  EXPECT_EQ(sm::disguise_message(sys::MainWindow(), sys::WM_ACTIVATE, sys::WA_ACTIVE, 0), 1);
  EXPECT_EQ(sm::disguise_message(sys::MainWindow(), sys::WM_KEYDOWN, 'A', 0), 1);
  // Closing its window asks about quitting, as "終了(&X)" does.
  editor.CloseBox();
  // One entry in the list also shows that opening the editor asked nothing.
  EXPECT_EQ(asked, std::vector<std::string>{"120 終了しますか？ default 7"});
  EXPECT_TRUE(sm::disguise_active());
}

// The editor page as the player sees it (OpenGL, headless).
TEST_F(DisguiseEditor, ThePageLooksLikeAPlainEditor) {
  WriteMemo(sys::Utf8ToCp932("買い物\r\n- りんご\r\n- パン"));
  sys::Dialog& editor = Editor();
  std::vector<std::uint32_t> pixels;
  int w = 0, h = 0;
  ASSERT_TRUE(sys::DrawDialogOffscreen(editor, &pixels, &w, &h));
  EXPECT_TRUE(testsupport::MatchesGolden("data/sysmenu/golden/notepad", pixels, static_cast<std::uint32_t>(w),
                                         static_cast<std::uint32_t>(h), {.tolerance = 3}));
}

// A window procedure that does nothing, for a test that needs only the window's position and size.
sys::LRESULT IgnoreMessages(sys::HWND, sys::UINT, sys::WPARAM, sys::LPARAM) { return 0; }

// The editor lies on the game window's client area and is held there; its
// notes open all selected with the caret at their end, in 14 points for
// the display.
TEST_F(DisguiseEditor, TheEditorOpensOnTheGameWindowWithTheCaretAtTheEndOfItsNotes) {
  // Set before the window and the editor exist, since the editor's font scale is worked out from
  // it.
  sys::SetDisplayDpiForTest(144);
  sys::HWND game = sys::CreateMainWindow("game", 320, 180, &IgnoreMessages);
  ASSERT_NE(game, nullptr);
  sys::RECT outer{}, client{};
  ASSERT_TRUE(sys::GetWindowRect(game, &outer));
  ASSERT_TRUE(sys::GetClientRect(game, &client));
  ASSERT_EQ(client.right, 320);
  WriteMemo(sys::Utf8ToCp932("メモ\r\nA"));
  sys::Dialog& editor = Editor();
  // Takes the left, right and bottom borders as equally wide, with the title bar making up the
  // rest of the height. With borders of 8 and an outer left of 100 the client area starts at 108;
  // its top is found from the bottom edge: bottom - 8 - 180.
  const int side = (outer.right - outer.left - 320) / 2;
  EXPECT_EQ(editor.model().held_x, outer.left + side);
  EXPECT_EQ(editor.model().held_y, outer.bottom - side - 180);
  EXPECT_EQ(editor.model().held_width, 320);
  EXPECT_EQ(editor.model().held_height, 180);
  const sys::Control* edit = editor.Item(sm::kEditorEdit);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->pending_select_start, 0);
  EXPECT_EQ(edit->pending_select_end, 5) << "five characters: メ, モ, CR, LF, A";
  EXPECT_TRUE(edit->wants_focus);
  // 14 points at 144 dpi are 14 * 144 / 72 = 28 pixels, and 28 / 18 gives a scale of about 1.56.
  EXPECT_FLOAT_EQ(edit->font_scale, 14.0f * 144.0f / 72.0f / 18.0f);
  // The editor goes before the window it lies on, and the display setting last, so later tests do
  // not inherit either.
  sm::end_disguise();
  sys::PumpModelessDialogs();
  sys::ReleaseMainWindow();
  sys::SetDisplayDpiForTest(0);
}

}  // namespace VARUNE_TEST_NS
