#include "platform/archive.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <shared_mutex>
#include <thread>

#include "platform/error_text.h"
#include "platform/log.h"
#include "platform/zf.h"
#include "sys/codepage.h"
#include "sys/error.h"
#include "sys/file.h"
#include "sys/local_alloc.h"

namespace {

constexpr std::size_t kReadChunk = 65536;
// Deflate cannot expand more than about 1032 times (see zf.cpp).
constexpr std::uint64_t kMaxInflateRatio = 1032;

std::uint16_t get16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t get32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::uint64_t get64(const std::uint8_t* p) {
  return static_cast<std::uint64_t>(get32(p)) | (static_cast<std::uint64_t>(get32(p + 4)) << 32);
}
void put32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}
void put64(std::uint8_t* p, std::uint64_t v) {
  put32(p, static_cast<std::uint32_t>(v));
  put32(p + 4, static_cast<std::uint32_t>(v >> 32));
}

// ---------------------------------------------------------------------------
// Index bytes.

// A growable block of bytes that is not cleared as it grows: large blocks
// grow in place by remapping, so an index of many megabytes is neither
// copied nor made resident before inflating writes it.
class ByteBlock {
 public:
  ByteBlock() = default;
  ByteBlock(const ByteBlock&) = delete;
  ByteBlock& operator=(const ByteBlock&) = delete;
  ByteBlock(ByteBlock&& other) noexcept { swap(other); }
  ByteBlock& operator=(ByteBlock&& other) noexcept {
    ByteBlock gone(std::move(*this));
    swap(other);
    return *this;
  }
  ~ByteBlock() { std::free(data_); }

  std::uint8_t* data() { return data_; }
  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }

  // Room for `capacity` bytes; the first size() keep their values.
  bool reserve(std::size_t capacity) {
    if (capacity <= capacity_) return true;
    void* moved = std::realloc(data_, capacity);
    if (!moved) return false;
    data_ = static_cast<std::uint8_t*>(moved);
    capacity_ = capacity;
    return true;
  }
  // No more than the capacity.
  void set_size(std::size_t size) { size_ = std::min(size, capacity_); }
  // Gives back the room past the size.
  void shrink() {
    if (capacity_ == size_ || size_ == 0) return;
    if (void* moved = std::realloc(data_, size_)) {
      data_ = static_cast<std::uint8_t*>(moved);
      capacity_ = size_;
    }
  }

 private:
  void swap(ByteBlock& other) noexcept {
    std::swap(data_, other.data_);
    std::swap(size_, other.size_);
    std::swap(capacity_, other.capacity_);
  }

  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
  std::size_t capacity_ = 0;
};

// ---------------------------------------------------------------------------
// Names.

