#pragma once
// Two small value records that the widget toolkit keeps in fixed arrays of
// its menus: the texture reference (an image id, its row of the image table
// and the texture loaded for it) and the menu part slot (an optional part
// with the placement where it stands). Built element by element with the
// default constructors; destroying one only drops its shared pointer.
#include <cstdint>
#include <memory>

#include "vlib/d3dx_math.h"

namespace varune {

struct imageinf_t;
namespace graphic {
class texture_t;
}  // namespace graphic

struct texture_ref_t {
  std::uint32_t key = 0;                      // the image id
  const imageinf_t* info = nullptr;           // its row of the image table
  std::shared_ptr<graphic::texture_t> texture;  // as a rule a file_texture_t
};

// The identity, from program start, never written. A placement whose
// matrix points here has no matrix of its own.
extern const D3DXMATRIX menu_identity_matrix;

// Where a part stands. Whoever changes x, y or scale calls moved(), which
// sets matrix to null; the next reader (get_matrix) builds it.
struct SMenuPlacement {
  float x = 0.0f;
  float y = 0.0f;
  float scale = 1.0f;
  float aux_factor = 1.0f;  // copied with the placement; not part of the matrix
  const D3DXMATRIX* matrix = &menu_identity_matrix;
  D3DXMATRIX matrix_storage;  // only read while matrix points at it

  SMenuPlacement() = default;
  // A copy that had its own matrix points at its own storage.
  SMenuPlacement(const SMenuPlacement& other);
  SMenuPlacement& operator=(const SMenuPlacement& other);

  void set_position(float new_x, float new_y) {
    x = new_x;
    y = new_y;
    moved();
  }
  void set_scale(float new_scale) {
    scale = new_scale;
    moved();
  }
  void moved() { matrix = nullptr; }

  // The placement's matrix, built when it is null: menu_identity_matrix for
  // position (0, 0) and scale 1, else scaling (scale, scale, 1) times
  // translation (x, y, 0) in matrix_storage.
  const D3DXMATRIX& get_matrix();
};

class menu_part_t;

struct SMenuPartSlot {
  std::shared_ptr<menu_part_t> part;  // an empty slot is skipped
  SMenuPlacement placement;
  float offset_x = 0.0f;  // added to the part's position
  float offset_y = 0.0f;
};

}  // namespace varune
