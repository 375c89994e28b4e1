// Effect test scene: the constants that scripts pass to its functions, and
// the functions that make the scene, load a test field, add objects, start
// the test and capture it. At most one scene exists.
#include "script/bind/ports.h"
#include "script/bind/registry.h"

namespace varune::bind {

namespace ops_efftest {
namespace {

EffTestPort& port() { return *script_ports().efftest; }

bool& scene_exists() {
  static bool exists = false;
  return exists;
}

void set_enable(bool on) {
  if (scene_exists()) port().set_enable(on);
}

void release() {
  if (!scene_exists()) return;
  port().release();
  scene_exists() = false;
}

bool create(std::string_view field, std::string_view second) {
  release();
  if (!port().create()) {
    port().release();
    return false;
  }
  scene_exists() = true;
  return port().load_field(field, second);
}

bool add_object(std::string_view name, float a, float b, float c, float d, float e, float f, float g, float h,
                float i) {
  if (!scene_exists()) return false;
  const float values[9] = {a, b, c, d, e, f, g, h, i};
  return port().add_object(name, values);
}

void capture() {
  if (scene_exists()) port().capture();
}

bool begin() {
  if (!scene_exists()) return false;
  port().begin();
  return true;
}

void do_nothing() {}
bool answer_false() { return false; }

}  // namespace
}  // namespace ops_efftest

namespace {

constexpr Binding kEffTest[] = {
    BIND_CONSTANT("EFFTEST_H", 1),
    BIND_CONSTANT("EFFRSL_NONE", 0),
    BIND_CONSTANT("EFFRSL_MENU", 1),
    BIND_CONSTANT("EFFRSL_EVENT", 2),
    BIND_CONSTANT("EFFRSL_DEBUG", 99),
    BIND_CONSTANT("TAG_Map", -1),
    BIND_CONSTANT("TAG_Player", -10),
    BIND_CONSTANT("TAG_Camera", -20),
    BIND("EFFTEST_SetEnable", ops_efftest::set_enable, Bool),
    BIND("EFFTEST_Release", ops_efftest::release),
    BIND("EFFTEST_Create", ops_efftest::create, Str, Str),
    BIND("_EFFTEST_AddObject", ops_efftest::add_object, Str, F32, F32, F32, F32, F32, F32, F32, F32, F32),
    BIND("EFFTEST_Capture", ops_efftest::capture),
    BIND("EFFTEST_Begin", ops_efftest::begin),
};

// Importing another edition's battle is not offered.
constexpr Binding kBattleImport[] = {
    BIND("BTL_SalvageImported", ops_efftest::do_nothing),
    BIND("BTL_ApplyImported", ops_efftest::answer_false),
    BIND("BTL_ResetCannotImportItems", ops_efftest::do_nothing),
};

}  // namespace

extern const Family fam_efftest{"effect test", kEffTest};
extern const Family fam_battle_import{"battle import", kBattleImport};

}  // namespace varune::bind