bool is_sjis_lead(std::uint8_t c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// A '\' in a name, not counting the second byte of a double-byte character.
bool has_backslash(const std::uint8_t* p, std::size_t n, bool utf8) {
  if (utf8) return std::memchr(p, '\\', n) != nullptr;
  for (std::size_t i = 0; i < n; ++i) {
    if (is_sjis_lead(p[i]) && i + 1 < n) {
      ++i;
    } else if (p[i] == '\\') {
      return true;
    }
  }
  return false;
}

// A name as an index stores it: bytes in the archive's code page.
struct StoredName {
  const std::uint8_t* bytes = nullptr;
  std::size_t length = 0;
  unsigned code_page = sys::CP_THREAD_ACP;
};

// The name in upper case, as the tree compares names, into *out.
void upper_name(const StoredName& name, std::wstring* out) {
  out->resize(name.length);
  std::size_t i = 0;
  for (; i < name.length && name.bytes[i] < 0x80; ++i) (*out)[i] = ArchiveUpper(static_cast<wchar_t>(name.bytes[i]));
  if (i < name.length) {
    // Either code page gives at most one character per byte.
    int made = sys::MultiByteToWideChar(name.code_page, 0, reinterpret_cast<const char*>(name.bytes),
                                        static_cast<int>(name.length), out->data(), static_cast<int>(name.length));
    out->resize(made > 0 ? static_cast<std::size_t>(made) : 0);
    for (wchar_t& c : *out) c = ArchiveUpper(c);
  }
}

// Whether the stored name is `upper` (an upper-case name); ASCII names are
// compared as they are, others through *scratch.
bool name_is(const StoredName& name, std::wstring_view upper, std::wstring* scratch) {
  bool same = name.length == upper.size();
  std::size_t i = 0;
  for (; i < name.length && name.bytes[i] < 0x80; ++i)
    same = same && ArchiveUpper(static_cast<wchar_t>(name.bytes[i])) == upper[i];
  if (i == name.length) return same;
  upper_name(name, scratch);
  return *scratch == upper;
}

// FNV-1a over the characters of an upper-case name.
std::uint32_t hash_name(std::wstring_view upper) {
  std::uint32_t h = 2166136261u;
  for (wchar_t c : upper) {
    h ^= static_cast<std::uint32_t>(c);
    h *= 16777619u;
  }
  return h;
}

// ---------------------------------------------------------------------------
// The tree of names.

constexpr std::uint32_t kNone = 0xFFFFFFFFu;

// One name of the tree. Its record and name stay in the index of the
// archive it came from, which is kept while the archive is mounted.
struct TreeEntry {
  std::uint32_t archive = 0;
  std::uint32_t offset = 0;        // of its record in that archive's index; the name follows
  std::uint32_t folder = 0;        // the folder it lies in; kNone once that folder was emptied
  std::uint32_t position = 0;      // its place in that folder
  std::uint32_t children = kNone;  // its own folder, made when first needed
  std::uint32_t hash = 0;          // of its upper-case name
};

// Every mounted archive's names in one tree: entries in one array, each
// folder a list of entry numbers in the order they were merged (search
// positions are places in it and stay valid while later archives add
// entries), and one open-addressing table keyed by a folder and a name's
// hash. Folder 0 is the root.
class ArchiveTree {
 public:
  ArchiveTree() { clear(); }

  void clear() {
    std::vector<Index>().swap(indexes_);
    std::vector<TreeEntry>().swap(entries_);
    folders_.assign(1, {});
    folders_.shrink_to_fit();
    slots_ = std::vector<std::uint32_t>(16);
    used_ = 0;
  }

  StoredName name_of(const TreeEntry& e) const {
    const Index& index = indexes_[e.archive];
    const std::uint8_t* name = index.bytes.data() + e.offset + kArchiveEntrySize;
    return {name, std::strlen(reinterpret_cast<const char*>(name)), index.code_page};
  }
  ArchiveEntryRecord record_of(const TreeEntry& e) const {
    return ArchiveEntryRecord::Decode(indexes_[e.archive].bytes.data() + e.offset);
  }
  const TreeEntry& entry(std::uint32_t id) const { return entries_[id]; }

  // The entries of a folder, in merge order; none for kNone.
  const std::vector<std::uint32_t>& folder(std::uint32_t f) const {
    static const std::vector<std::uint32_t> kEmpty;
    return f == kNone ? kEmpty : folders_[f];
  }

  // The entry named `upper` in a folder, or kNone.
  std::uint32_t find(std::uint32_t folder, std::wstring_view upper, std::wstring* scratch) const {
    if (folder == kNone) return kNone;
    const std::uint32_t hash = hash_name(upper);
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = slot_of(folder, hash) & mask; slots_[at] != 0; at = (at + 1) & mask) {
      const TreeEntry& e = entries_[slots_[at] - 1];
      if (e.folder == folder && e.hash == hash && name_is(name_of(e), upper, scratch)) return slots_[at] - 1;
    }
    return kNone;
  }

  // Merges one archive's entries (record offsets in its index, in depth-first
  // order, with the hashes of their names). Folders of the same path become
  // one folder; of two files, the later last-write time wins, and on equal
  // times the one merged first stays.
  void merge(std::uint32_t archive, ByteBlock index, unsigned code_page, std::uint32_t top_count,
             const std::vector<std::uint32_t>& offsets, const std::vector<std::uint32_t>& hashes);

 private:
  struct Index {
    ByteBlock bytes;
    unsigned code_page = sys::CP_THREAD_ACP;
  };

  static std::size_t slot_of(std::uint32_t folder, std::uint32_t hash) {
    std::uint32_t h = hash ^ (folder * 0x9E3779B1u);
    h ^= h >> 16;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    h *= 0xC2B2AE35u;
    h ^= h >> 16;
    return h;
  }
  void place(std::uint32_t id) {
    const std::size_t mask = slots_.size() - 1;
    std::size_t at = slot_of(entries_[id].folder, entries_[id].hash) & mask;
    while (slots_[at] != 0) at = (at + 1) & mask;
    slots_[at] = id + 1;
  }
  // Room for `count` entries in the table at no more than half full.
  void reserve(std::size_t count) {
    std::size_t size = slots_.size();
    while (size < count * 2) size *= 2;
    if (size == slots_.size()) return;
    slots_.assign(size, 0);
    for (std::uint32_t id = 0; id < entries_.size(); ++id)
      if (entries_[id].folder != kNone) place(id);
  }
  std::uint32_t add(std::uint32_t folder, std::uint32_t archive, std::uint32_t offset, std::uint32_t hash) {
    const auto id = static_cast<std::uint32_t>(entries_.size());
    TreeEntry e;
    e.archive = archive;
    e.offset = offset;
    e.folder = folder;
    e.position = static_cast<std::uint32_t>(folders_[folder].size());
    e.hash = hash;
    entries_.push_back(e);
    folders_[folder].push_back(id);
    reserve(++used_);
    place(id);
    return id;
  }
  std::uint32_t children_of(std::uint32_t id) {
    if (entries_[id].children == kNone) {
      entries_[id].children = static_cast<std::uint32_t>(folders_.size());
      folders_.emplace_back();
    }
    return entries_[id].children;
  }
  // The folder loses its entries; the entry owning it gets a new one when
  // it needs one again.
  void empty(std::uint32_t id) {
    std::vector<std::uint32_t>& f = folders_[entries_[id].children];
    for (std::uint32_t child : f) entries_[child].folder = kNone;
    f = {};
    entries_[id].children = kNone;
  }

  std::vector<Index> indexes_;  // by archive number
  std::vector<TreeEntry> entries_;
  std::vector<std::vector<std::uint32_t>> folders_;
  std::vector<std::uint32_t> slots_;  // entry number + 1; 0 is free
  std::size_t used_ = 0;              // entries in the table
};

