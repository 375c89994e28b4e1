#pragma once
// The look of a floor: the field table "btField" (one row per stage) and
// the stage assembly, which chooses a floor, wall, corridor or water piece
// for every cell and the frame around the floor and hands each model load
// to the 3-D field being prepared.
#include <cstdint>
#include <string>
#include <string_view>

#include "data/info_tables.h"
#include "stratum/floor_build.h"
#include "vlib/d3dx_math.h"

namespace varune::core {
struct field_work_t;
}

namespace varune::stratum {

// One "btField" row, 40 bytes: terrain word, a 16-byte name (the stage key,
// upper-cased when the table is loaded; ":" for the terrain 0x2DFFFFFF),
// tone (double), two weather chances, flags, a copied byte, stop flags and
// another copied byte.
struct fieldinf_t : row_bytes_t<40> {
  static constexpr std::uint32_t colon_terrain = 0x2DFFFFFF;
  static constexpr std::size_t name_size = 16;

  std::uint32_t terrain() const { return u32(0); }
  // The name, never longer than its 16 bytes.
  std::string_view name() const;
  double tone() const;
  void set_tone(double value);
  float weather_chance_1() const { return f32(28); }
  float weather_chance_2() const { return f32(32); }
  std::uint8_t flags() const { return u8(36); }
  std::uint8_t stop_flags() const { return u8(38); }

  // Byte-wise by name.
  struct less_t {
    bool operator()(const fieldinf_t& a, const fieldinf_t& b) const { return a.name() < b.name(); }
    bool operator()(const fieldinf_t& a, std::string_view k) const { return a.name() < k; }
    bool operator()(std::string_view k, const fieldinf_t& b) const { return k < b.name(); }
  };
  // Upper-cases the names and names the colon row ":" as the table loads.
  struct modify_t {
    void operator()(fieldinf_t* rows, std::size_t count) const;
  };
};
static_assert(sizeof(fieldinf_t) == 40);

using field_table_t = fld_t<fieldinf_t, fieldinf_t::less_t, fieldinf_t::modify_t>;
field_table_t& field_table();

// Upper-case ASCII letters, leaving the second byte of a CP932 pair alone.
std::string upper_stage_key(std::string_view key);

// The row of the upper-cased key (at most 255 characters), its NaN tone
// replaced by the default row's; the default row (the one with an empty
// name, else all zero) for a null, empty or unknown key.
fieldinf_t find_fieldinf(const char* key);

// A stage name "folder\base" (or a bare "base", which is both) split at its
// last separator; the key is folder, a backslash and base.
struct stage_name_t {
  std::string folder;
  std::string base;
  std::string key() const { return folder + "\\" + base; }
};
stage_name_t split_stage_name(std::string_view name);

// The 3-D field a stage is assembled into.
class stage_sink_t {
 public:
  virtual ~stage_sink_t() = default;
  // Reads the environment file at `path` into the field's settings; false
  // when it cannot be read.
  virtual bool read_environment(const char* path) = 0;
  // In place of a missing environment: the default settings and the three
  // camera values.
  virtual void default_environment(float first, float second, float third) = 0;
  // Loads the model file at `path` as a field map translated to `at` and
  // appends it to the field's models; false when it cannot be loaded.
  virtual bool load_piece(const char* path, const D3DXVECTOR3& at) = 0;
};

// The camera values of a field without an environment file: axis 50
// degrees, zoom 70, angle 25 degrees.
constexpr float default_stage_camera[3] = {0.87266463f, 70.0f, 0.43633232f};

// The sink over the 3-D holder's field work record: the environment file
// into its settings (or the defaults with the three camera values as axis,
// zoom and angle), every piece loaded by its field map (with the material
// extensions beside the mesh) and shared into its model list.
class field_work_sink_t : public stage_sink_t {
 public:
  explicit field_work_sink_t(core::field_work_t& work) : work_(work) {}
  bool read_environment(const char* path) override;
  void default_environment(float axis, float zoom, float angle) override;
  bool load_piece(const char* path, const D3DXVECTOR3& at) override;

 private:
  core::field_work_t& work_;
};

// Piece numbers and letters a stage has (for tests and tools).
struct stage_pieces_t {
  std::int32_t count[15] = {};  // variants of floor and wall pieces 0..14
  bool corridor_pieces = false;  // corridor piece 5 'a'
  bool corridor_one = false;     // corridor piece 1 'a'
  bool water = false;            // water piece 1 'a'
  bool any = false;
};
stage_pieces_t find_stage_pieces(const stage_name_t& stage);

// The data path of a stage file: file id 22 with the formatted name.
std::string stage_file_path(const std::string& name);

}  // namespace varune::stratum
