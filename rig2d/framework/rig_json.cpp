// The JSON tree's values and the parser.
#include "rig2d/framework/rig_json.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <system_error>

namespace rig2d::Utils {

namespace detail_rig_json {
// Turns raw bytes into a tree of values by recursive descent and answers look-ups on that tree.
// ParseBytes starts ParseValue, which hands containers to ParseArray and ParseObject; these call
// ParseValue again for their contents, and a successful step reports through end where its caller
// goes on. The whole descent shares error_: once it is set the parse fails, and partly built
// containers are freed on the way out. Look-ups that miss give the shared Null or ErrorValue, so
// StaticInitialize must run before parsing or reading, and documents must be gone before
// StaticRelease.
rigVector<Value*> g_empty_vector;
rigVector<rigString> g_empty_keys;

// Owners free their children through this because several trees may point at the same True and
// False; deleting those here would leave the other trees with dangling pointers.
void Release(Value* value) {
  if (value && !value->IsStatic()) RigDelete(value);
}

// Bytes strtod may take: sign, digits, point, exponent, hex, inf and nan.
bool NumberByte(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '.' || c == '+' ||
         c == '-' || c == '(' || c == ')' || c == '_';
}
// Narrowed as the hardware rounds, without the undefined conversion of a
// value that rounds beyond the float range (that gives an infinity).
float ToFloat(double value) {
  // FLT_MAX is 0x1.fffffep+127, so this is the midpoint between it and 2^128. A tie rounds to
  // even, which here is the infinity, hence >= and not >. NaN fails both tests and stays NaN in
  // the cast.
  constexpr double kOverflow = 0x1.ffffffp+127;  // FLT_MAX and half a step
  if (value >= kOverflow) return HUGE_VALF;
  if (value <= -kOverflow) return -HUGE_VALF;
  return static_cast<float>(value);
}
}  // namespace detail_rig_json

Value* Value::True = nullptr;
Value* Value::False = nullptr;
Value* Value::ErrorValue = nullptr;
Value* Value::Null = nullptr;

void Value::StaticInitialize() {
  // The checks keep existing objects on a repeated call, so pointers already held by trees stay
  // valid.
  if (!True) True = RigNew<Boolean>(true);
  if (!False) False = RigNew<Boolean>(false);
  if (!ErrorValue) ErrorValue = RigNew<Error>(rigString("ERROR"), true);
  if (!Null) Null = RigNew<NullValue>(true);
}

void Value::StaticRelease() {
  // Trees hold the True and False pointers and ask them IsStatic while being destroyed, so
  // documents must be deleted before this runs.
  RigDelete(True);
  RigDelete(False);
  RigDelete(ErrorValue);
  RigDelete(Null);
  True = False = ErrorValue = Null = nullptr;
  // Both containers are handed out in a form callers can change, so they may have been filled by
  // now.
  detail_rig_json::g_empty_keys.Clear();
  detail_rig_json::g_empty_vector.Clear();
}

rigVector<Value*>* Value::GetVector(rigVector<Value*>* default_value) {
  return default_value ? default_value : &detail_rig_json::g_empty_vector;
}

// Reached by kinds without an override, including a Map given an index. A key gives Null and an
// index gives ErrorValue; a further key on either gives Null, which keeps a chain going. The
// message stays in the shared object's text.
Value& Value::operator[](const char*) { return *Null->SetError("Error:type mismatch"); }
Value& Value::operator[](const rigString&) { return *Null->SetError("Error:type mismatch"); }
Value& Value::operator[](int) { return *ErrorValue->SetError("Error:type mismatch"); }
rigVector<rigString>& Value::GetKeys() { return detail_rig_json::g_empty_keys; }

// Writes the text into this object but returns Null; the two are the same object when called
// through Null, as above. Error overrides this to return itself.
Value* Value::SetError(const char* text) {
  text_ = text;
  return Null;
}

int Float::ToInt(int) {
  // NaN is unequal to itself; converting it to int would be undefined.
  if (value_ != value_) return 0;
  // 2147483648 is 2^31 and exact as a float. The next float below it is 2147483520, so a value
  // that passes both range tests fits an int.
  if (value_ >= 2147483648.0f) return 2147483647;
  // Written as a subtraction because 2147483648 alone does not fit an int literal.
  if (value_ <= -2147483648.0f) return -2147483647 - 1;
  return static_cast<int>(value_);
}

// The result refers to text_, which the next call rewrites. 1.5 gives 1.500000.
const rigString& Float::GetString(const rigString&, const rigString&) {
  char text[32];
  std::snprintf(text, sizeof text, "%f", static_cast<double>(value_));
  text_ = text;
  return text_;
}

// ---- Array ----

Array::~Array() {
  for (Value* v : elements_) detail_rig_json::Release(v);
}

const rigString& Array::GetString(const rigString&, const rigString& indent) {
  rigString text = indent + "[\n";
  const rigString inner = indent + "\t";
  for (Value* v : elements_) {
    Value* shown = v ? v : Null;
    text += inner;
    text += shown->GetString(inner, "");
    text += "\n";
  }
  text += indent;
  text += "]\n";
  text_ = text;
  return text_;
}

// An array answers a key with ErrorValue where the base class answers Null, so the result has
// IsError true and IsNull false.
Value& Array::operator[](const char*) { return *ErrorValue->SetError("Error:type mismatch"); }
Value& Array::operator[](const rigString&) { return *ErrorValue->SetError("Error:type mismatch"); }

Value& Array::operator[](int index) {
  // An index out of range gives ErrorValue, while a null element within the range gives Null.
  if (index < 0 || index >= elements_.GetSize()) return *ErrorValue->SetError("Error:index out of bounds");
  Value* v = elements_[index];
  return v ? *v : *Null;
}

// ---- Map ----

Map::~Map() {
  for (int i = 0; i < entries_.GetSize(); ++i) detail_rig_json::Release(entries_.GetPair(i).Second);
  RigDelete(keys_);
}

const rigString& Map::GetString(const rigString&, const rigString& indent) {
  rigString text = indent + "{\n";
  const rigString inner = indent + "\t";
  for (int i = 0; i < entries_.GetSize(); ++i) {
    Value* v = entries_.GetPair(i).Second;
    Value* shown = v ? v : Null;
    text += inner;
    text += entries_.GetPair(i).First;
    text += " : ";
    text += shown->GetString(inner, "");
    text += "\n";
  }
  text += indent;
  text += "}\n";
  text_ = text;
  return text_;
}

// Scans the entries without adding the key, unlike the rigString overload, so reading by a literal
// leaves GetSize and GetKeys unchanged.
Value& Map::operator[](const char* key) {
  if (!key) key = "";
  const std::size_t n = std::strlen(key);
  for (int i = 0; i < entries_.GetSize(); ++i) {
    const rigString& k = entries_.GetPair(i).First;
    if (static_cast<std::size_t>(k.GetLength()) == n && std::memcmp(k.GetRawString(), key, n) == 0) {
      Value* v = entries_.GetPair(i).Second;
      return v ? *v : *Null;
    }
  }
  return *Null;
}

// The added slot reads as Null, yet it counts in GetSize and shows up in GetKeys and GetString.
Value& Map::operator[](const rigString& key) {
  Value*& v = entries_[key];  // a missing key is added with no value
  return v ? *v : *Null;
}

rigVector<rigString>& Map::GetKeys() {
  if (!keys_) keys_ = RigNew<rigVector<rigString>>();
  // A size difference is the only trigger for a rebuild. That is enough for Put and the rigString
  // look-up, which add keys but neither rename nor remove them.
  if (keys_->GetSize() != entries_.GetSize()) {
    keys_->Clear();
    for (int i = 0; i < entries_.GetSize(); ++i) keys_->PushBack(entries_.GetPair(i).First);
  }
  return *keys_;
}

// Takes ownership of value. Parsing {"a":1,"a":2} comes here twice: the second call frees the
// Float 1 and leaves one entry that holds 2.
void Map::Put(const rigString& key, Value* value) {
  const int found = entries_.Find(key);
  if (found >= 0) {
    Value*& slot = entries_.GetPair(found).Second;
    // Putting the same pointer again must not free it, since the slot goes on holding it.
    if (slot != value) detail_rig_json::Release(slot);
    slot = value;
    return;
  }
  entries_.AppendKey(key);
  // Relies on AppendKey adding the new entry at the end.
  entries_.GetPair(entries_.GetSize() - 1).Second = value;
}

// ---- Parser ----

RigJson::~RigJson() { detail_rig_json::Release(root_); }

// A failed document is destroyed along with its error text; to read GetParseError after a failure,
// call ParseBytes on an object of your own.
RigJson* RigJson::Create(const std::uint8_t* buffer, std::size_t size) {
  RigJson* json = RigNew<RigJson>();
  if (!json->ParseBytes(buffer, size)) {
    RigDelete(json);
    return nullptr;
  }
  return json;
}

void RigJson::Delete(RigJson* json) { RigDelete(json); }

bool RigJson::ParseBytes(const std::uint8_t* buffer, std::size_t size) {
  // The same object can parse again. The old tree goes first, which ends references taken from
  // GetRoot.
  detail_rig_json::Release(root_);
  root_ = nullptr;
  error_ = nullptr;
  line_count_ = 0;
  std::size_t end = 0;
  // A null buffer counts as empty and fails as an illegal end of value. end is not looked at
  // afterwards, so bytes behind the root value are ignored.
  Value* root = ParseValue(reinterpret_cast<const char*>(buffer), buffer ? size : 0, 0, &end, 0);
  if (error_) {
    // A container can come back although error_ is set: in {:} the colon records the error and the
    // brace still returns the map.
    detail_rig_json::Release(root);
    char text[256];
    std::snprintf(text, sizeof text, "Json parse error : @line %d\n", line_count_ + 1);
    root_ = RigNew<String>(text);
    RigLogPrint(RigLogLevel_Info, "[RIG][I]%s\n", text);
    return false;
  }
  if (!root) {
    // No value and no error means a ']' was met before any value began.
    root_ = RigNew<Error>(rigString(""), false);
    return false;
  }
  root_ = root;
  return true;
}

Value* RigJson::ParseValue(const char* buffer, std::size_t length, std::size_t position, std::size_t* end,
                           int depth) {
  if (error_) return nullptr;
  for (std::size_t i = position; i < length; ++i) {
    const char c = buffer[i];
    switch (c) {
      case '\n':
        ++line_count_;
        break;
      case '"': {
        rigString text = ParseString(buffer, length, i + 1, end);
        if (error_) return nullptr;
        return RigNew<String>(text);
      }
      case '-':
      case '.':
      case '0':
      case '1':
      case '2':
      case '3':
      case '4':
      case '5':
      case '6':
      case '7':
      case '8':
      case '9': {
        // The number is read within the buffer's bounds (the data need not
        // end with a zero): from_chars gives strtod's result for decimal
        // numbers; hexadecimal ones go to strtod over a bounded copy.
        const char* first = buffer + i;
        const char* digits = first + (c == '-' ? 1 : 0);
        // from_chars would read 0x10 as 0 and stop at the x, while strtod reads 16.
        const bool hex = digits + 1 < buffer + length && digits[0] == '0' && (digits[1] == 'x' || digits[1] == 'X');
        double value = 0.0;
        if (!hex) {
          const std::from_chars_result read = std::from_chars(first, buffer + length, value);
          if (read.ec == std::errc()) {
            *end = i + static_cast<std::size_t>(read.ptr - first);
            return RigNew<Float>(detail_rig_json::ToFloat(value));
          }
          // A lone '-' comes here and counts as 0; a surrounding container then skips the byte.
          if (read.ec == std::errc::invalid_argument) {
            *end = i;  // no number here, as strtod would say
            return RigNew<Float>(0.0f);
          }
          // Out of range: strtod's infinity or zero, from the copy below.
        }
        char number[256];
        std::size_t n = 0;
        // At most 255 characters are copied, which leaves room for the terminator.
        while (i + n < length && n + 1 < sizeof number && detail_rig_json::NumberByte(buffer[i + n])) {
          number[n] = buffer[i + n];
          ++n;
        }
        number[n] = '\0';
        char* stop = number;
        value = std::strtod(number, &stop);
        *end = i + static_cast<std::size_t>(stop - number);
        return RigNew<Float>(detail_rig_json::ToFloat(value));
      }
      case '[':
        return ParseArray(buffer, length, i + 1, end, depth + 1);
      case '{':
        return ParseObject(buffer, length, i + 1, end, depth + 1);
      // The bracket is not consumed: ParseArray finds it at *end and closes there, so both [] and
      // [1,] are accepted.
      case ']':
        *end = i;
        return nullptr;
      case ',':
        error_ = "illegal ',' position";
        return nullptr;
      case 'f':
        // Five bytes from i on must lie in the buffer: at i = 3 the length must be at least 8, and
        // *end becomes 8.
        if (i + 4 < length) {
          *end = i + 5;
          return Value::False;
        }
        error_ = "parse false";
        return nullptr;
      case 't':
        if (i + 3 < length) {
          *end = i + 4;
          return Value::True;
        }
        error_ = "parse true";
        return nullptr;
      case 'n':
        if (i + 3 < length) {
          *end = i + 4;
          // Unlike the shared booleans, this null is a new object that Release frees with the
          // tree.
          return RigNew<NullValue>();
        }
        error_ = "parse null";
        return nullptr;
      default:
        break;
    }
  }
  error_ = "illegal end of value";
  return nullptr;
}

// position is the byte after the opening quote, and run marks the first byte not yet copied. For
// a\nb the backslash flushes a, run moves on to b, and the closing quote flushes b.
rigString RigJson::ParseString(const char* buffer, std::size_t length, std::size_t position, std::size_t* end) {
  rigString text;
  if (error_) return text;
  std::size_t run = position;
  for (std::size_t i = position; i < length; ++i) {
    const char c = buffer[i];
    if (c == '"') {
      text.Append(buffer + run, static_cast<int>(i - run));
      *end = i + 1;
      return text;
    }
    if (c != '\\') continue;
    text.Append(buffer + run, static_cast<int>(i - run));
    run = i + 2;
    if (i + 1 < length) {
      const char* put = nullptr;
      switch (buffer[i + 1]) {
        case '"': put = "\""; break;
        case '/': put = "/"; break;
        case '\\': put = "\\"; break;
        case 'b': put = "\b"; break;
        case 'f': put = "\f"; break;
        case 'n': put = "\n"; break;
        case 'r': put = "\r"; break;
        case 't': put = "\t"; break;
        case 'u':
          // Scanning goes on after this, so text may still be returned; callers must test error_
          // before using it.
          if (!error_) error_ = "parse string/unicode escape not supported";
          break;
        // An unknown escape adds nothing, and both of its bytes are dropped.
        default: break;
      }
      if (put) text.Append(put, 1);
    } else if (!error_) {
      error_ = "parse string/escape error";
    }
    // Steps over the escaped byte, so an escaped quote does not end the text.
    ++i;
  }
  if (!error_) error_ = "parse string/illegal end";
  return rigString();
}

Value* RigJson::ParseObject(const char* buffer, std::size_t length, std::size_t position, std::size_t* end,
                            int depth) {
  if (error_) return nullptr;
  // A root container has depth 1, so 512 levels pass and the 513th fails. This bounds the
  // recursion, and testing before RigNew leaves nothing to free.
  if (depth > kMaxDepth) {
    error_ = "nesting too deep";
    return nullptr;
  }
  if (position >= length) {
    error_ = "illegal end of parseObject";
    return nullptr;
  }
  Map* map = RigNew<Map>();
  bool key_read = false;
  std::size_t i = position;
  for (;;) {
    bool found_key = false;
    // A brace is accepted wherever a key could start, so {} and a comma before the brace both end
    // the object.
    for (; i < length; ++i) {
      const char c = buffer[i];
      if (c == '\n') {
        ++line_count_;
      } else if (c == '}') {
        *end = i + 1;
        return map;
      } else if (c == ':') {
        if (!error_) error_ = "illegal ':' position";
      } else if (c == '"') {
        found_key = true;
        break;
      }
    }
    if (!found_key) {
      if (!error_) error_ = key_read ? "':' not found" : "key not found";
      break;
    }
    std::size_t after = i + 1;
    rigString key = ParseString(buffer, length, i + 1, &after);
    if (error_) break;
    key_read = true;
    bool colon = false;
    for (i = after; i < length; ++i) {
      const char c = buffer[i];
      if (c == '\n') {
        ++line_count_;
      } else if (c == '}') {
        if (!error_) error_ = "illegal '}' position";
      } else if (c == ':') {
        colon = true;
        break;
      }
    }
    if (!colon) {
      if (!error_) error_ = "':' not found";
      break;
    }
    std::size_t value_end = i + 1;
    Value* value = ParseValue(buffer, length, i + 1, &value_end, depth);
    // Also catches an error recorded while looking for the colon, since ParseValue then returns
    // null at once.
    if (error_) {
      detail_rig_json::Release(value);
      break;
    }
    // A null pointer, as from {"a":]}, is stored too and reads as Null.
    map->Put(key, value);
    bool next = false;
    for (i = value_end; i < length; ++i) {
      const char c = buffer[i];
      if (c == '\n') {
        ++line_count_;
      } else if (c == ',') {
        ++i;
        next = true;
        break;
      } else if (c == '}') {
        *end = i + 1;
        return map;
      }
    }
    if (!next) {
      if (!error_) error_ = "illegal end of parseObject";
      break;
    }
  }
  RigDelete(map);
  return nullptr;
}

Value* RigJson::ParseArray(const char* buffer, std::size_t length, std::size_t position, std::size_t* end,
                           int depth) {
  if (error_) return nullptr;
  if (depth > kMaxDepth) {
    error_ = "nesting too deep";
    return nullptr;
  }
  Array* array = RigNew<Array>();
  std::size_t i = position;
  for (;;) {
    if (i >= length) {
      if (!error_) error_ = "illegal end of parseObject";
      break;
    }
    std::size_t value_end = i;
    Value* value = ParseValue(buffer, length, i, &value_end, depth);
    if (error_) {
      detail_rig_json::Release(value);
      break;
    }
    // A null pointer stands for a closing bracket here; the literal null arrives as an object and
    // is added.
    if (value) array->Add(value);
    bool next = false;
    for (i = value_end; i < length; ++i) {
      const char c = buffer[i];
      if (c == '\n') {
        ++line_count_;
      } else if (c == ',') {
        ++i;
        next = true;
        break;
      } else if (c == ']') {
        *end = i + 1;
        return array;
      }
    }
    // Neither comma nor bracket was left. Moving i to the end lets the check at the top record the
    // error and leave through the shared clean-up.
    if (!next) i = length;
  }
  RigDelete(array);
  return nullptr;
}

}  // namespace rig2d::Utils
