// Save points of the story and the save thumbnail: a save point keeps its
// label, the pages shown since it and the answers given since it; loading a
// save replays the script from the label up to the same page.
#include <algorithm>
#include <cstring>
#include <string>

#include "platform/log.h"
#include "script/bind/registry.h"
#include "script/bind/story_calls.h"
#include "script/runner.h"
#include "vlib/sjis.h"

namespace varune::bind {

namespace {
// The request bookkeeping of a save point: asks through `slot` unless
// DisableSavePoint (flag 11) was set at the last request or a hold is on.
void request_snapshot_through(bool story::snapshot_state_t::*slot) {
  story::story_t& s = st();
  const bool flag11 = s.system_flags[11] != 0;
  if ((s.snapshot.requested || !flag11) && s.snapshot.hold == 0) s.snapshot.*slot = true;
  s.snapshot.requested = !flag11;
}
}  // namespace

void request_snapshot_again() { request_snapshot_through(&story::snapshot_state_t::pending); }

void request_page_snapshot() { request_snapshot_through(&story::snapshot_state_t::page_pending); }

void request_snapshot_keeping_save_point() {
  story::story_t& s = st();
  if ((s.snapshot.requested || s.system_flags[11] == 0) && s.snapshot.hold == 0) s.snapshot.pending = true;
}

void check_replay_end() {
  story::replay_state_t& r = st().replay;
  // A fast-forward ends at its stop request, not at a page.
  if (!r.replaying || r.stop_replay_at_choice) return;
  if (st().page_counter >= st().replay_target || r.replay_interrupted) {
    r.replaying = false;
    r.stop_replay_at_choice = false;
    r.replay_interrupted = false;
  }
}

namespace ops_story_save {
namespace {

void take_snapshot() {
  story::snapshot_state_t& snap = st().snapshot;
  snap.pending = false;
  snap.text = snap.pending_text;
  snap.new_save_point = true;
  scene().take_snapshot();
}

void save(std::string_view label, std::string_view title, bool keep) {
  story::story_t& s = st();
  if (s.replay.replaying) return;
  if (ScriptStack* stack = script_stack(); stack && stack->frames.size() >= 2) {
    const char* name0 = frame_name_at(0);
    const char* label0 = frame_label_at(0);
    const char* name1 = frame_name_at(1);
    const char* label1 = frame_label_at(1);
    LogPrintf("Save: warning. save nest(%d) \"%s\" [%s]", static_cast<int>(stack->frames.size()),
              name0 ? name0 : "", label0 ? label0 : "");
    LogPrintf("                     caller \"%s\" [%s]", name1 ? name1 : "", label1 ? label1 : "");
    return;
  }
  std::string_view l = sjis::truncate_to(label, 4095);
  if (!l.empty() && l[0] == '*') l.remove_prefix(1);
  s.save_point_label = sjis::truncate_to(l, 63);
  s.replay.answers.clear();
  s.replay.read_pos = 0;
  s.page_counter = 0;
  s.save_point_unlabelled = title.empty();
  if (s.system_flags[1] == 1) {
    std::optional<std::string_view> t;
    if (!title.empty()) t = title;
    scene().save_game(s.save_point_label, t, keep);
  }
}

int saved_label(lua_State* L) {
  if (!lua_isnone(L, 1)) {
    tolua_Error e{};
    tolua_isnoobj(L, 1, &e);
    tolua_error(L, "#ferror in function '_saved_label'.", &e);
    return 0;
  }
  tolua_pushusertype(L, st().save_label, "const");
  return 1;
}

void abort_save_point() {
  story::story_t& s = st();
  if (s.replay.replaying) s.page_counter = std::max(s.page_counter, s.replay_target);
}

void request_snapshot_for_save(bool force) {
  story::snapshot_state_t& snap = st().snapshot;
  if (force) {
    snap.pending = snap.requested = true;
    return;
  }
  request_snapshot_again();
}

void snapshot_for_save(bool now) {
  story::story_t& s = st();
  if (!now) {
    if (s.snapshot.pending) take_snapshot();
    return;
  }
  const std::int32_t flag11 = s.system_flags[11];
  const std::int32_t hold = s.snapshot.hold;
  s.system_flags[11] = 0;
  s.snapshot.hold = 0;
  s.snapshot.pending = s.snapshot.requested = true;
  scene().prepare_snapshot();
  if (s.snapshot.pending) take_snapshot();
  s.system_flags[11] = flag11;
  s.snapshot.hold = hold;
}

}  // namespace
}  // namespace ops_story_save

namespace {

// force may be absent (false).
using OptBool = Def<Bool, false>;

constexpr Binding kStorySave[] = {
    BIND("_save", ops_story_save::save, Str, Str, Bool),
    BIND_RAW("_saved_label", &ops_story_save::saved_label, &push_samples<>),
    BIND("_abort_save_point", ops_story_save::abort_save_point),
    BIND("_request_snapshot_for_save", ops_story_save::request_snapshot_for_save, OptBool),
    BIND("_snapshot_for_save", ops_story_save::snapshot_for_save, OptBool),
};

}  // namespace

extern const Family fam_story_save{"save points", kStorySave};

}  // namespace varune::bind
