#pragma once
// The speakers of the story's voices: the first letters of a voice name
// choose a speaker row (its volume, its switch, its gender's switch), or
// the "other" slot when no row's prefix matches. The rows are the shell's
// speaker table, reached through a port; the "other" slot is kept here.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace varune::story {

// One speaker row as the voices read it.
struct speaker_slot_t {
  std::string value_name;  // the DWORD under "voice"; empty for "other"
  std::string prefix;      // case ignored; empty for "other"
  std::uint8_t female = 0;
  // Bits 0-15 the volume (signed), bit 16 the speaker off, bit 17 its
  // gender off.
  std::uint32_t value = 100;
  bool pending = true;  // no value stored yet
  int control = 0;
  std::uint8_t secret = 0;  // the voice page hides it until it is stored
};

// The shell's speaker table.
class speaker_rows_port_t {
 public:
  virtual ~speaker_rows_port_t() = default;
  virtual std::size_t count() = 0;
  virtual speaker_slot_t row(std::size_t i) = 0;
  virtual void store(std::size_t i, std::uint32_t value, bool pending) = 0;
  // The last voice of the row (`count()` stands for the "other" slot).
  virtual void remember(std::size_t i, std::string_view voice) = 0;
};
// Installs the port (null: none, every name falls to "other").
void install_speaker_rows(speaker_rows_port_t* port);
speaker_rows_port_t* speaker_rows();
// The "other" slot back to its start (tests, the end of the program).
void reset_other_speaker();

constexpr std::uint32_t kSpeakerOff = 0x10000u;
constexpr std::uint32_t kGenderOff = 0x20000u;

// The index of the first row whose prefix begins the name; the row count
// ("other") when none.
std::size_t speaker_slot_of(std::string_view name);
// The volume in percent at which a voice plays; 0: not played. A name
// starting with "_" plays at 100, one starting with "*" never. `remember`
// keeps it as the speaker's last voice. A row never stored gets 100 and is
// written under "voice" on its first use.
std::int32_t speaker_voice_volume(std::string_view name, bool remember);
// The level voices play at (0..10000): the voice channel after the master.
std::int32_t effective_voice_level();

}  // namespace varune::story
