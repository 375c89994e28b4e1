#pragma once
// The reader shared by the small definition texts of the renderer (material
// extensions beside a mesh, a field's "_env.txt"). The base class owns the
// text, cuts it into tokens, skips "//" comments up to the line end,
// classifies tokens and composes error lines that name the reader, the file
// and the line. A subclass supplies Parse and keeps what it reads.
//
// Tokens are separated by ", \t\r\n"; runs of separators give no empty
// token. A token that starts with '"' runs to the next '"' (separators
// inside belong to it, no escapes) or to the end of the text. "//" starts a
// comment only at the start of a token. Texts are CP932: a double-byte
// character is never cut.
//
// The tokenizer's position belongs to the reader, so readers on different
// threads do not disturb each other; one reader is used by one thread.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class CTextLoader {
 public:
  explicit CTextLoader(const char* reader_name);
  virtual ~CTextLoader();
  CTextLoader(const CTextLoader&) = delete;
  CTextLoader& operator=(const CTextLoader&) = delete;

  // Writes the message to the log as one line (not as a format).
  virtual void Report(const char* message);
  virtual const char* Delimiters();
  virtual bool IsComment(const char* token);
  virtual bool IsDirective(const char* token);
  // The number tests look at the first character only: a digit, '+' or
  // '-' (and '.' for a real).
  virtual bool IsNumberStart(const char* token);
  virtual bool IsNumberChar(const char* token);
  // Reads the whole text from its first token (null for an empty text).
  virtual bool Parse(const char* first) = 0;
  // Loads the file (disk first, then the archives; a missing file is
  // logged by the file layer) and parses it. False when nothing was loaded
  // or the parse failed.
  virtual bool LoadFile(const char* name);

  // Parses a copy of the bytes; returns what Parse returned. Tokens point
  // into a working copy that is gone when SetText returns.
  bool SetText(const void* data, std::size_t length);
  // The next token (or the put-back one again); null at the end.
  const char* NextToken();
  // The current token is read again by the next NextToken.
  void PutBack() { pushed_back = 1; }
  // Logs "<name>: error: file(<file>): line(<n>): " and the message, the
  // line being that of the current token (the last line at the end of the
  // text). A parser's last act before it returns false.
  void Error(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Line of a byte offset in `text` (1-based); an offset past the text
  // gives the last line (line ends + 1).
  int LineOf(std::size_t offset) const;

  // Argument helpers of the parsers. A required argument is the next token
  // when it is there, is no directive and passes its test (IsNumberStart
  // for an int, IsNumberChar for a real); false otherwise. An optional one
  // returns 1 when read, 0 when the text ended or a directive came (put
  // back), -1 for a token that fails its number test.
  bool ReadInt(int* out);
  bool ReadReal(float* out);
  bool ReadName(const char** out);
  int ReadOptionalInt(int* out);
  int ReadOptionalReal(float* out);
  // The current token for a message: "null" at the end of the text.
  const char* Quoted() const { return token ? token : "null"; }

  std::string name;       // the reader's class name in messages
  std::string file_name;  // "*" until a file was loaded
  std::vector<char> text; // the last text, with two NUL bytes after it
  char* work = nullptr;   // the working copy while SetText runs
  char* token = nullptr;  // current token in `work`; null at the end
  int pushed_back = 0;

 private:
  char* TokenizeText(char* start, const char* delimiters);
  void SkipComments();

  char* position_ = nullptr;  // where the tokenizer goes on
  std::size_t work_size_ = 0; // bytes of `work`, the two NULs included
};

// Integer and real values of tokens that passed their number test, read
// like atoi and atof (the longest valid prefix; nothing valid gives 0). An
// integer outside the 32-bit range is clamped to it; a real beyond the float
// range becomes an infinity.
int TextTokenInt(const char* token);
float TextTokenReal(const char* token);

// The words both definition formats know: the material keywords with their
// value words, then the field keywords with theirs. Index in the table, or
// -1; compared without regard to ASCII case.
enum TextKeyword : int {
  kKwTexture, kKwMaterial, kKwBlend, kKwLayer, kKwZEnable, kKwZWrite, kKwCull, kKwPoket, kKwClip,
  kKwTrans, kKwWater, kKwReflect, kKwReflectCaster, kKwBump, kKwBumpMap, kKwCubeMap, kKwNormalMap,
  kKwMulti, kKwScroll, kKwAnime, kKwCaster, kKwReceiver, kKwZBias, kKwTrace, kKwEffectOnly,
  kKwNormalLight, kKwFogDisable, kKwLightDisable,
  // "@blend" words, in blend class order (0..14).
  kWordNone, kWordCopy, kWordCopyA, kWordCopyM, kWordMask, kWordStep, kWordMulti, kWordAnti,
  kWordAlpha0, kWordAlpha, kWordAlpha2, kWordAlpha3, kWordAdd0, kWordAdd, kWordSub,
  // "@zenable", "@zwrite" and "@cull" words ("none" is shared with "@blend").
  kWordTrue, kWordFalse, kWordUseW, kWordOnly, kWordCw, kWordCcw, kWordCwCcw, kWordCcwCw,
  // Field keywords.
  kKwTitle, kKwBgImage, kKwBgColor, kKwBgForm, kKwSky, kKwCamera, kKwCameraPos, kKwCameraAxis,
  kKwCameraAngle, kKwCameraZoom, kKwCameraSpeed, kKwCameraOffset, kKwPerspective, kKwLight,
  kKwLightDiffuse, kKwLightSpecular, kKwLightAmbient, kKwLightDir, kKwAmbient, kKwSpecular, kKwFog,
  kKwShadow, kKwShadowMap, kKwGlare,
  // "@bg_form" words.
  kWordFlat, kWordPipe, kWordSphere, kWordLandscape,
  kTextKeywordCount
};
int FindTextKeyword(const char* token);
std::string_view TextKeywordName(int keyword);

// A message of the definition readers (UTF-8 in the source) as CP932.
std::string TextLoaderMessage(std::string_view utf8);
