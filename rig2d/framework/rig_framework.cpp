// Framework start-up, the levelled log, rigString and the id table.
#include "rig2d/framework/rig_framework.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "rig2d/core/rig_core.h"
#include "rig2d/framework/rig_json.h"
#include "rig2d/framework/rig_renderer_d3d9.h"

namespace rig2d {

namespace detail_rig_framework {
// Holds the framework's global state and the services built on it: start-up, memory, logging,
// strings and interned ids. StartUp stores the allocator and options, and Initialize then creates
// the id table that GetRigId goes through. Strings, vectors and RigNew objects all take their
// memory from the stored allocator, so it must be set before anything is allocated and stay usable
// until the last of them is freed. The state is plain globals without locking.
bool g_started = false;
bool g_initialized = false;
IRigAllocator* g_allocator = nullptr;
// Kept as a pointer, not copied: the level is read from it at every log call, so the caller's
// options must outlive the framework's use.
const RigStartUpOptions* g_options = nullptr;
RigIdTable* g_id_table = nullptr;
}  // namespace detail_rig_framework

bool RigFramework::StartUp(IRigAllocator* allocator, const RigStartUpOptions* options) {
  using namespace detail_rig_framework;
  // A repeated call keeps the first allocator and options and ignores its arguments.
  if (g_started) {
    RigLogPrint(RigLogLevel_Info, "[RIG][I]RigFramework::StartUp() is already done.\n");
    return true;
  }
  g_options = options;
  // Installed before the allocator is checked, so that the messages below, the failure warning
  // included, reach the new handler.
  if (options) rigSetLogHandler(options->LogFunction);
  if (allocator) {
    g_allocator = allocator;
    g_started = true;
    // The version packs major, minor and patch into 8, 8 and 16 bits: 0x04020001 prints as
    // 04.02.0001 (67239937).
    const unsigned int v = rigGetCoreVersion();
    RigLogPrint(RigLogLevel_Info, "[RIG][I]Rig2D Rig Core version: %02d.%02d.%04d (%d)\n", static_cast<int>(v >> 24),
                static_cast<int>((v >> 16) & 255), static_cast<int>(v & 65535), static_cast<int>(v));
  } else {
    RigLogPrint(RigLogLevel_Warning, "[RIG][W]RigFramework::StartUp() failed, need allocator instance.\n");
    g_started = false;
  }
  RigLogPrint(RigLogLevel_Info, "[RIG][I]RigFramework::StartUp() is complete.\n");
  return g_started;
}

void RigFramework::Initialize() {
  using namespace detail_rig_framework;
  if (!g_started) {
    RigLogPrint(RigLogLevel_Warning, "[RIG][W]RigFramework is not started.\n");
    return;
  }
  if (g_initialized) {
    RigLogPrint(RigLogLevel_Warning, "[RIG][W]RigFramework::Initialize() skipped, already initialized.\n");
    return;
  }
  Utils::Value::StaticInitialize();
  // RigNew draws on the stored allocator, which is why the started check comes first.
  g_id_table = RigNew<RigIdTable>();
  g_initialized = true;
  RigLogPrint(RigLogLevel_Info, "[RIG][I]RigFramework::Initialize() is complete.\n");
}

void RigFramework::Dispose() {
  using namespace detail_rig_framework;
  if (!g_started) {
    RigLogPrint(RigLogLevel_Warning, "[RIG][W]RigFramework is not started.\n");
    return;
  }
  if (!g_initialized) {
    RigLogPrint(RigLogLevel_Warning, "[RIG][W]RigFramework::Dispose() skipped, not initialized.\n");
    return;
  }
  Rendering::RigRenderer_D3D9::ReleaseStatics();
  Utils::Value::StaticRelease();
  // Destroys every interned id, so handles obtained earlier dangle from here on. g_started stays
  // true, and Initialize may be called again to build an empty table.
  RigDelete(g_id_table);
  g_id_table = nullptr;
  g_initialized = false;
  RigLogPrint(RigLogLevel_Info, "[RIG][I]RigFramework::Dispose() is complete.\n");
}

void RigFramework::ResetForTesting() {
  using namespace detail_rig_framework;
  // Dispose has to come before the allocator is forgotten, because deleting the id table gives
  // memory back through it.
  if (g_started && g_initialized) Dispose();
  g_started = g_initialized = false;
  g_allocator = nullptr;
  g_options = nullptr;
}

bool RigFramework::IsStarted() { return detail_rig_framework::g_started; }
bool RigFramework::IsInitialized() { return detail_rig_framework::g_initialized; }

std::int32_t RigFramework::GetLoggingLevel() {
  // Without options the level is 5, above Error (4), so even errors are dropped by RigLogPrint.
  return detail_rig_framework::g_options ? detail_rig_framework::g_options->LoggingLevel : RigLogLevel_Off;
}

RigIdTable* RigFramework::GetIdTable() { return detail_rig_framework::g_id_table; }

void* RigFramework::Allocate(std::size_t size) { return detail_rig_framework::g_allocator->Allocate(size); }

void RigFramework::Deallocate(void* memory) {
  // The null test lets strings and vectors that hold no heap memory be destroyed even when no
  // allocator is set.
  if (memory) detail_rig_framework::g_allocator->Deallocate(memory);
}

void* RigFramework::AllocateAligned(std::size_t size, std::uint32_t alignment) {
  return detail_rig_framework::g_allocator->AllocateAligned(size, alignment);
}

void RigFramework::DeallocateAligned(void* memory) {
  if (memory) detail_rig_framework::g_allocator->DeallocateAligned(memory);
}

void RigLogPrint(std::int32_t level, const char* format, ...) {
  if (level < RigFramework::GetLoggingLevel()) return;
  char text[256];
  va_list args;
  va_start(args, format);
  // Longer messages are cut to 255 bytes plus the terminator.
  std::vsnprintf(text, sizeof text, format, args);
  va_end(args);
  if (rigLogFunction handler = rigGetLogHandler()) handler(text);
}

// ---- rigString ----

std::int32_t rigString::HashOf(const char* bytes, int length) {
  // Sums each byte times 31 to the power of its position, modulo 2^32: "ab" gives 97 + 98 * 31 =
  // 3135. The signed char cast makes bytes from 0x80 up count as negative whatever the platform's
  // plain char is.
  std::uint32_t hash = 0, power = 1;
  for (int i = 0; i < length; ++i) {
    hash += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(bytes[i]))) * power;
    power *= 31u;
  }
  const auto result = static_cast<std::int32_t>(hash);
  // The hash is never -1; that value is folded into -2.
  return result == -1 ? -2 : result;
}

