// The Rig2D model-folder writer.
#include "tools/common/rig_folder.h"

#include <cmath>
#include <cstdio>
#include <filesystem>

#include "sys/image.h"
#include "tools/common/tool_files.h"

namespace rigfolder {

namespace detail_rig_folder {

// Builds the JSON texts and PNG images of a Rig2D model folder. The ToJson methods turn plain
// structs into ordered Json trees, Dump renders a tree as text, and WriteModelFolder stores the
// results under one directory. Trees grow in place through references returned by operator[],
// which point into the parent's vector, so a subtree must be finished before its parent gets
// another key. CountSegments supplies the motion totals, and LargeMotion makes a synthetic motion
// of a wanted size.
void Escape(std::string& out, const std::string& text) {
  out += '"';
  for (char c : text) {
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      // Bytes of multi-byte UTF-8 characters match no case above, so such text passes through
      // unchanged.
      default: out += c; break;
    }
  }
  out += '"';
}

// `indent` acts only as a switch: at 0 or below nothing is added, above 0 the line gets one tab
// per depth level whatever the value.
void Newline(std::string& out, int indent, int depth) {
  if (indent <= 0) return;
  out += '\n';
  out.append(static_cast<std::size_t>(depth), '\t');
}

// Empty lists leave their key out, so an entry without lip data gains no keys here.
void AddLip(Json& owner, const LipLists& lip) {
  if (!lip.ids.empty()) owner["LipId"] = Json::Texts(lip.ids);
  if (!lip.weights.empty()) owner["LipWeight"] = Json::Numbers(lip.weights);
  if (!lip.timers.empty()) owner["LipTimer"] = Json::Numbers(lip.timers);
}

}  // namespace detail_rig_folder

Json Json::Array(std::vector<Json> items) {
  Json j;
  j.kind_ = Kind::kArray;
  j.items_ = std::move(items);
  return j;
}

// An object without members prints as "{}", whereas a default Json prints as "null"; callers
// assign this first where an empty result must still be an object.
Json Json::Object() {
  Json j;
  j.kind_ = Kind::kObject;
  return j;
}

Json Json::Numbers(const std::vector<double>& values) {
  Json j = Array();
  for (double v : values) j.items_.emplace_back(v);
  return j;
}

Json Json::Texts(const std::vector<std::string>& values) {
  Json j = Array();
  for (const std::string& v : values) j.items_.emplace_back(v);
  return j;
}

// Finds the key by linear search and appends a null when it is missing, so keys keep the order of
// first use. A value of another kind is replaced by an empty object and loses its content; this is
// what lets a["X"]["Y"] = 1 work on a fresh null. Appending may move the members, so references
// from earlier calls on the same object must not be used afterwards.
Json& Json::operator[](const std::string& key) {
  if (kind_ != Kind::kObject) {
    *this = Object();
  }
  for (auto& member : members_)
    if (member.first == key) return member.second;
  members_.emplace_back(key, Json());
  return members_.back().second;
}

// Needs no kind check: values other than objects hold no members, so the loop ends at once. Later
// members move up one place, which ends the use of references to them.
void Json::Erase(const std::string& key) {
  for (auto it = members_.begin(); it != members_.end(); ++it) {
    if (it->first == key) {
      members_.erase(it);
      return;
    }
  }
}

// Turns a value that is not an array into an empty array first, dropping what it held. The
// returned reference lasts only until the next Push, which may reallocate the items.
Json& Json::Push(Json value) {
  if (kind_ != Kind::kArray) *this = Array();
  items_.push_back(std::move(value));
  return items_.back();
}

std::string Json::Dump(int indent) const {
  std::string out;
  DumpTo(out, indent, 0);
  return out;
}