void ArchiveTree::merge(std::uint32_t archive, ByteBlock index, unsigned code_page, std::uint32_t top_count,
                        const std::vector<std::uint32_t>& offsets, const std::vector<std::uint32_t>& hashes) {
  if (indexes_.size() <= archive) indexes_.resize(archive + 1);
  indexes_[archive].bytes = std::move(index);
  indexes_[archive].code_page = code_page;
  const std::uint8_t* bytes = indexes_[archive].bytes.data();
  entries_.reserve(entries_.size() + offsets.size());
  reserve(used_ + offsets.size());
  std::wstring name, other;
  struct Frame {
    std::uint32_t folder;
    std::uint32_t remaining;
  };
  std::vector<Frame> stack;
  stack.push_back({0, top_count});
  for (std::size_t i = 0; i < offsets.size(); ++i) {
    while (!stack.empty() && stack.back().remaining == 0) stack.pop_back();
    if (stack.empty()) break;  // cannot happen after check_index
    --stack.back().remaining;
    const std::uint32_t folder = stack.back().folder;
    const ArchiveEntryRecord record = ArchiveEntryRecord::Decode(bytes + offsets[i]);
    // An entry of the same name already in the folder: the table's
    // candidates of the same hash, compared by name.
    std::uint32_t id = kNone;
    bool decoded = false;
    const std::size_t mask = slots_.size() - 1;
    for (std::size_t at = slot_of(folder, hashes[i]) & mask; slots_[at] != 0; at = (at + 1) & mask) {
      const TreeEntry& e = entries_[slots_[at] - 1];
      if (e.folder != folder || e.hash != hashes[i]) continue;
      if (!decoded) {
        const std::uint8_t* own = bytes + offsets[i] + kArchiveEntrySize;
        upper_name({own, std::strlen(reinterpret_cast<const char*>(own)), code_page}, &name);
        decoded = true;
      }
      if (name_is(name_of(e), name, &other)) {
        id = slots_[at] - 1;
        break;
      }
    }
    if (record.is_directory()) {
      if (id == kNone) id = add(folder, archive, offsets[i], hashes[i]);
      const auto child_count = static_cast<std::uint32_t>(record.size);
      if (child_count > 0) {
        const std::uint32_t children = children_of(id);
        folders_[children].reserve(folders_[children].size() + child_count);
        stack.push_back({children, child_count});
      }
    } else if (id == kNone) {
      add(folder, archive, offsets[i], hashes[i]);
    } else if (record_of(entries_[id]).last_write_time < record.last_write_time) {
      entries_[id].archive = archive;
      entries_[id].offset = offsets[i];
      if (entries_[id].children != kNone) empty(id);
    }
  }
}

// ---------------------------------------------------------------------------
// Archives and loaders.

struct OpenedArchive {
  std::wstring path;  // as mounted
  sys::File file;
  std::uint8_t header[kArchiveHeaderSize] = {};
  std::uint8_t index_block[kArchiveIndexBlockSize] = {};
  std::uint64_t file_size = 0;
  std::uint64_t data_start = 0;  // header size + index offset + stored index size
};

struct LoaderTask {
  ByteBlock index;                     // inflated
  std::vector<std::uint32_t> offsets;  // of the checked index's records, in depth-first order
  std::uint32_t top_count = 0;
  std::uint32_t archive = 0;
  unsigned code_page = sys::CP_THREAD_ACP;
  std::shared_ptr<ArchiveEvent> event;
};

class ArchiveSet {
 public:
  ~ArchiveSet() { Close(); }

  void Close();
  void LoaderStarted();
  void LoaderFinished();
  void WaitLoaders();

  // Over the archive list and every read of an archive file.
  std::mutex list_lock;
  std::vector<std::unique_ptr<OpenedArchive>> archives;
  std::vector<std::uint8_t> read_buffer = std::vector<std::uint8_t>(kReadChunk);
  _CZip reader{0};

  // Loaders merge under it alone; lookups read under it together.
  std::shared_mutex index_lock;
  ArchiveTree tree;

  // The latch of the running loaders and the events of mounted archives.
  std::mutex loader_lock;
  std::condition_variable loader_cv;
  int pending = 0;
  std::vector<std::thread> threads;
  std::vector<std::shared_ptr<ArchiveEvent>> events;
};

ArchiveSet& Set() {
  static ArchiveSet set;
  return set;
}

void ArchiveSet::LoaderStarted() {
  std::lock_guard<std::mutex> lock(loader_lock);
  ++pending;
}

void ArchiveSet::LoaderFinished() {
  std::lock_guard<std::mutex> lock(loader_lock);
  --pending;
  loader_cv.notify_all();
}

void ArchiveSet::WaitLoaders() {
  std::unique_lock<std::mutex> lock(loader_lock);
  loader_cv.wait(lock, [this] { return pending == 0; });
}

void ArchiveSet::Close() {
  std::vector<std::thread> running;
  {
    std::lock_guard<std::mutex> lock(loader_lock);
    running.swap(threads);
  }
  for (auto& t : running)
    if (t.joinable()) t.join();
  {
    std::unique_lock<std::shared_mutex> index(index_lock);
    tree.clear();
  }
  {
    std::lock_guard<std::mutex> list(list_lock);
    while (!archives.empty()) archives.pop_back();  // last opened first
    reader.reset();
  }
  std::lock_guard<std::mutex> lock(loader_lock);
  events.clear();
}

void RunLoader(ArchiveSet* set, std::unique_ptr<LoaderTask> task) {
  // The names are hashed before the index lock is taken, so that several
  // loaders do this part side by side.
  std::vector<std::uint32_t> hashes;
  hashes.reserve(task->offsets.size());
  std::wstring name;
  for (std::uint32_t offset : task->offsets) {
    const std::uint8_t* bytes = task->index.data() + offset + kArchiveEntrySize;
    upper_name({bytes, std::strlen(reinterpret_cast<const char*>(bytes)), task->code_page}, &name);
    hashes.push_back(hash_name(name));
  }
  {
    std::unique_lock<std::shared_mutex> lock(set->index_lock);
    set->tree.merge(task->archive, std::move(task->index), task->code_page, task->top_count, task->offsets, hashes);
  }
  if (task->event) task->event->Set();
  set->LoaderFinished();
}