rigString::rigString() { inline_[0] = '\0'; }

rigString::rigString(const char* text) {
  inline_[0] = '\0';
  Set(text, text ? static_cast<int>(std::strlen(text)) : 0);
}

rigString::rigString(const char* bytes, int length) {
  inline_[0] = '\0';
  Set(bytes, length);
}

rigString::rigString(const rigString& other) {
  inline_[0] = '\0';
  Set(other.GetRawString(), other.length_);
}

rigString::~rigString() { RigFramework::Deallocate(heap_); }

rigString& rigString::operator=(const rigString& other) {
  if (this != &other) Set(other.GetRawString(), other.length_);
  return *this;
}

rigString& rigString::operator=(const char* text) {
  Set(text, text ? static_cast<int>(std::strlen(text)) : 0);
  return *this;
}

void rigString::Set(const char* bytes, int length) {
  // A null pointer or a negative length gives the empty text.
  if (length < 0 || !bytes) length = 0;
  char* fresh = nullptr;
  // 62 bytes stay inline and 63 go to the heap. A string therefore has a heap buffer exactly when
  // it is longer than 62 bytes, which Append relies on.
  if (length > kInlineCapacity - 2) {
    fresh = static_cast<char*>(RigFramework::Allocate(static_cast<std::size_t>(length) + 1));
    std::memcpy(fresh, bytes, static_cast<std::size_t>(length));
    fresh[length] = '\0';
  } else {
    // memmove, because the source may be part of this string's own inline buffer.
    std::memmove(inline_, bytes ? bytes : "", static_cast<std::size_t>(length));
    inline_[length] = '\0';
  }
  RigFramework::Deallocate(heap_);  // after the copy: the bytes may be our own
  heap_ = fresh;
  length_ = length;
  // Must follow the update of heap_, since GetRawString picks the buffer by it.
  hash_ = HashOf(GetRawString(), length_);
}

