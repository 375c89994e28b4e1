#pragma once
// Registers the rendering layer's side of the framework library's field
// port (vlib/field_port.h): field settings records, field maps and models,
// the camera and projection, lights and fog, DrawField with its phase hook,
// the device object's camera and the debug overlay's font.
#include "vlib/field_port.h"

// Fills varune::graphic::field_port(). The shell calls it at start-up.
void RegisterFieldPort();

#include <memory>
#include <optional>

#include "render/render_state.h"

class CFieldMap;

// The user of InvertTextureHook: while the shared optional lives, a model's
// textures are drawn colour-inverted in blend classes 1, 2, 3 and 8 to 11.
struct invert_texture_user_t {
  std::weak_ptr<std::optional<varune::graphic::auto_invert_texture01_t>> states;
};
// A model draw hook (user: an invert_texture_user_t): before the draw of a
// model in those classes the inverting states are made anew; in every other
// call they end. The model is always drawn (0).
int InvertTextureHook(CModel* model, int before, int blend, int layer, std::uint32_t mask, CFieldMap* field_map,
                      void* user);

// A counted reference to a model for a field's model list (one reference
// added, released when the last copy goes); none for null.
varune::graphic::model_ptr ShareModel(CModel* model);
