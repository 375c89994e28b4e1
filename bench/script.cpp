// Calls across the script boundary, each beside a bare Lua C API call of the
// same shape in the same run:
// - script to C++: the host's coroutine_resume against the standard
//   coroutine.resume, called from a Lua loop;
// - C++ to script: one runner step (the top frame's loop function with its
//   label, three results) against lua_getfield + lua_pcall of the same
//   function; ScriptStack::CallFunction and the game library's call_t
//   against a bare protected call;
// - a script function through the binding frame (GetVar, SetVar: argument
//   tests, reads, the variable store, the push) against a hand-written C
//   function doing the same store access without the tests; separately, and
//   paired in BM_BindingOverBare, which gives the ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <vector>

#include "bench/paired.h"
#include "script/LuaScript.h"
#include "script/errors.h"
#include "script/runner.h"
#include "script/story_state.h"
#include "vlib/convert.h"
#include "vlib/lua_call.h"

namespace {

constexpr int kLoop = 1000;

const char* kChunk =
    "co = coroutine.create(function() while true do coroutine.yield(1) end end)\n"
    "function resume_host(n) for i = 1, n do coroutine_resume(co) end end\n"
    "function resume_std(n) for i = 1, n do coroutine.resume(co) end end\n"
    "function _bench_loop_(label) return nil, nil, nil end\n"
    "function f(a) return a end\n"
    "function get_bound(n) for i = 1, n do GetVar('x') end end\n"
    "function get_bare(n) for i = 1, n do bare_get_var('x') end end\n"
    "function set_bound(n) for i = 1, n do SetVar('x', i) end end\n"
    "function set_bare(n) for i = 1, n do bare_set_var('x', i) end end\n"
    "function empty_call(n) for i = 1, n do bare_nothing('x', i) end end\n";

int bare_get_var(lua_State* L) {
  const char* name = lua_tostring(L, 1);
  lua_pushnumber(L, varune::story::variables().script.get_int(name ? name : ""));
  return 1;
}

int bare_nothing(lua_State*) { return 0; }

int bare_set_var(lua_State* L) {
  const char* name = lua_tostring(L, 1);
  varune::story::variables().script.set_int(name ? name : "", varune::to_i32(lua_tonumber(L, 2)));
  return 0;
}

struct Runner {
  Runner() {
    create_script_stack();
    open_script_libraries();
    L = script_stack()->state;
    lua_register(L, "bare_get_var", &bare_get_var);
    lua_register(L, "bare_set_var", &bare_set_var);
    lua_register(L, "bare_nothing", &bare_nothing);
    luaL_dostring(L, kChunk);
    varune::story::variables().script.set_int("x", 1);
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

void BM_ScriptToHost_binding_GetVar(benchmark::State& state) { script_loop(state, "get_bound"); }
BENCHMARK(BM_ScriptToHost_binding_GetVar);

void BM_ScriptToHost_bare_GetVar(benchmark::State& state) { script_loop(state, "get_bare"); }
BENCHMARK(BM_ScriptToHost_bare_GetVar);

void BM_ScriptToHost_binding_SetVar(benchmark::State& state) { script_loop(state, "set_bound"); }
BENCHMARK(BM_ScriptToHost_binding_SetVar);

void BM_ScriptToHost_bare_SetVar(benchmark::State& state) { script_loop(state, "set_bare"); }
BENCHMARK(BM_ScriptToHost_bare_SetVar);

using bench::Median;
using bench::Quantile;

// The binding frame against the bare C function, paired: every iteration
// runs the Lua loop of kLoop calls to each (the same loop, so its overhead
// is equal on both sides), the order swapped from one iteration to the
// next, each loop timed in this thread's CPU time. Counters: the median over
// the pairs of binding time / bare time with the quartiles; the median
// nanoseconds per call of each side and of the same loop calling a C
// function that does nothing (the floor both sides share: loop, global
// lookup, call and return).
void binding_over_bare(benchmark::State& state, const char* bound, const char* bare) {
  using clock = bench::ThreadCpuClock;
  lua_State* L = runner().L;
  auto time_loop = [L](const char* function) {
    const auto t0 = clock::now();
    lua_getglobal(L, function);
    lua_pushinteger(L, kLoop);
    lua_pcall(L, 1, 0, 0);
    return std::chrono::duration<double, std::nano>(clock::now() - t0).count() / kLoop;
  };
  for (const char* f : {bound, bare, "empty_call"}) time_loop(f);  // warm-up
  std::vector<double> ratio, bound_ns, bare_ns, empty_ns;
  bool bound_first = true;
  for (auto _ : state) {
    double bound_t = 0, bare_t = 0;
    if (bound_first) {
      bound_t = time_loop(bound);
      bare_t = time_loop(bare);
    } else {
      bare_t = time_loop(bare);
      bound_t = time_loop(bound);
    }
    bound_first = !bound_first;
    ratio.push_back(bound_t / bare_t);
    bound_ns.push_back(bound_t);
    bare_ns.push_back(bare_t);
    state.PauseTiming();
    empty_ns.push_back(time_loop("empty_call"));
    state.ResumeTiming();
  }
  state.counters["ratio"] = Median(ratio);
  state.counters["ratio_q1"] = Quantile(ratio, 0.25);
  state.counters["ratio_q3"] = Quantile(ratio, 0.75);
  state.counters["binding_ns"] = Median(bound_ns);
  state.counters["bare_ns"] = Median(bare_ns);
  state.counters["empty_call_ns"] = Median(empty_ns);
  state.SetItemsProcessed(state.iterations() * kLoop * 2);
}

void BM_BindingOverBare_GetVar(benchmark::State& state) { binding_over_bare(state, "get_bound", "get_bare"); }
BENCHMARK(BM_BindingOverBare_GetVar)->Iterations(2000);

void BM_BindingOverBare_SetVar(benchmark::State& state) { binding_over_bare(state, "set_bound", "set_bare"); }
BENCHMARK(BM_BindingOverBare_SetVar)->Iterations(2000);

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