rigString& rigString::Append(const char* bytes, int length) {
  if (length <= 0) return *this;
  const int total = length_ + length;
  // A string already on the heap always lands here, as its length alone exceeds 62; the inline
  // branch can thus assume heap_ is null. Adding 30 bytes to 40 allocates 71, terminator included.
  if (total > kInlineCapacity - 2) {
    auto* fresh = static_cast<char*>(RigFramework::Allocate(static_cast<std::size_t>(total) + 1));
    std::memcpy(fresh, GetRawString(), static_cast<std::size_t>(length_));
    std::memcpy(fresh + length_, bytes, static_cast<std::size_t>(length));
    fresh[total] = '\0';
    // Freed only after both copies, so appending a string to itself reads its old bytes intact.
    RigFramework::Deallocate(heap_);
    heap_ = fresh;
  } else {
    std::memmove(inline_ + length_, bytes, static_cast<std::size_t>(length));
    inline_[total] = '\0';
  }
  length_ = total;
  hash_ = HashOf(GetRawString(), length_);
  return *this;
}

rigString& rigString::Append(int count, char byte) {
  if (count <= 0) return *this;
  // The run is built apart, so this string grows in one step.
  rigString run;
  for (int i = 0; i < count; ++i) {
    const char b[1] = {byte};
    run.Append(b, 1);
  }
  return Append(run.GetRawString(), run.length_);
}

rigString rigString::operator+(const rigString& other) const {
  rigString result(*this);
  result.Append(other.GetRawString(), other.length_);
  return result;
}

rigString rigString::operator+(const char* text) const {
  rigString result(*this);
  if (text) result.Append(text, static_cast<int>(std::strlen(text)));
  return result;
}

rigString& rigString::operator+=(const rigString& other) { return Append(other.GetRawString(), other.length_); }

bool rigString::operator==(const rigString& other) const {
  // Length and hash settle most unequal pairs; equal hashes prove nothing, so the bytes are still
  // compared. Every change to the text must refresh hash_, or equal strings would differ here.
  if (length_ != other.length_ || hash_ != other.hash_) return false;
  const char* a = GetRawString();
  const char* b = other.GetRawString();
  for (int i = length_ - 1; i >= 0; --i)
    if (a[i] != b[i]) return false;
  return true;
}

bool rigString::operator==(const char* text) const {
  // Null equals the empty text. A string holding a zero byte equals no C text, since strlen stops
  // short of its length.
  if (!text) return length_ == 0;
  const std::size_t n = std::strlen(text);
  return n == static_cast<std::size_t>(length_) && std::memcmp(GetRawString(), text, n) == 0;
}

// ---- Id table ----

RigIdTable::~RigIdTable() {
  // The table owns its ids; a RigIdHandle is valid only as long as the table lives.
  for (RigId* id : ids_) RigDelete(id);
  ids_.Clear();
}

int RigIdTable::Find(const char* bytes, int length) const {
  // A linear walk, so each look-up costs time in proportion to the number of ids; keep the handle
  // rather than looking it up repeatedly.
  for (int i = 0; i < ids_.GetSize(); ++i) {
    const rigString& name = ids_[i]->GetString();
    if (name.GetLength() == length && std::memcmp(name.GetRawString(), bytes, static_cast<std::size_t>(length)) == 0)
      return i;
  }
  return -1;
}

// One name yields one RigId, which is what makes comparison by pointer valid. The vector stores
// pointers, so its growth does not move the ids and handles already given out stay good.
RigIdHandle RigIdTable::Intern(const char* bytes, int length) {
  const int found = Find(bytes, length);
  if (found >= 0) return ids_[found];
  RigId* id = RigNew<RigId>(bytes, length);
  ids_.PushBack(id);
  return id;
}

RigIdHandle RigIdTable::GetId(const char* text) {
  // Null is interned as the empty name, so the result is still a real handle.
  if (!text) text = "";
  return Intern(text, static_cast<int>(std::strlen(text)));
}

RigIdHandle RigIdTable::GetId(const rigString& text) { return Intern(text.GetRawString(), text.GetLength()); }

// Unlike GetId this never adds to the table; an unknown name gives null.
RigIdHandle RigIdTable::FindId(const char* text) const {
  if (!text) text = "";
  const int found = Find(text, static_cast<int>(std::strlen(text)));
  return found >= 0 ? ids_[found] : nullptr;
}

RigIdHandle GetRigId(const char* text) {
  RigIdTable* table = RigFramework::GetIdTable();
  // Before Initialize and after Dispose the table is null, and a caller that stores the result
  // keeps a null id.
  return table ? table->GetId(text) : nullptr;
}

RigIdHandle GetRigId(const rigString& text) {
  RigIdTable* table = RigFramework::GetIdTable();
  return table ? table->GetId(text) : nullptr;
}

}  // namespace rig2d
