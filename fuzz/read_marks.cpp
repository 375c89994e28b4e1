// Fuzz target of the read-mark files: the page- and choice-mark readers over
// any bytes. A file either reads (and then writes back to the same bytes
// when it was written whole) or counts as missing with an empty list.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "script/story_marks.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace varune::story;
  std::vector<page_mark_entry_t> pages;
  if (parse_page_marks(data, size, pages)) {
    const std::vector<std::uint8_t> again = page_marks_bytes(pages);
    std::vector<page_mark_entry_t> back;
    if (!parse_page_marks(again.data(), again.size(), back) || back != pages) std::abort();
    if (again.size() > size && size != 0) std::abort();
  } else if (!pages.empty()) {
    std::abort();
  }
  std::vector<choice_mark_entry_t> choices;
  if (parse_choice_marks(data, size, choices)) {
    const std::vector<std::uint8_t> again = choice_marks_bytes(choices);
    std::vector<choice_mark_entry_t> back;
    if (!parse_choice_marks(again.data(), again.size(), back) || back != choices) std::abort();
  } else if (!choices.empty()) {
    std::abort();
  }
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  using namespace varune::story;
  std::vector<std::vector<std::uint8_t>> seeds;
  seeds.push_back(page_marks_bytes({{"s01", {0x01, 0x02}}}));
  seeds.push_back(page_marks_bytes({{"a", {}}, {"tb_st", std::vector<std::uint8_t>(40, 0xFF)}}));
  seeds.push_back(choice_marks_bytes({{"s01", {{}, {}, {7, -4}}}}));
  seeds.push_back(choice_marks_bytes({{"x", {{1}}}, {"y", {}}}));
  seeds.push_back({1, 0, 0, 0, 'a', 'b'});
  seeds.push_back({});
  return seeds;
}
