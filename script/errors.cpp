/*
 * Turns a failed Lua call into text, the message first and then the stack levels with their
 * upvalues and locals, and keeps the shared error count. The report and dump functions fill a
 * walk_job, which run_protected hands to run_walk_job inside lua_pcall. From there walk_levels or
 * render append to the caller's string through put, until the limit sets the job's full flag. A
 * second flag keeps the message handler from building a report while it is already building one.
 */
#include "script/errors.h"

#include <cstdio>
#include <cstring>

#include "platform/file_path.h"
#include "platform/log.h"
#include "vlib/sjis.h"

std::int32_t script_error_count = 0;

namespace {

// The longest prefix of `text` of at most `room` bytes that ends on a
// character boundary.
std::size_t boundary_prefix(std::string_view text, std::size_t room) {
  std::size_t i = 0;
  while (i < text.size()) {
    // A lead byte at the very end of the text counts as one byte, so the loop can still reach the
    // end. With two double-byte characters and a room of 3, i becomes 2, then 2 + 2 > 3 stops the
    // loop and 2 is returned.
    const bool lead = varune::sjis::is_lead_byte(static_cast<unsigned char>(text[i])) && i + 1 < text.size();
    const std::size_t step = lead ? 2 : 1;
    if (i + step > room) break;
    i += step;
  }
  return i;
}

// The text of a string value up to its first zero byte (the log takes C
// strings), or null for a value that is no string.
std::string_view string_at(lua_State* state, int index) {
  // The type is tested first because lua_tolstring converts a number in place, which would confuse
  // a lua_next that is using that number as its key.
  if (lua_type(state, index) != LUA_TSTRING) return {};
  std::size_t n = 0;
  const char* s = lua_tolstring(state, index, &n);
  if (!s) return {};
  return std::string_view(s, strnlen(s, n));
}

// Rendering runs inside a protected call of its own, so a failing Lua call
// (a table changed under lua_next, a memory error) only ends the report
// early. Functions below that call Lua keep no C++ object with a destructor
// alive across the call; all text goes to the caller's string.
struct render_context {
  lua_State* host = nullptr;  // values are rendered (and "__tostring" run) here
  std::string* out = nullptr;
  std::size_t limit = 0;
  // Set by the put that had to cut the text. Later puts add nothing, so the cut marker is not
  // repeated.
  bool full = false;
  int depth = 0;
  // The tables and userdata still open, outermost first; depth is the number of entries in use.
  const void* path[kRenderDepthLimit + 1] = {};
};

void put(render_context& c, std::string_view text) {
  if (c.full) return;
  if (!append_bounded(*c.out, text, c.limit)) c.full = true;
}

void put_pointer(render_context& c, const char* before, const void* p, const char* after) {
  char buf[64];
  std::snprintf(buf, sizeof(buf), "%s%p%s", before, p, after);
  put(c, buf);
}

bool on_path(const render_context& c, const void* p) {
  for (int i = 0; i < c.depth; ++i)
    if (c.path[i] == p) return true;
  return false;
}

void render(render_context& c, int index, bool expand, bool recurse);

void render_table(render_context& c, int index, bool expand, bool recurse) {
  lua_State* L = c.host;
  const void* p = lua_topointer(L, index);
  // Just a table that is still open counts as a cycle. One that is met twice side by side is
  // rendered twice.
  if (expand && on_path(c, p)) {
    put(c, "<cycle>");
    return;
  }
  // Each level reserves stack slots of its own, since the values of the outer levels are still on
  // the stack. Without room, or at the depth limit, the address alone is shown.
  if (!expand || c.depth >= kRenderDepthLimit || !lua_checkstack(L, 4)) {
    put_pointer(c, "{", p, "}");
    return;
  }
  c.path[c.depth++] = p;
  put(c, "{");
  const std::size_t n = lua_objlen(L, index);
  int shown = 0;
  bool more = false;
  // The entries from 1 to the length come first and without keys. A table holding 10, 20 and x = 1
  // is expanded to {10,20, "x"=1}.
  for (std::size_t i = 1; i <= n && !c.full; ++i) {
    if (shown == kRenderEntryLimit) {
      more = true;
      break;
    }
    if (i > 1) put(c, ",");
    lua_rawgeti(L, index, static_cast<int>(i));
    render(c, lua_gettop(L), recurse, recurse);
    lua_pop(L, 1);
    ++shown;
  }
  bool first = true;
  if (!more && !c.full) {
    lua_pushnil(L);
    while (lua_next(L, index)) {
      if (lua_type(L, -2) == LUA_TNUMBER) {
        const lua_Number k = lua_tonumber(L, -2);
        if (k >= 1 && k <= static_cast<lua_Number>(n)) {
          lua_pop(L, 1);
          continue;
        }
      }
      if (shown == kRenderEntryLimit || c.full) {
        more = shown == kRenderEntryLimit;
        // Key and value both go, because lua_next is not called again to consume the key.
        lua_pop(L, 2);
        break;
      }
      put(c, first ? (n > 0 ? ", " : "") : ",");
      first = false;
      const int top = lua_gettop(L);
      render(c, top - 1, recurse, recurse);
      put(c, "=");
      render(c, top, recurse, recurse);
      // Drops the value and leaves the key on top, where the next lua_next expects it.
      lua_settop(L, top - 1);
      ++shown;
    }
  }
  if (more) put(c, ",...");
  put(c, "}");
  --c.depth;
}

// Shows address and size and, when expanding, the result of the metatable's "__tostring". That
// function has a protected call of its own, so an error in it leaves out this part and the rest of
// the report goes on.
void render_userdata(render_context& c, int index, bool expand, bool recurse) {
  lua_State* L = c.host;
  const void* p = lua_touserdata(L, index);
  if (expand && on_path(c, p)) {
    put(c, "<cycle>");
    return;
  }
  char buf[80];
  std::snprintf(buf, sizeof(buf), "<%p,%zu", p, static_cast<std::size_t>(lua_objlen(L, index)));
  put(c, buf);
  if (expand && c.depth < kRenderDepthLimit && lua_checkstack(L, 4) && lua_getmetatable(L, index)) {
    lua_pushliteral(L, "__tostring");
    lua_rawget(L, -2);
    if (lua_isfunction(L, -1)) {
      lua_pushvalue(L, index);
      // The object is on the path while its result is rendered, so a "__tostring" that returns the
      // object itself cannot recurse without end.
      c.path[c.depth++] = p;
      if (lua_pcall(L, 1, 1, 0) == 0) {
        put(c, ",");
        if (lua_type(L, -1) == LUA_TSTRING) {
          put(c, string_at(L, -1));
        } else {
          render(c, lua_gettop(L), recurse, recurse);
        }
      }
      --c.depth;
    }
    // Two values are left on either way here: the metatable and, above it, the call's result, its
    // error value or a field that is no function.
    lua_pop(L, 2);
  }
  put(c, ">");
}

// The index must not be relative to the top of the stack: rendering a table or userdata pushes
// values and then uses the index again.
void render(render_context& c, int index, bool expand, bool recurse) {
  if (c.full) return;
  lua_State* L = c.host;
  char buf[64];
  switch (lua_type(L, index)) {
    case LUA_TNONE:
      put(c, "none");
      break;
    case LUA_TNIL:
      put(c, "nil");
      break;
    case LUA_TBOOLEAN:
      put(c, lua_toboolean(L, index) ? "true" : "false");
      break;
    case LUA_TNUMBER:
      std::snprintf(buf, sizeof(buf), "%g", static_cast<double>(lua_tonumber(L, index)));
      put(c, buf);
      break;
    case LUA_TSTRING:
      put(c, "\"");
      put(c, string_at(L, index));
      put(c, "\"");
      break;
    case LUA_TLIGHTUSERDATA:
      put_pointer(c, "<", lua_touserdata(L, index), ">");
      break;
    case LUA_TFUNCTION:
      put_pointer(c, "fun(", lua_topointer(L, index), ")");
      break;
    case LUA_TTHREAD:
      put_pointer(c, "co(", lua_topointer(L, index), ")");
      break;
    case LUA_TTABLE:
      render_table(c, index, expand, recurse);
      break;
    case LUA_TUSERDATA:
      render_userdata(c, index, expand, recurse);
      break;
    default:
      put(c, "unknown");
      break;
  }
}

// Lua gives its internal variables names in parentheses, such as "(for index)", and the upvalues
// of C functions an empty name. Names with a leading underscore are left out as well.
bool shown_name(const char* name) { return name && name[0] != '\0' && name[0] != '(' && name[0] != '_'; }

// Renders the value on top of `walked` (moved to the host first when the two
// differ) and pops it.
void render_popped(render_context& c, lua_State* walked) {
  if (walked != c.host) lua_xmove(walked, c.host, 1);
  render(c, lua_gettop(c.host), true, true);
  lua_pop(c.host, 1);
}

// Expects backslashes, as normalize_script_path leaves them. A leading backslash or a colon in
// second place, as in "C:", makes the path absolute.
bool is_relative(const std::string& path) {
  if (path.empty()) return true;
  if (path[0] == '\\') return false;
  return !(path.size() >= 2 && path[1] == ':');
}

// The source part of a level (no Lua calls here).
void put_source(render_context& c, const lua_Debug& ar) {
  // By Lua's convention a chunk name starting with '@' is a file name. Other chunks are shown by
  // their short_src in quotes, with no path lookup.
  if (ar.source && ar.source[0] == '@') {
    std::string source = normalize_script_path(ar.short_src);
    if (is_relative(source)) {
      const char* path = GetFilePath(CurrentDataPathTable, 7, source.c_str());
      put(c, path ? path : "");
    } else {
      put(c, source);
    }
  } else {
    put(c, "\"");
    put(c, ar.short_src);
    put(c, "\"");
  }
}

struct walk_job {
  render_context c;
  lua_State* walked = nullptr;
  int value_index = 0;  // dump_script_value: the value is argument 2
  bool expand = false;
  bool recurse = false;
};

void walk_levels(render_context& c, lua_State* walked) {
  bool first_written = false;
  lua_Debug ar;
  for (int level = 0; !c.full && lua_getstack(walked, level, &ar); ++level) {
    const int top = lua_gettop(walked);
    // Tail-call levels carry no function to show. C functions are skipped until the first other
    // level is written, which hides run_walk_job and the message handler at the inner end, while C
    // functions further out still appear.
    if (!lua_checkstack(walked, 4) || !lua_getinfo(walked, "Slunf", &ar) || std::strcmp(ar.what, "tail") == 0 ||
        (!first_written && std::strcmp(ar.what, "C") == 0)) {
      lua_settop(walked, top);
      continue;
    }
    if (first_written) put(c, "\r\n");
    first_written = true;
    put_source(c, ar);
    if (ar.currentline != -1) {
      char buf[32];
      std::snprintf(buf, sizeof(buf), "(%d)", ar.currentline);
      put(c, buf);
    }
    put(c, ":");
    if (ar.name && ar.name[0] != '\0') {
      put(c, " ");
      put(c, ar.name);
      put(c, "()");
    }
    // The "f" option of lua_getinfo pushed the level's function, which is needed here for its
    // upvalues. The lua_settop at the end of the level removes it again.
    const int function = lua_gettop(walked);
    if (ar.nups > 0 && lua_isfunction(walked, function)) {
      for (int i = 1; i <= ar.nups && !c.full; ++i) {
        const char* name = lua_getupvalue(walked, function, i);
        if (!name) continue;
        if (shown_name(name)) {
          put(c, " ");
          put(c, name);
          put(c, "=");
          render_popped(c, walked);
        } else {
          lua_pop(walked, 1);
        }
      }
    }
    for (int i = 1; !c.full; ++i) {
      const char* name = lua_getlocal(walked, &ar, i);
      if (!name) break;
      if (shown_name(name)) {
        put(c, " ");
        put(c, name);
        put(c, "=");
        render_popped(c, walked);
      } else {
        lua_pop(walked, 1);
      }
    }
    lua_settop(walked, top);
  }
}

int run_walk_job(lua_State* host) {
  auto* job = static_cast<walk_job*>(lua_touserdata(host, 1));
  job->c.host = host;
  // A walked state selects the stack walk; without one, the value passed as argument 2 is
  // rendered.
  if (job->walked) {
    walk_levels(job->c, job->walked);
  } else {
    render(job->c, 2, job->expand, job->recurse);
  }
  return 0;
}

// Runs the job protected on `state`, with the value at `value_index` (0:
// none) as its argument; a failure inside ends the text with the marker.
void run_protected(lua_State* state, walk_job& job, int value_index) {
  const int top = lua_gettop(state);
  if (!lua_checkstack(state, 4)) {
    job.c.out->append(kReportCutMarker);
    return;
  }
  lua_pushcfunction(state, &run_walk_job);
  lua_pushlightuserdata(state, &job);
  if (value_index != 0) {
    // The index has to be absolute or a pseudo-index, because the function and the job pointer
    // already lie above the caller's values.
    lua_pushvalue(state, value_index);
  } else {
    lua_pushnil(state);
  }
  // When the text is already full, put has written the marker, so a failure after that adds no
  // second one.
  if (lua_pcall(state, 2, 0, 0) != 0 && !job.c.full) job.c.out->append(kReportCutMarker);
  lua_settop(state, top);
}

void walk_into(std::string& out, lua_State* state, lua_State* walked, std::size_t limit) {
  walk_job job;
  job.c.out = &out;
  job.c.limit = limit;
  job.walked = walked;
  run_protected(state, job, 0);
}

void build_report(std::string& out, lua_State* state, lua_State* walked) {
  const int type = lua_type(state, -1);
  if (type == LUA_TSTRING) {
    append_bounded(out, normalize_script_path(string_at(state, -1)), kReportMessageLimit);
  } else if (type == LUA_TNUMBER) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), LUA_NUMBER_FMT, static_cast<double>(lua_tonumber(state, -1)));
    out += normalize_script_path(buf);
  } else {
    out += "unknown error";
  }
  out += "\r\n-- Lua call stack\r\n";
  // The 32 bytes held back cover what may follow the limit: a cut marker of 9 bytes and the
  // closing line of 4. So the whole report stays within kReportLimit.
  walk_into(out, state, walked, kReportLimit - 32);
  out += "--\r\n";
}

