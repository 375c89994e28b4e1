#pragma once
// Rig2D test models written with the project's rmd3 writer, a capturing Core
// log handler and a loader that runs the Core's calling order.
//
//   M1  a 400 x 400 px canvas (100 px per unit) covered by one 4-vertex mesh
//       "Quad" with a 4 x 4 texture of four coloured quadrants; "ParamX"
//       (keys -1, 0, 1) shifts it by one unit per key.
//   M2  a rotation deformer "Rotation" ("ParamAngle" -30..30 turns it) with a
//       2 x 2 warp child "Warp" ("ParamBend" 0..1 bends its middle column)
//       carrying a 3 x 3 vertex mesh "Body".
//   M3  masks: A; B clipped by {A}; C inverted by {A}; D clipped by {A, E}; E.
//       MaskSets(n) makes n masks, each clipping one mesh of its own.
//   M4  version 4: blend shapes ("ParamSmile"), a constraint on "ParamX",
//       multiply and screen colours, a joint, and a part "Body" whose child
//       draw order group holds "Arm" and "Hand"; also written big-endian.
//
// Positions are stored as the files have them (Y down); after an update
// without the Y-reversed canvas flag the Core has negated every Y.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rig2d/core/rig_core.h"
#include "tools/common/rmd3_builder.h"

namespace rigtest {

using Bytes = std::vector<std::uint8_t>;

// Collects every Core log message while it lives.
class RigLogCapture {
 public:
  RigLogCapture() : previous_(rigGetLogHandler()) {
    Text().clear();
    rigSetLogHandler(&RigLogCapture::Handle);
  }
  ~RigLogCapture() { rigSetLogHandler(previous_); }
  RigLogCapture(const RigLogCapture&) = delete;
  RigLogCapture& operator=(const RigLogCapture&) = delete;

  const std::string& text() const { return Text(); }
  void clear() { Text().clear(); }

 private:
  static std::string& Text() {
    static std::string text;
    return text;
  }
  static void Handle(const char* message) { Text() += message; }
  rigLogFunction previous_;
};

// Memory at the alignment the Core asks for, freed with the object.
class AlignedBuffer {
 public:
  AlignedBuffer() = default;
  AlignedBuffer(std::size_t size, std::size_t alignment, std::size_t offset = 0) : size_(size) {
    const std::size_t rounded = (size + offset + alignment - 1) / alignment * alignment;
    memory_.reset(static_cast<std::uint8_t*>(std::aligned_alloc(alignment, rounded ? rounded : alignment)));
    std::memset(memory_.get(), 0, rounded ? rounded : alignment);
    data_ = memory_.get() + offset;
  }
  static AlignedBuffer Of(const Bytes& bytes) {
    AlignedBuffer b(bytes.size(), 64);
    if (!bytes.empty()) std::memcpy(b.data(), bytes.data(), bytes.size());
    return b;
  }
  std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  unsigned int size32() const { return static_cast<unsigned int>(size_); }

 private:
  struct Free {
    void operator()(std::uint8_t* p) const { std::free(p); }
  };
  std::unique_ptr<std::uint8_t, Free> memory_;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

// A file taken through check, revival, sizing and initialisation.
struct LoadedModel {
  AlignedBuffer rmd_buffer;
  AlignedBuffer model_buffer;
  rigRmd* rmd = nullptr;
  rigModel* model = nullptr;

