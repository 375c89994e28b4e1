/*
 * Builds the visible stage for a finished floor by choosing model pieces for its tiles and handing
 * file paths and positions to a sink. The stage name leads to a table row and to the piece files
 * that exist, whose counts limit the letters a seeded generator may pick. Inner tiles are matched
 * by their walkable neighbours; a frame of piece 14 and the water follow. A missing environment or
 * piece does not stop the work but turns the result false.
 */
#include "stratum/stage.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "platform/file_access.h"
#include "platform/file_path.h"
#include "render/field/field_map.h"
#include "render/field_extend.h"
#include "render/field_port_registration.h"
#include "render/xfile_extend.h"
#include "stratum/floor.h"
#include "vlib/holder_3d.h"

namespace varune::stratum {

namespace detail_stage {

// First byte of a two-byte Shift_JIS character. The second byte can fall between 'a' and 'z', so
// the upper-casing loops must step over it.
bool lead_byte(unsigned char c) { return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC); }

// Frame rows and columns outside the inner tiles 1 to w - 2 and 1 to h - 2, so the grid's own
// outer ring counts as one of them. Left 6 covers x from -5 to 0.
constexpr std::int32_t kMarginsFirst[4] = {6, 5, 6, 2};   // left, top, right, bottom
constexpr std::int32_t kMarginsSecond[4] = {6, 7, 6, 1};

// What a cell's neighbour is.
struct around_t {
  const implement_t& floor;
  std::int32_t x, y;
  const ROGUE::RogueTile& at(std::int32_t dx, std::int32_t dy) const { return floor.cell_at(int_point_t{x + dx, y + dy}); }
  bool walkable(std::int32_t dx, std::int32_t dy) const { return at(dx, dy).walkable != 0; }
  bool corridor(std::int32_t dx, std::int32_t dy) const {
    const ROGUE::RogueTile& t = at(dx, dy);
    return t.kind != ROGUE::TILE_WALL && t.room <= 0;
  }
  // Neighbour a is a walkable corridor tile, neighbour d walkable and not one.
  bool mouth(std::int32_t ax, std::int32_t ay, std::int32_t bx, std::int32_t by) const {
    return walkable(ax, ay) && corridor(ax, ay) && walkable(bx, by) && !corridor(bx, by);
  }
};

// Table A: a wall by its walkable neighbours.
std::int32_t wall_piece(const around_t& c) {
  const bool n = c.walkable(0, -1), e = c.walkable(1, 0), s = c.walkable(0, 1), w = c.walkable(-1, 0);
  const int mask = (n ? 1 : 0) | (e ? 2 : 0) | (s ? 4 : 0) | (w ? 8 : 0);
  // The mask adds 1 for up, 2 for right, 4 for down and 8 for left. Floor below and to the right
  // makes 6 and gives piece 10; two opposite or three open sides have no piece of their own and
  // fall to 14.
  switch (mask) {
    case 0:
      if (c.walkable(1, 1)) return 1;
      if (c.walkable(-1, 1)) return 3;
      if (c.walkable(1, -1)) return 7;
      if (c.walkable(-1, -1)) return 9;
      return 14;
    case 4: return 2;
    case 2: return 4;
    case 8: return 6;
    case 1: return 8;
    case 2 | 4: return 10;
    case 4 | 8: return 11;
    case 1 | 2: return 12;
    case 1 | 8: return 13;
    default: return 14;
  }
}

// Table B: a wall beside a corridor.
std::int32_t corridor_wall_piece(const around_t& c) {
  // Beside a corridor's opening into a room, the wall keeps the number wall_piece gives a plain
  // room wall. Room floor to the left and lower left with a corridor right below gives 6.
  if (c.walkable(-1, 0) && (c.mouth(0, 1, -1, 1) || c.mouth(0, -1, -1, -1))) return 6;
  if (c.walkable(1, 0) && (c.mouth(0, 1, 1, 1) || c.mouth(0, -1, 1, -1))) return 4;
  if (c.walkable(0, -1) && (c.mouth(1, 0, 1, -1) || c.mouth(-1, 0, -1, -1))) return 8;
  if (c.walkable(0, 1) && (c.mouth(1, 0, 1, 1) || c.mouth(-1, 0, -1, 1))) return 2;
  return 14;
}

// Table C: a corridor piece number and letter.
std::pair<std::int32_t, char> corridor_piece(const around_t& c) {
  const bool n = c.walkable(0, -1), e = c.walkable(1, 0), s = c.walkable(0, 1), w = c.walkable(-1, 0);
  const int mask = (n ? 1 : 0) | (e ? 2 : 0) | (s ? 4 : 0) | (w ? 8 : 0);
  // Compares the ends of a straight piece: 'a' when both or neither are corridor, 'b' when only
  // the second is, 'c' when only the first is. Room on the left and corridor on the right gives
  // 1b.
  auto letter = [](bool first, bool second) { return first == second ? 'a' : second ? 'b' : 'c'; };
  switch (mask) {
    case 2 | 8: return {1, letter(c.corridor(-1, 0), c.corridor(1, 0))};
    case 1 | 4: return {2, letter(c.corridor(0, -1), c.corridor(0, 1))};
    case 2 | 4: return {3, 'a'};
    case 4 | 8: return {3, 'b'};
    case 1 | 2: return {3, 'c'};
    case 1 | 8: return {3, 'd'};
    case 1 | 4 | 8: return {4, 'a'};
    case 1 | 2 | 4: return {4, 'b'};
    case 2 | 4 | 8: return {4, 'c'};
    case 1 | 2 | 8: return {4, 'd'};
    default: return {5, 'a'};
  }
}

std::string format_name(const char* pattern, const stage_name_t& s, std::int32_t number, char letter) {
  // A pattern must take folder, base, number and letter in this order; trailing arguments it does
  // not use are ignored. Names longer than 599 bytes are cut.
  char buffer[600];
  std::snprintf(buffer, sizeof buffer, pattern, s.folder.c_str(), s.base.c_str(), number, letter);
  return buffer;
}

bool file_exists(const std::string& name) {
  const std::string path = stage_file_path(name);
  return !path.empty() && ResolveExistingPath(path.c_str()) == 1;
}

// The variant choice, drawing from the stage's own generator.
class variants_t {
 public:
  variants_t(const floor_seed_t& seed, std::int32_t mode) : engine_(engine_from(seed)), mode_(mode) {}
  std::int32_t choose(std::int32_t piece, std::int32_t n) {
    if (mode_ >= 2) {
      if (n == 1) return 0;
      const double u1 = engine_.next(), u2 = engine_.next();
      // The second number is the high half and so decides: from 2147483648 up, r is at least 0.5.
      // Variant 0 takes about half of the picks and the others share the rest. A lone variant
      // returns before any draw.
      const double r = (u1 + u2 * 4294967296.0) / 18446744073709551616.0;
      if (r < 0.5) return 0;
      return n == 2 ? 1 : rogue_draw(engine_, 1, n - 1);
    }
    std::int32_t v = rogue_draw(engine_, 0, n - 1);
    if (mode_ == 1) {
      // Up to three redraws try to avoid this piece's last variant; with two variants a repeat
      // still gets through about once in 16. The memory starts at 0, so even the first pick leans
      // away from 'a'.
      for (int again = 0; n >= 2 && again < 3 && v == remembered_[piece]; ++again) v = rogue_draw(engine_, 0, n - 1);
      remembered_[piece] = v;
    }
    return v;
  }

