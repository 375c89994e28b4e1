// Fuzz target of the expression document: the expression read and played
// through a queue on a writer-made model.
#include <cstdint>
#include <vector>

#include "fuzz/rig_session.h"
#include "rig2d/framework/rig_expression.h"
#include "rig2d/framework/rig_motion_queue.h"
#include "tools/common/rig_folder.h"

// Builds an expression from the input, queues it and advances the queue by fixed steps against a
// small model, then queues a second one while the same manager is still in use. Locals are
// destroyed in reverse order, so the manager and model go before the session disposes of the
// framework.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size > (std::size_t{1} << 20)) return 0;
  fuzz_rig::Session session;
  fuzz_rig::WriterModel model;
  if (!model.get()) return 0;
  rig2d::RigMotionManager manager;
  manager.EnqueueMotion(rig2d::RigExpressionMotion::Create(data, size), true, 0);
  // The steps add up to 0, 0.25 and 1.25, so the first seed's fade-in of 0.5 is met at its start,
  // midway and after its end.
  for (float dt : {0.0f, 0.25f, 1.0f}) manager.UpdateMotions(model.get(), dt);
  manager.EnqueueMotion(rig2d::RigExpressionMotion::Create(data, size), true, 0);
  for (float dt : {0.25f, 2.0f}) manager.UpdateMotions(model.get(), dt);
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  rigfolder::ExpressionDocument e;
  e.fade_in = 0.5;
  e.fade_out = 0.25;
  // ParamAngle and ParamBend appear twice with different blend names, among them an unlisted word
  // and an empty one.
  e.parameters = {{"ParamAngle", 10, "Add"}, {"ParamBend", 0.5, "Multiply"}, {"Extra", 1, "Overwrite"},
                  {"ParamAngle", 3, "Other"}, {"ParamBend", 1, ""}};
  rigfolder::ExpressionDocument bare;
  bare.parameters = {{"ParamAngle", -5, ""}};
  return {fuzz_rig::Bytes(e.Write()), fuzz_rig::Bytes(bare.Write())};
}
