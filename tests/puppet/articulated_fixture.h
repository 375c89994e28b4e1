/*
 * Builds the XML text of small projects and gives tests a folder to load them from. The text
 * functions nest: Key goes into Attr, that into PartAnime, then Anime, then Pack, while Project
 * lists the pack files by name. ArticulatedTest points the program folder at a temporary
 * directory, replaces the texture loader and writes the shared cell map. Its Make then writes the
 * packs and the project file and creates a player from them.
 */
#pragma once
// Articulated projects written into a program folder of their own, built
// from small XML pieces, with pictures recorded instead of loaded.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "platform/log.h"
#include "puppet/articulated/articulated.h"
#include "puppet/articulated/ca_cache.h"
#include "render/texture.h"
#include "tests/support/temp_dir.h"

namespace catest {

// The value goes in unescaped, so it may be markup itself; CellKey depends on that to nest two
// elements.
inline std::string Key(int time, const std::string& value, const char* ip = "none") {
  return "<key time=\"" + std::to_string(time) + "\" ipType=\"" + ip + "\"><value>" + value + "</value></key>";
}
inline std::string Attr(const char* tag, const std::string& keys) {
  return std::string("<attribute tag=\"") + tag + "\">" + keys + "</attribute>";
}
// The default map id 0 suits Pack, which lists a single cell map.
inline std::string CellKey(int time, const std::string& name, int mapId = 0) {
  return Key(time, "<mapId>" + std::to_string(mapId) + "</mapId><name>" + name + "</name>");
}
// The link to a model part goes by name, so part should equal the name given to a Part of the same
// pack.
inline std::string PartAnime(const std::string& part, const std::string& attrs) {
  return "<partAnime><partName>" + part + "</partName><attributes>" + attrs + "</attributes></partAnime>";
}
// An animation lasts frames / fps seconds: 10 frames at 20 fps take 0.5 s.
inline std::string Anime(const std::string& name, int fps, int frames, const std::string& partAnimes = "") {
  return "<anime><name>" + name + "</name><settings><fps>" + std::to_string(fps) + "</fps><frameCount>" +
         std::to_string(frames) + "</frameCount></settings><partAnimes>" + partAnimes + "</partAnimes></anime>";
}
// A part of type normal, shown; extra elements appended.
inline std::string Part(const std::string& name, int index, int parent, const std::string& extra = "") {
  // A parent of -1 makes the part a root; otherwise it is the arrayIndex of another part.
  return "<value><name>" + name + "</name><arrayIndex>" + std::to_string(index) + "</arrayIndex><parentIndex>" +
         std::to_string(parent) + "</parentIndex><type>normal</type><show>1</show>" + extra + "</value>";
}
// The default "cells" finds the file cells.cacm that Project lists, because cell map names are
// matched without their extension.
inline std::string Pack(const std::string& name, const std::string& parts, const std::string& animes,
                        const std::string& sortMode = "prio", const std::string& cellmaps = "cells") {
  return "<CellAnimatorAnimePack><settings><sortMode>" + sortMode + "</sortMode></settings><name>" + name +
         "</name><Model><partList>" + parts + "</partList></Model><cellmapNames><value>" + cellmaps +
         "</value></cellmapNames><animeList>" + animes + "</animeList></CellAnimatorAnimePack>";
}
// The order of packs is kept in the loaded project, and tests index animePacks by it.
inline std::string Project(const std::vector<std::string>& packs, const std::string& cellmap = "cells.cacm") {
  std::string s = "<CellAnimatorProject><cellmapNames><value>" + cellmap + "</value></cellmapNames><animepackNames>";
  for (const std::string& p : packs) s += "<value>" + p + "</value>";
  return s + "</animepackNames></CellAnimatorProject>";
}
// A 64 x 64 cell map "cells" of picture cells.png: cells "a" (0, 0, 16 x 8),
// "b" (16, 0, 8 x 16), "r" (32, 0, 16 x 8, rotated).
inline std::string Cells(const std::string& extra = "") {
  return "<CellAnimatorCellMap><name>cells</name><imagePath>cells.png</imagePath>" + extra +
         "<cells><cell><name>a</name><pos>0 0</pos><size>16 8</size></cell>"
         "<cell><name>b</name><pos>16 0</pos><size>8 16</size></cell>"
         "<cell><name>r</name><pos>32 0</pos><size>16 8</size><rotated>1</rotated></cell></cells>"
         "</CellAnimatorCellMap>";
}

class ArticulatedTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogSetPath(L"");
    const char* old = std::getenv("VARUNE_PROGRAM_DIR");
    // An unset variable and an empty one differ, so the flag is kept beside the text. The text is
    // copied before setenv, which may invalidate the pointer from getenv.
    hadSaved_ = old != nullptr;
    if (old) saved_ = old;
    setenv("VARUNE_PROGRAM_DIR", dir.path().c_str(), 1);
    // No picture file is read. Image and texture size are the same 64 x 64, so there is no padding
    // to scale for.
    articulated::shared::SetTextureLoader([](const std::string&, int) {
      auto* t = new D3DTexture();
      t->width = t->height = t->imageWidth = t->imageHeight = 64;
      return t;
    });
    dir.write("articulated/cells.cacm", Cells());
  }
  void TearDown() override {
    articulated::shared::SetTextureLoader(nullptr);
    // Cache keys leave out the folder, so an entry kept from this test could stand in for a file
    // of the same name in the next one.
    articulated::shared::PurgeCaches();
    if (hadSaved_) setenv("VARUNE_PROGRAM_DIR", saved_.c_str(), 1);
    else unsetenv("VARUNE_PROGRAM_DIR");
  }
  // articulated/<name>.capj with one pack file per entry of packs.
  std::shared_ptr<articulated::CArticulated> Make(const std::string& name, const std::vector<std::string>& packs) {
    // Files are numbered from 0: Make("three", ...) with three packs writes three0.caap to
    // three2.caap.
    std::vector<std::string> files;
    for (std::size_t i = 0; i < packs.size(); ++i) {
      files.push_back(name + std::to_string(i) + ".caap");
      dir.write("articulated/" + files.back(), packs[i]);
    }
    dir.write("articulated/" + name + ".capj", Project(files));
    auto figure = articulated::CArticulated::Create(name.c_str());
    // ASSERT cannot be used in a function that returns a value, so a failed load is reported here
    // and null is returned. Callers assert before they use the player.
    EXPECT_TRUE(figure) << name;
    return figure;
  }

  // Destroyed after TearDown, so the folder still exists while the caches are purged.
  testsupport::TempDir dir;

 private:
  bool hadSaved_ = false;
  std::string saved_;
};

}  // namespace catest
