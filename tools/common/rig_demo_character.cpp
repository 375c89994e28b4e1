/*
 * Builds a complete small character in memory: a rig of flat quads, its texture sheet, motions,
 * physics, pose and expressions. Rmd adds parameters, bindings, binding sets, parts, the head
 * deformer and meshes in that order, since each step uses indices returned by earlier ones.
 * DemoCharacter ties the pieces together by strings: parameter, part and mesh ids must match those
 * in Rmd, and each path in the settings must equal the key under which its document is stored.
 * WriteDemoCharacter passes the result to the folder writer.
 */
#include "tools/common/rig_demo_character.h"

#include <cstdint>
#include <vector>

#include "tools/common/rmd3_builder.h"

namespace rigdemo {

namespace detail_rig_demo {

using namespace rmd3builder;

// Texture cells (16 x 16 px each on a 64 x 64 sheet).
enum Cell { kSkin, kHair, kEye, kMouth, kBody, kArmA, kArmB, kStrand, kCellCount };
// In the order of Cell; a new cell needs a colour at the same position.
constexpr std::uint32_t kCellColours[kCellCount] = {0xFFFFE0C4, 0xFF5A3C8C, 0xFF281E3C, 0xFFC83C50,
                                                   0xFF3C6EBE, 0xFFF0C8AA, 0xFFC89678, 0xFF7A5CB4};

rigfolder::ModelFolder::Texture Sheet() {
  rigfolder::ModelFolder::Texture t;
  t.width = t.height = 64;
  // The eight cells fill the upper half of the sheet; the lower half keeps this zero value.
  t.pixels.assign(64 * 64, 0x00000000);
  for (int cell = 0; cell < kCellCount; ++cell) {
    // Four cells to a row: kArmA is cell 5, so its corner is at (16, 16).
    const int cx = (cell % 4) * 16, cy = (cell / 4) * 16;
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x) {
        // A slightly darker lower half shades the clothes and arms.
        std::uint32_t c = kCellColours[cell];
        const bool shaded = cell == kBody || cell == kArmA || cell == kArmB;
        // Half plus a quarter gives about three quarters of each channel, with the top byte kept.
        // The masks clear the low bits first so that no bit shifts into the channel below: 0xBE
        // (190) becomes 95 + 47 = 142.
        if (shaded && y >= 9) c = (c & 0xFF000000) | (((c & 0x00FEFEFE) >> 1) + ((c & 0x00FCFCFC) >> 2));
        t.pixels[static_cast<std::size_t>((cy + y) * 64 + cx + x)] = c;
      }
  }
  return t;
}

// A quad's UVs inside one cell (inset so that filtering stays in the cell).
std::vector<float> CellUvs(Cell cell) {
  // Two pixels are left out on each side: cell 0 runs from 2/64 to 14/64. The corners come in the
  // same order as in Quad, which keeps the picture upright on the mesh.
  const float u0 = (static_cast<float>(cell % 4) * 16 + 2) / 64, u1 = (static_cast<float>(cell % 4) * 16 + 14) / 64;
  const float v0 = (static_cast<float>(cell / 4) * 16 + 2) / 64, v1 = (static_cast<float>(cell / 4) * 16 + 14) / 64;
  return {u0, v0, u1, v0, u0, v1, u1, v1};
}

// Corner order is upper left, upper right, lower left, lower right, as y grows downwards here.
// Code that moves single corners relies on it: elements 0 to 3 are the upper edge, 4 to 7 the
// lower.
std::vector<float> Quad(float x0, float y0, float x1, float y1) { return {x0, y0, x1, y0, x0, y1, x1, y1}; }

std::vector<float> Shift(std::vector<float> points, float dx, float dy) {
  for (std::size_t i = 0; i + 1 < points.size(); i += 2) {
    points[i] += dx;
    points[i + 1] += dy;
  }
  return points;
}

// Makes one four-cornered mesh with a key for each entry of keys. Their number and order must fit
// the binding set: one key for each combination of its binding values.
ArtMesh Mesh(const std::string& id, int set, Cell cell, float draw_order, std::vector<std::vector<float>> keys) {
  ArtMesh mesh;
  mesh.id = id;
  mesh.binding_set = set;
  mesh.uvs = CellUvs(cell);
  // Two triangles that share the diagonal from corner 1 to corner 2.
  mesh.indices = {0, 1, 2, 2, 1, 3};
  for (auto& positions : keys) {
    MeshKey key;
    key.draw_order = draw_order;
    key.positions = std::move(positions);
    mesh.keys.push_back(key);
  }
  return mesh;
}

std::vector<std::uint8_t> Rmd() {
  Builder b(4);
  // At 100 pixels per unit the canvas is 8 by 10 units with the origin in its centre, so y runs
  // from -5 to 5 and the body's lower edge at 5.0 meets the canvas edge.
  b.canvas.pixels_per_unit = 100;
  b.canvas.width = 800;
  b.canvas.height = 1000;
  b.canvas.origin_x = 400;
  b.canvas.origin_y = 500;
  // Indices are kept only for parameters that get a binding. ParamAngleY and the two eyeball
  // parameters have none, so they move no mesh.
  const int angle_x = b.AddParameter({"ParamAngleX", -30, 30, 0});
  b.AddParameter({"ParamAngleY", -30, 30, 0});
  const int angle_z = b.AddParameter({"ParamAngleZ", -30, 30, 0});
  const int body_x = b.AddParameter({"ParamBodyAngleX", -10, 10, 0});
  const int breath = b.AddParameter({"ParamBreath", 0, 1, 0});
  const int eye_l = b.AddParameter({"ParamEyeLOpen", 0, 1, 1});
  const int eye_r = b.AddParameter({"ParamEyeROpen", 0, 1, 1});
  b.AddParameter({"ParamEyeBallX", -1, 1, 0});
  b.AddParameter({"ParamEyeBallY", -1, 1, 0});
  const int mouth = b.AddParameter({"ParamMouthOpenY", 0, 1, 0});
  const int hair = b.AddParameter({"ParamHairFront", -1, 1, 0});

  // Bindings parameter by parameter, so that their indices are the returns.
  const int b_angle_x = b.AddBinding(angle_x, {-30, 0, 30});
  const int b_angle_z = b.AddBinding(angle_z, {-30, 0, 30});
  const int b_body = b.AddBinding(body_x, {-10, 0, 10});
  const int b_breath = b.AddBinding(breath, {0, 1});
  const int b_eye_l = b.AddBinding(eye_l, {0, 1});
  const int b_eye_r = b.AddBinding(eye_r, {0, 1});
  const int b_mouth = b.AddBinding(mouth, {0, 1});
  const int b_hair = b.AddBinding(hair, {-1, 0, 1});

  // With no bindings there is nothing to blend, so its users have a single key or, like the parts,
  // set none.
  const int none = b.AddBindingSet({});
  const int head_set = b.AddBindingSet({b_angle_z});
  const int face_set = b.AddBindingSet({b_angle_x});
  // The first binding in a set varies fastest, which is why the key loops below have breath, eye
  // or mouth inside and the angle outside. Breath 1 with body angle 0 is key 1 + 2 * 1 = 3.
  const int body_set = b.AddBindingSet({b_breath, b_body});
  const int eye_l_set = b.AddBindingSet({b_eye_l, b_angle_x});
  const int eye_r_set = b.AddBindingSet({b_eye_r, b_angle_x});
  const int mouth_set = b.AddBindingSet({b_mouth, b_angle_x});
  const int hair_set = b.AddBindingSet({b_hair});

  Part arm_a;
  arm_a.id = "PartArmA";
  arm_a.binding_set = none;
  const int part_a = b.AddPart(arm_a);
  Part arm_b;
  arm_b.id = "PartArmB";
  arm_b.binding_set = none;
  const int part_b = b.AddPart(arm_b);

  // The head turns about the neck (0, 0.5): -20, 0, 20 degrees.
  RotationDeformer head;
  head.id = "HeadRotation";
  head.binding_set = head_set;
  // One key for each value of the ParamAngleZ binding, in the same order: the parameter at 30
  // turns the head by 20 degrees.
  for (float a : {-20.0f, 0.0f, 20.0f}) {
    RotationKey key;
    key.angle = a;
    key.origin_x = 0;
    key.origin_y = 0.5f;
    head.keys.push_back(key);
  }
  const int head_index = b.AddRotation(head);

  // Collected first and added to the builder at the end, where the draw order group needs their
  // indices.
  std::vector<ArtMesh> meshes;
  // Body: breath lifts the shoulders, the body angle shifts it sideways.
  {
    std::vector<std::vector<float>> keys;
    for (float dx : {-0.3f, 0.0f, 0.3f})
      for (float lift : {0.0f, 0.14f}) {
        std::vector<float> q = Quad(-1.5f, 0.3f - lift, 1.5f, 5.0f);
        // Only the upper corners spread. At full breath the upper edge rises from 0.3 to 0.16 and
        // widens from 1.5 to 1.57 on each side, while the lower edge stays put.
        q[0] -= lift / 2;
        q[2] += lift / 2;
        keys.push_back(Shift(q, dx, 0));
      }
    meshes.push_back(Mesh("ArtBody", body_set, kBody, 300, keys));
  }
  // The arms hang from the left shoulder, over the body's edge, and move
  // with it: the body angle shifts them, breath lifts them.
  const auto arm = [&](const std::string& id, Cell cell, float x0, float y0, float x1, float y1, int part) {
    std::vector<std::vector<float>> keys;
    // The shift equals that of the body's upper left corner in each key, so the arm does not come
    // loose from the shoulder: at full breath -0.07 across and -0.14 up.
    for (float dx : {-0.3f, 0.0f, 0.3f})
      for (float lift : {0.0f, 0.14f}) keys.push_back(Shift(Quad(x0, y0, x1, y1), dx - lift / 2, -lift));
    // Draw order 350 lies between the body at 300 and the face at 400.
    ArtMesh mesh = Mesh(id, body_set, cell, 350, keys);
    mesh.parent_part = part;
    meshes.push_back(mesh);
  };
  // Arm A hangs down and arm B is raised; the pose and the arm curves switch between them by part.
  arm("ArtArmA", kArmA, -2.1f, 0.6f, -1.35f, 3.6f, part_a);
  arm("ArtArmB", kArmB, -2.2f, -1.2f, -1.35f, 0.9f, part_b);

  // The head's meshes, in the rotation's space (origin at the neck).
  const auto head_mesh = [&](ArtMesh mesh) {
    mesh.parent_deformer = head_index;
    meshes.push_back(mesh);
  };
  {
    std::vector<std::vector<float>> keys;
    for (float dx : {-0.12f, 0.0f, 0.12f}) keys.push_back(Shift(Quad(-1.4f, -3.4f, 1.4f, -0.4f), dx, 0));
    head_mesh(Mesh("ArtFace", face_set, kSkin, 400, keys));
  }
  {
    // The strand hangs from the right temple; its tip swings with the hair.
    std::vector<std::vector<float>> keys;
    for (float swing : {-0.6f, 0.0f, 0.6f}) {
      std::vector<float> q = Quad(1.05f, -3.3f, 1.55f, -0.3f);
      // Moves the lower two corners only, so the strand stays fixed at its upper end.
      q[4] += swing;
      q[6] += swing;
      keys.push_back(q);
    }
    head_mesh(Mesh("ArtHairStrand", hair_set, kStrand, 450, keys));
  }
  const auto eye = [&](const std::string& id, int set, float cx) {
    std::vector<std::vector<float>> keys;
    // The eyes shift by 0.2 where the face shifts by 0.12; moving further than the surface behind
    // them makes the slide look like a turn of the head.
    for (float dx : {-0.2f, 0.0f, 0.2f})
      for (float open : {0.0f, 1.0f}) {
        // A closed eye keeps a height of 0.06, so a thin line remains; an open one is 0.56 high.
        const float half = 0.03f + 0.25f * open;
        keys.push_back(Shift(Quad(cx - 0.2f, -2.4f - half, cx + 0.2f, -2.4f + half), dx, 0));
      }
    head_mesh(Mesh(id, set, kEye, 500, keys));
  };
  eye("ArtEyeL", eye_l_set, -0.55f);
  eye("ArtEyeR", eye_r_set, 0.55f);
  {
    std::vector<std::vector<float>> keys;
    // The gap grows from 0.1 closed to 0.5 open, evenly up and down.
    for (float dx : {-0.15f, 0.0f, 0.15f})
      for (float open : {0.0f, 1.0f}) keys.push_back(Shift(Quad(-0.32f, -1.3f - 0.2f * open, 0.32f, -1.2f + 0.2f * open), dx, 0));
    head_mesh(Mesh("ArtMouth", mouth_set, kMouth, 500, keys));
  }
  // A single key, as its set has no bindings. It overlaps the top of the face and is drawn over
  // it.
  head_mesh(Mesh("ArtHairTop", none, kHair, 600, {Quad(-1.6f, -3.8f, 1.6f, -2.9f)}));

  DrawOrderGroup group;
  for (const ArtMesh& m : meshes) group.objects.push_back({0, b.AddArtMesh(m), -1});
  b.AddGroup(group);
  return b.Build();
}

// The target is "Parameter" even for the arm curves, whose ids are those of parts.
rigfolder::MotionCurve Curve(const std::string& id, std::vector<double> segments) {
  return {"Parameter", id, std::move(segments), {}, {}};
}

rigfolder::MotionDocument Motion(double duration, std::vector<rigfolder::MotionCurve> curves) {
  rigfolder::MotionDocument m;
  m.duration = duration;
  m.fade_in = 0.5;
  m.fade_out = 0.5;
  m.curves = std::move(curves);
  return m;
}

// Bezier segment helper: from the previous point to (t, v) with flat handles.
void Ease(std::vector<double>& s, double t0, double v0, double t1, double v1) {
  // Handles at a third and two thirds of the time keep time even along the segment, so only the
  // value eases in and out.
  const double third = (t1 - t0) / 3;
  // The leading 1 marks a Bezier segment; two handles and the end point follow. The start is not
  // written, so the list must already end at (t0, v0). From (0, 0) to (1, 12) this appends 1, 1/3,
  // 0, 2/3, 12, 1, 12.
  s.insert(s.end(), {1, t0 + third, v0, t1 - third, v1, t1, v1});
}

}  // namespace detail_rig_demo

