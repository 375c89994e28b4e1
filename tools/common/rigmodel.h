#pragma once
// rigmodel: looks into Rig2D model files.
#include <string>
#include <vector>

namespace rigmodel {

// The header, counts and sections of a rmd3 file, as text. False (with the
// reason in *out) when the bytes are too short for a header.
bool Dump(const std::string& bytes, std::string* out);

// The command line: rigmodel dump <file.rmd3>, or rigmodel demo <folder>
// (writes the demo character there). Returns the exit status;
// what it reports goes to *out.
int Run(const std::vector<std::string>& args, std::string* out);

}  // namespace rigmodel
