#pragma once
// The project's rmd3 writer: builds Rig2D model files from objects
// (parameters, bindings, binding sets, parts, deformers, art meshes, draw
// order groups, joints and the version-4 blend shapes), lays every entry of
// the version out in table order and writes it little- or big-endian. Fault
// knobs damage the result on purpose for tests and fuzz corpora.
//
// Key records of an object lie on the grid of its binding set: with bindings
// of k0, k1, ... keys, record i0 + k0 * i1 + k0 * k1 * i2 + ... (the first
// binding varies fastest). The writer takes the records as given, so a count
// off the grid is written as is.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rmd3builder {

struct Rgb {
  float r = 1, g = 1, b = 1;
};
constexpr Rgb kNoMultiply{1, 1, 1};
constexpr Rgb kNoScreen{0, 0, 0};

struct Canvas {
  float pixels_per_unit = 100, origin_x = 0, origin_y = 0, width = 0, height = 0;
  std::uint8_t flags = 0;  // bit 0: Y is reversed (points up)
};

struct Parameter {
  std::string id = {};
  float minimum = -1, maximum = 1, default_value = 0;
  bool repeat = false;
  int decimals = 3;
  int type = 0;                  // version 4: 1 = blend shape parameter
  std::vector<float> key_list = {};   // version 4; empty: the keys of its first binding
};

struct Part {
  std::string id = {};
  int binding_set = 0;
  std::vector<float> draw_orders = {500.0f};  // one per key record
  bool visible = true, enabled = true;
  int parent = -1;
};

struct WarpKey {
  float opacity = 1;
  std::vector<float> points = {};  // X, Y per grid point, row by row
  Rgb multiply = kNoMultiply, screen = kNoScreen;
};

struct WarpDeformer {
  std::string id = {};
  int binding_set = 0;
  bool enabled = true;
  int parent_part = -1, parent_deformer = -1;
  int rows = 1, columns = 1;
  bool quad = false;
  std::vector<WarpKey> keys = {};
};

struct RotationKey {
  float opacity = 1, angle = 0, origin_x = 0, origin_y = 0, scale = 1;
  bool reflect_x = false, reflect_y = false;
  Rgb multiply = kNoMultiply, screen = kNoScreen;
};

struct RotationDeformer {
  std::string id = {};
  int binding_set = 0;
  bool enabled = true;
  int parent_part = -1, parent_deformer = -1;
  float base_angle = 0;
  std::vector<RotationKey> keys = {};
};

struct MeshKey {
  float opacity = 1, draw_order = 500;
  std::vector<float> positions = {};  // X, Y per vertex
  Rgb multiply = kNoMultiply, screen = kNoScreen;
};

struct ArtMesh {
  std::string id = {};
  int binding_set = 0;
  bool enabled = true;
  int parent_part = -1, parent_deformer = -1;
  int texture = 0;
  std::uint8_t flags = 0;  // additive, multiplicative, double-sided, inverted mask
  std::vector<float> uvs = {};  // U, V per vertex
  std::vector<std::uint16_t> indices = {};
  std::vector<int> masks = {};  // art mesh indices, -1 = empty entry
  std::vector<MeshKey> keys = {};
  int vertex_count = -1;   // -1: uvs.size() / 2
};

struct GroupObject {
  int type = 0;  // 0 = art mesh, 1 = part
  int index = 0;
  int child = -1;  // a part's child group
};

struct DrawOrderGroup {
  std::vector<GroupObject> objects = {};
  int minimum = 0, maximum = 1000;
  int held = -1;  // -1: counted from the objects and child groups
};

struct JointPair {
  float weight_a = 0, weight_b = 0;
  std::uint16_t vertex_a = 0, vertex_b = 0;
};

struct Joint {
  std::string id = {};
  int binding_set = 0;
  int mesh_a = 0, mesh_b = 0;
  std::vector<JointPair> pairs = {};
  std::vector<float> intensities = {1.0f};  // one per key record
};

