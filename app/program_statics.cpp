/*
 * Calls the accessors of lazily made objects once and drops the results, so the order of the calls
 * is what matters here. The table accessors are handed over as functions first, and the tables are
 * then made in one step between two groups of keys.
 */
#include "app/program_statics.h"

#include "data/table_list.h"
#include "interface/actors/effect_tables.h"
#include "interface/core/actorinf.h"
#include "render/d3d_transform.h"
#include "render/render_state.h"
#include "stratum/stage.h"
#include "vlib/global_xorshift.h"
#include "vlib/program_constants.h"
#include "vlib/record_keys.h"
#include "vlib/rng.h"

namespace varune::app {

void CreateProgramStatics() {
  identity_matrix_ptr();
  world_identity_ptr();
  record_keys::game_keys();
  drop_chances();
  // The tables whose rows the presentation and the floors read.
  data::place_program_table("btActor", []() -> fld_t<>& { return Interface::actorinf_table(); });
  data::place_program_table("btSingly", []() -> fld_t<>& { return Interface::singlyinf_table(); });
  data::place_program_table("btEffect", []() -> fld_t<>& { return Interface::effectinf_table(); });
  data::place_program_table("btField", []() -> fld_t<>& { return stratum::field_table(); });
  data::create_program_tables();
  record_keys::controller_keys();
  record_keys::floor_keys();
  record_keys::unit_keys();
  graphic::default_light_ptr();
  graphic::default_material_ptr();
  mirror_x_matrix();
  mirror_y_matrix();
  ground_square();
  corner_names();
  LookAtCamera();
  BuildDefaultProjection();
  // The bounds are written out: modes 0 to 6 here and 0 to 5 in the next loop. A preset outside
  // them is not touched at this point.
  for (int mode = 0; mode <= 6; ++mode) graphic::raw_blend(mode);
  for (int mode = 0; mode <= 5; ++mode) graphic::raw_blend_ex(mode);
  global_xorshift_reseed();
}

}  // namespace varune::app
