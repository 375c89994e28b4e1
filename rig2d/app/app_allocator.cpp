// AppAllocator and the model layer's log.
#include "rig2d/app/app_allocator.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/log.h"
#include "rig2d/app/app_model.h"
#include "rig2d/app/app_texture_manager.h"
#include "rig2d/app/app_view.h"

namespace rig2d {

namespace detail_app_allocator {
AppAllocator* g_instance = nullptr;
constexpr std::size_t kModelLogBuffer = 65535;
// Leaves room in the buffer for the line end and terminator: 65531 + 3 is 65534, within 65535.
constexpr std::size_t kModelLogText = 65531;
}  // namespace detail_app_allocator

void ModelLog(const char* format, ...) {
  using namespace detail_app_allocator;
  // Static, which keeps 64 KB off the stack; each call overwrites the text of the last.
  static char buffer[kModelLogBuffer];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buffer, kModelLogText + 1, format, args);
  va_end(args);
  if (n < 0) n = 0;
  // vsnprintf returns the length the whole text would have had, so a cut text of 70000 must count
  // as 65531 here.
  std::size_t length = static_cast<std::size_t>(n) < kModelLogText ? static_cast<std::size_t>(n) : kModelLogText;
  // Three bytes, so that the terminator is copied too.
  std::memcpy(buffer + length, "\r\n", 3);
  if (LogEnabled) LogWriteA(buffer);
}

// Passed as an argument so that percent signs in the text are not read as formats.
void ModelLogText(const char* text) { ModelLog("%s", text ? text : ""); }

AppAllocator::AppAllocator() {
  options_.LogFunction = &ModelLogText;
  options_.LoggingLevel = RigLogLevel_Warning;
}

// malloc(0) may return null; asking for one byte makes null mean failure only.
void* AppAllocator::Allocate(std::size_t size) { return std::malloc(size ? size : 1); }

void AppAllocator::Deallocate(void* memory) { std::free(memory); }

void* AppAllocator::AllocateAligned(std::size_t size, std::uint32_t alignment) {
  if (alignment == 0) alignment = 1;
  // Room for the pointer slot plus the largest shift, alignment - 1. With 8-byte pointers,
  // alignment 16 and raw at 0x1000, p goes from 0x1008 to 0x1010 and the slot is at 0x1008.
  auto* raw = static_cast<std::uint8_t*>(Allocate(size + alignment + sizeof(void*) - 1));
  if (!raw) return nullptr;
  std::uintptr_t p = reinterpret_cast<std::uintptr_t>(raw) + sizeof(void*);
  if (p % alignment != 0) p += alignment - p % alignment;
  // memcpy, because with a small alignment the slot may not be aligned for a pointer.
  std::memcpy(reinterpret_cast<void*>(p - sizeof(void*)), &raw, sizeof raw);
  return reinterpret_cast<void*>(p);
}

// Accepts only null or blocks from AllocateAligned, since it reads the slot before the block.
void AppAllocator::DeallocateAligned(void* aligned_memory) {
  if (!aligned_memory) return;
  void* raw = nullptr;
  std::memcpy(&raw, static_cast<std::uint8_t*>(aligned_memory) - sizeof(void*), sizeof raw);
  Deallocate(raw);
}

AppAllocator* AppAllocator::GetInstance() {
  if (!detail_app_allocator::g_instance) {
    detail_app_allocator::g_instance = new AppAllocator();
    detail_app_allocator::g_instance->model_view_ = new ModelView();
  }
  return detail_app_allocator::g_instance;
}

AppAllocator* AppAllocator::PeekInstance() { return detail_app_allocator::g_instance; }

bool AppAllocator::StartFramework() {
  AppAllocator* instance = GetInstance();
  const bool started = RigFramework::StartUp(instance, instance->GetOptions());
  RigFramework::Initialize();
  return started;
}

// The framework was started with this allocator, so it is disposed before the instance is deleted.
// g_instance stays set until the end, so PeekInstance still works during the teardown.
void AppAllocator::ReleaseInstance() {
  AppAllocator* instance = detail_app_allocator::g_instance;
  if (!instance) return;
  if (instance->model_view_) instance->model_view_->ReleaseDeviceObjects();
  // The manager's destructor releases every model and disposes the
  // framework; without a manager the framework is disposed here.
  AppRig2DManager::DeleteInstance();
  if (RigFramework::IsInitialized()) RigFramework::Dispose();
  delete instance->model_view_;
  instance->model_view_ = nullptr;
  AppTextureManager::GetInstance()->ReleaseTextures();
  instance->ReleaseCompositeEffect();
  delete instance;
  detail_app_allocator::g_instance = nullptr;
}

}  // namespace rig2d