  float* parameters() const { return rigGetParameterValues(model); }
  int ParameterIndex(const std::string& id) const {
    const char** ids = rigGetParameterIds(model);
    for (int i = 0; i < rigGetParameterCount(model); ++i)
      if (id == ids[i]) return i;
    return -1;
  }
  int DrawableIndex(const std::string& id) const {
    const char** ids = rigGetDrawableIds(model);
    for (int i = 0; i < rigGetDrawableCount(model); ++i)
      if (id == ids[i]) return i;
    return -1;
  }
  void Set(const std::string& parameter, float value) const { parameters()[ParameterIndex(parameter)] = value; }
  const rigVector2* Positions(const std::string& drawable) const {
    return rigGetDrawableVertexPositions(model)[DrawableIndex(drawable)];
  }
  void Update() const { rigUpdateModel(model); }
};

// Null when the check refuses the file or a step fails.
inline std::unique_ptr<LoadedModel> Load(const Bytes& bytes, bool check = true) {
  auto m = std::make_unique<LoadedModel>();
  m->rmd_buffer = AlignedBuffer::Of(bytes);
  if (check && !rigHasRmdConsistency(m->rmd_buffer.data(), m->rmd_buffer.size32())) return nullptr;
  m->rmd = rigReviveRmdInPlace(m->rmd_buffer.data(), m->rmd_buffer.size32());
  if (!m->rmd) return nullptr;
  const unsigned int size = rigGetSizeofModel(m->rmd);
  if (size == 0) return nullptr;
  m->model_buffer = AlignedBuffer(size, 16);
  m->model = rigInitializeModelInPlace(m->rmd, m->model_buffer.data(), size);
  if (!m->model) return nullptr;
  return m;
}

namespace detail_rig_models {

using namespace rmd3builder;

inline std::vector<float> Quad(float x0, float y0, float x1, float y1) { return {x0, y0, x1, y0, x0, y1, x1, y1}; }
inline std::vector<float> Shifted(std::vector<float> points, float dx, float dy) {
  for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
    points[i] += dx;
    points[i + 1] += dy;
  }
  return points;
}
inline const std::vector<float> kQuadUvs = {0, 0, 1, 0, 0, 1, 1, 1};
inline const std::vector<std::uint16_t> kQuadIndices = {0, 1, 2, 2, 1, 3};

inline ArtMesh QuadMesh(const std::string& id, int set, float x0, float y0, float x1, float y1,
                        float draw_order = 500) {
  ArtMesh mesh;
  mesh.id = id;
  mesh.binding_set = set;
  mesh.uvs = kQuadUvs;
  mesh.indices = kQuadIndices;
  MeshKey key;
  key.draw_order = draw_order;
  key.positions = Quad(x0, y0, x1, y1);
  mesh.keys = {key};
  return mesh;
}

inline Canvas Canvas400() {
  Canvas c;
  c.pixels_per_unit = 100;
  c.origin_x = 200;
  c.origin_y = 200;
  c.width = 400;
  c.height = 400;
  return c;
}

}  // namespace detail_rig_models

// M1: binding set 0 is {ParamX's binding}, set 1 is empty. M1With gives the
// quad drawable flags and, when asked, its triangles the other winding.
inline rmd3builder::Builder M1With(std::uint8_t flags, bool reversed_winding, int version = 4) {
  using namespace detail_rig_models;
  Builder b(version);
  b.canvas = Canvas400();
  const int x = b.AddParameter({"ParamX", -1, 1, 0});
  const int binding = b.AddBinding(x, {-1, 0, 1});
  const int set = b.AddBindingSet({binding});
  const int none = b.AddBindingSet({});
  Part root;
  root.id = "Root";
  root.binding_set = none;
  b.AddPart(root);
  ArtMesh quad = QuadMesh("Quad", set, -2, -2, 2, 2);
  quad.parent_part = 0;
  quad.flags = flags;
  if (reversed_winding) quad.indices = {0, 2, 1, 2, 3, 1};
  const std::vector<float> base = quad.keys[0].positions;
  quad.keys.clear();
  for (float dx : {-1.0f, 0.0f, 1.0f}) {
    MeshKey key;
    key.positions = Shifted(base, dx, 0);
    quad.keys.push_back(key);
  }
  b.AddArtMesh(quad);
  b.AddGroup({{{0, 0, -1}}, 0, 1000, -1});
  return b;
}
inline rmd3builder::Builder M1Builder(int version = 4) { return M1With(0, false, version); }
inline Bytes M1(int version = 4) { return M1Builder(version).Build(); }

// The texture of M1's mesh: 4 x 4 RGBA, red, green / blue, yellow quadrants.
inline Bytes M1Texture() {
  Bytes pixels;
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 4; ++x) {
      const bool right = x >= 2, bottom = y >= 2;
      const std::uint8_t r = (!bottom && !right) || (bottom && right) ? 255 : 0;
      const std::uint8_t g = (!bottom && right) || (bottom && right) ? 255 : 0;
      const std::uint8_t bl = bottom && !right ? 255 : 0;
      pixels.insert(pixels.end(), {r, g, bl, 255});
    }
  }
  return pixels;
}

