#include "app/play_script.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <utility>

#include "app/frame.h"
#include "adv/story_rig2d.h"
#include "app/frame_capture.h"
#include "data/save_file.h"
#include "platform/clock_seam.h"
#include "platform/log.h"
#include "platform/log_watch.h"
#include "platform/random.h"
#include "sys/clock.h"
#include "sys/codepage.h"
#include "sys/player_input.h"
#include "vlib/global_xorshift.h"

namespace varune::app {

namespace detail_play_script {

constexpr int kDefaultUntilFrames = 3000;
constexpr int kHeldFrames = 2;  // a key or button is let go after these

bool parse_number(const std::string& word, int low, int high, int* out) {
  if (word.empty() || word.size() > 6) return false;
  std::size_t start = word[0] == '-' ? 1 : 0;
  if (start == word.size() || word.find_first_not_of("0123456789", start) != std::string::npos) return false;
  const int n = std::atoi(word.c_str());
  if (n < low || n > high) return false;
  *out = n;
  return true;
}

bool safe_name(const std::string& name) {
  if (name.empty() || name.size() > 64) return false;
  for (char c : name) {
    const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
    if (!ok) return false;
  }
  return true;
}

// The clock of a played run: nanoseconds that only the frames move.
class stepped_clock_t : public sys::ClockSource {
 public:
  bool frequency(std::int64_t* f) override {
    *f = 1000000000;
    return true;
  }
  bool counter(std::int64_t* c) override {
    *c = now_.load();
    return true;
  }
  std::uint32_t milliseconds() override { return static_cast<std::uint32_t>(now_.load() / 1000000); }
  void set(std::int64_t ns) { now_.store(ns); }

