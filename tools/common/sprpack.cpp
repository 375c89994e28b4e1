/*
 * Turns a line-based text description of a sprite into the bytes of a binary sprite file. Encode
 * first reads every line into lists of records and maps of overrides, then lays the sections out
 * in a fixed order and goes back to fill in positions known only later. Derived counts, offsets
 * and lengths can be replaced from the text, so a file can be made whose header disagrees with its
 * contents. Run hands Encode to the shared tool code as a callback.
 */
#include "tools/common/sprpack.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>

#include "tools/common/tool_files.h"

namespace sprpack {

namespace detail_sprpack {

struct Texture {
  std::string name;
  std::int32_t blend = 0;
};
// A negative offset or length means it is worked out from where the script lands when the file is
// laid out.
struct Anim {
  std::string name, script;
  long offset = -1, length = -1;
};

// Appends the low width bytes of v, lowest byte first: 0x1234 with width 2 adds 34 12. Higher bits
// are dropped, and a negative number cast to unsigned comes out in two's complement.
void Put(std::vector<std::uint8_t>& out, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}
// Overwrites bytes that must already exist; callers resize the buffer first.
void PutAt(std::vector<std::uint8_t>& out, std::size_t at, std::uint64_t v, int width) {
  for (int i = 0; i < width; ++i) out[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void PutF(std::vector<std::uint8_t>& out, float f) {
  std::uint32_t v;
  std::memcpy(&v, &f, 4);
  Put(out, v, 4);
}
// Succeeds only if the whole word is a number. Base 0 takes the base from the prefix, so 0x10 is
// 16 and 010 is 8.
bool Int(const std::string& s, long long* v) {
  if (s.empty()) return false;
  char* end = nullptr;
  *v = std::strtoll(s.c_str(), &end, 0);
  return *end == 0;
}

}  // namespace detail_sprpack

bool Encode(const std::string& text, std::vector<std::uint8_t>* out, std::string* message) {
  using namespace detail_sprpack;
  std::string version = "SPA5";
  std::vector<Texture> textures;
  std::vector<std::vector<std::uint8_t>> parts;
  std::vector<std::vector<std::int32_t>> points;
  std::vector<std::vector<std::uint8_t>> extras;
  std::vector<Anim> anims;
  std::map<std::string, long long> counts, offsets;
  long long truncate = -1;
  std::istringstream in(text);
  std::string line;
  int number = 0;
  auto fail = [&](const std::string& why) {
    *message = "sprpack: line " + std::to_string(number) + ": " + why + "\n";
    return false;
  };
  // Nothing is written to out in this loop, so a failing line leaves the caller's buffer as it
  // was.
  while (std::getline(in, line)) {
    ++number;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    const std::size_t hash = line.find('#');
    std::string body = line;
    std::istringstream words(line);
    std::string word;
    if (!(words >> word) || word[0] == '#') continue;
    // An anim line keeps its '#', since that may belong to the script; for other directives it
    // starts a comment.
    if (word != "anim" && hash != std::string::npos) body = line.substr(0, hash);
    std::istringstream fields(body);
    fields >> word;
    std::vector<std::string> args;
    for (std::string a; fields >> a;) args.push_back(a);
    std::vector<long long> n(args.size());
    // Parses the arguments from index from onward into n; earlier entries, such as a texture's
    // name, stay 0 there.
    auto ints = [&](std::size_t from) {
      for (std::size_t i = from; i < args.size(); ++i) {
        if (!Int(args[i], &n[i])) return false;
      }
      return true;
    };
    if (word == "version") {
      if (args.size() != 1 || args[0].size() != 4) return fail("version takes four characters");
      version = args[0];
    } else if (word == "texture") {
      if (args.size() != 2 || !ints(1)) return fail("texture <name> <blend>");
      // The name field is 252 bytes and zero-filled, so this limit keeps a terminating zero.
      if (args[0].size() > 251) return fail("texture name longer than 251 bytes");
      textures.push_back({args[0], static_cast<std::int32_t>(n[1])});
    } else if (word == "part") {
      if (args.size() != 8 || !ints(0)) return fail("part takes eight integers");
      std::vector<std::uint8_t> record;
      for (long long v : n) Put(record, static_cast<std::uint64_t>(v), 2);
      parts.push_back(record);
    } else if (word == "points") {
      if (!ints(0)) return fail("points takes integers");
      std::vector<std::int32_t> list;
      for (long long v : n) list.push_back(static_cast<std::int32_t>(v));
      points.push_back(list);
    } else if (word == "extra") {
      if (args.size() != 8) return fail("extra takes eight values");
      std::vector<std::uint8_t> record;
      Put(record, std::strtoul(args[0].c_str(), nullptr, 0), 2);
      Put(record, std::strtoul(args[1].c_str(), nullptr, 0), 2);
      for (int i = 2; i < 8; ++i) PutF(record, std::strtof(args[i].c_str(), nullptr));
      extras.push_back(record);
    } else if (word == "anim") {
      // The script is the raw rest of the line with only leading spaces removed, so its inner
      // spacing survives: "anim walk  a  #b" gives "a  #b".
      std::istringstream rest(line);
      std::string a, name;
      rest >> a >> name;
      if (name.empty() || name.size() > 31) return fail("anim <name of 1..31 bytes> <script>");
      std::string script;
      std::getline(rest, script);
      const std::size_t first = script.find_first_not_of(' ');
      script = first == std::string::npos ? std::string() : script.substr(first);
      anims.push_back({name, script});
    } else if (word == "count" || word == "offset") {
      if (args.size() != 2 || !ints(1)) return fail(word + " <section> <n>");
      (word == "count" ? counts : offsets)[args[0]] = n[1];
    } else if (word == "script") {
      if (args.size() != 3 || !ints(0)) return fail("script <index> <offset> <length>");
      // Indexes count from 0 over the animations read so far, so a script line must come after its
      // anim line.
      if (n[0] < 0 || n[0] >= static_cast<long long>(anims.size())) return fail("script names no animation");
      anims[n[0]].offset = static_cast<long>(n[1]);
      anims[n[0]].length = static_cast<long>(n[2]);
    } else if (word == "truncate") {
      if (args.size() != 1 || !ints(0)) return fail("truncate <n>");
      truncate = n[0];
    } else {
      return fail("unknown directive \"" + word + "\"");
    }
  }
  // The fourth character alone selects the offset table, while the points layouts below need an
  // exact version name or this flag.
  const bool table = version[3] == '5';
  const bool fixedPairs = version == "SPA3" || version == "SPX3";
  const bool counted = version == "SPA4" || version == "SPX4" || table;
  // An override changes only the number in the header: "count parts 9" with two part lines writes
  // 9, followed by two records.
  auto count = [&](const char* key, std::size_t real) {
    const auto it = counts.find(key);
    return static_cast<std::uint64_t>(it == counts.end() ? static_cast<long long>(real) : it->second);
  };
  std::vector<std::uint8_t>& o = *out;
  o.clear();
  o.insert(o.end(), version.begin(), version.end());
  Put(o, count("textures", textures.size()), 2);
  Put(o, count("parts", parts.size()), 2);
  Put(o, count("points", points.size()), 2);
  Put(o, count("anims", anims.size()), 2);
  std::size_t tableAt = 0;
  // Space for the section size and five offsets is reserved now and filled at the end, once the
  // sections have positions.
  if (table) {
    tableAt = o.size();
    o.resize(o.size() + 24, 0);
  }
  std::map<std::string, std::size_t> at;
  at["textures"] = o.size();
  for (const Texture& t : textures) {
    std::vector<std::uint8_t> record(256, 0);
    std::memcpy(record.data(), t.name.data(), t.name.size());
    o.insert(o.end(), record.begin(), record.end() - 4);
    Put(o, static_cast<std::uint32_t>(t.blend), 4);
  }
  at["points"] = o.size();
  if (fixedPairs || counted) {
    for (const auto& list : points) {
      if (fixedPairs) {
        // Exactly two values per list: a list of just 5 becomes 5 and 0x7fff7fff, and values past
        // the second are dropped.
        for (std::size_t i = 0; i < 2; ++i) Put(o, static_cast<std::uint32_t>(i < list.size() ? list[i] : 0x7fff7fff), 4);
      } else {
        Put(o, static_cast<std::uint32_t>(list.size()), 4);
        for (std::int32_t v : list) Put(o, static_cast<std::uint32_t>(v), 4);
      }
    }
  }
  at["parts"] = o.size();
  for (const auto& p : parts) o.insert(o.end(), p.begin(), p.end());
  // Offset 0 marks the section as absent.
  at["extras"] = 0;
  if (table && !extras.empty()) {
    at["extras"] = o.size();
    Put(o, extras.size(), 4);
    for (const auto& e : extras) o.insert(o.end(), e.begin(), e.end());
  }
  at["anims"] = o.size();
  const std::size_t animAt = o.size();
  // All 36-byte records are reserved before any script is appended, keeping them contiguous. With
  // two animations starting at 36, the first script lands at 108.
  o.resize(o.size() + anims.size() * 36, 0);
  for (std::size_t i = 0; i < anims.size(); ++i) {
    // Kept as an index because appending scripts can reallocate the buffer and invalidate
    // pointers.
    const std::size_t r = animAt + i * 36;
    std::memcpy(o.data() + r, anims[i].name.data(), anims[i].name.size());
    const std::size_t scriptAt = o.size();
    o.insert(o.end(), anims[i].script.begin(), anims[i].script.end());
    // Script offsets count from the start of the file, not from the animation section.
    PutAt(o, r + 32, anims[i].offset >= 0 ? anims[i].offset : scriptAt, 2);
    PutAt(o, r + 34, anims[i].length >= 0 ? anims[i].length : anims[i].script.size(), 2);
  }
  if (table) {
    static const char* kKeys[] = {"textures", "points", "parts", "extras", "anims"};
    const auto size = offsets.find("table");
    // The default 24 includes this size field itself: 4 bytes plus five offsets of 4.
    PutAt(o, tableAt, size == offsets.end() ? 24 : size->second, 4);
    for (int i = 0; i < 5; ++i) {
      const auto it = offsets.find(kKeys[i]);
      PutAt(o, tableAt + 4 + i * 4, static_cast<std::uint64_t>(it == offsets.end() ? at[kKeys[i]] : it->second), 4);
    }
  }
  // Cuts last, after every offset is filled in, so the table still describes the full layout. A
  // length beyond the end adds no padding.
  if (truncate >= 0 && static_cast<std::size_t>(truncate) < o.size()) o.resize(truncate);
  return true;
}

int Run(const std::vector<std::string>& args, std::string* message) {
  return toolfiles::PackTextFile("sprpack", "usage: sprpack <input.txt> <output.spr>\n", args, &Encode, message);
}

}  // namespace sprpack