bool g_in_handler = false;

}  // namespace

bool append_bounded(std::string& out, std::string_view text, std::size_t limit) {
  if (out.size() + text.size() <= limit) {
    out.append(text);
    return true;
  }
  // An earlier marker may have taken the text past the limit already. The room is then 0 and
  // nothing but another marker is appended.
  const std::size_t room = out.size() < limit ? limit - out.size() : 0;
  out.append(text.substr(0, boundary_prefix(text, room)));
  out.append(kReportCutMarker);
  return false;
}

const char* script_error_class(int status) {
  switch (status) {
    case LUA_ERRRUN:
      return "SCRIPT RUNTIME ERROR";
    case LUA_ERRSYNTAX:
      return "SCRIPT SYNTAX ERROR";
    case LUA_ERRMEM:
      return "SCRIPT MEMORY ERROR";
    case LUA_ERRFILE:
      return "SCRIPT FILE ERROR";
    default:
      return "";
  }
}

// If script_error_handler ran, the value on top is already the whole report, call stack included.
// For a chunk that does not compile it is Lua's bare message, as no handler runs there.
void report_script_error(lua_State* state, int status, const char* where) {
  std::string text = script_error_class(status);
  text += " : ";
  if (lua_type(state, -1) == LUA_TSTRING) {
    append_bounded(text, string_at(state, -1), kReportLimit);
  } else if (lua_type(state, -1) == LUA_TNUMBER) {
    char buf[64];
    std::snprintf(buf, sizeof(buf), LUA_NUMBER_FMT, static_cast<double>(lua_tonumber(state, -1)));
    text += buf;
  } else {
    text += "(null)";
  }
  LogPrintf("%s : %s : %s", kScriptHostSource, where ? where : "", text.c_str());
  ++script_error_count;
}

