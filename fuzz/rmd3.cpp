// Fuzz target of the rmd3 reader: the consistency check, then revival,
// sizing, initialisation and two updates with parameter values and part
// opacities drawn from the input. A refused file must say why with one of
// the check's messages and is never revived.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "rig2d/core/rig_core.h"
#include "rig2d/core/rmd3_layout.h"
#include "tests/rig2d/rig_models.h"

namespace fuzz_rmd3 {

// Takes a file through the Core's calls in their required order: check, revive, size, initialise,
// update, read. Collect gathers the Core's messages in g_log, which lets a refusal be matched
// against known texts and a pass be checked for silence. The file and the model live in two
// separate aligned blocks, both kept until the last array has been read. A broken expectation
// aborts, while a refused file or an oversized model just ends the run.
std::string g_log;
// Appends, so that several messages in one run stay visible to the single-line test in
// KnownRefusal.
void Collect(const char* message) { g_log += message; }

bool KnownRefusal(const std::string& log) {
  const std::string prefix = "[RIG] [E]rigHasRmdConsistency: ";
  // The first newline has to be the last character, which means exactly one line. An empty log
  // already fails the prefix test, so size() - 1 cannot wrap.
  if (log.compare(0, prefix.size(), prefix) != 0 || log.find('\n') != log.size() - 1) return false;
  const std::string text = log.substr(prefix.size());
  for (const char* exact : {"\"size\" is invalid.\n", "This rmd3 size is invalid.\n", "FileType is invalid.\n",
                            "Header section is invalid.\n", "Data section is invalid.\n"})
    if (text == exact) return true;
  // These messages go on after the quoted part, so only their beginning is compared.
  return text.rfind("This rmd3 ver is invalid [ver:0].", 0) == 0 ||
         text.rfind("The Core unsupport later than rmd3 ver:[4]. This rmd3 ver is [", 0) == 0;
}

// A value from the input: small steps around the keys, sometimes far out.
float ValueAt(const std::uint8_t* data, std::size_t size, std::size_t i) {
  // The index wraps round the input, so size must not be 0; callers get here only after the file
  // has passed the check.
  const std::uint8_t b = data[i % size];
  // Bytes below 0x80 cover -2 to about 1.97 in steps of 1/32: 0x40 gives 64 / 32 - 2 = 0. The rest
  // are negative and far out: 0x80 gives -1024, 0xFF gives -8.
  return (b & 0x80) ? static_cast<float>(static_cast<std::int8_t>(b)) * 8.0f : static_cast<float>(b) / 32.0f - 2.0f;
}

}  // namespace fuzz_rmd3

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace fuzz_rmd3;
  if (size > (std::size_t{1} << 24)) return 0;
  rigSetLogHandler(&Collect);
  // The log outlives a run, so an earlier refusal would otherwise count against this file.
  g_log.clear();
  // aligned_alloc wants a multiple of the alignment: 1 becomes 64, 65 becomes 128. Size 0 stays 0
  // and is replaced by 64 below.
  const std::size_t rounded = (size + 63) / 64 * 64;
  auto* buffer = static_cast<std::uint8_t*>(std::aligned_alloc(64, rounded ? rounded : 64));
  if (size) std::memcpy(buffer, data, size);
  if (!rigHasRmdConsistency(buffer, static_cast<unsigned int>(size))) {
    if (!KnownRefusal(g_log)) std::abort();
    std::free(buffer);
    return 0;
  }
  if (!g_log.empty()) std::abort();  // a passing file is not complained about
  // Revival happens inside the buffer, so it must not be freed while the model is in use.
  rigRmd* rmd = rigReviveRmdInPlace(buffer, static_cast<unsigned int>(size));
  if (!rmd) std::abort();
  const unsigned int model_size = rigGetSizeofModel(rmd);
  // The combination room grows as 2^n per object; a model beyond 64 MiB is
  // a file no game has.
  if (model_size == 0 || model_size > (64u << 20)) {
    std::free(buffer);
    return 0;
  }
  auto* memory = static_cast<std::uint8_t*>(std::aligned_alloc(16, model_size));
  rigModel* model = rigInitializeModelInPlace(rmd, memory, model_size);
  if (!model) std::abort();
  const int parameters = rigGetParameterCount(model);
  const int parts = rigGetPartCount(model);
  const int drawables = rigGetDrawableCount(model);
  for (int round = 0; round < 2; ++round) {
    float* values = rigGetParameterValues(model);
    // The round shifts the starting byte: parameters 0 and 1 read bytes 1 and 8 in the first
    // round, 14 and 21 in the second, before wrapping.
    for (int i = 0; i < parameters; ++i) values[i] = ValueAt(data, size, 7u * i + 13u * round + 1);
    float* opacities = rigGetPartOpacities(model);
    // Halving gives -1 to about 0.98 for small bytes and down to -512 for the others, so opacities
    // below 0 are tried too.
    for (int i = 0; i < parts; ++i) opacities[i] = ValueAt(data, size, 5u * i + 3u * round) / 2.0f;
    rigUpdateModel(model);
    rigResetDrawableDynamicFlags(model);
  }
  // Render orders index the drawables; every array can be read whole.
  const int* orders = rigGetDrawableRenderOrders(model);
  const int* vertex_counts = rigGetDrawableVertexCounts(model);
  const int* index_counts = rigGetDrawableIndexCounts(model);
  const int* mask_counts = rigGetDrawableMaskCounts(model);
  float sum = 0;
  for (int i = 0; i < drawables; ++i) {
    if (orders[i] < 0 || orders[i] >= drawables) std::abort();
    const rigVector2* positions = rigGetDrawableVertexPositions(model)[i];
    const rigVector2* uvs = rigGetDrawableVertexUvs(model)[i];
    // Summing touches every vertex, so a wrong count or pointer shows up as a bad read.
    for (int v = 0; v < vertex_counts[i]; ++v) sum += positions[v].X + uvs[v].Y;
    const unsigned short* indices = rigGetDrawableIndices(model)[i];
    for (int k = 0; k < index_counts[i]; ++k)
      if (indices[k] >= vertex_counts[i]) std::abort();
    for (int k = 0; k < mask_counts[i]; ++k)
      if (rigGetDrawableMasks(model)[i][k] < 0 || rigGetDrawableMasks(model)[i][k] >= drawables) std::abort();
  }
  volatile float sink = sum;
  (void)sink;
  std::free(memory);
  std::free(buffer);
  return 0;
}

