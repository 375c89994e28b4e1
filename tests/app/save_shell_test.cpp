// The shell's side of saves: the quick-load check, the slot captions of the
// File popup and the memory-variable port of _RedefinitionMemoryVar.
#include <gtest/gtest.h>

#include "app/save_ports.h"
#include "app/services.h"
#include "data/save_file.h"
#include "data/saveload.h"
#include "sys/menu.h"
#include "tests/data/save_fakes.h"

namespace varune::app {
namespace VARUNE_TEST_NS {

using SaveShell = testsupport::SaveFixture;

// Slot 0 is the quick slot: a valid record written there is what turns quick_slot_has_save from
// false to true.
TEST_F(SaveShell, QuickLoadAndCaptionsReadTheSlotTable) {
  ShellPartsService shell_parts;
  EXPECT_FALSE(shell_parts.quick_slot_has_save());
  data::save_record_t r;
  r.header.marker = data::kSaveMarker;
  ASSERT_TRUE(data::write_save_file(data::slot_file_path(0), r, true));
  // The first query may have left its answer in the slot table. Clearing it makes the next query
  // look at the file just written.
  data::clear_slot_table();
  EXPECT_TRUE(shell_parts.quick_slot_has_save());

  // Only a popup with the slot items is refreshed.
  std::unique_ptr<sys::Menu> other(sys::CreatePopupMenu());
  sys::AppendMenuW8(other.get(), sys::MF_STRING, 41000, "other");
  shell_parts.scan_save_headers(other.get());
  EXPECT_EQ(other->Find(41000)->text, "other");
  // Builds the nesting of the File popup, with the slot item two submenus down. The scan has to
  // find it by its command, not among the popup's own items.
  std::unique_ptr<sys::Menu> file(sys::CreatePopupMenu());
  sys::HMENU load = sys::CreatePopupMenu();
  sys::HMENU group = sys::CreatePopupMenu();
  sys::AppendMenuW8(group, sys::MF_STRING, data::kLoadCommandBase, "x");
  sys::AppendMenuW8(load, sys::MF_POPUP, reinterpret_cast<std::uintptr_t>(group), "1");
  sys::AppendMenuW8(file.get(), sys::MF_POPUP, reinterpret_cast<std::uintptr_t>(load), "load");
  shell_parts.scan_save_headers(file.get());
  EXPECT_NE(file->Find(data::kLoadCommandBase)->text, "x");
  // Slot 0 holds the only save here, and its item is the one marked.
  EXPECT_TRUE(file->Find(data::kLoadCommandBase)->state & data::kMenuDefaultState);
}

TEST_F(SaveShell, RedefineMemoryVarWritesTheGlobalFile) {
  story.memory = {"MazeID", "Clear"};
  // "Clear" is a memory variable without a value yet, so the first save can record only MazeID =
  // 1.
  story.vars = {{"MazeID", 1}};
  ASSERT_EQ(data::save_game("auto", nullptr, true, false, false, 0), data::kSaveDone);
  const bind::ScriptPorts ports = WithGameDataPort({});
  ASSERT_NE(ports.game_data, nullptr);
  story.vars = {{"MazeID", 8}, {"Clear", 9}};
  ports.game_data->redefine_memory_var(std::string_view("Clear"));
  // Emptied so that the values checked next can come only from the file.
  story.vars = {};
  ASSERT_TRUE(data::load_memory_variables());
  EXPECT_EQ(story.vars.at("Clear"), 9u);
  EXPECT_EQ(story.vars.at("MazeID"), 1u) << "only the named one was written";
  // Both values are set again because the load replaced MazeID with 1; the file must now receive
  // 8.
  story.vars = {{"MazeID", 8}, {"Clear", 9}};
  ports.game_data->redefine_memory_var(std::string_view("*all"));
  story.vars = {};
  ASSERT_TRUE(data::load_memory_variables());
  EXPECT_EQ(story.vars.at("MazeID"), 8u) << "a name starting with * writes them all";
}

}  // namespace VARUNE_TEST_NS
}  // namespace varune::app
