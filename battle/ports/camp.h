#pragma once
// The camp and story hooks of the battle until those parts are built. The
// base class is the stand-in: each operation logs once; story variables
// read 0.
#include <cstdint>
#include <memory>

namespace varune::battle {

class camp_port {
 public:
  virtual ~camp_port() = default;
  // The battle has ended and hands control back to the camp.
  virtual void on_battle_end(std::int32_t result);
  virtual std::int32_t story_variable(const char* name);
  virtual void set_story_variable(const char* name, std::int32_t value);
};

camp_port& camp();
void install_camp(std::shared_ptr<camp_port> port);

}  // namespace varune::battle
