#include "script/bind/ports.h"

#include <set>
#include <string>

#include "platform/log.h"

namespace varune::bind {

namespace {

std::set<std::string, std::less<>>& logged_stubs() {
  static std::set<std::string, std::less<>> s;
  return s;
}

// Until the rendering layer's user icon is wired in: no picture; the layout
// of an icon that was never loaded.
class StubUserIconPort final : public UserIconPort {
 public:
  std::int32_t load_user_icon(const std::string&, std::int32_t, std::int32_t, std::int32_t) override {
    note_stub_call("load_user_icon");
    return 0;
  }
  void release_user_icon() override { note_stub_call("release_user_icon"); }
  std::string user_icon_path() override {
    note_stub_call("user_icon_path");
    return {};
  }
  USERICONINF user_icon_info() override {
    note_stub_call("user_icon_info");
    return {16, 16, 16};
  }
};

// Until the system data file is built.
class StubGameDataPort final : public GameDataPort {
 public:
  void redefine_memory_var(std::optional<std::string_view>) override { note_stub_call("redefine_memory_var"); }
};

ScriptPorts stubs() {
  static StubUserIconPort user_icon;
  static StubGameDataPort game_data;
  return {&user_icon, &game_data};
}

ScriptPorts with_stubs(ScriptPorts p) {
  const ScriptPorts s = stubs();
  if (!p.user_icon) p.user_icon = s.user_icon;
  if (!p.game_data) p.game_data = s.game_data;
  return p;
}

ScriptPorts& active() {
  static ScriptPorts p = stubs();
  return p;
}

}  // namespace

const ScriptPorts& script_ports() { return active(); }

ScriptPorts install_script_ports(const ScriptPorts& ports) {
  const ScriptPorts previous = active();
  active() = with_stubs(ports);
  return previous;
}

void note_stub_call(const char* method) {
  if (logged_stubs().emplace(method).second) LogPrintf("script stub: %s", method);
}

void reset_stub_log() { logged_stubs().clear(); }

}  // namespace varune::bind
