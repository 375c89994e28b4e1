#pragma once
// The log stream: a standard narrow output stream whose text goes to the log
// file. Text collects until the stream is flushed; a flush passes it to
// LogWriteA as it is, so lines carry their own CR LF (see log_end_line).
#include <ostream>
#include <streambuf>
#include <vector>

namespace varune::LOG {

class logstreambuf : public std::streambuf {
 public:
  logstreambuf();
  ~logstreambuf() override;

 protected:
  // Appends the character; the character 0 is dropped.
  int_type overflow(int_type ch) override;
  std::streamsize xsputn(const char* text, std::streamsize count) override;
  // Writes what is pending when logging is on, then empties it.
  int sync() override;

 private:
  std::vector<char> pending_;
};

// The program-wide log stream (made on first use). Any thread may write.
std::ostream& logstream();

// Ends a line of the log stream: CR, LF, then a flush.
std::ostream& log_end_line(std::ostream& stream);

}  // namespace varune::LOG