void Json::DumpTo(std::string& out, int indent, int depth) const {
  using namespace detail_rig_folder;
  switch (kind_) {
    case Kind::kNull: out += "null"; break;
    case Kind::kBool: out += bool_ ? "true" : "false"; break;
    case Kind::kNumber: {
      char text[40];
      // Whole numbers below 1e15 print without exponent or decimal point, so counts stay exact:
      // 1234567890 prints in full, where "%.9g" would give 1.23456789e+09. Other values are
      // rounded to 9 digits, which hides noise from summed steps: 0.1 + 0.1 + 0.1 prints as 0.3.
      if (number_ == std::floor(number_) && std::fabs(number_) < 1e15)
        std::snprintf(text, sizeof text, "%.0f", number_);
      else
        std::snprintf(text, sizeof text, "%.9g", number_);
      out += text;
      break;
    }
    case Kind::kText: Escape(out, text_); break;
    case Kind::kArray:
      out += '[';
      for (std::size_t i = 0; i < items_.size(); ++i) {
        if (i) out += ',';
        // Passing indent 0 keeps the whole array on one line, including objects nested in it;
        // otherwise a long "Segments" list would take a line per member around it.
        items_[i].DumpTo(out, 0, depth + 1);
      }
      out += ']';
      break;
    case Kind::kObject:
      out += '{';
      for (std::size_t i = 0; i < members_.size(); ++i) {
        if (i) out += ',';
        Newline(out, indent, depth + 1);
        Escape(out, members_[i].first);
        out += indent > 0 ? ": " : ":";
        members_[i].second.DumpTo(out, indent, depth + 1);
      }
      // The closing brace gets its own line only after at least one member, so an empty object
      // stays "{}".
      if (!members_.empty()) Newline(out, indent, depth);
      out += '}';
      break;
  }
}

Json ModelSettings::ToJson() const {
  using namespace detail_rig_folder;
  Json root = Json::Object();
  root["Version"] = 3;
  // `refs` points into root's members, so everything under it, the layout included, is filled in
  // before root["Groups"] is added below.
  Json& refs = root["FileReferences"];
  refs = Json::Object();
  refs["Rmd"] = rmd;
  if (!textures.empty()) refs["Textures"] = Json::Texts(textures);
  if (!physics.empty()) refs["Physics"] = physics;
  if (!pose.empty()) refs["Pose"] = pose;
  if (!display_info.empty()) refs["DisplayInfo"] = display_info;
  if (!user_data.empty()) refs["UserData"] = user_data;
  if (!expressions.empty()) {
    Json& list = refs["Expressions"];
    list = Json::Array();
    for (const ExpressionEntry& e : expressions) {
      Json item = Json::Object();
      item["Name"] = e.name;
      item["File"] = e.file;
      // Tests presence, not value: a part number of 0 is still written.
      if (e.parts_no) item["PartsNo"] = *e.parts_no;
      AddLip(item, e.lip);
      list.Push(item);
    }
  }
  if (!motions.empty()) {
    Json& groups = refs["Motions"];
    groups = Json::Object();
    for (const auto& [group, entries] : motions) {
      // A group name listed twice finds the same key again, and the next line empties it, so the
      // later entry's motions replace the earlier ones.
      Json& list = groups[group];
      list = Json::Array();
      for (const MotionEntry& m : entries) {
        Json item = Json::Object();
        item["File"] = m.file;
        if (!m.sound.empty()) item["Sound"] = m.sound;
        if (m.fade_in) item["FadeInTime"] = *m.fade_in;
        if (m.fade_out) item["FadeOutTime"] = *m.fade_out;
        if (m.jump_index) item["JumpIndex"] = *m.jump_index;
        if (m.end_delay) item["EndDelay"] = *m.end_delay;
        if (m.breath_weight) item["BreathWeight"] = *m.breath_weight;
        if (!m.memo.empty()) item["Memo"] = m.memo;
        AddLip(item, m.lip);
        list.Push(item);
      }
    }
  }
  if (!layout.empty()) {
    Json& map = refs["Layout"];
    map = Json::Object();
    for (const auto& [key, value] : layout) map[key] = value;
  }
  // Written even when both id lists are empty, as "[]". The lambda below holds this reference, so
  // its calls must come before root["HitAreas"] is added.
  Json& groups = root["Groups"];
  groups = Json::Array();
  const auto group = [&](const char* name, const std::vector<std::string>& ids) {
    Json g = Json::Object();
    g["Target"] = "Parameter";
    g["Name"] = name;
    g["Ids"] = Json::Texts(ids);
    groups.Push(g);
  };
  if (!eye_blink_ids.empty()) group("EyeBlink", eye_blink_ids);
  if (!lip_sync_ids.empty()) group("LipSync", lip_sync_ids);
  if (!hit_areas.empty()) {
    Json& list = root["HitAreas"];
    list = Json::Array();
    for (const HitArea& h : hit_areas) {
      Json item = Json::Object();
      item["Id"] = h.id;
      item["Name"] = h.name;
      item["OffsetX"] = h.offset_x;
      item["OffsetY"] = h.offset_y;
      item["ScaleX"] = h.scale_x;
      item["ScaleY"] = h.scale_y;
      list.Push(item);
    }
  }
  return root;
}

