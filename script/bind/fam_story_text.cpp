// Message text, speaker name, face, font and frame skin of the current
// message window, and the end of a page.
#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/log.h"
#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "render/font_tables.h"
#include "script/bind/registry.h"
#include "script/story_marks.h"
#include "script/bind/story_calls.h"
#include "script/runner.h"
#include "script/story_backlog.h"
#include "script/story_fonts.h"
#include "script/story_layout.h"
#include "script/story_reveal.h"
#include "script/story_sound.h"

namespace varune::bind {

// Formats the script variables Result (even numbers) and Code (odd numbers) as signed, unsigned or
// floating text. With Result at -1, number 0 gives "-1" and number 2 gives "4294967295".
std::string global_word(std::int32_t n) {
  const story::var_store& vars = story::variables().script;
  char text[64];
  switch (n) {
    case 0: std::snprintf(text, sizeof text, "%d", vars.get_int("Result")); break;
    case 1: std::snprintf(text, sizeof text, "%d", vars.get_int("Code")); break;
    case 2: std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(vars.get_int("Result"))); break;
    case 3: std::snprintf(text, sizeof text, "%u", static_cast<unsigned>(vars.get_int("Code"))); break;
    case 4: std::snprintf(text, sizeof text, "%g", vars.get_double("Result")); break;
    case 5: std::snprintf(text, sizeof text, "%g", vars.get_double("Code")); break;
    // An unknown number is logged and yields an empty string.
    default:
      LogPrintf("GetGlobalWord: error. no(%d)", n);
      return {};
  }
  return text;
}

// Outside a replay, and in a fast-forward that runs to a choice, the entry is kept; in a replay up
// to a page it is discarded.
void end_backlog_entry() {
  const story::replay_state_t& r = st().replay;
  if (!r.replaying || r.stop_replay_at_choice) {
    story::get_backlog().commit_entry();
  } else {
    story::get_backlog().clear_entry();
  }
}

