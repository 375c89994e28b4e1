#pragma once
// Pre-shared ownership: the owning std::shared_ptr exists before the object's
// constructor runs, so that the constructor can already hand out shared and
// weak references to the object. A constructor that throws leaves no object:
// the block is freed without a destructor call once no reference made during
// construction survives, and weak references handed out expire.
//
//   class scene_t : public pre_shared::enable_pre_shared_from_this<scene_t> {
//    public:
//     scene_t(const std::shared_ptr<scene_t>& self, int arg)
//         : enable_pre_shared_from_this(self) { ... }
//   };
//   auto scene = pre_shared::make_pre_shared<scene_t>(42);
#include <memory>
#include <new>
#include <type_traits>
#include <utility>

namespace varune::pre_shared {

namespace detail {

// The object's weak self-reference.
template <class T>
class _has_weak_this_t {
 public:
  virtual ~_has_weak_this_t() = default;

 protected:
  explicit _has_weak_this_t(const std::shared_ptr<T>& self) noexcept : weak_this_(self) {}
  _has_weak_this_t(const _has_weak_this_t&) = delete;
  _has_weak_this_t& operator=(const _has_weak_this_t&) = delete;

  std::weak_ptr<T> weak_this_;
};

// One allocation: the constructed flag, then the object.
template <class T>
struct _block_t {
  bool constructed = false;
  alignas(T) unsigned char storage[sizeof(T)];
  T* object() noexcept { return reinterpret_cast<T*>(storage); }
};

// The deleter in the shared pointer's control block: destroys the object only
// when its constructor returned, then frees the whole block.
template <class T>
struct _deleter_t {
  _block_t<T>* block;
  void operator()(T* object) const noexcept {
    if (!object) return;
    if (block->constructed) object->~T();
    delete block;
  }
};

}  // namespace detail

template <class T>
class enable_pre_shared_from_this : public detail::_has_weak_this_t<T> {
 public:
  // A strong reference from the weak self-reference; valid from the first
  // statement of the constructor on. Throws std::bad_weak_ptr once expired.
  std::shared_ptr<T> shared_from_this() { return std::shared_ptr<T>(this->weak_this_); }
  std::shared_ptr<const T> shared_from_this() const { return std::shared_ptr<const T>(this->weak_this_); }
  std::weak_ptr<T> weak_from_this() const noexcept { return this->weak_this_; }

 protected:
  explicit enable_pre_shared_from_this(const std::shared_ptr<T>& self) noexcept
      : detail::_has_weak_this_t<T>(self) {}
};

// Makes a T whose constructor takes the owning shared pointer first:
// T(const std::shared_ptr<T>& self, args...).
template <class T, class... Args>
std::shared_ptr<T> make_pre_shared(Args&&... args) {
  static_assert(!std::is_convertible_v<T*, std::enable_shared_from_this<T>*>,
                "pre-shared classes take their self-reference from enable_pre_shared_from_this");
  auto* block = new detail::_block_t<T>;
  // Should the control block fail to allocate, the deleter frees the block.
  std::shared_ptr<T> self(block->object(), detail::_deleter_t<T>{block});
  // A throwing constructor unwinds through `self`; the deleter then frees the
  // block without a destructor call (once no other reference survives).
  ::new (static_cast<void*>(block->storage)) T(self, std::forward<Args>(args)...);
  block->constructed = true;
  return self;
}

}  // namespace varune::pre_shared
