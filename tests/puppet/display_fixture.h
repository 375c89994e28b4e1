/*
 * Gives puppets a small world to live in and records what they ask of their parts. A Stage packs a
 * table text into a program folder, installs a factory that hands out RecordingPart objects, and
 * lends its lists to puppets through stage(). Tests then drive time with Step and preparation for
 * drawing with Prepare, and read the outcome from the parts' logs, counters and last pose. The
 * part factory and the camera are global, so two Stages alive at once would disturb each other.
 */
#pragma once
// What the puppet display tests share: "btPuppet" tables packed from valpack
// texts into a program folder of their own, a recording part, and a test
// owner with the advancer and render containers and the shadow meshes.
#include <cmath>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "puppet/display.h"
#include "puppet/shadow.h"
#include "tests/puppet/puppet_fakes.h"
#include "tools/common/valpack.h"
#include "vlib/holder_3d.h"
#include "tests/support/temp_dir.h"

namespace puppettest {

// A missing file gives an empty string, so a wrong path shows up later, in whatever uses the text.
inline std::string ReadTestData(const std::string& relative) {
  std::ifstream in(testsupport::source_path("").string() + "data/puppet/" + relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::string ReadDemoSource(const std::string& relative) {
  std::ifstream in(testsupport::source_path("").string() + "../demo/src/" + relative, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline std::vector<std::uint8_t> Pack(const std::string& text) {
  std::vector<std::uint8_t> out;
  std::string message;
  // A text that can't be encoded marks the test as failed but does not stop it; the caller gets
  // whatever bytes were written.
  if (!valpack::Encode(text, valpack::Options{}, &out, &message)) ADD_FAILURE() << message;
  return out;
}

// A part that plays the animations it knows (name → length) and writes
// every call into a log.
class RecordingPart : public varune::puppet::holder_t {
 public:
  // An unknown name has length 0, the same answer as a known name stored with length 0; the play
  // calls do tell these two apart.
  double motion_length(const varune::string_t& name) const override {
    auto it = lengths.find(name.str());
    return it == lengths.end() ? 0.0 : it->second;
  }
  double animation_length(const varune::string_t& name) const override { return motion_length(name); }
  // The call is logged even when the name is unknown, so a test can see attempts that were
  // refused.
  bool play(const varune::string_t& name, bool random) override {
    return Note("play " + name.str() + (random ? " random" : ""), name);
  }
  bool play_at(const varune::string_t& name, double at) override {
    char t[32];
    // Three decimals keep the log text stable, so expected lines can be compared as strings.
    std::snprintf(t, sizeof t, " at %.3f", at);
    return Note("play_at " + name.str() + t, name);
  }
  bool play_repeat(const varune::string_t& name, double at, int plays) override {
    char t[48];
    std::snprintf(t, sizeof t, " at %.3f x%d", at, plays);
    return Note("play_repeat " + name.str() + t, name);
  }
  void stop() override { log.push_back("stop"); }
  bool fine_steps() const override { return fine; }
  void advance(double seconds) override { steps.push_back(seconds); }
  void pose(const varune::render_context_t*, const float p[3], const float s[2], double, float ground,
            std::uint32_t colour) override {
    // The arrays belong to the caller, so the values are copied. Just the latest pose is kept,
    // while poses counts the calls.
    std::copy(p, p + 3, position);
    std::copy(s, s + 2, scale);
    last_ground = ground;
    last_colour = colour;
    ++poses;
  }
  void render(const varune::render_context_t& pass, int a, const varune::puppet::render_params_t&) override {
    // Packs both numbers into one: pass 2 with a = 5 is stored as 2005. They stay separable while
    // a is between 0 and 999.
    renders.push_back(pass.pass * 1000 + a);
  }
  // A clone knows the same animations and points but starts with an empty log, zero counters and
  // fine off. It is not added to Stage::parts.
  std::unique_ptr<varune::puppet::holder_t> clone() const override {
    auto copy = std::make_unique<RecordingPart>();
    copy->lengths = lengths;
    copy->points = points;
    return copy;
  }
  // Declared here and defined below, because it creates a FixedLocater, which must be a complete
  // type by then.
  std::unique_ptr<varune::puppet::locater_t> find_locater(const std::weak_ptr<const void>&,
                                                          const char* name) const override;

  // Shared by the play calls: writes the line first, then answers whether the name has an entry in
  // lengths.
  bool Note(const std::string& line, const varune::string_t& name) {
    log.push_back(line);
    return lengths.count(name.str()) != 0;
  }
  // Joins the lines with "; " and empties the log, so the next Take shows just the calls made
  // since.
  std::string Take() {
    std::string out;
    for (const std::string& l : log) out += (out.empty() ? "" : "; ") + l;
    log.clear();
    return out;
  }

  // Having an entry is what makes an animation playable; its length may be 0.
  std::map<std::string, double> lengths;
  std::map<std::string, D3DXVECTOR3> points;  // locaters by name
  std::vector<std::string> log;
  // The seconds of each advance call in order, so a test can check how a step was divided.
  std::vector<double> steps;
  std::vector<int> renders;
  bool fine = false;
  float position[3] = {}, scale[2] = {};
  float last_ground = 0.0f;
  std::uint32_t last_colour = 0;
  int poses = 0;
};

// A point of a recording part.
class FixedLocater : public varune::puppet::locater_t {
 public:
  // The one point also answers forward(), scale() and translation(), so a test should rely on
  // position() alone.
  explicit FixedLocater(const D3DXVECTOR3& at) : at_(at) {}
  const D3DXMATRIX& matrix() override { return matrix_; }
  const D3DXVECTOR3& position() override { return at_; }
  const D3DXVECTOR3& forward() override { return at_; }
  const D3DXVECTOR3& scale() override { return at_; }
  const D3DXQUATERNION& rotation() override { return rotation_; }
  const D3DXVECTOR3& translation() override { return at_; }
  bool decompose(D3DXVECTOR3*, D3DXQUATERNION*, D3DXVECTOR3*) override { return false; }

 private:
  D3DXVECTOR3 at_;
  D3DXMATRIX matrix_;
  D3DXQUATERNION rotation_{};
};

inline std::unique_ptr<varune::puppet::locater_t> RecordingPart::find_locater(const std::weak_ptr<const void>&,
                                                                              const char* name) const {
  // The owner argument is ignored. An unknown name gives a null pointer instead of a locater at
  // the origin.
  auto it = points.find(name);
  if (it == points.end()) return nullptr;
  return std::make_unique<FixedLocater>(it->second);
}

// The test owner: the lists puppets live in, with the table written into a
// program folder of its own, and recording parts for the table puppets.
class Stage {
 public:
  explicit Stage(const std::string& table_text = "{}") {
    WriteTable(table_text);
    // The factory captures this, so the Stage must stay where it is until its destructor removes
    // the factory. Lengths and points are copied when a part is made, so fill them in before
    // making the puppet.
    varune::puppet::set_part_factory([this](char, std::string_view) {
      auto part = std::make_unique<RecordingPart>();
      part->lengths = lengths;
      part->points = points;
      // The raw pointer is kept for inspection while ownership goes to the caller. It must not be
      // used after the puppet that owns the part is gone.
      parts.push_back(part.get());
      return part;
    });
    ResetCamera();
  }
  ~Stage() { varune::puppet::set_part_factory(nullptr); }

  // The packed bytes travel in a std::string, which may hold zero bytes, so nothing is cut off.
  void WriteTable(const std::string& text) {
    const std::vector<std::uint8_t> bytes = Pack(text);
    program.dir.write("data/btPuppet.dat", std::string(bytes.begin(), bytes.end()));
  }
  varune::puppet::stage_t stage() {
    // The returned record points into this Stage, so the Stage must outlive the puppets that use
    // it.
    varune::puppet::stage_t s;
    s.advance_list = &advance_list;
    s.render_list = &render_list;
    s.shadow_meshes = &shadow_meshes;
    return s;
  }
  void Step(double seconds, bool running = true) {
    varune::inputter::state_t step;
    // Both times get the same value, so a step here has no slow motion or skipped time.
    step.frame_time = step.advance_time = seconds;
    step.running = running;
    advance_list.run(step);
  }
  void Prepare() {
    varune::render_context_t context;
    render_list.prepare_all(context);
  }
  // The camera at `eye` looking down +z; depth = z through the combined
  // matrix (an identity).
  static void ResetCamera(float eye_z = -1000.0f) {
    varune::graphic::camera_snapshot_t& c = varune::graphic::camera_snapshot();
    // The matrix is zeroed before its diagonal is set, so nothing remains from an earlier test;
    // the camera is shared by the whole program.
    c.combined = sys::d3d9::D3DMATRIX{};
    c.combined._11 = c.combined._22 = c.combined._33 = c.combined._44 = 1.0f;
    c.eye[0] = c.eye[1] = 0.0f;
    c.eye[2] = eye_z;
  }

  ProgramFolder program;
  varune::advancer::container_t advance_list;
  varune::render::container_t render_list;
  // Weak pointers, so the list does not keep a shadow alive once its owner is gone.
  std::vector<std::weak_ptr<varune::core::SHADOW::shadow_t>> shadow_meshes;
  std::map<std::string, double> lengths;
  std::map<std::string, D3DXVECTOR3> points;
  std::vector<RecordingPart*> parts;
};

}  // namespace puppettest
