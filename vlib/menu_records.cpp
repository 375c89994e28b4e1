/*
 * Keeps the cached matrix of a menu placement right through edits and copies. The matrix pointer
 * is null (stale), on the shared identity or on the record's own storage; get_matrix turns the
 * first into one of the others.
 */
#include "vlib/menu_records.h"

namespace varune {

// Constant-initialised, so it holds the identity before any code runs.
constinit const D3DXMATRIX menu_identity_matrix(D3DMATRIX{{{1.0f, 0.0f, 0.0f, 0.0f,  //
                                                            0.0f, 1.0f, 0.0f, 0.0f,  //
                                                            0.0f, 0.0f, 1.0f, 0.0f,  //
                                                            0.0f, 0.0f, 0.0f, 1.0f}}});

SMenuPlacement::SMenuPlacement(const SMenuPlacement& other)
    : x(other.x), y(other.y), scale(other.scale), aux_factor(other.aux_factor), matrix(other.matrix) {
  // Without this step the copy would go on reading the other record's storage, which may change or
  // be destroyed.
  if (other.matrix == &other.matrix_storage) {
    matrix_storage = other.matrix_storage;
    matrix = &matrix_storage;
  }
}

SMenuPlacement& SMenuPlacement::operator=(const SMenuPlacement& other) {
  if (this != &other) {
    x = other.x;
    y = other.y;
    scale = other.scale;
    aux_factor = other.aux_factor;
    matrix = other.matrix;
    if (other.matrix == &other.matrix_storage) {
      matrix_storage = other.matrix_storage;
      matrix = &matrix_storage;
    }
  }
  return *this;
}

const D3DXMATRIX& SMenuPlacement::get_matrix() {
  if (!matrix) {
    if (x == 0.0f && y == 0.0f && scale == 1.0f) {
      matrix = &menu_identity_matrix;
    } else {
      D3DXMATRIX s, t;
      D3DXMatrixScaling(&s, scale, scale, 1.0f);
      D3DXMatrixTranslation(&t, x, y, 0.0f);
      // The left factor applies first, so the position is not scaled: with scale 2 and x 10, a
      // point at 3 lands on 2 * 3 + 10 = 16.
      D3DXMatrixMultiply(&matrix_storage, &s, &t);
      matrix = &matrix_storage;
    }
  }
  return *matrix;
}

}  // namespace varune
