// Text input and the login parameters: the script asks the player for a
// line of text without waiting (the main window shows the dialog later and
// the script polls), and reads what the last online login returned.
#include <memory>
#include <string>

#include "platform/input.h"
#include "platform/shell_settings.h"
#include "script/bind/registry.h"
#include "script/bind/utility_globals.h"
#include "sys/message_queue.h"

namespace varune::bind {

namespace {

// The request of the last _input_text, until _inputed_text takes it.
std::shared_ptr<INPUTTEXTINFO>& script_request() {
  static std::shared_ptr<INPUTTEXTINFO> request;
  return request;
}

}  // namespace

// _input_text(prompt, text): a nil or missing text is the empty text.
int input_text(lua_State* L) {
  const char* prompt = lua_tostring(L, 1);
  const char* text = lua_tostring(L, 2);
  const std::string p = prompt ? prompt : "";
  const std::string t = text ? text : "";
  lua_settop(L, 0);
  // Keys pressed before the dialog must not reach it or the game.
  sys::MSG msg;
  while (sys::PeekMessage(&msg, nullptr, sys::WM_KEYDOWN, 0x0109, sys::PM_REMOVE)) {
  }
  DIApplication::PollMouseButtons();
  script_request() = do_input_text(p.c_str(), t.c_str());
  return 0;
}

// _inputed_text(): accepted (1 or 0) and the text, or -2 without a request.
int inputed_text(lua_State* L) {
  lua_settop(L, 0);
  std::shared_ptr<INPUTTEXTINFO> request = std::move(script_request());
  script_request().reset();
  if (!request) {
    lua_pushnumber(L, -2);
    return 1;
  }
  lua_pushnumber(L, request->accepted ? 1 : 0);
  lua_pushlstring(L, request->text.data(), request->text.size());
  return 2;
}

namespace ops {
namespace {

// _GetLoginParam([key]): no argument or nil continues the last search.
int get_login_param(lua_State* L) {
  if (!lua_isnoneornil(L, 1) && !lua_isstring(L, 1)) {
    tolua_Error e{};
    tolua_isstring(L, 1, 0, &e);
    tolua_error(L, "#ferror in function '_GetLoginParam'.", &e);
    return 0;
  }
  const char* key = lua_isnoneornil(L, 1) ? nullptr : lua_tostring(L, 1);
  const char* value = NextLoginParam(key);
  lua_settop(L, 0);
  if (value) {
    lua_pushstring(L, value);
  } else {
    lua_pushnil(L);
  }
  return 1;
}

}  // namespace
}  // namespace ops

namespace {

constexpr Binding kTextInput[] = {
    BIND_RAW("_GetLoginParam", &ops::get_login_param, nullptr),
};

}  // namespace

extern const Family fam_text_input{"text input and login", kTextInput};

}  // namespace varune::bind