// Walks the flat array by segment type. For {0,0, 0,1,5, 1,1.3,2,1.6,3,2,5} the start point counts
// 1, the linear segment at index 2 adds 1 and moves to 5, the bezier adds 3 and moves to 12, the
// end: the result is {2, 5}. Fewer than two numbers hold no start point and give {0, 0}.
std::pair<int, int> CountSegments(const std::vector<double>& segments) {
  int segment_count = 0, point_count = 0;
  if (segments.size() < 2) return {0, 0};
  point_count = 1;
  std::size_t i = 2;
  while (i < segments.size()) {
    const int type = static_cast<int>(segments[i]);
    const int points = type == 1 ? 3 : 1;
    ++segment_count;
    point_count += points;
    // Skips the type number and a time and value per point: 3 numbers for one point, 7 for a
    // bezier's three.
    i += 1 + 2 * static_cast<std::size_t>(points);
  }
  return {segment_count, point_count};
}

Json MotionDocument::ToJson() const {
  Json root = Json::Object();
  root["Version"] = 3;
  Json& meta = root["Meta"];
  meta = Json::Object();
  int segments = 0, points = 0;
  for (const MotionCurve& c : curves) {
    const auto [s, p] = CountSegments(c.segments);
    segments += s;
    points += p;
  }
  // Sums string lengths in bytes, not characters, so a non-ASCII letter in UTF-8 counts more than
  // once.
  std::size_t event_bytes = 0;
  for (const MotionEvent& e : events) event_bytes += e.value.size();
  meta["Duration"] = duration;
  meta["Fps"] = fps;
  meta["Loop"] = loop;
  meta["AreBeziersRestricted"] = beziers_restricted;
  // A set knob replaces only the declared total; the curves and events written below stay as they
  // are, so a document can declare totals that differ from its content.
  meta["CurveCount"] = curve_count ? *curve_count : static_cast<double>(curves.size());
  meta["TotalSegmentCount"] = total_segment_count ? *total_segment_count : segments;
  meta["TotalPointCount"] = total_point_count ? *total_point_count : points;
  meta["UserDataCount"] = event_count ? *event_count : static_cast<double>(events.size());
  // The cast is needed: a size_t converts equally well to bool, int and double, so the Json
  // constructor call would be ambiguous.
  meta["TotalUserDataSize"] = static_cast<double>(event_bytes);
  if (fade_in) meta["FadeInTime"] = *fade_in;
  if (fade_out) meta["FadeOutTime"] = *fade_out;
  Json& list = root["Curves"];
  list = Json::Array();
  for (const MotionCurve& c : curves) {
    Json item = Json::Object();
    item["Target"] = c.target;
    item["Id"] = c.id;
    if (c.fade_in) item["FadeInTime"] = *c.fade_in;
    if (c.fade_out) item["FadeOutTime"] = *c.fade_out;
    item["Segments"] = Json::Numbers(c.segments);
    list.Push(item);
  }
  if (!events.empty()) {
    Json& data = root["UserData"];
    data = Json::Array();
    for (const MotionEvent& e : events) {
      Json item = Json::Object();
      item["Time"] = e.time;
      item["Value"] = e.value;
      data.Push(item);
    }
  }
  return root;
}