namespace ops_story_text {
namespace {

// The line is only queued here; page() lays it out and empties the queue.
bool text(std::string_view line) {
  st().window().lines.emplace_back(line);
  return true;
}

// "#" and a number shows a variable through global_word, a name starting with '*' shows nothing,
// and other names are shown as given. A lone "#" reads as number 0, because atoi gives 0 for empty
// text.
void name(std::string_view name) {
  std::string shown;
  if (!name.empty() && name[0] == '#') {
    shown = global_word(std::atoi(std::string(name.substr(1)).c_str()));
  } else if (!name.empty() && name[0] != '*') {
    shown = name;
  }
  // Lines shown under another name keep it: their entry ends here.
  const story::backlog_entry_t& entry = story::get_backlog().current();
  // This must run before the new name is stored. Repeating the same name lets the entry go on
  // growing.
  if (!entry.lines.empty() && entry.name != shown) end_backlog_entry();
  story::message_window_t& w = st().window();
  w.name = std::move(shown);
  // page() shows the indicator only for a count above 0, so -1 counts as no lines there.
  w.line_count = -1;
  if (w.name_texture) w.name_texture = 0xFF000000u;
  scene().set_face(std::nullopt);
}

// An absent name is passed to the scene but not to the backlog, whose entry keeps the face it had.
void face(std::optional<std::string_view> name) {
  scene().set_face(name);
  if (name) story::get_backlog().set_face(*name);
}

// Without a face the font starts from the player's setting and is marked as following it; with one
// it starts from the built-in font and no longer follows. The other arguments are then laid over
// that base.
void font(float size, std::int32_t weight, bool italic, bool underline, bool strike, std::string_view face,
          std::int32_t red, std::int32_t green, std::int32_t blue) {
  story::message_window_t& w = st().window();
  const story::font_desc_t base = story::builtin_message_font();
  story::font_desc_t f;
  if (face.empty()) {
    f = story::message_font_setting();
    w.font_follows_setting = 1;
  } else {
    f = base;
    f.set_face(face);
    w.font_follows_setting = 0;
  }
  if (weight >= 0) f.weight = weight;
  const auto scaled = static_cast<float>(static_cast<std::int32_t>(st().base_text_size * 1.1));
  // The height is cut to a whole number twice: a base size of 25 gives 27.5, so 27, and a factor
  // of 1.5 then gives 40.5, so 40.
  f.height = static_cast<std::int32_t>(scaled * size);
  f.italic = italic;
  f.underline = underline;
  f.strike_out = strike;
  // The offset depends on the face, so it is looked up after the face is settled.
  f.offset_ratio = GetFontSetting(std::string(f.face()).c_str(), true);
  // Mode 4 needs the built-in weight and a built-in mode whose low two bits are clear. The test
  // must follow the weight override above.
  f.render_mode = (f.weight == base.weight && (base.render_mode & 3) == 0) ? 4 : 3;
  w.font = f;
  w.text_colour = 0xFF000000u | (static_cast<std::uint32_t>(red) & 0xFF) << 16 |
                  (static_cast<std::uint32_t>(green) & 0xFF) << 8 | (static_cast<std::uint32_t>(blue) & 0xFF);
}

void frame(std::string_view skin, std::string_view back, bool force) {
  story::message_window_t& w = st().window();
  // Setting the same skin again costs nothing unless the caller forces a rebuild.
  if (!force && w.frame_name == skin && w.back_name == back) return;
  w.frame_name = skin;
  w.back_name = back;
  // The names change for the current window only, but the layouts of all windows are dropped
  // before the frames are rebuilt.
  for (story::message_window_t& each : st().windows) each.clear_layout();
  scene().rebuild_frames();
}

void page(std::int32_t page, double seconds, bool record) {
  story::story_t& s = st();
  ++s.page_counter;
  // The counter is raised first, so a replay with target 3 ends on the third page after the save
  // point, and the rest of this call already treats that page as live.
  check_replay_end();
  const char* label = frame_label_at(0);
  std::optional<std::string_view> recorded;
  // An unrecorded page passes no label at all, while a recorded one without a label passes an
  // empty text.
  if (record) recorded = label ? label : "";
  story::message_window_t& w = s.window();
  if (record) {
    const char* stem = frame_name_at(0);
    story::mark_page_read(stem ? stem : "", page);
  } else {
    s.unread_page = 1;
  }
  // The queued lines are laid out into the window's page and their glyphs
  // put on the reveal schedule.
  if (!w.lines.empty()) {
    const story::layout_env_t env = story::current_layout_env();
    for (const std::string& line : w.lines) story::lay_out_queued_line(line, env);
  }
  w.lines.clear();
  request_page_snapshot();
  w.name.clear();
  // The page's lines, name, face and voices go into the backlog; the next
  // voice cuts off the ones still playing.
  // A replay decides about its pages itself: pages before its target leave
  // nothing, a fast-forward commits each.
  if (!s.replay.replaying) {
    story::get_backlog().commit_entry();
  } else if (!s.replay.stop_replay_at_choice) {
    story::get_backlog().clear_entry();
  }
  story::sound_state().stop_voices_first = true;
  s.wait.wait_ms = 0;
  // The old wait is ended before a new one is set. The time stays 0 unless one of the branches
  // below gives one.
  s.wait.interrupt();
  s.page_wait = 1;
  s.page_wait_from_page = 1;
  const std::uint32_t r = story::reveal_rest_millis();
  // A time given by the script wins over the auto mode, and within the auto mode playing voices
  // win over the reading time.
  if (seconds > 0) {
    s.wait.wait_ms = story::page_wait_millis(r, seconds);
    s.page_hold_time = seconds;
  } else if (s.auto_mode() && story::voices_playing(true)) {
    s.auto_wait_armed = MsgAutoInterval;
    // The time is unsigned, so a negative interval has to be raised to 0 or it would become a huge
    // wait.
    s.wait.wait_ms = static_cast<std::uint32_t>(std::max(MsgAutoInterval, 0));
  } else if (s.auto_mode()) {
    // The longer of two times is used. With 1200 ms of reveal left and an interval of 1500 the
    // first is 2700, so a page auto_wait of 4000 wins. MsgAutoNoVoiceToSkip drops the first to 0.
    // The sum is made in 64 bits and clamped before it is narrowed.
    const std::int64_t interval = MsgAutoNoVoiceToSkip != 0 ? 0 : std::int64_t{r} + MsgAutoInterval;
    const std::int64_t page_auto = story::page_text(s.current_window).auto_wait;
    s.auto_wait_armed = static_cast<std::int32_t>(std::clamp<std::int64_t>(std::max(interval, page_auto), 0, INT32_MAX));
    s.wait.wait_ms = static_cast<std::uint32_t>(s.auto_wait_armed);
  }
  story::show_window(true);
  // The indicator needs a laid-out line and system flag 8 not at 1.
  s.indicator_shown = s.system_flags[8] != 1 && w.line_count > 0;
  scene().show_read_mode_indicator(s.indicator_shown);
  scene().page(page, recorded, seconds);
}

}  // namespace
}  // namespace ops_story_text

namespace {

// Only the name of _face may be absent, which is how a script removes a face; _name takes an empty
// string instead.
constexpr Binding kStoryText[] = {
    BIND("_text", ops_story_text::text, Str),
    BIND("_name", ops_story_text::name, Str),
    BIND("_face", ops_story_text::face, OptStr),
    BIND("_font", ops_story_text::font, F32, I32, Bool, Bool, Bool, Str, I32, I32, I32),
    BIND("_frame", ops_story_text::frame, Str, Str, Bool),
    BIND("_page", ops_story_text::page, I32, F64, Bool),
};

}  // namespace

extern const Family fam_story_text{"message text", kStoryText};

}  // namespace varune::bind