 private:
  // Not zero: some readers take a zero time for "not started".
  std::atomic<std::int64_t> now_{1000000000};
};

struct pending_release_t {
  long long frame;
  bool button;
  int code;  // key code or button
};

struct player_t {
  play_script_t script;
  std::string file, shots, error;
  stepped_clock_t clock;
  std::size_t next = 0;
  long long frame = 0;
  long long resume = 0;       // the next line runs at this frame
  long long until_since = 0;  // the frame the current until began
  long long next_press = 0;   // press_until's next press
  bool over = false;
  std::vector<pending_release_t> releases;
  // The log's text since the last until matched.
  std::mutex seen_lock;
  std::wstring seen;
};

std::unique_ptr<player_t>& player() {
  static std::unique_ptr<player_t> p;
  return p;
}

// The saves' calendar time in a played run: a fixed day at noon (UTC) that
// the stepped clock moves on, so that a save's date reads the same in every
// run.
std::uint64_t played_filetime() {
  constexpr std::uint64_t kNoon = (1767268800ull + 11644473600ull) * 10000000ull;  // 2026-01-01 12:00
  std::int64_t ns = 0;
  if (player_t* p = player().get()) p->clock.counter(&ns);
  return kNoon + static_cast<std::uint64_t>(ns > 0 ? ns : 0) / 100;
}

void watch_log(const wchar_t* text) {
  player_t* p = player().get();
  if (!p) return;
  std::lock_guard<std::mutex> guard(p->seen_lock);
  p->seen += text;
}

// Finds the words in the log's text since the last match and drops what
// came up to them.
bool take_seen(player_t& p, const std::string& words) {
  const std::wstring wide = sys::Utf8ToWide(words);
  std::lock_guard<std::mutex> guard(p.seen_lock);
  const std::size_t at = p.seen.find(wide);
  if (at == std::wstring::npos) return false;
  p.seen.erase(0, at + wide.size());
  return true;
}

void finish(player_t& p, const char* why) {
  p.over = true;
  LogPrintf("play: %s at frame %lld", why, p.frame);
}

// Runs the lines due in this frame.
void run_lines(player_t& p) {
  using kind_t = play_line_t::kind_t;
  while (!p.over && p.frame >= p.resume) {
    if (p.next >= p.script.lines.size()) {
      finish(p, "the script is over");
      return;
    }
    const play_line_t& line = p.script.lines[p.next];
    switch (line.kind) {
      case kind_t::wait:
        p.resume = p.frame + line.number;
        break;
      case kind_t::until:
        if (!take_seen(p, line.text)) {
          if (p.frame - p.until_since >= line.number) {
            LogPrintf("play: line %d: \"%s\" did not come within %d frames", line.line, line.text.c_str(),
                      line.number);
            finish(p, "the script stopped");
          }
          return;
        }
        break;
      case kind_t::press_until:
        if (!take_seen(p, line.text)) {
          if (p.frame - p.until_since >= line.number) {
            LogPrintf("play: line %d: \"%s\" did not come within %d frames", line.line, line.text.c_str(),
                      line.number);
            finish(p, "the script stopped");
          } else if (p.frame >= p.next_press) {
            sys::QueuePlayerKey(line.key, true);
            p.releases.push_back({p.frame + kHeldFrames, false, line.key});
            p.next_press = p.frame + line.x;
          }
          return;
        }
        break;
      case kind_t::key:
        sys::QueuePlayerKey(line.key, true);
        p.releases.push_back({p.frame + kHeldFrames, false, line.key});
        p.resume = p.frame + kHeldFrames + 1;
        break;
      case kind_t::down:
      case kind_t::up:
        sys::QueuePlayerKey(line.key, line.kind == kind_t::down);
        p.resume = p.frame + 1;
        break;
      case kind_t::move:
        sys::QueuePlayerPointer(line.x, line.y);
        p.resume = p.frame + 1;
        break;
      case kind_t::click:
      case kind_t::right_click: {
        const int button = line.kind == kind_t::click ? 0 : 1;
        sys::QueuePlayerPointer(line.x, line.y);
        sys::QueuePlayerButton(button, true);
        p.releases.push_back({p.frame + kHeldFrames, true, button});
        p.resume = p.frame + kHeldFrames + 1;
        break;
      }
      case kind_t::wheel:
        sys::QueuePlayerWheel(line.number);
        p.resume = p.frame + 1;
        break;
      case kind_t::shot:
        if (!p.shots.empty()) {
          CaptureNextFrame((std::filesystem::path(p.shots) / (line.text + ".png")).string());
        }
        LogPrintf("play: shot %s at frame %lld", line.text.c_str(), p.frame);
        break;
    }
    ++p.next;
    if (p.next < p.script.lines.size()) {
      p.until_since = p.frame;
      p.next_press = p.frame;
    }
  }
}

// Before each frame: the clock moves one step, held keys and buttons are
// let go when due, then the lines due run.
void on_frame() {
  player_t* p = player().get();
  if (!p) return;
  ++p->frame;
  p->clock.set(1000000000 + p->frame * 1000000000 / p->script.frames_per_second);
  for (std::size_t i = 0; i < p->releases.size();) {
    const pending_release_t r = p->releases[i];
    if (r.frame > p->frame) {
      ++i;
      continue;
    }
    if (r.button) {
      sys::QueuePlayerButton(r.code, false);
    } else {
      sys::QueuePlayerKey(static_cast<std::uint8_t>(r.code), false);
    }
    p->releases.erase(p->releases.begin() + static_cast<std::ptrdiff_t>(i));
  }
  run_lines(*p);
}

}  // namespace detail_play_script
namespace dps = detail_play_script;

bool parse_play_script(const std::string& text, play_script_t* script, std::string* error) {
  using kind_t = play_line_t::kind_t;
  *script = {};
  std::istringstream in(text);
  std::string raw;
  int number = 0;
  const auto fail = [&](const std::string& why) {
    *error = "line " + std::to_string(number) + ": " + why;
    return false;
  };
  while (std::getline(in, raw)) {
    ++number;
    if (!raw.empty() && raw.back() == '\r') raw.pop_back();
    // The words, split at blanks (spaces and tabs), and where each starts.
    std::vector<std::string> words;
    std::vector<std::size_t> starts;
    for (std::size_t at = raw.find_first_not_of(" \t"); at != std::string::npos;) {
      const std::size_t end = std::min(raw.find_first_of(" \t", at), raw.size());
      words.push_back(raw.substr(at, end - at));
      starts.push_back(at);
      at = raw.find_first_not_of(" \t", end);
    }
    if (words.empty() || words[0][0] == '#') continue;
    // A line break or other control character inside a line (a file with
    // bare carriage returns, damaged text) would split words differently
    // from how the line reads.
    for (const char c : raw) {
      const auto byte = static_cast<unsigned char>(c);
      if ((byte < 0x20 && byte != '\t') || byte == 0x7F) {
        char hex[8];
        std::snprintf(hex, sizeof hex, "0x%02X", byte);
        return fail(std::string("a control character (") + hex + ") inside the line");
      }
    }
    const std::string& verb = words[0];
    const std::vector<std::string> args(words.begin() + 1, words.end());
    play_line_t line;
    line.line = number;
    // The line from its nth word on, as written (blanks between words kept).
    const auto from_word = [&](std::size_t n) { return n < starts.size() ? raw.substr(starts[n]) : std::string(); };
    if (verb == "fps") {
      if (!script->lines.empty()) return fail("fps comes before the first event");
      if (args.size() != 1 || !dps::parse_number(args[0], 1, 1000, &script->frames_per_second))
        return fail("fps takes frames a second (1 to 1000)");
      continue;
    }
    if (verb == "seed") {
      if (!script->lines.empty()) return fail("seed comes before the first event");
      if (args.size() != 1 || !dps::parse_number(args[0], 0, 999999, &script->seed))
        return fail("seed takes a number (0 to 999999)");
      continue;
    }
    if (verb == "wait") {
      line.kind = kind_t::wait;
      if (args.size() != 1 || !dps::parse_number(args[0], 1, 1000000, &line.number))
        return fail("wait takes a number of frames");
    } else if (verb == "until") {
      line.kind = kind_t::until;
      line.number = dps::kDefaultUntilFrames;
      line.text = from_word(1);
      if (line.text.empty()) return fail("until takes the words of a log line");
    } else if (verb == "press") {
      // press NAME every N until WORDS
      line.kind = kind_t::press_until;
      line.number = dps::kDefaultUntilFrames;
      if (args.size() < 5 || args[1] != "every" || args[3] != "until" ||
          !dps::parse_number(args[2], dps::kHeldFrames + 1, 100000, &line.x))
        return fail("press takes: NAME every FRAMES until WORDS");
      line.key = sys::KeyCodeFromName(args[0].c_str());
      if (line.key == 0) return fail("no key is named \"" + args[0] + "\"");
      line.text = from_word(5);  // the words after "until", however the blanks before them run
    } else if (verb == "within") {
      // The limit of the until before it.
      if (script->lines.empty() ||
          (script->lines.back().kind != kind_t::until && script->lines.back().kind != kind_t::press_until))
        return fail("within follows an until");
      if (args.size() != 1 || !dps::parse_number(args[0], 1, 1000000, &script->lines.back().number))
        return fail("within takes a number of frames");
      continue;
    } else if (verb == "key" || verb == "down" || verb == "up") {
      line.kind = verb == "key" ? kind_t::key : verb == "down" ? kind_t::down : kind_t::up;
      if (args.size() != 1) return fail(verb + " takes one key name");
      line.key = sys::KeyCodeFromName(args[0].c_str());
      if (line.key == 0) return fail("no key is named \"" + args[0] + "\"");
    } else if (verb == "move" || verb == "click" || verb == "rclick") {
      line.kind = verb == "move" ? kind_t::move : verb == "click" ? kind_t::click : kind_t::right_click;
      if (args.size() != 2 || !dps::parse_number(args[0], 0, 9999, &line.x) ||
          !dps::parse_number(args[1], 0, 9999, &line.y))
        return fail(verb + " takes x and y in screen pixels");
    } else if (verb == "wheel") {
      line.kind = kind_t::wheel;
      if (args.size() != 1 || !dps::parse_number(args[0], -100, 100, &line.number) || line.number == 0)
        return fail("wheel takes notches, up positive");
    } else if (verb == "shot") {
      line.kind = kind_t::shot;
      if (args.size() != 1 || !dps::safe_name(args[0])) return fail("shot takes a name of letters, digits, - and _");
      line.text = args[0];
    } else {
      return fail("unknown word \"" + verb + "\"");
    }
    script->lines.push_back(std::move(line));
  }
  return true;
}

void StartPlayScript() {
  const char* file = std::getenv("VARUNE_PLAY");
  if (!file || !*file) return;
  auto p = std::make_unique<dps::player_t>();
  p->file = file;
  if (const char* shots = std::getenv("VARUNE_PLAY_SHOTS")) p->shots = shots;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    p->error = "cannot read it";
  } else {
    std::ostringstream text;
    text << in.rdbuf();
    if (!parse_play_script(text.str(), &p->script, &p->error)) p->script.lines.clear();
  }
  if (!p->error.empty()) {
    // Nothing to play: the run keeps the real clock.
    dps::player() = std::move(p);
    return;
  }
  if (!p->shots.empty()) {
    std::error_code ignored;
    std::filesystem::create_directories(p->shots, ignored);
  }
  sys::SetClockSource(&p->clock);
  data::set_filetime_clock(&dps::played_filetime);
  RestartSecondsForTest();
  SeedRandomValues(static_cast<std::uint32_t>(p->script.seed));
  // The scripts' generator took its seed with the program's statics.
  global_xorshift_reseed();
  // Voices play by the sound device's clock, which the stepped clock does
  // not drive: the mouths stay closed so that every run draws the same.
  adv::voice_levels() = nullptr;
  dps::player() = std::move(p);
  LogSetWatch(&dps::watch_log);
  GetFrameEnvironment().starting = &dps::on_frame;
}

void ReportPlayScript() {
  dps::player_t* p = dps::player().get();
  if (!p) return;
  if (!p->error.empty()) {
    LogPrintf("play: %s: %s; nothing is played", p->file.c_str(), p->error.c_str());
    dps::player().reset();
    return;
  }
  LogPrintf("play: %zu lines of %s at %d frames a second", p->script.lines.size(), p->file.c_str(),
            p->script.frames_per_second);
}

void StopPlayScript() {
  if (!dps::player()) return;
  // The stepped clock stays: the shutdown's times go on from it.
  GetFrameEnvironment().starting = nullptr;
  LogSetWatch(nullptr);
  dps::player()->over = true;
}

}  // namespace varune::app
