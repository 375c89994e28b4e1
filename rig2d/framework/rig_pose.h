#pragma once
// Pose groups: one part of each group is visible, the others fade out as
// it fades in; linked parts copy their entry's opacity.
#include <cstddef>
#include <cstdint>

#include "rig2d/framework/rig_framework.h"
#include "rig2d/framework/rig_model.h"

namespace rig2d {

class RigPose {
 public:
  struct PartData {
    PartData() = default;
    PartData(const PartData& other) = default;
    PartData& operator=(const PartData& other) = default;
    virtual ~PartData() = default;
    void Initialize(RigModel* model);
    RigIdHandle PartId = nullptr;
    std::int32_t ParameterIndex = -1;
    std::int32_t PartIndex = -1;
    rigVector<PartData> Link;
  };

  // None when the document does not parse.
  static RigPose* Create(const std::uint8_t* buffer, std::size_t size);
  static void Delete(RigPose* pose) { RigDelete(pose); }
  virtual ~RigPose() = default;

  void UpdateParameters(RigModel* model, float delta_seconds);
  float GetFadeTimeSeconds() const { return fade_time_seconds_; }
  const rigVector<PartData>& GetPartGroups() const { return part_groups_; }
  const rigVector<std::int32_t>& GetPartGroupCounts() const { return part_group_counts_; }

 private:
  void Reset(RigModel* model);
  void DoFade(RigModel* model, float delta_seconds, int begin_index, int count);
  void CopyPartOpacities(RigModel* model);

  rigVector<PartData> part_groups_;
  rigVector<std::int32_t> part_group_counts_;
  float fade_time_seconds_ = 0.5f;
  RigModel* last_model_ = nullptr;
};

}  // namespace rig2d
