// Fuzz target of the save file reader: any bytes as a "ZF" blob and as a
// raw save image, then the "SCR " chunk of section 1 restored; the bytes as
// an image through savedump's reading and printing, and the printed text
// written back and printed again.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "data/save_file.h"
#include "data/saveload.h"
#include "platform/log.h"
#include "platform/zf.h"
#include "tools/common/savedump.h"

namespace {

void check(const varune::data::save_record_t& r) {
  if (r.header.title[63] || r.header.filename[31] || r.header.label[31] || r.header.product_name[63]) std::abort();
  if (!r.chunks.empty()) std::abort();
  std::vector<varune::data::script_variable_t> vars;
  if (varune::data::parse_script_chunk(r.section1.data(), r.section1.size(), vars)) {
    const std::vector<std::uint8_t> again = varune::data::build_script_chunk(vars);
    std::vector<varune::data::script_variable_t> back;
    if (!varune::data::parse_script_chunk(again.data(), again.size(), back) || back != vars) std::abort();
  }
}

// The image read as a load reads it and printed. What prints is written
// back by --write without complaint; a second round prints the same text
// (the first may settle values the writer normalises, such as -0.0).
void check_dump(const std::uint8_t* data, std::size_t size) {
  std::uint32_t blob_size = 0;
  sys::LocalBlock blob = ByteToZip(data, -1, static_cast<std::uint32_t>(size), &blob_size);
  if (!blob) return;
  std::string first, err;
  if (savedump::DumpBlob(blob.data(), blob_size, L"fuzz", &first, &err) != 0) {
    if (!first.starts_with("refused: ")) std::abort();
    return;
  }
  std::string texts[2];
  const std::string* from = &first;
  for (std::string& text : texts) {
    std::vector<std::uint8_t> written;
    if (savedump::WriteText(*from, "fuzz", &written, &err) != 0) std::abort();
    if (savedump::DumpBlob(written.data(), written.size(), L"again", &text, &err) != 0) std::abort();
    from = &text;
  }
  if (texts[0] != texts[1]) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  LogEnabled = 0;
  varune::data::save_record_t r;
  if (varune::data::read_save_blob(data, size, r)) check(r);
  if (varune::data::parse_save_image(data, size, r)) {
    check(r);
    // Written again and read back, the sections survive.
    const std::vector<std::uint8_t> image = varune::data::build_save_image(r);
    varune::data::save_record_t back;
    if (!varune::data::parse_save_image(image.data(), image.size(), back)) std::abort();
    if (back.section1 != r.section1 || (r.header.version >= 2 && back.section2 != r.section2)) std::abort();
  }
  check_dump(data, size);
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  std::vector<std::vector<std::uint8_t>> seeds;
  varune::data::save_record_t r;
  r.header.marker = varune::data::kSaveMarker;
  varune::data::set_header_text(r.header.title, 64, "title");
  r.section1 = varune::data::build_script_chunk({{"A", 1}, {"Tuisou01", 2}});
  r.section1.insert(r.section1.end(), {1, 2, 3, 4});
  r.section2 = {1, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 2, 3, 4, 5, 6, 7, 8};
  const std::vector<std::uint8_t> image = varune::data::build_save_image(r);
  seeds.push_back(image);
  sys::LocalBlock blob = ByteToZip(image.data(), -1, static_cast<std::uint32_t>(image.size()));
  seeds.emplace_back(blob.data(), blob.data() + blob.size());
  // A whole save image, every section set, made from its printed form.
  const std::string text =
      "header 0 5 FFFFFFFF 01020304\ntitle 41\nfilename 73\nlabel 6C\nvar 41 1 0\ninf 2 2 17 1 0\n"
      "ivalue 3 0 5 -1\nfvalue 2 0.5 -0\nsvalue 2 - 6869\npc 3 2 100\nexist 2 5 9\navalet 1 101\nkill 1 -4\n"
      "notimport 1 8\ndvalet 101 2 3 100 1 -1 7\ncvalet 1 101:1\nvyriki 1 101:10\nryriki 1 101:-1\n"
      "bexp 1 101:1001\nrem 2 1:2 3:4\nrdrp 0 2 0123456789ABCDEF 1 0 0000000000000001\nitems 40 2\n"
      "slot items 0 65536 00000008 2 0.5 0 0\nslot items 1 65537 00080011 101 -1 2 5\nstrage 0 0\n"
      "delivery -1 0\nbuild 201 1 2 3 4 5 6\nshortcut 1 -2 3 0 0 1099511627776 0 0 9 0\nstatus -\n"
      "dungeon -\nbattle 2 0980\ndung2 4 4294967295 -1 1 0 0\ndung2.pairs 1 5:7\ndung2.queue 2 1 2\n"
      "dung2.rows 1 2:3:4\ndung2.pairq 1 9:10\ndung2.pending 3 1:11:0:0 2:12:0:0:5 3:13:0:0:-1:-1\n"
      "result 3 4 5 1\nreplay 1 4 2\nchoice 11 0\nchoice 22 0\n";
  std::vector<std::uint8_t> whole;
  std::string err;
  if (savedump::WriteText(text, "seed", &whole, &err) == 0) {
    std::uint32_t size = 0;
    sys::LocalBlock raw = ZipToByte(whole.data(), whole.size(), &size);
    seeds.emplace_back(raw.data(), raw.data() + size);
  }
  return seeds;
}