// The index as it inflates: the stored stream is read and inflated in
// bounded steps into a buffer that grows only as output arrives, so a
// stated size that the data does not bear out costs nothing.
class IndexInflater {
 public:
  IndexInflater(sys::File& file, std::uint64_t offset, std::uint32_t stored, std::uint32_t stated)
      : file_(file), offset_(offset), remaining_(stored), stated_(stated) {}

  const std::uint8_t* data() const { return out_.data(); }
  std::size_t size() const { return out_.size(); }
  // The index so far, without spare room.
  ByteBlock take() {
    out_.shrink();
    return std::move(out_);
  }
  // The error of a failed seek or read of the archive file, else 0.
  sys::DWORD file_error() const { return file_error_; }

  // Inflates until the first `want` bytes (no more than the stated size)
  // are there. False when the stream fails or ends first.
  bool reach(std::size_t want) {
    while (out_.size() < want)
      if (!step()) return false;
    return true;
  }

  // Inflates the rest without keeping it: true when the stream ends at
  // exactly the stated size.
  bool finish() {
    if (!begin()) return false;
    std::uint64_t total = out_.size();
    std::vector<std::uint8_t> spare(std::min<std::size_t>(kFirstStep, stated_ - out_.size()) + 1);
    while (!ended_) {
      // One byte of room more than the stated size allows shows an overrun.
      const std::uint64_t room = std::min<std::uint64_t>(spare.size(), stated_ - total + 1);
      zip_.set_output(spare.data(), static_cast<std::uint32_t>(room));
      std::uint32_t made = 0;
      if (!feed(&made)) return false;
      total += made;
      if (total > stated_) return false;
    }
    return total == stated_;
  }

 private:
  static constexpr std::size_t kFirstStep = 65536;

  // Grows the index by at most its size so far (and no further than the
  // stated size) and inflates until that room is full or the stream ends.
  bool step() {
    if (ended_ || out_.size() >= stated_ || !begin()) return false;
    const std::size_t have = out_.size();
    const std::size_t room = std::min<std::size_t>(stated_ - have, std::max(kFirstStep, have));
    if (!out_.reserve(have + room)) return false;
    zip_.set_output(out_.data() + have, static_cast<std::uint32_t>(room));
    std::size_t filled = 0;
    bool ok = true;
    while (ok && filled < room && !ended_) {
      std::uint32_t made = 0;
      ok = feed(&made);
      filled += made;
    }
    out_.set_size(have + filled);
    return ok;
  }

  bool begin() {
    if (!started_) {
      if (zip_.start_inflate() != Z_OK) return false;
      if (!file_.Seek(static_cast<std::int64_t>(offset_), 0)) {
        file_error_ = sys::GetLastError();
        return false;
      }
      started_ = true;
    }
    return true;
  }

  // Reads more stored bytes when the input is used up, then inflates once
  // into the output set.
  bool feed(std::uint32_t* made) {
    z_stream& s = zip_.stream();
    if (s.avail_in == 0 && remaining_ > 0) {
      const std::size_t want = std::min<std::size_t>(remaining_, in_.size());
      std::size_t done = 0;
      const bool read = file_.Read(in_.data(), want, &done);
      if (!read || done != want) {
        file_error_ = read ? sys::ERROR_HANDLE_EOF : sys::GetLastError();
        if (file_error_ == 0) file_error_ = sys::ERROR_READ_FAULT;
        return false;
      }
      remaining_ -= static_cast<std::uint32_t>(want);
      zip_.set_input(in_.data(), static_cast<std::uint32_t>(want));
    }
    // With no input left zlib may still hold the stream's last bits; no
    // progress then means the stored data ended first.
    int r = zip_.flush(Z_NO_FLUSH, made);
    if (r == Z_STREAM_END) {
      ended_ = true;
      return true;
    }
    return r == Z_OK && (remaining_ > 0 || s.avail_in > 0 || *made > 0);
  }

  sys::File& file_;
  std::uint64_t offset_;
  std::uint32_t remaining_;
  const std::uint32_t stated_;
  _CZip zip_{0};
  std::vector<std::uint8_t> in_ = std::vector<std::uint8_t>(kReadChunk);
  ByteBlock out_;
  bool started_ = false;
  bool ended_ = false;
  sys::DWORD file_error_ = 0;
};

constexpr const char* kIndexInflateError = "the index does not inflate to its size";

