#pragma once
// Registration of the script functions: the family tables in their order, the
// registrar that writes them into the global table, and the list of what was
// registered (the manifest test compares it with
// tests/fixtures/bindings.manifest).
#include <lua.hpp>

#include <span>
#include <string>
#include <vector>

#include "script/bind/args.h"

namespace varune::bind {

// One family of script functions: one table, one row per global name.
struct Family {
  const char* name;
  std::span<const Binding> items;
};

// The families in registration order.
std::span<const Family* const> families();

// A field of a user class: an int32 member reached through its getter and
// setter.
struct Field {
  const char* name;
  lua_CFunction get;
  lua_CFunction set;
};

// Writes names into the global table (begun as tolua++'s global module) and
// records them with their family. A name given twice is logged, recorded as
// a duplicate and not written again.
class Registrar {
 public:
  explicit Registrar(lua_State* state) : L(state) {}

  void begin_family(const char* family) { family_ = family; }
  // A raw write of a C function into the global table.
  void function(const char* name, lua_CFunction fn);
  void constant(const char* name, lua_Number value);
  // A read-only variable of the global module when set is null.
  void variable(const char* name, lua_CFunction get, lua_CFunction set);
  // A tolua++ class (already a user type) with its collector and fields.
  void user_class(const char* name, lua_CFunction collector, std::span<const Field> fields);

  lua_State* state() const { return L; }

 private:
  bool note(const char* name);

  lua_State* L;
  const char* family_ = "";
};

struct Registered {
  std::string family;
  std::string name;
};
// What the last register_game_bindings registered, in order, and the names
// it refused as given twice.
const std::vector<Registered>& registered_bindings();
const std::vector<Registered>& duplicate_bindings();

}  // namespace varune::bind

// A numeric constant row.
#define BIND_CONSTANT(name, value)                                                   \
  BIND_INSTALL(name, [](::varune::bind::Registrar& r_, const char* name_) {          \
    r_.constant(name_, static_cast<lua_Number>(value));                              \
  })
