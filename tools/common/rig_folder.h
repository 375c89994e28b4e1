#pragma once
// The project's Rig2D model-folder writer: model settings ("X.rig.json"),
// motion, physics and user-data documents, and PNG textures, for tests,
// fuzz corpora and the demo. Totals in the documents are computed from the
// content unless a knob declares another value. Every document is also
// available as a `Json` tree that a test may change before it is written.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace rigfolder {

// A JSON value that keeps the order of its keys.
class Json {
 public:
  enum class Kind { kNull, kBool, kNumber, kText, kArray, kObject };

  Json() = default;
  Json(std::nullptr_t) {}  // NOLINT
  Json(bool value) : kind_(Kind::kBool), bool_(value) {}  // NOLINT
  Json(int value) : kind_(Kind::kNumber), number_(value) {}  // NOLINT
  Json(double value) : kind_(Kind::kNumber), number_(value) {}  // NOLINT
  Json(const char* text) : kind_(Kind::kText), text_(text) {}  // NOLINT
  Json(std::string text) : kind_(Kind::kText), text_(std::move(text)) {}  // NOLINT
  static Json Array(std::vector<Json> items = {});
  static Json Object();
  // Numbers written with up to 9 significant digits.
  static Json Numbers(const std::vector<double>& values);
  static Json Texts(const std::vector<std::string>& values);

  Kind kind() const { return kind_; }
  // Object: the value under `key`, appended (null) when missing.
  Json& operator[](const std::string& key);
  // Object: removes `key` when present.
  void Erase(const std::string& key);
  Json& Push(Json value);
  std::vector<Json>& items() { return items_; }
  // Compact text; `indent` > 0 puts each member on a line of its own.
  std::string Dump(int indent = 0) const;

 private:
  void DumpTo(std::string& out, int indent, int depth) const;
  Kind kind_ = Kind::kNull;
  bool bool_ = false;
  double number_ = 0;
  std::string text_;
  std::vector<Json> items_;
  std::vector<std::pair<std::string, Json>> members_;
};

struct LipLists {
  std::vector<std::string> ids;
  std::vector<double> weights;
  std::vector<double> timers;
};

struct MotionEntry {
  std::string file;
  std::string sound;
  std::optional<double> fade_in, fade_out;
  std::optional<double> jump_index, end_delay, breath_weight;
  std::string memo;
  LipLists lip;
};

struct ExpressionEntry {
  std::string name, file;
  std::optional<int> parts_no;
  LipLists lip;
};

struct HitArea {
  std::string id, name;
  double offset_x = 0, offset_y = 0, scale_x = 1, scale_y = 1;
};

struct ModelSettings {
  std::string rmd, physics, pose, user_data, display_info;
  std::vector<std::string> textures;
  std::vector<ExpressionEntry> expressions;
  std::vector<std::pair<std::string, std::vector<MotionEntry>>> motions;  // group -> motions
  std::vector<std::string> eye_blink_ids, lip_sync_ids;
  std::vector<std::pair<std::string, double>> layout;
  std::vector<HitArea> hit_areas;

  Json ToJson() const;
  std::string Write() const { return ToJson().Dump(1); }
};

// A curve's flat "Segments": the first point (time, value), then per
// segment a type (0 linear, 1 bezier, 2 stepped, 3 inverse stepped) and its
// points (three for a bezier, one otherwise).
struct MotionCurve {
  std::string target = "Parameter";
  std::string id;
  std::vector<double> segments;
  std::optional<double> fade_in, fade_out;
};

struct MotionEvent {
  double time = 0;
  std::string value;
};

struct MotionDocument {
  double duration = 1, fps = 30;
  bool loop = false, beziers_restricted = false;
  std::optional<double> fade_in, fade_out;
  std::vector<MotionCurve> curves;
  std::vector<MotionEvent> events;
  // Knobs: declare totals other than the content's.
  std::optional<double> curve_count, total_segment_count, total_point_count, event_count;

  Json ToJson() const;
  std::string Write() const { return ToJson().Dump(); }
};

// Segment and point totals of one curve's flat array.
std::pair<int, int> CountSegments(const std::vector<double>& segments);

struct PhysicsInput {
  std::string source;
  double weight = 100;
  std::string type = "X";
  bool reflect = false;
};
struct PhysicsOutput {
  std::string destination;
  int vertex_index = 1;
  double scale = 1, weight = 100;
  std::string type = "Angle";
  bool reflect = false;
};
struct PhysicsVertex {
  double x = 0, y = 0, mobility = 1, delay = 1, acceleration = 1, radius = 0;
};
struct PhysicsSetting {
  std::string id;
  std::vector<PhysicsInput> inputs;
  std::vector<PhysicsOutput> outputs;
  std::vector<PhysicsVertex> vertices;
  double position_min = -10, position_max = 10, position_default = 0;
  double angle_min = -10, angle_max = 10, angle_default = 0;
};
struct PhysicsDocument {
  double gravity_x = 0, gravity_y = -1, wind_x = 0, wind_y = 0, fps = 0;
  std::vector<PhysicsSetting> settings;
  std::optional<double> setting_count;  // knob

  Json ToJson() const;
  std::string Write() const { return ToJson().Dump(1); }
};

struct UserDataEntry {
  std::string target = "ArtMesh";
  std::string id, value;
};
struct UserDataDocument {
  std::vector<UserDataEntry> entries;
  std::optional<double> count;  // knob

  Json ToJson() const;
  std::string Write() const { return ToJson().Dump(1); }
};

// A pose: groups of entries, each an id and the ids linked to it.
struct PoseEntry {
  std::string id;
  std::vector<std::string> links;
};
struct PoseDocument {
  std::optional<double> fade_in;
  std::vector<std::vector<PoseEntry>> groups;

  Json ToJson() const;
  std::string Write() const { return ToJson().Dump(1); }
};

// An expression: parameter changes with "Add", "Multiply" or "Overwrite"
// (an empty blend leaves the key out).
struct ExpressionParameter {
  std::string id;
  double value = 0;
  std::string blend = "Add";
};
struct ExpressionDocument {
  std::optional<double> fade_in, fade_out;
  std::vector<ExpressionParameter> parameters;

  Json ToJson() const;
  std::string Write() const { return ToJson().Dump(1); }
};

// A whole folder: <dir>/<name>.rig.json beside the files it names.
struct ModelFolder {
  std::string name = "model";
  ModelSettings settings;
  std::vector<std::uint8_t> rmd;  // written to settings.rmd
  std::map<std::string, MotionDocument> motions;  // by file name
  std::optional<PhysicsDocument> physics;
  std::optional<UserDataDocument> user_data;
  std::optional<PoseDocument> pose;                      // written to settings.pose
  std::map<std::string, ExpressionDocument> expressions;  // by file name
  // Textures by file name: width, height and 0xAARRGGBB pixels.
  struct Texture {
    std::uint32_t width = 0, height = 0;
    std::vector<std::uint32_t> pixels;
  };
  std::map<std::string, Texture> textures;
};

// Writes the folder (creating directories); false when a file cannot be
// written or a texture cannot be encoded.
bool WriteModelFolder(const std::string& directory, const ModelFolder& folder);

// A motion document of about `bytes` bytes: curves of `points` linear and
// bezier segments over parameters "Param0", "Param1", ...
MotionDocument LargeMotion(std::size_t bytes);

}  // namespace rigfolder
