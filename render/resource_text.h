#pragma once
// Names of device resources: owned copies, the file-name part of a path and
// the case-insensitive path comparison of the resource lists. Paths are
// CP932: the trail byte of a double-byte character is never taken for a
// separator or a letter.
#include <string>

// A malloc'ed copy (free with std::free); null for null or when memory runs out.
char* CopyResourceText(const char* text);
// The part after the last '\\', '/' or ':' (the whole text when none).
const char* PathFileNamePart(const char* path);
// Equal ignoring the case of ASCII letters (false when either is null).
bool SamePathNoCase(const char* a, const char* b);
// The path with its ASCII letters lower-cased.
std::string LowerPathKey(const std::string& path);
