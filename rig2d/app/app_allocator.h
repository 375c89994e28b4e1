#pragma once
// The program's side of the Rig Framework: the allocator handed to it at
// start-up with its options (the model layer's log function, warning level),
// and the model layer's log lines.
#include <cstddef>
#include <cstdint>

#include "render/d3d.h"
#include "render/d3dx_effect.h"
#include "rig2d/framework/rig_framework.h"

namespace rig2d {

class ModelView;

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
  // Shutdown: the view's device objects, the model manager (which disposes
  // the framework), the view, the textures, the composite effect and the
  // instance.
  static void ReleaseInstance();
  // Null before the first GetInstance.
  static AppAllocator* PeekInstance();

  ModelView* GetModelView() const { return model_view_; }
  // Compiles the composite effect and makes its vertex declaration (any
  // earlier ones released first); false when the effect does not compile.
  bool CreateCompositeEffect();
  void ReleaseCompositeEffect();
  ID3DXEffect* GetCompositeEffect() const { return composite_effect_; }
  IDirect3DVertexDeclaration9* GetCompositeDeclaration() const { return composite_declaration_; }

 private:
  RigStartUpOptions options_;
  ModelView* model_view_ = nullptr;
  ID3DXEffect* composite_effect_ = nullptr;
  IDirect3DVertexDeclaration9* composite_declaration_ = nullptr;
};

}  // namespace rig2d
