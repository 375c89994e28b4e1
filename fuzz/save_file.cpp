// Fuzz target of the save file reader: any bytes as a "ZF" blob and as a
// raw save image, then the "SCR " chunk of section 1 restored.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/save_file.h"
#include "data/saveload.h"
#include "platform/log.h"
#include "platform/zf.h"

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
  return seeds;
}