// Walks the index while it inflates and checks every record, name and count
// against its stated size; then the rest must inflate to exactly that size.
// Empty string when sound, else what is wrong. *offsets gets the offset of
// every record, in depth-first order.
const char* check_index(IndexInflater& index, std::uint32_t stated_size, std::uint32_t top_count, bool utf8,
                        std::vector<std::uint32_t>* offsets) {
  const std::size_t size = stated_size;
  const std::size_t min_entry = kArchiveEntrySize + 1;
  if (top_count > size / min_entry) return "the top-level count exceeds the index";
  std::vector<std::uint32_t> stack{top_count};
  std::size_t pos = 0;
  offsets->reserve(top_count);
  while (!stack.empty()) {
    if (stack.back() == 0) {
      stack.pop_back();
      continue;
    }
    --stack.back();
    if (size - pos < kArchiveEntrySize) return "an entry runs past the index";
    if (!index.reach(pos + kArchiveEntrySize)) return kIndexInflateError;
    const std::size_t record_at = pos;
    const ArchiveEntryRecord record = ArchiveEntryRecord::Decode(index.data() + pos);
    const std::size_t name_start = pos + kArchiveEntrySize;
    std::size_t name_end = name_start;
    for (;;) {
      const void* end = std::memchr(index.data() + name_end, 0, index.size() - name_end);
      if (end) {
        name_end = static_cast<std::size_t>(static_cast<const std::uint8_t*>(end) - index.data());
        break;
      }
      name_end = index.size();
      if (name_end >= size) return "a name runs past the index";
      if (!index.reach(name_end + 1)) return kIndexInflateError;
    }
    const std::uint8_t* name = index.data() + name_start;
    if (name_end == name_start) return "an empty name";
    if (has_backslash(name, name_end - name_start, utf8)) return "a name holds '\\'";
    pos = name_end + 1;
    if (record.is_directory()) {
      const auto child_count = static_cast<std::uint32_t>(record.size);
      if (child_count > (size - pos) / min_entry) return "a child count exceeds the index";
      if (child_count > 0) {
        if (stack.size() >= static_cast<std::size_t>(kArchiveMaxDepth)) return "folders nest too deep";
        stack.push_back(child_count);
      }
    }
    offsets->push_back(static_cast<std::uint32_t>(record_at));
  }
  if (!index.finish()) return kIndexInflateError;
  return "";
}

// ---------------------------------------------------------------------------
// Lookups.

std::wstring& program_folder_prefix() {
  static std::wstring prefix = [] {
    std::wstring p = sys::ProgramFolder();
    for (wchar_t& c : p) c = c == L'/' ? L'\\' : ArchiveUpper(c);
    if (p.empty() || p.back() != L'\\') p.push_back(L'\\');
    return p;
  }();
  return prefix;
}

// Drops a leading program folder ('/' and '\' alike in that part).
std::wstring_view drop_program_folder(std::wstring_view pattern) {
  const std::wstring& prefix = program_folder_prefix();
  if (pattern.size() < prefix.size()) return pattern;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    wchar_t c = pattern[i] == L'/' ? L'\\' : pattern[i];
    if (c != prefix[i]) return pattern;
  }
  return pattern.substr(prefix.size());
}

// The folder of an upper-case path into *folder (kNone: an entry without
// children); false when a component is missing.
bool resolve_folder(const ArchiveTree& tree, std::wstring_view path, std::uint32_t* folder, std::wstring* scratch) {
  *folder = 0;
  std::size_t pos = 0;
  while (pos < path.size()) {
    std::size_t sep = path.find(L'\\', pos);
    if (sep == std::wstring_view::npos) sep = path.size();
    const std::uint32_t id = tree.find(*folder, path.substr(pos, sep - pos), scratch);
    if (id == kNone) return false;
    *folder = tree.entry(id).children;
    pos = sep + 1;
  }
  return true;
}

bool has_wildcard(std::wstring_view s) { return s.find_first_of(L"*?") != std::wstring_view::npos; }

// The wildcard test of a search: a name without '.' is tested as if it
// ended in one, so "*.*" matches every name and "*." those without one.
bool match_name(std::wstring_view pattern, std::wstring_view name);

struct FoundNode {
  ArchiveEntryRecord record;
  std::uint32_t archive = 0;
};

int locate(FileFindRecord* record, const wchar_t* pattern, FoundNode* found) {
  if (!record) {
    sys::SetLastError(sys::ERROR_INVALID_PARAMETER);
    return 0;
  }
  ArchiveSet& set = Set();
  set.WaitLoaders();
  std::shared_lock<std::shared_mutex> lock(set.index_lock);
  const ArchiveTree& tree = set.tree;
  std::wstring scratch;
  std::uint32_t folder = kNone;
  bool resolved = false;
  bool fresh = pattern != nullptr;
  if (pattern) {
    std::wstring upper(pattern);
    for (wchar_t& c : upper) c = ArchiveUpper(c);
    std::wstring_view rest = drop_program_folder(upper);
    sys::SetLastError(sys::ERROR_SUCCESS);
    while (!rest.empty() && rest.front() == L'\\') rest.remove_prefix(1);
    std::size_t last = rest.rfind(L'\\');
    std::wstring_view folder_part = last == std::wstring_view::npos ? std::wstring_view() : rest.substr(0, last);
    std::wstring_view name_part = last == std::wstring_view::npos ? rest : rest.substr(last + 1);
    record->search_open = false;
    if (!resolve_folder(tree, folder_part, &folder, &scratch)) {
      sys::SetLastError(sys::ERROR_FILE_NOT_FOUND);
      return 0;
    }
    record->search_folder.assign(folder_part);
    record->search_pattern.assign(name_part);
    record->search_position = 0;
    record->search_open = true;
  } else {
    if (record->search_open) resolved = resolve_folder(tree, record->search_folder, &folder, &scratch);
    if (!resolved) {
      sys::SetLastError(sys::ERROR_FILE_NOT_FOUND);
      return 0;
    }
    ++record->search_position;
  }
  const std::vector<std::uint32_t>& list = tree.folder(folder);
  std::uint32_t id = kNone;
  const std::wstring& want = record->search_pattern;
  if (fresh && !has_wildcard(want)) {
    id = tree.find(folder, want, &scratch);
    if (id != kNone) record->search_position = tree.entry(id).position;
  } else {
    std::size_t i = record->search_position;
    for (; i < list.size(); ++i) {
      upper_name(tree.name_of(tree.entry(list[i])), &scratch);
      if (match_name(want, scratch)) {
        id = list[i];
        break;
      }
    }
    record->search_position = i;
  }
  if (id == kNone) {
    record->search_position = list.size();
    sys::SetLastError(sys::ERROR_FILE_NOT_FOUND);
    return 0;
  }
  const TreeEntry& entry = tree.entry(id);
  const ArchiveEntryRecord stored = tree.record_of(entry);
  upper_name(tree.name_of(entry), &record->path);
  record->size = stored.size;
  record->attributes = stored.attributes;
  record->creation_time = stored.creation_time;
  record->last_access_time = stored.last_access_time;
  record->last_write_time = stored.last_write_time;
  if (found) {
    found->record = stored;
    found->archive = entry.archive;
  }
  return 1;
}

