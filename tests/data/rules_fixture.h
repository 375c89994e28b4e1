#pragma once
// The shared tables of the item and unit rules (tests/data/rules): row
// descriptions and the parameter document, packed at build time, copied
// into a fresh program folder, a clean game record, and the fake
// configuration and text ports.
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "data/config_rules.h"
#include "data/dungeon_modes.h"
#include "data/game_record.h"
#include "data/param_store.h"
#include "data/passive_sets.h"
#include "tests/data/fakes.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

inline std::string read_text_file(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

class RulesFixture : public TableFixture {
 protected:
  void SetUp() override {
    TableFixture::SetUp();
    reset_rules();
  }
  void TearDown() override {
    reset_rules();
    TableFixture::TearDown();
  }
  static void reset_rules() {
    varune::data::reset_record_state();
    varune::data::reset_rule_caches();
    varune::data::set_param_store(nullptr);
    varune::data::drop_passive_caches();
  }
  // Puts the tables of tests/data/rules (packed at build time by fldpack
  // and valpack; all, or the names given) into the program folder.
  void use_rules(const std::vector<std::string>& only = {}) {
    for (const auto& e : std::filesystem::directory_iterator(source_path("data/rules"))) {
      const std::string stem = e.path().stem().string();
      if (e.path().extension() != ".fld" && e.path().extension() != ".val") continue;
      if (!only.empty() && std::find(only.begin(), only.end(), stem) == only.end()) continue;
      const std::filesystem::path packed = testsupport::binary_path("../rules_data") / (stem + ".dat");
      if (!std::filesystem::exists(packed)) throw std::runtime_error("not packed: " + packed.string());
      write_data(stem + ".dat", read_text_file(packed));
    }
  }
  void set_real(std::int32_t id, float v) { config.cells[id] = varune::variant_t::make_float(v); }
  void set_int(std::int32_t id, std::int64_t v) { config.cells[id] = varune::variant_t::make_int(v); }

  FakeConfig config;
  FakeText text;
};

}  // namespace testsupport