std::vector<std::vector<std::uint8_t>> FuzzSeeds() {
  namespace r = rig2d::rmd3;
  std::vector<std::vector<std::uint8_t>> seeds;
  for (int version = 1; version <= 4; ++version) seeds.push_back(rigtest::M1(version));
  seeds.push_back(rigtest::M2(2));
  seeds.push_back(rigtest::M2());
  seeds.push_back(rigtest::M3());
  seeds.push_back(rigtest::M4(false));
  seeds.push_back(rigtest::M4(true));
  seeds.push_back(rigtest::MaskSets(3));
  // Fault-knob variants, refused by the check.
  const auto damaged = [&](auto damage) {
    // Each variant starts from a fresh builder, so faults do not add up across seeds.
    rmd3builder::Builder b = rigtest::M4Builder();
    damage(b);
    seeds.push_back(b.Build());
  };
  damaged([](rmd3builder::Builder& b) { b.faults.overlap_entry = r::kMeshIds; });
  // One above 4, the highest version the refusal message names.
  damaged([](rmd3builder::Builder& b) { b.faults.version_byte = 5; });
  damaged([](rmd3builder::Builder& b) { b.faults.counts[r::kKeys] = 1 << 20; });
  damaged([](rmd3builder::Builder& b) { b.faults.PokeInt(r::kGroupObjectChild, 1, 0); });
  damaged([](rmd3builder::Builder& b) { b.faults.PokeInt(r::kIndices, 5, 9); });
  damaged([](rmd3builder::Builder& b) { b.faults.PokeInt(r::kMeshKeyCount, 0, 2); });
  damaged([](rmd3builder::Builder& b) {
    b.big_endian = true;
    b.faults.PokeInt(r::kDeformerType, 0, 3);
  });
  return seeds;
}
