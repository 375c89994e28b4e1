#pragma once
// Registers the rendering layer's side of the framework library's field
// port (vlib/field_port.h): field settings records, field maps and models,
// the camera and projection, lights and fog, DrawField with its phase hook,
// the device object's camera and the debug overlay's font.
#include "vlib/field_port.h"

// Fills varune::graphic::field_port(). The shell calls it at start-up.
void RegisterFieldPort();

// A counted reference to a model for a field's model list (one reference
// added, released when the last copy goes); none for null.
varune::graphic::model_ptr ShareModel(CModel* model);
