/*
 * Turns the text of an effect file into an EffectFileDesc, and turns that description into uniform
 * lists and GLSL source. ParseEffectFile runs a line-based Parser that fills the description in
 * file order and stops at the first error, which it reports with its line number. EffectUniforms
 * and EffectStageCode then read the finished description; both skip texture parameters, because
 * shaders reach textures through samplers. The line number stored with each code block does double
 * duty: zero means the block is absent, and any other value gives the shader compiler its place in
 * the effect file.
 */
#include "render/effect_file.h"

#include <charconv>
#include <cstring>
#include <string_view>

namespace {

// A row of the state tables. The value is held as a plain DWORD so that one Lookup serves both
// tables; the parser casts it back to the proper enum.
struct NamedValue {
  const char* name;
  DWORD value;
};

// The render states a pass may set, spelled as the D3DRS_ constants without their prefix. Matching
// is exact, so "ZEnable" is refused, and a state without a row here cannot be used in an effect
// file.
constexpr NamedValue kRenderStates[] = {
    {"ZENABLE", D3DRS_ZENABLE},
    {"FILLMODE", D3DRS_FILLMODE},
    {"SHADEMODE", D3DRS_SHADEMODE},
    {"ZWRITEENABLE", D3DRS_ZWRITEENABLE},
    {"ALPHATESTENABLE", D3DRS_ALPHATESTENABLE},
    {"LASTPIXEL", D3DRS_LASTPIXEL},
    {"SRCBLEND", D3DRS_SRCBLEND},
    {"DESTBLEND", D3DRS_DESTBLEND},
    {"CULLMODE", D3DRS_CULLMODE},
    {"ZFUNC", D3DRS_ZFUNC},
    {"ALPHAREF", D3DRS_ALPHAREF},
    {"ALPHAFUNC", D3DRS_ALPHAFUNC},
    {"DITHERENABLE", D3DRS_DITHERENABLE},
    {"ALPHABLENDENABLE", D3DRS_ALPHABLENDENABLE},
    {"FOGENABLE", D3DRS_FOGENABLE},
    {"SPECULARENABLE", D3DRS_SPECULARENABLE},
    {"FOGCOLOR", D3DRS_FOGCOLOR},
    {"FOGTABLEMODE", D3DRS_FOGTABLEMODE},
    {"FOGSTART", D3DRS_FOGSTART},
    {"FOGEND", D3DRS_FOGEND},
    {"FOGDENSITY", D3DRS_FOGDENSITY},
    {"RANGEFOGENABLE", D3DRS_RANGEFOGENABLE},
    {"STENCILENABLE", D3DRS_STENCILENABLE},
    {"STENCILFAIL", D3DRS_STENCILFAIL},
    {"STENCILZFAIL", D3DRS_STENCILZFAIL},
    {"STENCILPASS", D3DRS_STENCILPASS},
    {"STENCILFUNC", D3DRS_STENCILFUNC},
    {"STENCILREF", D3DRS_STENCILREF},
    {"STENCILMASK", D3DRS_STENCILMASK},
    {"STENCILWRITEMASK", D3DRS_STENCILWRITEMASK},
    {"TEXTUREFACTOR", D3DRS_TEXTUREFACTOR},
    {"CLIPPING", D3DRS_CLIPPING},
    {"LIGHTING", D3DRS_LIGHTING},
    {"AMBIENT", D3DRS_AMBIENT},
    {"FOGVERTEXMODE", D3DRS_FOGVERTEXMODE},
    {"COLORVERTEX", D3DRS_COLORVERTEX},
    {"NORMALIZENORMALS", D3DRS_NORMALIZENORMALS},
    {"CLIPPLANEENABLE", D3DRS_CLIPPLANEENABLE},
    {"POINTSIZE", D3DRS_POINTSIZE},
    {"MULTISAMPLEANTIALIAS", D3DRS_MULTISAMPLEANTIALIAS},
    {"COLORWRITEENABLE", D3DRS_COLORWRITEENABLE},
    {"BLENDOP", D3DRS_BLENDOP},
    {"SCISSORTESTENABLE", D3DRS_SCISSORTESTENABLE},
    {"SLOPESCALEDEPTHBIAS", D3DRS_SLOPESCALEDEPTHBIAS},
    {"TWOSIDEDSTENCILMODE", D3DRS_TWOSIDEDSTENCILMODE},
    {"CCW_STENCILFAIL", D3DRS_CCW_STENCILFAIL},
    {"CCW_STENCILZFAIL", D3DRS_CCW_STENCILZFAIL},
    {"CCW_STENCILPASS", D3DRS_CCW_STENCILPASS},
    {"CCW_STENCILFUNC", D3DRS_CCW_STENCILFUNC},
    {"BLENDFACTOR", D3DRS_BLENDFACTOR},
    {"DEPTHBIAS", D3DRS_DEPTHBIAS},
    {"SEPARATEALPHABLENDENABLE", D3DRS_SEPARATEALPHABLENDENABLE},
    {"SRCBLENDALPHA", D3DRS_SRCBLENDALPHA},
    {"DESTBLENDALPHA", D3DRS_DESTBLENDALPHA},
    {"BLENDOPALPHA", D3DRS_BLENDOPALPHA},
};

// The states allowed after a sampler's texture, each written as one word such as MINFILTER=2.
constexpr NamedValue kSamplerStates[] = {
    {"ADDRESSU", D3DSAMP_ADDRESSU},       {"ADDRESSV", D3DSAMP_ADDRESSV},
    {"ADDRESSW", D3DSAMP_ADDRESSW},       {"BORDERCOLOR", D3DSAMP_BORDERCOLOR},
    {"MAGFILTER", D3DSAMP_MAGFILTER},     {"MINFILTER", D3DSAMP_MINFILTER},
    {"MIPFILTER", D3DSAMP_MIPFILTER},     {"MIPMAPLODBIAS", D3DSAMP_MIPMAPLODBIAS},
    {"MAXMIPLEVEL", D3DSAMP_MAXMIPLEVEL}, {"MAXANISOTROPY", D3DSAMP_MAXANISOTROPY},
};

struct TypeName {
  const char* name;
  EffectParameterType type;
};
// The type words of a parameter line. A type also needs its cases in EffectParameterWords and
// EffectGlslType.
constexpr TypeName kTypes[] = {
    {"float", EffectParameterType::Float},    {"float2", EffectParameterType::Float2},
    {"float3", EffectParameterType::Float3},  {"float4", EffectParameterType::Float4},
    {"float4x4", EffectParameterType::Matrix}, {"int", EffectParameterType::Int},
    {"int2", EffectParameterType::Int2},      {"int3", EffectParameterType::Int3},
    {"int4", EffectParameterType::Int4},      {"bool", EffectParameterType::Bool},
    {"texture", EffectParameterType::Texture},
};

bool Blank(char c) { return c == ' ' || c == '\t'; }

// Carriage returns are stripped along with blanks, so files with CRLF line ends parse like those
// with LF alone.
std::string_view Trim(std::string_view s) {
  while (!s.empty() && (Blank(s.front()) || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (Blank(s.back()) || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Only spaces and tabs separate words, so "x = 1" gives three words and "x=1" just one. The
// results are views into the parsed text and must not outlive it.
std::vector<std::string_view> Words(std::string_view s) {
  std::vector<std::string_view> words;
  std::size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && Blank(s[i])) ++i;
    const std::size_t start = i;
    while (i < s.size() && !Blank(s[i])) ++i;
    if (i > start) words.push_back(s.substr(start, i - start));
  }
  return words;
}

// Letters, digits and underscores, with no digit in front. Names are pasted into GLSL declarations
// as they stand, so this check keeps other characters out of the generated source.
bool Identifier(std::string_view s) {
  if (s.empty() || s.size() > kMaxEffectName) return false;
  for (std::size_t i = 0; i < s.size(); ++i) {
    const char c = s[i];
    const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_';
    if (!letter && !(i > 0 && c >= '0' && c <= '9')) return false;
  }
  return true;
}

bool ParseUnsigned(std::string_view s, std::uint64_t* out) {
  int base = 10;
  // The length test leaves a bare "0x" to the decimal branch, where the trailing x makes it fail.
  if (s.size() > 2 && s[0] == '0' && (s[1] == 'x' || s[1] == 'X')) {
    s.remove_prefix(2);
    base = 16;
  }
  if (s.empty()) return false;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), *out, base);
  // The whole word must be used up and fit 64 bits: "12a" fails although from_chars reads 12 from
  // it, and so does a number that overflows.
  return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// A state value: a number that fits 32 bits (negative ones wrap), TRUE or FALSE.
bool ParseStateValue(std::string_view s, DWORD* out) {
  if (s == "TRUE" || s == "true") {
    *out = 1;
    return true;
  }
  if (s == "FALSE" || s == "false") {
    *out = 0;
    return true;
  }
  bool negative = false;
  if (!s.empty() && s[0] == '-') {
    negative = true;
    // Only one sign is taken off. from_chars accepts no minus for an unsigned type, so "--1" fails
    // below.
    s.remove_prefix(1);
  }
  std::uint64_t v = 0;
  // Negative numbers go down to -2147483648 and positive ones up to 4294967295. "-1" is read as 1
  // and then subtracted from 0, giving 0xFFFFFFFF.
  if (!ParseUnsigned(s, &v) || v > 0xFFFFFFFFull || (negative && v > 0x80000000ull)) return false;
  *out = negative ? static_cast<DWORD>(0u - static_cast<DWORD>(v)) : static_cast<DWORD>(v);
  return true;
}

// Turns one word of a parameter's value into the 32 bits stored for it: 0 or 1 for a bool, the
// wrapped integer for the int types, and the float's bit pattern for the rest.
bool ParseWord(std::string_view s, EffectParameterType type, std::uint32_t* out) {
  if (type == EffectParameterType::Bool) {
    if (s == "true" || s == "TRUE" || s == "1") {
      *out = 1;
      return true;
    }
    if (s == "false" || s == "FALSE" || s == "0") {
      *out = 0;
      return true;
    }
    return false;
  }
  // Relies on Int to Int4 being consecutive in the enum.
  if (type >= EffectParameterType::Int && type <= EffectParameterType::Int4) {
    DWORD v = 0;
    // ParseStateValue would take the truth words as 1 and 0, so they are refused here first; they
    // are values for bool parameters only.
    if (s == "TRUE" || s == "FALSE" || s == "true" || s == "false" || !ParseStateValue(s, &v)) return false;
    *out = v;
    return true;
  }
  float f = 0.0f;
  const auto r = std::from_chars(s.data(), s.data() + s.size(), f);
  // A leftover character fails the word, so "1.0" is good and "1.0f" is not.
  if (r.ec != std::errc() || r.ptr != s.data() + s.size()) return false;
  // Copies the bits without converting: 1.0 is stored as 0x3F800000.
  std::memcpy(out, &f, 4);
  return true;
}

template <std::size_t N>
bool Lookup(const NamedValue (&table)[N], std::string_view name, DWORD* out) {
  for (const NamedValue& e : table) {
    if (name == e.name) {
      *out = e.value;
      return true;
    }
  }
  return false;
}

// A single-use reader over text it does not own, so the data must stay in place while Run works.
// It writes straight into the caller's description, which is therefore half filled after a
// failure; ParseEffectFile clears it then.
class Parser {
 public:
  Parser(const char* data, std::size_t size, EffectFileDesc* out) : text_(data, size), out_(out) {}

  bool Run(std::string* errors) {
    const bool ok = Parse();
    if (!ok && errors) *errors = error_;
    return ok;
  }

 private:
  // Returns false so that a rule can report and leave in one statement. Callers pass the false
  // straight up, which keeps the first message from being overwritten.
  bool Fail(int line, const std::string& message) {
    error_ = "memory(" + std::to_string(line) + "): error: " + message + "\n";
    return false;
  }

  // Steps over one line and counts it, so line_ is the 1-based number of the line just returned.
  // The last line needs no newline, and a newline at the very end does not produce an extra empty
  // line.
  bool NextLine(std::string_view* line) {
    if (pos_ >= text_.size()) return false;
    const std::size_t end = text_.find('\n', pos_);
    const std::size_t stop = end == std::string_view::npos ? text_.size() : end;
    *line = text_.substr(pos_, stop - pos_);
    pos_ = end == std::string_view::npos ? text_.size() : end + 1;
    ++line_;
    return true;
  }

  // Reads a code block after a line ending in "<<<".
  bool Block(std::string* code, int* firstLine) {
    // Kept for the error message: a block that is never closed is reported where it was opened,
    // not at the end of the file.
    const int opened = line_;
    *firstLine = line_ + 1;
    std::string_view l;
    while (NextLine(&l)) {
      // The closing mark may be indented but must stand alone on its line. Other lines are copied
      // raw, including blank ones and comments, so that line numbers within the block stay true.
      if (Trim(l) == ">>>") return true;
      code->append(l.data(), l.size());
      // Drops the carriage return of a CRLF line, so stored code has plain newlines.
      if (!code->empty() && code->back() == '\r') code->pop_back();
      code->push_back('\n');
    }
    return Fail(opened, "code block without \">>>\"");
  }

  int FindParameter(std::string_view name) const {
    for (std::size_t i = 0; i < out_->parameters.size(); ++i) {
      if (out_->parameters[i].name == name) return static_cast<int>(i);
    }
    return -1;
  }
  // Parameters and samplers share one set of names, because both become uniforms in the same GLSL
  // source.
  bool NameTaken(std::string_view name) const {
    if (FindParameter(name) >= 0) return true;
    for (const auto& s : out_->samplers) {
      if (s.name == name) return true;
    }
    return false;
  }

  // Takes the words of a line such as "parameter float3 tint = 1 0 0": the type is w[1], the name
  // with an optional array size is w[2], and the values start at w[4].
  bool Parameter(const std::vector<std::string_view>& w) {
    if (w.size() < 3) return Fail(line_, "parameter needs a type and a name");
    if (out_->parameters.size() >= kMaxEffectParameters) return Fail(line_, "too many parameters");
    EffectParameterDesc p;
    bool typed = false;
    for (const TypeName& t : kTypes) {
      if (w[1] == t.name) {
        p.type = t.type;
        typed = true;
      }
    }
    if (!typed) return Fail(line_, "unknown parameter type \"" + std::string(w[1]) + "\"");
    std::string_view name = w[2];
    if (const std::size_t open = name.find('['); open != std::string_view::npos) {
      if (name.back() != ']') return Fail(line_, "bad array size");
      std::uint64_t n = 0;
      // For "bones[4]" the bracket is at 5 and the length is 8, so one character from position 6
      // is read: "4". Empty brackets give an empty string, which ParseUnsigned refuses.
      if (!ParseUnsigned(name.substr(open + 1, name.size() - open - 2), &n) || n == 0 || n > kMaxEffectArray) {
        return Fail(line_, "bad array size");
      }
      p.count = static_cast<UINT>(n);
      // Noted apart from the count, so that an array of size 1 is still declared as an array in
      // GLSL.
      p.array = true;
      name = name.substr(0, open);
    }
    if (!Identifier(name)) return Fail(line_, "bad name \"" + std::string(name) + "\"");
    if (NameTaken(name)) return Fail(line_, "\"" + std::string(name) + "\" is declared twice");
    p.name = std::string(name);
    // A float4 array of 2 needs 4 * 2 = 8 words; a texture needs none.
    const UINT words = EffectParameterWords(p.type) * p.count;
    if (p.type == EffectParameterType::Texture) {
      if (p.array || w.size() > 3) return Fail(line_, "a texture takes no size or value");
    } else {
      // Values left out stay zero: a float3 given "= 1 2" holds 1, 2 and 0.
      p.values.assign(words, 0);
      if (w.size() > 3) {
        if (w[3] != "=") return Fail(line_, "expected \"=\" before the value");
        if (w.size() - 4 > words) return Fail(line_, "too many values");
        for (std::size_t i = 4; i < w.size(); ++i) {
          if (!ParseWord(w[i], p.type, &p.values[i - 4])) {
            return Fail(line_, "bad value \"" + std::string(w[i]) + "\"");
          }
        }
      }
    }
    out_->parameters.push_back(std::move(p));
    return true;
  }

  bool Sampler(const std::vector<std::string_view>& w) {
    if (w.size() < 4) return Fail(line_, "sampler needs a name, a kind and a texture");
    if (out_->samplers.size() >= kMaxEffectSamplers) return Fail(line_, "too many samplers");
    if (!Identifier(w[1])) return Fail(line_, "bad name \"" + std::string(w[1]) + "\"");
    if (NameTaken(w[1])) return Fail(line_, "\"" + std::string(w[1]) + "\" is declared twice");
    EffectSamplerDesc s;
    s.name = std::string(w[1]);
    if (w[2] == "cube") {
      s.cube = true;
    } else if (w[2] != "2d") {
      return Fail(line_, "sampler kind is 2d or cube");
    }
    // Looks only at parameters read so far, so a texture has to be declared above the samplers
    // that use it.
    const int t = FindParameter(w[3]);
    if (t < 0 || out_->parameters[static_cast<std::size_t>(t)].type != EffectParameterType::Texture) {
      return Fail(line_, "\"" + std::string(w[3]) + "\" is no texture parameter");
    }
    // An index and not a pointer, since the parameter vector may still grow and move its elements.
    s.texture = static_cast<UINT>(t);
    // Stages follow the order of declaration: the first sampler gets 0, the next 1.
    s.stage = static_cast<UINT>(out_->samplers.size());
    for (std::size_t i = 4; i < w.size(); ++i) {
      const std::size_t eq = w[i].find('=');
      DWORD type = 0, value = 0;
      // The name, the equals sign and the value must form one word; with blanks around the sign
      // this lookup fails.
      if (eq == std::string_view::npos || !Lookup(kSamplerStates, w[i].substr(0, eq), &type)) {
        return Fail(line_, "unknown sampler state \"" + std::string(w[i]) + "\"");
      }
      if (!ParseStateValue(w[i].substr(eq + 1), &value)) return Fail(line_, "bad value in \"" + std::string(w[i]) + "\"");
      s.states.emplace_back(static_cast<D3DSAMPLERSTATETYPE>(type), value);
    }
    out_->samplers.push_back(std::move(s));
    return true;
  }

  // Reads the file line by line, with the open technique and pass as its only context. Parameter,
  // sampler and shared lines leave that context alone, so a state line after them still belongs to
  // the pass opened before.
  bool Parse() {
    if (text_.find('\0') != std::string_view::npos) {
      // Report the line of the first NUL byte.
      const std::size_t at = text_.find('\0');
      int line = 1;
      // Lines have not been counted yet at this point, so the number is 1 plus the newlines before
      // the byte.
      for (std::size_t i = 0; i < at; ++i) line += text_[i] == '\n';
      return Fail(line, "NUL byte");
    }
    bool header = false;
    EffectTechniqueDesc* technique = nullptr;
    EffectPassDesc* pass = nullptr;
    std::string_view raw;
    while (NextLine(&raw)) {
      const std::string_view l = Trim(raw);
      // Comments are recognised only at the start of a line; after other words, "//" would be read
      // as one more word.
      if (l.empty() || l.substr(0, 2) == "//") continue;
      const auto w = Words(l);
      // There is a first word, because a trimmed line that is not empty starts with a non-blank
      // character.
      const std::string_view key = w[0];
      if (!header) {
        if (key != "effect" || w.size() != 2 || w[1] != "1") return Fail(line_, "expected \"effect 1\"");
        header = true;
        continue;
      }
      const bool opensBlock = w.size() == 2 && w[1] == "<<<";
      if (key == "parameter") {
        if (!Parameter(w)) return false;
      } else if (key == "sampler") {
        if (!Sampler(w)) return false;
      } else if (key == "shared") {
        if (!opensBlock) return Fail(line_, "expected \"shared <<<\"");
        if (out_->sharedLine) return Fail(line_, "a second shared block");
        if (!Block(&out_->shared, &out_->sharedLine)) return false;
      } else if (key == "technique") {
        if (w.size() != 2 || !Identifier(w[1])) return Fail(line_, "technique needs a name");
        if (out_->techniques.size() >= kMaxEffectTechniques) return Fail(line_, "too many techniques");
        for (const auto& t : out_->techniques) {
          if (t.name == w[1]) return Fail(line_, "technique \"" + std::string(w[1]) + "\" is declared twice");
        }
        out_->techniques.emplace_back();
        // Taken afresh after each emplace_back, which may move the earlier elements.
        technique = &out_->techniques.back();
        technique->name = std::string(w[1]);
        // Closes the previous technique's pass, so a state or code block cannot slip into it
        // before the new technique has a pass of its own.
        pass = nullptr;
      } else if (key == "pass") {
        if (!technique) return Fail(line_, "pass outside a technique");
        if (w.size() != 2 || !Identifier(w[1])) return Fail(line_, "pass needs a name");
        if (technique->passes.size() >= kMaxEffectPasses) return Fail(line_, "too many passes");
        for (const auto& p : technique->passes) {
          if (p.name == w[1]) return Fail(line_, "pass \"" + std::string(w[1]) + "\" is declared twice");
        }
        technique->passes.emplace_back();
        pass = &technique->passes.back();
        pass->name = std::string(w[1]);
      } else if (key == "state") {
        if (!pass) return Fail(line_, "state outside a pass");
        DWORD state = 0, value = 0;
        if (w.size() != 3 || !Lookup(kRenderStates, w[1], &state)) {
          return Fail(line_, "unknown render state \"" + (w.size() > 1 ? std::string(w[1]) : std::string()) + "\"");
        }
        if (!ParseStateValue(w[2], &value)) return Fail(line_, "bad value \"" + std::string(w[2]) + "\"");
        pass->states.emplace_back(static_cast<D3DRENDERSTATETYPE>(state), value);
      } else if (key == "vertex" || key == "fragment") {
        if (!pass) return Fail(line_, std::string(key) + " code outside a pass");
        if (!opensBlock) return Fail(line_, "expected \"" + std::string(key) + " <<<\"");
        const bool vertex = key == "vertex";
        // The stored first line is at least 2, as the opening line comes before it, so non-zero
        // tells that the block was given, even an empty one.
        if (vertex ? pass->vertexLine : pass->fragmentLine) return Fail(line_, "a second " + std::string(key) + " block");
        if (!Block(vertex ? &pass->vertex : &pass->fragment, vertex ? &pass->vertexLine : &pass->fragmentLine)) {
          return false;
        }
      } else {
        return Fail(line_, "unknown keyword \"" + std::string(key) + "\"");
      }
    }
    if (!header) return Fail(line_ ? line_ : 1, "expected \"effect 1\"");
    if (out_->techniques.empty()) return Fail(line_, "no technique");
    // These checks have to wait for the end of the file, since a pass may get its blocks in either
    // order; the line reported is the last one read.
    for (const auto& t : out_->techniques) {
      if (t.passes.empty()) return Fail(line_, "technique \"" + t.name + "\" has no pass");
      for (const auto& p : t.passes) {
        if (!p.vertexLine || !p.fragmentLine) {
          return Fail(line_, "pass \"" + p.name + "\" of \"" + t.name + "\" needs vertex and fragment code");
        }
      }
    }
    return true;
  }

  std::string_view text_;
  EffectFileDesc* out_;
  std::size_t pos_ = 0;
  int line_ = 0;
  std::string error_;
};

}  // namespace

// The number of 32-bit words in one element of the type. It sizes the stored values and also gives
// the column count of non-matrix uniforms.
UINT EffectParameterWords(EffectParameterType type) {
  switch (type) {
    case EffectParameterType::Float: return 1;
    case EffectParameterType::Float2: return 2;
    case EffectParameterType::Float3: return 3;
    case EffectParameterType::Float4: return 4;
    case EffectParameterType::Matrix: return 16;
    case EffectParameterType::Int: return 1;
    case EffectParameterType::Int2: return 2;
    case EffectParameterType::Int3: return 3;
    case EffectParameterType::Int4: return 4;
    case EffectParameterType::Bool: return 1;
    case EffectParameterType::Texture: return 0;
  }
  return 0;
}

const char* EffectGlslType(EffectParameterType type) {
  switch (type) {
    case EffectParameterType::Float: return "float";
    case EffectParameterType::Float2: return "vec2";
    case EffectParameterType::Float3: return "vec3";
    case EffectParameterType::Float4: return "vec4";
    case EffectParameterType::Matrix: return "mat4";
    case EffectParameterType::Int: return "int";
    case EffectParameterType::Int2: return "ivec2";
    case EffectParameterType::Int3: return "ivec3";
    case EffectParameterType::Int4: return "ivec4";
    case EffectParameterType::Bool: return "bool";
    case EffectParameterType::Texture: return "";
  }
  return "";
}

// The description is reset at the start and again on failure, so callers get either a complete
// effect or an empty one. Empty input fails on the missing header; null data with a non-zero size
// fails without a message.
bool ParseEffectFile(const void* data, std::size_t size, EffectFileDesc* out, std::string* errors) {
  if (errors) errors->clear();
  if (!out) return false;
  *out = {};
  if (!data && size) return false;
  Parser parser(static_cast<const char*>(data), size, out);
  if (!parser.Run(errors)) {
    *out = {};
    return false;
  }
  return true;
}

// Lists parameters first and samplers after them, the order in which EffectStageCode declares
// them.
std::vector<sys::gfx::UniformDesc> EffectUniforms(const EffectFileDesc& effect) {
  using sys::gfx::UniformType;
  std::vector<sys::gfx::UniformDesc> uniforms;
  for (const EffectParameterDesc& p : effect.parameters) {
    if (p.type == EffectParameterType::Texture) continue;
    sys::gfx::UniformDesc u;
    u.name = p.name;
    u.count = p.count;
    if (p.type == EffectParameterType::Matrix) {
      u.type = UniformType::Matrix;
    } else if (p.type >= EffectParameterType::Int) {
      u.type = UniformType::Int;
      u.columns = static_cast<std::uint8_t>(EffectParameterWords(p.type));
    } else {
      u.type = UniformType::Float;
      u.columns = static_cast<std::uint8_t>(EffectParameterWords(p.type));
    }
    uniforms.push_back(std::move(u));
  }
  for (const EffectSamplerDesc& s : effect.samplers) {
    sys::gfx::UniformDesc u;
    u.name = s.name;
    u.type = s.cube ? UniformType::SamplerCube : UniformType::Sampler2D;
    uniforms.push_back(std::move(u));
  }
  return uniforms;
}

// Builds one stage's source: uniform declarations, the shared block if there is one, then the
// pass's own code. Both stages declare the same uniforms, whether they use them or not.
std::string EffectStageCode(const EffectFileDesc& effect, const EffectPassDesc& pass, bool fragment) {
  std::string code;
  for (const EffectParameterDesc& p : effect.parameters) {
    if (p.type == EffectParameterType::Texture) continue;
    code += "uniform ";
    code += EffectGlslType(p.type);
    code += ' ';
    code += p.name;
    if (p.array) code += "[" + std::to_string(p.count) + "]";
    code += ";\n";
  }
  for (const EffectSamplerDesc& s : effect.samplers) {
    code += s.cube ? "uniform samplerCube " : "uniform sampler2D ";
    code += s.name + ";\n";
  }
  if (effect.sharedLine) {
    // Numbers the code by its place in the effect file, so that compiler messages do not count the
    // generated declarations. The directive needs a line of its own, which holds because
    // everything added before it ends in a newline.
    code += "#line " + std::to_string(effect.sharedLine) + "\n";
    code += effect.shared;
  }
  code += "#line " + std::to_string(fragment ? pass.fragmentLine : pass.vertexLine) + "\n";
  code += fragment ? pass.fragment : pass.vertex;
  return code;
}