int script_error_handler(lua_State* state) {
  // A handler entered again while it builds a report (a "__tostring" that
  // ends in a handled call) answers without a report of its own.
  if (g_in_handler) {
    lua_settop(state, 0);
    lua_pushliteral(state, "unknown");
    return 1;
  }
  g_in_handler = true;
  // Kept between reports, so that an error while the result is pushed
  // leaks nothing.
  static std::string* report = new std::string;
  report->clear();
  build_report(*report, state, state);
  g_in_handler = false;
  // Clears the error value as well, so that the report is the single value handed back to
  // lua_pcall.
  lua_settop(state, 0);
  lua_pushlstring(state, report->data(), report->size());
  return 1;
}

std::string dump_lua_call_stack(lua_State* state, lua_State* walked) {
  std::string out;
  build_report(out, state, walked);
  return out;
}

std::string walk_lua_stack(lua_State* state) {
  std::string out;
  walk_into(out, state, state, kReportLimit);
  return out;
}

std::string dump_script_value(const script_value_options& options) {
  std::string out;
  lua_State* L = options.state;
  int index = options.index;
  // A relative index is made absolute before run_protected pushes anything: with 5 values on the
  // stack, -1 becomes 5. Pseudo-indices, from LUA_REGISTRYINDEX downwards, stay as they are.
  if (index < 0 && index > LUA_REGISTRYINDEX) index = lua_gettop(L) + 1 + index;
  walk_job job;
  job.c.out = &out;
  job.c.limit = kReportLimit;
  job.expand = options.expand;
  job.recurse = options.recurse;
  if (lua_type(L, index) == LUA_TNONE) return "none";
  run_protected(L, job, index);
  return out;
}

// Two slashes in a row stay two separators, so "a//b" gives two backslashes, while "a/\b" gives
// one. Going byte by byte is enough, since '/' is never the second byte of a CP932 character.
std::string normalize_script_path(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '/') {
      out.push_back('\\');
      if (i + 1 < text.size() && text[i + 1] == '\\') ++i;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}
