#pragma once
// The tolua++ user types of the script functions: "const", "USERICONINF" (a
// class with the fields div_x, div_y, size) and "BOOL" (one int32). Objects
// that a script owns are deleted by their type's collector.
#include <lua.hpp>

#include <cstdint>

#include "script/bind/args.h"
#include "script/bind/ports.h"

namespace varune::bind {

// Registers the three user types, in that order, and BOOL's collector.
void register_user_types(lua_State* L);

// The row installer of the class USERICONINF.
void install_usericoninf(Registrar& r, const char* name);

// Results that the script owns.
using OwnedIconInfo = Owned<"USERICONINF", USERICONINF>;
using OwnedBool = Owned<"BOOL", std::int32_t>;

}  // namespace varune::bind
