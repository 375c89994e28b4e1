// The model functions of the Core's interface: size, initialisation,
// update, canvas and the queries.
#include <cstdint>
#include <cstring>

#include "rig2d/core/model.h"
#include "rig2d/core/rig_core.h"

namespace rig2d::core {

namespace detail_model_interface {

// The model record, or null after logging the misuse.
ModelData* Model(const rigModel* model, const char* function) {
  // Null is the one misuse detected here. Any other pointer is taken to be a block set up by
  // rigInitializeModelInPlace.
  if (!model) {
    LogCallError(function, "\"model\" is invalid.");
    return nullptr;
  }
  // The handle is the address of the ModelData record, which sits at the very start of the block.
  // Constness is dropped so that one helper serves both the queries and the functions that change
  // the model.
  return reinterpret_cast<ModelData*>(const_cast<rigModel*>(model));
}

}  // namespace detail_model_interface

}  // namespace rig2d::core

namespace detail_model_interface_c {

namespace core = rig2d::core;
namespace r = rig2d::rmd3;
using core::detail_model_interface::Model;

// Returns the rmd's own section, not a copy, so the array lasts as long as the rmd and is shared
// by all models made from it. A null model gives null after logging.
template <class T>
const T* RmdArray(const rigModel* model, const char* function, r::Entry entry) {
  core::ModelData* m = Model(model, function);
  return m ? reinterpret_cast<const T*>(m->rmd.section[entry]) : nullptr;
}

// A null model gives -1, which keeps it apart from a valid model that has none of the objects
// counted.
int Count(const rigModel* model, const char* function, r::Count count) {
  core::ModelData* m = Model(model, function);
  return m ? m->rmd.N(count) : -1;
}

}  // namespace detail_model_interface_c

