#pragma once
// Field frame rendering: the shared targets and effects a field's features
// and the player's settings allow (reflection, under-water view, scene and
// glare targets, background and sky, shadow map, material effect), and the
// appliers of the field's lights, ambient colour and fog. Main thread only.
#include <cstdint>

#include "render/field/field_map.h"
#include "render/field_extend.h"

class CModel;
struct MeshFrame;
class MeshContainer;
struct SMaterialDrawRecord;

// The base target size: the smallest power of two not below the smaller
// back-buffer side and not below 256 (0 before the first preparation).
unsigned FieldBaseSize();

// Creates, resizes or releases the shared targets, the shadow map and the
// material effect for this frame; failures clear the matching feature.
void PrepareFieldResources(const SFieldSettings* settings, CFieldMap* field_map);

// c scaled by color_scale (unchanged at 1.0), each channel clamped.
std::uint32_t ScaleFieldColour(std::uint32_t c, float color_scale);

// Widens the box context (float[6]: minimum, maximum) by the vertices of
// receiver materials of blend classes 1 to 4 and 7. Always 1.
int AddReceiverBounds(CModel* model, MeshFrame* frame, MeshContainer* container, SMaterialDrawRecord* record,
                      void* context);

// Minification and magnification filter and maximum anisotropy of the
// texture stages first to last.
void SetStageFilters(int first, int last, DWORD min, DWORD mag, DWORD anisotropy);

void ApplyFieldLights(const SFieldSettings* settings);
void ApplyFieldAmbient(const SFieldSettings* settings);
void ApplyFieldFog(const SFieldSettings* settings);

// The device's fog state: on; the mode (the vertex mode when range fog is
// on, else the table mode); density for EXP and EXP2, start and end for
// LINEAR; the fog colour.
struct SFogState {
  bool on = false;
  DWORD mode = 0;
  float density = 0.0f, start = 0.0f, end = 1.0f;
  D3DCOLOR colour = 0;
};
// Reads the fog state; with fog off only `on` is cleared. A failed read
// returns its error.
HRESULT ReadFogState(SFogState* fog);
// The fog factor (1: no fog) of the view depth z for the state.
float FogFactor(const SFogState& fog, float z);

// The ground plane at bg_form_value drawn from the horizon row down over
// rect with per-vertex fog: 1; 0 when the horizon lies at or below the
// rectangle's bottom or behind the eye, or the plane cannot be met.
int DrawLandscapeBackground(const RECT* rect, D3DTexture* texture, D3DCOLOR colour, const SFieldSettings* settings);

// One field frame: the reflection and under-water passes, the background,
// the class passes and the glare composite. target none: the current
// target; settings none: no preparation, clear or background; rect
// (left, top, right, bottom) none: the output's size; field_map none: the
// first field map. 0.
int DrawField(D3DTexture* target, const SFieldSettings* settings, const RECT* rect, CFieldMap* field_map);
// The class passes with the shadow and stencil passes: 1, or 0 when the
// phase hook stopped it.
int DrawFieldScene(CFieldMap* field_map);
