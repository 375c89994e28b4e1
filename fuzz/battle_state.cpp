// A saved battle from hostile bytes: BTL_RestoreData's path (the record
// reader, the floor from its descriptor, the radar, markers, units and
// floor objects, the replayed milestones) either restores a battle or
// releases it; a restored battle writes its state again, and that record
// restores too.
#include <cstdint>
#include <vector>

#include "battle/scene/lifecycle.h"
#include "battle/saved/restore.h"
#include "battle/saved/state_record.h"
#include "battle/scene/system.h"
#include "vlib/packed_writer.h"

namespace {

// Unlike assert, this stays active in builds that define NDEBUG.
void check(bool ok) {
  if (!ok) __builtin_trap();
}

// Needs a current battle, since the system pointer is dereferenced unchecked; callers test for one
// first.
std::vector<std::uint8_t> write_current() {
  varune::value_writer_t w = varune::value_writer_t::object();
  check(varune::battle::write_battle_state(*varune::battle::current_system(), w));
  return w.finish();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varune::battle;
  // restore_data takes no arguments: it reads its input from this shared buffer, which must be
  // empty again afterwards whether or not the restore succeeds.
  battle_restore_bytes().assign(data, data + size);
  const bool restored = restore_data();
  check(battle_restore_bytes().empty());
  check(restored == (current_system() != nullptr));
  if (restored) {
    // The record is written in full before the buffer is replaced. The first battle has not been
    // released at this point, so the second restore also covers restoring over a running one, and
    // here failure is not accepted.
    battle_restore_bytes() = write_current();
    check(restore_data());
    check(current_system() != nullptr);
    (void)write_current();
  }
  // Runs after failed restores too. The process handles many inputs, and a battle left behind
  // would make the check against current_system() fail when a later input does not restore.
  do_BTL_Release();
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  using varune::value_writer_t;
  std::vector<std::vector<std::uint8_t>> out;
  // Variant 0 has a type 2 stratum named "cave", variant 1 a type 1 stratum with a path-like name
  // and the last general flag set, and variant 2 no stratum at all.
  for (int variant = 0; variant < 3; ++variant) {
    value_writer_t w = value_writer_t::object();
    {
      // Each nested writer lives in its own block, so it is destroyed before the next member is
      // written to w.
      auto turn = w.member_array("turn");
      for (std::uint32_t v : {3u, 4u}) turn.write(v);
      turn.write(true);
      turn.write(false);
      turn.write(12u);
    }
    {
      auto general = w.member_array("general");
      for (int v : {40, 0, 2, 1}) general.write(v);
      general.write(0x10u);
      general.write(true);
      general.write(false);
      general.write(variant == 1);
    }
    {
      auto gacnd = w.member_array("gacnd");
      {
        auto ids = gacnd.open_array();
        for (int v : {1, 2, 3}) ids.write(v);
      }
      auto words = gacnd.open_array();
      for (std::uint32_t v : {1u, 2u}) words.write(v);
    }
    {
      auto alert = w.member_array("alert");
      alert.write(2);
      alert.write(1.5f);
      alert.write(0);
    }
    {
      auto hi = w.member_array("hi");
      for (int v : {0, 5, 0x20000003}) hi.write(v);
    }
    {
      auto stw = w.member_array("stw");
      stw.write(3);
    }
    {
      const std::uint8_t seeds[16] = {1, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 4, 0, 0, 0};
      // For binary data the key is written as an ordinary string and the value straight after it;
      // nothing may be written between the two.
      w.write(std::string_view("seeds"));
      w.write_binary(seeds, seeds + 16);
    }
    w.member("ritem", std::uint64_t{0x123456789ABCDEFull});
    {
      auto renemy = w.member_array("renemy");
      renemy.write(std::uint64_t{5});
    }
    if (variant != 2) {
      auto stratum = w.member_object("stratum");
      stratum.member("type", variant == 0 ? 2 : 1);
      stratum.member("ver", 2);
      stratum.member("name", variant == 0 ? "cave" : "..\\x");
      stratum.member("rank", 1);
      stratum.member("x", 6);
      stratum.member("z", 4);
    }
    {
      // The same two ids appear below, the first under units and the second under lowers, so the
      // markers refer to entries in this record.
      const std::vector<std::uint8_t> marker = varune::battle::encode_marker_ids({0x20000001, 0x20000002});
      w.write(std::string_view("marker"));
      w.write_binary(marker.data(), marker.data() + marker.size());
    }
    {
      auto units = w.member_array("units");
      auto unit = units.open_object();
      unit.member("unit", 0x20000001);
      unit.member("race", 0x10);
      unit.member("type", 1u);
    }
    {
      auto lowers = w.member_array("lowers");
      auto lower = lowers.open_object();
      lower.member("unit", 0x20000002);
      lower.member("race", 5);
      // Both coordinates stay below the stratum's 6 by 4 size in the variants that have one.
      lower.member("x", 3);
      lower.member("z", 3);
    }
    out.push_back(w.finish());
  }
  return out;
}
