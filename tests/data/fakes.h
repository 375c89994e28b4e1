/*
 * Lets a test stand in for the program's configuration and text sources and supply its data
 * tables. A fake installs itself as the port while it lives, answers from a map the test fills,
 * and logs each lookup as text in call order. The table fixture copies data files into the program
 * folder and unloads the tables, so that the next access reads them from there.
 */
#pragma once
// Recording fakes of the configuration and text ports, and a fixture that
// puts the table fixtures of tests/data/<folder> into a fresh program folder.
#include <filesystem>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "data/game_ports.h"
#include "data/info_tables.h"
#include "platform/file_path.h"
#include "sys/codepage.h"
#include "sys/debug_output.h"
#include "tests/platform/folders.h"
#include "vlib/sound_table.h"

namespace testsupport {

class FakeConfig : public varune::data::config_port_t {
 public:
  // Keeps the port it replaces so the destructor can put it back; nested fakes therefore have to
  // end in reverse order of creation.
  FakeConfig() { previous_ = varune::data::set_config_port(this); }
  ~FakeConfig() override { varune::data::set_config_port(previous_); }

  const varune::variant_t* cell(std::int32_t id) override {
    calls.push_back("cell " + std::to_string(id));
    const auto it = cells.find(id);
    return it == cells.end() ? nullptr : &it->second;
  }
  void reset() override { calls.push_back("reset"); }

  std::map<std::int32_t, varune::variant_t> cells;
  std::vector<std::string> calls;

 private:
  varune::data::config_port_t* previous_;
};

class FakeText : public varune::data::text_port_t {
 public:
  FakeText() { previous_ = varune::data::set_text_port(this); }
  ~FakeText() override { varune::data::set_text_port(previous_); }

  const varune::basic_string_t<char>& find(std::int32_t group, std::int32_t id) override {
    // Logged with index 0, so find(1, 50) shows up as "1/50/0".
    return list_item(group, id, 0);
  }
  const varune::basic_string_t<char>& list_item(std::int32_t group, std::int32_t id, std::int32_t index) override {
    calls.push_back(std::to_string(group) + "/" + std::to_string(id) + "/" + std::to_string(index));
    const auto it = texts.find({group, id, index});
    return it == texts.end() ? none_ : it->second;
  }
  void reset() override { calls.push_back("reset"); }

  std::map<std::tuple<int, int, int>, varune::basic_string_t<char>> texts;
  std::vector<std::string> calls;

 private:
  varune::data::text_port_t* previous_;
  // The object that a lookup without a match refers to, since the port returns references.
  varune::basic_string_t<char> none_;
};

// A program folder holding the fixture tables of tests/data/<folder>, the
// log captured, every information table unloaded before and after.
class TableFixture : public FoldersTest {
 protected:
  void SetUp() override {
    InstallFilePathTables();
    // Tables are global, so one loaded by an earlier test would otherwise be served instead of
    // this folder's file.
    unload_all();
    previous_ = sys::SetDebugOutputHook([this](std::wstring_view t) { log += sys::WideToUtf8(t); });
  }
  void TearDown() override {
    // The hook captures this fixture and has to be gone before the fixture is destroyed.
    sys::SetDebugOutputHook(previous_);
    unload_all();
  }
  static void unload_all() {
    varune::info::unload_info_tables();
    varune::info::raceno_table().unload();
    varune::sound::voice_table().unload();
  }
  void use_fixtures(const std::string& folder) {
    // Looks at the folder's top level only and overwrites, so a second folder can replace tables
    // of the first.
    for (const auto& e : std::filesystem::directory_iterator(source_path("data/" + folder)))
      if (e.path().extension() == ".dat") {
        const std::filesystem::path to = root.path() / "program" / "data" / e.path().filename();
        std::filesystem::create_directories(to.parent_path());
        std::filesystem::copy_file(e.path(), to, std::filesystem::copy_options::overwrite_existing);
      }
  }
  void write_data(const std::string& name, const std::string& bytes) { root.write("program/data/" + name, bytes); }

  std::string log;
  sys::DebugOutputHook previous_;
};

}  // namespace testsupport
