#pragma once
// JSON documents of the Rig2D data: a forgiving parser over bytes (bytes it
// does not expect between tokens are skipped, texts stay raw bytes, numbers
// are single-precision floats) and a tree whose look-ups never fail: a
// missing key, a wrong kind or an index out of range gives a shared null or
// error value, so readers chain look-ups and test only the end.
#include <cstdint>

#include "rig2d/framework/rig_framework.h"

namespace rig2d::Utils {

class Value {
 public:
  Value() = default;
  Value(const Value&) = delete;
  Value& operator=(const Value&) = delete;
  virtual ~Value() = default;

  virtual const rigString& GetString(const rigString& default_value = "", const rigString& indent = "") = 0;
  const char* GetRawString(const rigString& default_value = "", const rigString& indent = "") {
    return GetString(default_value, indent).GetRawString();
  }
  virtual int ToInt(int default_value = 0) { return default_value; }
  virtual float ToFloat(float default_value = 0.0f) { return default_value; }
  virtual bool ToBoolean(bool default_value = false) { return default_value; }
  virtual int GetSize() { return 0; }
  // A non-array with a null default gives one shared empty vector.
  virtual rigVector<Value*>* GetVector(rigVector<Value*>* default_value = nullptr);
  virtual rigMap<rigString, Value*>* GetMap(rigMap<rigString, Value*>* default_value = nullptr) {
    return default_value;
  }
  virtual Value& operator[](const char* key);
  virtual Value& operator[](const rigString& key);
  virtual Value& operator[](int index);
  virtual rigVector<rigString>& GetKeys();
  virtual bool IsError() { return false; }
  virtual bool IsNull() { return false; }
  virtual bool IsBool() { return false; }
  virtual bool IsFloat() { return false; }
  virtual bool IsString() { return false; }
  virtual bool IsArray() { return false; }
  virtual bool IsMap() { return false; }
  virtual bool Equals(bool) { return false; }
  virtual bool Equals(float) { return false; }
  virtual bool Equals(int) { return false; }
  virtual bool Equals(const char*) { return false; }
  virtual bool Equals(const rigString&) { return false; }
  virtual bool IsStatic() { return false; }
  virtual Value* SetError(const char* text);

  // The shared values; made at framework initialisation.
  static Value* True;
  static Value* False;
  static Value* ErrorValue;
  static Value* Null;
  static void StaticInitialize();
  static void StaticRelease();

 protected:
  rigString text_;
};

class String : public Value {
 public:
  explicit String(const rigString& text) { text_ = text; }
  explicit String(const char* text) { text_ = text; }
  const rigString& GetString(const rigString& = "", const rigString& = "") override { return text_; }
  bool IsString() override { return true; }
  bool Equals(const char* text) override { return text_ == text; }
  bool Equals(const rigString& text) override { return text_ == text; }
};

class Error : public String {
 public:
  Error(const rigString& text, bool is_static) : String(text), is_static_(is_static) {}
  bool IsStatic() override { return is_static_; }
  bool IsError() override { return true; }
  Value* SetError(const char* text) override {
    text_ = text;
    return this;
  }

 private:
  bool is_static_;
};

// The shared null value is static; nulls read from a document belong to it.
class NullValue : public Value {
 public:
  explicit NullValue(bool is_static = false) : is_static_(is_static) { text_ = "NullValue"; }
  const rigString& GetString(const rigString& = "", const rigString& = "") override { return text_; }
  bool IsNull() override { return true; }
  bool IsStatic() override { return is_static_; }

 private:
  bool is_static_;
};

class Boolean : public Value {
 public:
  explicit Boolean(bool value) : value_(value) {}
  const rigString& GetString(const rigString& = "", const rigString& = "") override {
    text_ = value_ ? "true" : "false";
    return text_;
  }
  bool ToBoolean(bool = false) override { return value_; }
  bool IsBool() override { return true; }
  bool Equals(bool value) override { return value_ == value; }
  bool IsStatic() override { return true; }

 private:
  bool value_;
};

class Float : public Value {
 public:
  explicit Float(float value) : value_(value) {}
  const rigString& GetString(const rigString& = "", const rigString& = "") override;
  // Truncated toward zero; beyond the int range the nearest end, NaN 0.
  int ToInt(int = 0) override;
  float ToFloat(float = 0.0f) override { return value_; }
  bool IsFloat() override { return true; }
  bool Equals(float value) override { return value_ == value; }

 private:
  float value_;
};

class Array : public Value {
 public:
  ~Array() override;
  const rigString& GetString(const rigString& default_value = "", const rigString& indent = "") override;
  int GetSize() override { return elements_.GetSize(); }
  rigVector<Value*>* GetVector(rigVector<Value*>* = nullptr) override { return &elements_; }
  Value& operator[](const char* key) override;
  Value& operator[](const rigString& key) override;
  Value& operator[](int index) override;
  bool IsArray() override { return true; }
  void Add(Value* value) { elements_.PushBack(value); }

 private:
  rigVector<Value*> elements_;
};

class Map : public Value {
 public:
  ~Map() override;
  const rigString& GetString(const rigString& default_value = "", const rigString& indent = "") override;
  int GetSize() override { return entries_.GetSize(); }
  rigMap<rigString, Value*>* GetMap(rigMap<rigString, Value*>* = nullptr) override { return &entries_; }
  Value& operator[](const char* key) override;
  Value& operator[](const rigString& key) override;
  rigVector<rigString>& GetKeys() override;
  bool IsMap() override { return true; }
  // A repeated key replaces (and frees) the earlier value.
  void Put(const rigString& key, Value* value);

 private:
  rigMap<rigString, Value*> entries_;
  rigVector<rigString>* keys_ = nullptr;
};

class RigJson {
 public:
  // Deepest nesting of arrays and objects; deeper documents fail.
  static constexpr int kMaxDepth = 512;

  RigJson() = default;
  RigJson(const RigJson&) = delete;
  RigJson& operator=(const RigJson&) = delete;
  virtual ~RigJson();

  // The parsed document, or null (destroyed) when parsing failed.
  static RigJson* Create(const std::uint8_t* buffer, std::size_t size);
  static void Delete(RigJson* json);

  Value& GetRoot() { return *root_; }
  bool ParseBytes(const std::uint8_t* buffer, std::size_t size);
  // The first error text of the parse, null without one.
  const char* GetParseError() const { return error_; }

 private:
  Value* ParseValue(const char* buffer, std::size_t length, std::size_t position, std::size_t* end, int depth);
  rigString ParseString(const char* buffer, std::size_t length, std::size_t position, std::size_t* end);
  Value* ParseObject(const char* buffer, std::size_t length, std::size_t position, std::size_t* end, int depth);
  Value* ParseArray(const char* buffer, std::size_t length, std::size_t position, std::size_t* end, int depth);

  const char* error_ = nullptr;
  std::int32_t line_count_ = 0;
  Value* root_ = nullptr;
};

}  // namespace rig2d::Utils