 private:
  xorshift128_t engine_;
  std::int32_t mode_;
  std::int32_t remembered_[15] = {};
};

}  // namespace detail_stage

std::string_view fieldinf_t::name() const {
  const auto* p = reinterpret_cast<const char*>(bytes + 4);
  // The name may fill its field with no closing zero, hence the bounded length. The view points
  // into this row and must not outlive it.
  return {p, strnlen(p, name_size)};
}

double fieldinf_t::tone() const {
  double v;
  std::memcpy(&v, bytes + 20, 8);
  return v;
}

void fieldinf_t::set_tone(double value) { std::memcpy(bytes + 20, &value, 8); }

void fieldinf_t::modify_t::operator()(fieldinf_t* rows, std::size_t count) const {
  for (std::size_t i = 0; i < count; ++i) {
    std::uint8_t* name = rows[i].bytes + 4;
    if (rows[i].terrain() == colon_terrain) {
      std::memset(name, 0, name_size);
      name[0] = ':';
      continue;
    }
    for (std::size_t k = 0; k < name_size && name[k]; ++k) {
      if (detail_stage::lead_byte(name[k])) {
        ++k;
      } else if (name[k] >= 'a' && name[k] <= 'z') {
        name[k] = static_cast<std::uint8_t>(name[k] - 'a' + 'A');
      }
    }
  }
}

field_table_t& field_table() {
  static field_table_t table("btField");
  return table;
}

