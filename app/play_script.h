#pragma once
// Scripted play: VARUNE_PLAY=<file> plays an input script, one event or wait
// a line, on a clock that moves by a fixed step each frame, so that the same
// script on the same data gives the same run. VARUNE_PLAY_SHOTS=<folder> is
// where its "shot" lines save frames. The log tells each shot ("play: shot
// <name>"), a line that did not parse, an "until" that waited in vain, and
// the script's end ("play: the script is over").
#include <cstdint>
#include <string>
#include <vector>

namespace varune::app {

struct play_line_t {
  enum class kind_t { wait, until, press_until, key, down, up, move, click, right_click, wheel, shot };
  kind_t kind = kind_t::wait;
  int number = 0;         // frames (wait, until's limit), notches (wheel)
  int x = 0, y = 0;       // move, click; x: press_until's frames between presses
  std::uint8_t key = 0;   // key, down, up
  std::string text;       // until's words, shot's name
  int line = 0;           // in the file, from 1
};

struct play_script_t {
  int frames_per_second = 30;
  int seed = 1;  // of the program's random seeds
  std::vector<play_line_t> lines;
};

// The script of a file's text. False, with the first faulty line and why in
// `error`, when a line does not parse.
bool parse_play_script(const std::string& text, play_script_t* script, std::string* error);

// Reads VARUNE_PLAY, installs the stepped clock (before anything reads the
// time) and starts feeding the input at the frames; nothing without it.
void StartPlayScript();
// Logs what the start read (the log is new only after the first steps).
void ReportPlayScript();
void StopPlayScript();

}  // namespace varune::app
