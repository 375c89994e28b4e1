// RigRmd: revival through the Core and model instances.
#include "rig2d/framework/rig_rmd.h"

#include <cstring>
#include <limits>

#include "rig2d/framework/rig_model.h"

namespace rig2d {

// Turns raw bytes into a revived rmd and hands out models built on it. Create works on its own
// aligned copy, so the caller's buffer may go once it returns, and the failure paths after the
// allocation free that copy. On success the wrapper owns the copy until its destructor runs.
// Models are built from it, so delete them first, through DeleteModel, which keeps the count
// right.
RigRmd* RigRmd::Create(const std::uint8_t* bytes, std::size_t size, bool /*check_consistency*/) {
  // The margin of 64 keeps the later narrowing to unsigned int lossless and the rounding up from
  // overflowing.
  if (size > std::numeric_limits<unsigned int>::max() - 64u) {
    RigLogPrint(RigLogLevel_Error, "[RIG][E]Inconsistent RMD3.\n");
    return nullptr;
  }
  // The Core reads whole 64-byte blocks: the copy is rounded up and zeroed.
  const std::size_t rounded = (size + 63) / 64 * 64;
  auto* copy = static_cast<std::uint8_t*>(RigFramework::AllocateAligned(rounded ? rounded : 64, 64));
  std::memset(copy, 0, rounded ? rounded : 64);
  if (size) std::memcpy(copy, bytes, size);
  const auto size32 = static_cast<unsigned int>(size);
  if (!rigHasRmdConsistency(copy, size32)) {
    RigFramework::DeallocateAligned(copy);
    RigLogPrint(RigLogLevel_Error, "[RIG][E]Inconsistent RMD3.\n");
    return nullptr;
  }
  rigRmd* rmd = rigReviveRmdInPlace(copy, size32);
  const std::uint32_t version = rigGetRmdVersion(copy, size32);
  if (!rmd) {
    RigFramework::DeallocateAligned(copy);
    return nullptr;
  }
  return RigNew<RigRmd>(rmd, version);
}

void RigRmd::Delete(RigRmd* rmd) { RigDelete(rmd); }

// Revival happens in place, so rmd_ is the start of the block Create allocated, and this frees the
// whole copy.
RigRmd::~RigRmd() { RigFramework::DeallocateAligned(rmd_); }

RigModel* RigRmd::CreateModel() {
  const unsigned int size = rigGetSizeofModel(rmd_);
  if (size == 0) return nullptr;
  void* memory = RigFramework::AllocateAligned(size, 16);
  rigModel* model = rigInitializeModelInPlace(rmd_, memory, size);
  if (!model) {
    RigFramework::DeallocateAligned(memory);
    return nullptr;
  }
  RigModel* wrapped = RigNew<RigModel>(model);
  wrapped->Initialize();
  ++model_count_;
  return wrapped;
}

void RigRmd::DeleteModel(RigModel* model) {
  if (!model) return;
  RigDelete(model);
  --model_count_;
}

}  // namespace rig2d