std::string upper_stage_key(std::string_view key) {
  // Cut to 255 bytes, then folded just as modify_t folds the table's names; the two must stay
  // alike or lookups miss.
  std::string out(key.substr(0, 255));
  for (std::size_t k = 0; k < out.size(); ++k) {
    const auto c = static_cast<unsigned char>(out[k]);
    if (detail_stage::lead_byte(c)) {
      ++k;
    } else if (c >= 'a' && c <= 'z') {
      out[k] = static_cast<char>(c - 'a' + 'A');
    }
  }
  return out;
}

// Null, empty and unknown keys give the default row, or a value-initialised one if the table has
// no default. A row whose tone is NaN takes only the tone from the default. The result is a copy,
// so setting its tone leaves the table as it is.
fieldinf_t find_fieldinf(const char* key) {
  field_table_t& table = field_table();
  const fieldinf_t* found_default = table.find(std::string_view{});
  fieldinf_t fallback{};
  const fieldinf_t& def = found_default ? *found_default : fallback;
  if (!key || !*key) return def;
  const fieldinf_t* row = table.find(std::string_view{upper_stage_key(key)});
  if (!row) return def;
  fieldinf_t out = *row;
  if (std::isnan(out.tone())) out.set_tone(def.tone());
  return out;
}

stage_name_t split_stage_name(std::string_view name) {
  const std::size_t cut = name.find_last_of("\\/");
  // Without a separator the name serves as both folder and base: `ruins` leads to files such as
  // ruins\ruins_05a, while `a/b` leads to a\b_05a.
  if (cut == std::string_view::npos) return {std::string(name), std::string(name)};
  return {std::string(name.substr(0, cut)), std::string(name.substr(cut + 1))};
}

std::string stage_file_path(const std::string& name) {
  const char* path = GetFilePath(CurrentDataPathTable, 22, name.c_str());
  return path ? path : "";
}

bool field_work_sink_t::read_environment(const char* path) { return LoadFieldExtend(&work_.settings, path); }

void field_work_sink_t::default_environment(float axis, float zoom, float angle) {
  InitFieldSettings(&work_.settings);
  work_.settings.camera.axis = axis;
  work_.settings.camera.zoom = zoom;
  work_.settings.camera.angle = angle;
}

bool field_work_sink_t::load_piece(const char* path, const D3DXVECTOR3& at) {
  if (!work_.field_map) return false;
  // Owned here and freed on return; Load is handed only the raw pointer.
  const std::unique_ptr<CXFileExtend> extend = LoadXFileExtend(path);
  D3DXMATRIX translation;
  D3DXMatrixTranslation(&translation, at.x, at.y, at.z);
  CModel* model = work_.field_map->Load(path, extend.get(), nullptr, &translation, false, 0);
  if (!model) return false;
  work_.models.push_back(ShareModel(model));
  return true;
}

stage_pieces_t find_stage_pieces(const stage_name_t& stage) {
  using namespace detail_stage;
  stage_pieces_t p;
  for (std::int32_t piece = 0; piece < 15; ++piece) {
    for (char letter = 'a'; letter <= 'z'; ++letter) {
      // Counting stops at the first gap, so with a and c but no b the count is 1. A count of n
      // thus stands for n letters from 'a' on without holes, which `place` needs to turn an index
      // into a letter.
      if (!file_exists(format_name("%s\\%s_%02d%c", stage, piece, letter))) break;
      ++p.count[piece];
    }
    if (p.count[piece]) p.any = true;
  }
  p.corridor_pieces = file_exists(format_name("%s\\%s_bg%02d%c", stage, 5, 'a'));
  p.corridor_one = file_exists(format_name("%s\\%s_bg%02d%c", stage, 1, 'a'));
  p.water = file_exists(format_name("%s\\%s_water%02d%c", stage, 1, 'a'));
  return p;
}

