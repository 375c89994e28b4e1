#include "tests/support/recording_catalog.h"

#include <cstdio>

#include "effect/engine/billboard.h"
#include "platform/shell_settings.h"

namespace testsupport {

RecordingCatalog* RecordingCatalog::current = nullptr;

namespace {

using efEffect::catalog::Registration;

// %g drops trailing zeros, so 0.50 is logged as 0.5 and 2.0 as 2; strings to compare with must use
// that form.
std::string Delay(double d) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", d);
  return text;
}

efEffect::catalog::Result RecordBuild(const efEffect::catalog::Call& call) {
  RecordingCatalog* rec = RecordingCatalog::current;
  efEffect::catalog::Result result;
  if (!rec) return result;
  const efEffect::catalog::Entry& entry = efEffect::catalog::Manifest(call.builder);
  RecordedCall r;
  r.builder = entry.name;
  for (const auto& a : call.args) r.args.push_back(efEffect::catalog::FormatArg(a));
  r.spawnFlag = EffectSpawnFlag;
  switch (entry.registration) {
    case Registration::kMode1: result.effect = new RecordedEffect(entry.name, 1); break;
    case Registration::kNever: result.effect = new RecordedEffect(entry.name, 0); break;
    case Registration::kOnRequest: {
      // An absent "register" counts as zero: the effect gets mode 1 only when the call passes a
      // nonzero integer.
      const efEffect::catalog::Arg* on = call.Find("register");
      result.effect = new RecordedEffect(entry.name, on && on->integer ? 1 : 0);
      break;
    }
    case Registration::kNothing: result.time = rec->spawnTime; break;
    case Registration::kBillboard: {
      BillboardParam param;
      result.billboard = new CBillboard(param, 5, 1.0);
      rec->billboards.push_back(result.billboard);
      break;
    }
  }
  r.effect = result.effect;
  // The record holds a weak token, so a test can see that the effect is gone without touching the
  // raw pointer.
  if (result.effect) r.life = result.effect->LifeToken();
  r.billboard = result.billboard;
  rec->calls.push_back(r);
  return result;
}

bool RecordUpdate(efEffect::catalog::InPlace, CEffect&, double) { return false; }
bool RecordDraw(efEffect::catalog::InPlace, CEffect&) { return true; }

}  // namespace

std::string RecordedCall::Text() const {
  std::string out = builder + "(";
  for (std::size_t i = 0; i < args.size(); ++i) out += (i ? " " : "") + args[i];
  return out + ")";
}

std::string RecordedCall::Arg(const std::string& name) const {
  // The "=" belongs to the compared prefix, so asking for "x" finds "x=3" and returns "3", but
  // passes over "xy=3".
  for (const std::string& a : args)
    if (a.compare(0, name.size() + 1, name + "=") == 0) return a.substr(name.size() + 1);
  return "";
}

RecordingCatalog::RecordingCatalog() {
  current = this;
  // Room for the request log up front: logging a request allocates nothing
  // (the dispatcher's tests count the allocations of a dispatch).
  requests.reserve(4096);
  const efEffect::catalog::Catalog catalog = {RecordBuild, RecordUpdate, RecordDraw};
  efEffect::catalog::InstallCatalog(&catalog);
  previousTrace_ = SetDispatchTrace(this);
}

RecordingCatalog::~RecordingCatalog() {
  SetDispatchTrace(previousTrace_);
  efEffect::catalog::InstallCatalog(nullptr);
  current = nullptr;
  Clear();
}

void RecordingCatalog::Engine(const char* name, const efEffect::catalog::Arg* args, int count) {
  RecordedCall r;
  // "Spark" becomes "=Spark", while "@Spark" stays as it is.
  r.builder = name[0] == '@' ? name : std::string("=") + name;
  for (int i = 0; i < count; ++i) r.args.push_back(efEffect::catalog::FormatArg(args[i]));
  r.spawnFlag = EffectSpawnFlag;
  calls.push_back(r);
}

void RecordingCatalog::Sound(const char* name, int volume, double delay) {
  std::string s = std::string(name) + "@" + Delay(delay);
  if (volume != 100) s += "v" + std::to_string(volume);
  sounds.push_back(s);
}

void RecordingCatalog::Request(const EffectRequest& request) {
  RecordedRequest r;
  r.request = request;
  r.spawnFlag = EffectSpawnFlag;
  r.effectLevel = EffectChannelLevel;
  r.voiceLevel = VoiceChannelLevel;
  requests.push_back(r);
}

void RecordingCatalog::Clear() {
  calls.clear();
  sounds.clear();
  requests.clear();
  // These pointers own the billboards. The calls are cleared before this, so no record is left
  // pointing at a deleted one.
  for (CBillboard* b : billboards) delete b;
  billboards.clear();
}

std::string RecordingCatalog::Builders() const {
  std::string out;
  for (const RecordedCall& c : calls) out += (out.empty() ? "" : " ") + c.builder;
  return out;
}

std::string RecordingCatalog::Text() const {
  std::string out;
  for (const RecordedCall& c : calls) out += c.Text() + "\n";
  return out;
}

}  // namespace testsupport
