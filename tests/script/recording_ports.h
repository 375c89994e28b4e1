#pragma once
// Recording fakes of the script ports: every call is appended as
// {method, args...} with its arguments as text; results are set by the test.
#include <cstdint>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "script/bind/ports.h"

namespace scripttest {

struct Call {
  std::string method;
  std::vector<std::string> args;
  bool operator==(const Call&) const = default;
};

inline std::ostream& operator<<(std::ostream& os, const Call& c) {
  os << c.method << "(";
  for (std::size_t i = 0; i < c.args.size(); ++i) os << (i ? ", " : "") << '"' << c.args[i] << '"';
  return os << ")";
}

class Recorder {
 public:
  std::vector<Call> calls;

 protected:
  template <class... A>
  void record(const char* method, const A&... args) {
    calls.push_back({method, {text(args)...}});
  }

 private:
  static std::string text(std::string_view s) { return std::string(s); }
  static std::string text(const std::optional<std::string_view>& s) { return s ? std::string(*s) : "<none>"; }
  template <class T>
  static std::string text(const T& v) {
    std::ostringstream os;
    os << v;
    return os.str();
  }
};

class RecordingUserIconPort : public varune::bind::UserIconPort, public Recorder {
 public:
  std::int32_t load_result = 1;
  std::string path;
  varune::bind::USERICONINF info{16, 16, 16};

  std::int32_t load_user_icon(const std::string& p, std::int32_t div_x, std::int32_t div_y,
                              std::int32_t size) override {
    record("load_user_icon", p, div_x, div_y, size);
    return load_result;
  }
  void release_user_icon() override { record("release_user_icon"); }
  std::string user_icon_path() override {
    record("user_icon_path");
    return path;
  }
  varune::bind::USERICONINF user_icon_info() override {
    record("user_icon_info");
    return info;
  }
};

class RecordingGameDataPort : public varune::bind::GameDataPort, public Recorder {
 public:
  void redefine_memory_var(std::optional<std::string_view> name) override { record("redefine_memory_var", name); }
};

struct RecordingPorts {
  RecordingUserIconPort user_icon;
  RecordingGameDataPort game_data;

  varune::bind::ScriptPorts table() { return {&user_icon, &game_data}; }
};

}  // namespace scripttest