// M2: Rotation (deformer 0) turns -30, 0, 30 degrees with ParamAngle about
// (0, 0) with scale 1; Warp (deformer 1), a child of it, spans (-1, -1) to
// (1, 1) and at ParamBend 1 moves its middle column by +0.5 in X; Body is a
// 3 x 3 vertex grid over the warp's unit square.
inline rmd3builder::Builder M2Builder(int version = 4) {
  using namespace detail_rig_models;
  Builder b(version);
  b.canvas = Canvas400();
  const int angle = b.AddParameter({"ParamAngle", -30, 30, 0});
  const int bend = b.AddParameter({"ParamBend", 0, 1, 0});
  const int angle_binding = b.AddBinding(angle, {-30, 0, 30});
  const int bend_binding = b.AddBinding(bend, {0, 1});
  const int angle_set = b.AddBindingSet({angle_binding});
  const int bend_set = b.AddBindingSet({bend_binding});
  const int none = b.AddBindingSet({});
  RotationDeformer rotation;
  rotation.id = "Rotation";
  rotation.binding_set = angle_set;
  for (float a : {-30.0f, 0.0f, 30.0f}) {
    RotationKey key;
    key.angle = a;
    rotation.keys.push_back(key);
  }
  const int rotation_index = b.AddRotation(rotation);
  WarpDeformer warp;
  warp.id = "Warp";
  warp.binding_set = bend_set;
  warp.parent_deformer = rotation_index;
  warp.rows = 2;
  warp.columns = 2;
  WarpKey flat;
  flat.points = GridPoints(2, 2, -1, -1, 1, 1);
  WarpKey bent = flat;
  for (int k = 0; k <= 2; ++k) bent.points[2 * (1 + 3 * k)] += 0.5f;
  warp.keys = {flat, bent};
  const int warp_index = b.AddWarp(warp);
  ArtMesh body;
  body.id = "Body";
  body.binding_set = none;
  body.parent_deformer = warp_index;
  MeshKey key;
  key.positions = GridPoints(2, 2, 0, 0, 1, 1);
  body.keys = {key};
  body.uvs = GridPoints(2, 2, 0, 0, 1, 1);
  body.indices = {0, 1, 3, 3, 1, 4, 1, 2, 4, 4, 2, 5, 3, 4, 6, 6, 4, 7, 4, 5, 7, 7, 5, 8};
  b.AddArtMesh(body);
  b.AddGroup({{{0, 0, -1}}, 0, 1000, -1});
  return b;
}
inline Bytes M2(int version = 4) { return M2Builder(version).Build(); }

// M3: meshes A, B, C, D, E (indices 0 to 4) in one group, in that order.
// M3With gives A another opacity.
inline rmd3builder::Builder M3With(float a_opacity, int version = 4) {
  using namespace detail_rig_models;
  Builder b(version);
  b.canvas = Canvas400();
  const int none = b.AddBindingSet({});
  ArtMesh a = QuadMesh("A", none, -1, -1, 1, 1, 100);
  a.keys[0].opacity = a_opacity;
  ArtMesh bm = QuadMesh("B", none, -2, -2, 0, 0, 200);
  bm.masks = {0};
  ArtMesh c = QuadMesh("C", none, 0, -2, 2, 0, 300);
  c.masks = {0};
  c.flags = rigIsInvertedMask;
  ArtMesh d = QuadMesh("D", none, -2, 0, 0, 2, 400);
  d.masks = {0, 4};
  ArtMesh e = QuadMesh("E", none, -1.5f, 0.5f, -0.5f, 1.5f, 500);
  for (const ArtMesh& m : {a, bm, c, d, e}) b.AddArtMesh(m);
  b.AddGroup({{{0, 0, -1}, {0, 1, -1}, {0, 2, -1}, {0, 3, -1}, {0, 4, -1}}, 0, 1000, -1});
  return b;
}
inline rmd3builder::Builder M3Builder(int version = 4) { return M3With(1.0f, version); }
inline Bytes M3(int version = 4) { return M3Builder(version).Build(); }

// n masks "Mask<i>", each clipping "Clipped<i>" (mesh 2i clips mesh 2i + 1),
// laid out on a grid over the canvas.
inline Bytes MaskSets(int n, int version = 4) {
  using namespace detail_rig_models;
  Builder b(version);
  b.canvas = Canvas400();
  const int none = b.AddBindingSet({});
  DrawOrderGroup group;
  int side = 1;
  while (side * side < n) ++side;
  const float cell = 4.0f / static_cast<float>(side);
  for (int i = 0; i < n; ++i) {
    const float x0 = -2 + cell * static_cast<float>(i % side), y0 = -2 + cell * static_cast<float>(i / side);
    ArtMesh mask = QuadMesh("Mask" + std::to_string(i), none, x0, y0, x0 + cell * 0.75f, y0 + cell * 0.75f);
    ArtMesh clipped = QuadMesh("Clipped" + std::to_string(i), none, x0 + cell * 0.25f, y0 + cell * 0.25f,
                               x0 + cell, y0 + cell);
    clipped.masks = {2 * i};
    group.objects.push_back({0, b.AddArtMesh(mask), -1});
    group.objects.push_back({0, b.AddArtMesh(clipped), -1});
  }
  b.AddGroup(group);
  return b.Build();
}