extern "C" {

// Returns 0 after logging, both for a null rmd and for a model that would not fit. Callers should
// test for 0 before allocating.
unsigned int rigGetSizeofModel(const rigRmd* rmd) {
  if (!rmd) {
    rig2d::core::LogCallError("rigGetSizeofModel", "\"rmd\" is invalid.");
    return 0;
  }
  const std::uint64_t size = rig2d::core::ModelSize(reinterpret_cast<std::uint8_t*>(const_cast<rigRmd*>(rmd)));
  if (size == 0) rig2d::core::LogCallError("rigGetSizeofModel", "the model is too large.");
  // Loses nothing, since ModelSize turns anything above 32 bits into 0.
  return static_cast<unsigned int>(size);
}

// Builds the model in the caller's buffer and allocates nothing. All arguments are checked before
// the first write, so a failed call leaves the buffer untouched. The buffer remains the caller's,
// and because the model holds addresses into itself it must not be moved or copied elsewhere.
rigModel* rigInitializeModelInPlace(const rigRmd* rmd, void* address, unsigned int size) {
  namespace core = rig2d::core;
  const char* const function = "rigInitializeModelInPlace";
  if (!rmd) {
    core::LogCallError(function, "\"rmd\" is invalid.");
    return nullptr;
  }
  if (!address) {
    core::LogCallError(function, "\"address\" is null.");
    return nullptr;
  }
  // The layout aligns its pieces relative to the block's start, so they are aligned in memory only
  // if the start is.
  if (reinterpret_cast<std::uintptr_t>(address) % 16 != 0) {
    core::LogCallError(function, "\"address\" alignment is invalid.");
    return nullptr;
  }
  auto* rmd_bytes = reinterpret_cast<std::uint8_t*>(const_cast<rigRmd*>(rmd));
  // Computed again here instead of relying on the caller's figure; a buffer larger than needed is
  // accepted.
  const std::uint64_t needed = core::ModelSize(rmd_bytes);
  if (needed == 0) {
    core::LogCallError(function, "\"rmd\" is invalid.");
    return nullptr;
  }
  if (size < needed) {
    core::LogCallError(function, "\"size\" is invalid");
    return nullptr;
  }
  // Fill sets only what does not start at zero, so this has to come before InitializeModel. Bytes
  // past the needed size are left alone.
  std::memset(address, 0, needed);
  core::InitializeModel(rmd_bytes, static_cast<std::uint8_t*>(address));
  return static_cast<rigModel*>(address);
}

// Copies the canvas out of the rmd. Every output pointer is checked before any is written, so on
// failure none of them changes.
void rigReadCanvasInfo(const rigModel* model, rigVector2* outSizeInPixels, rigVector2* outOriginInPixels,
                       float* outPixelsPerUnit) {
  namespace core = rig2d::core;
  const char* const function = "rigReadCanvasInfo";
  core::ModelData* m = detail_model_interface_c::Model(model, function);
  if (!m) return;
  if (!outSizeInPixels) {
    core::LogCallError(function, "\"outSizeInPixels\" is null.");
    return;
  }
  if (!outOriginInPixels) {
    core::LogCallError(function, "\"outOriginInPixels\" is null.");
    return;
  }
  if (!outPixelsPerUnit) {
    core::LogCallError(function, "\"outPixelsPerUnit\" is null.");
    return;
  }
  // The floats are stored in the order pixels per unit, origin X and Y, width, height, which
  // differs from the order of the arguments.
  const float* canvas = m->rmd.F(rig2d::rmd3::kCanvas);
  *outPixelsPerUnit = canvas[0];
  *outOriginInPixels = {canvas[1], canvas[2]};
  *outSizeInPixels = {canvas[3], canvas[4]};
}

void rigUpdateModel(rigModel* model) {
  if (rig2d::core::ModelData* m = detail_model_interface_c::Model(model, "rigUpdateModel")) rig2d::core::UpdateModel(*m);
}

// Only records the request; the flags returned by rigGetDrawableDynamicFlags are not altered by
// this call.
void rigResetDrawableDynamicFlags(rigModel* model) {
  if (rig2d::core::ModelData* m = detail_model_interface_c::Model(model, "rigResetDrawableDynamicFlags"))
    m->reset_requested = 1;
}

int rigGetParameterCount(const rigModel* model) {
  return detail_model_interface_c::Count(model, "rigGetParameterCount", rig2d::rmd3::kParameters);
}
// The table of addresses lies in the model, while the ids it points to lie in the rmd.
const char** rigGetParameterIds(const rigModel* model) {
  auto* m = detail_model_interface_c::Model(model, "rigGetParameterIds");
  return m ? m->parameter_ids : nullptr;
}
const float* rigGetParameterMinimumValues(const rigModel* model) {
  return detail_model_interface_c::RmdArray<float>(model, "rigGetParameterMinimumValues", rig2d::rmd3::kParamMin);
}
const float* rigGetParameterMaximumValues(const rigModel* model) {
  return detail_model_interface_c::RmdArray<float>(model, "rigGetParameterMaximumValues", rig2d::rmd3::kParamMax);
}
// Comes from the rmd, so it still gives the defaults after the caller has written to
// rigGetParameterValues.
const float* rigGetParameterDefaultValues(const rigModel* model) {
  return detail_model_interface_c::RmdArray<float>(model, "rigGetParameterDefaultValues", rig2d::rmd3::kParamDefault);
}
// The model's live array, which the caller may write to directly. No range check happens here; the
// limits are available from the minimum and maximum queries.
float* rigGetParameterValues(rigModel* model) {
  auto* m = detail_model_interface_c::Model(model, "rigGetParameterValues");
  return m ? m->param_values : nullptr;
}

int rigGetPartCount(const rigModel* model) {
  return detail_model_interface_c::Count(model, "rigGetPartCount", rig2d::rmd3::kParts);
}
const char** rigGetPartIds(const rigModel* model) {
  auto* m = detail_model_interface_c::Model(model, "rigGetPartIds");
  return m ? m->part_ids : nullptr;
}
// Writable like the parameter values, with one float per part in the order of rigGetPartIds.
float* rigGetPartOpacities(rigModel* model) {
  auto* m = detail_model_interface_c::Model(model, "rigGetPartOpacities");
  return m ? m->part_opacity : nullptr;
}

int rigGetDrawableCount(const rigModel* model) {
  return detail_model_interface_c::Count(model, "rigGetDrawableCount", rig2d::rmd3::kMeshes);
}
const char** rigGetDrawableIds(const rigModel* model) {
  auto* m = detail_model_interface_c::Model(model, "rigGetDrawableIds");
  return m ? m->mesh_ids : nullptr;
}
// Read straight from the rmd and therefore the same for every model made from it, unlike the
// dynamic flags, which each model keeps for itself.
const unsigned char* rigGetDrawableConstantFlags(const rigModel* model) {
  return detail_model_interface_c::RmdArray<unsigned char>(model, "rigGetDrawableConstantFlags",
                                                           rig2d::rmd3::kMeshConstantFlags);
}
const unsigned char* rigGetDrawableDynamicFlags(const rigModel* model) {
  auto* m = detail_model_interface_c::Model(model, "rigGetDrawableDynamicFlags");
  return m ? m->mesh_flags : nullptr;
}
const int* rigGetDrawableTextureIndices(const rigModel* model) {
  return detail_model_interface_c::RmdArray<int>(model, "rigGetDrawableTextureIndices", rig2d::rmd3::kMeshTexture);
}
const int* rigGetDrawableRenderOrders(const rigModel* model) {
  auto* m = detail_model_interface_c::Model(model, "rigGetDrawableRenderOrders");
  return m ? m->mesh_render_order : nullptr;
}
const float* rigGetDrawableOpacities(const rigModel* model) {
  auto* m = detail_model_interface_c::Model(model, "rigGetDrawableOpacities");
  return m ? m->mesh_opacity : nullptr;
}
const int* rigGetDrawableMaskCounts(const rigModel* model) {
  return detail_model_interface_c::RmdArray<int>(model, "rigGetDrawableMaskCounts", rig2d::rmd3::kMeshMaskCount);
}
// One list of mesh indices per drawable, with its length in rigGetDrawableMaskCounts. Check the
// count first: a drawable without masks still has an address here, the one where its run would
// begin.
const int** rigGetDrawableMasks(const rigModel* model) {
  auto* m = detail_model_interface_c::Model(model, "rigGetDrawableMasks");
  return m ? m->mesh_masks : nullptr;
}
const int* rigGetDrawableVertexCounts(const rigModel* model) {
  return detail_model_interface_c::RmdArray<int>(model, "rigGetDrawableVertexCounts", rig2d::rmd3::kMeshVertexCount);
}
// One array per drawable inside the model's block, as long as its entry in
// rigGetDrawableVertexCounts.
const rigVector2** rigGetDrawableVertexPositions(const rigModel* model) {
  auto* m = detail_model_interface_c::Model(model, "rigGetDrawableVertexPositions");
  // C++ does not convert a T** to a const T** by itself, so the cast is needed even though it only
  // adds const.
  return m ? const_cast<const rigVector2**>(m->mesh_positions) : nullptr;
}
// The addresses were worked out by Fill and lead into the rmd, so unlike the positions the UVs are
// not per model.
const rigVector2** rigGetDrawableVertexUvs(const rigModel* model) {
  auto* m = detail_model_interface_c::Model(model, "rigGetDrawableVertexUvs");
  return m ? m->mesh_uvs : nullptr;
}
const int* rigGetDrawableIndexCounts(const rigModel* model) {
  return detail_model_interface_c::RmdArray<int>(model, "rigGetDrawableIndexCounts", rig2d::rmd3::kMeshIndexCount);
}
// Each entry points to a run of 16-bit indices in the rmd; rigGetDrawableIndexCounts tells how
// many belong to the drawable.
const unsigned short** rigGetDrawableIndices(const rigModel* model) {
  auto* m = detail_model_interface_c::Model(model, "rigGetDrawableIndices");
  return m ? m->mesh_indices : nullptr;
}
// One colour per drawable, held in the model. Multiply colours are initialised to white and screen
// colours to black, the values that have no effect.
const rigVector4* rigGetDrawableMultiplyColors(const rigModel* model) {
  auto* m = detail_model_interface_c::Model(model, "rigGetDrawableMultiplyColors");
  return m ? m->mesh_multiply : nullptr;
}
const rigVector4* rigGetDrawableScreenColors(const rigModel* model) {
  auto* m = detail_model_interface_c::Model(model, "rigGetDrawableScreenColors");
  return m ? m->mesh_screen : nullptr;
}
const int* rigGetDrawableParentPartIndices(const rigModel* model) {
  return detail_model_interface_c::RmdArray<int>(model, "rigGetDrawableParentPartIndices",
                                                 rig2d::rmd3::kMeshParentPart);
}

}  // extern "C"