rigfolder::ModelFolder DemoCharacter() {
  using namespace detail_rig_demo;
  rigfolder::ModelFolder folder;
  folder.name = kName;
  folder.rmd = Rmd();
  const std::string base = kName;
  rigfolder::ModelSettings& s = folder.settings;
  s.rmd = base + ".rmd3";
  // The same string is the key of the sheet in folder.textures.
  s.textures = {"textures/" + base + ".png"};
  s.physics = base + ".physics.json";
  s.pose = base + ".pose.json";
  s.user_data = base + ".userdata.json";
  s.eye_blink_ids = {"ParamEyeLOpen", "ParamEyeROpen"};
  s.lip_sync_ids = {"ParamMouthOpenY"};
  s.layout = {{"height", 1.9}, {"x", 0}, {"y", 0}};
  s.hit_areas = {{"ArtFace", "Head", 0, 0, 1, 1}};
  s.expressions = {{"smile", "expressions/smile.exp.json", 0, {}}, {"wink", "expressions/wink.exp.json", 1, {}}};

  rigfolder::LipLists lip{{"ParamMouthOpenY"}, {1.0}, {}};
  std::vector<rigfolder::MotionEntry> idle(3);
  for (int i = 0; i < 3; ++i) {
    // Gives idle_00 to idle_02, the names under which the three motions are stored below.
    idle[static_cast<std::size_t>(i)].file = "motions/idle_0" + std::to_string(i) + ".motion.json";
    idle[static_cast<std::size_t>(i)].lip = lip;
  }
  std::vector<rigfolder::MotionEntry> tap(2);
  tap[0].file = "motions/tap_00.motion.json";
  tap[0].jump_index = 1;
  tap[0].end_delay = 0.5;
  tap[0].memo = "nod";
  tap[0].lip = lip;
  // A pause after the last idle motion: the character breathes and blinks
  // on its own.
  idle[2].end_delay = 1.0;
  tap[1].file = "motions/tap_01.motion.json";
  tap[1].lip = lip;
  s.motions = {{"idle", idle}, {"tap", tap}};

  // A curve starts with a time and value, then each segment names its type first; type 2 holds the
  // old value until its time and then jumps. With 0.5, 1.5 and 2.0, arm A is 1, drops to 0 at 0.5
  // and returns to 1 at 1.5, while arm B does the opposite.
  const auto arms = [](double a_until, double b_from, double duration) {
    // Arm A shows except between a_until and b_from, where arm B does.
    std::vector<double> a = {0, 1}, bb = {0, 0};
    if (a_until < duration) {
      a.insert(a.end(), {2, a_until, 0, 2, b_from, 1});
      bb.insert(bb.end(), {2, a_until, 1, 2, b_from, 0});
    }
    a.insert(a.end(), {0, duration, 1});
    bb.insert(bb.end(), {0, duration, 0});
    return std::vector<rigfolder::MotionCurve>{Curve("PartArmA", a), Curve("PartArmB", bb)};
  };
  // Starts and ends at 0, as the other eased curves here do, so a motion can repeat or follow
  // another without a jump.
  std::vector<double> tilt = {0, 0};
  Ease(tilt, 0, 0, 1.0, 12);
  Ease(tilt, 1.0, 12, 2.0, 0);
  std::vector<double> sway = {0, 0};
  Ease(sway, 0, 0, 1.0, 4);
  Ease(sway, 1.0, 4, 2.0, 0);
  // An authored blink (the model curve drives the eye-blink ids).
  const rigfolder::MotionCurve blink{"Model", "EyeBlink", {0, 1, 0, 1.2, 1, 0, 1.3, 0, 0, 1.4, 1, 0, 2.0, 1}, {}, {}};
  // Model curves come before parameter curves in a motion document.
  std::vector<rigfolder::MotionCurve> idle0 = {blink};
  // The 9s lie past the duration, so the arms do not switch and arm A shows throughout.
  for (const rigfolder::MotionCurve& c : arms(9, 9, 2.0)) idle0.push_back(c);
  idle0.push_back(Curve("ParamAngleZ", tilt));
  idle0.push_back(Curve("ParamBodyAngleX", sway));
  folder.motions["motions/idle_00.motion.json"] = Motion(2.0, idle0);

  std::vector<double> turn = {0, 0};
  Ease(turn, 0, 0, 1.0, 20);
  Ease(turn, 1.0, 20, 2.0, 0);
  auto idle1 = arms(9, 9, 2.0);
  idle1.push_back(Curve("ParamAngleX", turn));
  folder.motions["motions/idle_01.motion.json"] = Motion(2.0, idle1);

  std::vector<double> lean = {0, 0};
  Ease(lean, 0, 0, 1.0, -10);
  Ease(lean, 1.0, -10, 2.0, 0);
  // Arm B shows from 0.5 to 1.5, around the deepest point of the lean at 1.0.
  auto idle2 = arms(0.5, 1.5, 2.0);
  idle2.push_back(Curve("ParamAngleZ", lean));
  folder.motions["motions/idle_02.motion.json"] = Motion(2.0, idle2);

  std::vector<double> nod = {0, 0};
  // Down in 0.4 seconds and back in the remaining 0.6.
  Ease(nod, 0, 0, 0.4, -20);
  Ease(nod, 0.4, -20, 1.0, 0);
  folder.motions["motions/tap_00.motion.json"] = Motion(1.0, {Curve("ParamAngleZ", nod)});
  std::vector<double> open = {0, 0};
  Ease(open, 0, 0, 0.3, 1);
  Ease(open, 0.3, 1, 1.0, 0);
  folder.motions["motions/tap_01.motion.json"] = Motion(1.0, {Curve("ParamMouthOpenY", open)});

  rigfolder::PhysicsDocument physics;
  physics.fps = 30;
  rigfolder::PhysicsSetting strand;
  strand.id = "HairStrand";
  // Head tilt and body sway feed the strand, and its output drives ParamHairFront, to which the
  // ArtHairStrand mesh is bound.
  strand.inputs = {{"ParamAngleZ", 60, "X", false}, {"ParamBodyAngleX", 40, "X", false}};
  strand.outputs = {{"ParamHairFront", 2, 30.0, 100, "Angle", false}};
  strand.vertices = {{0, 0, 1, 1, 1, 0}, {0, 3, 0.95, 0.9, 1.5, 3}, {0, 6, 0.9, 0.8, 1.5, 3}};
  physics.settings = {strand};
  folder.physics = physics;

  rigfolder::PoseDocument pose;
  pose.fade_in = 0.3;
  // Both arms share one group as alternatives, matching the curves above, which hold exactly one
  // of them at 1.
  pose.groups = {{{"PartArmA", {}}, {"PartArmB", {}}}};
  folder.pose = pose;

  rigfolder::UserDataDocument user_data;
  user_data.entries = {{"ArtMesh", "ArtFace", "face"}};
  folder.user_data = user_data;

  rigfolder::ExpressionDocument smile;
  smile.fade_in = 0.4;
  smile.fade_out = 0.4;
  // Multiplying narrows the eyes without undoing a blink: an open eye goes from 1 to 0.6, a closed
  // one stays at 0.
  smile.parameters = {{"ParamMouthOpenY", 0.3, "Add"}, {"ParamEyeLOpen", 0.6, "Multiply"},
                      {"ParamEyeROpen", 0.6, "Multiply"}};
  folder.expressions["expressions/smile.exp.json"] = smile;
  rigfolder::ExpressionDocument wink;
  wink.fade_in = 0.2;
  wink.fade_out = 0.2;
  // A factor of 0 shuts the right eye whatever the motion sets; the left one still follows the
  // motion.
  wink.parameters = {{"ParamEyeROpen", 0, "Multiply"}};
  folder.expressions["expressions/wink.exp.json"] = wink;

  folder.textures["textures/" + base + ".png"] = Sheet();
  return folder;
}

// Builds the character afresh on each call; the result is that of the folder writer.
bool WriteDemoCharacter(const std::string& directory) { return rigfolder::WriteModelFolder(directory, DemoCharacter()); }

}  // namespace rigdemo