struct Constraint {
  int parameter = -1;
  std::vector<std::pair<float, float>> curve = {};  // (parameter value, weight)
};

// Key records that one blend shape binding adds to a target: record i holds
// the positions added at key i of the binding.
struct BlendRecords {
  int blend_binding = 0;
  std::vector<std::vector<float>> records = {};
  std::vector<int> constraints = {};
};

struct BlendShape {
  int target = 0;
  std::vector<BlendRecords> bindings = {};
};

struct Faults {
  std::string magic = "RMD3";
  std::optional<int> version_byte;
  std::optional<int> endian_byte;
  std::optional<std::size_t> length;     // cut or zero-extend the file
  std::map<int, std::int32_t> counts;    // count index -> value in the count table
  std::map<int, std::int64_t> offsets;   // entry -> offset in the section table
  int overlap_entry = -1;                // begins 4 bytes before the end of the one before it
  int overlong_entry = -1;               // ends past the end of the file
  struct Poke {
    int entry, element;
    std::uint32_t bits;
  };
  std::vector<Poke> pokes = {};               // element overrides, written last
  std::vector<std::pair<int, int>> ids_without_nul = {};  // (entry, element): 64 letters
  void PokeInt(int entry, int element, std::int32_t value);
  void PokeFloat(int entry, int element, float value);
};

class Builder {
 public:
  explicit Builder(int version = 4) : version_(version) {}
  int version() const { return version_; }

  Canvas canvas;
  Faults faults;
  bool big_endian = false;

  int AddParameter(Parameter parameter);
  // A binding of a parameter (appended to the parameter's run). Its index in
  // the file is the return value when bindings are added parameter by
  // parameter; otherwise the writer reorders them by parameter.
  int AddBinding(int parameter, std::vector<float> keys);
  int AddBindingSet(std::vector<int> bindings);
  int AddPart(Part part);
  // Deformers share one index space in the order they are added.
  int AddWarp(WarpDeformer warp);
  int AddRotation(RotationDeformer rotation);
  int AddArtMesh(ArtMesh mesh);
  int AddGroup(DrawOrderGroup group);
  int AddJoint(Joint joint);
  // Version 4.
  int AddBlendBinding(int parameter, std::vector<float> keys, int base_key);
  int AddConstraint(Constraint constraint);
  int AddWarpBlendShape(BlendShape shape);
  int AddMeshBlendShape(BlendShape shape);

  int parameter_count() const { return static_cast<int>(parameters_.size()); }
  int mesh_count() const { return static_cast<int>(meshes_.size()); }

  std::vector<std::uint8_t> Build() const;
  // Section offsets of the last Build, by entry.
  const std::vector<std::int64_t>& offsets() const { return offsets_; }

 private:
  struct Deformer {
    int type, specific;
  };
  struct BindingDef {
    int parameter;
    std::vector<float> keys;
  };
  struct BlendBindingDef {
    int parameter, base_key;
    std::vector<float> keys;
  };

  int version_;
  std::vector<Parameter> parameters_;
  std::vector<BindingDef> bindings_;
  std::vector<std::vector<int>> sets_;
  std::vector<Part> parts_;
  std::vector<Deformer> deformers_;
  std::vector<WarpDeformer> warps_;
  std::vector<RotationDeformer> rotations_;
  std::vector<ArtMesh> meshes_;
  std::vector<DrawOrderGroup> groups_;
  std::vector<Joint> joints_;
  std::vector<BlendBindingDef> blend_bindings_;
  std::vector<Constraint> constraints_;
  std::vector<BlendShape> warp_blends_;
  std::vector<BlendShape> mesh_blends_;
  mutable std::vector<std::int64_t> offsets_;
};

// Points of a rows x columns grid over a rectangle, row by row.
std::vector<float> GridPoints(int rows, int columns, float x0, float y0, float x1, float y1);

}  // namespace rmd3builder
