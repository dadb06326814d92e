// The update server's answer is outside input: only an http(s) address of at most 259
// characters may come out of it, with the version in front of it.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "korvindel/lookup/update_answer.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace korvindel::lookup;
  const std::string_view answer(reinterpret_cast<const char*>(data), size);
  const std::optional<UpdateAnnouncement> found = ParseUpdateAnswer(answer);
  if (!found) return 0;
  if (size < 2 || size > kUpdateAnswerBytes) std::abort();
  if (!IsWebAddress(found->address) || found->address.size() > kDownloadAddressChars) std::abort();
  if (found->version.empty() || found->version.find('|') != std::string::npos) std::abort();
  if (found->address.find('|') != std::string::npos) std::abort();
  return 0;
}
