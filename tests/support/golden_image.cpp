/*
 * Compares a picture with a stored PNG, pixel by pixel within a tolerance. In refresh mode the
 * picture is encoded and written as the new golden. Otherwise the golden is decoded, sizes are
 * checked, and a difference picture is built during the comparison. On a mismatch the actual and
 * difference pictures are written under "golden-out" in the working directory, and the message
 * names the worst pixel.
 */
#include "tests/support/golden_image.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "sys/image.h"
#include "tests/support/temp_dir.h"

namespace testsupport {

namespace {

// An error in making the folder is not reported by itself; the file then fails to open and the
// stream's state gives false.
bool WriteFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::error_code ec;
  std::filesystem::create_directories(path.parent_path(), ec);
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool WritePicture(const std::filesystem::path& path, const std::uint32_t* pixels, std::uint32_t w,
                  std::uint32_t h, bool alpha) {
  std::vector<std::uint8_t> png;
  return sys::EncodePng(pixels, w, h, alpha, &png) && WriteFileBytes(path, png);
}

// Returns a signed int so that the difference of two channels can go below zero before abs.
int Channel(std::uint32_t px, int shift) { return static_cast<int>((px >> shift) & 0xFF); }

}  // namespace

// Only the exact value "1" counts; "true" or an empty value leaves refreshing off.
bool RefreshFixtures() {
  const char* v = std::getenv("VARUNE_REFRESH_FIXTURES");
  return v != nullptr && std::string(v) == "1";
}

::testing::AssertionResult MatchesGolden(const std::string& relative, const std::uint32_t* pixels,
                                         std::uint32_t width, std::uint32_t height, GoldenOptions options) {
  const bool absolute = std::filesystem::path(relative).is_absolute();
  const std::filesystem::path golden = absolute ? std::filesystem::path(relative + ".png") : source_path(relative + ".png");
  if (RefreshFixtures()) {
    if (!WritePicture(golden, pixels, width, height, options.compare_alpha)) {
      return ::testing::AssertionFailure() << "cannot write " << golden;
    }
    return ::testing::AssertionSuccess() << "refreshed " << golden;
  }
  std::ifstream in(golden, std::ios::binary);
  if (!in) {
    return ::testing::AssertionFailure() << "no golden image " << golden
                                         << " (run with VARUNE_REFRESH_FIXTURES=1 to make it)";
  }
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<std::uint32_t> expected;
  sys::ImageInfo info;
  if (!sys::DecodeImage(bytes.data(), bytes.size(), &expected, &info)) {
    return ::testing::AssertionFailure() << "cannot decode " << golden;
  }
  // Has to come before the loop, which uses one index for both pictures.
  if (info.width != width || info.height != height) {
    return ::testing::AssertionFailure() << "size " << width << "x" << height << ", golden " << golden << " is "
                                         << info.width << "x" << info.height;
  }
  // The shift of 24, alpha, stands last, so a count of 3 leaves it out.
  const int shifts_all[] = {16, 8, 0, 24};
  const int channels = options.compare_alpha ? 4 : 3;
  std::vector<std::uint32_t> diff(static_cast<std::size_t>(width) * height, 0xFF000000u);
  std::size_t count = 0;
  int worst = -1;
  std::size_t worst_at = 0;
  for (std::size_t i = 0; i < diff.size(); ++i) {
    int most = 0;
    for (int c = 0; c < channels; ++c) {
      most = std::max(most, std::abs(Channel(pixels[i], shifts_all[c]) - Channel(expected[i], shifts_all[c])));
    }
    // The largest single channel difference decides, not the sum; one equal to the tolerance still
    // passes.
    if (most > options.tolerance) {
      ++count;
      // Starts at 64 so that small differences are visible: 3 gives 67, and anything from 191 up
      // gives 255.
      const std::uint32_t v = static_cast<std::uint32_t>(std::min(255, 64 + most));
      diff[i] = 0xFF000000u | (v << 16);
      if (most > worst) {
        worst = most;
        worst_at = i;
      }
    } else {
      // A faint copy of the picture keeps the differences readable.
      const std::uint32_t g = static_cast<std::uint32_t>(
          (Channel(expected[i], 16) + Channel(expected[i], 8) + Channel(expected[i], 0)) / 12);
      // Dividing the sum by 12 gives a quarter of the average, at most 63, so the grey stays
      // darker than any marked pixel.
      diff[i] = 0xFF000000u | (g << 16) | (g << 8) | g;
    }
  }
  if (count == 0) return ::testing::AssertionSuccess();
  // Appending an absolute path would replace the folder, so just its file name is used.
  const std::filesystem::path out = std::filesystem::current_path() / "golden-out" /
                                    (absolute ? std::filesystem::path(relative).filename() : std::filesystem::path(relative));
  WritePicture(out.string() + ".actual.png", pixels, width, height, options.compare_alpha);
  WritePicture(out.string() + ".diff.png", diff.data(), width, height, false);
  std::ostringstream msg;
  // The index turns back into a position: with width 1280, 2570 is (10,2).
  msg << count << " of " << diff.size() << " pixels differ from " << golden << " by more than "
      << options.tolerance << "; worst " << worst << " at (" << worst_at % width << "," << worst_at / width
      << "): actual 0x" << std::hex << pixels[worst_at] << ", golden 0x" << expected[worst_at] << std::dec
      << "; pictures in " << out.parent_path();
  return ::testing::AssertionFailure() << msg.str();
}

}  // namespace testsupport
