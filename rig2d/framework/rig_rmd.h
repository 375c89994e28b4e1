#pragma once
// The rmd wrapper: copies rmd3 bytes into aligned framework memory, checks
// and revives them through the Core and makes model instances. The
// consistency check always runs before revival: revival and the update
// trust what the check has verified.
#include <cstdint>

#include "rig2d/core/rig_core.h"
#include "rig2d/framework/rig_framework.h"

namespace rig2d {

class RigModel;

class RigRmd {
 public:
  // None for data the Core refuses. An inconsistent file is logged
  // ("[RIG][E]Inconsistent RMD3.\n") whatever `check_consistency` says.
  static RigRmd* Create(const std::uint8_t* bytes, std::size_t size, bool check_consistency = false);
  static void Delete(RigRmd* rmd);

  RigModel* CreateModel();
  void DeleteModel(RigModel* model);
  std::int32_t GetModelCount() const { return model_count_; }
  std::uint32_t GetRmdVersion() const { return version_; }
  const rigRmd* GetRmd() const { return rmd_; }

  RigRmd(rigRmd* rmd, std::uint32_t version) : rmd_(rmd), version_(version) {}
  RigRmd(const RigRmd&) = delete;
  RigRmd& operator=(const RigRmd&) = delete;
  virtual ~RigRmd();

 private:
  rigRmd* rmd_ = nullptr;
  std::int32_t model_count_ = 0;
  std::uint32_t version_ = 0;
};

}  // namespace rig2d
