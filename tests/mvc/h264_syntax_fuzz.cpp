// The runtime's H.264 syntax readers on untrusted bytes: a NAL unit as a (subset) sequence
// parameter set, rewritten both ways, and as a byte stream split into units.
#include <cstddef>
#include <cstdint>

#include "mfxsw/h264_syntax.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const std::vector<uint8_t> rbsp = mfxsw::RemoveEmulationPrevention(data + 1, size - 1);
  mfxsw::ParseSpsData(rbsp);
  if (auto subset = mfxsw::ParseSubsetSps(rbsp)) subset->mvc.HasInterViewReferences();
  if (auto sps = mfxsw::SubsetSpsToSps(data, size)) mfxsw::ParseSpsData(*sps);
  mfxsw::SpsToSubsetSps(data, size, 1);
  mfxsw::SplitNalUnits(data, size);
  return 0;
}
