// Calls across the script boundary, each beside a bare Lua C API call of the
// same shape in the same run:
// - script to C++: the host's coroutine_resume against the standard
//   coroutine.resume, called from a Lua loop;
// - C++ to script: one runner step (the top frame's loop function with its
//   label, three results) against lua_getfield + lua_pcall of the same
//   function; ScriptStack::CallFunction and the game library's call_t
//   against a bare protected call.
#include <benchmark/benchmark.h>

#include "script/LuaScript.h"
#include "script/errors.h"
#include "script/runner.h"
#include "vlib/lua_call.h"

namespace {

constexpr int kLoop = 1000;

const char* kChunk =
    "co = coroutine.create(function() while true do coroutine.yield(1) end end)\n"
    "function resume_host(n) for i = 1, n do coroutine_resume(co) end end\n"
    "function resume_std(n) for i = 1, n do coroutine.resume(co) end end\n"
    "function _bench_loop_(label) return nil, nil, nil end\n"
    "function f(a) return a end\n";

struct Runner {
  Runner() {
    create_script_stack();
    open_script_libraries();
    L = script_stack()->state;
    luaL_dostring(L, kChunk);
    script_stack()->frames.push_back({"script/bench.scb", "bench", "top", "bench"});
  }
  ~Runner() { destroy_script_stack(); }
  lua_State* L;
};

Runner& runner() {
  static Runner r;
  return r;
}

void script_loop(benchmark::State& state, const char* function) {
  lua_State* L = runner().L;
  for (auto _ : state) {
    lua_getglobal(L, function);
    lua_pushinteger(L, kLoop);
    lua_pcall(L, 1, 0, 0);
  }
  state.SetItemsProcessed(state.iterations() * kLoop);
}

void BM_ScriptToHost_coroutine_resume(benchmark::State& state) { script_loop(state, "resume_host"); }
BENCHMARK(BM_ScriptToHost_coroutine_resume);

void BM_ScriptToHost_bare_coroutine_resume(benchmark::State& state) { script_loop(state, "resume_std"); }
BENCHMARK(BM_ScriptToHost_bare_coroutine_resume);

void BM_HostToScript_RunScript_step(benchmark::State& state) {
  runner();
  for (auto _ : state) benchmark::DoNotOptimize(RunScript());
}
BENCHMARK(BM_HostToScript_RunScript_step);

void BM_HostToScript_bare_label_call(benchmark::State& state) {
  lua_State* L = runner().L;
  for (auto _ : state) {
    const int top = lua_gettop(L);
    lua_pushcfunction(L, &script_error_handler);
    lua_getfield(L, LUA_GLOBALSINDEX, "_bench_loop_");
    lua_pushstring(L, "top");
    benchmark::DoNotOptimize(lua_pcall(L, 1, 3, top + 1));
    benchmark::DoNotOptimize(lua_isnil(L, -3));
    lua_settop(L, top);
  }
}
BENCHMARK(BM_HostToScript_bare_label_call);

void BM_HostToScript_CallFunction(benchmark::State& state) {
  runner();
  std::vector<script_value> args{script_value::of_number(1)};
  std::vector<script_value> results;
  results.reserve(20);
  for (auto _ : state) {
    results.clear();
    benchmark::DoNotOptimize(script_stack()->CallFunction({"f", &results, 1, &args}));
  }
}
BENCHMARK(BM_HostToScript_CallFunction);

void BM_HostToScript_call_t(benchmark::State& state) {
  lua_State* L = runner().L;
  for (auto _ : state) {
    varune::lua::call_t call(L, "f");
    call.arg(1);
    varune::lua::call_result r = call.invoke(true);
    benchmark::DoNotOptimize(lua_tonumber(L, -1));
    lua_settop(L, r.base);
  }
}
BENCHMARK(BM_HostToScript_call_t);

void BM_HostToScript_bare_call(benchmark::State& state) {
  lua_State* L = runner().L;
  for (auto _ : state) {
    const int top = lua_gettop(L);
    lua_pushcfunction(L, &script_error_handler);
    lua_getfield(L, LUA_GLOBALSINDEX, "f");
    lua_pushnumber(L, 1);
    benchmark::DoNotOptimize(lua_pcall(L, 1, 1, top + 1));
    benchmark::DoNotOptimize(lua_tonumber(L, -1));
    lua_settop(L, top);
  }
}
BENCHMARK(BM_HostToScript_bare_call);

}  // namespace

BENCHMARK_MAIN();
