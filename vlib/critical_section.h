#pragma once
// A recursive lock with the shape of a Win32 critical section, and its scoped
// guard.
#include <mutex>

namespace varune {

class critical_section_t {
 public:
  critical_section_t() = default;
  critical_section_t(const critical_section_t&) = delete;
  critical_section_t& operator=(const critical_section_t&) = delete;

  // Recursive for the owning thread.
  void lock() { mutex_.lock(); }
  void unlock() { mutex_.unlock(); }
  bool try_lock() { return mutex_.try_lock(); }
  // Kept for the program's shape; the lock is released with its object.
  void destroy() {}

 private:
  std::recursive_mutex mutex_;
};

class critical_section_lock_t {
 public:
  explicit critical_section_lock_t(critical_section_t& section) : section_(&section) { section_->lock(); }
  ~critical_section_lock_t() { section_->unlock(); }
  critical_section_lock_t(const critical_section_lock_t&) = delete;
  critical_section_lock_t& operator=(const critical_section_lock_t&) = delete;

 private:
  critical_section_t* section_;
};

}  // namespace varune