bool implement_t::assemble_stage(stage_sink_t& sink, const floor_seed_t& seed, std::int32_t mode,
                                 const char* stage_name) {
  using namespace detail_stage;
  const stage_name_t stage = split_stage_name(stage_name ? stage_name : "");
  field = find_fieldinf(stage.key().c_str());
  bool ok = true;
  if (!sink.read_environment(stage_file_path(format_name("%s\\%s_env.txt", stage, 0, 0)).c_str())) {
    sink.default_environment(default_stage_camera[0], default_stage_camera[1], default_stage_camera[2]);
    ok = false;
  }
  const stage_pieces_t pieces = find_stage_pieces(stage);
  if (!pieces.any) return ok;

  const float half_w = static_cast<float>(width) * 0.5f;
  const float half_h = static_cast<float>(height) * 0.5f - 1.0f;
  // Tile to world position: 5 units per tile, with z falling as y grows. On a 40 by 30 grid tile
  // (20, 14) lies at x 0 and z 0, and (21, 15) at x 5 and z -5.
  auto where = [&](std::int32_t x, std::int32_t y) {
    return D3DXVECTOR3{(static_cast<float>(x) - half_w) * 5.0f, -0.05f, -(static_cast<float>(y) - half_h) * 5.0f};
  };
  auto load = [&](const std::string& name, const D3DXVECTOR3& at) {
    return sink.load_piece(stage_file_path(name).c_str(), at);
  };
  variants_t variants(seed, mode);
  auto place = [&](std::int32_t piece, std::int32_t x, std::int32_t y) {
    // A piece the stage lacks is replaced by 14; if that is missing too, the tile stays bare and
    // the result turns false.
    if (pieces.count[piece] == 0) piece = 14;
    const std::int32_t n = pieces.count[piece];
    if (n == 0) {
      ok = false;
      return;
    }
    const auto letter = static_cast<char>('a' + variants.choose(piece, n));
    if (!load(format_name("%s\\%s_%02d%c", stage, piece, letter), where(x, y))) ok = false;
  };

  const auto w = static_cast<std::int32_t>(width), h = static_cast<std::int32_t>(height);
  for (std::int32_t y = 1; y <= h - 2; ++y) {
    for (std::int32_t x = 1; x <= w - 2; ++x) {
      const around_t c{*this, x, y};
      if (c.walkable(0, 0) && c.corridor(0, 0) && pieces.corridor_pieces) {
        // Without the bg01a file every corridor tile uses 5a. A piece that fails to load is
        // retried as 5a, and only a second failure counts.
        const auto [number, letter] = pieces.corridor_one ? corridor_piece(c) : std::pair<std::int32_t, char>{5, 'a'};
        if (!load(format_name("%s\\%s_bg%02d%c", stage, number, letter), where(x, y)) &&
            !load(format_name("%s\\%s_bg%02d%c", stage, 5, 'a'), where(x, y)))
          ok = false;
        continue;
      }
      if (c.walkable(0, 0)) {
        place(5, x, y);
        continue;
      }
      // A corridor anywhere in the surrounding 3 by 3 tiles switches to the corridor walls, but
      // only if the stage has corridor pieces.
      bool by_corridor = false;
      if (pieces.corridor_pieces) {
        for (std::int32_t dy = -1; dy <= 1 && !by_corridor; ++dy)
          for (std::int32_t dx = -1; dx <= 1 && !by_corridor; ++dx) by_corridor = c.corridor(dx, dy);
      }
      place(by_corridor ? corridor_wall_piece(c) : wall_piece(c), x, y);
    }
  }

  const std::int32_t* m = (field.flags() & 0x4) ? kMarginsSecond : kMarginsFirst;
  const std::int32_t left = m[0], top = m[1], right = m[2], bottom = m[3];
  // Without this test, `place` would turn the result false for a stage that simply has no piece
  // 14.
  if (pieces.count[14] > 0) {
    auto band = [&](std::int32_t x0, std::int32_t x1, std::int32_t y0, std::int32_t y1) {
      for (std::int32_t y = y0; y <= y1; ++y)
        for (std::int32_t x = x0; x <= x1; ++x) place(14, x, y);
    };
    band(1 - left, w - 2 + right, 1 - top, 0);
    band(1 - left, w - 2 + right, h - 1, h - 2 + bottom);
    band(1 - left, 0, 2 - top, h - 3 + bottom);
    band(w - 1, w - 2 + right, 2 - top, h - 3 + bottom);
  }
  if (pieces.water) {
    const std::int32_t tw = w + left + right, th = h + top + bottom;
    const std::string water = format_name("%s\\%s_water%02d%c", stage, 1, 'a');
    // Water pieces are set 6 tiles apart, so the counts round up: 52 tiles need (52 + 5) / 6 = 9
    // pieces, which span 54. A failed water load leaves the result unchanged.
    for (std::int32_t j = 0; j < (th + 5) / 6; ++j) {
      for (std::int32_t i = 0; i < (tw + 5) / 6; ++i) {
        const D3DXVECTOR3 at{(static_cast<float>(6 * i) - static_cast<float>(tw) * 0.5f) * 5.0f, 0.0f,
                             -(static_cast<float>(6 * j) - (static_cast<float>(th) * 0.5f - 1.0f)) * 5.0f};
        load(water, at);
      }
    }
  }
  return ok;
}

bool implement_t::assemble_stage(core::field_work_t& field_work, const floor_seed_t& seed, std::int32_t mode,
                                 const char* stage_name) {
  field_work_sink_t sink(field_work);
  return assemble_stage(sink, seed, mode, stage_name);
}

}  // namespace varune::stratum
