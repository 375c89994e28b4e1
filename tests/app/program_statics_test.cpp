#include "app/program_statics.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <locale>
#include <sstream>
#include <string>

#include "data/table_list.h"
#include "interface/actors/effect_tables.h"
#include "interface/core/actorinf.h"
#include "stratum/stage.h"
#include "vlib/record_keys.h"

namespace varune::app {
namespace VARUNE_TEST_NS {

TEST(ProgramStatics, NothingSetsAProcessWideLocale) {
  CreateProgramStatics();
  // The test program has started every library of the shell and made the
  // program-wide objects: the C and C++ locales are still "C".
  EXPECT_STREQ(std::setlocale(LC_ALL, nullptr), "C");
  EXPECT_EQ(std::locale().name(), "C");
  char text[16];
  std::snprintf(text, sizeof text, "%g", 1.5);
  EXPECT_STREQ(text, "1.5");
  std::ostringstream stream;
  stream << 1.5;
  EXPECT_EQ(stream.str(), "1.5");

  // The objects are there.
  EXPECT_EQ(record_keys::game_keys().size(), 38u);
  EXPECT_FALSE(data::program_tables().empty());
}

TEST(ProgramStatics, TheListHoldsTheTablesThePresentationAndTheFloorsRead) {
  CreateProgramStatics();
  const auto listed = [](const char* name) { return &data::find_program_table(name)->table(); };
  EXPECT_EQ(listed("btActor"), static_cast<fld_t<>*>(&Interface::actorinf_table()));
  EXPECT_EQ(listed("btSingly"), static_cast<fld_t<>*>(&Interface::singlyinf_table()));
  EXPECT_EQ(listed("btEffect"), static_cast<fld_t<>*>(&Interface::effectinf_table()));
  EXPECT_EQ(listed("btField"), static_cast<fld_t<>*>(&stratum::field_table()));
}

}  // namespace
}  // namespace varune::app
