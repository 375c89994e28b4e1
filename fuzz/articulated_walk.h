/*
 * The Walk overloads nest: a project walks its packs and cell maps, and a pack walks its parts,
 * then its animations down to single keys. A broken rule ends in std::abort, which the fuzzer
 * reports as a crash, so a normal return means the checks held. Walking changes nothing in the
 * object. Seeds is independent of it and only picks starting texts by document kind.
 */
#pragma once
// Shared by the three articulated fuzz targets: walks a loaded object and
// checks what the loader promises; small seed documents.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "puppet/articulated/ca_project.h"

namespace fuzz_articulated {

// Counts nested tables: a plain value is 0, an empty table 1, and a table with a member that is
// itself a table of plain values 2.
inline int ValueDepth(const articulated::KeyframeValue& v) {
  const varune::variant_table_t* t = v.table_value();
  if (!t) return 0;
  int deepest = 0;
  for (const auto& [key, member] : *t) deepest = std::max(deepest, ValueDepth(member));
  return deepest + 1;
}

inline void Walk(const articulated::CaCellMap& map) {
  // Writing to a volatile keeps the compiler from dropping the reads, so a bad element is really
  // touched.
  volatile float sink = map.pixelSize.x;
  for (const auto& c : map.cells) sink = sink + c.pos.x + c.size.y + static_cast<float>(c.name.size());
  if (map.wrapMode < -1 || map.wrapMode > 2 || map.filterMode < -1 || map.filterMode > 1) std::abort();
}

inline void Walk(const articulated::CaAnimePack& pack) {
  for (const auto& part : pack.model.parts) {
    if (part.alphaBlendType < -1 || part.alphaBlendType > 3) std::abort();
  }
  for (const auto& anime : pack.animations) {
    for (const auto& pa : anime.partAnimes) {
      for (const auto& attr : pa.attributes) {
        if (attr.tag < -1 || attr.tag >= articulated::kTagCount) std::abort();
        for (const auto& [time, index] : attr.timeMap) {
          // The range test must come first, as the second half indexes keyframes with the value
          // being tested.
          if (index >= attr.keyframes.size() || attr.keyframes[index].time != time) std::abort();
          // Compares addresses, not contents: when two keys share a time, as in the anime pack
          // seed, the lookup must return the very key the map names.
          if (attr.KeyAt(time) != &attr.keyframes[index]) std::abort();
        }
        for (const auto& key : attr.keyframes) {
          if (key.ipType < -1 || key.ipType > 5) std::abort();
          if (ValueDepth(key.value) > articulated::kMaxValueDepth) std::abort();
        }
      }
    }
  }
}

inline void Walk(const articulated::CaProject& project) {
  // Fewer loaded packs than names is accepted; only a surplus breaks the rule. The same holds for
  // cell maps.
  if (project.animePacks.size() > project.animepackNames.size()) std::abort();
  if (project.cellMaps.size() > project.cellmapNames.size()) std::abort();
  for (const auto& pack : project.animePacks) Walk(*pack);
  for (const auto& map : project.cellMaps) Walk(*map);
}

inline std::vector<std::vector<std::uint8_t>> Seeds(const std::string& kind) {
  std::vector<std::string> texts;
  if (kind == "project") {
    texts = {
        "<CellAnimatorProject><settings><animeBaseDirectory>a</animeBaseDirectory><wrapMode>clamp</wrapMode>"
        "</settings><cellmapNames><value>c.cacm</value><value>..\\..\\x</value></cellmapNames>"
        "<animepackNames><value>p.caap</value><value>C:\\y</value></animepackNames></CellAnimatorProject>",
    };
  } else if (kind == "cellmap") {
    texts = {
        "<CellAnimatorCellMap><name>m</name><pixelSize>64 32</pixelSize><wrapMode>repeat</wrapMode>"
        "<filterMode>nearest</filterMode><cells><cell><name>a</name><pos>1 2</pos><size>3 4</size>"
        "<pivot>0.5 0.5</pivot><rotated>1</rotated></cell><x/></cells></CellAnimatorCellMap>",
    };
  } else {
    // Any kind other than "project" and "cellmap" gets the anime pack text.
    texts = {
        "<CellAnimatorAnimePack><settings><fps>20</fps><frameCount>10</frameCount><sortMode>prio</sortMode>"
        "</settings><Model><partList><value><name>r</name><parentIndex>-1</parentIndex><type>normal</type>"
        "<alphaBlendType>add</alphaBlendType><ineheritRates><ALPH>0</ALPH></ineheritRates></value></partList>"
        "</Model><animeList><anime><name>a</name><partAnimes><partAnime><partName>r</partName><attributes>"
        "<attribute tag=\"POSX\"><key time=\"0\" ipType=\"bezier\"><curve>0 0 1 1</curve><value>1.5</value>"
        "</key><key time=\"0\"><value><a>1</a><b><c>x</c></b></value></key></attribute></attributes>"
        "</partAnime></partAnimes></anime></animeList></CellAnimatorAnimePack>",
    };
  }
  std::vector<std::vector<std::uint8_t>> seeds;
  // Copies the characters alone, without a terminating zero, so parsers must rely on the size.
  for (const std::string& t : texts) seeds.emplace_back(t.begin(), t.end());
  return seeds;
}

}  // namespace fuzz_articulated
