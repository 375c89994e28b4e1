/*
 * Answers questions about a parsed settings document by following cached pointers into its tree.
 * The constructor parses the buffer and fills the pointer table; after that a query picks its
 * entry, tests it for absence and converts the value or returns a default. Callers can work
 * through the abstract interface, while the extra keys are reached only through the concrete
 * class. The document held by the base class has to live as long as the table, since the table
 * owns nothing.
 */
#pragma once
// Model-settings documents: the standard queries of IRigModelSetting and the
// program's own keys (per motion a jump index, an end delay and lip-sync
// ids, weights and timers; per expression the same lip-sync lists). The ten
// most used nodes are looked up once into the node table, whose order the
// model layer relies on.
#include <cstdint>

#include "rig2d/framework/rig_json_readers.h"

namespace rig2d {

class IRigModelSetting {
 public:
  // Virtual so that an implementation can be deleted through a pointer to this interface.
  virtual ~IRigModelSetting() = default;
  virtual const char* GetRmdFileName() = 0;
  virtual int GetTextureCount() = 0;
  virtual const char* GetTextureDirectory() = 0;
  virtual const char* GetTextureFileName(int index) = 0;
  virtual int GetHitAreaCount() = 0;
  virtual RigIdHandle GetHitAreaId(int index) = 0;
  virtual const char* GetHitAreaName(int index) = 0;
  virtual const char* GetPhysicsFileName() = 0;
  virtual const char* GetPoseFileName() = 0;
  virtual const char* GetDisplayInfoFileName() = 0;
  virtual int GetExpressionCount() = 0;
  virtual const char* GetExpressionName(int index) = 0;
  virtual const char* GetExpressionFileName(int index) = 0;
  virtual int GetMotionGroupCount() = 0;
  virtual const char* GetMotionGroupName(int index) = 0;
  virtual int GetMotionCount(const char* group) = 0;
  virtual const char* GetMotionFileName(const char* group, int index) = 0;
  virtual const char* GetMotionSoundFileName(const char* group, int index) = 0;
  virtual float GetMotionFadeInTime(const char* group, int index) = 0;
  virtual float GetMotionFadeOutTime(const char* group, int index) = 0;
  virtual const char* GetUserDataFileName() = 0;
  virtual bool GetLayoutMap(rigMap<rigString, float>& out) = 0;
  virtual int GetEyeBlinkParameterCount() = 0;
  virtual RigIdHandle GetEyeBlinkParameterId(int index) = 0;
  virtual int GetLipSyncParameterCount() = 0;
  virtual RigIdHandle GetLipSyncParameterId(int index) = 0;
};

// RigJsonHolder supplies ParseDocument and json_; this class adds the lookups on top. As a base it
// is constructed before nodes_ and destroyed after it, so the cached pointers do not outlive the
// tree.
class ModelSettingJsonEx : public IRigModelSetting, public RigJsonHolder {
 public:
  // The values are positions in nodes_ and are fixed by the constructor's push order. A new node
  // needs an enumerator before kNodeCount and a matching push at the same position.
  enum NodeIndex {
    kGroups = 0,
    kRmd = 1,
    kMotions = 2,
    kDisplayInfo = 3,
    kExpressions = 4,
    kTextures = 5,
    kPhysics = 6,
    kPose = 7,
    kLayout = 8,
    kHitAreas = 9,
    kNodeCount = 10
  };

  // Does not report failure; an empty GetNodes() afterwards shows that the document was not
  // parsed.
  ModelSettingJsonEx(const std::uint8_t* buffer, std::size_t size);
  ~ModelSettingJsonEx() override;

  const char* GetRmdFileName() override;
  int GetTextureCount() override;
  // The result points into texture_directory_ and is replaced by the next call, so copy it if it
  // has to last.
  const char* GetTextureDirectory() override;
  const char* GetTextureFileName(int index) override;
  int GetHitAreaCount() override;
  RigIdHandle GetHitAreaId(int index) override;
  const char* GetHitAreaName(int index) override;
  const char* GetPhysicsFileName() override;
  const char* GetPoseFileName() override;
  const char* GetDisplayInfoFileName() override;
  int GetExpressionCount() override;
  const char* GetExpressionName(int index) override;
  const char* GetExpressionFileName(int index) override;
  int GetMotionGroupCount() override;
  const char* GetMotionGroupName(int index) override;
  int GetMotionCount(const char* group) override;
  const char* GetMotionFileName(const char* group, int index) override;
  const char* GetMotionSoundFileName(const char* group, int index) override;
  float GetMotionFadeInTime(const char* group, int index) override;
  float GetMotionFadeOutTime(const char* group, int index) override;
  const char* GetUserDataFileName() override;
  bool GetLayoutMap(rigMap<rigString, float>& out) override;
  int GetEyeBlinkParameterCount() override;
  RigIdHandle GetEyeBlinkParameterId(int index) override;
  int GetLipSyncParameterCount() override;
  RigIdHandle GetLipSyncParameterId(int index) override;

  bool HasEyeBlinkGroup();
  bool HasLipSyncGroup();
  std::int32_t GetMotionJumpIndex(const char* group, int index);
  float GetMotionEndDelay(const char* group, int index);
  // The three lip lists of a motion are read separately and may differ in length, because nothing
  // here matches them up.
  int GetMotionLipIds(const char* group, int index, rigVector<RigIdHandle>& out);
  int GetMotionLipWeights(const char* group, int index, rigVector<float>& out);
  int GetMotionLipTimers(const char* group, int index, rigVector<float>& out);
  int GetExpressionLipIds(int expression, rigVector<RigIdHandle>& out);
  int GetExpressionLipWeights(int expression, rigVector<float>& out);
  int GetExpressionLipTimers(int expression, rigVector<float>& out);

  // The node table (empty when the document did not parse).
  const rigVector<Utils::Value*>& GetNodes() const { return nodes_; }
  // Entry `index` of the table, null when the table is empty.
  Utils::Value* GetNode(int index) const { return index >= 0 && index < nodes_.GetSize() ? nodes_[index] : nullptr; }

 private:
  // Treats three cases alike: no table, a null value and an error value. The pointer test has to
  // come first, as the others dereference it.
  static bool Absent(Utils::Value* value) { return !value || value->IsNull() || value->IsError(); }
  bool HasGroup(const char* name);
  // Null when no group has this name; otherwise a pointer into the document, not a copy.
  Utils::Value* FindGroup(const char* name);
  // Precondition: the node table is filled. The reference leads into the document tree.
  Utils::Value& Motion(const char* group, int index);
  int LipIds(Utils::Value& owner, rigVector<RigIdHandle>& out);
  int LipFloats(Utils::Value& owner, const char* key, float element_default, rigVector<float>& out);

  // Borrowed pointers in NodeIndex order, either all ten or none.
  rigVector<Utils::Value*> nodes_;
  // Backing store for the pointer GetTextureDirectory returns.
  rigString texture_directory_;
};

}  // namespace rig2d
