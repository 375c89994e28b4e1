#pragma once
// Field materials: each material of a field model is prepared once, when
// the first model of its mesh loads (its extension entry, the machine's
// limits, its callbacks, extra textures, vertex format and the field's
// water data), then drawn and updated through the callbacks it was given.
#include <cstdint>
#include <string>
#include <vector>

#include "render/field/field_map.h"
#include "render/field/field_model.h"

// The preparation hook CModel::Load runs for every material with vertices.
int PrepareFieldMaterial(CModel* model, MeshFrame* frame, MeshContainer* container, SMaterialDrawRecord* record,
                         SFieldLoadRecord* load_record);

// Draw callbacks: 1 = drawn here.
int DrawFieldMaterial(CModel* model, MeshFrame* frame, MeshContainer* container, SMaterialDrawRecord* record,
                      CFieldMap* field_map);
int DrawSubsetOnly(CModel* model, MeshFrame* frame, MeshContainer* container, SMaterialDrawRecord* record,
                   CFieldMap* field_map);
int DrawSeeThrough(CModel* model, MeshFrame* frame, MeshContainer* container, SMaterialDrawRecord* record,
                   CFieldMap* field_map);
// Update callback of see-through materials: 1.
int UpdateSeeThrough(CModel* model, MeshFrame* frame, MeshContainer* container, SMaterialDrawRecord* record,
                     CFieldMap* field_map, double step);

// The flags a material keeps on this machine: without pixel shader 2.0,
// without vertex shader 2.0, without a stencil buffer.
std::uint32_t LimitMaterialFlags(std::uint32_t flags);
// Whether the depth buffer's format has a stencil.
bool DepthHasStencil();

// The file names of n animation frames of a texture: trailing digits give
// the first number and the width ("wave03.png" -> wave03, wave04, ...),
// else numbering starts at 0 ("wave.png" -> wave0, wave1, ...).
std::vector<std::string> AnimationFrameNames(const std::string& texture_file, int n);

// The subset draw with the extension's Z and cull overrides; mirror swaps
// the face order (and so does a Reflect pass).
HRESULT DrawMaterialSubset(MeshContainer* container, SMaterialDrawRecord* record, bool mirror, bool reflect_pass);
// The texture matrix of a scrolled stage at time t: u = frac(speed u x t),
// v = frac(speed v x t); stage 0 only moves, other stages are also scaled
// (0.98 when animated, else 0.6 by 0.5) and turned slightly. Two-coordinate
// texture transforms take their translation from the third row.
D3DXMATRIX* ScrollTextureMatrix(D3DXMATRIX* out, const float speed[2], bool second_stage, bool look_animated,
                                double t);
// Writes v into the normal of every vertex of the material.
void SetMaterialNormals(MeshContainer* container, const SMaterialDrawRecord* record, const D3DXVECTOR3& v);
