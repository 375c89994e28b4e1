/*
 * Turns text lists of effect ids into a table indexed by id. The first call to EffectIdRow
 * constructs the table: its constructor includes the lists as macro calls, and each call parses
 * its ids and writes into the matching rows. The passes after the include need the merged rows, so
 * they must stay behind it: they copy calls between ids sharing a body, drop a redundant rotation
 * bit and reset the default ids.
 */
#include "effect/dispatch/id_table.h"

#include <algorithm>
#include <cstdlib>
#include <sstream>

namespace efEffect::dispatch {

// Ranges include both ends: "3, 7-9" gives 3, 7, 8, 9, while "9-7" gives nothing. Order and
// duplicates are kept.
std::vector<int> ParseIdList(const char* text) {
  std::vector<int> ids;
  const char* p = text;
  while (*p) {
    while (*p == ' ' || *p == ',') ++p;
    if (!*p) break;
    char* end = nullptr;
    const long first = std::strtol(p, &end, 10);
    // No digits were read, so p would not advance and the loop would never end; the ids found so
    // far are returned.
    if (end == p) break;
    long last = first;
    p = end;
    // The dash must directly follow the number: "5 -7" reads as 5 and then -7.
    if (*p == '-') {
      last = std::strtol(p + 1, &end, 10);
      p = end;
    }
    for (long id = first; id <= last; ++id) ids.push_back(static_cast<int>(id));
  }
  return ids;
}

namespace {

std::vector<std::string> SplitWords(const char* text) {
  std::vector<std::string> words;
  std::istringstream in(text);
  for (std::string w; in >> w;) words.push_back(w);
  return words;
}

struct IdTable {
  IdRow rows[kEffectIdCount + 1];
  IdTable() {
    // Row 0 stays at its defaults, so an id is its own index. Every id starts as its own body
    // until a shared group changes it.
    for (int id = 1; id <= kEffectIdCount; ++id) {
      rows[id].id = id;
      rows[id].body = id;
    }
    // Ids outside the table are skipped. An id listed twice runs fn twice.
    auto each = [this](const char* list, auto&& fn) {
      for (int id : ParseIdList(list))
        if (id >= 1 && id <= kEffectIdCount) fn(rows[id]);
    };
    auto field = [&](const char* list, std::uint16_t bit) { each(list, [bit](IdRow& r) { r.fields |= bit; }); };
// Appends, so a row collects names in list order; the sounds, resources and call macros assign, so
// their last entry wins.
#define VARUNE_ID_BUILDS(name, ids) each(ids, [](IdRow& r) { r.builds.push_back(name); });
// Pastes the list's kind into a macro name, so a new kind needs its own handler here.
#define VARUNE_ID_LIST(what, ids) VARUNE_ID_LIST_##what(ids)
#define VARUNE_ID_LIST_own_sets(ids) each(ids, [](IdRow& r) { r.ownSet = true; });
#define VARUNE_ID_LIST_forwarding(ids) each(ids, [](IdRow& r) { r.forwarding = true; });
#define VARUNE_ID_LIST_whole_request_forwarding(ids) each(ids, [](IdRow& r) { r.wholeRequest = true; });
#define VARUNE_ID_LIST_whole_request_composed(ids) each(ids, [](IdRow& r) { r.wholeRequest = true; });
#define VARUNE_ID_LIST_field_time(ids) field(ids, kFieldTime);
#define VARUNE_ID_LIST_field_target(ids) field(ids, kFieldTarget);
#define VARUNE_ID_LIST_field_rotation0(ids) field(ids, kFieldRotation0);
#define VARUNE_ID_LIST_field_rotation(ids) field(ids, kFieldRotation);
#define VARUNE_ID_LIST_field_sub_kind(ids) field(ids, kFieldSubKind);
#define VARUNE_ID_LIST_field_param1(ids) field(ids, kFieldParam1);
#define VARUNE_ID_LIST_field_param2(ids) field(ids, kFieldParam2);
#define VARUNE_ID_LIST_returned(ids) each(ids, [](IdRow& r) { r.returned = true; });
#define VARUNE_ID_LIST_returned_unregistered(ids) each(ids, [](IdRow& r) { r.unregistered = true; });
// "12, 5, 9" gives all three rows body 5. Unlike `each`, this neither filters ids nor accepts an
// empty list.
#define VARUNE_ID_SHARED(ids)                                 \
  {                                                           \
    const std::vector<int> group = ParseIdList(ids);          \
    const int first = *std::min_element(group.begin(), group.end()); \
    for (int id : group) rows[id].body = first;               \
  }
#define VARUNE_ID_SOUNDS(ids, cues) each(ids, [](IdRow& r) { r.sounds = SplitWords(cues); });
#define VARUNE_ID_RESOURCES(ids, names) each(ids, [](IdRow& r) { r.resources = SplitWords(names); });
#define VARUNE_ID_CALLS(name, ids) each(ids, [](IdRow& r) { r.call = name; });
#include "effect/dispatch/id_lists.inc"
#undef VARUNE_ID_LIST_own_sets
#undef VARUNE_ID_LIST_forwarding
#undef VARUNE_ID_LIST_whole_request_forwarding
#undef VARUNE_ID_LIST_whole_request_composed
#undef VARUNE_ID_LIST_field_time
#undef VARUNE_ID_LIST_field_target
#undef VARUNE_ID_LIST_field_rotation0
#undef VARUNE_ID_LIST_field_rotation
#undef VARUNE_ID_LIST_field_sub_kind
#undef VARUNE_ID_LIST_field_param1
#undef VARUNE_ID_LIST_field_param2
#undef VARUNE_ID_LIST_returned
#undef VARUNE_ID_LIST_returned_unregistered
    // Ids sharing a body call what the body calls.
    for (IdRow& r : rows)
      if (r.call.empty() && r.body != r.id) r.call = rows[r.body].call;
    // The whole rotation covers its first component.
    for (IdRow& r : rows)
      if (r.fields & kFieldRotation) r.fields &= static_cast<std::uint16_t>(~kFieldRotation0);
    // 106, 108 and 109 are the default case.
    for (int id : {106, 108, 109}) rows[id] = IdRow{};
  }
};

}  // namespace

const IdRow& EffectIdRow(int id) {
  // Both objects live until program exit, so callers may keep the returned reference.
  static const IdTable table;
  static const IdRow none;
  if (id < 1 || id > kEffectIdCount) return none;
  return table.rows[id];
}

}  // namespace efEffect::dispatch
