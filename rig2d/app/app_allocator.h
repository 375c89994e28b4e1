#pragma once
// The program's side of the Rig Framework: the allocator handed to it at
// start-up with its options (the model layer's log function, warning level),
// and the model layer's log lines.
#include <cstddef>
#include <cstdint>

#include "rig2d/framework/rig_framework.h"

namespace rig2d {

// Writes one line ("\r\n" appended, at most 65531 bytes of text) to the
// program log while logging is on.
void ModelLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
// The framework's log function: one text through ModelLog.
void ModelLogText(const char* text);

class AppAllocator : public IRigAllocator {
 public:
  AppAllocator();
  ~AppAllocator() override = default;

  void* Allocate(std::size_t size) override;
  void Deallocate(void* memory) override;
  // The raw block's address is kept in the pointer-sized slot just before
  // the aligned block.
  void* AllocateAligned(std::size_t size, std::uint32_t alignment) override;
  void DeallocateAligned(void* aligned_memory) override;

  const RigStartUpOptions* GetOptions() const { return &options_; }

  // The process-wide allocator, made on first use.
  static AppAllocator* GetInstance();
  // Starts and initialises the framework with the instance and its options.
  static bool StartFramework();
  // Disposes the framework and frees the instance.
  static void ReleaseInstance();

 private:
  RigStartUpOptions options_;
};

}  // namespace rig2d
