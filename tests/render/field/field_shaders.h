#pragma once
// The demo's field effects in a shader folder of a temporary program
// folder (VARUNE_PROGRAM_DIR), put back as it was at the end.
#include <cstdlib>
#include <string>

#include "tests/render/x_fixture.h"
#include "tests/support/temp_dir.h"

namespace fieldtest {

inline std::string DemoShader(const std::string& name) {
  return xtest::ReadFile(testsupport::source_path("").string() + "../demo/src/pak/shader/" + name + ".fx");
}

class ShaderFolder {
 public:
  explicit ShaderFolder(testsupport::TempDir& dir) {
    const char* old = std::getenv("VARUNE_PROGRAM_DIR");
    had_ = old != nullptr;
    kept_ = old ? old : "";
    dir.write("shader/ShadowMap.fx", DemoShader("ShadowMap"));
    dir.write("shader/NormalMap.fx", DemoShader("NormalMap"));
    setenv("VARUNE_PROGRAM_DIR", dir.path().string().c_str(), 1);
  }
  ShaderFolder(const ShaderFolder&) = delete;
  ShaderFolder& operator=(const ShaderFolder&) = delete;
  ~ShaderFolder() {
    if (had_) setenv("VARUNE_PROGRAM_DIR", kept_.c_str(), 1);
    else unsetenv("VARUNE_PROGRAM_DIR");
  }

 private:
  bool had_ = false;
  std::string kept_;
};

}  // namespace fieldtest
