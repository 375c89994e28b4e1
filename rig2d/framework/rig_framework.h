#pragma once
// The Rig Framework's foundation: start-up with the program's allocator and
// log function, the levelled log, the string and container templates that
// allocate through the framework, and the table that interns ids so that
// they compare by pointer.
//
// States: not started -> started (StartUp with an allocator) -> initialised
// (Initialize) -> started again (Dispose). Ids, JSON values and every
// framework object need the initialised state.
#include <cstddef>
#include <cstdint>
#include <new>
#include <utility>

namespace rig2d {

class IRigAllocator {
 public:
  virtual ~IRigAllocator() = default;
  virtual void* Allocate(std::size_t size) = 0;
  virtual void Deallocate(void* memory) = 0;
  virtual void* AllocateAligned(std::size_t size, std::uint32_t alignment) = 0;
  virtual void DeallocateAligned(void* aligned_memory) = 0;
};

using RigLogFunction = void (*)(const char* message);

enum RigLogLevel : std::int32_t {
  RigLogLevel_Verbose = 0,
  RigLogLevel_Debug = 1,
  RigLogLevel_Info = 2,
  RigLogLevel_Warning = 3,
  RigLogLevel_Error = 4,
  RigLogLevel_Off = 5
};

struct RigStartUpOptions {
  RigLogFunction LogFunction = nullptr;
  std::int32_t LoggingLevel = 0;
};

class RigIdTable;

class RigFramework {
 public:
  static bool StartUp(IRigAllocator* allocator, const RigStartUpOptions* options = nullptr);
  static void Initialize();
  static void Dispose();
  static bool IsStarted();
  static bool IsInitialized();
  // The options' level; 5 (off) without options.
  static std::int32_t GetLoggingLevel();
  static RigIdTable* GetIdTable();

  static void* Allocate(std::size_t size);
  static void Deallocate(void* memory);
  static void* AllocateAligned(std::size_t size, std::uint32_t alignment);
  static void DeallocateAligned(void* memory);

  // Test seam: disposes when initialised and forgets the allocator and the
  // options, as before the first StartUp.
  static void ResetForTesting();
};

// Formats at most 255 bytes and hands them to the Core's log handler when
// `level` reaches the configured level.
void RigLogPrint(std::int32_t level, const char* format, ...) __attribute__((format(printf, 2, 3)));

// Framework objects: allocated through the framework, constructed in place.
template <class T, class... Args>
T* RigNew(Args&&... args) {
  return new (RigFramework::Allocate(sizeof(T))) T(std::forward<Args>(args)...);
}
template <class T>
void RigDelete(T* object) {
  if (!object) return;
  object->~T();
  RigFramework::Deallocate(object);
}

// Text of bytes: up to 62 bytes inline, longer texts on the heap; the hash
// is kept so that unequal texts of one length rarely compare bytes.
class rigString {
 public:
  static constexpr int kInlineCapacity = 64;

  rigString();
  rigString(const char* text);  // NOLINT: implicit like the texts it stands for
  rigString(const char* bytes, int length);
  rigString(const rigString& other);
  virtual ~rigString();
  rigString& operator=(const rigString& other);
  rigString& operator=(const char* text);

  const char* GetRawString() const { return heap_ ? heap_ : inline_; }
  int GetLength() const { return length_; }
  std::int32_t GetHash() const { return hash_; }
  // Bytes of heap data held (0 while inline).
  int GetHeapSize() const { return heap_ ? length_ + 1 : 0; }

  rigString operator+(const rigString& other) const;
  rigString operator+(const char* text) const;
  rigString& operator+=(const rigString& other);
  rigString& Append(const char* bytes, int length);
  rigString& Append(int count, char byte);

  bool operator==(const rigString& other) const;
  bool operator==(const char* text) const;
  bool operator!=(const rigString& other) const { return !(*this == other); }

  static std::int32_t HashOf(const char* bytes, int length);

 private:
  void Set(const char* bytes, int length);
  char* heap_ = nullptr;
  std::int32_t length_ = 0;
  std::int32_t hash_ = 0;
  char inline_[kInlineCapacity];
};

template <class T>
class rigVector {
 public:
  rigVector() = default;
  rigVector(const rigVector& other) { CopyFrom(other); }
  rigVector& operator=(const rigVector& other) {
    if (this == &other) return *this;
    Clear();
    CopyFrom(other);
    return *this;
  }
  virtual ~rigVector() { Clear(); }

  void PushBack(const T& value) {
    if (length_ >= capacity_) {
      if (capacity_ == 0) {
        Reallocate(10);
      } else {
        const T copy = value;  // the value may live in the old buffer
        Reallocate(capacity_ * 2);
        new (items_ + length_) T(copy);
        ++length_;
        return;
      }
    }
    new (items_ + length_) T(value);
    ++length_;
  }
  // Exactly n places when there are fewer.
  void PrepareCapacity(int n) {
    if (capacity_ < n) Reallocate(n);
  }
  void Resize(int n, const T& value) {
    if (n < 0) n = 0;
    if (n > length_) {
      const T copy = value;
      PrepareCapacity(n);
      for (int i = length_; i < n; ++i) new (items_ + i) T(copy);
    } else {
      for (int i = n; i < length_; ++i) items_[i].~T();
    }
    length_ = n;
  }
  // Destroys the elements and gives the buffer back.
  void Clear() {
    for (int i = 0; i < length_; ++i) items_[i].~T();
    RigFramework::Deallocate(items_);
    items_ = nullptr;
    length_ = capacity_ = 0;
  }

