#pragma once
// What the puppet parts and events ask of the effect engine: build an
// effect from a request, keep it in the registry as an owned effect, move
// and scale it, delete it, puff smoke, and the update-group flag under which
// new effects are made. The effect engine (effect/) installs its operations
// at start-up; until then each operation is a stub that logs
// "not built yet: <operation>" once and makes nothing.
//
// Main thread only.
#include <cstdint>

namespace varune::puppet::effect_port {

// An effect of the engine, opaque here.
struct effect_t;

// The request an effect is built from; every field not listed stays 0.
struct request_t {
  std::int32_t id = 0;
  float position[3] = {0.0f, 0.0f, 0.0f};
  float target[3] = {0.0f, 0.0f, 0.0f};
  float angle = 0.0f;  // the puppet's facing
  float scale = 0.0f;
  std::int32_t sub_kind = 0;
  float parameter[2] = {0.0f, 0.0f};
};

// Colour of the smoke events.
constexpr std::uint32_t kSmokeColour = 0xA0F0F0F0u;

struct operations_t {
  effect_t* (*dispatch)(const request_t& request) = nullptr;  // none for an id that builds nothing
  bool (*is_registered)(effect_t* effect) = nullptr;
  void (*register_effect)(effect_t* effect) = nullptr;  // insert mode 1: a free slot or appended
  void (*unregister)(effect_t* effect) = nullptr;
  bool (*owned)(effect_t* effect) = nullptr;
  void (*set_owned)(effect_t* effect, bool on) = nullptr;  // kept for a holder, not deleted at its end
  void (*set_position)(effect_t* effect, const float position[3]) = nullptr;
  void (*set_scale)(effect_t* effect, float scale) = nullptr;
  void (*destroy)(effect_t* effect) = nullptr;
  // The large smoke: a smoke effect (position, size, colour, 0, rate,
  // spread, 0.0) started `elapsed` seconds into its life. True when made.
  bool (*large_smoke)(const float position[3], float size, std::uint32_t colour, float rate, float spread,
                      float elapsed) = nullptr;
  void (*dust_puff)(const float position[3], float size) = nullptr;
  // Non-zero: new effects take update mask 2 instead of 1.
  std::uint8_t (*update_group)() = nullptr;
  void (*set_update_group)(std::uint8_t value) = nullptr;
};

// Installs the operations (copied); an operation left null keeps its stub.
// install(nullptr) puts every stub back.
void install(const operations_t* operations);
bool installed();

effect_t* dispatch(const request_t& request);
bool is_registered(effect_t* effect);
void register_effect(effect_t* effect);
void unregister(effect_t* effect);
bool owned(effect_t* effect);
void set_owned(effect_t* effect, bool on);
void set_position(effect_t* effect, const float position[3]);
void set_scale(effect_t* effect, float scale);
void destroy(effect_t* effect);
bool large_smoke(const float position[3], float size, std::uint32_t colour, float rate, float spread,
                 float elapsed);
void dust_puff(const float position[3], float size);
std::uint8_t update_group();
void set_update_group(std::uint8_t value);

// Sets the update-group flag for its scope and puts the earlier value back.
class update_group_scope_t {
 public:
  explicit update_group_scope_t(std::uint8_t value = 1) : saved_(update_group()) { set_update_group(value); }
  ~update_group_scope_t() { set_update_group(saved_); }
  update_group_scope_t(const update_group_scope_t&) = delete;
  update_group_scope_t& operator=(const update_group_scope_t&) = delete;

 private:
  std::uint8_t saved_;
};

}  // namespace varune::puppet::effect_port
