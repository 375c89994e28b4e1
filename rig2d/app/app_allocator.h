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
  // Asks for the composite effect and its vertex declaration (any earlier
  // ones released first); they are made on first use, so that a start that
  // shows no model pays nothing for the compile. False without a device.
  bool CreateCompositeEffect();
  void ReleaseCompositeEffect();
  // Compiles the asked-for effect on the first call; null when it was not
  // asked for or does not compile (which is logged once).
  ID3DXEffect* GetCompositeEffect();
  IDirect3DVertexDeclaration9* GetCompositeDeclaration();
  // The effect if it is compiled already; never compiles.
  ID3DXEffect* PeekCompositeEffect() const { return composite_effect_; }

 private:
  RigStartUpOptions options_;
  ModelView* model_view_ = nullptr;
  bool MakeCompositeEffect();

  ID3DXEffect* composite_effect_ = nullptr;
  IDirect3DVertexDeclaration9* composite_declaration_ = nullptr;
  bool composite_wanted_ = false;
};

}  // namespace rig2d