  T& operator[](int index) { return items_[index]; }
  const T& operator[](int index) const { return items_[index]; }
  int GetSize() const { return length_; }
  int GetCapacity() const { return capacity_; }
  T* GetPtr() { return items_; }
  const T* GetPtr() const { return items_; }
  T* begin() { return items_; }
  T* end() { return items_ + length_; }
  const T* begin() const { return items_; }
  const T* end() const { return items_ + length_; }

 private:
  void Reallocate(int capacity) {
    T* fresh = static_cast<T*>(RigFramework::Allocate(sizeof(T) * static_cast<std::size_t>(capacity)));
    for (int i = 0; i < length_; ++i) {
      new (fresh + i) T(items_[i]);
      items_[i].~T();
    }
    RigFramework::Deallocate(items_);
    items_ = fresh;
    capacity_ = capacity;
  }
  void CopyFrom(const rigVector& other) {
    if (other.capacity_ > 0) {
      items_ = static_cast<T*>(RigFramework::Allocate(sizeof(T) * static_cast<std::size_t>(other.capacity_)));
      capacity_ = other.capacity_;
    }
    for (int i = 0; i < other.length_; ++i) new (items_ + i) T(other.items_[i]);
    length_ = other.length_;
  }

  T* items_ = nullptr;
  std::int32_t length_ = 0;
  std::int32_t capacity_ = 0;
};

template <class K, class V>
class rigPair {
 public:
  rigPair() : First(), Second() {}
  rigPair(const K& key, const V& value) : First(key), Second(value) {}
  virtual ~rigPair() = default;
  K First;
  V Second;
};

// Pairs in insertion order; look-ups walk them.
template <class K, class V>
class rigMap {
 public:
  rigMap() = default;
  rigMap(const rigMap&) = delete;
  rigMap& operator=(const rigMap&) = delete;
  virtual ~rigMap() { Clear(); }

  // Find or append (a new pair holds the zero value).
  V& operator[](const K& key) {
    for (int i = 0; i < length_; ++i)
      if (pairs_[i].First == key) return pairs_[i].Second;
    AppendKey(key);
    return pairs_[length_ - 1].Second;
  }
  // Appends without a search.
  void AppendKey(const K& key) {
    Grow(length_ + 1);
    new (pairs_ + length_) rigPair<K, V>(key, V());
    ++length_;
  }
  bool IsExist(const K& key) const { return Find(key) >= 0; }
  int Find(const K& key) const {
    for (int i = 0; i < length_; ++i)
      if (pairs_[i].First == key) return i;
    return -1;
  }
  void Clear() {
    for (int i = 0; i < length_; ++i) pairs_[i].~rigPair<K, V>();
    RigFramework::Deallocate(pairs_);
    pairs_ = nullptr;
    if (spare_) RigDelete(spare_);
    spare_ = nullptr;
    length_ = capacity_ = 0;
  }
  int GetSize() const { return length_; }
  int GetCapacity() const { return capacity_; }
  rigPair<K, V>& GetPair(int index) { return pairs_[index]; }
  const rigPair<K, V>& GetPair(int index) const { return pairs_[index]; }

 private:
  void Grow(int need) {
    if (need <= capacity_) return;
    int capacity = capacity_ == 0 ? 10 : capacity_ * 2;
    if (capacity < need) capacity = need;
    auto* fresh = static_cast<rigPair<K, V>*>(
        RigFramework::Allocate(sizeof(rigPair<K, V>) * static_cast<std::size_t>(capacity)));
    for (int i = 0; i < length_; ++i) {
      new (fresh + i) rigPair<K, V>(pairs_[i]);
      pairs_[i].~rigPair<K, V>();
    }
    RigFramework::Deallocate(pairs_);
    pairs_ = fresh;
    capacity_ = capacity;
  }

  rigPair<K, V>* pairs_ = nullptr;
  V* spare_ = nullptr;
  std::int32_t length_ = 0;
  std::int32_t capacity_ = 0;
};

class RigId {
 public:
  explicit RigId(const char* bytes, int length) : name_(bytes, length) {}
  const rigString& GetString() const { return name_; }

 private:
  rigString name_;
};
using RigIdHandle = const RigId*;

class RigIdTable {
 public:
  ~RigIdTable();
  RigIdHandle GetId(const char* text);
  RigIdHandle GetId(const rigString& text);
  RigIdHandle FindId(const char* text) const;
  int GetCount() const { return ids_.GetSize(); }

 private:
  RigIdHandle Intern(const char* bytes, int length);
  int Find(const char* bytes, int length) const;
  rigVector<RigId*> ids_;
};

// GetId through the framework's table; null when it is not initialised.
RigIdHandle GetRigId(const char* text);
RigIdHandle GetRigId(const rigString& text);

}  // namespace rig2d