// Matches with an optional '.' after the name; '*' backtracks to the last
// star only, which gives the same answers as trying every split.
bool match_impl(std::wstring_view pattern, std::wstring_view name, bool extra_dot) {
  const std::size_t n = name.size() + (extra_dot ? 1 : 0);
  auto at = [&](std::size_t i) { return i < name.size() ? ArchiveUpper(name[i]) : L'.'; };
  std::size_t p = 0, s = 0;
  std::size_t star = std::wstring_view::npos, star_s = 0;
  while (s < n) {
    if (p < pattern.size() && pattern[p] == L'*') {
      star = p++;
      star_s = s;
    } else if (p < pattern.size() && (pattern[p] == L'?' || ArchiveUpper(pattern[p]) == at(s))) {
      ++p;
      ++s;
    } else if (star != std::wstring_view::npos) {
      p = star + 1;
      s = ++star_s;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == L'*') ++p;
  return p == pattern.size();
}

bool match_name(std::wstring_view pattern, std::wstring_view name) {
  return match_impl(pattern, name, name.find(L'.') == std::wstring_view::npos);
}

void log_read_error(std::wstring_view name, const char* what, int result) {
  std::wstring wide_what(what, what + std::strlen(what));
  LogPrintfW(L"ReadArchiveEntry:_CZip::flush: error. %ls(%d) \"%ls\"", wide_what.c_str(), result,
             std::wstring(name).c_str());
}

std::mutex& failure_lock() {
  static std::mutex m;
  return m;
}
ArchiveFailure& last_failure() {
  static ArchiveFailure f;
  return f;
}
void note_failure(std::wstring_view archive, std::string reason) {
  std::lock_guard<std::mutex> lock(failure_lock());
  last_failure() = {std::wstring(archive), std::move(reason)};
}

}  // namespace

// ---------------------------------------------------------------------------

ArchiveEntryRecord ArchiveEntryRecord::Decode(const std::uint8_t* p) {
  ArchiveEntryRecord r;
  r.data_offset = get64(p);
  r.size = get64(p + 8);
  r.stored_size = get64(p + 16);
  r.attributes = get32(p + 24);
  r.creation_time = get64(p + 28);
  r.last_access_time = get64(p + 36);
  r.last_write_time = get64(p + 44);
  return r;
}

void ArchiveEntryRecord::Encode(std::uint8_t* p) const {
  put64(p, data_offset);
  put64(p + 8, size);
  put64(p + 16, stored_size);
  put32(p + 24, attributes);
  put64(p + 28, creation_time);
  put64(p + 36, last_access_time);
  put64(p + 44, last_write_time);
}

void ArchiveEvent::Set() {
  std::lock_guard<std::mutex> lock(mutex_);
  set_ = true;
  cv_.notify_all();
}

bool ArchiveEvent::IsSet() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return set_;
}

bool ArchiveEvent::Wait(std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  return cv_.wait_for(lock, timeout, [this] { return set_; });
}

wchar_t ArchiveUpper(wchar_t c) {
  // The run-time's mapping in the "C" locale: a-z only.
  if (c >= L'a' && c <= L'z') return static_cast<wchar_t>(c - (L'a' - L'A'));
  return c;
}

bool MatchWildcard(std::wstring_view pattern, std::wstring_view name) {
  return match_impl(pattern, name, false);
}

ArchiveFailure LastArchiveFailure() {
  std::lock_guard<std::mutex> lock(failure_lock());
  return last_failure();
}

void ClearArchiveFailure() {
  std::lock_guard<std::mutex> lock(failure_lock());
  last_failure() = {};
}

