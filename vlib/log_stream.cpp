/*
 * Collects log text in memory under one shared lock and hands it to LogWriteA on a flush. No put
 * area is set up, so single characters arrive through overflow() and blocks through xsputn().
 */
#include "vlib/log_stream.h"

#include "platform/log.h"
#include "vlib/critical_section.h"

namespace varune::LOG {

namespace {

critical_section_t& stream_lock() {
  static critical_section_t section;
  return section;
}

}  // namespace

// The lock is made first, so that it outlives the program-wide buffer.
logstreambuf::logstreambuf() {
  stream_lock();
  pending_.reserve(4096);
}

logstreambuf::~logstreambuf() { sync(); }

logstreambuf::int_type logstreambuf::overflow(int_type ch) {
  if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
  critical_section_lock_t lock(stream_lock());
  const char c = traits_type::to_char_type(ch);
  // A zero inside the text would end the string early, since sync() passes it on zero-terminated.
  if (c != '\0') pending_.push_back(c);
  return 0;
}

std::streamsize logstreambuf::xsputn(const char* text, std::streamsize count) {
  critical_section_lock_t lock(stream_lock());
  for (std::streamsize i = 0; i < count; ++i) {
    if (text[i] != '\0') pending_.push_back(text[i]);
  }
  return count;
}

int logstreambuf::sync() {
  critical_section_lock_t lock(stream_lock());
  if (pending_.empty()) return 0;
  pending_.push_back('\0');
  if (LogEnabled) LogWriteA(pending_.data());
  // Emptied even when logging is off, so unwritten text is discarded.
  pending_.clear();
  return 0;
}

std::ostream& logstream() {
  // Declared before the stream so that it is destroyed after it.
  static logstreambuf buffer;
  static std::ostream stream(&buffer);
  return stream;
}

std::ostream& log_end_line(std::ostream& stream) {
  stream.write("\r\n", 2);
  return stream.flush();
}

}  // namespace varune::LOG
