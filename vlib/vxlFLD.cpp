/*
 * Turns a table file into a checked range of rows. fld_read_file takes the block from
 * load_data_file and, when a header is expected, passes it to fld_load; otherwise the rows start
 * at the first byte. A failed check is logged and leaves the first row null. The rows are used
 * inside the loaded block, so pointers to them last only as long as it does.
 */
#include "vlib/vxlFLD.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "platform/file_access.h"
#include "platform/file_path.h"
#include "platform/text.h"
#include "vlib/log_stream.h"

namespace varune {

namespace {

constexpr std::uint32_t kFld0Header = 8;
constexpr std::uint32_t kFld1Header = 16;

}  // namespace

void fld_log_line(bool warning, const char* text) {
  std::string line = "vlib\\vxlFLD(4294967295): ";
  line += warning ? "warning: " : "error: ";
  line += text;
  line += "\r\n";
  LOG::logstream() << line << std::flush;
}

sys::LocalBlock load_data_file(const char* name) {
  const char* path = GetFilePath(CurrentDataPathTable, 5, name ? name : "");
  if (!path || !*path) return LoadFileBlockW(nullptr);  // logged as a missing file
  return LoadFileBlockW(MultiByteToWideString(path, -1, 3).c_str());
}

fld_rows_t fld_load(std::uint8_t* data, const std::uint8_t* end, const char* name, std::uint32_t row_size) {
  char text[256];
  if (!name) name = "";
  const std::size_t size = data && end > data ? static_cast<std::size_t>(end - data) : 0;
  // The format tag and the size field must both be present before either is read.
  if (size < kFld0Header) {
    std::snprintf(text, sizeof text, "unknown file format. %s", name);
    fld_log_line(false, text);
    return {};
  }
  const std::uint32_t recorded_size = fld_detail::load_u32(data + 4);
  if (recorded_size != size) {
    std::snprintf(text, sizeof text, "file size. read size:%zu wrote size:%u %s", size, recorded_size, name);
    fld_log_line(false, text);
    return {};
  }
  // Counts full rows and drops a partial one at the end: a 48-byte FLD1 file less its 16-byte
  // header holds 4 rows of 8 bytes, or 3 of 10. A row size of 0 gives none instead of dividing by
  // zero.
  auto whole_rows = [row_size](std::size_t bytes) -> std::uint32_t {
    if (row_size == 0) return 0;
    const std::size_t n = bytes / row_size;
    return n > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<std::uint32_t>(n);
  };
  // FLD0 records no row size or count, so there is nothing to compare with the request.
  if (std::memcmp(data, "FLD0", 4) == 0) return {data + kFld0Header, whole_rows(size - kFld0Header)};
  if (std::memcmp(data, "FLD1", 4) != 0) {
    std::snprintf(text, sizeof text, "unknown file version. %s", name);
    fld_log_line(false, text);
    return {};
  }
  if (size < kFld1Header) {
    std::snprintf(text, sizeof text, "header size. read size:%zu header size:%u %s", size, kFld1Header, name);
    fld_log_line(false, text);
    return {};
  }
  fld_rows_t rows{data + kFld1Header, whole_rows(size - kFld1Header)};
  const std::uint32_t recorded_row = fld_detail::load_u32(data + 8);
  const std::uint32_t recorded_count = fld_detail::load_u32(data + 12);
  // Rows of another size would be misread, so they are withheld. The count is not cleared here, so
  // callers must test the pointer as well.
  if (recorded_row != row_size && rows.count != 0) {
    std::snprintf(text, sizeof text, "element size. request size:%u recorded size:%u %s", row_size, recorded_row,
                  name);
    fld_log_line(false, text);
    rows.first = nullptr;
  }
  // With 4 rows present and 3 recorded, 3 are kept.
  if (recorded_count != rows.count) {
    std::snprintf(text, sizeof text, "element count. read count:%u recorded count:%u %s", rows.count,
                  recorded_count, name);
    fld_log_line(true, text);
    // The smaller of the two as signed numbers: a recorded count of 2^31 or
    // more is negative and leaves no rows.
    const std::int64_t smaller = std::min<std::int64_t>(static_cast<std::int32_t>(rows.count),
                                                        static_cast<std::int32_t>(recorded_count));
    rows.count = smaller > 0 ? static_cast<std::uint32_t>(smaller) : 0u;
  }
  return rows;
}

fld_file_t fld_read_file(const char* name, bool has_header, std::uint32_t row_size) {
  fld_file_t file;
  file.data = load_data_file(name);
  if (!file.data || file.data.size() == 0) return file;
  std::uint8_t* data = file.data.data();
  fld_rows_t rows;
  if (has_header) {
    rows = fld_load(data, data + file.data.size(), name, row_size);
  } else if (row_size != 0) {
    rows = {data, static_cast<std::uint32_t>(std::min<std::size_t>(file.data.size() / row_size, 0xFFFFFFFFu))};
  }
  if (rows.first && rows.count > 0) {
    file.begin = rows.first;
    // Widened before multiplying, since the count times the row size can pass 32 bits.
    file.end = rows.first + static_cast<std::size_t>(rows.count) * row_size;
  }
  return file;
}

}  // namespace varune
