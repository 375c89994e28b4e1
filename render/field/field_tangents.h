#pragma once
// Vertex normals and tangent frames of meshes drawn with a normal map.
#include "render/d3dx_mesh.h"

// Every vertex normal = the normalised sum of the normals of the faces
// around it (weighted by their area). E_FAIL without float3 positions and
// normals.
HRESULT ComputeMeshNormals(ID3DXMesh* mesh);
// Tangents and binormals from the texture coordinates of one set: per face
// the directions in which u and v grow, summed per vertex, made
// perpendicular to the normal and normalised. Coordinates are taken as
// drawn (no wrap-around). E_FAIL without positions, normals, the
// coordinate set, tangents or binormals.
HRESULT ComputeMeshTangents(ID3DXMesh* mesh, DWORD texture_set);
// For every vertex (normal n, tangent t, binormal b): b = -(n x t), t turns
// about n by atan2(-n.z, n.x), then t and b exchange places.
void FixTangentFrame(ID3DXMesh* mesh);
