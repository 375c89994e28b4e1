#pragma once
// The effect id table, one row per id 1..725, joined from the lists of
// id_lists.inc (classes and builders by id, forms, request fields, returned
// objects, sounds and resources). Rows are made once, on first use.
#include <cstdint>
#include <string>
#include <vector>

namespace efEffect::dispatch {

enum Field : std::uint16_t {
  kFieldTime = 1,
  kFieldTarget = 2,
  kFieldRotation0 = 4,  // the first component
  kFieldRotation = 8,   // all three
  kFieldSubKind = 16,
  kFieldParam1 = 32,
  kFieldParam2 = 64,
};

struct IdRow {
  int id = 0;
  int body = 0;  // the lowest id sharing the body; 0 for the default case
  bool forwarding = false;
  bool wholeRequest = false;  // a spawn function takes the whole request
  bool ownSet = false;        // a catalogue spawn function of its own builds a billboard set
  bool returned = false;
  bool unregistered = false;  // returned unregistered
  std::uint16_t fields = 0;
  std::vector<std::string> builds;  // classes, engine objects and spawn functions, as listed
  std::string call;  // the catalogue function the body calls, where it calls one by name
  std::vector<std::string> sounds;
  std::vector<std::string> resources;
};

constexpr int kEffectIdCount = 725;
// The row of id 1..725; the default row (body 0) for any other id and for
// 106, 108 and 109.
const IdRow& EffectIdRow(int id);
// Ids "a, b-c" in a list string.
std::vector<int> ParseIdList(const char* text);

}  // namespace efEffect::dispatch
