// The pose document and the cross-fade of each part group.
#include "rig2d/framework/rig_pose.h"

#include "rig2d/framework/rig_json.h"

namespace rig2d {

namespace detail_rig_pose {
// A parameter must exceed this to mark its entry as the shown one, so tiny residues near zero do
// not count.
constexpr float kEpsilon = 0.001f;
// Upper limit for (1 - back opacity) * (1 - front opacity), the share of the background that shows
// through both parts during a cross-fade.
constexpr float kBackOpacityThreshold = 0.15f;
}  // namespace detail_rig_pose

// Both indices belong to the given model, so they have to be looked up again when the model
// changes.
void RigPose::PartData::Initialize(RigModel* model) {
  ParameterIndex = model->GetParameterIndex(PartId);
  PartIndex = model->GetPartIndex(PartId);
}

RigPose* RigPose::Create(const std::uint8_t* buffer, std::size_t size) {
  Utils::RigJson* json = Utils::RigJson::Create(buffer, size);
  if (!json) return nullptr;
  RigPose* pose = RigNew<RigPose>();
  Utils::Value& root = json->GetRoot();
  Utils::Value& fade = root["FadeInTime"];
  if (!fade.IsNull()) {
    // If the key is absent, the member's initial 0.5 seconds stays.
    pose->fade_time_seconds_ = fade.ToFloat(0.5f);
    // The negated test also catches NaN, which fails every comparison. Zero passes and means an
    // instant switch in DoFade.
    if (!(pose->fade_time_seconds_ >= 0.0f)) pose->fade_time_seconds_ = 0.5f;
  }
  Utils::Value& groups = root["Groups"];
  const int group_count = groups.IsArray() ? groups.GetSize() : 0;
  for (int g = 0; g < group_count; ++g) {
    Utils::Value& group = groups[g];
    const int entries = group.IsArray() ? group.GetSize() : 0;
    for (int e = 0; e < entries; ++e) {
      Utils::Value& entry = group[e];
      PartData part;
      part.PartId = GetRigId(entry["Id"].GetRawString());
      Utils::Value& links = entry["Link"];
      const int link_count = links.IsArray() ? links.GetSize() : 0;
      for (int l = 0; l < link_count; ++l) {
        // A link's own Link list stays empty, so linking is one level deep.
        PartData link;
        link.PartId = GetRigId(links[l].GetRawString());
        part.Link.PushBack(link);
      }
      pose->part_groups_.PushBack(part);
    }
    // Entries of all groups sit in one flat list and are split again by these counts. A group that
    // is not an array adds a count of 0, which leaves the later offsets correct.
    pose->part_group_counts_.PushBack(entries);
  }
  Utils::RigJson::Delete(json);
  return pose;
}

void RigPose::Reset(RigModel* model) {
  int begin = 0;
  for (int count : part_group_counts_) {
    for (int j = begin; j < begin + count; ++j) {
      PartData& part = part_groups_[j];
      part.Initialize(model);
      if (part.PartIndex >= 0) {
        // The first entry of each group starts shown and the rest hidden. The parameter gets the
        // same value as the opacity, so the next DoFade finds this entry as the visible one.
        const float value = j == begin ? 1.0f : 0.0f;
        model->SetPartOpacity(part.PartIndex, value);
        model->SetParameterValue(part.ParameterIndex, value, 1.0f);
      }
      for (PartData& link : part.Link) link.Initialize(model);
    }
    begin += count;
  }
}

void RigPose::UpdateParameters(RigModel* model, float delta_seconds) {
  // Also true on the first call with a model, since last_model_ starts null.
  if (model != last_model_) Reset(model);
  last_model_ = model;
  // Negative and NaN times become 0, so a fade can pause but not run backwards.
  if (!(delta_seconds > 0.0f)) delta_seconds = 0.0f;
  int begin = 0;
  for (int count : part_group_counts_) {
    DoFade(model, delta_seconds, begin, count);
    begin += count;
  }
  // Runs after all the fades, so linked parts receive this call's opacities and not the previous
  // ones.
  CopyPartOpacities(model);
}

void RigPose::DoFade(RigModel* model, float dt, int begin, int count) {
  using namespace detail_rig_pose;
  int visible = -1;
  float opacity = 1.0f;
  for (int i = begin; i < begin + count; ++i) {
    const PartData& part = part_groups_[i];
    if (part.ParameterIndex < 0 || part.PartIndex < 0) continue;
    // The first entry above the threshold wins; later ones fade out even if their parameters are
    // set too.
    if (model->GetParameterValue(part.ParameterIndex) > kEpsilon) {
      visible = i;
      opacity = model->GetPartOpacity(part.PartIndex);
      // Fade progress lives in the model's part opacity, not in the pose. With a fade time of 0.5
      // and dt 0.1 each call adds 0.2, so a full fade in takes about five calls.
      opacity += fade_time_seconds_ > 0.0f ? dt / fade_time_seconds_ : 1.0f;
      if (opacity > 1.0f) opacity = 1.0f;
      break;
    }
  }
  if (visible < 0) {
    // None is shown: the pose's very first entry counts as the visible one.
    visible = 0;
    opacity = 1.0f;
  }
  for (int i = begin; i < begin + count; ++i) {
    const PartData& part = part_groups_[i];
    if (part.PartIndex < 0) continue;
    if (i == visible) {
      model->SetPartOpacity(part.PartIndex, opacity);
      continue;
    }
    float a = 1.0f - opacity;
    // Keeps the outgoing part opaque enough to hide the background. At opacity 0.5, a starts as
    // 0.5 and 0.5 * 0.5 = 0.25 exceeds 0.15, so a becomes 1 - 0.15 / 0.5 = 0.7. At opacity 1 the
    // product is 0, so the division by zero is not reached.
    if ((1.0f - a) * (1.0f - opacity) > kBackOpacityThreshold) a = 1.0f - kBackOpacityThreshold / (1.0f - opacity);
    const float current = model->GetPartOpacity(part.PartIndex);
    // Taking the smaller value means a hidden part can only get fainter here, even when a is high
    // early in the fade.
    model->SetPartOpacity(part.PartIndex, current < a ? current : a);
  }
}

void RigPose::CopyPartOpacities(RigModel* model) {
  for (PartData& part : part_groups_) {
    if (part.Link.GetSize() == 0 || part.PartIndex < 0) continue;
    const float opacity = model->GetPartOpacity(part.PartIndex);
    for (PartData& link : part.Link)
      if (link.PartIndex >= 0) model->SetPartOpacity(link.PartIndex, opacity);
  }
}

}  // namespace rig2d
