// Registration points of open_script_libraries whose contents come with the
// bit libraries and the game bindings. Until then they add nothing.
#include "script/LuaScript.h"

void register_bit_libraries(lua_State*) {}
void register_game_bindings(lua_State*) {}