Json PhysicsDocument::ToJson() const {
  Json root = Json::Object();
  root["Version"] = 3;
  Json& meta = root["Meta"];
  meta = Json::Object();
  int inputs = 0, outputs = 0, vertices = 0;
  for (const PhysicsSetting& s : settings) {
    inputs += static_cast<int>(s.inputs.size());
    outputs += static_cast<int>(s.outputs.size());
    vertices += static_cast<int>(s.vertices.size());
  }
  meta["PhysicsSettingCount"] = setting_count ? *setting_count : static_cast<double>(settings.size());
  meta["TotalInputCount"] = inputs;
  meta["TotalOutputCount"] = outputs;
  meta["VertexCount"] = vertices;
  // 0, the default, means no rate is declared and leaves the key out.
  if (fps > 0) meta["Fps"] = fps;
  Json& forces = meta["EffectiveForces"];
  forces = Json::Object();
  // "Gravity" starts as null and becomes an object on the inner ["X"]; the second line finds the
  // same object and adds "Y".
  forces["Gravity"]["X"] = gravity_x;
  forces["Gravity"]["Y"] = gravity_y;
  forces["Wind"]["X"] = wind_x;
  forces["Wind"]["Y"] = wind_y;
  Json& list = root["PhysicsSettings"];
  list = Json::Array();
  for (const PhysicsSetting& s : settings) {
    Json item = Json::Object();
    item["Id"] = s.id;
    // Filled completely before item["Output"] is added, since that append may move this array; the
    // same order holds for the vertices and the normalization.
    Json& in = item["Input"];
    in = Json::Array();
    for (const PhysicsInput& i : s.inputs) {
      Json e = Json::Object();
      e["Source"]["Target"] = "Parameter";
      e["Source"]["Id"] = i.source;
      e["Weight"] = i.weight;
      e["Type"] = i.type;
      e["Reflect"] = i.reflect;
      in.Push(e);
    }
    Json& out = item["Output"];
    out = Json::Array();
    for (const PhysicsOutput& o : s.outputs) {
      Json e = Json::Object();
      e["Destination"]["Target"] = "Parameter";
      e["Destination"]["Id"] = o.destination;
      e["VertexIndex"] = o.vertex_index;
      e["Scale"] = o.scale;
      e["Weight"] = o.weight;
      e["Type"] = o.type;
      e["Reflect"] = o.reflect;
      out.Push(e);
    }
    Json& verts = item["Vertices"];
    verts = Json::Array();
    for (const PhysicsVertex& v : s.vertices) {
      Json e = Json::Object();
      e["Position"]["X"] = v.x;
      e["Position"]["Y"] = v.y;
      e["Mobility"] = v.mobility;
      e["Delay"] = v.delay;
      e["Acceleration"] = v.acceleration;
      e["Radius"] = v.radius;
      verts.Push(e);
    }
    Json& norm = item["Normalization"];
    norm["Position"]["Minimum"] = s.position_min;
    norm["Position"]["Default"] = s.position_default;
    norm["Position"]["Maximum"] = s.position_max;
    norm["Angle"]["Minimum"] = s.angle_min;
    norm["Angle"]["Default"] = s.angle_default;
    norm["Angle"]["Maximum"] = s.angle_max;
    list.Push(item);
  }
  return root;
}

Json UserDataDocument::ToJson() const {
  Json root = Json::Object();
  root["Version"] = 3;
  std::size_t bytes = 0;
  for (const UserDataEntry& e : entries) bytes += e.value.size();
  // `count` overrides the number of entries only; the byte total below is still taken from the
  // values.
  root["Meta"]["UserDataCount"] = count ? *count : static_cast<double>(entries.size());
  root["Meta"]["TotalUserDataSize"] = static_cast<double>(bytes);
  Json& list = root["UserData"];
  list = Json::Array();
  for (const UserDataEntry& e : entries) {
    Json item = Json::Object();
    item["Target"] = e.target;
    item["Id"] = e.id;
    item["Value"] = e.value;
    list.Push(item);
  }
  return root;
}

