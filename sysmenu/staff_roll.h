#pragma once
// The staff roll: lines of text in five sizes and pictures scroll up the
// screen in step with the music's clock (the frame clock when no music
// plays), fixed pictures fade in and out,
// and four seconds after the roll is over (or skipped) the screen fades to
// its background colour, is captured into the story's "BG" layer and the
// process "Staffroll" ends.
#include <array>
#include <cstdint>
#include <deque>
#include <functional>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

class CProcess;
class D3DFont;
class D3DTexture;

namespace varune::sysmenu {

// One record of a roll file.
constexpr std::size_t kStaffRecordSize = 265;

struct staff_line_t {
  double start = 0, end = 0;  // music milliseconds
  int font = 0;
  int x = 0;
  std::string text;  // CP932
};

struct staff_picture_t {
  double start = 0, end = std::numeric_limits<double>::infinity();
  double fade_in = 0, fade_out = 0;
  int kind = 0;  // the command: 20-22 scroll, 23-25 stand still
  int x = 0;
  int width = 0, height = 0;  // of the image
  std::shared_ptr<D3DTexture> texture;
  std::string path;
};

class staff_roll_t {
 public:
  // Reads the music clock and makes the five fonts.
  staff_roll_t();
  // Reads "data\<name>.dat" and lays the roll out; false (logged) when the
  // file is missing or not whole records.
  bool load(std::string_view name);
  // The same from the file's bytes.
  bool read(const std::uint8_t* data, std::size_t size);
  // Draws at the music's time plus the offset (the offset alone when frame
  // timed); true once the end has passed.
  bool draw(bool dark);

  double offset = 0;
  double end_time = std::numeric_limits<double>::max();
  std::uint32_t clock_at_start = 0;
  // No music played when the roll was made: Update moves the offset by the
  // frame's milliseconds instead.
  bool frame_timed = false;
  std::deque<staff_line_t> lines_pending, lines_shown;
  std::deque<staff_picture_t> pictures_pending, pictures_shown;
  std::array<std::shared_ptr<D3DFont>, 5> fonts;
  std::array<double, 5> line_heights{};
};

// The music stream's milliseconds (the music window's 1028), none when no
// music plays; tests give a clock of their own (null: the music window's).
using music_clock_t = std::function<std::optional<std::uint32_t>()>;
void set_staff_music_clock(music_clock_t clock);
// 0 when no music plays.
std::uint32_t staff_music_clock();
bool staff_music_plays();

// The process "Staffroll" over black (dark, white text) or white; Ctrl
// hurries it and Escape or the right button skip it when skippable. A
// running one is ended first.
void create_staff_screen(bool dark, bool skippable);
// Adds a roll read from the file to the running process.
bool begin_staff_roll(std::string_view name);
// The running process, or null.
CProcess* staff_process();
// Its rolls (empty without a process).
const std::deque<std::unique_ptr<staff_roll_t>>& staff_rolls();
// Seconds into its fade (infinite while not fading).
double staff_fade_time();

}  // namespace varune::sysmenu