int OpenArchive(std::wstring_view path, std::shared_ptr<ArchiveEvent> event) {
  sys::SetLastError(sys::ERROR_SUCCESS);
  std::string reason;
  auto fail = [&](sys::DWORD error) {
    note_failure(path, reason.empty() ? GetErrorText(error) : reason);
    if (event) event->Set();
    sys::SetLastError(error);
    return 0;
  };
  auto reject = [&](const char* why) {
    std::wstring wide_why(why, why + std::strlen(why));
    LogPrintfW(L"OpenArchive: error. %ls \"%ls\"", wide_why.c_str(), std::wstring(path).c_str());
    reason = why;
    return fail(sys::ERROR_BAD_FORMAT);
  };
  auto archive = std::make_unique<OpenedArchive>();
  archive->path = path;
  sys::File& file = archive->file;
  if (!file.Open(path, sys::FileMode::Read)) return fail(sys::GetLastError());
  std::int64_t file_size = file.Size();
  if (file_size < 0) return fail(sys::GetLastError());
  archive->file_size = static_cast<std::uint64_t>(file_size);

  auto read_at = [&](std::uint64_t offset, void* out, std::size_t n) -> sys::DWORD {
    std::size_t done = 0;
    if (!file.Seek(static_cast<std::int64_t>(offset), 0)) return sys::GetLastError();
    if (!file.Read(out, n, &done)) return sys::GetLastError();
    return done == n ? sys::ERROR_SUCCESS : sys::ERROR_HANDLE_EOF;
  };

  if (archive->file_size < kArchiveHeaderSize) return reject("the file is shorter than a header");
  if (sys::DWORD e = read_at(0, archive->header, kArchiveHeaderSize)) return fail(e);
  const std::uint8_t* h = archive->header;
  if (std::memcmp(h, "PAK\0", 4) != 0 || get16(h + 10) != 0) return reject("the file is not an archive");
  const std::uint64_t header_size = get16(h + 4);
  const bool utf8 = get16(h + 8) != 0;
  if (header_size + kArchiveIndexBlockSize > archive->file_size) return reject("the index block lies past the end");
  if (sys::DWORD e = read_at(header_size, archive->index_block, kArchiveIndexBlockSize)) return fail(e);
  const std::uint8_t* b = archive->index_block;
  const std::uint64_t index_start = header_size + get32(b);
  const std::uint32_t top_count = get32(b + 8);
  const std::uint32_t inflated_size = get32(b + 12);
  const std::uint32_t stored_size = get32(b + 16);
  if (index_start + stored_size > archive->file_size) return reject("the index lies past the end");
  if (inflated_size > kMaxInflateRatio * (stored_size + 1ull)) return reject("the index size is impossible");
  archive->data_start = index_start + stored_size;

  auto task = std::make_unique<LoaderTask>();
  {
    IndexInflater index(file, index_start, stored_size, inflated_size);
    if (const char* why = check_index(index, inflated_size, top_count, utf8, &task->offsets); *why)
      return index.file_error() ? fail(index.file_error()) : reject(why);
    task->index = index.take();
  }

  ArchiveSet& set = Set();
  task->top_count = top_count;
  task->code_page = utf8 ? sys::CP_UTF8 : sys::CP_THREAD_ACP;
  task->event = event;
  {
    std::lock_guard<std::mutex> lock(set.list_lock);
    task->archive = static_cast<std::uint32_t>(set.archives.size());
    set.archives.push_back(std::move(archive));
  }
  set.LoaderStarted();
  std::thread loader(RunLoader, &set, std::move(task));
  if (event) {
    std::lock_guard<std::mutex> lock(set.loader_lock);
    set.threads.push_back(std::move(loader));
  } else {
    loader.join();
  }
  return 1;
}

int MountArchives(const std::vector<std::wstring>& archive_paths) {
  ArchiveSet& set = Set();
  int result = 0;
  if (archive_paths.empty()) sys::SetLastError(sys::ERROR_FILE_NOT_FOUND);
  for (const std::wstring& path : archive_paths) {
    auto event = std::make_shared<ArchiveEvent>();
    {
      std::lock_guard<std::mutex> lock(set.loader_lock);
      set.events.push_back(event);
    }
    result = OpenArchive(path, event);
    if (!result) break;
  }
  return result;
}

int MountArchives(std::wstring_view wildcard_path) {
  std::size_t sep = wildcard_path.find_last_of(L"\\/");
  std::wstring_view folder = sep == std::wstring_view::npos ? std::wstring_view(L".") : wildcard_path.substr(0, sep);
  std::wstring_view pattern = sep == std::wstring_view::npos ? wildcard_path : wildcard_path.substr(sep + 1);
  std::wstring_view stem = sep == std::wstring_view::npos ? std::wstring_view() : wildcard_path.substr(0, sep + 1);
  std::vector<std::wstring> paths;
  for (const sys::DirEntry& e : sys::ListDirectory(folder.empty() ? std::wstring_view(L"/") : folder)) {
    if (!e.is_directory && match_name(pattern, e.name)) paths.push_back(std::wstring(stem) + e.name);
  }
  return MountArchives(paths);
}

bool ArchiveLoadersDone(std::chrono::milliseconds timeout) {
  std::vector<std::shared_ptr<ArchiveEvent>> events;
  {
    ArchiveSet& set = Set();
    std::lock_guard<std::mutex> lock(set.loader_lock);
    events = set.events;
  }
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (const auto& e : events) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (!e->Wait(std::max(left, std::chrono::milliseconds(0)))) return false;
  }
  return true;
}

int FindArchiveFile(FileFindRecord* record, const wchar_t* pattern) {
  return locate(record, pattern, nullptr);
}