// Writes the settings first, then the parts. Single files such as physics need both a document and
// a name in the settings, while motions, expressions and textures go by their map keys, whether or
// not the settings mention them. Files written before a failure stay on disk.
bool WriteModelFolder(const std::string& directory, const ModelFolder& folder) {
  namespace fs = std::filesystem;
  const auto write = [&](const std::string& name, const std::string& bytes) {
    const fs::path path = fs::path(directory) / name;
    std::error_code error;
    // A name may contain a subfolder, such as "motions/a.json", so its parent is created first.
    // Filesystem errors land in `error` instead of being thrown, and the result rests on WriteAll
    // alone.
    fs::create_directories(path.parent_path(), error);
    return toolfiles::WriteAll(path.string(), bytes.data(), bytes.size());
  };
  bool ok = write(folder.name + ".rig.json", folder.settings.Write());
  if (!folder.settings.rmd.empty())
    ok = write(folder.settings.rmd, std::string(folder.rmd.begin(), folder.rmd.end())) && ok;
  // The write stands before `&& ok` so that it still runs after an earlier failure; the other
  // order would skip the remaining files.
  for (const auto& [name, motion] : folder.motions) ok = write(name, motion.Write()) && ok;
  if (folder.physics && !folder.settings.physics.empty()) ok = write(folder.settings.physics, folder.physics->Write()) && ok;
  if (folder.user_data && !folder.settings.user_data.empty())
    ok = write(folder.settings.user_data, folder.user_data->Write()) && ok;
  if (folder.pose && !folder.settings.pose.empty()) ok = write(folder.settings.pose, folder.pose->Write()) && ok;
  for (const auto& [name, expression] : folder.expressions) ok = write(name, expression.Write()) && ok;
  for (const auto& [name, texture] : folder.textures) {
    std::vector<std::uint8_t> png;
    // The pixel count must match before encoding, as the encoder gets only a pointer and the
    // dimensions. Widening the width first keeps the product from wrapping at 32 bits where size_t
    // is 64 bits wide. Unlike a failed write, a bad texture ends the function at once, and the
    // textures after it are not written.
    if (texture.pixels.size() != static_cast<std::size_t>(texture.width) * texture.height ||
        !sys::EncodePng(texture.pixels.data(), texture.width, texture.height, true, &png))
      return false;
    ok = write(name, std::string(png.begin(), png.end())) && ok;
  }
  return ok;
}

Json PoseDocument::ToJson() const {
  Json root = Json::Object();
  if (fade_in) root["FadeInTime"] = *fade_in;
  Json& list = root["Groups"];
  list = Json::Array();
  for (const auto& group : groups) {
    Json g = Json::Array();
    for (const PoseEntry& e : group) {
      Json item = Json::Object();
      item["Id"] = e.id;
      // Written even without links, as an empty array.
      item["Link"] = Json::Texts(e.links);
      g.Push(item);
    }
    list.Push(g);
  }
  return root;
}

Json ExpressionDocument::ToJson() const {
  Json root = Json::Object();
  // The fades are tested for presence, so a fade time of 0 is written and differs from one left
  // unset.
  if (fade_in) root["FadeInTime"] = *fade_in;
  if (fade_out) root["FadeOutTime"] = *fade_out;
  Json& list = root["Parameters"];
  list = Json::Array();
  for (const ExpressionParameter& p : parameters) {
    Json item = Json::Object();
    item["Id"] = p.id;
    item["Value"] = p.value;
    if (!p.blend.empty()) item["Blend"] = p.blend;
    list.Push(item);
  }
  return root;
}

// Adds curves until the estimated text reaches `bytes`, so it may overshoot by about one curve; 0
// gives no curves, only the event. A curve has 100 segments of 0.1 s, which fill the 10 s
// duration, alternating linear and bezier: 2 + 50*3 + 50*7 = 502 numbers, counted by CountSegments
// as 100 segments and 201 points.
MotionDocument LargeMotion(std::size_t bytes) {
  MotionDocument doc;
  doc.duration = 10;
  doc.fps = 30;
  doc.loop = true;
  doc.fade_in = 0.5;
  doc.fade_out = 0.5;
  std::size_t estimate = 0;
  int curve = 0;
  while (estimate < bytes) {
    MotionCurve c;
    c.id = "Param" + std::to_string(curve);
    c.segments = {0, 0};
    double t = 0;
    for (int s = 0; s < 100; ++s) {
      // The curve number shifts the phase, so curves differ from one another while values stay
      // within -30 to 30 and repeat exactly from call to call.
      const double v = std::sin(0.37 * s + curve) * 30;
      if (s % 2 == 0) {
        t += 0.1;
        c.segments.insert(c.segments.end(), {0, t, v});
      } else {
        // The two control points lie at about one and two thirds of the step, so times keep rising
        // up to the end point.
        c.segments.insert(c.segments.end(), {1, t + 0.033, v * 0.5, t + 0.066, v * 0.75, t + 0.1, v});
        t += 0.1;
      }
    }
    // Measures the compact text that Write produces, plus 64 for the curve's other keys and
    // punctuation (49 characters for "Param0"). It must run before the move below, which takes the
    // segments out of `c`.
    estimate += Json::Numbers(c.segments).Dump().size() + 64;
    doc.curves.push_back(std::move(c));
    ++curve;
  }
  doc.events.push_back({1.0, "event"});
  return doc;
}

}  // namespace rigfolder
