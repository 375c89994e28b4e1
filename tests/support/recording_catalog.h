#pragma once
// A catalogue for tests, made from the manifest list: every builder records
// {builder, arguments} and returns what its manifest entry says (a stand-in
// object registered with mode 1, or left unregistered, or a billboard; spawn
// functions report `spawnTime` as their time value). It also records the
// engine objects and in-place effects the dispatcher builds itself ("=Name",
// "@Name") and the cues it plays. Installs itself while it lives.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "effect/catalog/manifest.h"
#include "effect/dispatch/request.h"
#include "effect/engine/effect.h"

class CBillboard;

namespace testsupport {

struct RecordedCall {
  std::string builder;
  std::vector<std::string> args;  // "name=value"
  std::uint8_t spawnFlag = 0;     // EffectSpawnFlag during the call
  CEffect* effect = nullptr;      // what the builder returned
  CBillboard* billboard = nullptr;
  std::weak_ptr<const void> life;  // expires when the effect is deleted
  std::string Text() const;
  // The value of an argument ("" when absent).
  std::string Arg(const std::string& name) const;
};

// A request handed to DispatchEffect, with EffectSpawnFlag and the effect
// and voice channel levels at that moment.
struct RecordedRequest {
  EffectRequest request;
  std::uint8_t spawnFlag = 0;
  std::int32_t effectLevel = 0;
  std::int32_t voiceLevel = 0;
};

// What the recording catalogue returns for a class or spawn function.
class RecordedEffect : public CEffect {
 public:
  RecordedEffect(std::string name_, int mode) : CEffect(16, 1, 1, 0.0, mode), name(std::move(name_)) {}
  bool Update(double) override { return true; }
  std::string name;
};

class RecordingCatalog : public DispatchTrace {
 public:
  RecordingCatalog();
  ~RecordingCatalog() override;
  RecordingCatalog(const RecordingCatalog&) = delete;
  RecordingCatalog& operator=(const RecordingCatalog&) = delete;

  void Engine(const char* name, const efEffect::catalog::Arg* args, int count) override;
  void Sound(const char* name, int volume, double delay) override;
  void Request(const EffectRequest& request) override;

  // Forgets the records (the registered objects stay in the registry).
  void Clear();
  // The builders in call order, separated by spaces.
  std::string Builders() const;
  // Every call as text, one per line.
  std::string Text() const;

  std::vector<RecordedCall> calls;
  std::vector<std::string> sounds;  // "name@delay", "vN" added for a volume other than 100
  std::vector<RecordedRequest> requests;  // every DispatchEffect request, in order
  double spawnTime = 0.25;

  std::vector<CBillboard*> billboards;  // returned by the billboard spawn functions; deleted by Clear
  static RecordingCatalog* current;

 private:
  DispatchTrace* previousTrace_ = nullptr;
};

}  // namespace testsupport
