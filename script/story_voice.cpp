/*
 * Turns a voice name into a playback volume. speaker_voice_volume finds the speaker's row by
 * prefix through the installed port, or uses a slot kept here, sets up a slot on its first use and
 * then applies the switch bits packed in its value. The port pointer and that slot are the shared
 * state; without a port the row count is 0, so no name finds a row.
 */
#include "script/story_voice.h"

#include <algorithm>

#include "platform/registry.h"
#include "platform/shell_settings.h"
#include "platform/volume_requests.h"
#include "vlib/sjis.h"

namespace varune::story {

namespace {

speaker_rows_port_t* g_rows = nullptr;

speaker_slot_t& other_slot() {
  static speaker_slot_t slot;
  return slot;
}

std::size_t row_count() { return g_rows ? g_rows->count() : 0; }

// The gender switch under "voice" ("male" or "female"), 1 when absent.
bool gender_on(std::uint8_t female) {
  std::uint32_t value = 1, size = 0;
  if (!ReadRegistryValue(HKEY_CURRENT_USER, "voice", female ? "female" : "male", &value, sizeof value, &size) ||
      size != 4) {
    return true;
  }
  return value != 0;
}

bool starts_with_prefix(std::string_view name, std::string_view prefix) {
  return name.size() >= prefix.size() && sjis::iequals(name.substr(0, prefix.size()), prefix);
}

}  // namespace

void install_speaker_rows(speaker_rows_port_t* port) { g_rows = port; }
speaker_rows_port_t* speaker_rows() { return g_rows; }
void reset_other_speaker() { other_slot() = speaker_slot_t{}; }

std::size_t speaker_slot_of(std::string_view name) {
  const std::size_t n = row_count();
  for (std::size_t i = 0; i < n; ++i) {
    const speaker_slot_t row = g_rows->row(i);
    // An empty prefix would match any name and hide the rows after it, so such rows are passed
    // over.
    if (!row.prefix.empty() && starts_with_prefix(name, row.prefix)) return i;
  }
  return n;
}

std::int32_t effective_voice_level() { return ApplyMasterVolume(StoryVoiceLevel); }

std::int32_t speaker_voice_volume(std::string_view name, bool remember) {
  if (name.empty()) return 0;
  if (name.front() == '_') return 100;
  const std::size_t i = speaker_slot_of(name);
  const bool named = i < row_count();
  if (remember && g_rows) g_rows->remember(i, name);
  // This is a copy: a change must go back through store() or into other_slot(), or it is lost.
  speaker_slot_t slot = named ? g_rows->row(i) : other_slot();
  if (slot.pending) {
    slot.pending = false;
    slot.value = 100;
    if (!gender_on(slot.female)) slot.value |= kGenderOff;
    if (named) {
      g_rows->store(i, slot.value, false);
      if (!slot.value_name.empty()) WriteRegistryDword("voice", slot.value_name.c_str(), slot.value);
    } else {
      other_slot() = slot;
    }
  }
  // Tested after the first-use setup, so a muted or "*" voice is still remembered and its slot
  // still gets a value.
  if (effective_voice_level() == 0 || name.front() == '*') return 0;
  if (slot.value & (kSpeakerOff | kGenderOff)) return 0;
  return static_cast<std::int16_t>(slot.value & 0xFFFFu);
}

}  // namespace varune::story