// M4 (version 4).
//   Parameters: ParamX (-1..1, keys -1, 0, 1), ParamSmile (blend shape, 0..1,
//   blend binding keys 0, 1 with base key 0).
//   Warp "Face" (deformer 0): 1 x 1 cell over (-1, -1)..(1, 1), multiply
//   (0.5, 0.5, 0.5) and screen (0.2, 0, 0); a blend shape adds +0.5 in X to
//   every grid point at ParamSmile 1.
//   Meshes: "Head" (0) under Face, with a blend shape adding +0.25 in Y to
//   every vertex at ParamSmile 1, constrained by ParamX (weight 1 at x <= 0,
//   0 at x >= 1); its colours follow ParamX: multiply from (1, 0, 0) at -1 to
//   (0, 0, 1) at 1, screen (0, 0, 0) to (0, 0.5, 0). "Arm" (1) and "Hand" (2)
//   are quads joined by a joint pairing Arm vertex 1 with Hand vertex 0
//   (weights 0.5, 0.5, intensity 1).
//   Draw order: group 0 = [Head (500), part Body (600) -> group 1];
//   group 1 = [Hand (300), Arm (200)].
inline rmd3builder::Builder M4Builder() {
  using namespace detail_rig_models;
  Builder b(4);
  b.canvas = Canvas400();
  const int x = b.AddParameter({"ParamX", -1, 1, 0});
  Parameter smile{"ParamSmile", 0, 1, 0};
  smile.type = 1;
  const int smile_index = b.AddParameter(smile);
  const int x_binding = b.AddBinding(x, {-1, 0, 1});
  const int x_set = b.AddBindingSet({x_binding});
  const int none = b.AddBindingSet({});
  const int smile_binding = b.AddBlendBinding(smile_index, {0, 1}, 0);
  const int constraint = b.AddConstraint({x, {{0.0f, 1.0f}, {1.0f, 0.0f}}});

  Part body;
  body.id = "Body";
  body.binding_set = none;
  body.draw_orders = {600};
  const int body_part = b.AddPart(body);

  WarpDeformer face;
  face.id = "Face";
  face.binding_set = none;
  WarpKey face_key;
  face_key.points = GridPoints(1, 1, -1, -1, 1, 1);
  face_key.multiply = {0.5f, 0.5f, 0.5f};
  face_key.screen = {0.2f, 0.0f, 0.0f};
  face.keys = {face_key};
  const int face_index = b.AddWarp(face);

  ArtMesh head;
  head.id = "Head";
  head.binding_set = x_set;
  head.parent_deformer = face_index;
  head.uvs = kQuadUvs;
  head.indices = kQuadIndices;
  const Rgb multiplies[] = {{1, 0, 0}, {0.5f, 0, 0.5f}, {0, 0, 1}};
  const Rgb screens[] = {{0, 0, 0}, {0, 0.25f, 0}, {0, 0.5f, 0}};
  for (int k = 0; k < 3; ++k) {
    MeshKey key;
    key.positions = Quad(0.25f, 0.25f, 0.75f, 0.75f);
    key.multiply = multiplies[k];
    key.screen = screens[k];
    head.keys.push_back(key);
  }
  const int head_index = b.AddArtMesh(head);
  ArtMesh arm = QuadMesh("Arm", none, 0, 0, 1, 1, 200);
  arm.parent_part = body_part;
  ArtMesh hand = QuadMesh("Hand", none, 2, 0, 3, 1, 300);
  hand.parent_part = body_part;
  const int arm_index = b.AddArtMesh(arm);
  const int hand_index = b.AddArtMesh(hand);

  Joint joint;
  joint.id = "Wrist";
  joint.binding_set = none;
  joint.mesh_a = arm_index;
  joint.mesh_b = hand_index;
  joint.pairs = {{0.5f, 0.5f, 1, 0}};
  b.AddJoint(joint);

  BlendShape face_smile;
  face_smile.target = 0;  // the warp Face
  face_smile.bindings = {{smile_binding, {Shifted(std::vector<float>(8, 0.0f), 0, 0), Shifted(std::vector<float>(8, 0.0f), 0.5f, 0)}, {}}};
  b.AddWarpBlendShape(face_smile);
  BlendShape head_smile;
  head_smile.target = head_index;
  head_smile.bindings = {{smile_binding, {std::vector<float>(8, 0.0f), Shifted(std::vector<float>(8, 0.0f), 0, 0.25f)}, {constraint}}};
  b.AddMeshBlendShape(head_smile);

  b.AddGroup({{{0, head_index, -1}, {1, body_part, 1}}, 0, 1000, -1});
  b.AddGroup({{{0, hand_index, -1}, {0, arm_index, -1}}, 0, 1000, -1});
  return b;
}
inline Bytes M4(bool big_endian = false) {
  rmd3builder::Builder b = M4Builder();
  b.big_endian = big_endian;
  return b.Build();
}

}  // namespace rigtest
