/*
 * Lets save code run without a real story engine or window. The story fake answers questions from
 * public members that a test sets beforehand, and both fakes write the commands they get into
 * lists, in order of arrival. SaveFixture owns the two fakes, clears the shared game and save
 * state before installing them, and on the way out puts the former ports back before clearing
 * again. Its path helpers let a test reach the files on disk directly.
 */
#pragma once
// Recording fakes of the story and shell save ports, and a fixture with a
// fresh save folder, the two fakes installed and the save state reset.
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "data/game_reset.h"
#include "data/save_file.h"
#include "data/save_ports.h"
#include "data/saveload.h"
#include "tests/data/fakes.h"

namespace testsupport {

// Changes to single variables go straight to vars without an entry in calls; replacing the whole
// list is logged.
class RecordingStory : public varune::data::story_save_port_t {
 public:
  // The map keeps its names sorted, so the list comes out in name order, not in order of setting.
  std::vector<varune::data::script_variable_t> script_variables() override {
    return {vars.begin(), vars.end()};
  }
  void replace_script_variables(const std::vector<varune::data::script_variable_t>& list) override {
    calls.push_back("replace_script_variables");
    // Names missing from the new list must vanish; if a name comes twice, the later value stays.
    vars.clear();
    for (const auto& [n, v] : list) vars[n] = v;
  }
  std::uint64_t script_variable(const std::string& name) override {
    // Looks up without inserting, so asking for an unknown name adds nothing to vars. The 0 it
    // returns looks the same as a stored 0.
    const auto it = vars.find(name);
    return it == vars.end() ? 0 : it->second;
  }
  void set_script_variable(const std::string& name, std::uint64_t value) override { vars[name] = value; }
  std::vector<std::string> memory_variable_names() override { return memory; }
  std::optional<std::string> top_frame_script() override { return frame_script; }
  std::optional<std::string> top_frame_label() override { return frame_label; }
  std::uint32_t page_counter() override { return pages; }
  bool state_flag() override { return state; }
  bool last_save_point_without_label() override { return no_label; }
  std::vector<std::uint64_t> choices() override { return choice_list; }
  bool replaying() override { return replay; }
  void start_replay(std::uint32_t p, const std::vector<std::uint64_t>& c) override {
    // Logs how many choices came, not which: page 3 with two choices gives "start_replay 3 2".
    calls.push_back("start_replay " + std::to_string(p) + " " + std::to_string(c.size()));
  }
  void end_story() override { calls.push_back("end_story"); }
  void set_resume_flags() override { calls.push_back("set_resume_flags"); }
  void script_init() override { calls.push_back("script_init"); }
  bool run_script(const std::string& file, const std::string& label) override {
    // Logged even when script_runs is false and the start is reported as failed.
    calls.push_back("run_script " + file + " " + label);
    return script_runs;
  }
  bool has_label(const std::string&, const std::string& label) override { return label != lacking_label; }
  bool has_runner() override { return true; }
  void call_function(const char* name) override { calls.push_back(std::string("call ") + name); }
  snapshot_t captured_screen() override { return shot; }

  std::map<std::string, std::uint64_t> vars;
  std::vector<std::string> memory;
  std::optional<std::string> frame_script = "story01";
  std::optional<std::string> frame_label = "scene_a";
  std::uint32_t pages = 0;
  bool state = false;
  bool no_label = false;
  std::vector<std::uint64_t> choice_list;
  bool replay = false;
  bool script_runs = true;
  // The one label the scripts lack.
  std::string lacking_label = "<none>";
  snapshot_t shot;
  std::vector<std::string> calls;
};

// Never waits for a user: each box is noted and answered at once with the preset number.
class RecordingShell : public varune::data::shell_save_port_t {
 public:
  int message_box(const std::string& text, const std::string& caption, box_t) override {
    boxes.push_back(caption + "|" + text);
    return answer;
  }
  void play_load_sound() override { calls.push_back("se001"); }
  void stop_music() override { calls.push_back("stop_music"); }

  int answer = 1;
  std::vector<std::string> boxes;
  std::vector<std::string> calls;
};

// This state is shared by the whole process, so slots found by one test would otherwise show up in
// the next. Both cursors become negative, which no table index is.
inline void ResetSaveState() {
  using namespace varune::data;
  clear_slot_table();
  normal_record().reset();
  interrupt_record().reset();
  auto_slot_cursor() = -1;
  last_loaded_slot() = -2;
  pending_thumbnails().clear();
  forget_slot_menu();
}

// A file that is missing or cannot be opened gives an empty vector, just like an empty file.
inline std::vector<std::uint8_t> ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

class SaveFixture : public TableFixture {
 protected:
  void SetUp() override {
    TableFixture::SetUp();
    varune::reset_game_state();
    ResetSaveState();
    previous_story_ = varune::data::set_story_save_port(&story);
    previous_shell_ = varune::data::set_shell_save_port(&shell);
  }
  void TearDown() override {
    // The ports go back first, so the resets below no longer run against this fixture's fakes,
    // which are about to be destroyed.
    varune::data::set_story_save_port(previous_story_);
    varune::data::set_shell_save_port(previous_shell_);
    ResetSaveState();
    varune::reset_game_state();
    TableFixture::TearDown();
  }
  // Some tests spell this folder out relative to root, so a change here must be made there too.
  std::filesystem::path save_dir() const { return root.path() / "documents" / "QuillfenWorks" / "brevane_1" / "save"; }
  // Takes the file number, which is one above the slot index: slot 0 is save001.dat.
  std::filesystem::path save_path(int number) const {
    char name[32];
    std::snprintf(name, sizeof name, "save%03d.dat", number);
    return save_dir() / name;
  }
  std::filesystem::path snap_path(int number) const {
    char name[32];
    std::snprintf(name, sizeof name, "save%03d.bmp", number);
    return save_dir() / name;
  }

  RecordingStory story;
  RecordingShell shell;

 private:
  varune::data::story_save_port_t* previous_story_ = nullptr;
  varune::data::shell_save_port_t* previous_shell_ = nullptr;
};

}  // namespace testsupport
