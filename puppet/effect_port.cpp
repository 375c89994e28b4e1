/*
 * Routes calls on effects through one table of function pointers held in a function-local static.
 * The table starts out full of logging stubs, and install rebuilds it from the stubs before laying
 * the given operations over them, so each entry stays callable and the wrappers need no check of
 * the entry. Wrappers that take an effect drop a null one before the table is reached, so an
 * operation never sees a null effect. Update-group calls work even on the stubs, because those
 * keep a real value.
 */
#include "puppet/effect_port.h"

#include <cstring>
#include <set>
#include <string>

#include "platform/log.h"

namespace varune::puppet::effect_port {

namespace detail_puppet_effect_port {

// Insertion into the set succeeds just the first time a text is seen, which limits the log to one
// line per text. The three registry stubs pass the same text, so together they log once.
void not_built(const char* operation) {
  static std::set<std::string> logged;
  if (logged.insert(operation).second) LogPrintf("not built yet: %s", operation);
}

// The flag lives in a static because the stub lambdas must be captureless to convert to plain
// function pointers. It is not part of state_t, so install does not reset it.
std::uint8_t& stub_group() {
  static std::uint8_t value = 0;
  return value;
}

operations_t stubs() {
  operations_t o;
  o.dispatch = [](const request_t&) -> effect_t* {
    not_built("effect dispatch");
    return nullptr;
  };
  o.is_registered = [](effect_t*) {
    not_built("effect registry");
    return false;
  };
  o.register_effect = [](effect_t*) { not_built("effect registry"); };
  o.unregister = [](effect_t*) { not_built("effect registry"); };
  o.owned = [](effect_t*) {
    not_built("effect owned bit");
    return false;
  };
  o.set_owned = [](effect_t*, bool) { not_built("effect owned bit"); };
  o.set_position = [](effect_t*, const float*) { not_built("effect position"); };
  o.set_scale = [](effect_t*, float) { not_built("effect scale"); };
  o.destroy = [](effect_t*) { not_built("effect delete"); };
  o.large_smoke = [](const float*, float, std::uint32_t, float, float, float) {
    not_built("large smoke");
    return false;
  };
  o.dust_puff = [](const float*, float) { not_built("dust puff"); };
  // The flag is kept so that a scope sees what it set.
  o.update_group = [] { return stub_group(); };
  o.set_update_group = [](std::uint8_t value) { stub_group() = value; };
  return o;
}

// Filled with stubs from construction, so a call made before install finds a usable entry.
struct state_t {
  operations_t operations = stubs();
  bool installed = false;
};
// Built on the first call, so use during static initialisation of another file also works.
state_t& state() {
  static state_t s;
  return s;
}

}  // namespace detail_puppet_effect_port

using detail_puppet_effect_port::state;

// Starting again from the stubs keeps operations of an earlier table from surviving. A second
// table that sets dispatch alone leaves the other twelve entries as stubs.
void install(const operations_t* operations) {
  state().operations = detail_puppet_effect_port::stubs();
  state().installed = operations != nullptr;
  if (!operations) return;
  operations_t& o = state().operations;
// Copies an entry only when it is set. A field added to operations_t needs a stub above and a line
// in this list, or the wrapper would call null or ignore the installed function.
#define VARUNE_TAKE(name) \
  if (operations->name) o.name = operations->name
  VARUNE_TAKE(dispatch);
  VARUNE_TAKE(is_registered);
  VARUNE_TAKE(register_effect);
  VARUNE_TAKE(unregister);
  VARUNE_TAKE(owned);
  VARUNE_TAKE(set_owned);
  VARUNE_TAKE(set_position);
  VARUNE_TAKE(set_scale);
  VARUNE_TAKE(destroy);
  VARUNE_TAKE(large_smoke);
  VARUNE_TAKE(dust_puff);
  VARUNE_TAKE(update_group);
  VARUNE_TAKE(set_update_group);
#undef VARUNE_TAKE
}

// Tells whether the last install got a table, even one whose entries are all null.
bool installed() { return state().installed; }

effect_t* dispatch(const request_t& request) { return state().operations.dispatch(request); }
bool is_registered(effect_t* effect) { return effect && state().operations.is_registered(effect); }
void register_effect(effect_t* effect) {
  if (effect) state().operations.register_effect(effect);
}
void unregister(effect_t* effect) {
  if (effect) state().operations.unregister(effect);
}
bool owned(effect_t* effect) { return effect && state().operations.owned(effect); }
void set_owned(effect_t* effect, bool on) {
  if (effect) state().operations.set_owned(effect, on);
}
void set_position(effect_t* effect, const float position[3]) {
  if (effect) state().operations.set_position(effect, position);
}
void set_scale(effect_t* effect, float scale) {
  if (effect) state().operations.set_scale(effect, scale);
}
void destroy(effect_t* effect) {
  if (effect) state().operations.destroy(effect);
}
bool large_smoke(const float position[3], float size, std::uint32_t colour, float rate, float spread,
                 float elapsed) {
  return state().operations.large_smoke(position, size, colour, rate, spread, elapsed);
}
void dust_puff(const float position[3], float size) { state().operations.dust_puff(position, size); }
std::uint8_t update_group() { return state().operations.update_group(); }
void set_update_group(std::uint8_t value) { state().operations.set_update_group(value); }

}  // namespace varune::puppet::effect_port