namespace {

// Inflates the first `count` bytes of a found entry, under the list lock.
// Into `fixed` when given; otherwise into a LocalAlloc block (*grown) that
// starts no larger than its stored data could fill and doubles as output
// arrives, up to count + 4 bytes. 0 with the last error set on failure.
int inflate_entry(const FoundNode& found, const std::wstring& name, std::uint32_t count, std::uint8_t* fixed,
                  std::uint8_t** grown) {
  ArchiveSet& set = Set();
  std::lock_guard<std::mutex> lock(set.list_lock);
  if (found.archive >= set.archives.size()) {
    sys::SetLastError(sys::ERROR_FILE_NOT_FOUND);
    return 0;
  }
  OpenedArchive& archive = *set.archives[found.archive];
  const std::uint64_t stored = static_cast<std::uint32_t>(found.record.stored_size);
  const std::uint64_t offset = found.record.data_offset;
  if (offset > archive.file_size || archive.data_start > archive.file_size - offset ||
      stored > archive.file_size - archive.data_start - offset) {
    LogPrintfW(L"ReadArchiveEntry: error. the data lies past the end of the archive \"%ls\"", name.c_str());
    note_failure(archive.path, "the data of " + sys::WideToUtf8(name) + " lies past the end of the archive");
    sys::SetLastError(sys::ERROR_HANDLE_EOF);
    return 0;
  }
  std::uint8_t* out = fixed;
  std::uint32_t room = count;
  if (!fixed) {
    // What the stored data is likely to fill; more only as it arrives.
    room = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, std::max<std::uint64_t>(kReadChunk, stored * 4)));
    out = static_cast<std::uint8_t*>(sys::LocalAlloc(sys::LMEM_FIXED, std::size_t{room} + 4));
    if (!out) return 0;
    *grown = out;
  }
  if (count == 0) return 1;
  if (!archive.file.Seek(static_cast<std::int64_t>(archive.data_start + offset), 0)) return 0;

  _CZip& zip = set.reader;
  int r = zip.mode() == _CZip::kInflate ? zip.restart() : zip.start_inflate();
  if (r != Z_OK) {
    log_read_error(name, ZipResultName(r), r);
    sys::SetLastError(sys::ERROR_NOT_ENOUGH_MEMORY);
    return 0;
  }
  zip.set_input(nullptr, 0);
  zip.set_output(out, room);
  z_stream& s = zip.stream();
  std::uint64_t remaining = stored;
  for (;;) {
    if (s.avail_out == 0) {
      if (room == count) break;
      const std::uint32_t bigger = static_cast<std::uint32_t>(std::min<std::uint64_t>(count, std::uint64_t{room} * 2));
      auto* moved = static_cast<std::uint8_t*>(sys::LocalReAlloc(out, std::size_t{bigger} + 4, sys::LMEM_FIXED));
      if (!moved) return 0;
      out = *grown = moved;
      zip.set_output(out + room, bigger - room);
      room = bigger;
    }
    if (s.avail_in == 0) {
      if (remaining == 0) break;
      std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(remaining, kReadChunk));
      std::size_t done = 0;
      if (!archive.file.Read(set.read_buffer.data(), want, &done)) return 0;
      if (done != want) {
        sys::SetLastError(sys::ERROR_HANDLE_EOF);
        return 0;
      }
      remaining -= want;
      zip.set_input(set.read_buffer.data(), static_cast<std::uint32_t>(want));
    }
    r = zip.flush(Z_NO_FLUSH);
    if (r == Z_STREAM_END) break;
    if (r != Z_OK) {
      log_read_error(name, ZipResultName(r), r);
      note_failure(archive.path, "the data of " + sys::WideToUtf8(name) + " does not inflate");
      sys::SetLastError(sys::ERROR_INVALID_DATA);
      return 0;
    }
  }
  if (s.avail_out != 0 || room != count) {
    // The stored data ended before the entry's size was reached.
    log_read_error(name, ZipResultName(Z_BUF_ERROR), Z_BUF_ERROR);
    note_failure(archive.path, "the data of " + sys::WideToUtf8(name) + " ends before its size");
    sys::SetLastError(sys::ERROR_INVALID_DATA);
    return 0;
  }
  return 1;
}

}  // namespace

int ReadArchiveEntry(std::wstring_view name, void* buffer, std::uint32_t capacity,
                     std::uint32_t* size_out) {
  FileFindRecord record;
  FoundNode found;
  std::wstring pattern(name);
  if (!locate(&record, pattern.c_str(), &found)) return 0;
  if (found.record.is_directory()) {
    sys::SetLastError(sys::ERROR_ACCESS_DENIED);
    return 0;
  }
  const std::uint32_t size = static_cast<std::uint32_t>(found.record.size);
  if (!buffer) {
    if (size_out) *size_out = size;
    return 1;
  }
  const std::uint32_t count = std::min(size, capacity);
  if (size_out) *size_out = count;
  return inflate_entry(found, pattern, count, static_cast<std::uint8_t*>(buffer), nullptr);
}

sys::LocalBlock LoadArchiveEntry(std::wstring_view name, std::uint32_t limit) {
  FileFindRecord record;
  FoundNode found;
  std::wstring pattern(name);
  if (!locate(&record, pattern.c_str(), &found)) return {};
  if (found.record.is_directory()) {
    sys::SetLastError(sys::ERROR_ACCESS_DENIED);
    return {};
  }
  std::uint32_t count = static_cast<std::uint32_t>(found.record.size);
  if (limit != 0 && limit < count) count = limit;
  if (count > 0xFFFFFFFFu - sys::LocalBlock::kZeroTail) {
    sys::SetLastError(sys::ERROR_NOT_ENOUGH_MEMORY);
    return {};
  }
  std::uint8_t* block = nullptr;
  if (!inflate_entry(found, pattern, count, nullptr, &block)) {
    sys::LocalFree(block);
    return {};
  }
  std::memset(block + count, 0, sys::LocalBlock::kZeroTail);
  return sys::LocalBlock::Adopt(block, count);
}

void CloseArchives() { Set().Close(); }
